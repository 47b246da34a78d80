// Reading and writing whole buffers through signals and short transfers.
#ifndef VELORN_RUNTIME_IO_H
#define VELORN_RUNTIME_IO_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Writes everything, retrying after a signal; -1 with errno on failure.
int write_all(int fd, const void* data, size_t size);

// Reads up to size bytes at offset, fewer only where the file ends; -1 with
// errno on failure. Moves no file offset.
ssize_t read_at(int fd, void* buffer, size_t size, uint64_t offset);

#endif
