#define _GNU_SOURCE
#include "mount_table.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

// /proc/PID/mounts, however the path reached it: the kernel's list, in the
// form the helper reads. Any other file lists only what someone wrote there.
static bool kernel_mount_list(int fd, const char* path) {
    struct statfs fs;
    struct stat st;
    char resolved[PATH_MAX];
    if (fstatfs(fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC || fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode) || realpath(path, resolved) == NULL) {
        return false;
    }
    const char* name = strrchr(resolved, '/');
    return name != NULL && strcmp(name, "/mounts") == 0;
}

const char* mount_table_problem(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? "/etc/mtab is missing" : "/etc/mtab cannot be read";
    bool listed = kernel_mount_list(fd, path);
    close(fd);
    return listed ? NULL : "/etc/mtab is not the kernel's list of mounts";
}
