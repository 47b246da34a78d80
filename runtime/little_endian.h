// Fields of on-disk formats read byte by byte: a buffer has no alignment
// guarantee, and the ELF file and the squashfs image are little-endian
// whatever the host is.
#ifndef VELORN_RUNTIME_LITTLE_ENDIAN_H
#define VELORN_RUNTIME_LITTLE_ENDIAN_H

#include <stdint.h>

static inline uint64_t le(const unsigned char* p, int size) {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

#endif
