// The runtime's zstd decompressor as libsquashfs calls it: a block comes
// back whole, a damaged block or one larger than the image's block size is
// an error, and the options after the superblock are checked, not trusted.
#include "zstd_blocks.h"

#include <stdio.h>
#include <string.h>
#include <zstd.h>

enum { BLOCK_SIZE = 4096 };

// An image of `size` bytes in memory, enough for read_options.
struct memory_file {
    // Must stay the first member: memory_read_at casts the sqfs_file_t pointer it is given back to
    // the whole struct.
    sqfs_file_t base;
    const unsigned char* bytes;
    size_t size;
};

// Testing the offset first keeps size - at from wrapping below zero, and comparing against the
// remainder avoids the overflow that at + size could have. In a 101-byte image, 6 bytes at offset
// 96 are refused because only 5 remain.
static int memory_read_at(sqfs_file_t* file, sqfs_u64 at, void* buffer, size_t size) {
    const struct memory_file* m = (const struct memory_file*)file;
    if (at > m->size || size > m->size - at) return SQFS_ERROR_OUT_OF_BOUNDS;
    memcpy(buffer, m->bytes + at, size);
    return 0;
}

// Counts failures from both check and options; main turns it into the exit status.
static int failed = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failed;
    }
}

// The steps share one packed buffer and depend on their order: the intact frame is used first,
// then its first byte is damaged, and it stays damaged until the oversized block is compressed
// over it.
static void blocks(sqfs_compressor_t* z) {
    // The output has room for two blocks, so when the oversized block is refused the cause is the
    // block size and not a full buffer.
    unsigned char plain[BLOCK_SIZE], packed[2 * BLOCK_SIZE], out[2 * BLOCK_SIZE];
    // The values climb by 7 every 13 bytes and wrap at 256, so the data compresses yet differs
    // along the block, and misplaced output would show in the comparison.
    for (size_t i = 0; i < sizeof plain; ++i) plain[i] = (unsigned char)(i * 7 / 13);
    const size_t n = ZSTD_compress(packed, sizeof packed, plain, sizeof plain, 19);
    check(!ZSTD_isError(n), "the fixture compresses");

    memset(out, 0, sizeof out);
    check(z->do_block(z, packed, (sqfs_u32)n, out, sizeof out) == BLOCK_SIZE &&
              memcmp(out, plain, BLOCK_SIZE) == 0,
          "a block comes back whole");
    // The context is kept between blocks; a second block reads alike.
    check(z->do_block(z, packed, (sqfs_u32)n, out, sizeof out) == BLOCK_SIZE,
          "a second block comes back whole");
    check(z->do_block(z, packed, (sqfs_u32)n - 1, out, sizeof out) == SQFS_ERROR_COMPRESSOR,
          "a block cut short is an error");
    // Flips the first byte of the magic from 0x28 to 0xd7; the rest of the frame is untouched.
    packed[0] ^= 0xff;
    check(z->do_block(z, packed, (sqfs_u32)n, out, sizeof out) == SQFS_ERROR_COMPRESSOR,
          "a block without zstd's magic is an error");
    // The magics of zstd's formats 0.5 to 0.7, whose decoders are left out.
    for (unsigned char version = 0x25; version <= 0x27; ++version) {
        // These magics differ from the current one only in this byte, so overwriting it is enough
        // and the earlier flip needs no undoing.
        packed[0] = version;
        check(z->do_block(z, packed, (sqfs_u32)n, out, sizeof out) == SQFS_ERROR_COMPRESSOR,
              "a frame of an older zstd format is an error");
        check(z->do_block(z, packed, 4, out, sizeof out) == SQFS_ERROR_COMPRESSOR,
              "an older format's bare magic is an error");
    }

    // More than a block's worth is refused even where the buffer has room.
    unsigned char large[BLOCK_SIZE + 1] = {0};
    // Replaces the damaged frame with a valid one holding 4097 zero bytes, a single byte over the
    // limit and well within the 8192 of the output.
    const size_t m = ZSTD_compress(packed, sizeof packed, large, sizeof large, 1);
    check(z->do_block(z, packed, (sqfs_u32)m, out, sizeof out) == SQFS_ERROR_COMPRESSOR,
          "a block larger than the block size is an error");

    sqfs_compressor_config_t config;
    z->get_configuration(z, &config);
    check(config.id == SQFS_COMP_ZSTD && config.block_size == BLOCK_SIZE &&
              (config.flags & SQFS_COMP_FLAG_UNCOMPRESS),
          "the configuration says zstd, the block size and decompression");
}

struct options_case {
    const char* what;
    // The header is a SquashFS metadata header: the top bit marks a block stored uncompressed and
    // the low 15 bits give its length, so 0x8004 is four plain bytes.
    unsigned header, level;
    size_t size;  // bytes of the image after the superblock
    int result;
};

static const struct options_case options_cases[] = {
    {"level 19", 0x8004, 19, 6, 0},
    {"level 1", 0x8004, 1, 6, 0},
    {"level 22", 0x8004, 22, 6, 0},
    {"level 0", 0x8004, 0, 6, SQFS_ERROR_UNSUPPORTED},
    {"level 23", 0x8004, 23, 6, SQFS_ERROR_UNSUPPORTED},
    {"a compressed options block", 0x0004, 19, 6, SQFS_ERROR_CORRUPTED},
    {"an options block of 8 bytes", 0x8008, 19, 6, SQFS_ERROR_CORRUPTED},
    {"the image ends inside the options", 0x8004, 19, 5, SQFS_ERROR_OUT_OF_BOUNDS},
};

// Each case lays its options directly after a zeroed superblock and reads them through the same
// decompressor, so an accepted level replaces the one before it.
static void options(sqfs_compressor_t* z) {
    for (size_t i = 0; i < sizeof options_cases / sizeof *options_cases; ++i) {
        const struct options_case* c = &options_cases[i];
        unsigned char image[sizeof(sqfs_super_t) + 6] = {0};
        unsigned char* o = image + sizeof(sqfs_super_t);
        o[0] = (unsigned char)c->header, o[1] = (unsigned char)(c->header >> 8);
        for (int b = 0; b < 4; ++b) o[2 + b] = (unsigned char)(c->level >> (8 * b));
        // The array always holds six option bytes; a shorter size only hides its end from the
        // reader. The other callbacks in base stay null, so read_options can use nothing but
        // read_at here.
        struct memory_file file = {.bytes = image, .size = sizeof(sqfs_super_t) + c->size};
        file.base.read_at = memory_read_at;
        const int result = z->read_options(z, &file.base);
        if (result != c->result) {
            fprintf(stderr, "FAIL: options, %s: %d, expected %d\n", c->what, result, c->result);
            ++failed;
            // Skips the level check, which would say nothing useful after a wrong result.
            continue;
        }
        if (result == 0) {
            sqfs_compressor_config_t config;
            z->get_configuration(z, &config);
            // Acceptance alone is not enough: the level read must also appear in the
            // configuration.
            check(config.level == c->level, c->what);
        }
    }
    check(z->write_options(z, NULL) == SQFS_ERROR_UNSUPPORTED, "nothing writes options");
}

int main(void) {
    sqfs_compressor_t* z = NULL;
    if (zstd_blocks_create(BLOCK_SIZE, &z) != 0 || z == NULL) {
        fprintf(stderr, "FAIL: no decompressor\n");
        return 1;
    }
    // Runs before any options are read, so it also shows that blocks decompress without them.
    blocks(z);
    options(z);
    check(z->base.copy(&z->base) == NULL, "a copy is refused");
    sqfs_destroy(z);
    if (failed == 0) printf("zstd blocks: all passed\n");
    return failed == 0 ? 0 : 1;
}
