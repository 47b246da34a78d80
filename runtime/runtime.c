// The program at the front of Velorn's AppImage. The squashfs image of the
// AppDir follows right after this program's ELF end; the runtime serves it
// read-only through FUSE (or, where FUSE cannot be used, from a private
// extracted copy) and runs its AppRun, which is the panel.
#define _GNU_SOURCE
#include <dirent.h>
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <squashfuse/ll.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "elf_image.h"

#ifndef VELORN_VERSION
#define VELORN_VERSION "unknown"
#endif

enum {
    EXIT_USAGE = 2,
    EXIT_CANNOT_RUN = 127,
    HEAD_SIZE = 64 * 1024,
    COPY_BUFFER_SIZE = 128 * 1024,
    MAX_DEPTH = 128,
};

extern char** environ;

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

static int write_all(int fd, const void* data, size_t size) {
    const char* p = data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

// One line on stderr, whatever the message holds: names from the image may
// carry control characters.
static void say(const char* format, ...) {
    static const char prefix[] = "Velorn AppImage: ";
    char line[2048];
    memcpy(line, prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    vsnprintf(line + sizeof prefix - 1, sizeof line - sizeof prefix, format, args);
    va_end(args);
    size_t length = strlen(line);
    for (size_t i = 0; i < length;) {
        const unsigned char c = (unsigned char)line[i];
        size_t size = c < 0x80                 ? 1
                      : c >= 0xc2 && c <= 0xdf ? 2
                      : c >= 0xe0 && c <= 0xef ? 3
                      : c >= 0xf0 && c <= 0xf4 ? 4
                                               : 0;
        for (size_t k = 1; k < size; ++k) {
            if (i + k >= length || ((unsigned char)line[i + k] & 0xc0) != 0x80) size = 0;
        }
        // C0, DEL, the C1 controls U+0080 to U+009F, and any byte that is
        // not UTF-8 (a lone 0x9b is a control to some terminals).
        const bool control =
            c < 0x20 || c == 0x7f || (size == 2 && c == 0xc2 && (unsigned char)line[i + 1] <= 0x9f);
        if (size == 0 || control) {
            memset(line + i, '?', size == 0 ? 1 : size);
            i += size == 0 ? 1 : size;
        } else {
            i += size;
        }
    }
    line[length++] = '\n';
    write_all(STDERR_FILENO, line, length);
}

struct image {
    char path[PATH_MAX];
    int fd;
    uint64_t size;
    uint64_t offset;
    sqfs_ll* ll;  // ll->fs is the open squashfs
    bool fs_open, ll_ready;
    sqfs_inode root;
};

static void close_image(struct image* im) {
    if (im->ll_ready) {
        sqfs_ll_destroy(im->ll);
    } else if (im->fs_open) {
        sqfs_destroy(&im->ll->fs);
    }
    free(im->ll);
    if (im->fd >= 0) close(im->fd);
    im->ll = NULL;
    im->fd = -1;
    im->fs_open = im->ll_ready = false;
}

static int find_offset(struct image* im) {
    im->fd = -1;
    if (realpath("/proc/self/exe", im->path) == NULL) {
        say("cannot find its own file through /proc/self/exe: %s", strerror(errno));
        return -1;
    }
    im->fd = open(im->path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (im->fd < 0 || fstat(im->fd, &st) != 0) {
        say("cannot read %s: %s", im->path, strerror(errno));
        return -1;
    }
    im->size = (uint64_t)st.st_size;
    static unsigned char head[HEAD_SIZE];
    size_t wanted = im->size < sizeof head ? (size_t)im->size : sizeof head, got = 0;
    while (got < wanted) {
        ssize_t n = pread(im->fd, head + got, wanted - got, (off_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            say("cannot read %s: %s", im->path, strerror(errno));
            return -1;
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    enum elf_image_status status = elf_image_offset(head, got, im->size, &im->offset);
    if (status != ELF_IMAGE_OK) {
        say("%s is damaged: %s", im->path, elf_image_status_text(status));
        return -1;
    }
    return 0;
}

// squashfuse is not hardened against every damaged image; should it fault,
// the user still gets one line and status 127 rather than a core dump.
static char crash_line[PATH_MAX + 128] = "Velorn AppImage: the image is damaged\n";

static void crashed(int signal_number) {
    (void)signal_number;
    ssize_t ignored = write(STDERR_FILENO, crash_line, strlen(crash_line));
    (void)ignored;
    _exit(EXIT_CANNOT_RUN);
}

static void catch_crashes(const char* image_path) {
    snprintf(crash_line, sizeof crash_line, "Velorn AppImage: %s is damaged: reading it failed\n",
             image_path);
    struct sigaction action = {.sa_handler = crashed};
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (size_t i = 0; i < sizeof signals / sizeof *signals; ++i) {
        sigaction(signals[i], &action, NULL);
    }
}

// squashfuse trusts the superblock's table positions; a damaged one would
// send it reading through null or wild pointers.
static const char* superblock_fault(const struct squashfs_super_block* sb) {
    uint64_t used = le64toh(sb->bytes_used);
    uint64_t inodes = le64toh(sb->inode_table_start), dirs = le64toh(sb->directory_table_start);
    uint64_t ids = le64toh(sb->id_table_start), root = le64toh(sb->root_inode);
    uint32_t block_size = le32toh(sb->block_size);
    uint64_t id_count = le16toh(sb->no_ids);
    if (block_size < 4096 || block_size > SQUASHFS_FILE_MAX_SIZE ||
        le16toh(sb->block_log) > SQUASHFS_FILE_MAX_LOG ||
        1u << le16toh(sb->block_log) != block_size) {
        return "its block size is invalid";
    }
    if (le32toh(sb->inodes) == 0 || id_count == 0) return "it claims to hold no files";
    uint64_t id_index_size =
        (id_count * 4 + SQUASHFS_METADATA_SIZE - 1) / SQUASHFS_METADATA_SIZE * 8;
    if (inodes < sizeof *sb || inodes >= dirs || dirs >= used || ids < dirs || ids > used ||
        id_index_size > used - ids) {
        return "its tables lie out of order";
    }
    const uint64_t optional[] = {le64toh(sb->fragment_table_start), le64toh(sb->lookup_table_start),
                                 le64toh(sb->xattr_id_table_start)};
    for (size_t i = 0; i < sizeof optional / sizeof *optional; ++i) {
        if (optional[i] != (uint64_t)SQUASHFS_INVALID_BLK &&
            (optional[i] < dirs || optional[i] >= used)) {
            return "its tables lie out of order";
        }
    }
    if ((root >> 16) >= dirs - inodes || (root & 0xffff) >= SQUASHFS_METADATA_SIZE) {
        return "its root directory lies outside the inode table";
    }
    return NULL;
}

static int open_image(struct image* im) {
    if (find_offset(im) != 0) return -1;
    catch_crashes(im->path);
    if (im->offset >= im->size) {
        say("%s is damaged: nothing follows the runtime (the image is missing)", im->path);
        return -1;
    }
    // The superblock is checked here first so that a cut-short file is told
    // apart from other damage: squashfs keeps its tables at the end.
    struct squashfs_super_block sb;
    ssize_t n;
    do n = pread(im->fd, &sb, sizeof sb, (off_t)im->offset);
    while (n < 0 && errno == EINTR);
    unsigned long long at = im->offset, there = im->size - im->offset;
    if (n >= 4 && le32toh(sb.s_magic) != SQUASHFS_MAGIC) {
        say("%s is damaged: no squashfs image at byte %llu", im->path, at);
        return -1;
    }
    if (n >= 0 && (size_t)n < sizeof sb) {
        say("%s is cut short: its image ends inside the squashfs superblock", im->path);
        return -1;
    }
    if (n < 0) {
        say("cannot read %s: %s", im->path, strerror(errno));
        return -1;
    }
    if (le64toh(sb.bytes_used) > there) {
        say("%s is cut short: its image needs %llu bytes, only %llu are there", im->path,
            (unsigned long long)le64toh(sb.bytes_used), there);
        return -1;
    }
    const char* fault = superblock_fault(&sb);
    if (fault != NULL) {
        say("%s is damaged: the squashfs image at byte %llu is unusable: %s", im->path, at, fault);
        return -1;
    }
    // Not sqfs_ll_open: it prints several lines of its own and leaves the
    // image's descriptor open across exec.
    im->ll = calloc(1, sizeof *im->ll);
    if (im->ll == NULL) {
        say("out of memory");
        return -1;
    }
    sqfs_err err = sqfs_init(&im->ll->fs, im->fd, (size_t)im->offset);
    if (err == SQFS_BADVERSION) {
        say("%s is damaged: the squashfs image at byte %llu has an unknown version", im->path, at);
    } else if (err == SQFS_BADCOMP) {
        const char* name = sqfs_compression_name(sqfs_compression(&im->ll->fs));
        say("%s uses %s compression, which this runtime cannot read", im->path,
            name != NULL ? name : "an unknown");
    } else if (err != SQFS_OK) {
        say("%s is damaged: the squashfs image at byte %llu cannot be read", im->path, at);
    }
    if (err != SQFS_OK) return -1;
    im->fs_open = true;
    if (sqfs_inode_get(&im->ll->fs, &im->root, sqfs_inode_root(&im->ll->fs)) != SQFS_OK ||
        (im->root.base.inode_type != SQUASHFS_DIR_TYPE &&
         im->root.base.inode_type != SQUASHFS_LDIR_TYPE)) {
        say("%s is damaged: its image has no readable root directory", im->path);
        return -1;
    }
    return 0;
}

static int check_apprun(struct image* im) {
    sqfs_inode inode = im->root;
    bool found = false;
    if (sqfs_lookup_path(&im->ll->fs, &inode, "AppRun", &found) != SQFS_OK) {
        say("%s is damaged: its root directory cannot be read", im->path);
        return -1;
    }
    if (!found) {
        say("%s has no AppRun to run", im->path);
        return -1;
    }
    return 0;
}

// Blocked in every thread while the runtime works, and taken with sigwaitinfo:
// no handler runs, so no system call is cut short by one.
static sigset_t waited_signals;

static void block_signals(void) {
    sigemptyset(&waited_signals);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR2};
    for (size_t i = 0; i < sizeof signals / sizeof *signals; ++i) {
        // An inherited SIG_IGN for SIGCHLD would reap the child behind our back.
        signal(signals[i], SIG_DFL);
        sigaddset(&waited_signals, signals[i]);
    }
    pthread_sigmask(SIG_BLOCK, &waited_signals, NULL);
}

static int pending_stop_signal(void) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    struct timespec now = {0, 0};
    int signal_number = sigtimedwait(&stop, NULL, &now);
    return signal_number > 0 ? signal_number : 0;
}

static void wake_server(int signal_number) {
    (void)signal_number;
}

static int make_private_dir(const char* stem, char* path) {
    const char* tmp = getenv("TMPDIR");
    if (tmp == NULL || *tmp == '\0') tmp = "/tmp";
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

// Nothing is followed: links are removed as links, and a read-only directory
// is made writable before it is emptied.
static int remove_tree_at(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0) return 0;
    if (errno != EISDIR || depth >= MAX_DEPTH) return -1;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // May fail on what AppRun made someone else's; the unlinks then say so.
    (void)fchmod(fd, 0700);
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return -1;
    }
    int result = 0;
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (remove_tree_at(dirfd(dir), entry->d_name, depth + 1) != 0) result = -1;
    }
    closedir(dir);
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) result = -1;
    return result;
}

static void remove_tree(const char* path) {
    if (remove_tree_at(AT_FDCWD, path, 0) != 0) {
        say("cannot remove all of %s: %s", path, strerror(errno));
    }
}

struct extraction {
    sqfs* fs;
    const char* image_path;
    char path[PATH_MAX];  // of the entry being written, inside the image, for messages
    size_t path_length;
    unsigned char* buffer;
    unsigned skipped;
    int stop_signal;
};

static int extract_dir(struct extraction* x, sqfs_inode* dir, int dir_fd, int depth);

static int damaged(struct extraction* x) {
    say("%s is damaged: /%s cannot be read", x->image_path, x->path);
    return -1;
}

static int write_failed(struct extraction* x, const char* what) {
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
    if (fd < 0) return write_failed(x, "create");
    uint64_t size = inode->xtra.reg.file_size;
    for (uint64_t done = 0; done < size;) {
        sqfs_off_t n =
            size - done < COPY_BUFFER_SIZE ? (sqfs_off_t)(size - done) : COPY_BUFFER_SIZE;
        if (sqfs_read_range(x->fs, inode, (sqfs_off_t)done, &n, x->buffer) != SQFS_OK || n <= 0) {
            close(fd);
            return damaged(x);
        }
        if (write_all(fd, x->buffer, (size_t)n) != 0) {
            write_failed(x, "write");
            close(fd);
            return -1;
        }
        done += (uint64_t)n;
    }
    // Exact modes whatever the umask; setuid, setgid and sticky bits never.
    if (fchmod(fd, inode->base.mode & 0777) != 0) {
        write_failed(x, "set the mode of");
        close(fd);
        return -1;
    }
    // Closing may report a failed delayed write; EINTR still means closed.
    return close(fd) == 0 || errno == EINTR ? 0 : write_failed(x, "write");
}

static int extract_link(struct extraction* x, sqfs_inode* inode, int dir_fd, const char* name) {
    char target[PATH_MAX];
    size_t size = inode->xtra.symlink_size, capacity = sizeof target - 1;
    if (size == 0 || size >= capacity) {
        say("%s is damaged: the link /%s has an unusable target", x->image_path, x->path);
        return -1;
    }
    if (sqfs_readlink(x->fs, inode, target, &capacity) != SQFS_OK) return damaged(x);
    if (strlen(target) != size) {
        say("%s is damaged: the link /%s has an unusable target", x->image_path, x->path);
        return -1;
    }
    return symlinkat(target, dir_fd, name) == 0 ? 0 : write_failed(x, "create");
}

static int extract_subdir(struct extraction* x, sqfs_inode* inode, int dir_fd, const char* name,
                          int depth) {
    if (depth >= MAX_DEPTH) {
        say("%s is damaged: /%s is nested too deeply", x->image_path, x->path);
        return -1;
    }
    if (mkdirat(dir_fd, name, 0700) != 0) return write_failed(x, "create");
    int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return write_failed(x, "open");
    int result = extract_dir(x, inode, fd, depth + 1);
    // Set after filling, so that a read-only directory can still be filled.
    if (result == 0 && fchmod(fd, inode->base.mode & 0777) != 0) {
        result = write_failed(x, "set the mode of");
    }
    close(fd);
    return result;
}

static int extract_dir(struct extraction* x, sqfs_inode* dir, int dir_fd, int depth) {
    sqfs_dir reader;
    if (sqfs_dir_open(x->fs, dir, &reader, 0) != SQFS_OK) return damaged(x);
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
        if (sqfs_inode_get(x->fs, &inode, sqfs_dentry_inode(&entry)) != SQFS_OK) return damaged(x);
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
    return err == SQFS_OK ? 0 : damaged(x);
}

// Returns 0, or -1 once said why; x->stop_signal tells an interruption apart.
static int extract_image(struct image* im, int dir_fd, struct extraction* x) {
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

static int extract_here(struct image* im) {
    static const char target[] = "squashfs-root";
    bool created = mkdir(target, 0700) == 0;
    if (!created && errno != EEXIST) {
        say("cannot create ./%s: %s", target, strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    int fd = open(target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        say("cannot extract into ./%s: %s", target,
            errno == ENOTDIR || errno == ELOOP ? "it exists and is not a directory"
                                               : strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    if (!created) {
        int probe = fcntl(fd, F_DUPFD_CLOEXEC, 3);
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
        if (!empty) {
            say("./%s already exists and is not empty; move it away first", target);
            close(fd);
            return EXIT_CANNOT_RUN;
        }
    }
    struct extraction x;
    int result = extract_image(im, fd, &x);
    if (result == 0 && created && fchmod(fd, im->root.base.mode & 0777) != 0) {
        say("cannot set the mode of ./%s: %s", target, strerror(errno));
        result = -1;
    }
    close(fd);
    if (result != 0) return x.stop_signal != 0 ? 128 + x.stop_signal : EXIT_CANNOT_RUN;
    if (x.skipped > 0) say("skipped %u device, fifo or socket entries", x.skipped);
    return 0;
}

static const struct fuse_lowlevel_ops squashfs_ops = {
    .lookup = sqfs_ll_op_lookup,
    .forget = sqfs_ll_op_forget,
    .getattr = sqfs_ll_op_getattr,
    .readlink = sqfs_ll_op_readlink,
    .open = sqfs_ll_op_open,
    .read = sqfs_ll_op_read,
    .release = sqfs_ll_op_release,
    .opendir = sqfs_ll_op_opendir,
    .readdir = sqfs_ll_op_readdir,
    .releasedir = sqfs_ll_op_releasedir,
    .statfs = stfs_ll_op_statfs,
    .getxattr = sqfs_ll_op_getxattr,
    .listxattr = sqfs_ll_op_listxattr,
    .create = sqfs_ll_op_create,
};

struct mount {
    char dir[PATH_MAX];
    struct fuse_session* session;
    pthread_t server, main_thread;
    bool serving;
};

static atomic_bool served_out;

// The descriptors libfuse opened. A forked child closes them before exec: a
// child stuck in exec on the mount must not keep the connection alive should
// this process die, or it would wait forever for an answer.
static int fuse_fds[16];
static int fuse_fd_count;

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

// 0 when mounted, 1 when FUSE refused (why says how), -1 on any other failure.
static int mount_image(struct image* im, struct mount* m, bool have_fusermount, char* why,
                       size_t why_size) {
    if (make_private_dir(".mount_Velorn", m->dir) != 0) return -1;
    if (sqfs_ll_init(im->ll) != SQFS_OK) {
        say("cannot serve %s: out of memory", im->path);
        rmdir(m->dir);
        return -1;
    }
    im->ll_ready = true;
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
    m->session = fuse_session_new(&args, &squashfs_ops, sizeof squashfs_ops, im->ll);
    int result = m->session != NULL ? fuse_session_mount(m->session, m->dir) : -1;
    if (captured) dup2(saved_stderr, STDERR_FILENO);
    if (saved_stderr >= 0) close(saved_stderr);
    fuse_opt_free_args(&args);
    if (result != 0 && log >= 0) last_line(log, why, why_size);
    if (log >= 0) close(log);
    // A refused mount can leave libfuse's sockets open too.
    bool hidden = true;
    fuse_fd_count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        int flags = open_before[fd] ? -1 : fcntl(fd, F_GETFD);
        if (flags < 0) continue;
        if (!(flags & FD_CLOEXEC) && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) hidden = false;
        if (fuse_fd_count < (int)(sizeof fuse_fds / sizeof *fuse_fds)) {
            fuse_fds[fuse_fd_count++] = fd;
        } else {
            hidden = false;
        }
    }
    if (result == 0 && hidden) return 0;
    if (result == 0) fuse_session_unmount(m->session);
    if (m->session != NULL) fuse_session_destroy(m->session);
    m->session = NULL;
    rmdir(m->dir);
    if (!hidden) {
        say("cannot serve %s: %s", im->path, strerror(errno));
        return -1;
    }
    if (*why == '\0') snprintf(why, why_size, "the mount was refused");
    return 1;
}

static int try_mount(struct image* im, struct mount* m, char* why, size_t why_size) {
    bool have_fusermount = false;
    if (!fuse_possible(why, why_size, &have_fusermount)) return 1;
    return mount_image(im, m, have_fusermount, why, why_size);
}

static void* serve(void* arg) {
    struct mount* m = arg;
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &wake, NULL);
    fuse_session_loop(m->session);
    atomic_store(&served_out, true);
    pthread_kill(m->main_thread, SIGUSR2);
    return NULL;
}

static int start_serving(struct mount* m) {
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

static void unmount_image(struct mount* m) {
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

// Raw system calls: glibc will not touch the two signals it keeps for itself,
// and a SIG_IGN on them, inherited from whoever started this process, would
// survive exec (posix_spawn even sets one, hence fork and exec here).
static void reset_signals(void) {
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)(void);
        uint64_t mask;
    } default_action = {.handler = SIG_DFL};
    for (int signal_number = 1; signal_number <= 64; ++signal_number) {
        syscall(SYS_rt_sigaction, signal_number, &default_action, NULL, sizeof(uint64_t));
    }
    uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, NULL, sizeof none);
}

struct child {
    pid_t pid;
    int report;  // read end; exec's errno arrives here if exec fails
    char apprun[PATH_MAX];
};

static int spawn_apprun(const char* appdir, char** args, int arg_count, struct child* child) {
    if (snprintf(child->apprun, sizeof child->apprun, "%s/AppRun", appdir) >=
            (int)sizeof child->apprun ||
        setenv("APPDIR", appdir, 1) != 0) {
        say("cannot run AppRun: %s", strerror(ENAMETOOLONG));
        return -1;
    }
    char** argv = calloc((size_t)arg_count + 2, sizeof *argv);
    int report[2];
    if (argv == NULL || pipe2(report, O_CLOEXEC) != 0) {
        say("cannot run AppRun: %s", strerror(argv == NULL ? ENOMEM : errno));
        free(argv);
        return -1;
    }
    argv[0] = child->apprun;
    memcpy(argv + 1, args, (size_t)arg_count * sizeof *argv);
    child->pid = fork();
    if (child->pid == 0) {
        // AppRun starts as if from a shell: default dispositions, nothing
        // blocked. Only async-signal-safe calls here: the server thread runs.
        close(report[0]);
        for (int i = 0; i < fuse_fd_count; ++i) close(fuse_fds[i]);
        reset_signals();
        execve(child->apprun, argv, environ);
        int err = errno;
        while (write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
        }
        _exit(EXIT_CANNOT_RUN);
    }
    int err = errno;
    free(argv);
    close(report[1]);
    if (child->pid < 0) {
        close(report[0]);
        say("cannot run AppRun: %s", strerror(err));
        return -1;
    }
    child->report = report[0];
    return 0;
}

// AppRun's exit status, or 128 + the signal that killed it. Exec failure is
// read only once the child is gone, so that the wait stays in sigwaitinfo,
// where signals are forwarded, whatever exec is waiting for.
static int wait_for(struct child* child) {
    int status = -1;
    while (status < 0) {
        int wait_status;
        pid_t done = waitpid(child->pid, &wait_status, WNOHANG);
        if (done == child->pid) {
            status =
                WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            say("cannot wait for AppRun: %s", strerror(errno));
            status = EXIT_CANNOT_RUN;
            break;
        }
        siginfo_t info;
        int signal_number = sigwaitinfo(&waited_signals, &info);
        // What the terminal sends reaches AppRun's process group directly.
        if ((signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP) &&
            info.si_code != SI_KERNEL) {
            kill(child->pid, signal_number);
        }
    }
    int err;
    ssize_t n;
    do n = read(child->report, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    close(child->report);
    if (n == sizeof err) {
        say("cannot run AppRun: %s", strerror(err));
        return EXIT_CANNOT_RUN;
    }
    return status;
}

static int set_run_environment(const struct image* im, const char* argv0) {
    // Without a current directory (removed meanwhile) there is no OWD to give.
    char cwd[PATH_MAX];
    if (setenv("APPIMAGE", im->path, 1) != 0 || setenv("ARGV0", argv0, 1) != 0 ||
        (getcwd(cwd, sizeof cwd) != NULL && setenv("OWD", cwd, 1) != 0)) {
        say("cannot set AppRun's environment: %s", strerror(errno));
        return -1;
    }
    return 0;
}

static int run_extracted(struct image* im, char** args, int arg_count) {
    char dir[PATH_MAX];
    if (make_private_dir(".extract_Velorn", dir) != 0) return EXIT_CANNOT_RUN;
    struct extraction x = {0};
    int result = -1;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        result = extract_image(im, fd, &x);
        close(fd);
    } else {
        say("cannot open %s: %s", dir, strerror(errno));
    }
    // The copy is complete; the image is no longer needed by anyone.
    close_image(im);
    struct child child;
    int status = x.stop_signal != 0 ? 128 + x.stop_signal : EXIT_CANNOT_RUN;
    if (result == 0 && spawn_apprun(dir, args, arg_count, &child) == 0) status = wait_for(&child);
    remove_tree(dir);
    return status;
}

static int run(struct image* im, const char* argv0, char** args, int arg_count,
               bool extract_and_run) {
    block_signals();
    if (open_image(im) != 0 || check_apprun(im) != 0 || set_run_environment(im, argv0) != 0) {
        return EXIT_CANNOT_RUN;
    }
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
    struct child child;
    int status = EXIT_CANNOT_RUN;
    if (start_serving(&m) == 0 && spawn_apprun(m.dir, args, arg_count, &child) == 0) {
        status = wait_for(&child);
    }
    unmount_image(&m);
    return status;
}

static int mount_only(struct image* im) {
    block_signals();
    if (open_image(im) != 0) return EXIT_CANNOT_RUN;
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
        if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP) break;
        if (signal_number == SIGUSR2 && atomic_load(&served_out)) break;
    }
    unmount_image(&m);
    return status;
}

int main(int argc, char** argv) {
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
    static const char* const alone[] = {"--appimage-help", "--appimage-version",
                                        "--appimage-offset", "--appimage-extract",
                                        "--appimage-mount"};
    bool known = false;
    for (size_t i = 0; i < sizeof alone / sizeof *alone; ++i) known |= !strcmp(option, alone[i]);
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
        status = find_offset(&im) == 0 && printf("%llu\n", (unsigned long long)im.offset) >= 0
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
