// Which files at the place of /etc/mtab let the mount helper find a mount
// again: the kernel's own list, however it is linked to, and nothing else,
// a copy of it, another file of /proc or a FIFO included (which must not
// hold the check up).
#define _GNU_SOURCE
#include "mount_table.h"

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checks.h"

struct table_case {
    const char* what;
    // The table is a symbolic link to this (from / when relative); NULL:
    // made below.
    const char* link_to;
    const char* problem;  // NULL: the helper finds its mounts there
};

static const char missing[] = "/etc/mtab is missing";
static const char not_kernels[] = "/etc/mtab is not the kernel's list of mounts";

static const struct table_case cases[] = {
    {"a link to /proc/self/mounts", "/proc/self/mounts", NULL},
    {"a link to /proc/mounts", "/proc/mounts", NULL},
    {"a relative link, as Debian makes it", "proc/self/mounts", NULL},
    {"a dangling link", "/nonexistent/mounts", missing},
    {"a link to mountinfo", "/proc/self/mountinfo", not_kernels},
    {"a link to another file of /proc", "/proc/self/status", not_kernels},
    {"a link to /proc itself", "/proc", not_kernels},
    {"a copy of the kernel's list", NULL, not_kernels},
    {"a FIFO", NULL, not_kernels},
    {"nothing there", NULL, missing},
};

int main(void) {
    const char* tmp = getenv("TMPDIR");
    char dir[4096];
    snprintf(dir, sizeof dir, "%s/mount_table_test.XXXXXX", tmp != NULL && *tmp ? tmp : "/tmp");
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 2;
    }
    char command[8192];
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const struct table_case* c = &cases[i];
        char table[4200], target[8192] = "";
        snprintf(table, sizeof table, "%s/%zu", dir, i);
        if (c->link_to != NULL && *c->link_to != '/') {
            // As many steps up as the link lies below /.
            for (const char* p = table; (p = strchr(p + 1, '/')) != NULL;) strcat(target, "../");
        }
        if (c->link_to != NULL) {
            strcat(target, c->link_to);
            check(symlink(target, table) == 0, c->what);
        } else if (strcmp(c->what, "a FIFO") == 0) {
            check(mkfifo(table, 0600) == 0, c->what);
        } else if (strcmp(c->what, "nothing there") != 0) {
            snprintf(command, sizeof command, "cat /proc/self/mounts >'%s'", table);
            run(command);
        }
        const char* problem = mount_table_problem(table);
        bool right = (problem == NULL && c->problem == NULL) ||
                     (problem != NULL && c->problem != NULL && strcmp(problem, c->problem) == 0);
        if (!right) printf("%s: %s\n", c->what, problem != NULL ? problem : "(no problem)");
        check(right, c->what);
    }
    snprintf(command, sizeof command, "rm -rf '%s'", dir);
    run(command);
    if (!failed) printf("mount_table: %zu cases passed\n", sizeof cases / sizeof *cases);
    return failed;
}
