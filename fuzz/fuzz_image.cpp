// The guarded image path as the program takes it: the file through the worker, the pixels back
// through the program's own checks. Whatever the bytes, it answers with a valid record or one
// line of reason; a crash or hang of an image decoder is the guard's to contain.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatformDecodeRequest request;
    request.kind = kDecodeImage;
    request.largestTexture = 16384;
    PlatformDecoded decoded;
    if (PlatformDecodeFile(InputAsFile(data, size, ".jpg"), request, &decoded)) {
        if (!PlatformImageRecordValid(decoded.data, decoded.size, request.largestTexture)) abort();
        PlatformReleaseDecoded(&decoded);
    } else {
        CheckReason(PlatformLastFailure());
    }
    return 0;
}
