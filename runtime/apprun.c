#define _GNU_SOURCE
#include "apprun.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "notice.h"

extern char** environ;

sigset_t waited_signals;

void block_signals(void) {
    sigemptyset(&waited_signals);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR2};
    for (size_t i = 0; i < sizeof signals / sizeof *signals; ++i) {
        // An inherited SIG_IGN for SIGCHLD would reap the child behind our back.
        signal(signals[i], SIG_DFL);
        sigaddset(&waited_signals, signals[i]);
    }
    pthread_sigmask(SIG_BLOCK, &waited_signals, NULL);
}

int pending_stop_signal(void) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    struct timespec now = {0, 0};
    int signal_number = sigtimedwait(&stop, NULL, &now);
    return signal_number > 0 ? signal_number : 0;
}

// Raw system calls: glibc will not touch the two signals it keeps for itself,
// and a SIG_IGN on them, inherited from whoever started this process, would
// survive exec (posix_spawn even sets one, hence fork and exec here).
static void reset_signals(void) {
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)(void);
        uint64_t mask;
    } default_action = {.handler = SIG_DFL};
    for (int signal_number = 1; signal_number <= 64; ++signal_number) {
        syscall(SYS_rt_sigaction, signal_number, &default_action, NULL, sizeof(uint64_t));
    }
    uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, NULL, sizeof none);
}

int spawn_apprun(const char* appdir, char** args, int arg_count, const int* close_fds,
                 int close_count, struct child* child) {
    if (snprintf(child->apprun, sizeof child->apprun, "%s/AppRun", appdir) >=
            (int)sizeof child->apprun ||
        setenv("APPDIR", appdir, 1) != 0) {
        say("cannot run AppRun: %s", strerror(ENAMETOOLONG));
        return -1;
    }
    char** argv = calloc((size_t)arg_count + 2, sizeof *argv);
    int report[2];
    if (argv == NULL || pipe2(report, O_CLOEXEC) != 0) {
        say("cannot run AppRun: %s", strerror(argv == NULL ? ENOMEM : errno));
        free(argv);
        return -1;
    }
    argv[0] = child->apprun;
    memcpy(argv + 1, args, (size_t)arg_count * sizeof *argv);
    child->pid = fork();
    if (child->pid == 0) {
        // AppRun starts as if from a shell: default dispositions, nothing
        // blocked. Only async-signal-safe calls here: the server thread runs.
        close(report[0]);
        for (int i = 0; i < close_count; ++i) close(close_fds[i]);
        reset_signals();
        execve(child->apprun, argv, environ);
        int err = errno;
        while (write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
        }
        _exit(EXIT_CANNOT_RUN);
    }
    int err = errno;
    free(argv);
    close(report[1]);
    if (child->pid < 0) {
        close(report[0]);
        say("cannot run AppRun: %s", strerror(err));
        return -1;
    }
    child->report = report[0];
    return 0;
}

// Exec failure is read only once the child is gone, so that the wait stays
// in sigwaitinfo, where signals are forwarded, whatever exec is waiting for.
int wait_for_apprun(struct child* child) {
    int status = -1;
    while (status < 0) {
        int wait_status;
        pid_t done = waitpid(child->pid, &wait_status, WNOHANG);
        if (done == child->pid) {
            status =
                WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            say("cannot wait for AppRun: %s", strerror(errno));
            status = EXIT_CANNOT_RUN;
            break;
        }
        siginfo_t info;
        int signal_number = sigwaitinfo(&waited_signals, &info);
        // What the terminal sends reaches AppRun's process group directly.
        if ((signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP) &&
            info.si_code != SI_KERNEL) {
            kill(child->pid, signal_number);
        }
    }
    int err;
    ssize_t n;
    do n = read(child->report, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    close(child->report);
    if (n == sizeof err) {
        say("cannot run AppRun: %s", strerror(err));
        return EXIT_CANNOT_RUN;
    }
    return status;
}
