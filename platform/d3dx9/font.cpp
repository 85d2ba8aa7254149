// ID3DXFont: the face and its glyph atlas are made by the decoder's worker
// (decode/font.cpp: fontconfig and SDL2_ttf), which alone reads font files; the program
// gets the glyphs' boxes and the atlas, and draws them (d3dx9/text.cpp).
#include "platform/d3dx9/font.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/decode/client.h"
#include "platform/failure/failure.h"

ID3DXFont::~ID3DXFont() {
    if (!impl) return;
    PlatformReleaseFontText(impl);
    IDirect3DDevice9* device = impl->device;
    if (device && !impl->lost) PlatformAddDefaultPoolObjects(device, -1);
    delete impl;
    if (device) device->Release();
}

// The atlas lives in the GL context, which a reset keeps; what the loss changes is that the
// font must not draw, and that it no longer holds up the reset.
HRESULT ID3DXFont::OnLostDevice() {
    if (!impl || !impl->device) return D3DERR_INVALIDCALL;
    if (!impl->lost) PlatformAddDefaultPoolObjects(impl->device, -1);
    impl->lost = true;
    return D3D_OK;
}

HRESULT ID3DXFont::OnResetDevice() {
    if (!impl || !impl->device) return D3DERR_INVALIDCALL;
    if (impl->lost) PlatformAddDefaultPoolObjects(impl->device, 1);
    impl->lost = false;
    return D3D_OK;
}

HRESULT D3DXCreateFontA(LPDIRECT3DDEVICE9 device, INT height, UINT, UINT weight, UINT, BOOL italic,
                        DWORD, DWORD, DWORD quality, DWORD, LPCSTR faceName, LPD3DXFONT* font) {
    if (!font) return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (!device) {
        PlatformSetFailure("a font needs a device");
        return D3DERR_INVALIDCALL;
    }
    // A negative height is the character height without the internal leading; both are
    // taken as the cell height here, which is what our one caller asks for.
    PlatformFontRequest request = {};
    request.cellHeight = height < 0 ? -height : height;
    if (request.cellHeight == 0) request.cellHeight = 16;
    request.weight = weight;
    request.italic = italic ? 1 : 0;
    request.antialiased = quality != 3;  // NONANTIALIASED_QUALITY is 3
    snprintf(request.faceName, sizeof request.faceName, "%s", faceName ? faceName : "");
    PlatformDecodeRequest kind;
    kind.kind = kDecodeFont;
    PlatformDecoded decoded;
    if (!PlatformDecodeBytes(&request, sizeof request, kind, &decoded)) return D3DXERR_INVALIDDATA;
    ID3DXFont* created = new ID3DXFont();
    created->impl = new PlatformFontImpl();
    created->impl->device = device;
    device->AddRef();
    PlatformAddDefaultPoolObjects(device, 1);
    created->impl->antialiased = request.antialiased != 0;
    bool read = PlatformReadFontRecord(decoded.data, decoded.size, created->impl);
    PlatformReleaseDecoded(&decoded);
    if (!read) {
        PlatformSetFailure("the decoder's record of the font is not valid");
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    *font = created;
    return D3D_OK;
}

bool PlatformReadFontRecord(const uint8_t* data, size_t size, PlatformFontAtlas* font) {
    PlatformFontHead head;
    if (size < sizeof head) return false;
    std::memcpy(&head, data, sizeof head);
    if (head.cellHeight <= 0 || head.cellHeight > 4096 || head.atlasWidth <= 0 ||
        head.atlasHeight <= 0 || head.atlasWidth > 16384 || head.atlasHeight > 16384 ||
        head.fileSize > 4096)
        return false;
    const size_t glyphBytes = sizeof(PlatformGlyph) * kFontGlyphCount;
    const size_t atlasBytes = static_cast<size_t>(head.atlasWidth) * head.atlasHeight;
    if (size != sizeof head + glyphBytes + head.fileSize + atlasBytes) return false;
    const uint8_t* at = data + sizeof head;
    std::memcpy(font->glyphs, at, glyphBytes);
    for (const PlatformGlyph& g : font->glyphs)
        if (g.width < 0 || g.height < 0 || g.atlasX < 0 || g.atlasY < 0 ||
            g.atlasX > head.atlasWidth - g.width || g.atlasY > head.atlasHeight - g.height)
            return false;
    at += glyphBytes;
    font->file.assign(reinterpret_cast<const char*>(at), head.fileSize);
    at += head.fileSize;
    font->atlas.assign(at, at + atlasBytes);
    font->cellHeight = head.cellHeight;
    font->ascent = head.ascent;
    font->atlasWidth = head.atlasWidth;
    font->atlasHeight = head.atlasHeight;
    return true;
}
