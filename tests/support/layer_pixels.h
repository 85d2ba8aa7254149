// Pictures read back from the layer's surfaces, and the checks the layer tests make of them:
// pixels as 0xAARRGGBB (ReadPixels) or as BGRA bytes (ReadBack), rows top first.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/internal.h"
#include "platform/platform.h"

inline std::vector<uint32_t> ReadPixels(IDirect3DSurface9* surface, UINT* width = nullptr) {
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    std::vector<uint32_t> pixels(desc.Width * desc.Height);
    EXPECT_EQ(PlatformReadSurface(surface, pixels.data(), desc.Width * 4), D3D_OK);
    if (width) *width = desc.Width;
    return pixels;
}

inline int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

inline std::string Hex(uint32_t argb) {
    char text[16];
    snprintf(text, sizeof text, "%08X", argb);
    return text;
}

// The colour a float triple becomes in an 8-bit target, within `tolerance` steps per channel.
inline ::testing::AssertionResult ColorNear(uint32_t actual, float r, float g, float b,
                                            int tolerance = 1) {
    const float expected[3] = {r, g, b};
    const int shifts[3] = {16, 8, 0};
    for (int c = 0; c < 3; ++c) {
        int want = static_cast<int>(std::lround(std::fmin(std::fmax(expected[c], 0.0f), 1.0f) *
                                                255.0f));
        if (std::abs(Channel(actual, shifts[c]) - want) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel " << Hex(actual) << " is not near (" << r << ", " << g << ", " << b
                   << ") = " << want << " in channel " << c;
    }
    return ::testing::AssertionSuccess();
}

// One pixel of a read-back image.
struct Bgra {
    uint8_t b, g, r, a;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Bgra> pixels;  // top row first
    const Bgra& At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

inline Image ReadBack(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    Image image;
    image.width = static_cast<int>(desc.Width);
    image.height = static_cast<int>(desc.Height);
    image.pixels.resize(size_t(desc.Width) * desc.Height);
    PlatformReadSurface(surface, image.pixels.data(), size_t(desc.Width) * 4);
    return image;
}

inline Image ReadBackBuffer(IDirect3DDevice9* device) {
    IDirect3DSurface9* target = nullptr;
    device->GetRenderTarget(0, &target);
    Image image = ReadBack(target);
    target->Release();
    return image;
}
