// Process entry: the window, start-up, the main loop and shutdown.
#include "app/frame.h"
#include "app/shell.h"
#include "overlay/capture.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    HWND window = CreateMainWindow(instance);
    if (!window) return 1;
    ShowWindow(window, showCommand);
    if (!StartUp(window, instance)) {
        // StartUp can fail halfway, with some objects created and others still null. Both calls
        // test each pointer before using it, so they also clean up after a partial start.
        ReleaseResources();
        ReleaseRemainingObjects();
        return 1;
    }
    CreateCaptureTarget();
    int exitCode = RunMainLoop(window, RenderFrame);
    ReleaseResources();
    ReleaseRemainingObjects();
    return exitCode;
}
