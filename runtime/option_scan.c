/*
 * Reads integers out of a string under a scanf-style format; any other conversion ends the scan.
 * option_vscan walks format and input together: for each conversion read_size finds how wide the
 * target is, read_integer parses the digits, and store writes the value through the next pointer
 * argument. The scan stops at the first mismatch, and what was stored by then stays stored.
 */
#include "option_scan.h"

#include <ctype.h>
#include <limits.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// SIZE_LONG serves l, ll, j, z and t alike and is written as unsigned long long, so the targets of
// all five must be that wide.
enum size { SIZE_CHAR, SIZE_SHORT, SIZE_INT, SIZE_LONG };

static const char* read_size(const char* f, enum size* size) {
    *size = SIZE_INT;
    // The doubled letters are tested first; otherwise the second h of "hh" would be taken for the
    // conversion.
    if (f[0] == 'h' && f[1] == 'h') return *size = SIZE_CHAR, f + 2;
    if (f[0] == 'h') return *size = SIZE_SHORT, f + 1;
    if (f[0] == 'l' && f[1] == 'l') return *size = SIZE_LONG, f + 2;
    if (f[0] == 'l' || f[0] == 'j' || f[0] == 'z' || f[0] == 't') return *size = SIZE_LONG, f + 1;
    return f;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Above every base in use, so any other character, the closing NUL included, ends the digits.
    return 99;
}

// One integer field of at most `width` characters (0: no limit), in `base`
// (0: as C writes it, 0x.. or 0.. or decimal). Signed fields saturate as
// strtoll does, unsigned ones as strtoull does, the sign negating the value.
// Returns false where no digit could be read.
static bool read_integer(const char** at, size_t width, int base, bool is_signed,
                         unsigned long long* out) {
    // *at moves only on success, so a failed field leaves the caller's position alone.
    const char* s = *at;
    size_t left = width == 0 ? SIZE_MAX : width;
    bool negative = false;
    // The sign uses up one character of the width.
    if (left > 0 && (*s == '+' || *s == '-')) negative = *s == '-', ++s, --left;
    if (left > 0 && *s == '0' && (base == 0 || base == 16)) {
        // "0x" names hexadecimal only where a hexadecimal digit follows; a
        // bare 0 is read as the number it is.
        if (left > 2 && (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) < 16) {
            s += 2, left -= 2, base = 16;
        } else if (base == 0) {
            // The 0 is not consumed here: the loop below reads it as a digit, so a bare 0 counts
            // as a number. With "%2i", "0x1f" has no room for a digit after the x, so it gives 0
            // and leaves "x1f".
            base = 8;
        }
    }
    if (base == 0) base = 10;
    unsigned long long magnitude = 0;
    bool overflow = false, any = false;
    for (; left > 0 && digit_value(*s) < base; ++s, --left) {
        const unsigned d = (unsigned)digit_value(*s);
        // Tested before multiplying, as the product could wrap. In base 10, 1844674407370955161
        // may still take a 5, which makes ULLONG_MAX, but not a 6. After an overflow the remaining
        // digits are still consumed.
        if (magnitude > (ULLONG_MAX - d) / (unsigned)base)
            overflow = true;
        else
            magnitude = magnitude * (unsigned)base + d;
        any = true;
    }
    if (!any) return false;
    if (is_signed) {
        // The negative range reaches one further. Its end cannot be negated as a positive long
        // long, so the negation goes through magnitude - 1, which also brings "-0" back to 0.
        const unsigned long long limit = negative ? (unsigned long long)LLONG_MAX + 1 : LLONG_MAX;
        if (overflow || magnitude > limit) magnitude = limit;
        *out = negative ? (unsigned long long)(-(long long)(magnitude - 1) - 1) : magnitude;
    } else {
        if (overflow)
            *out = ULLONG_MAX;
        else
            *out = negative ? 0 - magnitude : magnitude;
    }
    *at = s;
    return true;
}

// Narrow targets keep the low bits and do not saturate: 300 under %hhd stores 44. args is a
// pointer so that the caller's list advances with each store.
static void store(va_list* args, enum size size, unsigned long long value) {
    switch (size) {
        case SIZE_CHAR:
            *va_arg(*args, unsigned char*) = (unsigned char)value;
            break;
        case SIZE_SHORT:
            *va_arg(*args, unsigned short*) = (unsigned short)value;
            break;
        case SIZE_INT:
            *va_arg(*args, unsigned*) = (unsigned)value;
            break;
        case SIZE_LONG:
            *va_arg(*args, unsigned long long*) = value;
            break;
    }
}

int option_vscan(const char* input, const char* format, va_list args) {
    va_list ap;
    // The scan consumes this copy and leaves the caller's list where it was.
    va_copy(ap, args);
    const char* s = input;
    int stored = 0;
    const char* f = format;
    while (*f != '\0') {
        // White space in the format matches any run of it in the input, even an empty one, so it
        // cannot fail.
        if (isspace((unsigned char)*f)) {
            while (isspace((unsigned char)*f)) ++f;
            while (isspace((unsigned char)*s)) ++s;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            // For %% f moves to the second percent sign, which is then compared like any literal,
            // after white space in the input is skipped.
            if (*f == '%') {
                ++f;
                while (isspace((unsigned char)*s)) ++s;
            }
            if (*s == '\0') goto input_ended;
            if (*s != *f) break;
            ++s, ++f;
            continue;
        }
        ++f;
        const bool skip = *f == '*';
        if (skip) ++f;
        size_t width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + (size_t)(*f++ - '0');
        enum size size;
        f = read_size(f, &size);
        const char conversion = *f++;
        // %n takes no input, skips no white space and is not counted in the result.
        if (conversion == 'n') {
            if (!skip) store(&ap, size, (unsigned long long)(s - input));
            continue;
        }
        int base;
        switch (conversion) {
            case 'd':
                base = 10;
                break;
            case 'i':
                base = 0;
                break;
            case 'u':
                base = 10;
                break;
            case 'o':
                base = 8;
                break;
            case 'x':
            case 'X':
                base = 16;
                break;
            default:
                // A format that ends inside a conversion comes here too. f is then past the
                // closing NUL, so the loop must not test it again.
                goto done;  // not a number: refused, not misread
        }
        while (isspace((unsigned char)*s)) ++s;
        // White space before a number does not count towards its width.
        if (*s == '\0') goto input_ended;
        unsigned long long value;
        if (!read_integer(&s, width, base, conversion == 'd' || conversion == 'i', &value)) break;
        if (!skip) {
            store(&ap, size, value);
            ++stored;
        }
    }
done:
    va_end(ap);
    return stored;
input_ended:
    va_end(ap);
    // Input that runs out before anything is stored gives -1, while a mismatch at that point gives
    // 0. Skipped fields do not count as stored: "%*d %d" on "5" gives -1.
    return stored == 0 ? -1 : stored;
}
