// What runs killed outright leave in the temporary folder: FUSE mounts whose
// server is gone ("Transport endpoint is not connected") and empty mount
// folders. Each start clears this user's, and never touches a mount or a
// folder that a running copy still uses.
#ifndef VELORN_RUNTIME_LEFTOVERS_H
#define VELORN_RUNTIME_LEFTOVERS_H

// Takes down this user's dead mounts in folder (the runtime's temporary
// folder) and removes the empty mount folders that no running copy has
// claimed. program is the mount helper, or NULL; a user needs it to unmount.
void clear_leftovers(const char* folder, const char* program);

// Takes dir, a new mount folder, for this process: a start that clears
// leftovers leaves it alone while fd stays open. Returns the claim's
// descriptor, or -1 with errno (ENOENT when the folder is gone already).
int claim_mount_folder(const char* dir);

#endif
