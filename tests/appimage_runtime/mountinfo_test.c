// Lines of /proc/self/mountinfo against the runtime's folder /tmp and user
// 1000: which are its mounts, and which of those are this user's FUSE mounts.
#include "mountinfo.h"

#include <stdio.h>
#include <string.h>

struct line_case {
    const char* what;
    const char* line;
    const char* folder;
    const char* name;  // NULL: not one of the runtime's folders, or malformed
    bool users_fuse;
};

static const struct line_case cases[] = {
    {"a user's mount",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw,nosuid,nodev shared:1 - fuse.velorn velorn-appimage "
     "ro,user_id=1000,group_id=1000",
     "/tmp", ".mount_VelornAb12Cd", true},
    {"no optional fields",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw - fuse velorn-appimage ro,user_id=1000", "/tmp",
     ".mount_VelornAb12Cd", true},
    {"root's mount",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw - fuse.velorn velorn ro,user_id=0,group_id=0",
     "/tmp", ".mount_VelornAb12Cd", false},
    {"another user whose id begins alike",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw - fuse.velorn velorn rw,user_id=10000", "/tmp",
     ".mount_VelornAb12Cd", false},
    {"not FUSE", "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw - tmpfs tmpfs rw,user_id=1000", "/tmp",
     ".mount_VelornAb12Cd", false},
    {"a block device's FUSE",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw - fuseblk /dev/sdb1 rw,user_id=1000", "/tmp",
     ".mount_VelornAb12Cd", false},
    {"another name", "45 30 0:52 / /tmp/.mount_Other rw - fuse.other other rw,user_id=1000", "/tmp",
     NULL, false},
    {"a folder deeper",
     "45 30 0:52 / /tmp/x/.mount_VelornAb12Cd rw - fuse.velorn velorn rw,user_id=1000", "/tmp",
     NULL, false},
    {"a folder that only begins alike",
     "45 30 0:52 / /tmpx/.mount_VelornAb12Cd rw - fuse.velorn velorn rw,user_id=1000", "/tmp", NULL,
     false},
    {"spaces escaped",
     "45 30 0:52 / /home/a\\040b/.mount_VelornAb12Cd rw - fuse.velorn velorn rw,user_id=1000",
     "/home/a b", ".mount_VelornAb12Cd", true},
    {"the root folder", "45 30 0:52 / /.mount_VelornAb12Cd rw - fuse.velorn velorn rw,user_id=1000",
     "/", ".mount_VelornAb12Cd", true},
    {"no separator",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw shared:1 fuse.velorn velorn rw,user_id=1000", "/tmp",
     NULL, false},
    {"cut short", "45 30 0:52 / /tmp/.mount_VelornAb12Cd", "/tmp", NULL, false},
    {"empty", "", "/tmp", NULL, false},
};

int main(void) {
    int failures = 0;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const struct line_case* c = &cases[i];
        char line[512];
        snprintf(line, sizeof line, "%s", c->line);
        struct mountinfo_entry entry;
        bool parsed = parse_mountinfo_line(line, &entry);
        const char* name = parsed ? mount_folder_name(&entry, c->folder) : NULL;
        bool users_fuse = name != NULL && fuse_mount_of(&entry, 1000);
        if ((name == NULL) != (c->name == NULL) || (name != NULL && strcmp(name, c->name) != 0) ||
            users_fuse != c->users_fuse) {
            fprintf(stderr, "FAIL %s: name %s, the user's FUSE mount: %d\n", c->what,
                    name != NULL ? name : "(none)", users_fuse);
            ++failures;
        }
    }
    if (failures == 0) printf("mountinfo: %zu cases passed\n", sizeof cases / sizeof *cases);
    return failures == 0 ? 0 : 1;
}
