// The FUSE low-level operations that answer the kernel from the image.
#ifndef VELORN_RUNTIME_SERVE_H
#define VELORN_RUNTIME_SERVE_H

#include <fuse3/fuse_lowlevel.h>

#include "prefetch.h"
#include "reader.h"

// The operations' user data. They run on one thread: the reader keeps state
// between calls.
struct served_image {
    struct reader* reader;
    struct prefetch* prefetch;  // NULL: files are only read as asked
};

extern const struct fuse_lowlevel_ops image_operations;

#endif
