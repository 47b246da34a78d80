// The runtime's one signal policy: which signals stop it, which it takes
// with sigwaitinfo instead of handlers, what its children start with, and
// how a fault ends it.
#ifndef VELORN_RUNTIME_SIGNALS_H
#define VELORN_RUNTIME_SIGNALS_H

#include <signal.h>
#include <stdbool.h>

// Blocked in every thread while the runtime works, and taken with sigwaitinfo:
// no handler runs, so no system call is cut short by one.
extern sigset_t waited_signals;

// SIGINT, SIGTERM and SIGHUP: what a terminal, a logout or kill sends to end
// a program.
bool is_stop_signal(int signal_number);

// Notes which signals this process was started with ignored, before anything
// changes a disposition. What was ignored stays so, here and in AppRun: a
// start under nohup, or in the background of a shell, is then honoured.
void note_start_signals(void);

// Takes the stop signals (but those ignored at start), SIGCHLD and SIGUSR2
// into waited_signals.
void block_signals(void);

// A stop signal that has arrived, taken; or 0.
int pending_stop_signal(void);

// In a forked child, before exec: the signal dispositions this process was
// started with, and nothing blocked. Async-signal-safe.
void restore_start_signals(void);

// Blocks in the calling thread every signal but SIGUSR1, which wakes a
// server, and the synchronous faults, which the kernel would otherwise turn
// into a core dump; for a thread started now to inherit. previous gets the
// mask to restore.
void block_for_server_thread(sigset_t* previous);

// From here on, a fault while reading the image at image_path (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, or an abort of a fortified call or the stack
// protector) ends the process with one line and status 127 rather than a
// core dump.
void catch_crashes(const char* image_path);

#endif
