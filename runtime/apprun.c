#define _GNU_SOURCE
#include "apprun.h"

#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "io.h"
#include "notice.h"
#include "signals.h"

extern char** environ;

// What the child sends back when it cannot exec AppRun.
struct start_failure {
    int err;
    bool before_exec;  // hiding the runtime's descriptors failed
};

int spawn_apprun(const char* appdir, char** args, int arg_count, struct child* child) {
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
    pid_t parent = getpid();
    child->pid = fork();
    if (child->pid == 0) {
        // Only async-signal-safe calls here: the server thread runs.
        close(report[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before that took hold.
        if (getppid() != parent) _exit(EXIT_CANNOT_RUN);
        struct start_failure failure = {.err = start_as_started(report[1]), .before_exec = true};
        if (failure.err == 0) {
            execve(child->apprun, argv, environ);
            failure = (struct start_failure){.err = errno, .before_exec = false};
        }
        write_all(report[1], &failure, sizeof failure);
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
        if (is_stop_signal(signal_number) && info.si_code != SI_KERNEL) {
            kill(child->pid, signal_number);
        }
    }
    struct start_failure failure;
    ssize_t n;
    do n = read(child->report, &failure, sizeof failure);
    while (n < 0 && errno == EINTR);
    close(child->report);
    if (n == sizeof failure) {
        say(failure.before_exec ? "cannot hide the runtime's descriptors from AppRun: %s"
                                : "cannot run AppRun: %s",
            strerror(failure.err));
        return EXIT_CANNOT_RUN;
    }
    return status;
}
