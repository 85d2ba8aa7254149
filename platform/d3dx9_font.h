// Layer-internal record of an ID3DXFont (Linux build only).
#pragma once

#include <SDL_ttf.h>

#include <string>

#include "platform/d3dx9.h"
#include "platform/win32_window.h"

struct PlatformFontImpl {
    IDirect3DDevice9* device = nullptr;
    TTF_Font* face = nullptr;
    std::string file;
    int cellHeight = 0;
    bool antialiased = true;
};
