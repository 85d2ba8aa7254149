// What an X user sees, for the end-to-end tests:
//   x11_probe focus    prints the keyboard focus: "none", "pointer-root" or the window id
//   x11_probe cursor   prints the cursor shown at the pointer: "WxH hot X,Y name NAME"
//   x11_probe hold [--focus]
//                      maps an 800x600 window at 0,0 (taking the focus with --focus), prints
//                      "ready ID" once it is mapped, then "key NAME" for every key it gets,
//                      until it is killed
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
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
    else
        std::fprintf(stderr, "usage: x11_probe focus | cursor | hold [--focus]\n");
    XCloseDisplay(display);
    return code;
}
