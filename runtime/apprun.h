// Running AppRun, the panel: the runtime's signals, the child's start with a
// clean slate, and the wait that forwards stop signals to it.
#ifndef VELORN_RUNTIME_APPRUN_H
#define VELORN_RUNTIME_APPRUN_H

#include <limits.h>
#include <signal.h>
#include <sys/types.h>

// Blocked in every thread while the runtime works, and taken with sigwaitinfo:
// no handler runs, so no system call is cut short by one.
extern sigset_t waited_signals;

void block_signals(void);

// A stop signal (SIGINT, SIGTERM, SIGHUP) that has arrived, taken; or 0.
int pending_stop_signal(void);

struct child {
    pid_t pid;
    int report;  // read end; exec's errno arrives here if exec fails
    char apprun[PATH_MAX];
};

// Starts appdir/AppRun with args, closing the given descriptors in the child.
// Returns 0, or -1 once it has said why.
int spawn_apprun(const char* appdir, char** args, int arg_count, const int* close_fds,
                 int close_count, struct child* child);

// AppRun's exit status, or 128 + the signal that killed it, or 127.
int wait_for_apprun(struct child* child);

#endif
