// Lines of /proc/self/mountinfo against the runtime's folder /tmp and user
// 1000, each read as a file of its own: which are its mounts, and which of
// those are this user's FUSE mounts.
#define _GNU_SOURCE
#include "mountinfo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// 3000 spaces as the kernel writes them: a line of over 12 KB, as another
// user's FUSE mount can make with its source.
#define TEN(x) x x x x x x x x x x
// Three levels of ten repeat the three escaped spaces 1000 times; at four characters a space that
// makes 12000 characters.
#define SPACES_3000 TEN(TEN(TEN("\\040\\040\\040")))

// Feeds single mountinfo lines to read_mountinfo and checks two answers for each: the mount's name
// under the given folder, and whether it is a FUSE mount of user 1000. main turns each line into a
// stream in memory, and the callback note puts what it learns into a struct found, which is then
// compared with the case. The two answers are separate, so a mount can have the right name and
// still belong to someone else.
struct line_case {
    const char* what;
    const char* line;
    const char* folder;
    const char* name;  // NULL: not one of the runtime's folders, or malformed
    bool users_fuse;
};

// Near misses matter most here: user_id=10000 begins with 1000 but is another user, and /tmpx
// begins with /tmp but is another folder. Folders are given unescaped, so \040 in a line has to
// match the plain space in "/home/a b".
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
    {"another user's, with a long source",
     "45 30 0:52 / /tmp/.mount_VelornAb12Cd rw - fuse.x " SPACES_3000 " rw,user_id=1001", "/tmp",
     ".mount_VelornAb12Cd", false},
};

struct found {
    const char* folder;
    // The longest name expected has 19 characters. A name of 64 or more would be cut by snprintf
    // and then fail the comparison.
    char name[64];  // "" for none
    bool users_fuse;
};

static bool note(const struct mountinfo_entry* entry, void* context) {
    struct found* found = context;
    const char* name = mount_folder_name(entry, found->folder);
    // Leaves found as it was, so a line outside the folder ends with no name and users_fuse false.
    if (name == NULL) return true;
    snprintf(found->name, sizeof found->name, "%s", name);
    found->users_fuse = fuse_mount_of(entry, 1000);
    return true;
}

int main(void) {
    int failures = 0;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const struct line_case* c = &cases[i];
        char* text = NULL;
        size_t size = 0;
        FILE* file = open_memstream(&text, &size);
        fprintf(file, "%s\n", c->line);
        // text and size are settled only once the stream is closed, so this comes before fmemopen
        // uses them. The added newline gives even the empty case one byte to read.
        fclose(file);
        file = fmemopen(text, size, "r");
        struct found found = {.folder = c->folder};
        bool whole = read_mountinfo(file, note, &found) == 0;
        fclose(file);
        const char* name = *found.name != '\0' ? found.name : NULL;
        // Whether both names are missing is compared first, so strcmp is reached only when neither
        // is NULL.
        if (!whole || (name == NULL) != (c->name == NULL) ||
            (name != NULL && strcmp(name, c->name) != 0) || found.users_fuse != c->users_fuse) {
            fprintf(stderr, "FAIL %s: read whole: %d, name %s, the user's FUSE mount: %d\n",
                    c->what, whole, name != NULL ? name : "(none)", found.users_fuse);
            ++failures;
        }
        // The second stream read straight from this buffer, so it is freed only after that stream
        // is closed.
        free(text);
    }
    if (failures == 0) printf("mountinfo: %zu cases passed\n", sizeof cases / sizeof *cases);
    return failures == 0 ? 0 : 1;
}
