/* Real X input for the window tests and benchmarks, sent through XTest as a
 * keyboard and mouse would send it: no delay between events unless asked.
 *
 *   fake_input WINDOW chord KEYSYM...     hold all but the last, tap the last,
 *                                         let go of the rest: a layout switch
 *   fake_input WINDOW type TEXT           type ASCII text, Shift for capitals
 *   fake_input WINDOW click X Y [MS]      click at the window's X,Y; with MS,
 *                                         the pointer rests there first, as a
 *                                         hand's does, and leaves the window
 *                                         MS ms after the click
 *   fake_input WINDOW time-click X Y RX RY RW RH
 *   fake_input WINDOW time-key KEYSYM RX RY RW RH
 *                                         click (or tap the key) and print the
 *                                         milliseconds until the window's
 *                                         rectangle RX,RY RWxRH shows a change
 *   fake_input WINDOW random SECONDS SEED [HEIGHT]
 *                                         random moves, clicks, drags, wheel
 *                                         turns and keys with modifiers held,
 *                                         in the window's top HEIGHT rows
 *                                         (all of it by default; given, no
 *                                         space either, which would press a
 *                                         focused button); prints the seed
 *                                         first and the events sent last
 *
 * Exits 1 when the window goes away (or a change never shows, after 5 s). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static Display* display;
static Window window;
static int window_width, window_height, window_x, window_y;
static int window_gone;

static int note_error(Display* d, XErrorEvent* e) {
    (void)d;
    if (e->error_code == BadWindow || e->error_code == BadMatch || e->error_code == BadDrawable)
        window_gone = 1;
    return 0;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    if (ms <= 0) return;
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
    nanosleep(&t, NULL);
}

/* Where the window is on the screen, and how large. */
static int locate(void) {
    XWindowAttributes a;
    Window child;
    window_gone = 0;
    if (!XGetWindowAttributes(display, window, &a) || window_gone) return 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &window_x, &window_y,
                          &child);
    window_width = a.width;
    window_height = a.height;
    return !window_gone;
}

static void move_to(int x, int y) {
    XTestFakeMotionEvent(display, -1, window_x + x, window_y + y, CurrentTime);
}

static void button(unsigned b, int down) {
    XTestFakeButtonEvent(display, b, down, CurrentTime);
}

static void key(KeySym sym, int down) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code) XTestFakeKeyEvent(display, code, down, CurrentTime);
}

static void focus(void) {
    move_to(window_width / 2, 2);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

static KeySym keysym(const char* name) {
    const KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol) {
        fprintf(stderr, "fake_input: no key %s\n", name);
        exit(2);
    }
    return sym;
}

/* The held keys are down for a while, as a hand's are, and the tapped one
 * goes down and up at once, within one rest of the window's loop. */
static void chord(int count, char** names) {
    focus();
    for (int i = 0; i < count - 1; ++i) key(keysym(names[i]), True);
    XSync(display, False);
    sleep_ms(60);
    key(keysym(names[count - 1]), True);
    key(keysym(names[count - 1]), False);
    XSync(display, False);
    sleep_ms(60);
    for (int i = count - 2; i >= 0; --i) key(keysym(names[i]), False);
    XSync(display, False);
}

static void type(const char* text) {
    focus();
    for (const char* c = text; *c; ++c) {
        char name[2] = {*c, 0};
        const int capital = (*c >= 'A' && *c <= 'Z');
        if (capital) key(XK_Shift_L, True);
        const KeySym sym = *c == ' ' ? XK_space : XStringToKeysym(name);
        key(sym, True);
        key(sym, False);
        if (capital) key(XK_Shift_L, False);
    }
    XSync(display, False);
}

static void click(int x, int y, double leave_after) {
    move_to(x, y);
    if (leave_after >= 0) {
        XSync(display, False);
        sleep_ms(300);
    }
    button(1, True);
    button(1, False);
    XSync(display, False);
    if (leave_after < 0) return;
    sleep_ms(leave_after);
    move_to(window_width + 40, window_height / 2);
    XSync(display, False);
}

/* The rectangle's pixels, or NULL once the window is gone. */
static XImage* grab(int x, int y, int w, int h) {
    window_gone = 0;
    XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
    XSync(display, False);
    if (window_gone && image) {
        XDestroyImage(image);
        return NULL;
    }
    return image;
}

static int same(XImage* a, XImage* b) {
    return memcmp(a->data, b->data, (size_t)a->bytes_per_line * a->height) == 0;
}

/* From the input just sent to the rectangle's first change; the picture is
 * let settle first, with the pointer where the input will be. */
static int time_change(char** rect, void (*send)(void*), void* what) {
    const int x = atoi(rect[0]), y = atoi(rect[1]), w = atoi(rect[2]), h = atoi(rect[3]);
    XSync(display, False);
    sleep_ms(600);
    XImage* before = grab(x, y, w, h);
    if (!before) return 1;
    const double start = now_ms();
    send(what);
    int status = 1;
    for (;;) {
        XImage* image = grab(x, y, w, h);
        if (!image) break;
        const int changed = !same(before, image);
        XDestroyImage(image);
        if (changed) {
            printf("%.1f\n", now_ms() - start);
            status = 0;
            break;
        }
        if (now_ms() - start > 5000) {
            printf("timeout\n");
            break;
        }
    }
    XDestroyImage(before);
    return status;
}

static int click_spot[2];
static void send_click(void* unused) {
    (void)unused;
    click(click_spot[0], click_spot[1], -1);
}
static void send_key(void* sym) {
    key(*(KeySym*)sym, True);
    key(*(KeySym*)sym, False);
    XSync(display, False);
}

static const char* const random_keys[] = {
    "space", "Shift_L", "Shift_R", "Control_L", "Alt_L",          "Super_L",
    "Tab",   "Up",      "Down",    "Left",      "Right",          "Home",
    "End",   "Prior",   "Next",    "BackSpace", "Delete",         "a",
    "K",     "9",       "m",       "Q",         "ISO_Next_Group", "F10",
};
static const int random_key_count = sizeof random_keys / sizeof *random_keys;

static int random_input(double seconds, unsigned seed, int height) {
    printf("seed %u\n", seed);
    fflush(stdout);
    srandom(seed);
    /* The first key is space. */
    const int first_key = height > 0 ? 1 : 0;
    if (height <= 0 || height > window_height) height = window_height;
    char held_keys[sizeof random_keys / sizeof *random_keys] = {0};
    int held_button = 0;
    long events = 0;
    focus();
    const double end = now_ms() + seconds * 1000;
    while (now_ms() < end) {
        const int choice = (int)(random() % 100);
        if (choice < 30) {
            /* Now and then a little outside, as a pointer that slips off. */
            move_to((int)(random() % (window_width + 40)) - 20,
                    (int)(random() % (height + 10)) - 10);
        } else if (choice < 45) {
            if (held_button) {
                button(held_button, False);
                held_button = 0;
            } else {
                held_button = (int)(random() % 3) + 1;
                button(held_button, True);
                if (random() % 2) {
                    button(held_button, False);
                    held_button = 0;
                }
            }
        } else if (choice < 55) {
            const unsigned wheel = (unsigned)(random() % 4) + 4; /* up, down, left, right */
            button(wheel, True);
            button(wheel, False);
        } else {
            const int k = first_key + (int)(random() % (random_key_count - first_key));
            held_keys[k] = !held_keys[k];
            key(XStringToKeysym(random_keys[k]), held_keys[k]);
        }
        ++events;
        if (events % 64 == 0) {
            XSync(display, False);
            if (!locate()) {
                printf("events %ld: the window went away\n", events);
                return 1;
            }
            /* Now a burst, now a pause: frames see both. */
            if (random() % 4 == 0) sleep_ms((double)(random() % 30));
        }
    }
    if (held_button) button(held_button, False);
    for (int k = 0; k < random_key_count; ++k)
        if (held_keys[k]) key(XStringToKeysym(random_keys[k]), False);
    XSync(display, False);
    printf("events %ld\n", events);
    return locate() ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fake_input WINDOW COMMAND ...\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) return 2;
    XSetErrorHandler(note_error);
    window = (Window)strtoul(argv[1], NULL, 0);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return 2;
    if (!locate()) return 1;
    const char* command = argv[2];
    int status = 0;
    if (strcmp(command, "chord") == 0 && argc > 3) {
        chord(argc - 3, argv + 3);
        status = locate() ? 0 : 1;
    } else if (strcmp(command, "type") == 0 && argc == 4) {
        type(argv[3]);
        status = locate() ? 0 : 1;
    } else if (strcmp(command, "click") == 0 && (argc == 5 || argc == 6)) {
        click(atoi(argv[3]), atoi(argv[4]), argc == 6 ? atof(argv[5]) : -1);
        status = locate() ? 0 : 1;
    } else if (strcmp(command, "time-click") == 0 && argc == 9) {
        click_spot[0] = atoi(argv[3]);
        click_spot[1] = atoi(argv[4]);
        move_to(click_spot[0], click_spot[1]);
        status = time_change(argv + 5, send_click, NULL);
    } else if (strcmp(command, "time-key") == 0 && argc == 8) {
        KeySym sym = keysym(argv[3]);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        status = time_change(argv + 4, send_key, &sym);
    } else if (strcmp(command, "random") == 0 && (argc == 5 || argc == 6)) {
        status = random_input(atof(argv[3]), (unsigned)strtoul(argv[4], NULL, 10),
                              argc == 6 ? atoi(argv[5]) : 0);
    } else {
        fprintf(stderr, "fake_input: unknown command %s\n", command);
        status = 2;
    }
    XCloseDisplay(display);
    return status;
}
