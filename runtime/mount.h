// The image mounted through FUSE and served from a thread of its own.
#ifndef VELORN_RUNTIME_MOUNT_H
#define VELORN_RUNTIME_MOUNT_H

#include <limits.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#include "image.h"
#include "serve.h"

struct mount {
    char dir[PATH_MAX];
    int claim;  // holds dir against the clearing of leftovers by other starts
    struct fuse_session* session;
    struct served_image served;
    pthread_t server, main_thread;
    bool serving;
    // The mount helper that mounted it, or "" when libfuse mounted it as
    // root; with auto_unmount it waits on helper_socket, as helper_pid.
    char helper[PATH_MAX];
    int helper_socket;
    pid_t helper_pid;
};

// Clears what runs killed outright left in the temporary folder, then mounts.
// 0 when mounted, 1 when FUSE cannot be used or refused (why says how), -1
// on any other failure, once said why.
int try_mount(struct image* im, struct mount* m, char* why, size_t why_size);

// Serves the mount from a new thread, which sends SIGUSR2 to this one should
// the session end from outside. Returns 0, or -1 once said why.
int start_serving(struct mount* m);

// Whether the server's loop has returned: its session ended, as it does when
// the mount is taken down from outside.
bool session_ended(void);

void unmount_image(struct mount* m);

#endif
