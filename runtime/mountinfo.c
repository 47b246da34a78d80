/*
 * Turns a stream in the mountinfo format into entries and answers questions about each one.
 * read_mountinfo passes every complete line to parse_mountinfo_line, which cuts it up in place, so
 * an entry's pointers lie in the line buffer and hold only until the callback returns.
 * mount_folder_name and fuse_mount_of look at nothing but such an entry and their own arguments.
 */
#define _GNU_SOURCE
#include "mountinfo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The kernel writes space, tab, newline and backslash in paths as \ooo.
static void unescape(char* text) {
    // Rewriting in place works because out never gets ahead of in: four characters become one, as
    // \040 becomes 0 * 64 + 4 * 8 + 0 = 32, a space. A first digit of at most 3 keeps the value
    // within a byte.
    char* out = text;
    for (const char* in = text; *in != '\0';) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' &&
            in[3] >= '0' && in[3] <= '7') {
            *out++ = (char)((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 4;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

// ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER-OPTIONS
bool parse_mountinfo_line(char* line, struct mountinfo_entry* entry) {
    char* fields[6];
    char* rest = line;
    for (int i = 0; i < 6; ++i) {
        // strsep sets rest to NULL once it has taken the last field, so NULL here means that the
        // line ends too early.
        fields[i] = strsep(&rest, " ");
        if (rest == NULL) return false;
    }
    for (;;) {
        char* optional = strsep(&rest, " ");
        if (rest == NULL) return false;
        if (strcmp(optional, "-") == 0) break;
    }
    entry->fstype = strsep(&rest, " ");
    if (rest == NULL) return false;
    strsep(&rest, " ");  // the source
    if (rest == NULL || strchr(rest, ' ') != NULL) return false;
    entry->super_options = rest;
    entry->mount_point = fields[4];
    // Only after the split, or a space in the path would pass for a field separator.
    unescape(entry->mount_point);
    return *entry->mount_point == '/' && *entry->fstype != '\0';
}

const char* mount_folder_name(const struct mountinfo_entry* entry, const char* folder) {
    size_t length = strlen(folder);
    if (length > 0 && folder[length - 1] == '/') --length;  // the root folder
    const char* point = entry->mount_point;
    // The slash must follow at once, so that folder /tmp does not match /tmpfile/x. For the root
    // folder length is 0 and only this slash is compared.
    if (strncmp(point, folder, length) != 0 || point[length] != '/') return NULL;
    const char* name = point + length + 1;
    return strncmp(name, MOUNT_FOLDER_STEM, strlen(MOUNT_FOLDER_STEM)) == 0 &&
                   strchr(name, '/') == NULL
               ? name
               : NULL;
}

int read_mountinfo(FILE* file, bool (*each)(const struct mountinfo_entry* entry, void* context),
                   void* context) {
    // A line is as long as the names in it: someone else's mount may have a
    // source of thousands of escaped spaces.
    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    bool stopped = false, cut_off = false;
    while (!stopped && (length = getline(&line, &capacity, file)) > 0) {
        cut_off = line[length - 1] != '\n';
        if (cut_off) break;
        line[length - 1] = '\0';
        struct mountinfo_entry entry;
        if (parse_mountinfo_line(line, &entry)) stopped = !each(&entry, context);
    }
    free(line);
    // getline fails alike at the end and on an error, so the stream's flags tell them apart.
    return !stopped && !cut_off && feof(file) && !ferror(file) ? 0 : -1;
}

bool fuse_mount_of(const struct mountinfo_entry* entry, uid_t uid) {
    if (strcmp(entry->fstype, "fuse") != 0 && strncmp(entry->fstype, "fuse.", 5) != 0) {
        return false;
    }
    char wanted[32];
    snprintf(wanted, sizeof wanted, "user_id=%u", (unsigned)uid);
    size_t length = strlen(wanted);
    for (const char* option = entry->super_options; option != NULL;) {
        // The character after the match is checked too, or user_id=100 would match user_id=1000.
        if (strncmp(option, wanted, length) == 0 &&
            (option[length] == ',' || option[length] == '\0')) {
            return true;
        }
        option = strchr(option, ',');
        if (option != NULL) ++option;
    }
    return false;
}
