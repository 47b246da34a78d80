// The squashfs image that follows the runtime's ELF end in its own file:
// found, opened and checked before anything in it is trusted.
#ifndef VELORN_RUNTIME_IMAGE_H
#define VELORN_RUNTIME_IMAGE_H

#include <limits.h>
#include <stdbool.h>
#include <stdint.h>

#include "reader.h"

struct image {
    char path[PATH_MAX];
    int fd;
    uint64_t size;
    uint64_t offset;
    struct reader reader;
    bool reader_open;
};

// Each returns 0, or -1 once it has said why. Start with `.fd = -1`.

// Opens the runtime's own file and finds where its image begins.
int locate_image(struct image* im);
// locate_image, then open_squashfs.
int open_image(struct image* im);
// The superblock's checks and the reader's start, on the image that fd,
// offset and size (of the whole file) give; path is only for messages.
int open_squashfs(struct image* im);
int check_apprun(struct image* im);
void close_image(struct image* im);

#endif
