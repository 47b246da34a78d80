// The lines of /proc/self/mountinfo that name the runtime's mounts, read
// from any stream, so that a table of lines can test it.
#ifndef VELORN_RUNTIME_MOUNTINFO_H
#define VELORN_RUNTIME_MOUNTINFO_H

#include <stdbool.h>
#include <stdio.h>
#include <sys/types.h>

// The prefix of the runtime's mount folders.
#define MOUNT_FOLDER_STEM ".mount_Velorn"

// One line of /proc/self/mountinfo, split in place.
struct mountinfo_entry {
    char* mount_point;  // unescaped
    char* fstype;
    char* super_options;
};

// Splits a line (without its newline) in place; false if it is malformed.
bool parse_mountinfo_line(char* line, struct mountinfo_entry* entry);

// The name of the mount's folder when it lies directly in folder (a resolved
// path) and begins with MOUNT_FOLDER_STEM; otherwise NULL.
const char* mount_folder_name(const struct mountinfo_entry* entry, const char* folder);

// Hands each well-formed line of file, however long, to each(entry,
// context) until it returns false. Returns 0 when every line was read whole
// to the end, or -1: then some mount may not have been seen, and
// nothing may be taken for unmounted.
int read_mountinfo(FILE* file, bool (*each)(const struct mountinfo_entry* entry, void* context),
                   void* context);

// Whether the mount is a FUSE mount that user uid made.
bool fuse_mount_of(const struct mountinfo_entry* entry, uid_t uid);

#endif
