// The runtime's own folders in $TMPDIR (or /tmp): the mount point and the
// private extracted copy.
#ifndef VELORN_RUNTIME_PRIVATE_DIR_H
#define VELORN_RUNTIME_PRIVATE_DIR_H

// How many folders deep a copy nests below its target; remove_tree removes
// trees that deep, and no deeper, so that its recursion stays bounded.
enum { TREE_MAX_DEPTH = 128 };

// $TMPDIR, or /tmp when it is unset or empty.
const char* temporary_folder(void);

// Makes a new folder named stem followed by six random characters and puts
// its resolved path (PATH_MAX bytes) in path. Returns 0, or -1 once said why.
int make_private_dir(const char* stem, char* path);

// Removes path and all it holds, following no link; says so if some is left.
void remove_tree(const char* path);

// Removes all that the folder dir_fd holds, following no link; -1 with errno
// if some is left.
int empty_folder(int dir_fd);

#endif
