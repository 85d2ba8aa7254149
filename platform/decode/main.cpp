// The decoder process's entry (Linux build only). The program starts it from the file beside
// its own, with the descriptor of its end of their socket as the one argument, and it is the
// broker of decode/client.h: it decodes asset files in limited workers and hands back their data.
// It never opens a window or touches GL, and ends when the program does.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/decode/broker.h"
#include "platform/decode/worker.h"

int main(int argc, char** argv) {
    PlatformLinkDecoders();
    char* end = nullptr;
    long descriptor = argc == 2 ? strtol(argv[1], &end, 10) : -1;
    struct stat info;
    if (argc != 2 || end == argv[1] || *end || descriptor < 3 || descriptor > INT_MAX ||
        fstat(static_cast<int>(descriptor), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        fprintf(stderr, "spaceflight-decoder: this is a part of spaceflight, which starts it; "
                        "run spaceflight instead\n");
        return 2;
    }
    PlatformRunDecoderBroker(static_cast<int>(descriptor));
}
