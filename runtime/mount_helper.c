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

#include "apprun.h"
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
static int receive_device(int socket, int* exec_error) {
    int data = 0;
    struct iovec iov = {&data, sizeof data};
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control;
    struct msghdr message = {.msg_iov = &iov,
                             .msg_iovlen = 1,
                             .msg_control = &control,
                             .msg_controllen = sizeof control};
    ssize_t n;
    do n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    struct cmsghdr* header = n > 0 ? CMSG_FIRSTHDR(&message) : NULL;
    if (header != NULL && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
        int fd;
        memcpy(&fd, CMSG_DATA(header), sizeof fd);
        return fd;
    }
    *exec_error = n == sizeof data ? data : 0;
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
    // runtime's but kept_fd.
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

static int wait_exit(pid_t pid) {
    int status;
    pid_t done;
    do done = waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    int exec_error = 0;
    int fd = receive_device(sockets[1], &exec_error);
    bool waits = fd >= 0 && strstr(options, "auto_unmount") != NULL;
    if (!waits) {
        close(sockets[1]);
        wait_exit(pid);
    }
    if (fd < 0) {
        if (exec_error != 0) {
            snprintf(why, why_size, "cannot run %.200s: %s", program, strerror(exec_error));
        }
        return -1;
    }
    *mount = (struct helper_mount){.fuse_fd = fd, .socket = waits ? sockets[1] : -1, .helper = pid};
    return 0;
}

int take_down_mount(const char* program, const char* dir) {
    if (geteuid() == 0) return umount2(dir, MNT_DETACH | UMOUNT_NOFOLLOW);
    if (program == NULL) return -1;
    char* argv[] = {(char*)program, "-u", "-q", "-z", "--", (char*)dir, NULL};
    pid_t pid = start_helper(argv, environ, -1);
    return pid > 0 && wait_exit(pid) == 0 ? 0 : -1;
}
