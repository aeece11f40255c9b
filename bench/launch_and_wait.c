/* Starts a program and reports, event-driven, when its window titled TITLE (a
 * substring of WM_NAME or _NET_WM_NAME) is mapped on the X display; then waits for
 * the program to end.
 *   launch_and_wait TITLE PROGRAM [ARG...]
 * prints "window SECONDS PID" on standard output once the window is viewable. Run it
 * without a window manager, so top-level windows are the root's own children. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int titled(Display* d, Window w, const char* title)
{
    int found = 0;
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        found = strstr(name, title) != NULL;
        XFree(name);
    }
    if (found) return 1;
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        found = strstr((char*)data, title) != NULL;
        XFree(data);
    }
    return found;
}

static int viewable(Display* d, Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

/* A window may be gone by the time it is asked about (one mapped and destroyed at once):
 * Xlib's default handler would end the program on that error; such a window is simply
 * not the one waited for. */
static int ignore_error(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: launch_and_wait TITLE PROGRAM [ARG...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "launch_and_wait: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    double started = now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        Window w = 0;
        if (e.type == MapNotify) {
            w = e.xmap.window;
            XSelectInput(d, w, PropertyChangeMask);  /* the title may come after the map */
        } else if (e.type == PropertyNotify) {
            w = e.xproperty.window;
        }
        if (w && viewable(d, w) && titled(d, w, argv[1])) break;
    }
    printf("window %.4f %d\n", now() - started, (int)child);
    fflush(stdout);
    int status = 0;
    waitpid(child, &status, 0);
    return 0;
}
