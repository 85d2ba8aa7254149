// What an X user sees, for the end-to-end tests:
//   x11_probe focus    prints the keyboard focus: "none", "pointer-root" or the window id
//   x11_probe cursor   prints the cursor shown at the pointer: "WxH hot X,Y name NAME"
//   x11_probe hold [--focus]
//                      maps an 800x600 window at 0,0 (taking the focus with --focus), prints
//                      "ready ID" once it is mapped, then "key NAME" for every key it gets,
//                      until it is killed
//   x11_probe under    prints the id of the deepest window under the pointer (the one a click
//                      there goes to), or "root"
//   x11_probe close ID asks the window manager to close window ID, as its close button does
//   x11_probe hold-maps
//                      a window manager that never maps a window: takes the map requests of
//                      the screen's top-level windows and lets them be; prints "ready" once it
//                      has them, until it is killed
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int ShowFocus(Display* display) {
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None)
        std::printf("none\n");
    else if (focus == PointerRoot)
        std::printf("pointer-root\n");
    else
        std::printf("0x%lx\n", focus);
    return 0;
}

int ShowCursorImage(Display* display) {
    int eventBase, errorBase;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "x11_probe: the X server has no XFIXES extension\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        std::fprintf(stderr, "x11_probe: the X server gave no cursor image\n");
        return 1;
    }
    std::printf("%dx%d hot %d,%d name %s\n", image->width, image->height, image->xhot,
                image->yhot, image->name && *image->name ? image->name : "-");
    XFree(image);
    return 0;
}

int HoldWindow(Display* display, bool takeFocus) {
    Window root = DefaultRootWindow(display);
    Window window = XCreateSimpleWindow(display, root, 0, 0, 800, 600, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    if (takeFocus) XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    std::printf("ready 0x%lx\n", window);
    std::fflush(stdout);
    for (;;) {
        XNextEvent(display, &event);
        if (event.type != KeyPress) continue;
        KeySym key = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(key);
        std::printf("key %s\n", name ? name : "?");
        std::fflush(stdout);
    }
}

int ShowWindowUnderPointer(Display* display) {
    Window root = DefaultRootWindow(display), at = root, child = None, ignored;
    int rootX, rootY, x, y;
    unsigned int mask;
    while (XQueryPointer(display, at, &ignored, &child, &rootX, &rootY, &x, &y, &mask) &&
           child != None)
        at = child;
    if (at == root)
        std::printf("root\n");
    else
        std::printf("0x%lx\n", at);
    return 0;
}

int AskToClose(Display* display, const char* id) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(id, nullptr, 0);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or a tool acting for the user
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    return 0;
}

int HoldMaps(Display* display) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    XEvent event;
    for (;;) XNextEvent(display, &event);
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_probe: cannot open the display %s\n", XDisplayName(nullptr));
        return 1;
    }
    int code = 2;
    if (std::strcmp(command, "focus") == 0)
        code = ShowFocus(display);
    else if (std::strcmp(command, "cursor") == 0)
        code = ShowCursorImage(display);
    else if (std::strcmp(command, "hold") == 0)
        code = HoldWindow(display, argc > 2 && std::strcmp(argv[2], "--focus") == 0);
    else if (std::strcmp(command, "under") == 0)
        code = ShowWindowUnderPointer(display);
    else if (std::strcmp(command, "close") == 0 && argc > 2)
        code = AskToClose(display, argv[2]);
    else if (std::strcmp(command, "hold-maps") == 0)
        code = HoldMaps(display);
    else
        std::fprintf(stderr, "usage: x11_probe focus | cursor | hold [--focus] | under | close ID"
                             " | hold-maps\n");
    XCloseDisplay(display);
    return code;
}
