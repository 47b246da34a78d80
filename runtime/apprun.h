// Running AppRun, the panel: its start with a clean slate, and the wait that
// forwards stop signals to it.
#ifndef VELORN_RUNTIME_APPRUN_H
#define VELORN_RUNTIME_APPRUN_H

#include <limits.h>
#include <sys/types.h>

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
