#define _GNU_SOURCE
#include "child.h"

#include <errno.h>
#include <sys/wait.h>
#include <time.h>

#include "descriptors.h"
#include "signals.h"

int start_as_started(int also_kept) {
    // posix_spawn would set a SIG_IGN of its own on one of glibc's signals,
    // hence fork and exec.
    restore_start_signals();
    return close_own_descriptors(also_kept);
}

int wait_child(pid_t pid, int* status) {
    pid_t done;
    do done = waitpid(pid, status, 0);
    while (done < 0 && errno == EINTR);
    return done == pid ? 0 : -1;
}

// Polled, since the runtime takes SIGCHLD with sigwaitinfo in one place
// only: the wait for AppRun.
int wait_child_within(pid_t pid, int milliseconds, int* status) {
    for (int waited = 0;; ++waited) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return 0;
        if (done < 0 && errno != EINTR) return -1;
        if (waited >= milliseconds) return 1;
        nanosleep(&(struct timespec){0, 1000 * 1000}, NULL);
    }
}

bool exited_well(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
