#define _GNU_SOURCE
#include "notice.h"

#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "io.h"

int notice_fd = STDERR_FILENO;

// Names from the image may carry control characters, so every message is
// made safe for a terminal before it is written.
void say(const char* format, ...) {
    static const char prefix[] = "Velorn AppImage: ";
    char line[2048];
    memcpy(line, prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    vsnprintf(line + sizeof prefix - 1, sizeof line - sizeof prefix, format, args);
    va_end(args);
    size_t length = strlen(line);
    for (size_t i = 0; i < length;) {
        const unsigned char c = (unsigned char)line[i];
        size_t size = c < 0x80                 ? 1
                      : c >= 0xc2 && c <= 0xdf ? 2
                      : c >= 0xe0 && c <= 0xef ? 3
                      : c >= 0xf0 && c <= 0xf4 ? 4
                                               : 0;
        for (size_t k = 1; k < size; ++k) {
            if (i + k >= length || ((unsigned char)line[i + k] & 0xc0) != 0x80) size = 0;
        }
        // C0, DEL, the C1 controls U+0080 to U+009F, and any byte that is
        // not UTF-8 (a lone 0x9b is a control to some terminals).
        const bool control =
            c < 0x20 || c == 0x7f || (size == 2 && c == 0xc2 && (unsigned char)line[i + 1] <= 0x9f);
        if (size == 0 || control) {
            memset(line + i, '?', size == 0 ? 1 : size);
            i += size == 0 ? 1 : size;
        } else {
            i += size;
        }
    }
    line[length++] = '\n';
    if (notice_fd >= 0) write_all(notice_fd, line, length);
}
