// What every program the runtime starts begins with, and the waits for
// their ends.
#ifndef VELORN_RUNTIME_CHILD_H
#define VELORN_RUNTIME_CHILD_H

#include <stdbool.h>
#include <sys/types.h>

// In a forked child, before exec: the signal dispositions this process was
// started with, nothing blocked, and none of the runtime's own descriptors
// but also_kept (-1 for none). Async-signal-safe; returns 0 or an errno value.
int start_as_started(int also_kept);

// Waits for the child pid to end and puts its wait status in *status;
// -1 with errno if it cannot be waited for.
int wait_child(pid_t pid, int* status);

// The same, giving up after milliseconds: 1 when it has not ended by then.
int wait_child_within(pid_t pid, int milliseconds, int* status);

// Whether a wait status is an exit with status 0.
bool exited_well(int status);

#endif
