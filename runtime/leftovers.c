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

struct scan {
    const char* folder;
    const char* program;
    uid_t uid;
    struct names* mounted;
};

// Takes down a mount in the folder if it is this user's and dead; lists it
// otherwise. Stops when the list is full.
static bool take_down_or_list(const struct mountinfo_entry* entry, void* context) {
    struct scan* scan = context;
    const char* name = mount_folder_name(entry, scan->folder);
    if (name == NULL || listed(scan->mounted, name)) return true;
    if (fuse_mount_of(entry, scan->uid) && dead_mount(entry->mount_point) &&
        take_down_mount(scan->program, entry->mount_point) == 0) {
        return true;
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
static bool take_down_dead_mounts(const char* folder, const char* program, struct names* mounted) {
    FILE* file = fopen("/proc/self/mountinfo", "re");
    if (file == NULL) return false;
    struct scan scan = {.folder = folder, .program = program, .uid = getuid(), .mounted = mounted};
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

void clear_leftover_mounts(const char* folder, const char* program) {
    // mountinfo names mounts by their resolved paths.
    char resolved[PATH_MAX];
    if (realpath(folder, resolved) == NULL) return;
    static struct names mounted;
    if (take_down_dead_mounts(resolved, program, &mounted)) {
        for_each_unclaimed(resolved, MOUNT_FOLDER_STEM, &mounted, remove_empty);
    }
    for (size_t i = 0; i < mounted.count; ++i) free(mounted.items[i]);
    mounted.count = 0;
}

void clear_leftover_copies(const char* folder) {
    for_each_unclaimed(folder, COPY_FOLDER_STEM, NULL, remove_copy);
}
