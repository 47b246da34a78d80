/*
 * Finds the squashfs image appended to the running program and opens a reader on it. locate_image
 * sets fd, size and offset; open_squashfs relies on those three, checks the superblock and starts
 * the reader, which check_apprun then needs. A failing step leaves struct image partly filled, and
 * close_image releases whatever was reached.
 */
#define _GNU_SOURCE
#include "image.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "elf_end.h"
#include "io.h"
#include "notice.h"
#include "signals.h"
#include "superblock.h"

enum { HEAD_SIZE = 64 * 1024 };

// The reader goes first, as it was opened on this descriptor. Resetting both fields lets a second
// call do nothing: run_extracted closes the image early and main closes it again at the end.
void close_image(struct image* im) {
    if (im->reader_open) reader_close(&im->reader);
    if (im->fd >= 0) close(im->fd);
    im->fd = -1;
    im->reader_open = false;
}

int locate_image(struct image* im) {
    // Set first, so that close_image has nothing to close if realpath fails.
    im->fd = -1;
    if (realpath("/proc/self/exe", im->path) == NULL) {
        say("cannot find its own file through /proc/self/exe: %s", strerror(errno));
        return -1;
    }
    // The file itself, not its name: an update may replace the name meanwhile.
    im->fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (im->fd < 0 || fstat(im->fd, &st) != 0) {
        say("cannot read %s: %s", im->path, strerror(errno));
        return -1;
    }
    im->size = (uint64_t)st.st_size;
    // Static to keep 64 KB off the stack. A smaller file is read only up to its size, and elf_end
    // is told how many bytes really arrived.
    static unsigned char head[HEAD_SIZE];
    size_t wanted = im->size < sizeof head ? (size_t)im->size : sizeof head;
    ssize_t got = read_at(im->fd, head, wanted, 0);
    if (got < 0) {
        say("cannot read %s: %s", im->path, strerror(errno));
        return -1;
    }
    enum elf_end_status status = elf_end(head, (size_t)got, im->size, &im->offset);
    if (status != ELF_END_OK) {
        say("%s is damaged: %s", im->path, elf_end_status_text(status));
        return -1;
    }
    return 0;
}

// squashfs's names for its compression ids, for the line that refuses one:
// libsquashfs's own table would link every compressor it knows.
static const char* compression_name(unsigned id) {
    // The id is the index: 4 gives "xz", while 0 and anything above 6 give NULL, which the caller
    // prints as "an unknown".
    static const char* const names[] = {NULL, "gzip", "lzma", "lzo", "xz", "lz4", "zstd"};
    return id < sizeof names / sizeof *names ? names[id] : NULL;
}

// A short read is not an error here: the real count n goes to superblock_check, so a file that
// ends early can be reported as cut short. The caller must have made sure that offset is below
// size.
static int check_superblock(struct image* im) {
    unsigned char head[SUPERBLOCK_SIZE];
    ssize_t n = read_at(im->fd, head, sizeof head, im->offset);
    if (n < 0) {
        say("cannot read %s: %s", im->path, strerror(errno));
        return -1;
    }
    unsigned long long at = im->offset, there = im->size - im->offset;
    uint64_t used = 0;
    enum superblock_status status = superblock_check(head, (size_t)n, there, &used);
    switch (status) {
        case SUPERBLOCK_OK:
            return 0;
        case SUPERBLOCK_NOT_SQUASHFS:
            say("%s is damaged: no squashfs image at byte %llu", im->path, at);
            break;
        case SUPERBLOCK_CUT_SHORT:
            say("%s is cut short: its image ends inside the squashfs superblock", im->path);
            break;
        case SUPERBLOCK_IMAGE_CUT_SHORT:
            say("%s is cut short: its image needs %llu bytes, only %llu are there", im->path,
                (unsigned long long)used, there);
            break;
        default:
            say("%s is damaged: the squashfs image at byte %llu is unusable: %s", im->path, at,
                superblock_status_text(status));
            break;
    }
    return -1;
}

int open_squashfs(struct image* im) {
    // Equal means that the file ends where the program does. This also keeps size - offset from
    // wrapping: 800 - 900 would come out as almost 2^64 bytes.
    if (im->offset >= im->size) {
        say("%s is damaged: nothing follows the runtime (the image is missing)", im->path);
        return -1;
    }
    if (check_superblock(im) != 0) return -1;
    unsigned long long at = im->offset;
    enum reader_status status = reader_open(&im->reader, im->fd, im->offset, im->size - im->offset);
    // Set before the status is looked at, so close_image calls reader_close after a failed open
    // too. reader_close must therefore accept a reader that was only partly set up.
    im->reader_open = true;
    // There is no default, so a status added to the enum needs its own case here, or the failure
    // returns -1 without a message.
    switch (status) {
        case READER_OK:
            return 0;
        case READER_NO_MEMORY:
            say("out of memory");
            break;
        case READER_UNKNOWN_VERSION:
            say("%s is damaged: the squashfs image at byte %llu has an unknown version", im->path,
                at);
            break;
        case READER_UNKNOWN_COMPRESSION: {
            const char* name = compression_name(im->reader.super.compression_id);
            say("%s uses %s compression, which this runtime cannot read", im->path,
                name != NULL ? name : "an unknown");
            break;
        }
        case READER_DAMAGED:
            say("%s is damaged: the squashfs image at byte %llu cannot be read", im->path, at);
            break;
    }
    return -1;
}

int open_image(struct image* im) {
    if (locate_image(im) != 0) return -1;
    // Comes after locate_image, which fills in the path, and before any squashfs data is parsed.
    catch_crashes(im->path);
    return open_squashfs(im);
}

int check_apprun(struct image* im) {
    uint64_t ref = 0;
    // Looks only for the name in the root directory; ref is not used further. Negative means
    // unreadable and 0 absent, and each gets its own message.
    int found = reader_lookup(&im->reader, im->reader.root, "AppRun", &ref);
    if (found < 0) {
        say("%s is damaged: its root directory cannot be read", im->path);
        return -1;
    }
    if (found == 0) {
        say("%s has no AppRun to run", im->path);
        return -1;
    }
    return 0;
}
