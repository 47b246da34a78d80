#define _GNU_SOURCE
#include "signals.h"

#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "notice.h"

sigset_t waited_signals;

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
enum { STOP_SIGNAL_COUNT = sizeof stop_signals / sizeof *stop_signals };

bool is_stop_signal(int signal_number) {
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        if (stop_signals[i] == signal_number) return true;
    }
    return false;
}

// The kernel's sigaction, for the raw system calls below: glibc will not
// touch the two signals it keeps for itself, and a SIG_IGN on them survives
// exec like any other.
struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)(void);
    uint64_t mask;
};

enum { SIGNAL_COUNT = 64 };

// Bit n - 1 for signal n.
static uint64_t ignored_at_start;

void note_start_signals(void) {
    for (int signal_number = 1; signal_number <= SIGNAL_COUNT; ++signal_number) {
        struct kernel_sigaction action;
        if (syscall(SYS_rt_sigaction, signal_number, NULL, &action, sizeof(uint64_t)) == 0 &&
            action.handler == SIG_IGN) {
            ignored_at_start |= UINT64_C(1) << (signal_number - 1);
        }
    }
}

static bool was_ignored(int signal_number) {
    return ignored_at_start & UINT64_C(1) << (signal_number - 1);
}

static void wait_for(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigaddset(&waited_signals, signal_number);
}

void block_signals(void) {
    sigemptyset(&waited_signals);
    // An ignored stop signal stays ignored, and so is never forwarded.
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        if (!was_ignored(stop_signals[i])) wait_for(stop_signals[i]);
    }
    // The runtime's own: an inherited SIG_IGN for SIGCHLD would reap the
    // child behind its back.
    wait_for(SIGCHLD);
    wait_for(SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &waited_signals, NULL);
}

int pending_stop_signal(void) {
    sigset_t stop;
    sigemptyset(&stop);
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) sigaddset(&stop, stop_signals[i]);
    struct timespec now = {0, 0};
    int signal_number = sigtimedwait(&stop, NULL, &now);
    return signal_number > 0 ? signal_number : 0;
}

void restore_start_signals(void) {
    for (int signal_number = 1; signal_number <= SIGNAL_COUNT; ++signal_number) {
        struct kernel_sigaction action = {.handler =
                                              was_ignored(signal_number) ? SIG_IGN : SIG_DFL};
        syscall(SYS_rt_sigaction, signal_number, &action, NULL, sizeof(uint64_t));
    }
    uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, NULL, sizeof none);
}

static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void block_for_server_thread(sigset_t* previous) {
    sigset_t blocked;
    sigfillset(&blocked);
    sigdelset(&blocked, SIGUSR1);
    // A fault that is blocked is not held back: the kernel resets it to its
    // default action, and the process dumps core without a word.
    for (size_t i = 0; i < sizeof fault_signals / sizeof *fault_signals; ++i) {
        sigdelset(&blocked, fault_signals[i]);
    }
    pthread_sigmask(SIG_SETMASK, &blocked, previous);
}

// Written from the signal handler, so composed beforehand.
static char crash_line[PATH_MAX + 128] = "Velorn AppImage: the image is damaged\n";

static void report_crash(int signal_number) {
    (void)signal_number;
    ssize_t ignored = write(STDERR_FILENO, crash_line, strlen(crash_line));
    (void)ignored;
    _exit(EXIT_CANNOT_RUN);
}

// Should reading an image fault after all, or a fortified call or the stack
// protector abort, the user still gets one line and status 127.
void catch_crashes(const char* image_path) {
    snprintf(crash_line, sizeof crash_line, "Velorn AppImage: %s is damaged: reading it failed\n",
             image_path);
    struct sigaction action = {.sa_handler = report_crash};
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof fault_signals / sizeof *fault_signals; ++i) {
        sigaction(fault_signals[i], &action, NULL);
    }
    sigaction(SIGABRT, &action, NULL);
}
