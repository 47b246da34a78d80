// The checks on a squashfs superblock that come before any reader trusts it.
// Kept free of I/O so that tests and the fuzzer can feed it arbitrary bytes.
#ifndef VELORN_RUNTIME_SUPERBLOCK_H
#define VELORN_RUNTIME_SUPERBLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SUPERBLOCK_SIZE = 96 };

enum superblock_status {
    SUPERBLOCK_OK,
    SUPERBLOCK_NOT_SQUASHFS,
    SUPERBLOCK_CUT_SHORT,        // the file ends inside the superblock
    SUPERBLOCK_IMAGE_CUT_SHORT,  // the file ends before the image does
    SUPERBLOCK_BAD_BLOCK_SIZE,
    SUPERBLOCK_NO_FILES,
    SUPERBLOCK_TABLES_OUT_OF_ORDER,
    SUPERBLOCK_ROOT_OUTSIDE,
    SUPERBLOCK_TOO_MANY_FRAGMENTS,
};

// `head` is the first `head_size` bytes of the image, of which `space` bytes
// follow in the file (the superblock's included). `*bytes_used` is set to
// what the image claims to take once the whole superblock has been read.
enum superblock_status superblock_check(const unsigned char* head, size_t head_size, uint64_t space,
                                        uint64_t* bytes_used);

// A short English phrase that completes "the squashfs image is unusable: ...".
const char* superblock_status_text(enum superblock_status status);

#ifdef __cplusplus
}
#endif

#endif
