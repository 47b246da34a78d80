// The runtime's one decompressor: zstd, the only compression its images use,
// given to libsquashfs through its public compressor interface.
#ifndef VELORN_RUNTIME_ZSTD_BLOCKS_H
#define VELORN_RUNTIME_ZSTD_BLOCKS_H

#include <sqfs/compressor.h>
#include <sqfs/error.h>
#include <sqfs/io.h>
#include <sqfs/super.h>

// A zstd decompressor for an image of `block_size` blocks, in *out; 0, or
// SQFS_ERROR_ALLOC with *out NULL.
int zstd_blocks_create(sqfs_u32 block_size, sqfs_compressor_t** out);

#endif
