#define _GNU_SOURCE
#include "private_dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notice.h"

const char* temporary_folder(void) {
    const char* tmp = getenv("TMPDIR");
    return tmp != NULL && *tmp != '\0' ? tmp : "/tmp";
}

int make_private_dir(const char* stem, char* path) {
    const char* tmp = temporary_folder();
    char template[PATH_MAX];
    if (snprintf(template, sizeof template, "%s/%sXXXXXX", tmp, stem) >= (int)sizeof template) {
        say("cannot make a directory in %s: the path is too long", tmp);
        return -1;
    }
    if (mkdtemp(template) == NULL) {
        say("cannot make a directory in %s: %s", tmp, strerror(errno));
        return -1;
    }
    // APPDIR must stay valid when AppRun changes directory.
    if (realpath(template, path) == NULL) {
        say("cannot resolve %s: %s", template, strerror(errno));
        rmdir(template);
        return -1;
    }
    return 0;
}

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

// Nothing is followed: links are removed as links, and a read-only directory
// is made writable before it is emptied.
static int remove_tree_at(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0) return 0;
    if (errno != EISDIR || depth > TREE_MAX_DEPTH) return -1;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // May fail on what AppRun made someone else's; the unlinks then say so.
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
    if (remove_tree_at(AT_FDCWD, path, 0) != 0) {
        say("cannot remove all of %s: %s", path, strerror(errno));
    }
}
