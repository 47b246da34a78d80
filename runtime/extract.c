/*
 * Copies a squashfs tree into an open directory, depth first. extract_dir walks one directory and
 * hands each entry to extract_entry, which picks a routine by inode type; extract_subdir calls
 * back into extract_dir one level deeper. They share one struct extraction: its path names the
 * current entry for messages, its left budget shrinks across the whole tree, and its one buffer
 * serves each file in turn. The first failure returns -1 up through the levels and leaves what was
 * written for the caller to remove.
 */
#define _GNU_SOURCE
#include "extract.h"

#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io.h"
#include "notice.h"
#include "remove_tree.h"
#include "signals.h"

// Also bounds how much is copied between two checks for a stop signal.
enum { COPY_BUFFER_SIZE = 128 * 1024 };

// Far above any AppDir: the panel's holds some hundred entries and tens of
// megabytes.
static const struct extract_limits appdir_limits = {
    .entries = 1u << 20,
    .bytes = (uint64_t)16 << 30,
};

static int extract_dir(struct extraction* x, const sqfs_inode_generic_t* dir, int dir_fd,
                       int depth);

static int report_damaged(struct extraction* x) {
    say("%s is damaged: /%s cannot be read", x->image_path, x->path);
    return -1;
}

// Reads errno, so it must run before any call that may change it, such as the close on an error
// path.
static int report_write_failure(struct extraction* x, const char* what) {
    // The target starts empty, so only the image itself can have made it.
    if (errno == EEXIST) {
        say("%s is damaged: it holds /%s twice", x->image_path, x->path);
    } else {
        say("cannot %s /%s: %s", what, x->path, strerror(errno));
    }
    return -1;
}

static int report_too_large(struct extraction* x) {
    say("%s is damaged: it holds more than a copy may take (at /%s)", x->image_path, x->path);
    return -1;
}

static int extract_file(struct extraction* x, const sqfs_inode_generic_t* inode, int dir_fd,
                        const char* name) {
    uint64_t size = 0;
    if (reader_file_size(inode, &size) != 0) return report_damaged(x);
    // Compared before subtracting, so the unsigned budget cannot wrap: with 100 bytes left, a file
    // claiming 101 is refused before it is created.
    if (size > x->left.bytes) return report_too_large(x);
    x->left.bytes -= size;
    // O_EXCL turns a repeated name into EEXIST, which report_write_failure words as damage to the
    // image.
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return report_write_failure(x, "create");
    for (uint64_t done = 0; done < size;) {
        // A stop is heeded within a large file too, not only between entries.
        if ((x->stop_signal = pending_stop_signal()) != 0) {
            close(fd);
            return -1;
        }
        // If reads come back full, a file of 300000 bytes is copied as 131072, 131072 and 37856.
        // The cast comes after the comparison, when the value is known to fit.
        size_t wanted = size - done < COPY_BUFFER_SIZE ? (size_t)(size - done) : COPY_BUFFER_SIZE;
        ssize_t n = reader_read(x->reader, inode, done, x->buffer, wanted);
        // Zero here means the data ends before the size the inode claims. It must count as
        // failure: done would not advance and the loop would not end.
        if (n <= 0) {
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

// The target is stored as the image gives it and not resolved. Later entries do not pass through
// the link, as files are made with O_EXCL and folders opened with O_NOFOLLOW.
static int extract_link(struct extraction* x, const sqfs_inode_generic_t* inode, int dir_fd,
                        const char* name) {
    char target[PATH_MAX];
    if (reader_readlink(inode, target, sizeof target) != 0) {
        say("%s is damaged: the link /%s has an unusable target", x->image_path, x->path);
        return -1;
    }
    return symlinkat(target, dir_fd, name) == 0 ? 0 : report_write_failure(x, "create");
}

static int extract_subdir(struct extraction* x, const sqfs_inode_generic_t* inode, int dir_fd,
                          const char* name, int depth) {
    // Each level keeps a descriptor open until it returns, so this bounds descriptors as well as
    // stack, even for a directory that holds itself.
    if (depth >= TREE_MAX_DEPTH) {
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

static int extract_entry(struct extraction* x, const sqfs_inode_generic_t* inode, int dir_fd,
                         const char* name, int depth) {
    if (reader_is_dir(inode)) return extract_subdir(x, inode, dir_fd, name, depth);
    if (reader_is_file(inode)) return extract_file(x, inode, dir_fd, name);
    if (reader_is_link(inode)) return extract_link(x, inode, dir_fd, name);
    // Devices, fifos and sockets have no place in an AppDir; making device
    // nodes from a downloaded file would be a hazard.
    ++x->skipped;
    return 0;
}

// Leaves dir_fd open for its caller. On success x->path is again what it was at entry; on failure
// it is left as it stood.
static int extract_dir(struct extraction* x, const sqfs_inode_generic_t* dir, int dir_fd,
                       int depth) {
    struct reader_dir reader;
    if (reader_open_dir(x->reader, dir, &reader) != 0) return report_damaged(x);
    size_t parent_length = x->path_length;
    struct reader_entry entry;
    int more;
    while ((more = reader_next(x->reader, &reader, &entry)) > 0) {
        if ((x->stop_signal = pending_stop_signal()) != 0) return -1;
        // Counts the slash and, through >=, the terminating zero. With a PATH_MAX of 4096 and a
        // parent of 4000, a name of 94 fits and one of 95 is refused.
        if (parent_length + 1 + entry.name_size >= sizeof x->path) {
            say("%s is damaged: a path under /%s is too long", x->image_path, x->path);
            return -1;
        }
        x->path_length = parent_length;
        // "usr" and "bin" give "usr/bin", length 7. Names in the root get no slash, since the
        // messages print one before the path.
        if (parent_length > 0) x->path[x->path_length++] = '/';
        memcpy(x->path + x->path_length, entry.name, entry.name_size + 1);
        x->path_length += entry.name_size;
        // Skipped entries are charged too, as this comes before the type is known.
        if (x->left.entries == 0) return report_too_large(x);
        --x->left.entries;
        sqfs_inode_generic_t* inode = reader_inode(x->reader, entry.ref);
        if (inode == NULL) return report_damaged(x);
        int result = extract_entry(x, inode, dir_fd, entry.name, depth);
        sqfs_free(inode);
        if (result != 0) return -1;
        x->path_length = parent_length;
        x->path[parent_length] = '\0';
    }
    if (more == 0) return 0;
    // The path was cut back after the last entry, so it names the directory here and entry.name
    // the refused name.
    if (more == READER_REFUSED_NAME) {
        say("%s is damaged: /%s holds an entry named \"%.*s\", which is refused", x->image_path,
            x->path, (int)entry.name_size, entry.name);
        return -1;
    }
    return report_damaged(x);
}

int extract_image_within(struct image* im, int dir_fd, struct extract_limits limits,
                         struct extraction* x) {
    // Cleared before anything can fail, because callers read stop_signal even after -1.
    memset(x, 0, sizeof *x);
    x->reader = &im->reader;
    x->left = limits;
    x->image_path = im->path;
    x->buffer = malloc(COPY_BUFFER_SIZE);
    if (x->buffer == NULL) {
        say("out of memory");
        return -1;
    }
    // The root's own mode is not set here; that is left to whoever made dir_fd.
    int result = extract_dir(x, im->reader.root, dir_fd, 0);
    free(x->buffer);
    x->buffer = NULL;
    return result;
}

int extract_image(struct image* im, int dir_fd, struct extraction* x) {
    return extract_image_within(im, dir_fd, appdir_limits, x);
}
