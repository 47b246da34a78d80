// The descriptors a started program may see: those this process was given
// by whoever started it, never the runtime's own (the image, the FUSE
// device, libfuse's and the mount helper's sockets).
#ifndef VELORN_RUNTIME_DESCRIPTORS_H
#define VELORN_RUNTIME_DESCRIPTORS_H

// Notes the descriptors open now, before the runtime opens any of its own,
// that would survive exec. Returns 0, or -1 with errno.
int note_inherited_descriptors(void);

// In a forked child, before exec: closes every descriptor above 2 but the
// inherited ones and `also_kept` (-1 for none). Closed rather than marked
// close-on-exec, so that a child stuck in exec reading from the mount holds
// no FUSE device that would keep a dead server's mount waiting. Only
// async-signal-safe calls. Returns 0 or an errno value.
int close_own_descriptors(int also_kept);

// The same through the listing of /proc/self/fd, for kernels without
// close_range (before 5.9) or a sandbox that refuses it.
int close_own_descriptors_by_listing(int also_kept);

#endif
