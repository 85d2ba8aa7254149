// An outside observer of start-up, as a user sees it: starts a command and reports the time
// from just before its exec to the first content on the X screen, that is the first damage to a
// window it maps that leaves a pixel of that window other than black. A benchmark tool, not a
// test; run it on a display of its own whose root is black (Xvfb -br), where nothing else
// draws.
//
// Usage: screen_watch COMMAND [ARG ...]   prints "first frame on screen: N ms" and ends the
// command (SIGKILL) once it has seen it, or after 20 s; exit code 1 when it saw nothing. With
// SCREEN_WATCH_EVENTS set it also prints each map and damage it sees, with its time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Whether the window shows anything but black (every 4th pixel of every 4th row is enough for a
// frame of this scene, whose stars and galaxy cover far more).
bool ShowsContent(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (!image) return false;
    bool content = false;
    for (int y = 0; y < image->height && !content; y += 4)
        for (int x = 0; x < image->width; x += 4)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0) {
                content = true;
                break;
            }
    XDestroyImage(image);
    return content;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window that went away meanwhile

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: screen_watch COMMAND [ARG ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "screen_watch: cannot open the display (is DISPLAY set?)\n");
        return 2;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        fprintf(stderr, "screen_watch: the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    // SCREEN_WATCH_EVENTS=1: each map and damage on stderr, with its time.
    const bool verbose = getenv("SCREEN_WATCH_EVENTS") != nullptr;
    Window root = DefaultRootWindow(display);
    // A command watched before may have left its picture behind for a moment (its windows go
    // when the server sees its connection close): start from a black screen, within 5 s.
    for (double until = Now() + 5.0;;) {
        XClearWindow(display, root);
        XSync(display, False);
        if (!ShowsContent(display, root)) break;
        if (Now() > until) {
            fprintf(stderr, "screen_watch: the screen is not black before the start (run it on "
                            "a display of its own with a black root, Xvfb -br)\n");
            return 2;
        }
        usleep(20000);
    }
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    double start = Now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        fprintf(stderr, "screen_watch: cannot run %s\n", argv[1]);
        _exit(127);
    }
    double seen = -1.0;
    while (seen < 0.0 && Now() - start < 20.0) {
        if (!XPending(display)) {
            pollfd wait = {ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 50);
            if (waitpid(child, nullptr, WNOHANG) == child) {
                child = 0;
                break;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            // Each window it maps is watched from now on; it may already show its frame.
            Window window = event.xmap.window;
            XDamageCreate(display, window, XDamageReportNonEmpty);
            if (ShowsContent(display, window)) seen = Now();
            if (verbose) fprintf(stderr, "%7.1f ms  window 0x%lx mapped\n", (Now() - start) * 1e3, window);
        } else if (event.type == damageEvent + XDamageNotify) {
            auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
            XDamageSubtract(display, damage->damage, None, None);
            if (ShowsContent(display, damage->drawable)) seen = Now();
            if (verbose)
                fprintf(stderr, "%7.1f ms  damage to 0x%lx, %s\n", (Now() - start) * 1e3,
                        damage->drawable, seen >= 0 ? "content" : "black");
        }
    }
    // Its figure taken, the command has nothing more to show (SDL programs may take SIGTERM
    // for a request they need not follow).
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    XCloseDisplay(display);
    if (seen < 0.0) {
        fprintf(stderr, "screen_watch: %s showed nothing on the screen\n", argv[1]);
        return 1;
    }
    printf("first frame on screen: %.1f ms\n", (seen - start) * 1e3);
    return 0;
}
