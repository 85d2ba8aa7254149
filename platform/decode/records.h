// The three records a decoder's worker hands back to the program (Linux build only): what a
// mesh file, an image file and a font request become. The worker writes them (decode/mesh.cpp,
// decode/image.cpp, decode/font.cpp); the program checks each whole before it builds anything
// from it (PlatformMeshRecordValid, PlatformImageRecordValid, PlatformReadFontRecord), since a
// worker that a hostile file took over may write anything. Plain fixed-size fields only: no
// pointers, nothing of the platform's own types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Meshes: head, corners, faces, then per material its entry, then the names ---------------

namespace mesh_record {

struct Corner {
    float position[3];
    float normal[3];
    uint32_t color;  // A8R8G8B8
    float texCoord[2];
};

struct Face {
    uint32_t attribute;
    uint32_t corner[3];
};

// A material's colours (red, green, blue, alpha) and specular power, in the order of the
// platform's material record.
struct Colors {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};

struct Material {
    Colors colors;
    std::string textureName;
};

// What both sides make of a mesh: the worker gathers it from the file, the program reads it
// back from the record.
struct Gathered {
    bool normals = false, colors = false, texCoords = false;
    std::vector<Corner> corners;
    std::vector<Face> faces;
    std::vector<Material> materials;
};

struct RecordHead {
    uint32_t flags;  // 1 normals, 2 colours, 4 texture coordinates
    uint32_t reserved;
    uint64_t corners, faces, materials, namesSize;
};

struct MaterialEntry {
    Colors colors;
    uint32_t nameSize;
};

}  // namespace mesh_record

// The program's check of a mesh record: whole, every size and index inside it, and at least one
// face (d3dx9/mesh.cpp).
bool PlatformMeshRecordValid(const uint8_t* data, size_t size);

// ---- Images: this head, then height rows of width texels of R, G, B, A bytes ------------------
//
// In the byte order GL's RGBA8 storage keeps, so that the rows go up as they are: from the
// platform's B, G, R, A order the driver would reorder every texel.

struct PlatformImageHead {
    uint32_t width, height, alpha, reserved;
};

// The program's check of an image record: whole, and no side beyond largestTexture
// (d3dx9/texture.cpp).
bool PlatformImageRecordValid(const uint8_t* data, size_t size, uint32_t largestTexture);

// ---- Fonts: the printable ASCII set rasterised into a one-channel coverage atlas --------------

enum { kFontFirstGlyph = 32, kFontLastGlyph = 126, kFontGlyphCount = 95 };

// One glyph's inked box in the atlas, in texels, and where it stands relative to the pen:
// (offsetX, offsetY) is the box's top-left corner from (pen x, line top), in pixels.
struct PlatformGlyph {
    int atlasX = 0, atlasY = 0;
    int width = 0, height = 0;
    int offsetX = 0, offsetY = 0;
    int advance = 0;
};

// A font as the worker makes it and the program draws from it.
struct PlatformFontAtlas {
    std::string file;  // the font file fontconfig chose
    int cellHeight = 0;
    int ascent = 0;  // line top to baseline, pixels
    bool antialiased = true;

    // Coverage atlas, rows top first, one byte a texel (0 none, 255 full).
    int atlasWidth = 0, atlasHeight = 0;
    std::vector<unsigned char> atlas;
    PlatformGlyph glyphs[kFontGlyphCount];
};

// What D3DXCreateFontA asks of the worker, which alone reads font files: the face by name, at a
// cell height, as fontconfig and SDL2_ttf make it.
struct PlatformFontRequest {
    int32_t cellHeight;
    uint32_t weight;
    int32_t italic, antialiased;
    char faceName[128];  // NUL-terminated
};

// What comes back: this head, then kFontGlyphCount PlatformGlyph records, the file name
// (fileSize bytes) and the atlas (atlasWidth x atlasHeight bytes). The program's check of it is
// PlatformReadFontRecord (d3dx9/font.h).
struct PlatformFontHead {
    int32_t cellHeight, ascent, atlasWidth, atlasHeight;
    uint32_t fileSize, reserved;
};
