// The worker's image decoder in-process: the header checks, libpng, libjpeg and SDL2's BMP
// reader, with no guard around them (see fuzz_mesh_raw.cpp).
#include <string>

#include "platform/decode/client.h"
#include "platform/decode/records.h"
#include "platform/decode/worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    request.largestTexture = 16384;
    PlatformDecodeOutput out;
    std::string why;
    if (PlatformDecodeImageBytes(data, size, request, &out, &why) &&
        !PlatformImageRecordValid(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 16384))
        __builtin_trap();
    return 0;
}
