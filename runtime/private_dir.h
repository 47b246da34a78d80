// The runtime's own folders in $TMPDIR (or /tmp): the mount point and the
// private extracted copy.
#ifndef VELORN_RUNTIME_PRIVATE_DIR_H
#define VELORN_RUNTIME_PRIVATE_DIR_H

// $TMPDIR, or /tmp when it is unset or empty.
const char* temporary_folder(void);

// Makes a new folder named stem followed by six random characters and puts
// its resolved path (PATH_MAX bytes) in path. Returns 0, or -1 once said why.
int make_private_dir(const char* stem, char* path);

// The same in the temporary folder, claimed for this process: a start that
// clears leftovers leaves it alone while the returned descriptor stays open.
// Returns the descriptor, or -1 once said why.
int make_claimed_dir(const char* stem, char* path);

#endif
