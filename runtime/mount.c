#define _GNU_SOURCE
#include "mount.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "child.h"
#include "io.h"
#include "leftovers.h"
#include "mount_helper.h"
#include "mount_table.h"
#include "mountinfo.h"
#include "notice.h"
#include "private_dir.h"
#include "serve.h"
#include "signals.h"

// fusermount3 ends at once when it is killed or its socket closes.
enum { HELPER_END_MILLISECONDS = 2000 };

static atomic_bool server_loop_returned;

bool session_ended(void) {
    return atomic_load(&server_loop_returned);
}

// Whether FUSE can be tried at all; if not, why not. helper is the mount
// helper's path, or "" where root mounts without one.
static bool fuse_possible(char* helper, char* why, size_t why_size) {
    int found = find_mount_helper(helper, why, why_size);
    if (found < 0) return false;
    if (found == 0) *helper = '\0';
    int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, why_size, "cannot open /dev/fuse: %s", strerror(errno));
        return false;
    }
    struct stat st;
    // The FUSE device is always character device 10, 229; a sandbox may put
    // /dev/null in its place.
    bool device = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(10, 229);
    close(fd);
    if (!device) {
        snprintf(why, why_size, "/dev/fuse is not the FUSE device");
        return false;
    }
    if (*helper == '\0' && geteuid() != 0) {
        snprintf(why, why_size, "fusermount3 is not installed");
        return false;
    }
    return true;
}

static void last_line(int fd, char* line, size_t line_size) {
    char text[4096];
    ssize_t n = read_at(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
    const char* start = strrchr(text, '\n');
    start = start != NULL ? start + 1 : text;
    size_t length = strlen(start) < line_size - 1 ? strlen(start) : line_size - 1;
    memcpy(line, start, length);
    line[length] = '\0';
}

static void release_mount_dir(struct mount* m) {
    if (rmdir(m->dir) != 0) say("cannot remove %s: %s", m->dir, strerror(errno));
    close(m->claim);
    m->claim = -1;
}

// The helper that waits to unmount is there for a runtime killed outright.
// Once the mount is down it would only say, on the user's stderr, that
// nothing is mounted, so it is ended first; otherwise its socket closes and
// it tries itself. Either way it is reaped, within a bound should it hang.
static void release_helper(struct mount* m, bool unmounted) {
    if (m->helper_socket < 0) return;
    if (unmounted) kill(m->helper_pid, SIGKILL);
    close(m->helper_socket);
    m->helper_socket = -1;
    int status;
    if (wait_child_within(m->helper_pid, HELPER_END_MILLISECONDS, &status) < 0) {
        say("cannot wait for %s: %s", m->helper, strerror(errno));
    }
}

// libfuse explains a refusal on stderr, in lines of its own; they are caught
// and the last one goes into the single notice. Only libfuse's: the mount
// helper, which outlives the mount, keeps the real stderr.
struct capture {
    int log;
    int saved_stderr;
};

static void capture_start(struct capture* c) {
    c->saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (c->log >= 0 && c->saved_stderr >= 0 && dup2(c->log, STDERR_FILENO) < 0) {
        close(c->saved_stderr);
        c->saved_stderr = -1;
    }
}

static void capture_end(struct capture* c) {
    if (c->saved_stderr < 0) return;
    dup2(c->saved_stderr, STDERR_FILENO);
    close(c->saved_stderr);
    c->saved_stderr = -1;
}

static int session_mount(struct mount* m, const char* device, struct capture* c) {
    capture_start(c);
    int result = fuse_session_mount(m->session, device);
    capture_end(c);
    return result;
}

// Mounts through the helper and hands its FUSE device to the session as
// /dev/fd/N, so that libfuse runs no helper of its own.
static int mount_with_helper(struct mount* m, const char* options, struct capture* c, char* why,
                             size_t why_size) {
    struct helper_mount made;
    if (mount_through_helper(m->helper, m->dir, options, &made, why, why_size) != 0) return -1;
    m->helper_socket = made.socket;
    m->helper_pid = made.helper;
    char device[32];
    snprintf(device, sizeof device, "/dev/fd/%d", made.fuse_fd);
    if (session_mount(m, device, c) == 0) return 0;
    close(made.fuse_fd);
    release_helper(m, take_down_mount(m->helper, m->dir) == 0);
    return -1;
}

static int mount_image(struct image* im, struct mount* m, char* why, size_t why_size) {
    m->claim = make_claimed_dir(MOUNT_FOLDER_STEM, m->dir);
    if (m->claim < 0) return -1;
    // auto_unmount lets the helper take the mount down should this process be
    // killed outright, so it is used even as root when there is one.
    char program[] = "velorn-appimage", dash_o[] = "-o";
    char options[] = "ro,nodev,nosuid,subtype=velorn,auto_unmount";
    if (*m->helper == '\0') *strrchr(options, ',') = '\0';
    char* argv[] = {program, dash_o, options, NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);

    struct capture c = {.log = memfd_create("velorn-fuse-log", MFD_CLOEXEC), .saved_stderr = -1};
    m->helper_socket = -1;
    capture_start(&c);
    m->served = (struct served_image){.reader = &im->reader};
    m->session = fuse_session_new(&args, &image_operations, sizeof image_operations, &m->served);
    capture_end(&c);
    int result = -1;
    if (m->session != NULL && *m->helper != '\0') {
        result = mount_with_helper(m, options, &c, why, why_size);
    } else if (m->session != NULL) {
        result = session_mount(m, m->dir, &c);
    }
    fuse_opt_free_args(&args);
    if (result != 0 && c.log >= 0 && *why == '\0') last_line(c.log, why, why_size);
    if (c.log >= 0) close(c.log);
    if (result == 0) {
        m->served.prefetch = prefetch_start(m->session, &im->reader);
        return 0;
    }
    if (m->session != NULL) fuse_session_destroy(m->session);
    m->session = NULL;
    release_mount_dir(m);
    if (*why == '\0') snprintf(why, why_size, "the mount was refused");
    return 1;
}

int try_mount(struct image* im, struct mount* m, char* why, size_t why_size) {
    m->claim = -1;
    if (!fuse_possible(m->helper, why, why_size)) return 1;
    // Root unmounts by itself; a user, only through the helper, which must
    // find the mount in the table.
    const char* stays = geteuid() != 0 ? mount_table_problem(MOUNT_TABLE) : NULL;
    const char* helper = *m->helper != '\0' && stays == NULL ? m->helper : NULL;
    clear_leftover_mounts(temporary_folder(), helper);
    if (stays != NULL) {
        // A mount that cannot be undone would outlive the run.
        snprintf(why, why_size, "%.200s could not unmount it here: %s", m->helper, stays);
        return 1;
    }
    return mount_image(im, m, why, why_size);
}

static void wake_server(int signal_number) {
    (void)signal_number;
}

static void* serve(void* arg) {
    struct mount* m = arg;
    fuse_session_loop(m->session);
    atomic_store(&server_loop_returned, true);
    pthread_kill(m->main_thread, SIGUSR2);
    return NULL;
}

int start_serving(struct mount* m) {
    // No SA_RESTART: the signal is there to cut the server's read short.
    struct sigaction wake = {.sa_handler = wake_server};
    sigemptyset(&wake.sa_mask);
    sigset_t previous;
    m->main_thread = pthread_self();
    block_for_server_thread(&previous);
    int err =
        sigaction(SIGUSR1, &wake, NULL) == 0 ? pthread_create(&m->server, NULL, serve, m) : errno;
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    if (err != 0) {
        say("cannot start serving the image: %s", strerror(err));
        return -1;
    }
    m->serving = true;
    return 0;
}

void unmount_image(struct mount* m) {
    // While the server still answers: a push in progress may wait on a read.
    prefetch_stop(m->served.prefetch);
    m->served.prefetch = NULL;
    if (m->serving) {
        fuse_session_exit(m->session);
        // The signal may land just before the server blocks in read; repeat.
        for (;;) {
            pthread_kill(m->server, SIGUSR1);
            struct timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_nsec += 50 * 1000 * 1000;
            if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000 * 1000 * 1000;
            }
            if (pthread_timedjoin_np(m->server, NULL, &deadline) == 0) break;
        }
        m->serving = false;
    }
    // As libfuse does it: the device is closed first, and the mount then
    // detached, so that the unmount waits on no answer from this process.
    fuse_session_unmount(m->session);
    fuse_session_destroy(m->session);
    m->session = NULL;
    if (*m->helper != '\0') {
        bool unmounted = take_down_mount(m->helper, m->dir) == 0;
        if (!unmounted) say("cannot unmount %s", m->dir);
        release_helper(m, unmounted);
    }
    release_mount_dir(m);
}
