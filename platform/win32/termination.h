// Termination requests of the Linux build (SIGTERM, SIGINT, SIGHUP). While the message loop
// runs, the first request closes every window, as a close from the window manager does, so that
// the program ends through its own quit and releases what it holds. Before the loop (start-up,
// which may wait on the display or on the decoder process) and after it (shutdown), and at any
// later request (the first did not end it), the process ends at once, of the signal.
// Implementation: win32/termination.cpp.
#pragma once

// Installed at process entry, before SDL starts (SDL then installs no handlers of its own).
void PlatformCatchTermination();

// PeekMessageA tells when the loop reads messages and when it took the quit message.
void PlatformMessageLoopRuns();
void PlatformMessageLoopEnded();

// True once, after the request that came while the loop ran.
bool PlatformTakeTerminationRequest();
