// Extraction on folder descriptors, from images that mksquashfs makes of a
// small tree: what a copy keeps (contents, exact modes, links, read-only
// folders) and drops (setuid bits, fifos), and how it refuses: an entry the
// target already holds, an image past the copy's limits, and an image in a
// compression other than zstd.
#define _GNU_SOURCE
#include "extract.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checks.h"
#include "image.h"
#include "notice.h"
#include "private_dir.h"
#include "remove_tree.h"

// The notices of the last extraction, caught in a memory file.
static const char* notices(void) {
    static char text[4096];
    ssize_t n = pread(notice_fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    if (ftruncate(notice_fd, 0) != 0 || lseek(notice_fd, 0, SEEK_SET) != 0) exit(2);
    return text;
}

// Extracts the image at path into a new folder, within limits, with a file
// named already_there (unless NULL) made in it first.
static int extract(const char* path, char* into, struct extract_limits limits, struct extraction* x,
                   const char* already_there) {
    struct image im = {.fd = open(path, O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (im.fd < 0 || fstat(im.fd, &st) != 0 || make_private_dir("extract_test.", into) != 0) {
        exit(2);
    }
    snprintf(im.path, sizeof im.path, "%s", path);
    im.size = (uint64_t)st.st_size;
    int fd = open(into, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (already_there != NULL) close(openat(fd, already_there, O_CREAT | O_WRONLY, 0644));
    int result = open_squashfs(&im) == 0 ? extract_image_within(&im, fd, limits, x) : -2;
    close(fd);
    close_image(&im);
    return result;
}

int main(void) {
    notice_fd = memfd_create("notices", MFD_CLOEXEC);
    char work[PATH_MAX], path[PATH_MAX + 64], command[3 * PATH_MAX];
    if (make_private_dir("extract_test.", work) != 0) return 2;
    umask(077);  // which a copy's modes must not depend on

    snprintf(path, sizeof path, "%s/tree", work);
    // The shell gets the folder as a variable: a temporary folder's path may
    // hold spaces or quotes.
    setenv("WORK", work, 1);
    snprintf(command, sizeof command,
             "set -e; cd \"$WORK\"; mkdir -p tree/bin tree/ro tree/empty; cd tree;"
             " printf '#!/bin/sh\\n' >AppRun; chmod 750 AppRun;"
             " printf tool >bin/tool; chmod 4755 bin/tool;"
             " ln -s bin/tool link; printf kept >ro/inside; chmod 555 ro; mkfifo fifo;"
             " head -c 300000 /dev/zero | tr '\\0' x >big;"
             " mksquashfs . ../image -noappend -quiet -b 4096 -comp zstd >/dev/null");
    run(command);
    snprintf(path, sizeof path, "%s/image", work);

    const struct extract_limits roomy = {.entries = 100, .bytes = 1 << 20};
    char into[PATH_MAX];
    struct extraction x;
    check(extract(path, into, roomy, &x, NULL) == 0, "a well-formed image is copied");
    check(x.skipped == 1, "the fifo is skipped and counted");
    struct stat st;
    char target[64] = "";
    int dir = open(into, O_RDONLY | O_DIRECTORY);
    check(fstatat(dir, "AppRun", &st, 0) == 0 && (st.st_mode & 07777) == 0750,
          "a mode is kept exactly, whatever the umask");
    check(fstatat(dir, "bin/tool", &st, 0) == 0 && (st.st_mode & 07777) == 0755,
          "a setuid bit is dropped");
    check(fstatat(dir, "big", &st, 0) == 0 && st.st_size == 300000,
          "a file of many blocks is whole");
    check(
        readlinkat(dir, "link", target, sizeof target - 1) == 8 && strcmp(target, "bin/tool") == 0,
        "a link keeps its target");
    check(fstatat(dir, "ro", &st, 0) == 0 && (st.st_mode & 07777) == 0555 &&
              fstatat(dir, "ro/inside", &st, 0) == 0,
          "a read-only folder is filled, then made read-only");
    check(fstatat(dir, "fifo", &st, AT_SYMLINK_NOFOLLOW) != 0, "no fifo is made");
    close(dir);
    notices();
    remove_tree(into);

    static const struct {
        const char* what;
        struct extract_limits limits;
        const char* already_there;
        const char* notice;
    } refusals[] = {
        {"an entry already there", {100, 1 << 20}, "AppRun", "holds /AppRun twice"},
        {"more entries than allowed", {3, 1 << 20}, NULL, "more than a copy may take"},
        {"more bytes than allowed", {100, 299999}, NULL, "more than a copy may take"},
    };
    for (size_t i = 0; i < sizeof refusals / sizeof *refusals; ++i) {
        int result = extract(path, into, refusals[i].limits, &x, refusals[i].already_there);
        const char* text = notices();
        check(result == -1 && strstr(text, refusals[i].notice) != NULL, refusals[i].what);
        if (result != -1 || strstr(text, refusals[i].notice) == NULL) printf("  said: %s", text);
        remove_tree(into);
    }

    // The runtime reads zstd alone: an image in any other compression is
    // refused as it is opened, in one line that names it.
    static const char* const others[] = {"gzip", "xz", "lz4", "lzo"};
    for (size_t i = 0; i < sizeof others / sizeof *others; ++i) {
        char other[PATH_MAX + 64], expected[96];
        snprintf(other, sizeof other, "%s/image-%s", work, others[i]);
        snprintf(command, sizeof command,
                 "cd \"$WORK/tree\" && mksquashfs . \"$WORK/image-%s\" -noappend -quiet -b 4096"
                 " -comp %s >/dev/null",
                 others[i], others[i]);
        run(command);
        snprintf(expected, sizeof expected, "uses %s compression, which this runtime cannot read\n",
                 others[i]);
        int result = extract(other, into, roomy, &x, NULL);
        const char* text = notices();
        const char* at = strstr(text, expected);
        check(result == -2 && at != NULL && strchr(text, '\n') == at + strlen(expected) - 1,
              others[i]);
        if (result != -2 || at == NULL) printf("  said: %s", text);
        remove_tree(into);
    }
    remove_tree(work);
    if (!failed) printf("extraction cases passed\n");
    return failed;
}
