/* Preloaded into the panel by bench/first_frame.sh: at the first
 * glfwSwapBuffers, the moment the first frame is handed to the screen, writes
 * the wall-clock time in nanoseconds to $VELORN_FIRST_FRAME_FILE. The panel
 * calls GLFW through its PLT, so this definition comes first. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*);
    static int done;
    if (!real) real = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
    real(window);
    if (done) return;
    done = 1;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* path = getenv("VELORN_FIRST_FRAME_FILE");
    FILE* file = path ? fopen(path, "w") : NULL;
    if (!file) return;
    fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fclose(file);
}
