// Stand-ins for the parts of libfuse and glibc that the runtime never uses
// but that libfuse's members name, so that the static link leaves them out.
// Each definition takes the place of an archive member; should a library's
// next version pull that member in for another symbol, the link fails on the
// duplicate definition rather than growing in silence.
#include <errno.h>
#include <fuse3/fuse_lowlevel.h>
#include <stdarg.h>
#include <stddef.h>

#include "option_scan.h"

// libfuse's option parser and its /dev/fd/N check read numbers with sscanf:
// glibc's would bring its floating-point, wide-character and locale parts,
// about 94 KB. Nothing else here calls it.
int __isoc99_sscanf(const char* input, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = option_vscan(input, format, args);
    va_end(args);
    return n;
}

// libfuse's request loop hands CUSE_INIT, the first message of a character
// device served from user space, to its CUSE half, which names the helpers
// of the high-level API and with them module loading (dlopen), iconv and the
// locales: about 114 KB. The runtime serves a filesystem on /dev/fuse, where
// the kernel sends no CUSE_INIT; one that came would be refused.
void cuse_lowlevel_init(fuse_req_t req, fuse_ino_t nodeid, const void* inarg);
void cuse_lowlevel_init(fuse_req_t req, fuse_ino_t nodeid, const void* inarg) {
    (void)nodeid, (void)inarg;
    fuse_reply_err(req, ENOSYS);
}
