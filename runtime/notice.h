// The runtime speaks in single lines on stderr, each prefixed with what is
// speaking, and ends with status 127 whenever the panel cannot be run.
#ifndef VELORN_RUNTIME_NOTICE_H
#define VELORN_RUNTIME_NOTICE_H

enum {
    EXIT_USAGE = 2,
    EXIT_CANNOT_RUN = 127,
};

// Where the notices go: stderr, or nowhere (-1) for the fuzzer.
extern int notice_fd;

// One line on notice_fd, whatever the message holds.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
