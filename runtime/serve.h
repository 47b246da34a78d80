// The FUSE low-level operations that answer the kernel from the image.
#ifndef VELORN_RUNTIME_SERVE_H
#define VELORN_RUNTIME_SERVE_H

#include <fuse3/fuse_lowlevel.h>

// Their user data is the image's open struct reader. They run on one thread:
// the reader keeps state between calls.
extern const struct fuse_lowlevel_ops image_operations;

#endif
