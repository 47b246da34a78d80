// The numbers in libfuse's mount options, read as sscanf reads them.
#ifndef VELORN_RUNTIME_OPTION_SCAN_H
#define VELORN_RUNTIME_OPTION_SCAN_H

#include <stdarg.h>

// libfuse reads its options' numbers with sscanf ("max_read=%u",
// "/dev/fd/%u%n"). glibc's scanf brings its floating-point, wide-character
// and locale machinery with it, about 94 KB of this static program, for
// formats the runtime never gives. This reads what those formats use, as C's
// sscanf does: literal text, white space, %%, %n, and %d %i %u %o %x %X with
// an optional width and the hh, h, l, ll, j, z and t sizes, and '*' to skip.
// Any other directive ends the scan where it stands, as a mismatch does, so
// that an option it cannot read is refused rather than misread. Returns the
// count of values stored, or -1 if the input ended before any was.
int option_vscan(const char* input, const char* format, va_list args);

#endif
