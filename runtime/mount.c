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

#include "notice.h"
#include "private_dir.h"
#include "serve.h"

int fuse_fds[16];
int fuse_fd_count;

static atomic_bool server_loop_returned;

bool session_ended(void) {
    return atomic_load(&server_loop_returned);
}

static bool find_fusermount(void) {
    // libfuse 3 runs fusermount3 only; the older fusermount cannot stand in.
    const char* path = getenv("PATH");
    char dirs[PATH_MAX * 2];
    snprintf(dirs, sizeof dirs, "%s:/usr/bin:/bin", path != NULL ? path : "");
    for (char *save = NULL, *dir = strtok_r(dirs, ":", &save); dir != NULL;
         dir = strtok_r(NULL, ":", &save)) {
        char candidate[PATH_MAX];
        if (snprintf(candidate, sizeof candidate, "%s/fusermount3", dir) < (int)sizeof candidate &&
            access(candidate, X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Whether FUSE can be tried at all; if not, why not.
static bool fuse_possible(char* why, size_t why_size, bool* have_fusermount) {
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
    *have_fusermount = find_fusermount();
    if (!*have_fusermount && geteuid() != 0) {
        snprintf(why, why_size, "fusermount3 is not installed");
        return false;
    }
    return true;
}

static void last_line(int fd, char* line, size_t line_size) {
    char text[4096];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
    const char* start = strrchr(text, '\n');
    start = start != NULL ? start + 1 : text;
    size_t length = strlen(start) < line_size - 1 ? strlen(start) : line_size - 1;
    memcpy(line, start, length);
    line[length] = '\0';
}

static int mount_image(struct image* im, struct mount* m, bool have_fusermount, char* why,
                       size_t why_size) {
    if (make_private_dir(".mount_Velorn", m->dir) != 0) return -1;
    // auto_unmount needs fusermount3 even as root; it lets fusermount3 take
    // the mount down should this process be killed outright.
    char program[] = "velorn-appimage", dash_o[] = "-o";
    char options[] = "ro,nodev,nosuid,subtype=velorn,auto_unmount";
    if (!have_fusermount) *strrchr(options, ',') = '\0';
    char* argv[] = {program, dash_o, options, NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);

    // Which descriptors libfuse opens is its own business (the FUSE device,
    // and with auto_unmount a socket to fusermount3); AppRun must inherit
    // none of them, or the mount would outlive this process in whatever
    // AppRun leaves running. New descriptors take the lowest free numbers.
    bool open_before[1024];
    for (int fd = 0; fd < 1024; ++fd) open_before[fd] = fcntl(fd, F_GETFD) >= 0;

    // libfuse and fusermount3 explain a refusal on stderr, in lines of their
    // own; they are caught and the last one goes into the single notice.
    int saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int log = memfd_create("velorn-fuse-log", MFD_CLOEXEC);
    bool captured = saved_stderr >= 0 && log >= 0 && dup2(log, STDERR_FILENO) >= 0;
    m->session = fuse_session_new(&args, &image_operations, sizeof image_operations, &im->reader);
    int result = m->session != NULL ? fuse_session_mount(m->session, m->dir) : -1;
    if (captured) dup2(saved_stderr, STDERR_FILENO);
    if (saved_stderr >= 0) close(saved_stderr);
    fuse_opt_free_args(&args);
    if (result != 0 && log >= 0) last_line(log, why, why_size);
    if (log >= 0) close(log);
    // A refused mount can leave libfuse's sockets open too.
    bool kept_from_apprun = true;
    fuse_fd_count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        int flags = open_before[fd] ? -1 : fcntl(fd, F_GETFD);
        if (flags < 0) continue;
        if (!(flags & FD_CLOEXEC) && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
            kept_from_apprun = false;
        }
        if (fuse_fd_count < (int)(sizeof fuse_fds / sizeof *fuse_fds)) {
            fuse_fds[fuse_fd_count++] = fd;
        } else {
            kept_from_apprun = false;
        }
    }
    if (result == 0 && kept_from_apprun) return 0;
    if (result == 0) fuse_session_unmount(m->session);
    if (m->session != NULL) fuse_session_destroy(m->session);
    m->session = NULL;
    rmdir(m->dir);
    if (!kept_from_apprun) {
        say("cannot serve %s: %s", im->path, strerror(errno));
        return -1;
    }
    if (*why == '\0') snprintf(why, why_size, "the mount was refused");
    return 1;
}

int try_mount(struct image* im, struct mount* m, char* why, size_t why_size) {
    bool have_fusermount = false;
    if (!fuse_possible(why, why_size, &have_fusermount)) return 1;
    return mount_image(im, m, have_fusermount, why, why_size);
}

static void wake_server(int signal_number) {
    (void)signal_number;
}

static void* serve(void* arg) {
    struct mount* m = arg;
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &wake, NULL);
    fuse_session_loop(m->session);
    atomic_store(&server_loop_returned, true);
    pthread_kill(m->main_thread, SIGUSR2);
    return NULL;
}

int start_serving(struct mount* m) {
    // No SA_RESTART: the signal is there to cut the server's read short.
    struct sigaction wake = {.sa_handler = wake_server};
    sigemptyset(&wake.sa_mask);
    sigset_t all, previous;
    sigfillset(&all);
    m->main_thread = pthread_self();
    // The server starts with every signal blocked but its wake-up call.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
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
    fuse_session_unmount(m->session);
    fuse_session_destroy(m->session);
    m->session = NULL;
    if (rmdir(m->dir) != 0) say("cannot remove %s: %s", m->dir, strerror(errno));
}
