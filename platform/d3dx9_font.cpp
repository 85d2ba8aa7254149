// ID3DXFont over SDL2_ttf, with the face name resolved through fontconfig.
//
// A positive height is the font's cell height (ascent + descent), as the platform reads it:
// the face is opened at the em size that makes its ascent plus descent exactly that many pixels.
// Creation also rasterises the printable ASCII set into the font's coverage atlas.
#include "platform/d3dx9_font.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The file of the installed face that fontconfig matches best to the name; "Courier New"
// finds a metric-compatible monospaced face (Liberation Mono from fonts-liberation).
std::string FindFontFile(const char* faceName, UINT weight, BOOL italic) {
    if (!FcInit()) return "";
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(faceName ? faceName : ""));
    if (!pattern) return "";
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 700 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

// Opens file so that ascent + descent is cellHeight pixels. SDL_ttf sizes a face by
// points x dpi / 72 pixels per em; at 1 dpi the em size is set in steps of 1/72 pixel.
// *ascent is the platform's: the face's ascent share of the cell, rounded to a whole pixel
// (SDL_ttf rounds its own up, which would put the baseline a pixel low).
TTF_Font* OpenAtCellHeight(const std::string& file, int cellHeight, int* ascent) {
    const int probeEm = 1000;
    TTF_Font* probe = TTF_OpenFontDPI(file.c_str(), probeEm, 72, 72);
    if (!probe) return nullptr;
    int probeAscent = TTF_FontAscent(probe);
    int probeCell = probeAscent - TTF_FontDescent(probe);
    TTF_CloseFont(probe);
    if (probeCell <= 0) return nullptr;
    *ascent = static_cast<int>(std::lround(static_cast<double>(probeAscent) * cellHeight / probeCell));
    double em = static_cast<double>(cellHeight) * probeEm / probeCell;
    int points = static_cast<int>(std::lround(em * 72.0));
    return TTF_OpenFontDPI(file.c_str(), points, 1, 1);
}

// One glyph rendered by SDL_ttf as 8-bit coverage, trimmed to its inked box. The rendered
// surface's top row is the line top and its left column the pen position (or the glyph's left
// edge when it reaches left of the pen).
struct GlyphImage {
    PlatformGlyph glyph;
    std::vector<unsigned char> coverage;  // width x height, rows top first
};

bool RenderGlyph(TTF_Font* face, int character, bool antialiased, GlyphImage* image) {
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    if (TTF_GlyphMetrics32(face, character, &minX, &maxX, &minY, &maxY, &advance) != 0)
        return false;
    image->glyph = PlatformGlyph{};
    image->glyph.advance = advance;
    image->coverage.clear();
    if (character == ' ') return true;
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(face, character, SDL_Color{255, 255, 255, 255});
    if (!rendered) return false;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!argb) return false;
    auto alphaAt = [argb](int x, int y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const char*>(argb->pixels) +
                                                            y * argb->pitch);
        return static_cast<unsigned char>(row[x] >> 24);
    };
    int left = argb->w, right = -1, top = argb->h, bottom = -1;
    for (int y = 0; y < argb->h; ++y)
        for (int x = 0; x < argb->w; ++x)
            if (alphaAt(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right >= 0) {
        PlatformGlyph& glyph = image->glyph;
        glyph.width = right - left + 1;
        glyph.height = bottom - top + 1;
        glyph.offsetX = left + std::min(0, minX);
        glyph.offsetY = top;
        image->coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                unsigned char a = alphaAt(left + x, top + y);
                if (!antialiased) a = a >= 128 ? 255 : 0;
                image->coverage[static_cast<size_t>(y) * glyph.width + x] = a;
            }
    }
    SDL_FreeSurface(argb);
    return true;
}

// Packs the printable ASCII set into the font's atlas: 16 slots a row, each slot the largest
// inked box plus one texel of gap, so linear or nearest reads never bleed between glyphs.
bool BuildAtlas(PlatformFontImpl* font) {
    std::vector<GlyphImage> images(kFontGlyphCount);
    int slotWidth = 1, slotHeight = 1;
    for (int i = 0; i < kFontGlyphCount; ++i) {
        if (!RenderGlyph(font->face, kFontFirstGlyph + i, font->antialiased, &images[i]))
            return false;
        slotWidth = std::max(slotWidth, images[i].glyph.width + 1);
        slotHeight = std::max(slotHeight, images[i].glyph.height + 1);
    }
    const int columns = 16;
    const int rows = (kFontGlyphCount + columns - 1) / columns;
    font->atlasWidth = columns * slotWidth;
    font->atlasHeight = rows * slotHeight;
    font->atlas.assign(static_cast<size_t>(font->atlasWidth) * font->atlasHeight, 0);
    for (int i = 0; i < kFontGlyphCount; ++i) {
        PlatformGlyph glyph = images[i].glyph;
        // SDL_ttf draws the baseline at its own ascent below the line top; ours is the platform's.
        glyph.offsetY += font->ascent - TTF_FontAscent(font->face);
        glyph.atlasX = (i % columns) * slotWidth;
        glyph.atlasY = (i / columns) * slotHeight;
        for (int y = 0; y < glyph.height; ++y)
            std::copy_n(&images[i].coverage[static_cast<size_t>(y) * glyph.width], glyph.width,
                        &font->atlas[static_cast<size_t>(glyph.atlasY + y) * font->atlasWidth +
                                     glyph.atlasX]);
        font->glyphs[i] = glyph;
    }
    return true;
}

}  // namespace

ID3DXFont::~ID3DXFont() {
    if (!impl) return;
    PlatformReleaseFontText(impl);
    if (impl->face) TTF_CloseFont(impl->face);
    delete impl;
}

HRESULT D3DXCreateFontA(LPDIRECT3DDEVICE9 device, INT height, UINT, UINT weight, UINT, BOOL italic,
                        DWORD, DWORD, DWORD quality, DWORD, LPCSTR faceName, LPD3DXFONT* font) {
    if (!font) return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (!device) {
        PlatformSetFailure("a font needs a device");
        return D3DERR_INVALIDCALL;
    }
    if (!TTF_WasInit() && TTF_Init() != 0) {
        PlatformSetFailure("the font library cannot start (%s)", TTF_GetError());
        return E_FAIL;
    }
    std::string file = FindFontFile(faceName, weight, italic);
    if (file.empty()) {
        PlatformSetFailure("no installed font matches \"%s\"; install fonts-liberation",
                           faceName ? faceName : "");
        return D3DXERR_INVALIDDATA;
    }
    // A negative height is the character height without the internal leading; both are
    // taken as the cell height here, which is what our one caller asks for.
    int cellHeight = height < 0 ? -height : height;
    if (cellHeight == 0) cellHeight = 16;
    int ascent = 0;
    TTF_Font* face = OpenAtCellHeight(file, cellHeight, &ascent);
    if (!face) {
        PlatformSetFailure("the font file %s cannot be opened (%s)", file.c_str(), TTF_GetError());
        return D3DXERR_INVALIDDATA;
    }
    TTF_SetFontHinting(face, TTF_HINTING_NORMAL);
    ID3DXFont* created = new ID3DXFont();
    created->impl = new PlatformFontImpl();
    created->impl->device = device;
    created->impl->face = face;
    created->impl->file = file;
    created->impl->cellHeight = cellHeight;
    created->impl->ascent = ascent;
    created->impl->antialiased = quality != 3;  // NONANTIALIASED_QUALITY is 3
    if (!BuildAtlas(created->impl)) {
        PlatformSetFailure("the glyphs of %s cannot be drawn (%s)", file.c_str(), TTF_GetError());
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    *font = created;
    return D3D_OK;
}
