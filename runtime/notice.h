// The runtime speaks in single lines on stderr, each prefixed with what is
// speaking, and ends with status 127 whenever the panel cannot be run.
#ifndef VELORN_RUNTIME_NOTICE_H
#define VELORN_RUNTIME_NOTICE_H

#include <stddef.h>

enum {
    EXIT_USAGE = 2,
    EXIT_CANNOT_RUN = 127,
};

// Writes everything, retrying after a signal; -1 with errno on failure.
int write_all(int fd, const void* data, size_t size);

// Where the notices go: stderr, or nowhere (-1) for the fuzzer.
extern int notice_fd;

// One line on notice_fd, whatever the message holds.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From here on, a fault while reading the image at image_path ends the
// process with one line and status 127 rather than a core dump.
void catch_crashes(const char* image_path);

#endif
