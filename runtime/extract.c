#define _GNU_SOURCE
#include "extract.h"

#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apprun.h"
#include "notice.h"

enum {
    COPY_BUFFER_SIZE = 128 * 1024,
    MAX_DEPTH = 128,
};

static int extract_dir(struct extraction* x, sqfs_inode* dir, int dir_fd, int depth);

static int report_damaged(struct extraction* x) {
    say("%s is damaged: /%s cannot be read", x->image_path, x->path);
    return -1;
}

static int report_write_failure(struct extraction* x, const char* what) {
    // The target starts empty, so only the image itself can have made it.
    if (errno == EEXIST) {
        say("%s is damaged: it holds /%s twice", x->image_path, x->path);
    } else {
        say("cannot %s /%s: %s", what, x->path, strerror(errno));
    }
    return -1;
}

static bool safe_name(const char* name, size_t size) {
    return size > 0 && strlen(name) == size && strchr(name, '/') == NULL &&
           strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

static int extract_file(struct extraction* x, sqfs_inode* inode, int dir_fd, const char* name) {
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return report_write_failure(x, "create");
    uint64_t size = inode->xtra.reg.file_size;
    for (uint64_t done = 0; done < size;) {
        sqfs_off_t n =
            size - done < COPY_BUFFER_SIZE ? (sqfs_off_t)(size - done) : COPY_BUFFER_SIZE;
        if (sqfs_read_range(x->fs, inode, (sqfs_off_t)done, &n, x->buffer) != SQFS_OK || n <= 0) {
            close(fd);
            return report_damaged(x);
        }
        if (write_all(fd, x->buffer, (size_t)n) != 0) {
            report_write_failure(x, "write");
            close(fd);
            return -1;
        }
        done += (uint64_t)n;
    }
    // Exact modes whatever the umask; setuid, setgid and sticky bits never.
    if (fchmod(fd, inode->base.mode & 0777) != 0) {
        report_write_failure(x, "set the mode of");
        close(fd);
        return -1;
    }
    // Closing may report a failed delayed write; EINTR still means closed.
    return close(fd) == 0 || errno == EINTR ? 0 : report_write_failure(x, "write");
}

static int extract_link(struct extraction* x, sqfs_inode* inode, int dir_fd, const char* name) {
    char target[PATH_MAX];
    size_t size = inode->xtra.symlink_size, capacity = sizeof target - 1;
    if (size == 0 || size >= capacity) {
        say("%s is damaged: the link /%s has an unusable target", x->image_path, x->path);
        return -1;
    }
    if (sqfs_readlink(x->fs, inode, target, &capacity) != SQFS_OK) return report_damaged(x);
    if (strlen(target) != size) {
        say("%s is damaged: the link /%s has an unusable target", x->image_path, x->path);
        return -1;
    }
    return symlinkat(target, dir_fd, name) == 0 ? 0 : report_write_failure(x, "create");
}

static int extract_subdir(struct extraction* x, sqfs_inode* inode, int dir_fd, const char* name,
                          int depth) {
    if (depth >= MAX_DEPTH) {
        say("%s is damaged: /%s is nested too deeply", x->image_path, x->path);
        return -1;
    }
    if (mkdirat(dir_fd, name, 0700) != 0) return report_write_failure(x, "create");
    int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return report_write_failure(x, "open");
    int result = extract_dir(x, inode, fd, depth + 1);
    // Set after filling, so that a read-only directory can still be filled.
    if (result == 0 && fchmod(fd, inode->base.mode & 0777) != 0) {
        result = report_write_failure(x, "set the mode of");
    }
    close(fd);
    return result;
}

static int extract_dir(struct extraction* x, sqfs_inode* dir, int dir_fd, int depth) {
    sqfs_dir reader;
    if (sqfs_dir_open(x->fs, dir, &reader, 0) != SQFS_OK) return report_damaged(x);
    sqfs_name name_buffer;
    sqfs_dir_entry entry;
    sqfs_dentry_init(&entry, name_buffer);
    size_t parent_length = x->path_length;
    sqfs_err err = SQFS_OK;
    while (sqfs_dir_next(x->fs, &reader, &entry, &err)) {
        if ((x->stop_signal = pending_stop_signal()) != 0) return -1;
        const char* name = sqfs_dentry_name(&entry);
        size_t name_size = sqfs_dentry_name_size(&entry);
        if (!safe_name(name, name_size)) {
            say("%s is damaged: /%s holds an entry named \"%.*s\", which is refused", x->image_path,
                x->path, (int)name_size, name);
            return -1;
        }
        if (parent_length + 1 + name_size >= sizeof x->path) {
            say("%s is damaged: a path under /%s is too long", x->image_path, x->path);
            return -1;
        }
        x->path_length = parent_length;
        if (parent_length > 0) x->path[x->path_length++] = '/';
        memcpy(x->path + x->path_length, name, name_size + 1);
        x->path_length += name_size;
        sqfs_inode inode;
        if (sqfs_inode_get(x->fs, &inode, sqfs_dentry_inode(&entry)) != SQFS_OK) {
            return report_damaged(x);
        }
        int result = 0;
        switch (inode.base.inode_type) {
            case SQUASHFS_DIR_TYPE:
            case SQUASHFS_LDIR_TYPE:
                result = extract_subdir(x, &inode, dir_fd, name, depth);
                break;
            case SQUASHFS_REG_TYPE:
            case SQUASHFS_LREG_TYPE:
                result = extract_file(x, &inode, dir_fd, name);
                break;
            case SQUASHFS_SYMLINK_TYPE:
            case SQUASHFS_LSYMLINK_TYPE:
                result = extract_link(x, &inode, dir_fd, name);
                break;
            default:
                // Devices, fifos and sockets have no place in an AppDir; making
                // device nodes from a downloaded file would be a hazard.
                ++x->skipped;
                break;
        }
        if (result != 0) return -1;
        x->path_length = parent_length;
        x->path[parent_length] = '\0';
    }
    return err == SQFS_OK ? 0 : report_damaged(x);
}

int extract_image(struct image* im, int dir_fd, struct extraction* x) {
    memset(x, 0, sizeof *x);
    x->fs = &im->ll->fs;
    x->image_path = im->path;
    x->buffer = malloc(COPY_BUFFER_SIZE);
    if (x->buffer == NULL) {
        say("out of memory");
        return -1;
    }
    int result = extract_dir(x, &im->root, dir_fd, 0);
    free(x->buffer);
    x->buffer = NULL;
    return result;
}
