/*
 * Loops over write and pread until the transfer is complete, restarting calls that a signal
 * interrupted.
 */
#define _GNU_SOURCE
#include "io.h"

#include <errno.h>
#include <unistd.h>

int write_all(int fd, const void* data, size_t size) {
    const char* p = data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

ssize_t read_at(int fd, void* buffer, size_t size, uint64_t offset) {
    size_t got = 0;
    while (got < size) {
        /* After 10 of 30 bytes, the next call asks for 20 at offset + 10. */
        ssize_t n = pread(fd, (char*)buffer + got, size - got, (off_t)(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}
