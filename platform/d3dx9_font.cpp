// ID3DXFont over SDL2_ttf, with the face name resolved through fontconfig.
//
// A positive height is the font's cell height (ascent + descent), as the platform reads it:
// the face is opened at the em size that makes its ascent plus descent exactly that many pixels.
#include "platform/d3dx9_font.h"

#include <fontconfig/fontconfig.h>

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
TTF_Font* OpenAtCellHeight(const std::string& file, int cellHeight) {
    const int probeEm = 1000;
    TTF_Font* probe = TTF_OpenFontDPI(file.c_str(), probeEm, 72, 72);
    if (!probe) return nullptr;
    int probeCell = TTF_FontAscent(probe) - TTF_FontDescent(probe);
    TTF_CloseFont(probe);
    if (probeCell <= 0) return nullptr;
    double em = static_cast<double>(cellHeight) * probeEm / probeCell;
    int points = static_cast<int>(std::lround(em * 72.0));
    return TTF_OpenFontDPI(file.c_str(), points, 1, 1);
}

}  // namespace

ID3DXFont::~ID3DXFont() {
    if (!impl) return;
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
    TTF_Font* face = OpenAtCellHeight(file, cellHeight);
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
    created->impl->antialiased = quality != 3;  // NONANTIALIASED_QUALITY is 3
    *font = created;
    return D3D_OK;
}
