// What runs killed outright leave in the temporary folder: FUSE mounts whose
// server is gone ("Transport endpoint is not connected"), empty mount
// folders, and the copies of runs from an extracted copy. Each start clears
// this user's, and never touches a mount or a folder that a running copy
// still uses, nor waits on anyone's mount.
#ifndef VELORN_RUNTIME_LEFTOVERS_H
#define VELORN_RUNTIME_LEFTOVERS_H

// The prefix of the runtime's private copies.
#define COPY_FOLDER_STEM ".extract_Velorn"

// The suffix of the marker that says a dead mount of that name was reported.
#define REPORTED_SUFFIX ".reported"

// Takes down this user's dead mounts in folder (the runtime's temporary
// folder) and removes the empty mount folders that no running copy has
// claimed. program is the mount helper, or NULL where it cannot unmount; a
// user needs it to unmount. A dead mount that stays is reported once.
void clear_leftover_mounts(const char* folder, const char* program);

// Removes the copies in folder that no running copy has claimed.
void clear_leftover_copies(const char* folder);

#endif
