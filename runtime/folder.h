// Opening a folder by name where someone's FUSE mount may stand: whoever
// serves that mount could leave any question to it unanswered for ever.
#ifndef VELORN_RUNTIME_FOLDER_H
#define VELORN_RUNTIME_FOLDER_H

#include <sys/stat.h>

// Opens the folder `name` in parent for reading, without following a link,
// and only when it is a plain folder of parent's own file system: not a
// mount, nor anything mounted meanwhile. Asks no file system server, so it
// never waits on one. st gets its type, mode, owner, device and inode.
// Returns the descriptor, or -1 with errno (EXDEV for a mount).
int open_folder_at(int parent, const char* name, struct stat* st);

#endif
