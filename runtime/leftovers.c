#define _GNU_SOURCE
#include "leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "mount_helper.h"
#include "mountinfo.h"

enum {
    MOUNTINFO_LINE_MAX = 8192,
    // More mounts than any user makes by hand; past it, no folder is removed,
    // as one of them might be a live mount not seen.
    MOUNTED_NAMES_MAX = 1024,
    // A live server answers at once; a stopped one must not hold up a start.
    PROBE_MILLISECONDS = 2000,
};

// Whether stat on path fails with ENOTCONN, asked in a child: a live
// server that is stopped would leave the question waiting for ever. Forced
// to ask the server: the attributes it gave once may be cached for good.
static bool dead_mount(const char* path) {
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        struct statx st;
        _exit(statx(AT_FDCWD, path, AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st) != 0 &&
                      errno == ENOTCONN
                  ? 0
                  : 1);
    }
    if (pid < 0) return false;
    int status;
    for (int waited = 0;; ++waited) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        if (waited >= PROBE_MILLISECONDS) break;
        nanosleep(&(struct timespec){0, 1000 * 1000}, NULL);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

struct names {
    char* items[MOUNTED_NAMES_MAX];
    size_t count;
    bool complete;
};

static bool listed(const struct names* names, const char* name) {
    for (size_t i = 0; i < names->count; ++i) {
        if (strcmp(names->items[i], name) == 0) return true;
    }
    return false;
}

// Takes down this user's dead mounts; lists the names of all the others.
static void take_down_dead_mounts(const char* folder, const char* program, struct names* mounted) {
    mounted->complete = false;
    FILE* file = fopen("/proc/self/mountinfo", "re");
    if (file == NULL) return;
    static char line[MOUNTINFO_LINE_MAX];
    uid_t uid = getuid();
    bool whole = true;
    while (fgets(line, sizeof line, file) != NULL) {
        size_t length = strlen(line);
        if (length == 0 || line[length - 1] != '\n') {
            // Too long for the buffer: not one of ours, whose paths fit.
            whole = false;
            continue;
        }
        if (!whole) {
            whole = true;  // the end of a long line
            continue;
        }
        line[length - 1] = '\0';
        struct mountinfo_entry entry;
        const char* name =
            parse_mountinfo_line(line, &entry) ? mount_folder_name(&entry, folder) : NULL;
        if (name == NULL || listed(mounted, name)) continue;
        if (fuse_mount_of(&entry, uid) && dead_mount(entry.mount_point) &&
            take_down_mount(program, entry.mount_point) == 0) {
            continue;
        }
        if (mounted->count == MOUNTED_NAMES_MAX) {
            fclose(file);
            return;
        }
        mounted->items[mounted->count] = strdup(name);
        if (mounted->items[mounted->count] == NULL) {
            fclose(file);
            return;
        }
        ++mounted->count;
    }
    mounted->complete = !ferror(file);
    fclose(file);
}

// Removes the empty mount folders in folder that nothing is mounted on and
// no running copy holds claimed.
static void remove_unclaimed_folders(const char* folder, const struct names* mounted) {
    DIR* dir = opendir(folder);
    if (dir == NULL) return;
    struct stat folder_st;
    uid_t uid = getuid();
    if (fstat(dirfd(dir), &folder_st) != 0) {
        closedir(dir);
        return;
    }
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        const char* name = entry->d_name;
        if (strncmp(name, MOUNT_FOLDER_STEM, strlen(MOUNT_FOLDER_STEM)) != 0 ||
            listed(mounted, name)) {
            continue;
        }
        int fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Someone else's, or mounted meanwhile: left alone.
        if (fstat(fd, &st) == 0 && st.st_uid == uid && st.st_dev == folder_st.st_dev &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Fails, as it should, on a folder that is not empty.
            unlinkat(dirfd(dir), name, AT_REMOVEDIR);
        }
        close(fd);
    }
    closedir(dir);
}

void clear_leftovers(const char* folder, const char* program) {
    // mountinfo names mounts by their resolved paths.
    char resolved[PATH_MAX];
    if (realpath(folder, resolved) == NULL) return;
    static struct names mounted;
    take_down_dead_mounts(resolved, program, &mounted);
    if (mounted.complete) remove_unclaimed_folders(resolved, &mounted);
    for (size_t i = 0; i < mounted.count; ++i) free(mounted.items[i]);
    mounted.count = 0;
}

int claim_mount_folder(const char* dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Another start may have found the folder unclaimed and removed it
    // before the lock was taken; then it is gone.
    int err = flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 ? errno
              : st.st_nlink == 0                             ? ENOENT
                                                             : 0;
    if (err == 0) return fd;
    close(fd);
    errno = err;
    return -1;
}
