#define _GNU_SOURCE
#include "mount_helper.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "io.h"
#include "notice.h"

extern char** environ;

static bool executable_file(const char* path, bool setuid_root) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0 &&
           (!setuid_root || (st.st_uid == 0 && (st.st_mode & S_ISUID)));
}

static bool search_path(const char* name, bool setuid_root, char* program) {
    const char* path = getenv("PATH");
    char dirs[PATH_MAX * 2];
    snprintf(dirs, sizeof dirs, "%s:/usr/bin:/bin", path != NULL ? path : "");
    for (char *save = NULL, *dir = strtok_r(dirs, ":", &save); dir != NULL;
         dir = strtok_r(NULL, ":", &save)) {
        if (*dir == '/' && snprintf(program, PATH_MAX, "%s/%s", dir, name) < PATH_MAX &&
            executable_file(program, setuid_root)) {
            return true;
        }
    }
    return false;
}

int find_mount_helper(char* program, char* why, size_t why_size) {
    const char* chosen = getenv("FUSERMOUNT_PROG");
    if (chosen != NULL && *chosen != '\0') {
        // The user's choice stands alone: another helper would not be the one
        // they asked for.
        if (*chosen != '/' || strlen(chosen) >= PATH_MAX || !executable_file(chosen, false)) {
            snprintf(why, why_size, "FUSERMOUNT_PROG=%.200s is not the path of an executable file",
                     chosen);
            return -1;
        }
        strcpy(program, chosen);
        return 1;
    }
    return search_path("fusermount3", false, program) || search_path("fusermount", true, program);
}

// The helper's protocol: it sends the FUSE device with one byte of data. A
// child that could not exec the helper sends its errno as four bytes instead.
// Whatever else a helper sends (more descriptors, or none) is refused, and
// every descriptor that came with it closed; *sent_any then says whether the
// helper got as far as sending any.
static int receive_device(int socket, int* exec_error, bool* sent_any) {
    int data = 0;
    struct iovec iov = {&data, sizeof data};
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int) * 16)];
    } control;
    struct msghdr message = {.msg_iov = &iov,
                             .msg_iovlen = 1,
                             .msg_control = &control,
                             .msg_controllen = sizeof control};
    ssize_t n;
    do n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    int device = -1, received = 0;
    for (struct cmsghdr* header = n > 0 ? CMSG_FIRSTHDR(&message) : NULL; header != NULL;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(header) + i * sizeof fd, sizeof fd);
            if (received++ == 0) {
                device = fd;
            } else {
                close(fd);
            }
        }
    }
    *sent_any = received > 0 || (message.msg_flags & MSG_CTRUNC);
    if (received == 1 && !(message.msg_flags & MSG_CTRUNC)) return device;
    if (device >= 0) close(device);
    *exec_error = n == sizeof data && received == 0 ? data : 0;
    return -1;
}

// The environment with _FUSE_COMMFD, which tells the helper its socket.
static char** helper_environment(int socket, char* variable, size_t variable_size) {
    size_t count = 0;
    while (environ[count] != NULL) ++count;
    char** env = calloc(count + 2, sizeof *env);
    if (env == NULL) return NULL;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (strncmp(environ[i], "_FUSE_COMMFD=", 13) != 0) env[kept++] = environ[i];
    }
    snprintf(variable, variable_size, "_FUSE_COMMFD=%d", socket);
    env[kept] = variable;
    return env;
}

static pid_t start_helper(char* const argv[], char* const env[], int kept_fd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The helper starts as the runtime was started, with nothing of the
    // runtime's but kept_fd: its stderr is the runtime's own, where what it
    // says when it unmounts, long after the mount, is still read.
    int err = start_as_started(kept_fd);
    if (err == 0 && (kept_fd < 0 || fcntl(kept_fd, F_SETFD, 0) == 0)) {
        execve(argv[0], argv, env);
        err = errno;
    } else if (err == 0) {
        err = errno;
    }
    if (kept_fd >= 0) write_all(kept_fd, &err, sizeof err);
    _exit(EXIT_CANNOT_RUN);
}

int mount_through_helper(const char* program, const char* dir, const char* options,
                         struct helper_mount* mount, char* why, size_t why_size) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        snprintf(why, why_size, "cannot talk to %.200s: %s", program, strerror(errno));
        return -1;
    }
    char variable[32];
    char** env = helper_environment(sockets[0], variable, sizeof variable);
    char* argv[] = {(char*)program, "-o", (char*)options, "--", (char*)dir, NULL};
    pid_t pid = env != NULL ? start_helper(argv, env, sockets[0]) : -1;
    int err = env == NULL ? ENOMEM : errno;
    free(env);
    close(sockets[0]);
    if (pid < 0) {
        close(sockets[1]);
        snprintf(why, why_size, "cannot run %.200s: %s", program, strerror(err));
        return -1;
    }
    int exec_error = 0, status;
    bool sent_any = false;
    int fd = receive_device(sockets[1], &exec_error, &sent_any);
    bool waits = fd >= 0 && strstr(options, "auto_unmount") != NULL;
    if (!waits) {
        close(sockets[1]);
        wait_child(pid, &status);
    }
    if (fd < 0) {
        // It may have mounted before it sent what was refused.
        if (sent_any) take_down_mount(program, dir);
        if (exec_error != 0) {
            snprintf(why, why_size, "cannot run %.200s: %s", program, strerror(exec_error));
        } else {
            snprintf(why, why_size, "%.200s refused the mount", program);
        }
        return -1;
    }
    *mount = (struct helper_mount){
        .fuse_fd = fd, .socket = waits ? sockets[1] : -1, .helper = waits ? pid : -1};
    return 0;
}

int take_down_mount(const char* program, const char* dir) {
    if (geteuid() == 0) return umount2(dir, MNT_DETACH | UMOUNT_NOFOLLOW);
    if (program == NULL) return -1;
    char* argv[] = {(char*)program, "-u", "-q", "-z", "--", (char*)dir, NULL};
    pid_t pid = start_helper(argv, environ, -1);
    int status;
    return pid > 0 && wait_child(pid, &status) == 0 && exited_well(status) ? 0 : -1;
}
