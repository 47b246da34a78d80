#define _GNU_SOURCE
#include "serve.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "reader.h"

// The image never changes while it is served.
static const double forever = 365.0 * 24 * 3600;

// The kernel's numbers for the image's inodes: the root is FUSE_ROOT_ID and
// every other inode its reference in the inode table plus 2, so that none
// lands on 0 or on the root's number. A number the kernel sends back is only
// ever used through the reader, which checks it against the table's bounds.
static fuse_ino_t ino_of(const struct reader* r, uint64_t ref) {
    return ref == r->root_ref ? FUSE_ROOT_ID : ref + 2;
}

static uint64_t ref_of(const struct reader* r, fuse_ino_t ino) {
    return ino == FUSE_ROOT_ID ? r->root_ref : ino - 2;
}

static struct served_image* served_of(fuse_req_t req) {
    return fuse_req_userdata(req);
}

static struct reader* reader_of(fuse_req_t req) {
    return served_of(req)->reader;
}

static int inode_stat(struct reader* r, const sqfs_inode_generic_t* inode, fuse_ino_t ino,
                      struct stat* st) {
    if (reader_stat(r, inode, st) != 0) return -1;
    st->st_ino = ino;
    return 0;
}

static void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    struct reader* r = reader_of(req);
    sqfs_inode_generic_t* dir = reader_inode(r, ref_of(r, parent));
    if (dir == NULL || !reader_is_dir(dir)) {
        sqfs_free(dir);
        fuse_reply_err(req, dir == NULL ? EIO : ENOTDIR);
        return;
    }
    uint64_t ref = 0;
    int found = strlen(name) > READER_NAME_MAX ? 0 : reader_lookup(r, dir, name, &ref);
    sqfs_free(dir);
    if (found < 0) {
        fuse_reply_err(req, EIO);
        return;
    }
    if (found == 0) {
        // Inode 0 is an answer the kernel keeps as "no such entry": the loader
        // asks for the same missing folders for every library it looks for.
        struct fuse_entry_param none = {.ino = 0, .entry_timeout = forever};
        fuse_reply_entry(req, &none);
        return;
    }
    sqfs_inode_generic_t* inode = reader_inode(r, ref);
    struct fuse_entry_param entry = {.ino = ino_of(r, ref), .generation = 1};
    if (inode == NULL || inode_stat(r, inode, entry.ino, &entry.attr) != 0) {
        fuse_reply_err(req, EIO);
    } else {
        entry.attr_timeout = entry.entry_timeout = forever;
        fuse_reply_entry(req, &entry);
    }
    sqfs_free(inode);
}

static void op_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    (void)fi;
    struct reader* r = reader_of(req);
    sqfs_inode_generic_t* inode = reader_inode(r, ref_of(r, ino));
    struct stat st;
    if (inode == NULL || inode_stat(r, inode, ino, &st) != 0) {
        fuse_reply_err(req, EIO);
    } else {
        fuse_reply_attr(req, &st, forever);
    }
    sqfs_free(inode);
}

static void op_readlink(fuse_req_t req, fuse_ino_t ino) {
    struct reader* r = reader_of(req);
    sqfs_inode_generic_t* inode = reader_inode(r, ref_of(r, ino));
    char target[PATH_MAX];
    if (inode != NULL && !reader_is_link(inode)) {
        fuse_reply_err(req, EINVAL);
    } else if (inode == NULL || reader_readlink(inode, target, sizeof target) != 0) {
        fuse_reply_err(req, EIO);
    } else {
        fuse_reply_readlink(req, target);
    }
    sqfs_free(inode);
}

// An open file keeps its inode, so that reads need not look it up again, and
// is pushed whole into the kernel's cache from the prefetching thread.
static void op_open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    struct reader* r = reader_of(req);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(req, EROFS);
        return;
    }
    sqfs_inode_generic_t* inode = reader_inode(r, ref_of(r, ino));
    if (inode == NULL || !reader_is_file(inode)) {
        fuse_reply_err(req, inode == NULL ? EIO : reader_is_dir(inode) ? EISDIR : EINVAL);
        sqfs_free(inode);
        return;
    }
    fi->fh = (uintptr_t)inode;
    fi->keep_cache = 1;
    // A reply frees the request.
    struct prefetch* prefetch = served_of(req)->prefetch;
    if (fuse_reply_open(req, fi) != 0) {
        sqfs_free(inode);
        return;
    }
    prefetch_opened(prefetch, ino, ref_of(r, ino));
}

#ifdef VELORN_RUNTIME_FAULT_IN_READ
// Only in the packaging tests' runtime: a fault in the serving thread, as a
// damaged image could make the reader cause, on the first read served.
static void fault(void) {
    static volatile int* volatile nowhere;
    *nowhere = 1;
}
#endif

static void op_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset,
                    struct fuse_file_info* fi) {
    (void)ino;
#ifdef VELORN_RUNTIME_FAULT_IN_READ
    fault();
#endif
    const sqfs_inode_generic_t* inode = (const sqfs_inode_generic_t*)(uintptr_t)fi->fh;
    char* buffer = offset >= 0 ? malloc(size > 0 ? size : 1) : NULL;
    ssize_t n =
        buffer != NULL ? reader_read(reader_of(req), inode, (uint64_t)offset, buffer, size) : -1;
    if (n < 0) {
        fuse_reply_err(req, buffer == NULL && offset >= 0 ? ENOMEM : EIO);
    } else {
        fuse_reply_buf(req, buffer, (size_t)n);
    }
    free(buffer);
}

static void op_release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    (void)ino;
    sqfs_free((void*)(uintptr_t)fi->fh);
    fuse_reply_err(req, 0);
}

// An open directory: its inode, and where its listing has got to, so that
// a listing read in several calls is not read from the start each time.
struct open_dir {
    sqfs_inode_generic_t* inode;
    struct reader_dir listing;
    off_t next;  // the offset of the entry the listing reads next
};

static void op_opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    struct reader* r = reader_of(req);
    struct open_dir* dir = calloc(1, sizeof *dir);
    if (dir == NULL) {
        fuse_reply_err(req, ENOMEM);
        return;
    }
    dir->inode = reader_inode(r, ref_of(r, ino));
    if (dir->inode == NULL || reader_open_dir(r, dir->inode, &dir->listing) != 0) {
        fuse_reply_err(req, dir->inode == NULL ? EIO : ENOTDIR);
    } else {
        fi->fh = (uintptr_t)dir;
        fi->keep_cache = 1;
        if (fuse_reply_open(req, fi) == 0) return;
    }
    sqfs_free(dir->inode);
    free(dir);
}

static void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset,
                       struct fuse_file_info* fi) {
    (void)ino;
    struct reader* r = reader_of(req);
    struct open_dir* dir = (struct open_dir*)(uintptr_t)fi->fh;
    struct reader_entry entry;
    int more = 1;
    if (offset != dir->next) {
        // A seek (rewinddir, or an offset from an earlier call): read up to it.
        more = reader_open_dir(r, dir->inode, &dir->listing) == 0 ? 1 : -1;
        for (dir->next = 0; more > 0 && dir->next < offset; ++dir->next) {
            more = reader_next(r, &dir->listing, &entry);
        }
    }
    char* buffer = malloc(size);
    if (buffer == NULL) {
        fuse_reply_err(req, ENOMEM);
        return;
    }
    size_t used = 0;
    while (more > 0) {
        struct reader_dir before = dir->listing;
        more = reader_next(r, &dir->listing, &entry);
        if (more < 0) {
            // A refused name or a damaged entry ends the listing with EIO,
            // whether it comes first in a reply or later: it is read again
            // at the start of the next reply.
            dir->listing = before;
            break;
        }
        if (more == 0) break;
        struct stat st = {.st_ino = ino_of(r, entry.ref), .st_mode = entry.kind};
        size_t added =
            fuse_add_direntry(req, buffer + used, size - used, entry.name, &st, dir->next + 1);
        if (added > size - used) {
            // No room in this reply: the entry comes first in the next.
            dir->listing = before;
            break;
        }
        used += added;
        ++dir->next;
    }
    if (more < 0 && used == 0) {
        fuse_reply_err(req, EIO);
    } else {
        fuse_reply_buf(req, buffer, used);
    }
    free(buffer);
}

static void op_releasedir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    (void)ino;
    struct open_dir* dir = (struct open_dir*)(uintptr_t)fi->fh;
    sqfs_free(dir->inode);
    free(dir);
    fuse_reply_err(req, 0);
}

const struct fuse_lowlevel_ops image_operations = {
    .lookup = op_lookup,
    .getattr = op_getattr,
    .readlink = op_readlink,
    .open = op_open,
    .read = op_read,
    .release = op_release,
    .opendir = op_opendir,
    .readdir = op_readdir,
    .releasedir = op_releasedir,
};
