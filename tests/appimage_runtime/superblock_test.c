// The superblock checks against one well-formed superblock and single-field
// damage to it. The image: 0x10000 bytes, 128 KiB blocks, inode table at
// 0x1000, directory table at 0x2000, fragment table (3 fragments) at 0x3000,
// id table at 0x8000 holding one id, root inode 0x40 bytes into the inode
// table's block 0x100.
#include "superblock.h"

#include <stdio.h>
#include <string.h>

// Serves both as the bytes_used field and as the space given to a case that sets none, so the
// undamaged image exactly fills its room.
enum { IMAGE_SIZE = 0x10000 };

// Writes the low byte first, the order SquashFS keeps on disk: put(sb, 12, 4, 128 * 1024) stores
// 00 00 02 00. There is no bounds check, so at + size must stay within SUPERBLOCK_SIZE.
static void put(unsigned char* sb, size_t at, int size, unsigned long long value) {
    for (int i = 0; i < size; ++i) sb[at + i] = (unsigned char)(value >> (8 * i));
}

static void well_formed(unsigned char* sb) {
    memset(sb, 0, SUPERBLOCK_SIZE);
    memcpy(sb, "hsqs", 4);
    put(sb, 4, 4, 5);            // inodes
    put(sb, 12, 4, 128 * 1024);  // block_size
    put(sb, 16, 4, 3);           // fragments
    put(sb, 20, 2, 1);           // compression: gzip
    put(sb, 22, 2, 17);          // block_log
    put(sb, 26, 2, 1);           // ids
    put(sb, 28, 2, 4);           // major version
    // A reference keeps the block's offset from the inode table above bit 16 and the position
    // inside that block below it, here 0x1000040.
    put(sb, 32, 8, 0x100 << 16 | 0x40);
    put(sb, 40, 8, IMAGE_SIZE);  // bytes_used
    put(sb, 48, 8, 0x8000);      // id table
    put(sb, 56, 8, ~0ull);       // no xattr table
    put(sb, 64, 8, 0x1000);      // inode table
    put(sb, 72, 8, 0x2000);      // directory table
    put(sb, 80, 8, 0x3000);      // fragment table
    put(sb, 88, 8, ~0ull);       // no export table
}

// One patch to a well-formed superblock, plus the two lengths handed to the check. A size of 0
// patches nothing, which suits the rows that change only the lengths.
struct damage {
    const char* what;
    size_t at;
    int size;
    unsigned long long value;
    size_t head_size;          // 0: the whole superblock
    unsigned long long space;  // 0: the whole image
    enum superblock_status status;
};

// The limits follow from the fixture. The inode table runs from 0x1000 to 0x2000, so a root block
// at 0xff0 is still inside and one at 0x1000 is not; a position of 0x2000 is one past an 8 KiB
// metadata block. An xattr table at ~0ull - 1 is one below the marker for no table, so it counts
// as an offset. With 16 bytes an entry, 0x40040001 fragments come to 0x400400010 bytes, which 32
// bits would cut to a harmless-looking 0x400010.
static const struct damage cases[] = {
    {"well-formed", 0, 0, 0, 0, 0, SUPERBLOCK_OK},
    {"room to spare after it", 0, 0, 0, 0, IMAGE_SIZE * 2, SUPERBLOCK_OK},
    {"root at the inode table's last block", 32, 8, 0xff0ull << 16, 0, 0, SUPERBLOCK_OK},
    {"no magic", 0, 1, 'x', 0, 0, SUPERBLOCK_NOT_SQUASHFS},
    {"no magic, cut short", 0, 1, 'x', 10, 10, SUPERBLOCK_NOT_SQUASHFS},
    {"ends inside the superblock", 0, 0, 0, 50, 50, SUPERBLOCK_CUT_SHORT},
    {"ends inside the magic", 0, 0, 0, 2, 2, SUPERBLOCK_CUT_SHORT},
    {"image cut short", 0, 0, 0, 0, IMAGE_SIZE - 1, SUPERBLOCK_IMAGE_CUT_SHORT},
    {"block size not the log's", 12, 4, 64 * 1024, 0, 0, SUPERBLOCK_BAD_BLOCK_SIZE},
    {"block size too small", 22, 2, 11, 0, 0, SUPERBLOCK_BAD_BLOCK_SIZE},
    {"block size too large", 22, 2, 21, 0, 0, SUPERBLOCK_BAD_BLOCK_SIZE},
    {"block log past a shift", 22, 2, 64, 0, 0, SUPERBLOCK_BAD_BLOCK_SIZE},
    {"no inodes", 4, 4, 0, 0, 0, SUPERBLOCK_NO_FILES},
    {"no ids", 26, 2, 0, 0, 0, SUPERBLOCK_NO_FILES},
    {"inode table inside the superblock", 64, 8, 10, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"inode table after the directories", 64, 8, 0x2000, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"directory table past the end", 72, 8, IMAGE_SIZE, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"id table before the directories", 48, 8, 0x1800, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"id index past the end", 48, 8, IMAGE_SIZE - 4, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"fragment table past the end", 80, 8, IMAGE_SIZE, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"export table in the inodes", 88, 8, 0x1000, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"xattr table past the end", 56, 8, ~0ull - 1, 0, 0, SUPERBLOCK_TABLES_OUT_OF_ORDER},
    {"root past the inode table", 32, 8, 0x1000ull << 16, 0, 0, SUPERBLOCK_ROOT_OUTSIDE},
    {"root past its block", 32, 8, 0x2000, 0, 0, SUPERBLOCK_ROOT_OUTSIDE},
    {"more fragments than bytes", 16, 4, IMAGE_SIZE + 1, 0, 0, SUPERBLOCK_TOO_MANY_FRAGMENTS},
    {"fragment index past the end", 80, 8, IMAGE_SIZE - 4, 0, 0, SUPERBLOCK_TOO_MANY_FRAGMENTS},
    {"fragment count past the image", 16, 4, 0x40040001, 0, 0, SUPERBLOCK_TOO_MANY_FRAGMENTS},
};

int main(void) {
    int failed = 0;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const struct damage* c = &cases[i];
        unsigned char sb[SUPERBLOCK_SIZE];
        // Rebuilt for each case, so the damage of one row cannot leak into the next.
        well_formed(sb);
        if (c->size > 0) put(sb, c->at, c->size, c->value);
        uint64_t used = 0;
        // Zero stands for the default in both lengths, so a row cannot ask for an empty head or an
        // image with no space.
        enum superblock_status status =
            superblock_check(sb, c->head_size != 0 ? c->head_size : sizeof sb,
                             c->space != 0 ? c->space : IMAGE_SIZE, &used);
        // A mismatch is printed and the loop goes on, so one run shows each failing row; the exit
        // status is still 1.
        if (status != c->status) {
            printf("FAIL %s: %s; expected %s\n", c->what, superblock_status_text(status),
                   superblock_status_text(c->status));
            failed = 1;
        }
    }
    if (!failed) printf("%zu superblock cases passed\n", sizeof cases / sizeof *cases);
    return failed;
}
