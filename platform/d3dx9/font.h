// Layer-internal record of an ID3DXFont (Linux build only).
//
// The printable ASCII set (32 to 126) is rasterised once at creation, by the decoder's worker
// (decode/font.cpp), into a one-channel coverage atlas; d3dx9/text.cpp lays each call's glyphs
// out as quads of it, which the device's quad batch draws (d3d9/seam.h).
#pragma once

#include <cstdint>

#include "platform/d3d9/seam.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/decode/records.h"

// The font's atlas and metrics as the worker made them, and what the program keeps besides.
struct PlatformFontImpl : PlatformFontAtlas {
    IDirect3DDevice9* device = nullptr;  // held: the font keeps it alive, as on the platform
    // Between OnLostDevice and OnResetDevice: draws nothing, and no longer counts among the
    // device's default-pool objects that stand in the way of its reset.
    bool lost = false;

    // The atlas as the device's quad batch holds it, made on the first draw (null until then).
    PlatformQuadAtlas* quads = nullptr;
};

// The program's check of a font record (decode/records.h): whole and consistent, every glyph's
// box inside the atlas, the sizes adding up. Fills font's file, metrics, glyphs and atlas when
// it is.
bool PlatformReadFontRecord(const uint8_t* data, size_t size, PlatformFontAtlas* font);

// d3dx9/text.cpp: gives back the font's atlas in the quad batch.
void PlatformReleaseFontText(PlatformFontImpl* font);
