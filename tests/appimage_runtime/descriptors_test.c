// A child closes the runtime's own descriptors, low and high, and keeps the
// inherited ones (0-2 among them) and the one named, both through
// close_range and through the listing of /proc/self/fd.
#define _GNU_SOURCE
#include "descriptors.h"

#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

// Opens descriptors on /dev/null before and after note_inherited_descriptors, then checks which of
// them outlive each way of closing. Each way runs in a forked child, because what it closes is
// gone for that process, while the parent's set stays whole for the next way. The child answers by
// its exit status: 0 for the right set, 2 for a failed call, 3 for a wrong set.
static int open_null(int flags, int at) {
    int fd = open("/dev/null", O_RDONLY | flags);
    // dup3 sets close-on-exec on the copy only when asked, so the flag is handed on.
    if (at >= 0 && dup3(fd, at, flags & O_CLOEXEC) == at) {
        close(fd);
        fd = at;
    }
    return fd;
}

static bool is_open(int fd) {
    return fcntl(fd, F_GETFD) >= 0;
}

int main(void) {
    int inherited_low = open_null(0, -1), inherited_high = open_null(0, 700);
    // Opened before the note, yet expected to be closed: only its close-on-exec flag sets it apart
    // from the inherited ones.
    int close_on_exec = open_null(O_CLOEXEC, -1);
    if (note_inherited_descriptors() != 0) {
        perror("note_inherited_descriptors");
        return 1;
    }
    int own_low = open_null(O_CLOEXEC, -1), own_between = open_null(0, 300);
    int own_high = open_null(0, 5000), kept = open_null(O_CLOEXEC, -1);
    int (*const ways[])(int) = {close_own_descriptors, close_own_descriptors_by_listing};
    const char* const way_names[] = {"close_range", "the listing"};
    int failures = 0;
    for (int way = 0; way < 2; ++way) {
        pid_t pid = fork();
        if (pid == 0) {
            if (ways[way](kept) != 0) _exit(2);
            bool right = is_open(0) && is_open(1) && is_open(2) && is_open(inherited_low) &&
                         is_open(inherited_high) && is_open(kept) && !is_open(close_on_exec) &&
                         !is_open(own_low) && !is_open(own_between) && !is_open(own_high);
            _exit(right ? 0 : 3);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "FAIL through %s: status %d\n", way_names[way], status);
            ++failures;
        }
    }
    if (failures == 0) printf("descriptors: both ways passed\n");
    return failures == 0 ? 0 : 1;
}
