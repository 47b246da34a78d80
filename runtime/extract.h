// Extraction of the image into a folder that is already open: every entry
// is made relative to its parent's descriptor, so no path in the image can
// lead the writing anywhere else.
#ifndef VELORN_RUNTIME_EXTRACT_H
#define VELORN_RUNTIME_EXTRACT_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "image.h"

// Bounds on the work one image can cause: a lying image can make a
// directory hold itself, or claim a file of terabytes of holes.
struct extract_limits {
    uint64_t entries;
    uint64_t bytes;
};

struct extraction {
    struct reader* reader;
    struct extract_limits left;
    const char* image_path;
    char path[PATH_MAX];  // of the entry being written, inside the image, for messages
    size_t path_length;
    unsigned char* buffer;
    unsigned skipped;  // devices, fifos and sockets, which are never made
    int stop_signal;   // the stop signal that cut the extraction short, or 0
};

// Writes the image's root directory's contents into dir_fd, which should be
// empty. Returns 0, or -1 once it has said why (or was stopped by a signal).
int extract_image(struct image* im, int dir_fd, struct extraction* x);
// The same within other limits than an AppDir's.
int extract_image_within(struct image* im, int dir_fd, struct extract_limits limits,
                         struct extraction* x);

#endif
