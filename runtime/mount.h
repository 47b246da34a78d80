// The image mounted through FUSE and served from a thread of its own.
#ifndef VELORN_RUNTIME_MOUNT_H
#define VELORN_RUNTIME_MOUNT_H

#include <limits.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>

#include "image.h"

struct mount {
    char dir[PATH_MAX];
    struct fuse_session* session;
    pthread_t server, main_thread;
    bool serving;
};

// The descriptors libfuse opened. A forked child closes them before exec: a
// child stuck in exec on the mount must not keep the connection alive should
// this process die, or it would wait forever for an answer.
extern int fuse_fds[16];
extern int fuse_fd_count;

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
