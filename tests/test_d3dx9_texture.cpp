// The box filter of a texture file's mip chain: each texel of a level is the mean of its 2x2
// block of the level above (of its pair once a side is one texel), rounded half up, every
// channel on its own. Small cases computed by hand, one of them wide enough for the four-texel
// steps and the texel-by-texel rest of a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3dx9/texture.h"

namespace {

struct HalveCase {
    const char* what;
    int width, height, padding;     // padding: bytes past each source row
    std::vector<uint32_t> texels;   // 0xAARRGGBB, rows top first
    std::vector<uint32_t> expected;
};

// Top row B = 10 x, bottom row B = 10 x + 1, G 255, A 0x80: block i holds 20i, 20i + 10,
// 20i + 1 and 20i + 11, whose mean is 20i + 5.5, so 20i + 6.
std::vector<uint32_t> WideRows() {
    std::vector<uint32_t> texels;
    for (int row = 0; row < 2; ++row)
        for (uint32_t x = 0; x < 10; ++x) texels.push_back(0x8000FF00u | (10 * x + row));
    return texels;
}

TEST(HalveBox, EachTexelIsTheRoundedMeanOfItsBlock) {
    const HalveCase cases[] = {
        // B {0, 40, 80, 120} -> 60; G {200, 0, 0, 0} -> 50; R all 255; A {1, 1, 1, 0} -> 1.
        {"one block, each channel its own", 2, 2, 0,
         {0x01FFC800, 0x01FF0028, 0x01FF0050, 0x00FF0078}, {0x01FF323C}},
        // B {0, 0, 1, 1}: 0.5 -> 1; G {0, 0, 0, 1}: 0.25 -> 0; R {254, 254, 255, 255}: 254.5 -> 255.
        {"halves round up, quarters down", 2, 2, 0,
         {0xFFFE0000, 0xFFFE0000, 0xFFFF0001, 0xFFFF0101}, {0xFFFF0001}},
        // The padding bytes (0xEE) are no texels.
        {"rows padded", 2, 2, 12, {0x00000004, 0x00000008, 0x0000000C, 0x00000010}, {0x0000000A}},
        // 3x3: the last row and column are left out of the one block.
        {"odd sides", 3, 3, 0,
         {0x04, 0x08, 0xC8, 0x0C, 0x10, 0xC8, 0xC8, 0xC8, 0xC8}, {0x0000000A}},
        // B {10, 21}: 15.5 -> 16; {0, 255}: 127.5 -> 128.
        {"a row of one texel: pairs along it", 4, 1, 0,
         {0x0000000A, 0x00000015, 0x00000000, 0x000000FF}, {0x00000010, 0x00000080}},
        // R {1, 2}: 1.5 -> 2.
        {"a column of one texel: pairs down it", 1, 2, 8, {0x00010000, 0x00020000}, {0x00020000}},
        {"one texel stays as it is", 1, 1, 0, {0x12345678}, {0x12345678}},
        {"a wide row: four texels a step, then one", 10, 2, 0, WideRows(),
         {0x8000FF06, 0x8000FF1A, 0x8000FF2E, 0x8000FF42, 0x8000FF56}},
    };
    for (const HalveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t pitch = size_t(c.width) * 4 + c.padding;
        std::vector<uint8_t> source(pitch * c.height, 0xEE);
        for (int y = 0; y < c.height; ++y)
            std::memcpy(&source[y * pitch], &c.texels[size_t(y) * c.width], size_t(c.width) * 4);
        // Room for the level and 16 bytes past it, which must stay as they are.
        std::vector<uint32_t> out(c.expected.size() + 4, 0xA5A5A5A5u);
        HalveBox(source.data(), pitch, c.width, c.height, reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + c.expected.size()), c.expected);
        for (size_t i = c.expected.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xA5A5A5A5u) << "written past the level";
    }
}

}  // namespace
