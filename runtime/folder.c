#define _GNU_SOURCE
#include "folder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Attributes as last known, without a round trip to a FUSE server.
static int known_attributes(int fd, const char* name, struct statx* stx) {
    return statx(fd, name,
                 AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                 STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO, stx);
}

static bool mount_root(const struct statx* stx) {
    return stx->stx_attributes_mask & stx->stx_attributes & STATX_ATTR_MOUNT_ROOT;
}

int open_folder_at(int parent, const char* name, struct stat* st) {
    struct statx parent_stx, stx;
    if (known_attributes(parent, "", &parent_stx) != 0) return -1;
    // A path descriptor: opening one runs no open of the file system's, so
    // even a mount's server is not asked. Checked before the folder is
    // opened for reading through it, which then reads the folder it found
    // whatever is mounted there since.
    int path_fd = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (path_fd < 0) return -1;
    int err = 0;
    if (known_attributes(path_fd, "", &stx) != 0) {
        err = errno;
    } else if (stx.stx_dev_major != parent_stx.stx_dev_major ||
               stx.stx_dev_minor != parent_stx.stx_dev_minor || mount_root(&stx)) {
        err = EXDEV;
    } else if (!S_ISDIR(stx.stx_mode)) {
        err = ENOTDIR;
    }
    int fd = err == 0 ? openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (err == 0 && fd < 0) err = errno;
    close(path_fd);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    if (st != NULL) {
        *st = (struct stat){
            .st_mode = stx.stx_mode,
            .st_uid = stx.stx_uid,
            .st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor),
            .st_ino = stx.stx_ino,
        };
    }
    return fd;
}
