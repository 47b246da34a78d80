// Decompressed blocks of one image, shared by the readers on it: the thread
// that serves the mount and the one that pushes opened files ask for the
// same blocks, often at once, and a block either one decompressed is not
// decompressed again while it is held here.
#ifndef VELORN_RUNTIME_BLOCK_CACHE_H
#define VELORN_RUNTIME_BLOCK_CACHE_H

#include <stddef.h>
#include <stdint.h>

struct block_cache;

struct cached_block {
    // Filled by the one who got BLOCK_TO_FILL; read by anyone holding it.
    unsigned char* data;  // block_size bytes
    size_t length;        // how many of them the block holds
    // Kept by the cache, under its lock.
    uint64_t at;
    uint32_t word;
    unsigned holders;
    uint64_t used;
    int state;
};

// A cache of blocks of `block_size` bytes for one reader; NULL if memory ran
// out.
struct block_cache* block_cache_create(size_t block_size);
// One more reader on the same image.
struct block_cache* block_cache_share(struct block_cache* c);
// One reader fewer; the last frees the cache.
void block_cache_release(struct block_cache* c);
size_t block_cache_block_size(const struct block_cache* c);

enum { BLOCK_READY, BLOCK_TO_FILL, BLOCK_NO_MEMORY = -1 };

// The block stored at `at` in the image with the size word `word`, held by
// the caller until block_cache_put. BLOCK_READY: its data are there.
// BLOCK_TO_FILL: the caller decompresses it into data and calls
// block_cache_filled. A block that another holder is filling is waited for,
// which is one decompression at most.
int block_cache_get(struct block_cache* c, uint64_t at, uint32_t word, struct cached_block** block);
// `length` bytes are in the block's data, or, with 0, it could not be read:
// whoever waited on it reads it for themselves.
void block_cache_filled(struct block_cache* c, struct cached_block* block, size_t length);
void block_cache_put(struct block_cache* c, struct cached_block* block);

#endif
