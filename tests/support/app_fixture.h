// Helpers of the app-level tests: the app's `device` on the hidden 800x600 test device with the
// standing states, scratch folders, solid-colour textures loaded the way the app loads images,
// and stderr read back as lines.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "state/settings.h"
#include "gfx/device.h"
#include "tests/support/layer_scene.h"
#include "tests/support/layer_pixels.h"

// Puts the app's device on the test device with the standing render and sampler states and
// the full 800x600 viewport. False when no device can be made.
inline bool UseTestDevice() {
    device = CreateLayerTestDevice();
    if (!device) return false;
    SetStandingStates();
    const D3DVIEWPORT9 full = {0, 0, 800, 600, 0.0f, 1.0f};
    device->SetViewport(&full);
    return true;
}

// Gives back what the asset load (or a test standing in for it) put into the app's state: the
// four meshes, the texture table and its textures, the material table. All end null.
inline void ReleaseAppAssets() {
    for (LPD3DXMESH* mesh : {&billboardMesh, &skyMesh, &shipMesh, &dustMesh}) {
        if (*mesh) (*mesh)->Release();
        *mesh = NULL;
    }
    if (textures) {
        for (int slot = 0; slot < 8; ++slot)
            if (textures[slot]) textures[slot]->Release();
        delete[] textures;
        textures = NULL;
    }
    delete[] materials;
    materials = NULL;
}

// A new empty folder under /tmp; empty string on failure.
inline std::string MakeScratchFolder(const char* tag) {
    std::string pattern = std::string("/tmp/") + tag + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// A 16x16 image of one colour written as a BMP file and read back with the app's texture loader.
inline IDirect3DTexture9* SolidTexture(const std::string& folder, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!image) return nullptr;
    SDL_FillRect(image, NULL, SDL_MapRGB(image->format, r, g, b));
    char name[64];
    snprintf(name, sizeof name, "/solid_%02x%02x%02x.bmp", r, g, b);
    std::string path = folder + name;
    SDL_SaveBMP(image, path.c_str());
    SDL_FreeSurface(image);
    IDirect3DTexture9* texture = nullptr;
    D3DXCreateTextureFromFileA(device, path.c_str(), &texture);
    return texture;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool SameRgb(const Bgra& p, int r, int g, int b, int tolerance = 1) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

inline std::string Describe(const Bgra& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}
