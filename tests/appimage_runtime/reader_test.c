// Reading files' bytes through the runtime's reader, from images that
// mksquashfs makes with small blocks: every kind of block (compressed,
// stored, sparse, a fragment's tail, a last block in the list), reads that
// start on, end on and straddle blocks; how often blocks are decompressed;
// and two readers on one image, each on its own thread, sharing their blocks.
#define _GNU_SOURCE
#include "reader.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checks.h"
#include "private_dir.h"

// Writes files whose bytes also stay in memory, packs them with mksquashfs and compares what
// reader_read returns with those bytes. make_files has to run first, since it fills the table that
// the later checks compare against. Two images of the same tree, differing in how tails are
// stored, go through the same list of reads; the first is then used to count decompressions and to
// read from two threads. Wrong bytes are recorded by check and the run goes on, while a failed
// setup ends it with status 2.
enum { BLOCK = 4096 };

// The files, made here so that the test knows each byte.
static struct file {
    const char* name;
    size_t size;
    // Allocated in make_files and kept until the end of main, as each check compares against it.
    unsigned char* bytes;
} files[] = {
    {"text", 5 * BLOCK + 1000, NULL},  // compressed blocks, then a tail
    {"noise", 2 * BLOCK + 500, NULL},  // blocks stored as they are
    {"holes", 4 * BLOCK, NULL},        // two blocks of zeros in the middle
    {"exact", 3 * BLOCK, NULL},        // no tail at all
    {"tiny", 100, NULL},               // a tail alone
};
enum { FILES = sizeof files / sizeof *files };

static void make_files(const char* tree) {
    // A fixed start gives the same bytes on each run. It must not be 0, from which the shifts and
    // xors below would never get away.
    uint64_t noise = 0x9e3779b97f4a7c15u;
    for (size_t i = 0; i < FILES; ++i) {
        struct file* f = &files[i];
        // The zeros matter: bytes 4096 to 12287 of "holes" are never written below and stay zero.
        // A failed allocation skips the loop and is caught before the write.
        f->bytes = calloc(1, f->size);
        for (size_t at = 0; at < f->size && f->bytes != NULL; ++at) {
            if (strcmp(f->name, "noise") == 0) {
                noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
                f->bytes[at] = (unsigned char)noise;
            } else if (strcmp(f->name, "holes") != 0 || at < BLOCK || at >= 3 * BLOCK) {
                // Compressible, and no two blocks alike.
                f->bytes[at] = (unsigned char)('a' + (at / 16 + at / BLOCK + i) % 26);
            }
        }
        char path[PATH_MAX + 64];
        snprintf(path, sizeof path, "%s/%s", tree, f->name);
        FILE* out = fopen(path, "wb");
        // fclose is part of the test because buffered bytes may fail to reach the disk only then,
        // and mksquashfs would pack a short file.
        if (f->bytes == NULL || out == NULL || fwrite(f->bytes, 1, f->size, out) != f->size ||
            fclose(out) != 0) {
            exit(2);
        }
    }
}

static struct reader open_reader(const char* image) {
    struct reader r;
    int fd = open(image, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 ||
        reader_open(&r, fd, 0, (uint64_t)st.st_size) != READER_OK) {
        printf("cannot read %s\n", image);
        exit(2);
    }
    return r;
}

// Looks in the root folder only, where make_files puts its files. The caller frees the inode with
// sqfs_free.
static sqfs_inode_generic_t* find(struct reader* r, const char* name) {
    uint64_t ref = 0;
    sqfs_inode_generic_t* inode =
        reader_lookup(r, r->root, name, &ref) == 1 ? reader_inode(r, ref) : NULL;
    if (inode == NULL) exit(2);
    return inode;
}

// Whether a read of `size` bytes at `offset` gives the file's own bytes,
// cut at its end.
static int reads_right(struct reader* r, const sqfs_inode_generic_t* inode, const struct file* f,
                       uint64_t offset, size_t size) {
    unsigned char* got = malloc(size + 1);
    // The first test keeps the subtraction from wrapping when the offset lies past the end. For
    // "tiny", 10 bytes from offset 99 leave 1 to expect, and from offset 100 none.
    const size_t expected = offset >= f->size         ? 0
                            : size < f->size - offset ? size
                                                      : f->size - offset;
    ssize_t n = got != NULL ? reader_read(r, inode, offset, got, size) : -1;
    int right = n >= 0 && (size_t)n == expected && memcmp(got, f->bytes + offset, expected) == 0;
    free(got);
    return right;
}

static void check_reads(const char* image, const char* kind) {
    static const struct {
        const char* what;
        // When true, offset counts from the file's end: for "text", of 21480 bytes, -1 means
        // offset 21479. The same list serves every file, so for "tiny" many of the reads start
        // past the end and must return 0 bytes.
        bool from_end;
        int64_t offset;
        size_t size;
    } reads[] = {
        {"the whole file and more", false, 0, 6 * BLOCK},
        {"its first byte", false, 0, 1},
        {"two bytes across the first two blocks", false, BLOCK - 1, 2},
        {"a block from where a block starts", false, BLOCK, BLOCK},
        {"a read over three blocks", false, BLOCK - 1, 2 * BLOCK + 2},
        {"half a block ending where a block ends", false, BLOCK / 2, BLOCK / 2},
        {"from the third block to the end", false, 2 * BLOCK, 4 * BLOCK},
        {"the last byte", true, -1, 10},
        {"nothing at the end", true, 0, 10},
        {"nothing past the end", true, 5000, 10},
    };
    struct reader r = open_reader(image);
    for (size_t i = 0; i < FILES; ++i) {
        sqfs_inode_generic_t* inode = find(&r, files[i].name);
        for (size_t j = 0; j < sizeof reads / sizeof *reads; ++j) {
            const int64_t offset =
                reads[j].offset + (reads[j].from_end ? (int64_t)files[i].size : 0);
            char what[256];
            snprintf(what, sizeof what, "%s, %s: %s", kind, files[i].name, reads[j].what);
            check(reads_right(&r, inode, &files[i], (uint64_t)offset, reads[j].size), what);
        }
        sqfs_free(inode);
    }
    reader_close(&r);
}

// Decompressions counted through both readers' decompressors.
static int decompressions;
// The function that counted passes on to. One pointer serves both readers, which works because
// their decompressors are of the same kind, for the same image.
static sqfs_s32 (*decompress)(sqfs_compressor_t*, const sqfs_u8*, sqfs_u32, sqfs_u8*, sqfs_u32);

static sqfs_s32 counted(sqfs_compressor_t* c, const sqfs_u8* in, sqfs_u32 size, sqfs_u8* out,
                        sqfs_u32 outsize) {
    ++decompressions;
    return decompress(c, in, size, out, outsize);
}

// To be called once for each decompressor: a second call would store counted in decompress, and
// counted would then call itself without end.
static void count_decompressions(struct reader* r) {
    decompress = r->compressor->do_block;
    r->compressor->do_block = counted;
}

static void check_decompressions(const char* image) {
    struct reader first = open_reader(image), beside;
    check(reader_open_beside(&beside, &first) == READER_OK,
          "a second reader opens beside the first");
    // Found before the counting starts, so nothing decompressed while opening the readers or
    // looking up the file is counted. The inode then serves reads through both readers.
    sqfs_inode_generic_t* text = find(&first, "text");
    count_decompressions(&first);
    count_decompressions(&beside);
    unsigned char buffer[2 * BLOCK];
    const struct {
        const char* what;
        struct reader* r;
        uint64_t offset;
        size_t size;
        // A running total, so the steps depend on their order. The fourth reads bytes 4097 to
        // 8192: all but the last lie in the block already held, and that last one is the first
        // byte of the next block, which takes the total from 1 to 2.
        int decompressed;  // blocks, by then
    } steps[] = {
        {"a read from where the second block starts decompresses it alone", &first, BLOCK, BLOCK,
         1},
        {"the block read again is not decompressed again", &first, BLOCK + 10, 100, 1},
        {"nor through the reader beside", &beside, BLOCK, BLOCK, 1},
        {"a read across two blocks decompresses the new one only", &beside, BLOCK + 1, BLOCK, 2},
        {"which the first reader then has", &first, 2 * BLOCK, BLOCK, 2},
        {"the fragment's tail is decompressed once", &first, 5 * BLOCK, 1000, 3},
        {"for both readers", &beside, 5 * BLOCK + 500, 500, 3},
    };
    for (size_t i = 0; i < sizeof steps / sizeof *steps; ++i) {
        ssize_t n = reader_read(steps[i].r, text, steps[i].offset, buffer, steps[i].size);
        check(n == (ssize_t)steps[i].size &&
                  memcmp(buffer, files[0].bytes + steps[i].offset, steps[i].size) == 0 &&
                  decompressions == steps[i].decompressed,
              steps[i].what);
    }
    sqfs_free(text);
    reader_close(&beside);
    reader_close(&first);
}

// Two threads, each with its reader on one image, read at random across more
// blocks than are kept: each read still gives the file's bytes.
struct reading {
    struct reader* r;
    // Must not be 0, or every number drawn would be 0. The two threads start from different seeds
    // and so read in different orders.
    uint64_t seed;
    // Each thread counts in its own struct, so the count needs no lock.
    int wrong;
};

static void* read_at_random(void* arg) {
    struct reading* x = arg;
    sqfs_inode_generic_t* inodes[FILES];
    for (size_t i = 0; i < FILES; ++i) inodes[i] = find(x->r, files[i].name);
    for (int i = 0; i < 3000; ++i) {
        x->seed ^= x->seed << 13, x->seed ^= x->seed >> 7, x->seed ^= x->seed << 17;
        const struct file* f = &files[x->seed % FILES];
        // The added 1 lets the offset equal the file's size, where a read must return nothing.
        // Sizes run from 1 to 8192 bytes, so a read can touch up to three blocks.
        const uint64_t offset = (x->seed >> 8) % (f->size + 1);
        const size_t size = (size_t)((x->seed >> 32) % (2 * BLOCK) + 1);
        x->wrong += !reads_right(x->r, inodes[x->seed % FILES], f, offset, size);
    }
    for (size_t i = 0; i < FILES; ++i) sqfs_free(inodes[i]);
    return NULL;
}

static void check_two_threads(const char* image) {
    struct reader first = open_reader(image), beside;
    if (reader_open_beside(&beside, &first) != READER_OK) exit(2);
    struct reading a = {.r = &first, .seed = 1}, b = {.r = &beside, .seed = 2};
    pthread_t thread;
    if (pthread_create(&thread, NULL, read_at_random, &b) != 0) exit(2);
    read_at_random(&a);
    // Has to come before b.wrong is read and before the readers are closed, as the other thread
    // uses its reader until it ends.
    pthread_join(thread, NULL);
    check(a.wrong == 0 && b.wrong == 0, "two readers on two threads read the files' bytes");
    reader_close(&beside);
    reader_close(&first);
}

int main(void) {
    char work[PATH_MAX], tree[PATH_MAX + 8], image[PATH_MAX + 32], command[3 * PATH_MAX];
    if (make_private_dir("reader_test.", work) != 0) return 2;
    snprintf(tree, sizeof tree, "%s/tree", work);
    if (mkdir(tree, 0700) != 0) return 2;
    make_files(tree);
    static const struct {
        const char* kind;
        const char* options;
    } images[] = {
        {"tails in fragments", "-always-use-fragments"},
        {"tails as last blocks", "-no-fragments"},
    };
    // The shell gets the folder as a variable: a temporary folder's path may
    // hold spaces or quotes.
    setenv("WORK", work, 1);
    for (size_t i = 0; i < sizeof images / sizeof *images; ++i) {
        snprintf(image, sizeof image, "%s/image%zu", work, i);
        snprintf(command, sizeof command,
                 "mksquashfs \"$WORK/tree\" \"$WORK/image%zu\" -noappend -quiet -b %d -comp zstd %s"
                 " >/dev/null",
                 i, BLOCK, images[i].options);
        run(command);
        check_reads(image, images[i].kind);
    }
    snprintf(image, sizeof image, "%s/image0", work);
    check_decompressions(image);
    check_two_threads(image);
    run("rm -rf \"$WORK\"");
    for (size_t i = 0; i < FILES; ++i) free(files[i].bytes);
    return failed;
}
