// The runtime reads libfuse's option numbers with option_vscan in place of
// glibc's sscanf: for the formats libfuse gives, it must store and count
// exactly what glibc's does, and refuse what it cannot read.
#include "option_scan.h"

#include <stdio.h>
#include <string.h>

static int failed = 0;

static int scan(const char* input, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = option_vscan(input, format, args);
    va_end(args);
    return n;
}

// Both readers on one input: their counts, the values and %n must agree.
static void same_as_glibc(const char* format, const char* input) {
    unsigned long long ours[2] = {0x5a5a5a5a5a5a5a5aULL, 0x5a5a5a5a5a5a5a5aULL};
    unsigned long long theirs[2] = {0x5a5a5a5a5a5a5a5aULL, 0x5a5a5a5a5a5a5a5aULL};
    const int n = scan(input, format, &ours[0], &ours[1]);
    const int m = sscanf(input, format, &theirs[0], &theirs[1]);
    if (n != m || memcmp(ours, theirs, sizeof ours) != 0) {
        fprintf(stderr, "FAIL: \"%s\" on \"%s\": %d %llx %llx, glibc %d %llx %llx\n", format, input,
                n, ours[0], ours[1], m, theirs[0], theirs[1]);
        ++failed;
    }
}

int main(void) {
    // The formats libfuse reads numbers with, and the sizes C allows.
    static const char* const formats[] = {
        "%u",           "%i",    "%d",     "%o",   "%x",  "%X",  "max_read=%u",
        "/dev/fd/%u%n", "%lu",   "%lld",   "%hhu", "%hd", "%2u", "%3x",
        "%zu %i",       " %u%%", "%*u %u", "%jd",  "%td",
    };
    static const char* const inputs[] = {
        "0",
        "42",
        "+7",
        "-1",
        "-0",
        " \t 12",
        "017",
        "08",
        "0x1f",
        "0X1F",
        "0xg",
        "1f",
        "ff",
        "4294967295",
        "4294967296",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999999",
        "-99999999999999999999999",
        "12abc",
        "abc",
        "",
        " ",
        "-",
        "+",
        "1 2",
        "5%",
        "/dev/fd/5",
        "/dev/fd/5x",
        "/dev/fd/",
        "/dev/f",
        "/dev/fd/-3",
        "max_read=131072",
        "max_read=",
        "max_read=x",
        "max_read",
        "258",
    };
    for (size_t f = 0; f < sizeof formats / sizeof *formats; ++f)
        for (size_t i = 0; i < sizeof inputs / sizeof *inputs; ++i)
            same_as_glibc(formats[f], inputs[i]);

    // What it cannot read ends the scan, as a mismatch does: the option is
    // refused, never read as something else.
    unsigned value = 7;
    char text[8] = "";
    if (scan("1.5", "%f", &value) != 0 || value != 7 || scan("ab", "%s", text) != 0 ||
        scan("3 x", "%u %c", &value, text) != 1 || value != 3) {
        fprintf(stderr, "FAIL: a directive it cannot read is not refused\n");
        ++failed;
    }
    return failed != 0;
}
