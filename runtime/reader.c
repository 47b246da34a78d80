#define _GNU_SOURCE
#include "reader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "block_cache.h"
#include "io.h"
#include "little_endian.h"
#include "zstd_blocks.h"

// The image as libsquashfs sees it: a window of the runtime's file that
// starts at the image, read with pread so that nothing moves a file offset.
struct window {
    sqfs_file_t base;
    int fd;
    uint64_t offset, size;
};

static void window_destroy(sqfs_object_t* object) {
    free(object);
}

static int window_read_at(sqfs_file_t* file, sqfs_u64 at, void* buffer, size_t size) {
    const struct window* w = (const struct window*)file;
    if (at > w->size || size > w->size - at) return SQFS_ERROR_OUT_OF_BOUNDS;
    ssize_t n = read_at(w->fd, buffer, size, w->offset + at);
    return n >= 0 && (size_t)n == size ? 0 : SQFS_ERROR_IO;
}

static int window_write_at(sqfs_file_t* file, sqfs_u64 at, const void* buffer, size_t size) {
    (void)file, (void)at, (void)buffer, (void)size;
    return SQFS_ERROR_UNSUPPORTED;
}

static sqfs_u64 window_size(const sqfs_file_t* file) {
    return ((const struct window*)file)->size;
}

static int window_truncate(sqfs_file_t* file, sqfs_u64 size) {
    (void)file, (void)size;
    return SQFS_ERROR_UNSUPPORTED;
}

static sqfs_file_t* window_open(int fd, uint64_t offset, uint64_t size) {
    struct window* w = calloc(1, sizeof *w);
    if (w == NULL) return NULL;
    w->base.base.destroy = window_destroy;
    w->base.read_at = window_read_at;
    w->base.write_at = window_write_at;
    w->base.get_size = window_size;
    w->base.truncate = window_truncate;
    w->fd = fd;
    w->offset = offset;
    w->size = size;
    return &w->base;
}

void reader_close(struct reader* r) {
    sqfs_free(r->root);
    sqfs_destroy(r->ids);
    sqfs_destroy(r->fragments);
    block_cache_release(r->blocks);
    free(r->packed);
    sqfs_destroy(r->dirs);
    sqfs_destroy(r->inodes);
    sqfs_destroy(r->compressor);
    sqfs_destroy(r->file);
    memset(r, 0, sizeof *r);
}

static enum reader_status status_of(int err) {
    return err == SQFS_ERROR_ALLOC ? READER_NO_MEMORY : READER_DAMAGED;
}

static enum reader_status open_tables(struct reader* r, struct block_cache* shared) {
    const sqfs_super_t* s = &r->super;
    r->inodes = sqfs_meta_reader_create(r->file, r->compressor, s->inode_table_start,
                                        s->directory_table_start);
    r->dirs =
        sqfs_meta_reader_create(r->file, r->compressor, s->directory_table_start, s->bytes_used);
    r->fragments = sqfs_frag_table_create(0);
    r->packed = malloc(s->block_size);
    r->blocks = shared != NULL ? block_cache_share(shared) : block_cache_create(s->block_size);
    r->ids = sqfs_id_table_create(0);
    if (r->inodes == NULL || r->dirs == NULL || r->fragments == NULL || r->packed == NULL ||
        r->blocks == NULL || r->ids == NULL) {
        return READER_NO_MEMORY;
    }
    if (block_cache_block_size(r->blocks) != s->block_size) return READER_DAMAGED;
    int err = sqfs_id_table_read(r->ids, r->file, s, r->compressor);
    if (err == 0 && !(s->flags & SQFS_FLAG_NO_FRAGMENTS)) {
        err = sqfs_frag_table_read(r->fragments, r->file, s, r->compressor);
    }
    if (err != 0) return status_of(err);
    r->root_ref = s->root_inode_ref;
    r->root = reader_inode(r, r->root_ref);
    return r->root != NULL && reader_is_dir(r->root) ? READER_OK : READER_DAMAGED;
}

static enum reader_status open_reader(struct reader* r, int fd, uint64_t offset, uint64_t size,
                                      struct block_cache* shared) {
    memset(r, 0, sizeof *r);
    r->file = window_open(fd, offset, size);
    if (r->file == NULL) return READER_NO_MEMORY;
    int err = sqfs_super_read(&r->super, r->file);
    if (err == SFQS_ERROR_SUPER_VERSION) return READER_UNKNOWN_VERSION;
    if (err != 0) return status_of(err);
    // Our images are zstd and nothing else: any other compression is refused
    // before anything is decompressed.
    if (r->super.compression_id != SQFS_COMP_ZSTD) return READER_UNKNOWN_COMPRESSION;
    if (zstd_blocks_create(r->super.block_size, &r->compressor) != 0) return READER_NO_MEMORY;
    // Options only tune compression; they are read to be checked.
    if ((r->super.flags & SQFS_FLAG_COMPRESSOR_OPTIONS) &&
        (err = r->compressor->read_options(r->compressor, r->file)) != 0) {
        return status_of(err);
    }
    return open_tables(r, shared);
}

enum reader_status reader_open(struct reader* r, int fd, uint64_t offset, uint64_t size) {
    return open_reader(r, fd, offset, size, NULL);
}

enum reader_status reader_open_beside(struct reader* r, struct reader* other) {
    const struct window* w = (const struct window*)other->file;
    return open_reader(r, w->fd, w->offset, w->size, other->blocks);
}

// libsquashfs sizes an inode's memory by what the inode claims: a file's
// block list by the file's size, a link's target by its length. A lying
// extended file could have it ask for 16 GiB, so claims past these bounds are
// refused first: a block list of 16 MiB (a 512 GiB file in 128 KiB blocks)
// and a target that a path can hold.
enum {
    MAX_BLOCK_LIST = 1 << 22,
    MAX_LINK_TARGET = 4095,
};

// Each index entry (index, start_block, size) names at most 256 bytes, as
// every name in a directory does.
static bool dir_index_fits(struct reader* r, uint64_t count) {
    unsigned char entry[12];
    unsigned char name[256];
    for (uint64_t i = 0; i < count; ++i) {
        if (sqfs_meta_reader_read(r->inodes, entry, sizeof entry) != 0) return false;
        const uint64_t size = le(entry + 8, 4);
        if (size >= sizeof name || sqfs_meta_reader_read(r->inodes, name, size + 1) != 0) {
            return false;
        }
    }
    return true;
}

static bool claims_fit(struct reader* r, uint64_t ref) {
    unsigned char head[16 + 24];
    // Unlike sqfs_meta_reader_read_inode, seeking takes the block's place in
    // the image rather than in the table.
    const uint64_t block = r->super.inode_table_start + (ref >> 16);
    if (sqfs_meta_reader_seek(r->inodes, block, ref & 0xffff) != 0 ||
        sqfs_meta_reader_read(r->inodes, head, 16) != 0) {
        return false;
    }
    switch (le(head, 2)) {
        case SQFS_INODE_EXT_FILE:
            // blocks_start, then file_size.
            return sqfs_meta_reader_read(r->inodes, head + 16, 16) == 0 &&
                   le(head + 24, 8) / r->super.block_size < MAX_BLOCK_LIST;
        case SQFS_INODE_EXT_DIR:
            // nlink, size, start_block, parent_inode, inodex_count, offset,
            // xattr_idx; then the index, whose name sizes the library grows
            // its allocation by without a bound of its own.
            return sqfs_meta_reader_read(r->inodes, head + 16, 24) == 0 &&
                   dir_index_fits(r, le(head + 32, 2));
        case SQFS_INODE_SLINK:
        case SQFS_INODE_EXT_SLINK:
            // nlink, then target_size.
            return sqfs_meta_reader_read(r->inodes, head + 16, 8) == 0 &&
                   le(head + 20, 4) <= MAX_LINK_TARGET;
        default:
            return true;
    }
}

sqfs_inode_generic_t* reader_inode(struct reader* r, uint64_t ref) {
    if (!claims_fit(r, ref)) return NULL;
    sqfs_inode_generic_t* inode = NULL;
    if (sqfs_meta_reader_read_inode(r->inodes, &r->super, ref >> 16, ref & 0xffff, &inode) != 0) {
        return NULL;
    }
    return inode;
}

bool reader_is_dir(const sqfs_inode_generic_t* inode) {
    return inode->base.type == SQFS_INODE_DIR || inode->base.type == SQFS_INODE_EXT_DIR;
}

bool reader_is_file(const sqfs_inode_generic_t* inode) {
    return inode->base.type == SQFS_INODE_FILE || inode->base.type == SQFS_INODE_EXT_FILE;
}

bool reader_is_link(const sqfs_inode_generic_t* inode) {
    return inode->base.type == SQFS_INODE_SLINK || inode->base.type == SQFS_INODE_EXT_SLINK;
}

int reader_open_dir(struct reader* r, const sqfs_inode_generic_t* dir, struct reader_dir* d) {
    if (!reader_is_dir(dir)) return -1;
    return sqfs_readdir_state_init(&d->state, &r->super, dir) == 0 ? 0 : -1;
}

int reader_next(struct reader* r, struct reader_dir* d, struct reader_entry* entry) {
    sqfs_dir_entry_t* raw = NULL;
    sqfs_u64 ref = 0;
    int err = sqfs_meta_reader_readdir(r->dirs, &d->state, &raw, NULL, &ref);
    if (err > 0) return 0;
    if (err < 0) return -1;
    // The name's stored size is one less than its length; squashfs allows
    // 256 bytes, which a lying entry may claim to exceed.
    size_t size = (size_t)raw->size + 1;
    size_t kept = size < READER_NAME_MAX ? size : READER_NAME_MAX;
    memcpy(entry->name, raw->name, kept);
    entry->name[kept] = '\0';
    entry->name_size = kept;
    entry->ref = ref;
    static const mode_t kinds[] = {0,       S_IFDIR, S_IFREG, S_IFLNK,
                                   S_IFBLK, S_IFCHR, S_IFIFO, S_IFSOCK};
    entry->kind = raw->type < sizeof kinds / sizeof *kinds ? kinds[raw->type] : 0;
    sqfs_free(raw);
    const char* name = entry->name;
    if (size > READER_NAME_MAX || strlen(name) != size || strchr(name, '/') != NULL ||
        strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return READER_REFUSED_NAME;
    }
    return 1;
}

int reader_lookup(struct reader* r, const sqfs_inode_generic_t* dir, const char* name,
                  uint64_t* ref) {
    struct reader_dir d;
    if (reader_open_dir(r, dir, &d) != 0) return -1;
    struct reader_entry entry;
    int found;
    while ((found = reader_next(r, &d, &entry)) > 0) {
        if (strcmp(entry.name, name) == 0) {
            *ref = entry.ref;
            return 1;
        }
    }
    return found < 0 ? -1 : 0;
}

int reader_stat(struct reader* r, const sqfs_inode_generic_t* inode, struct stat* st) {
    memset(st, 0, sizeof *st);
    const sqfs_u16 type = inode->base.type;
    uint64_t size = 0;
    mode_t kind;
    uint32_t nlink;
    switch (type) {
        case SQFS_INODE_DIR:
            kind = S_IFDIR, nlink = inode->data.dir.nlink, size = inode->data.dir.size;
            break;
        case SQFS_INODE_EXT_DIR:
            kind = S_IFDIR, nlink = inode->data.dir_ext.nlink, size = inode->data.dir_ext.size;
            break;
        case SQFS_INODE_FILE:
            kind = S_IFREG, nlink = 1, size = inode->data.file.file_size;
            break;
        case SQFS_INODE_EXT_FILE:
            kind = S_IFREG, nlink = inode->data.file_ext.nlink,
            size = inode->data.file_ext.file_size;
            break;
        case SQFS_INODE_SLINK:
            kind = S_IFLNK, nlink = inode->data.slink.nlink, size = inode->data.slink.target_size;
            break;
        case SQFS_INODE_EXT_SLINK:
            kind = S_IFLNK, nlink = inode->data.slink_ext.nlink;
            size = inode->data.slink_ext.target_size;
            break;
        case SQFS_INODE_BDEV:
        case SQFS_INODE_CDEV:
            kind = type == SQFS_INODE_BDEV ? S_IFBLK : S_IFCHR, nlink = inode->data.dev.nlink;
            st->st_rdev = inode->data.dev.devno;
            break;
        case SQFS_INODE_EXT_BDEV:
        case SQFS_INODE_EXT_CDEV:
            kind = type == SQFS_INODE_EXT_BDEV ? S_IFBLK : S_IFCHR;
            nlink = inode->data.dev_ext.nlink;
            st->st_rdev = inode->data.dev_ext.devno;
            break;
        case SQFS_INODE_FIFO:
        case SQFS_INODE_SOCKET:
            kind = type == SQFS_INODE_FIFO ? S_IFIFO : S_IFSOCK, nlink = inode->data.ipc.nlink;
            break;
        case SQFS_INODE_EXT_FIFO:
        case SQFS_INODE_EXT_SOCKET:
            kind = type == SQFS_INODE_EXT_FIFO ? S_IFIFO : S_IFSOCK;
            nlink = inode->data.ipc_ext.nlink;
            break;
        default:
            return -1;
    }
    sqfs_u32 uid = 0, gid = 0;
    if (sqfs_id_table_index_to_id(r->ids, inode->base.uid_idx, &uid) != 0 ||
        sqfs_id_table_index_to_id(r->ids, inode->base.gid_idx, &gid) != 0 || size > INT64_MAX) {
        return -1;
    }
    st->st_mode = kind | (inode->base.mode & 07777);
    st->st_nlink = nlink;
    st->st_uid = uid;
    st->st_gid = gid;
    st->st_size = (off_t)size;
    st->st_blksize = 4096;
    st->st_blocks = (blkcnt_t)((size + 511) / 512);
    st->st_mtim.tv_sec = st->st_atim.tv_sec = st->st_ctim.tv_sec = inode->base.mod_time;
    return 0;
}

int reader_readlink(const sqfs_inode_generic_t* link, char* target, size_t size) {
    if (!reader_is_link(link)) return -1;
    size_t length = link->base.type == SQFS_INODE_SLINK ? link->data.slink.target_size
                                                        : link->data.slink_ext.target_size;
    // The target was read into the inode's payload, which holds all of it.
    if (length == 0 || length >= size || length > link->payload_bytes_used) return -1;
    memcpy(target, link->extra, length);
    target[length] = '\0';
    return strlen(target) == length ? 0 : -1;
}

int reader_file_size(const sqfs_inode_generic_t* file, uint64_t* size) {
    sqfs_u64 value = 0;
    if (sqfs_inode_get_file_size(file, &value) != 0) return -1;
    *size = value;
    return 0;
}

// One block as the image stores it, at `at` with the size word `word`,
// decompressed into `out` (block_size bytes): how many bytes it holds, or 0
// when it cannot be read. Nothing stored is larger than a block.
static size_t unpack(struct reader* r, uint64_t at, sqfs_u32 word, unsigned char* out) {
    const sqfs_u32 stored = SQFS_ON_DISK_BLOCK_SIZE(word);
    if (stored > r->super.block_size) return 0;
    if (!SQFS_IS_BLOCK_COMPRESSED(word)) {
        return r->file->read_at(r->file, at, out, stored) == 0 ? stored : 0;
    }
    if (r->file->read_at(r->file, at, r->packed, stored) != 0) return 0;
    const sqfs_s32 n =
        r->compressor->do_block(r->compressor, r->packed, stored, out, r->super.block_size);
    return n > 0 ? (size_t)n : 0;
}

// Copies `size` bytes from `skip` in the block at `at`, which must hold at
// least skip + size, decompressing it only when neither reader has it.
static int copy_block(struct reader* r, uint64_t at, sqfs_u32 word, size_t skip, void* buffer,
                      size_t size) {
    if (SQFS_IS_SPARSE_BLOCK(word)) {
        memset(buffer, 0, size);
        return 0;
    }
    struct cached_block* block = NULL;
    const int got = block_cache_get(r->blocks, at, word, &block);
    if (got == BLOCK_NO_MEMORY) return -1;
    if (got == BLOCK_TO_FILL) {
        block_cache_filled(r->blocks, block, unpack(r, at, word, block->data));
    }
    const bool whole = block->length >= skip && block->length - skip >= size;
    if (whole) memcpy(buffer, block->data + skip, size);
    block_cache_put(r->blocks, block);
    return whole ? 0 : -1;
}

// Each block is found by its own index, and read whole once: a read that
// starts where a block starts does not decompress the block before it.
ssize_t reader_read(struct reader* r, const sqfs_inode_generic_t* file, uint64_t offset,
                    void* buffer, size_t size) {
    sqfs_u64 file_size = 0, at = 0;
    sqfs_u32 fragment = 0, fragment_offset = 0;
    if (!reader_is_file(file) || sqfs_inode_get_file_size(file, &file_size) != 0 ||
        sqfs_inode_get_file_block_start(file, &at) != 0 ||
        sqfs_inode_get_frag_location(file, &fragment, &fragment_offset) != 0) {
        return -1;
    }
    // A start past the image is refused here, so that the sum below stays
    // far from wrapping; each block's read is bounded by the image too.
    if (at > r->super.bytes_used) return -1;
    if (offset >= file_size) return 0;
    if (size > file_size - offset) size = (size_t)(file_size - offset);
    if (size > INT32_MAX) size = INT32_MAX;
    const uint64_t block_size = r->super.block_size;
    const size_t count = sqfs_inode_get_file_block_count(file);
    uint64_t index = offset / block_size;
    // The blocks before it, as stored: each below 2^24 bytes, and fewer than
    // 2^22 of them (reader_inode's bound).
    for (size_t i = 0; i < index && i < count; ++i) at += SQFS_ON_DISK_BLOCK_SIZE(file->extra[i]);
    size_t done = 0;
    for (; done < size; ++index) {
        const uint64_t start = index * block_size;
        const size_t skip = (size_t)(offset + done - start);
        size_t n = (size_t)(block_size - skip);
        if (n > size - done) n = size - done;
        int err;
        if (index < count) {
            err = copy_block(r, at, file->extra[index], skip, (char*)buffer + done, n);
            at += SQFS_ON_DISK_BLOCK_SIZE(file->extra[index]);
        } else {
            // The file's tail, in a fragment block shared with other files.
            sqfs_fragment_t entry;
            err = index > count || sqfs_frag_table_lookup(r->fragments, fragment, &entry) != 0;
            if (!err) {
                err = copy_block(r, entry.start_offset, entry.size, fragment_offset + skip,
                                 (char*)buffer + done, n);
            }
        }
        if (err) return -1;
        done += n;
    }
    return (ssize_t)done;
}
