#define _GNU_SOURCE
#include "remove_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folder.h"
#include "notice.h"

static int remove_tree_at(int parent, const char* name, int depth);

// Takes fd. errno tells the last failure.
static int empty_folder_at(int fd, int depth) {
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    int err = 0;
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (remove_tree_at(dirfd(dir), entry->d_name, depth + 1) != 0) err = errno;
    }
    closedir(dir);
    errno = err;
    return err == 0 ? 0 : -1;
}

static int remove_tree_at(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0) return 0;
    if (errno != EISDIR || depth > TREE_MAX_DEPTH) return -1;
    int fd = open_folder_at(parent, name, NULL);
    if (fd < 0) return -1;
    // A read-only folder is made writable before it is emptied. May fail on
    // what AppRun made someone else's; the unlinks then say so.
    (void)fchmod(fd, 0700);
    if (empty_folder_at(fd, depth) != 0) return -1;
    return unlinkat(parent, name, AT_REMOVEDIR);
}

int empty_folder(int dir_fd) {
    // A description of its own, so that reading it moves no shared offset.
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -1 : empty_folder_at(fd, 0);
}

void remove_tree(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) (void)fchmod(fd, 0700);
    int result = fd >= 0 ? empty_folder_at(fd, 0) : unlink(path);
    if (result == 0 && fd >= 0) result = rmdir(path);
    if (result != 0) say("cannot remove all of %s: %s", path, strerror(errno));
}
