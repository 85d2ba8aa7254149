// The worker's side of D3DXCreateFontA: a font request (decode/records.h) into the font's glyph
// record, with the face found through fontconfig and drawn by SDL2_ttf. Linked only into the
// decoder process and the tests, never the program.
//
// A positive height is the font's cell height (ascent + descent), as the platform reads it:
// the face is opened at the em size that makes its ascent plus descent exactly that many pixels.
// The printable ASCII set is rasterised into the font's coverage atlas.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decode/records.h"
#include "platform/decode/worker.h"

namespace {

// The file of the installed face that fontconfig matches best to the name; "Courier New"
// finds a metric-compatible monospaced face (Liberation Mono from fonts-liberation).
std::string FindFontFile(const char* faceName, uint32_t weight, bool italic) {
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

// The face file a worker read before its sandbox closed (PlatformPrepareFont): its name and
// bytes. Empty where the font is found and opened in place (the broker's warm-up, fuzzers).
bool prepared = false;
std::string preparedFile;  // empty after a preparation that found no face
std::vector<unsigned char> preparedFace;

// A face of at most 64 MB, read whole.
bool ReadFace(const std::string& file, std::vector<unsigned char>* face) {
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) return false;
    face->clear();
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0 && face->size() < (64u << 20))
        face->insert(face->end(), buffer, buffer + got);
    bool whole = !ferror(in) && feof(in);
    fclose(in);
    return whole && !face->empty();
}

TTF_Font* OpenFace(const std::string& file, int points, unsigned dpi) {
    if (file == preparedFile && !preparedFace.empty()) {
        SDL_RWops* source =
            SDL_RWFromConstMem(preparedFace.data(), static_cast<int>(preparedFace.size()));
        return source ? TTF_OpenFontDPIRW(source, 1, points, dpi, dpi) : nullptr;
    }
    return TTF_OpenFontDPI(file.c_str(), points, dpi, dpi);
}

// Opens file so that ascent + descent is cellHeight pixels. SDL_ttf sizes a face by
// points x dpi / 72 pixels per em; at 1 dpi the em size is set in steps of 1/72 pixel.
// *ascent is the platform's: the face's ascent share of the cell, rounded to a whole pixel
// (SDL_ttf rounds its own up, which would put the baseline a pixel low).
TTF_Font* OpenAtCellHeight(const std::string& file, int cellHeight, int* ascent) {
    const int probeEm = 1000;
    TTF_Font* probe = OpenFace(file, probeEm, 72);
    if (!probe) return nullptr;
    int probeAscent = TTF_FontAscent(probe);
    int probeCell = probeAscent - TTF_FontDescent(probe);
    TTF_CloseFont(probe);
    if (probeCell <= 0) return nullptr;
    *ascent = static_cast<int>(std::lround(static_cast<double>(probeAscent) * cellHeight / probeCell));
    double em = static_cast<double>(cellHeight) * probeEm / probeCell;
    int points = static_cast<int>(std::lround(em * 72.0));
    return OpenFace(file, points, 1);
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
bool BuildAtlas(TTF_Font* face, PlatformFontAtlas* font) {
    std::vector<GlyphImage> images(kFontGlyphCount);
    int slotWidth = 1, slotHeight = 1;
    for (int i = 0; i < kFontGlyphCount; ++i) {
        if (!RenderGlyph(face, kFontFirstGlyph + i, font->antialiased, &images[i]))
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
        glyph.offsetY += font->ascent - TTF_FontAscent(face);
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

void PlatformFontFolders(std::vector<std::string>* folders) {
    if (!FcInit()) return;
    FcStrList* list = FcConfigGetFontDirs(nullptr);
    if (!list) return;
    while (FcChar8* folder = FcStrListNext(list))
        folders->push_back(reinterpret_cast<const char*>(folder));
    FcStrListDone(list);
}

void PlatformPrepareFont(const uint8_t* bytes, size_t size) {
    PlatformFontRequest request;
    if (size != sizeof request) return;
    prepared = true;
    std::memcpy(&request, bytes, sizeof request);
    request.faceName[sizeof request.faceName - 1] = 0;
    std::string file = FindFontFile(request.faceName, request.weight, request.italic);
    if (!file.empty() && ReadFace(file, &preparedFace)) preparedFile = file;
}

bool PlatformDecodeFontBytes(const uint8_t* bytes, size_t size, const PlatformDecodeRequest&,
                             PlatformDecodeOutput* out, std::string* why) {
    if (size == 0) {
        // The broker's warm-up: fontconfig's configuration and caches, and the font library,
        // read once for all its workers.
        FcInit();
        if (!TTF_WasInit()) TTF_Init();
        *why = "no font was asked for";
        return false;
    }
    PlatformFontRequest request;
    if (size != sizeof request) {
        *why = "the font request is not whole";
        return false;
    }
    std::memcpy(&request, bytes, sizeof request);
    request.faceName[sizeof request.faceName - 1] = 0;
    if (request.cellHeight <= 0 || request.cellHeight > 4096) {
        *why = "the font's height is out of range";
        return false;
    }
    if (!TTF_WasInit() && TTF_Init() != 0) {
        *why = std::string("the font library cannot start (") + TTF_GetError() + ")";
        return false;
    }
    std::string file = prepared ? preparedFile
                                : FindFontFile(request.faceName, request.weight, request.italic);
    if (file.empty()) {
        *why = std::string("no installed font matches \"") + request.faceName +
               "\"; install fonts-liberation";
        return false;
    }
    PlatformFontAtlas font;
    font.cellHeight = request.cellHeight;
    font.antialiased = request.antialiased != 0;
    TTF_Font* face = OpenAtCellHeight(file, request.cellHeight, &font.ascent);
    if (!face) {
        *why = "the font file " + file + " cannot be opened (" + TTF_GetError() + ")";
        return false;
    }
    TTF_SetFontHinting(face, TTF_HINTING_NORMAL);
    bool built = BuildAtlas(face, &font);
    TTF_CloseFont(face);
    if (!built || file.size() > 4096) {
        *why = "the glyphs of " + file + " cannot be drawn (" + TTF_GetError() + ")";
        return false;
    }
    PlatformFontHead head = {font.cellHeight, font.ascent, font.atlasWidth, font.atlasHeight,
                             static_cast<uint32_t>(file.size()), 0};
    out->append(reinterpret_cast<const char*>(&head), sizeof head);
    out->append(reinterpret_cast<const char*>(font.glyphs), sizeof font.glyphs);
    out->append(file.data(), file.size());
    out->append(reinterpret_cast<const char*>(font.atlas.data()), font.atlas.size());
    return true;
}
