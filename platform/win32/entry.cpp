// The process entry of the Linux build: the program itself starts at WinMain.
#include "platform/decode/client.h"
#include "platform/win32/termination.h"
#include "platform/win32/window.h"

#include <cstdio>

int main() {
    // Asset decoders run in workers forked from this broker, forked now while the program has
    // one thread (see decode/client.h).
    PlatformStartDecoderBroker();
    // Before SDL starts: it would install handlers of its own that only queue a quit event,
    // which nothing reads until the message loop runs.
    PlatformCatchTermination();
    // One line per message even when the output is a pipe or a log file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
