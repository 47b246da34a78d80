// The FUSE low-level operations that answer the kernel from the image.
#ifndef VELORN_RUNTIME_SERVE_H
#define VELORN_RUNTIME_SERVE_H

#include "image.h"

// Their user data is the image's sqfs_ll, made ready with sqfs_ll_init.
extern const struct fuse_lowlevel_ops image_operations;

#endif
