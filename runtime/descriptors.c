/*
 * Records which descriptors above 2 would survive an exec, and later closes everything else in a
 * forked child. note_inherited_descriptors fills the sorted static array that both closing
 * functions read, so it has to run first, before other descriptors are opened.
 * close_own_descriptors closes the gaps between kept numbers with close_range and turns to the
 * /proc/self/fd listing if that call fails.
 */
#define _GNU_SOURCE
#include "descriptors.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// Sorted; as many as were open, which the descriptor limit bounds.
static int* inherited;
static size_t inherited_count;

// Compares rather than subtracts, since a difference of two ints can overflow.
static int compare_ints(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

// A decimal descriptor number, or -1 for anything else ("." and "..").
static int descriptor_number(const char* name) {
    if (*name == '\0') return -1;
    long long n = 0;
    for (; *name != '\0'; ++name) {
        // Checked before multiplying, so n stays far within long long; 2147483648 still gets
        // through here and is turned away by the final comparison with INT_MAX.
        if (*name < '0' || *name > '9' || n > INT_MAX / 10) return -1;
        n = n * 10 + (*name - '0');
    }
    return n <= INT_MAX ? (int)n : -1;
}

int note_inherited_descriptors(void) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == NULL) return -1;
    size_t capacity = 0;
    inherited_count = 0;
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        int fd = descriptor_number(entry->d_name);
        // The standard streams count as kept without being noted, and the listing's own descriptor
        // is gone after closedir.
        if (fd < 3 || fd == dirfd(dir)) continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC)) continue;  // exec would close it anyway
        if (inherited_count == capacity) {
            size_t grown = capacity == 0 ? 16 : capacity * 2;
            int* bigger = realloc(inherited, grown * sizeof *bigger);
            if (bigger == NULL) {
                closedir(dir);
                errno = ENOMEM;
                return -1;
            }
            inherited = bigger;
            capacity = grown;
        }
        inherited[inherited_count++] = fd;
    }
    closedir(dir);
    // Both the binary search in kept and the merge in close_own_descriptors depend on ascending
    // order.
    if (inherited_count > 0) qsort(inherited, inherited_count, sizeof *inherited, compare_ints);
    return 0;
}

static bool kept(int fd, int also_kept) {
    if (fd < 3 || fd == also_kept) return true;
    size_t low = 0, high = inherited_count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (inherited[middle] == fd) return true;
        if (inherited[middle] < fd) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

// The listing is read with getdents64 into a buffer on the stack, since
// opendir allocates.
int close_own_descriptors_by_listing(int also_kept) {
    int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    _Alignas(8) char buffer[4096];
    for (;;) {
        long size = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (size < 0) {
            int err = errno;
            close(dir);
            return err;
        }
        if (size == 0) break;
        for (long at = 0; at < size;) {
            // struct linux_dirent64: d_ino, d_off, d_reclen, d_type, d_name.
            unsigned short record;
            // The name starts at byte 19: two 8-byte fields, the 2-byte record length at 16 and
            // the 1-byte type at 18.
            memcpy(&record, buffer + at + 16, sizeof record);
            int fd = descriptor_number(buffer + at + 19);
            // dir is still being read here, so it is spared until the loop is done.
            if (fd >= 0 && fd != dir && !kept(fd, also_kept)) close(fd);
            at += record;
        }
    }
    close(dir);
    return 0;
}

static int close_between(unsigned first, unsigned last) {
    // Neighbouring kept descriptors leave an empty range, such as 6 to 5, which close_range would
    // refuse with EINVAL; it counts as success.
    return first > last || syscall(SYS_close_range, first, last, 0) == 0 ? 0 : errno;
}

// With 5 and 9 inherited and also_kept 7, this closes 3 to 4, 6, 8, and then 10 upwards.
int close_own_descriptors(int also_kept) {
    unsigned next = 3;  // the lowest number not yet dealt with
    size_t i = 0;
    bool also_pending = also_kept >= 3;
    for (;;) {
        // The kept descriptors in ascending order: also_kept merged into the
        // inherited ones.
        int keep;
        if (also_pending && (i == inherited_count || also_kept <= inherited[i])) {
            keep = also_kept;
            also_pending = false;
        } else if (i < inherited_count) {
            keep = inherited[i++];
        } else {
            break;
        }
        // A number both inherited and also_kept comes up twice; the second time it is below next
        // and is skipped.
        if ((unsigned)keep < next) continue;
        if (close_between(next, (unsigned)keep - 1) != 0)
            return close_own_descriptors_by_listing(also_kept);
        next = (unsigned)keep + 1;
    }
    return close_between(next, ~0u) == 0 ? 0 : close_own_descriptors_by_listing(also_kept);
}
