#define _GNU_SOURCE
#include "private_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notice.h"

const char* temporary_folder(void) {
    const char* tmp = getenv("TMPDIR");
    return tmp != NULL && *tmp != '\0' ? tmp : "/tmp";
}

int make_private_dir(const char* stem, char* path) {
    const char* tmp = temporary_folder();
    char template[PATH_MAX];
    if (snprintf(template, sizeof template, "%s/%sXXXXXX", tmp, stem) >= (int)sizeof template) {
        say("cannot make a directory in %s: the path is too long", tmp);
        return -1;
    }
    if (mkdtemp(template) == NULL) {
        say("cannot make a directory in %s: %s", tmp, strerror(errno));
        return -1;
    }
    // APPDIR must stay valid when AppRun changes directory.
    if (realpath(template, path) == NULL) {
        say("cannot resolve %s: %s", template, strerror(errno));
        rmdir(template);
        return -1;
    }
    return 0;
}

// The claim's descriptor, or -1 with errno (ENOENT when the folder is gone
// already).
static int claim(const char* dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Another start may have found the folder unclaimed and removed it
    // before the lock was taken; then it is gone.
    int err = flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 ? errno
              : st.st_nlink == 0                             ? ENOENT
                                                             : 0;
    if (err == 0) return fd;
    close(fd);
    errno = err;
    return -1;
}

// Another start clearing leftovers may remove the folder between its making
// and its claim; a new one is made then.
int make_claimed_dir(const char* stem, char* path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (make_private_dir(stem, path) != 0) return -1;
        int fd = claim(path);
        if (fd >= 0) return fd;
        if (errno != ENOENT) {
            say("cannot claim %s: %s", path, strerror(errno));
            rmdir(path);
            return -1;
        }
    }
    say("cannot keep a folder in %s: something keeps removing it", temporary_folder());
    return -1;
}
