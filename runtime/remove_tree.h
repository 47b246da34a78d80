// Removing what the runtime wrote: a copy, a partial extraction, a leftover.
#ifndef VELORN_RUNTIME_REMOVE_TREE_H
#define VELORN_RUNTIME_REMOVE_TREE_H

// How many folders deep a copy nests below its target; the removal goes that
// deep, and no deeper, so that its recursion stays bounded.
enum { TREE_MAX_DEPTH = 128 };

// Removes path and all it holds; says so if some is left.
void remove_tree(const char* path);

// Removes all that the folder dir_fd holds; -1 with errno if some is left.
// Neither follows a link nor leaves the folder's file system: a mount inside
// is left, with what holds it.
int empty_folder(int dir_fd);

#endif
