// The squashfs reader that the runtime serves and extracts through:
// libsquashfs, which checks what it reads against the image's bounds, with
// the runtime's own checks on what it hands back (names, link targets).
// Nothing here prints; the callers say what went wrong.
#ifndef VELORN_RUNTIME_READER_H
#define VELORN_RUNTIME_READER_H

#include <sqfs/block.h>
#include <sqfs/compressor.h>
#include <sqfs/dir.h>
#include <sqfs/error.h>
#include <sqfs/frag_table.h>
#include <sqfs/id_table.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/meta_reader.h>
#include <sqfs/super.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { READER_NAME_MAX = 256 };

enum reader_status {
    READER_OK,
    READER_NO_MEMORY,
    READER_UNKNOWN_VERSION,
    READER_UNKNOWN_COMPRESSION,  // reader.super.compression_id says which
    READER_DAMAGED,
};

struct reader {
    sqfs_file_t* file;
    sqfs_super_t super;
    sqfs_compressor_t* compressor;
    sqfs_meta_reader_t* inodes;
    sqfs_meta_reader_t* dirs;
    sqfs_frag_table_t* fragments;
    struct block_cache* blocks;  // decompressed, maybe shared with another reader
    unsigned char* packed;       // one block as stored, read to be decompressed
    sqfs_id_table_t* ids;
    sqfs_inode_generic_t* root;
    uint64_t root_ref;
};

// The image is the `size` bytes at `offset` in fd, which stays the caller's.
enum reader_status reader_open(struct reader* r, int fd, uint64_t offset, uint64_t size);
// A second reader on the image that `other` reads, for another thread: each
// keeps its own state, and the blocks either decompresses serve both.
// Closed before `other` is.
enum reader_status reader_open_beside(struct reader* r, struct reader* other);
void reader_close(struct reader* r);

// The inode that `ref` (block << 16 | offset in the inode table) points to,
// to be released with sqfs_free; NULL if it cannot be read.
sqfs_inode_generic_t* reader_inode(struct reader* r, uint64_t ref);

bool reader_is_dir(const sqfs_inode_generic_t* inode);
bool reader_is_file(const sqfs_inode_generic_t* inode);
bool reader_is_link(const sqfs_inode_generic_t* inode);

struct reader_dir {
    sqfs_readdir_state_t state;
};

struct reader_entry {
    char name[READER_NAME_MAX + 1];
    size_t name_size;
    uint64_t ref;
    mode_t kind;  // S_IFDIR, S_IFREG, ..., as the entry claims; 0 if unknown
};

// 0 when dir is a directory, which can then be listed with reader_next.
int reader_open_dir(struct reader* r, const sqfs_inode_generic_t* dir, struct reader_dir* d);
enum { READER_REFUSED_NAME = -2 };

// 1 with the next entry, 0 at the end, -1 when an entry cannot be read, and
// READER_REFUSED_NAME for a name that is empty, longer than squashfs allows,
// ".", "..", or holds "/" or a NUL; entry->name then holds as much of it as
// fits, for a message.
int reader_next(struct reader* r, struct reader_dir* d, struct reader_entry* entry);
// 1 with *ref set when dir holds name, 0 when it does not, -1 on damage.
int reader_lookup(struct reader* r, const sqfs_inode_generic_t* dir, const char* name,
                  uint64_t* ref);

// What stat would say of inode; the caller sets st_ino. -1 on damage.
int reader_stat(struct reader* r, const sqfs_inode_generic_t* inode, struct stat* st);
// The link's target, NUL-terminated, in a buffer of `size` bytes: -1 if it
// is not a link, is empty, does not fit, holds a NUL or cannot be read.
int reader_readlink(const sqfs_inode_generic_t* link, char* target, size_t size);
// The file's size in *size; -1 if it is not a regular file.
int reader_file_size(const sqfs_inode_generic_t* file, uint64_t* size);
// Up to `size` bytes of the file from offset: how many (0 at its end), or -1.
ssize_t reader_read(struct reader* r, const sqfs_inode_generic_t* file, uint64_t offset,
                    void* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
