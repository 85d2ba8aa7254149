// The worker's mesh decoder in-process: the header checks, Assimp and our gathering, with no
// guard around them. It finds what the guard must contain (crashes inside Assimp) and any fault
// of our own code after the importer; it is not run in CI, where its library findings would fail.
#include <string>

#include "platform/decode/client.h"
#include "platform/decode/records.h"
#include "platform/decode/worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatformDecodeRequest request;
    request.kind = kDecodeMesh;
    PlatformDecodeOutput out;
    std::string why;
    if (PlatformDecodeMeshBytes(data, size, request, &out, &why) &&
        !PlatformMeshRecordValid(reinterpret_cast<const uint8_t*>(out.data()), out.size()))
        __builtin_trap();
    return 0;
}
