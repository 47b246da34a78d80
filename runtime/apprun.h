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

// Notes which signals this process was started with ignored, before anything
// changes a disposition. What was ignored stays so, here and in AppRun: a
// start under nohup, or in the background of a shell, is then honoured.
void note_start_signals(void);

// Takes the stop signals (but those ignored at start), SIGCHLD and SIGUSR2
// into waited_signals.
void block_signals(void);

// A stop signal (SIGINT, SIGTERM, SIGHUP) that has arrived, taken; or 0.
int pending_stop_signal(void);

// In a forked child, before exec: the signal dispositions this process was
// started with, nothing blocked, and none of the runtime's own descriptors
// but also_kept (-1 for none). Async-signal-safe; returns 0 or an errno value.
int start_as_started(int also_kept);

struct child {
    pid_t pid;
    int report;  // read end; a failure before exec, or exec's own, arrives here
    char apprun[PATH_MAX];
};

// Starts appdir/AppRun with args. It gets SIGTERM should this process die
// outright, since it may be running from a mount that this process serves.
// Returns 0, or -1 once it has said why.
int spawn_apprun(const char* appdir, char** args, int arg_count, struct child* child);

// AppRun's exit status, or 128 + the signal that killed it, or 127.
int wait_for_apprun(struct child* child);

#endif
