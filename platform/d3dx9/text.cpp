// ID3DXFont::DrawTextA: the font's atlas glyphs laid out along the pen and handed to the
// device's quad batch (d3d9/seam.h), which draws them alpha-blended over the current render
// target.
//
// Coordinates are render-target pixels, x right and y down from the top-left corner, as the
// platform's text drawing takes them. The text is drawn with no depth test and no culling,
// clipped only by the viewport; the device's own state records are never touched.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/seam.h"
#include "platform/d3dx9/font.h"

namespace {

// Writes one quad of a glyph whose box's top-left corner stands at (x, y) target pixels.
void AddGlyph(const PlatformGlyph& glyph, float x, float y) {
    const float x1 = x + glyph.width, y1 = y + glyph.height;
    const float u0 = static_cast<float>(glyph.atlasX), v0 = static_cast<float>(glyph.atlasY);
    const float u1 = u0 + glyph.width, v1 = v0 + glyph.height;
    const float corners[16] = {x, y, u0, v0, x1, y, u1, v0, x1, y1, u1, v1, x, y1, u0, v1};
    PlatformAddQuad(corners);
}

}  // namespace

void PlatformReleaseFontText(PlatformFontImpl* font) {
    PlatformFreeQuadAtlas(font->quads);
    font->quads = nullptr;
}

// Draws text with its first line's top at rect->top and its pen starting at rect->left,
// left-top aligned; '\n' starts a new line one cell height down. DT_NOCLIP and every other
// format give the same picture here: nothing is clipped to the rectangle. Returns the height
// of the text in pixels (lines x cell height), 0 on failure.
INT ID3DXFont::DrawTextA(ID3DXSprite*, LPCSTR text, INT count, LPRECT rect, DWORD, D3DCOLOR color) {
    if (!impl || !impl->device || impl->lost || !text || !rect) return 0;
    if (count < 0) count = static_cast<INT>(strlen(text));
    const int lineCount = 1 + static_cast<int>(std::count(text, text + count, '\n'));
    if (count == 0) return 0;
    if (platformSkipGl) return lineCount * impl->cellHeight;
    if (!impl->quads)
        impl->quads = PlatformMakeQuadAtlas(impl->device, impl->atlasWidth, impl->atlasHeight,
                                            impl->atlas.data());
    if (!PlatformBeginQuads(impl->quads, color)) return 0;

    float penX = static_cast<float>(rect->left);
    float lineTop = static_cast<float>(rect->top);
    for (INT i = 0; i < count; ++i) {
        unsigned char character = static_cast<unsigned char>(text[i]);
        if (character == '\n') {
            penX = static_cast<float>(rect->left);
            lineTop += static_cast<float>(impl->cellHeight);
            continue;
        }
        // Characters outside the atlas take the place of a '?'.
        if (character < kFontFirstGlyph || character > kFontLastGlyph) character = '?';
        const PlatformGlyph& glyph = impl->glyphs[character - kFontFirstGlyph];
        if (glyph.width > 0) AddGlyph(glyph, penX + glyph.offsetX, lineTop + glyph.offsetY);
        penX += static_cast<float>(glyph.advance);
    }
    return lineCount * impl->cellHeight;
}
