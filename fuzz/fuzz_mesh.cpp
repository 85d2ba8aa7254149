// The guarded mesh path as the program takes it: the file through the worker, the record back
// through the program's own checks. Whatever the bytes, it answers with a valid record or one
// line of reason; a crash or hang of the importer is the guard's to contain.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatformDecodeRequest request;
    request.kind = kDecodeMesh;
    PlatformDecoded decoded;
    if (PlatformDecodeFile(InputAsFile(data, size, ".x"), request, &decoded)) {
        if (!PlatformMeshRecordValid(decoded.data, decoded.size)) abort();
        PlatformReleaseDecoded(&decoded);
    } else {
        CheckReason(PlatformLastFailure());
    }
    return 0;
}
