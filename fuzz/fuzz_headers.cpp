// Our own parsers of outside bytes, in-process: the image and mesh header checks, the .x layout
// pass, and the program's checks of a worker's records (meshes, images, fonts). None may crash,
// whatever the bytes.
#include <string>

#include "platform/d3dx9/font.h"
#include "platform/decode/client.h"
#include "platform/decode/checks.h"
#include "platform/decode/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    PlatformImageHeader header;
    if (PlatformCheckImage(data, size, 16384, kDecodedBytesLimit, &header, &why)) {
        if (header.width == 0 || header.height == 0 || header.width > 16384 || header.height > 16384)
            __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap();
    }
    why.clear();
    if (!PlatformCheckMesh(data, size, &why) && why.empty()) __builtin_trap();
    // The pass only adds bytes: the file's own come out in their order.
    std::string normalised;
    PlatformMeshLayout layout;
    PlatformNormaliseMesh(data, size, &normalised, &layout);
    size_t kept = 0;
    for (size_t i = 0; i < normalised.size() && kept < size; ++i)
        if (static_cast<uint8_t>(normalised[i]) == data[kept]) ++kept;
    if (kept != size) __builtin_trap();
    PlatformMeshRecordValid(data, size);
    PlatformImageRecordValid(data, size, 16384);
    PlatformFontImpl font;
    if (PlatformReadFontRecord(data, size, &font)) {
        for (const PlatformGlyph& g : font.glyphs)
            if (g.atlasX + g.width > font.atlasWidth || g.atlasY + g.height > font.atlasHeight)
                __builtin_trap();
    }
    return 0;
}
