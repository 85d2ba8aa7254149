// Termination requests. See win32/termination.h.
#include "platform/win32/termination.h"

#include <SDL.h>

#include <csignal>

namespace {

const int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the main thread: plain flags of the signal-safe type.
volatile sig_atomic_t loopRuns = 0;
volatile sig_atomic_t requested = 0;
volatile sig_atomic_t requestPending = 0;

// A signal handler may only call what is async-signal-safe: signal and raise are. The raised
// signal is blocked while the handler runs, so it ends the process as the handler returns.
void OnTerminationSignal(int signalNumber) {
    if (loopRuns && !requested) {
        requested = 1;
        requestPending = 1;
        return;
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void PlatformCatchTermination() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kTerminationSignals) sigaction(signalNumber, &action, nullptr);
}

void PlatformMessageLoopRuns() { loopRuns = 1; }

void PlatformMessageLoopEnded() { loopRuns = 0; }

bool PlatformTakeTerminationRequest() {
    if (!requestPending) return false;
    requestPending = 0;
    return true;
}
