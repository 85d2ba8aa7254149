// Our own parsers of outside bytes, in-process: the image and mesh header checks, the .x layout
// pass, the program's checks of a worker's records (meshes, images, fonts), and the shell worked
// out from a mesh's positions and indices. None may crash, whatever the bytes.
#include <algorithm>
#include <string>

#include "platform/d3dx9/font.h"
#include "platform/d3dx9/shell.h"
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
    // As a mesh: the first byte counts the vertices (three floats each), 16-bit indices follow.
    if (size > 0) {
        size_t vertices = std::min<size_t>(data[0], (size - 1) / 12);
        const uint8_t* indices = data + 1 + vertices * 12;
        size_t indexCount = (size - 1 - vertices * 12) / 2;
        PlatformMeshShell shell;
        if (PlatformShellOf(data + 1, vertices, 12, indices, false, 0, indexCount, &shell) &&
            !(shell.inner > 0.0f && shell.inner <= shell.outer))
            __builtin_trap();
    }
    return 0;
}
