// The program at the front of Velorn's AppImage. The squashfs image of the
// AppDir follows right after this program's ELF end; the runtime serves it
// read-only through FUSE (or, where FUSE cannot be used, from a private
// extracted copy) and runs its AppRun, which is the panel.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apprun.h"
#include "descriptors.h"
#include "extract.h"
#include "folder.h"
#include "image.h"
#include "leftovers.h"
#include "mount.h"
#include "notice.h"
#include "private_dir.h"
#include "remove_tree.h"
#include "signals.h"

#ifndef VELORN_VERSION
#define VELORN_VERSION "unknown"
#endif

static const char usage_text[] =
    "Usage: Velorn-Linux-*.AppImage [ARGUMENT...]\n"
    "       Velorn-Linux-*.AppImage --appimage-OPTION\n"
    "Runs the Velorn panel; every ARGUMENT goes to it unchanged. A first argument\n"
    "--appimage-OPTION is for this runtime instead:\n"
    "  --appimage-extract          write the contents to ./squashfs-root\n"
    "  --appimage-extract-and-run  run from a private extracted copy, not a FUSE mount\n"
    "                              (also APPIMAGE_EXTRACT_AND_RUN=1); ARGUMENTs may follow\n"
    "  --appimage-mount            mount the contents, print where, keep them mounted\n"
    "                              until interrupted\n"
    "  --appimage-offset           print where the contents begin in this file\n"
    "  --appimage-version          print the runtime's version\n"
    "  --appimage-help             print this help\n";

// Whether a squashfs-root that was there already may be written into: only
// this user's, and one that nobody else can write, since whoever can may
// swap what is copied before it is run.
static bool may_extract_into(const struct stat* st) {
    return st->st_uid == getuid() && (st->st_mode & 022) == 0;
}

static bool is_empty_folder(int dir_fd) {
    int probe = fcntl(dir_fd, F_DUPFD_CLOEXEC, 3);
    DIR* dir = probe >= 0 ? fdopendir(probe) : NULL;
    bool empty = dir != NULL;
    for (struct dirent* entry; empty && (entry = readdir(dir)) != NULL;) {
        empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    }
    if (dir != NULL) {
        closedir(dir);
    } else if (probe >= 0) {
        close(probe);
    }
    return empty;
}

static int extract_here(struct image* im) {
    static const char target[] = "squashfs-root";
    // Stopped, it removes what it wrote, as the other flows do.
    block_signals();
    bool created = mkdir(target, 0700) == 0;
    if (!created && errno != EEXIST) {
        say("cannot create ./%s: %s", target, strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    // One that was there may be someone's mount: opened without a wait.
    struct stat st;
    int fd = open_folder_at(AT_FDCWD, target, &st);
    if (fd < 0) {
        say("cannot extract into ./%s: %s", target,
            errno == ENOTDIR || errno == ELOOP ? "it exists and is not a directory"
            : errno == EXDEV                   ? "something is mounted there"
                                               : strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    if (!created && !may_extract_into(&st)) {
        say("./%s already exists and is someone else's or writable by others; move it away first",
            target);
        close(fd);
        return EXIT_CANNOT_RUN;
    }
    if (!created && !is_empty_folder(fd)) {
        say("./%s already exists and is not empty; move it away first", target);
        close(fd);
        return EXIT_CANNOT_RUN;
    }
    struct extraction x;
    int result = extract_image(im, fd, &x);
    if (result == 0 && created && fchmod(fd, im->reader.root->base.mode & 0777) != 0) {
        say("cannot set the mode of ./%s: %s", target, strerror(errno));
        result = -1;
    }
    // Half a copy looks whole to whoever finds it later.
    if (result != 0 && empty_folder(fd) != 0) {
        say("left a partial ./%s: cannot remove all of it: %s", target, strerror(errno));
    } else if (result != 0 && created) {
        rmdir(target);
    }
    close(fd);
    if (result != 0) return x.stop_signal != 0 ? 128 + x.stop_signal : EXIT_CANNOT_RUN;
    if (x.skipped > 0) say("skipped %u device, fifo or socket entries", x.skipped);
    return 0;
}

static int set_run_environment(const struct image* im, const char* argv0) {
    // Without a current directory (removed meanwhile) there is no OWD to
    // give, and one inherited from elsewhere would mislead.
    char cwd[PATH_MAX];
    bool have_cwd = getcwd(cwd, sizeof cwd) != NULL;
    if (setenv("APPIMAGE", im->path, 1) != 0 || setenv("ARGV0", argv0, 1) != 0 ||
        (have_cwd ? setenv("OWD", cwd, 1) : unsetenv("OWD")) != 0) {
        say("cannot set AppRun's environment: %s", strerror(errno));
        return -1;
    }
    return 0;
}

// A stop signal that came while the image was being mounted or copied ends
// the run before the panel starts.
static int run_apprun(const char* appdir, char** args, int arg_count) {
    int stop_signal = pending_stop_signal();
    if (stop_signal != 0) return 128 + stop_signal;
    struct child child;
    return spawn_apprun(appdir, args, arg_count, &child) == 0 ? wait_for_apprun(&child)
                                                              : EXIT_CANNOT_RUN;
}

static int run_extracted(struct image* im, char** args, int arg_count) {
    char dir[PATH_MAX];
    // Claimed while it is in use, so that another start leaves it alone.
    int claim = make_claimed_dir(COPY_FOLDER_STEM, dir);
    if (claim < 0) return EXIT_CANNOT_RUN;
    struct extraction x = {0};
    int result = extract_image(im, claim, &x);
    // The copy is complete; the image is no longer needed by anyone.
    close_image(im);
    int status = x.stop_signal != 0 ? 128 + x.stop_signal : EXIT_CANNOT_RUN;
    if (result == 0) status = run_apprun(dir, args, arg_count);
    remove_tree(dir);
    close(claim);
    return status;
}

// Before the runtime opens anything of its own: what it starts later gets
// only what it was given.
static int begin_flow(void) {
    block_signals();
    if (note_inherited_descriptors() != 0) {
        say("cannot list its descriptors in /proc/self/fd: %s", strerror(errno));
        return -1;
    }
    return 0;
}

static int run(struct image* im, const char* argv0, char** args, int arg_count,
               bool extract_and_run) {
    if (begin_flow() != 0 || open_image(im) != 0 || check_apprun(im) != 0 ||
        set_run_environment(im, argv0) != 0) {
        return EXIT_CANNOT_RUN;
    }
    // What runs killed outright left; their mounts are cleared where FUSE is.
    clear_leftover_copies(temporary_folder());
    const char* requested = getenv("APPIMAGE_EXTRACT_AND_RUN");
    if (extract_and_run || (requested != NULL && strcmp(requested, "1") == 0)) {
        return run_extracted(im, args, arg_count);
    }
    char why[512] = "";
    struct mount m = {0};
    int mounted = try_mount(im, &m, why, sizeof why);
    if (mounted < 0) return EXIT_CANNOT_RUN;
    if (mounted > 0) {
        say("cannot mount with FUSE (%s); running from an extracted copy instead", why);
        return run_extracted(im, args, arg_count);
    }
    int status = start_serving(&m) == 0 ? run_apprun(m.dir, args, arg_count) : EXIT_CANNOT_RUN;
    unmount_image(&m);
    return status;
}

static int mount_only(struct image* im) {
    if (begin_flow() != 0 || open_image(im) != 0) return EXIT_CANNOT_RUN;
    char why[512] = "";
    struct mount m = {0};
    int mounted = try_mount(im, &m, why, sizeof why);
    if (mounted != 0) {
        if (mounted > 0) say("cannot mount with FUSE (%s)", why);
        return EXIT_CANNOT_RUN;
    }
    if (start_serving(&m) != 0) {
        unmount_image(&m);
        return EXIT_CANNOT_RUN;
    }
    int status = 0;
    if (printf("%s\n", m.dir) < 0 || fflush(stdout) != 0) status = EXIT_CANNOT_RUN;
    while (status == 0) {
        int signal_number = sigwaitinfo(&waited_signals, NULL);
        if (is_stop_signal(signal_number)) break;
        if (signal_number == SIGUSR2 && session_ended()) break;
    }
    unmount_image(&m);
    return status;
}

int main(int argc, char** argv) {
    note_start_signals();
    // Descriptors 0-2 must be taken, or the image or the FUSE device could
    // land there and be clobbered when stderr is redirected.
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return EXIT_CANNOT_RUN;
    }
    struct image im = {.fd = -1};
    const char* argv0 = argc > 0 ? argv[0] : "";
    const char* option = argc > 1 ? argv[1] : "";
    char** args = argv + (argc > 0 ? 1 : 0);
    int arg_count = argc > 0 ? argc - 1 : 0;
    static const char* const options_taking_no_arguments[] = {
        "--appimage-help", "--appimage-version", "--appimage-offset", "--appimage-extract",
        "--appimage-mount"};
    bool known = false;
    for (size_t i = 0; i < sizeof options_taking_no_arguments / sizeof *options_taking_no_arguments;
         ++i) {
        known |= !strcmp(option, options_taking_no_arguments[i]);
    }
    int status;
    if (strncmp(option, "--appimage-", 11) != 0) {
        status = run(&im, argv0, args, arg_count, false);
    } else if (strcmp(option, "--appimage-extract-and-run") == 0) {
        status = run(&im, argv0, args + 1, arg_count - 1, true);
    } else if (!known || argc > 2) {
        say(known ? "%s takes no further arguments; see --appimage-help"
                  : "unknown option %s; see --appimage-help",
            option);
        status = EXIT_USAGE;
    } else if (strcmp(option, "--appimage-help") == 0) {
        status = fputs(usage_text, stdout) < 0 ? EXIT_CANNOT_RUN : 0;
    } else if (strcmp(option, "--appimage-version") == 0) {
        status = printf("appimage-runtime %s\n", VELORN_VERSION) < 0 ? EXIT_CANNOT_RUN : 0;
    } else if (strcmp(option, "--appimage-offset") == 0) {
        status = locate_image(&im) == 0 && printf("%llu\n", (unsigned long long)im.offset) >= 0
                     ? 0
                     : EXIT_CANNOT_RUN;
    } else if (strcmp(option, "--appimage-extract") == 0) {
        status = open_image(&im) == 0 ? extract_here(&im) : EXIT_CANNOT_RUN;
    } else {
        status = mount_only(&im);
    }
    close_image(&im);
    if (fflush(stdout) != 0 && status == 0) status = EXIT_CANNOT_RUN;
    return status;
}
