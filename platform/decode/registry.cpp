// The decoders linked into a process that decodes files itself: the decoder process, the tests
// and the fuzzers (the program links none of this; see decode/client.h).
#include "platform/decode/worker.h"

void PlatformLinkDecoders() {
    platformMeshDecoder = PlatformDecodeMeshBytes;
    platformImageDecoder = PlatformDecodeImageBytes;
    platformFontDecoder = PlatformDecodeFontBytes;
    platformFontPrepare = PlatformPrepareFont;
    platformFontFolders = PlatformFontFolders;
}

namespace {

// Linked in, they are in use before main runs.
const bool linked = (PlatformLinkDecoders(), true);

}  // namespace
