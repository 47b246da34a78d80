#define _GNU_SOURCE
#include "leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child.h"
#include "folder.h"
#include "mount_helper.h"
#include "mountinfo.h"
#include "notice.h"
#include "remove_tree.h"

enum {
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
    int waited = wait_child_within(pid, PROBE_MILLISECONDS, &status);
    if (waited == 0) return exited_well(status);
    if (waited > 0) {
        kill(pid, SIGKILL);
        wait_child(pid, &status);
    }
    return false;
}

struct names {
    char* items[MOUNTED_NAMES_MAX];
    size_t count;
};

static bool listed(const struct names* names, const char* name) {
    for (size_t i = 0; i < names->count; ++i) {
        if (strcmp(names->items[i], name) == 0) return true;
    }
    return false;
}

// A dead mount that could not be taken down is reported once: a marker of
// this user's beside it, named after it, remembers that, and while it is
// there the mount is neither probed nor tried again. It goes with the mount.
static bool marker_name(const char* name, char marker[NAME_MAX + 1]) {
    return snprintf(marker, NAME_MAX + 1, "%s%s", name, REPORTED_SUFFIX) <= NAME_MAX;
}

static bool reported(int folder_fd, const char* name, uid_t uid) {
    char marker[NAME_MAX + 1];
    struct stat st;
    return marker_name(name, marker) && fstatat(folder_fd, marker, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == uid;
}

static void report_stuck(int folder_fd, const char* name, const char* path) {
    char marker[NAME_MAX + 1];
    if (marker_name(name, marker)) {
        int fd =
            openat(folder_fd, marker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    say("cannot take down %s, left mounted by an earlier start; it stays until root unmounts it",
        path);
}

struct scan {
    const char* folder;
    int folder_fd;
    const char* program;
    uid_t uid;
    struct names* mounted;
};

// Takes down a mount in the folder if it is this user's and dead; lists it
// otherwise, once said so if it was dead. Stops when the list is full.
static bool take_down_or_list(const struct mountinfo_entry* entry, void* context) {
    struct scan* scan = context;
    const char* name = mount_folder_name(entry, scan->folder);
    if (name == NULL || listed(scan->mounted, name)) return true;
    if (fuse_mount_of(entry, scan->uid) && !reported(scan->folder_fd, name, scan->uid) &&
        dead_mount(entry->mount_point)) {
        if (take_down_mount(scan->program, entry->mount_point) == 0) return true;
        report_stuck(scan->folder_fd, name, entry->mount_point);
    }
    struct names* mounted = scan->mounted;
    if (mounted->count == MOUNTED_NAMES_MAX) return false;
    mounted->items[mounted->count] = strdup(name);
    if (mounted->items[mounted->count] == NULL) return false;
    ++mounted->count;
    return true;
}

// Takes down this user's dead mounts; lists the names of all the others.
// Returns whether every mount was seen.
static bool take_down_dead_mounts(const char* folder, int folder_fd, const char* program,
                                  struct names* mounted) {
    FILE* file = fopen("/proc/self/mountinfo", "re");
    if (file == NULL) return false;
    struct scan scan = {.folder = folder,
                        .folder_fd = folder_fd,
                        .program = program,
                        .uid = getuid(),
                        .mounted = mounted};
    bool complete = read_mountinfo(file, take_down_or_list, &scan) == 0;
    fclose(file);
    return complete;
}

// Calls clear(dir, fd, name) for each folder in folder whose name begins
// with stem, is not listed, is this user's plain folder (no mount) and that
// no running copy holds claimed, while the claim is taken.
static void for_each_unclaimed(const char* folder, const char* stem,
                               const struct names* listed_names,
                               void (*clear)(DIR* dir, int fd, const char* name)) {
    DIR* dir = opendir(folder);
    if (dir == NULL) return;
    uid_t uid = getuid();
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        const char* name = entry->d_name;
        if (strncmp(name, stem, strlen(stem)) != 0 ||
            (listed_names != NULL && listed(listed_names, name))) {
            continue;
        }
        struct stat st;
        int fd = open_folder_at(dirfd(dir), name, &st);
        if (fd < 0) continue;
        // Someone else's, or claimed by a running copy: left alone.
        if (st.st_uid == uid && flock(fd, LOCK_EX | LOCK_NB) == 0) clear(dir, fd, name);
        close(fd);
    }
    closedir(dir);
}

static void remove_empty(DIR* dir, int fd, const char* name) {
    (void)fd;
    // Fails, as it should, on a folder that is not empty.
    unlinkat(dirfd(dir), name, AT_REMOVEDIR);
}

static void remove_copy(DIR* dir, int fd, const char* name) {
    if (empty_folder(fd) == 0) unlinkat(dirfd(dir), name, AT_REMOVEDIR);
}

// Removes this user's markers whose mount is gone.
static void remove_stale_markers(int folder_fd, const struct names* mounted) {
    int probe = fcntl(folder_fd, F_DUPFD_CLOEXEC, 3);
    DIR* dir = probe >= 0 ? fdopendir(probe) : NULL;
    if (dir == NULL) {
        if (probe >= 0) close(probe);
        return;
    }
    const size_t stem = strlen(MOUNT_FOLDER_STEM), suffix = strlen(REPORTED_SUFFIX);
    uid_t uid = getuid();
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        const char* name = entry->d_name;
        size_t length = strlen(name);
        if (length <= stem + suffix || strncmp(name, MOUNT_FOLDER_STEM, stem) != 0 ||
            strcmp(name + length - suffix, REPORTED_SUFFIX) != 0) {
            continue;
        }
        char mount_name[NAME_MAX + 1];
        snprintf(mount_name, sizeof mount_name, "%.*s", (int)(length - suffix), name);
        struct stat st;
        if (!listed(mounted, mount_name) &&
            fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == uid) {
            unlinkat(folder_fd, name, 0);
        }
    }
    closedir(dir);
}

void clear_leftover_mounts(const char* folder, const char* program) {
    // mountinfo names mounts by their resolved paths.
    char resolved[PATH_MAX];
    if (realpath(folder, resolved) == NULL) return;
    int folder_fd = open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return;
    static struct names mounted;
    if (take_down_dead_mounts(resolved, folder_fd, program, &mounted)) {
        for_each_unclaimed(resolved, MOUNT_FOLDER_STEM, &mounted, remove_empty);
        remove_stale_markers(folder_fd, &mounted);
    }
    for (size_t i = 0; i < mounted.count; ++i) free(mounted.items[i]);
    mounted.count = 0;
    close(folder_fd);
}

void clear_leftover_copies(const char* folder) {
    for_each_unclaimed(folder, COPY_FOLDER_STEM, NULL, remove_copy);
}
