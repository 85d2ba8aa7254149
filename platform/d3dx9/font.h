// Layer-internal record of an ID3DXFont (Linux build only), and what the decoder's worker makes
// of a font (decode/font.cpp).
//
// The printable ASCII set (32 to 126) is rasterised once at creation into a one-channel
// coverage atlas; d3dx9/text.cpp uploads it on the first draw and draws each call's glyphs as
// one batch of quads from a buffer made once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/window.h"

enum { kFontFirstGlyph = 32, kFontLastGlyph = 126, kFontGlyphCount = 95 };

// One glyph's inked box in the atlas, in texels, and where it stands relative to the pen:
// (offsetX, offsetY) is the box's top-left corner from (pen x, line top), in pixels.
struct PlatformGlyph {
    int atlasX = 0, atlasY = 0;
    int width = 0, height = 0;
    int offsetX = 0, offsetY = 0;
    int advance = 0;
};

struct PlatformFontImpl {
    IDirect3DDevice9* device = nullptr;
    std::string file;  // the font file fontconfig chose
    int cellHeight = 0;
    int ascent = 0;  // line top to baseline, pixels
    bool antialiased = true;

    // Coverage atlas, rows top first, one byte a texel (0 none, 255 full).
    int atlasWidth = 0, atlasHeight = 0;
    std::vector<unsigned char> atlas;
    PlatformGlyph glyphs[kFontGlyphCount];

    // GL objects of d3dx9/text.cpp, made on the first draw (0 until then).
    unsigned int texture = 0, vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    int ringNext = 0;  // first free glyph quad of the vertex buffer
};

// What D3DXCreateFontA asks of the decoder's worker (decode/font.cpp), which alone reads
// font files: the face by name, at a cell height, as fontconfig and SDL2_ttf make it.
struct PlatformFontRequest {
    int32_t cellHeight;
    uint32_t weight;
    int32_t italic, antialiased;
    char faceName[128];  // NUL-terminated
};

// What comes back: this head, then kFontGlyphCount PlatformGlyph records, the file name
// (fileSize bytes) and the atlas (atlasWidth x atlasHeight bytes).
struct PlatformFontHead {
    int32_t cellHeight, ascent, atlasWidth, atlasHeight;
    uint32_t fileSize, reserved;
};
// Whole and consistent: every glyph's box inside the atlas, the sizes adding up. Fills font's
// file, metrics, glyphs and atlas when it is.
bool PlatformReadFontRecord(const uint8_t* data, size_t size, PlatformFontImpl* font);

// d3dx9/text.cpp: gives back the GL objects of a font (while a GL context is current).
void PlatformReleaseFontText(PlatformFontImpl* font);
