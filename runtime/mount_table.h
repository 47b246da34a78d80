// Whether the mount helper could take a mount down again here. An ordinary
// user's `fusermount3 -u` (and fusermount's) unmounts only a mount that
// /etc/mtab lists as that user's, and lists none itself: /etc/mtab must be
// the kernel's own list of mounts, as it is where it links to
// /proc/self/mounts. Where it is missing (some containers and minimal
// systems), a mount made would stay after the run.
#ifndef VELORN_RUNTIME_MOUNT_TABLE_H
#define VELORN_RUNTIME_MOUNT_TABLE_H

// Where the helper reads the mounts.
#define MOUNT_TABLE "/etc/mtab"

// Why the helper could not find a mount in the table at path (MOUNT_TABLE
// but in tests), or NULL when it could.
const char* mount_table_problem(const char* path);

#endif
