#include "superblock.h"

#include "little_endian.h"

enum {
    MAGIC = 0x73717368,  // "hsqs"
    METADATA_SIZE = 8192,
    MIN_BLOCK_LOG = 12,
    MAX_BLOCK_LOG = 20,
};

static const uint64_t NO_TABLE = ~(uint64_t)0;

enum superblock_status superblock_check(const unsigned char* head, size_t head_size, uint64_t space,
                                        uint64_t* bytes_used) {
    if (head_size > space) head_size = (size_t)space;
    // The magic first, so that a cut-short file is told apart from other
    // damage: squashfs keeps its tables at the end.
    if (head_size >= 4 && le(head, 4) != MAGIC) return SUPERBLOCK_NOT_SQUASHFS;
    if (head_size < SUPERBLOCK_SIZE) return SUPERBLOCK_CUT_SHORT;
    const uint64_t used = le(head + 40, 8);
    *bytes_used = used;
    if (used > space) return SUPERBLOCK_IMAGE_CUT_SHORT;

    const uint64_t block_size = le(head + 12, 4), block_log = le(head + 22, 2);
    if (block_log < MIN_BLOCK_LOG || block_log > MAX_BLOCK_LOG ||
        block_size != (uint64_t)1 << block_log) {
        return SUPERBLOCK_BAD_BLOCK_SIZE;
    }
    const uint64_t id_count = le(head + 26, 2);
    if (le(head + 4, 4) == 0 || id_count == 0) return SUPERBLOCK_NO_FILES;

    // Readers trust the tables' positions; a damaged one would send them
    // reading through null or wild pointers.
    const uint64_t root = le(head + 32, 8), ids = le(head + 48, 8);
    const uint64_t inodes = le(head + 64, 8), dirs = le(head + 72, 8);
    const uint64_t id_index_size = (id_count * 4 + METADATA_SIZE - 1) / METADATA_SIZE * 8;
    if (inodes < SUPERBLOCK_SIZE || inodes >= dirs || dirs >= used || ids < dirs || ids > used ||
        id_index_size > used - ids) {
        return SUPERBLOCK_TABLES_OUT_OF_ORDER;
    }
    const uint64_t optional[] = {le(head + 80, 8), le(head + 88, 8), le(head + 56, 8)};
    for (size_t i = 0; i < sizeof optional / sizeof *optional; ++i) {
        if (optional[i] != NO_TABLE && (optional[i] < dirs || optional[i] >= used)) {
            return SUPERBLOCK_TABLES_OUT_OF_ORDER;
        }
    }
    if ((root >> 16) >= dirs - inodes || (root & 0xffff) >= METADATA_SIZE) {
        return SUPERBLOCK_ROOT_OUTSIDE;
    }
    // Readers size the fragment table by its count: each fragment is a block
    // of at least one byte, and the table's index must fit in the image.
    const uint64_t fragments = le(head + 16, 4), fragment_table = le(head + 80, 8);
    if (fragments > used ||
        (fragments > 0 && fragment_table != NO_TABLE &&
         (fragments * 16 + METADATA_SIZE - 1) / METADATA_SIZE * 8 > used - fragment_table)) {
        return SUPERBLOCK_TOO_MANY_FRAGMENTS;
    }
    return SUPERBLOCK_OK;
}

const char* superblock_status_text(enum superblock_status status) {
    switch (status) {
        case SUPERBLOCK_OK:
            return "no fault";
        case SUPERBLOCK_NOT_SQUASHFS:
            return "it is not a squashfs image";
        case SUPERBLOCK_CUT_SHORT:
            return "it ends inside its superblock";
        case SUPERBLOCK_IMAGE_CUT_SHORT:
            return "it is cut short";
        case SUPERBLOCK_BAD_BLOCK_SIZE:
            return "its block size is invalid";
        case SUPERBLOCK_NO_FILES:
            return "it claims to hold no files";
        case SUPERBLOCK_TABLES_OUT_OF_ORDER:
            return "its tables lie out of order";
        case SUPERBLOCK_ROOT_OUTSIDE:
            return "its root directory lies outside the inode table";
        case SUPERBLOCK_TOO_MANY_FRAGMENTS:
            return "it claims more fragments than it can hold";
    }
    return "unknown fault";
}
