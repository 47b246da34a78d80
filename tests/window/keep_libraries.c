/* Preloaded into the window tests' processes: libraries are never unloaded.
 * The OpenGL driver and the X11 helpers that GLFW loads at run time are
 * closed again before the process exits; LeakSanitizer then sees the blocks
 * their globals still held as leaks of an unknown module. Keeping them
 * mapped lets the leak check cover the panel without that noise. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
