#include "zstd_blocks.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include "little_endian.h"

// Our own zstd decompressor in libsquashfs's compressor interface. Taking
// libsquashfs's own (sqfs_compressor_create) would link its table of every
// compressor, and with it gzip, xz, lzma, lz4 and zstd's compressor, into a
// runtime that only ever reads zstd.
struct zstd_blocks {
    sqfs_compressor_t base;
    ZSTD_DCtx* context;
    sqfs_u32 block_size;
    sqfs_u32 level;
};

static void zstd_blocks_destroy(sqfs_object_t* object) {
    struct zstd_blocks* z = (struct zstd_blocks*)object;
    ZSTD_freeDCtx(z->context);
    free(z);
}

// Nothing the runtime calls copies a compressor; a copy is refused as if
// memory ran out.
static sqfs_object_t* zstd_blocks_copy(const sqfs_object_t* object) {
    (void)object;
    return NULL;
}

static void zstd_blocks_configuration(const sqfs_compressor_t* compressor,
                                      sqfs_compressor_config_t* config) {
    const struct zstd_blocks* z = (const struct zstd_blocks*)compressor;
    memset(config, 0, sizeof *config);
    config->id = SQFS_COMP_ZSTD;
    config->flags = SQFS_COMP_FLAG_UNCOMPRESS;
    config->block_size = z->block_size;
    config->level = z->level;
}

static int zstd_blocks_write_options(sqfs_compressor_t* compressor, sqfs_file_t* file) {
    (void)compressor, (void)file;
    return SQFS_ERROR_UNSUPPORTED;
}

// The options follow the superblock as one uncompressed metadata block: its
// 16-bit header (0x8000, uncompressed, | 4 bytes) and the level the image was
// made with. Only checked: decompression takes no level.
static int zstd_blocks_read_options(sqfs_compressor_t* compressor, sqfs_file_t* file) {
    struct zstd_blocks* z = (struct zstd_blocks*)compressor;
    unsigned char block[2 + 4];
    int err = file->read_at(file, sizeof(sqfs_super_t), block, sizeof block);
    if (err != 0) return err;
    if (le(block, 2) != (0x8000 | 4)) return SQFS_ERROR_CORRUPTED;
    const uint64_t level = le(block + 2, 4);
    if (level < SQFS_ZSTD_MIN_LEVEL || level > SQFS_ZSTD_MAX_LEVEL) return SQFS_ERROR_UNSUPPORTED;
    z->level = (sqfs_u32)level;
    return 0;
}

static sqfs_s32 zstd_blocks_do_block(sqfs_compressor_t* compressor, const sqfs_u8* in,
                                     sqfs_u32 size, sqfs_u8* out, sqfs_u32 outsize) {
    struct zstd_blocks* z = (struct zstd_blocks*)compressor;
    // The count returned must fit the signed result, and no block is larger
    // than the image's block size.
    if (outsize > z->block_size) outsize = z->block_size;
    // A block is one frame of the current format, as mksquashfs writes it;
    // the decoders of zstd's older formats are not linked
    // (zstd_legacy_refused.c).
    if (size < 4 || le(in, 4) != ZSTD_MAGICNUMBER) return SQFS_ERROR_COMPRESSOR;
    const size_t n = ZSTD_decompressDCtx(z->context, out, outsize, in, size);
    if (ZSTD_isError(n) || n > INT32_MAX) return SQFS_ERROR_COMPRESSOR;
    return (sqfs_s32)n;
}

int zstd_blocks_create(sqfs_u32 block_size, sqfs_compressor_t** out) {
    *out = NULL;
    struct zstd_blocks* z = calloc(1, sizeof *z);
    if (z == NULL) return SQFS_ERROR_ALLOC;
    z->context = ZSTD_createDCtx();
    if (z->context == NULL) {
        free(z);
        return SQFS_ERROR_ALLOC;
    }
    z->base.base.destroy = zstd_blocks_destroy;
    z->base.base.copy = zstd_blocks_copy;
    z->base.get_configuration = zstd_blocks_configuration;
    z->base.write_options = zstd_blocks_write_options;
    z->base.read_options = zstd_blocks_read_options;
    z->base.do_block = zstd_blocks_do_block;
    z->block_size = block_size;
    z->level = SQFS_ZSTD_DEFAULT_LEVEL;
    *out = &z->base;
    return 0;
}
