// What the runtime's tests on images share: a failed check is printed and
// makes the test fail at its end; a command that cannot run ends it at once.
#ifndef VELORN_TESTS_APPIMAGE_RUNTIME_CHECKS_H
#define VELORN_TESTS_APPIMAGE_RUNTIME_CHECKS_H

#include <stdio.h>
#include <stdlib.h>

static int failed;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAIL %s\n", what);
        failed = 1;
    }
}

static void run(const char* command) {
    if (system(command) != 0) {
        printf("cannot run: %s\n", command);
        exit(2);
    }
}

#endif
