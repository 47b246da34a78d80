// The setuid helper that mounts and unmounts FUSE for an ordinary user
// (fusermount3, or libfuse 2's fusermount, which speaks the same protocol).
// libfuse 3.14 would only ever run /usr/bin/fusermount3 or fusermount3 on
// PATH, so the runtime runs the helper itself: the one it chose mounts and
// unmounts alike.
#ifndef VELORN_RUNTIME_MOUNT_HELPER_H
#define VELORN_RUNTIME_MOUNT_HELPER_H

#include <stddef.h>
#include <sys/types.h>

// Chooses the helper: FUSERMOUNT_PROG if set, else fusermount3 on PATH (or
// in /usr/bin or /bin), else a setuid-root fusermount there. Returns 1 with
// its path in program (PATH_MAX bytes), 0 when there is none, or -1 when
// FUSERMOUNT_PROG names no executable file (why says so).
int find_mount_helper(char* program, char* why, size_t why_size);

// A mount made through the helper. With auto_unmount the helper stays,
// waiting on `socket`, and takes the mount down should this process end
// without doing so.
struct helper_mount {
    int fuse_fd;   // close-on-exec
    int socket;    // -1 without auto_unmount
    pid_t helper;  // the helper that waits on socket, or -1
};

// Mounts the FUSE device at dir with the mount options given. Returns 0, or
// -1 with the reason in why (the helper's own lines go to stderr).
int mount_through_helper(const char* program, const char* dir, const char* options,
                         struct helper_mount* mount, char* why, size_t why_size);

// Detaches the mount at dir, even a dead one: umount2 as root, otherwise
// `program -u -q -z` (program may be NULL then, and nothing is done).
// Returns 0 or -1.
int take_down_mount(const char* program, const char* dir);

#endif
