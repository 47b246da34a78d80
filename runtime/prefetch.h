// Files pushed into the kernel's page cache of the mount as they are opened,
// whole, from a thread of their own: a program and its libraries are mapped
// and then faulted in page by page, at random across their length, and each
// fault the kernel sends the server would cost a decompression of the block
// around it while the program waits. Pushed ahead, the pages are there.
#ifndef VELORN_RUNTIME_PREFETCH_H
#define VELORN_RUNTIME_PREFETCH_H

#include <fuse3/fuse_lowlevel.h>
#include <stdint.h>

struct prefetch;
struct reader;

// Starts the pushing thread for the session, with a reader of its own beside
// `serving`, the serving thread's, which outlives it. NULL when it cannot
// start: the mount is then served as it is asked, which is all that is lost.
struct prefetch* prefetch_start(struct fuse_session* session, struct reader* serving);

// From the serving thread, once a file's open has been answered: queues it,
// the newest first, unless it was queued before. Never waits on a push.
void prefetch_opened(struct prefetch* p, fuse_ino_t ino, uint64_t ref);

// Ends the thread and frees everything. Called while the session is still
// served: a push may wait on a page that a read being answered holds.
void prefetch_stop(struct prefetch* p);

#endif
