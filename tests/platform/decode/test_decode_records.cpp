// The program's checks of what a worker hands back, the trust boundary against a worker that a
// hostile file took over: crafted records of each of the three kinds (mesh, image, font), each a
// whole record with one thing wrong, are refused; the whole records they are made from pass.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3dx9/font.h"
#include "platform/decode/records.h"

namespace {

// Appends the value's raw bytes, padding included, so T has to be trivially copyable and laid out
// as the reader of the record expects.
template <typename T>
void Put(std::string* bytes, const T& value) {
    bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

/*
=================
Meshes

A mesh record whole, and each way a record may be cut or lie.
=================
*/

// A triangle with one material named "a.png", and what may be changed on the way.
struct MeshParts {
    // The head has to agree with the members below, three corners, one face, one material and five
    // bytes of names, or the untouched record would not pass.
    mesh_record::RecordHead head = {1u | 8u, 0, 3, 1, 1, 5};
    mesh_record::Corner corners[3] = {};
    mesh_record::Face face = {0, {0, 1, 2}};
    // Cleared together with head.faces, so that the record's length still fits its head and the
    // missing face is what gets it refused.
    bool withFace = true;
    // The single material has to use up all of the names: "a.png" is 5 bytes, so 6 runs past them
    // and 2 leaves three bytes that belong to nothing.
    mesh_record::MaterialEntry material = {{}, 5};
    std::string names = "a.png";
};

// Lays the parts end to end: head, corners, face, material, names. No count or size is worked out
// again here, so a lie put into the head reaches the check as it stands.
std::string MeshRecord(const MeshParts& p) {
    std::string bytes;
    Put(&bytes, p.head);
    for (const mesh_record::Corner& corner : p.corners) Put(&bytes, corner);
    if (p.withFace) Put(&bytes, p.face);
    Put(&bytes, p.material);
    return bytes + p.names;
}

TEST(Records, MeshRecordsWithOneThingWrongAreRefused) {
    // The huge counts aim at size arithmetic that wraps: if a corner's size is a multiple of 8,
    // 1ull << 61 corners come to a multiple of 2^64 bytes, which is 0 in 64 bits and could look as
    // if it fitted.
    const struct {
        const char* what;
        std::function<void(MeshParts*)> change;
        size_t cut;  // bytes taken off the end, or added (as zeros) when negative
        bool valid;
    } cases[] = {
        {"the whole record", [](MeshParts*) {}, 0, true},
        {"one byte short", [](MeshParts*) {}, 1, false},
        {"one byte more", [](MeshParts*) {}, size_t(-1), false},
        {"no faces", [](MeshParts* p) { p->head.faces = 0, p->withFace = false; }, 0, false},
        {"a face's corner past the corners", [](MeshParts* p) { p->face.corner[2] = 3; }, 0, false},
        {"a corner count whose bytes overflow", [](MeshParts* p) { p->head.corners = 1ull << 61; },
         0, false},
        {"a face count whose bytes overflow", [](MeshParts* p) { p->head.faces = ~0ull / 8; }, 0,
         false},
        {"a name longer than the names", [](MeshParts* p) { p->material.nameSize = 6; }, 0, false},
        {"names left over", [](MeshParts* p) { p->material.nameSize = 2; }, 0, false},
        {"a name holding a NUL", [](MeshParts* p) { p->names[1] = '\0'; }, 0, false},
        {"a names size past the record",
         [](MeshParts* p) { p->head.namesSize = ~0ull; }, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh parts for each case, so that one case's change can't carry over into the next.
        MeshParts parts;
        c.change(&parts);
        std::string bytes = MeshRecord(parts);
        // size_t has no negative values, so -1 is a marker, tested before the subtraction. It adds
        // a single zero byte; any other value is taken off the end and must not exceed the
        // record's size.
        if (c.cut == size_t(-1)) bytes.push_back('\0');
        else bytes.resize(bytes.size() - c.cut);
        EXPECT_EQ(PlatformMeshRecordValid(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size()),
                  c.valid);
    }
    // With no bytes at all there is no head to read, so the size has to be looked at before the
    // pointer is used.
    EXPECT_FALSE(PlatformMeshRecordValid(nullptr, 0));
}

/*
=================
Images

An image record's head against its size and the largest texture.
=================
*/

std::string ImageRecord(PlatformImageHead head, size_t pixelBytes) {
    // The caller gives the number of pixel bytes and the head isn't consulted, so a case can make
    // the two disagree.
    std::string bytes;
    Put(&bytes, head);
    return bytes + std::string(pixelBytes, '\x7f');
}

TEST(Records, ImageRecordsWithOneThingWrongAreRefused) {
    // The limit is inclusive: a side of 64 passes and one of 65 is refused.
    const uint32_t largest = 64;
    // A texel takes 4 bytes, so 2x1 needs 8. The 65-texel cases carry their full 260 bytes, which
    // leaves the limit as the only reason to refuse them. In the last case 0x80000000 * 2 is 2^32,
    // which wraps to 0 in 32 bits and would match its empty pixels.
    const struct {
        const char* what;
        PlatformImageHead head;
        size_t pixelBytes;
        bool valid;
    } cases[] = {
        {"the whole record", {2, 1, 0, 0}, 8, true},
        {"a side as large as the device's", {64, 1, 1, 0}, 256, true},
        {"no width", {0, 1, 0, 0}, 0, false},
        {"no height", {1, 0, 0, 0}, 0, false},
        {"wider than the device's largest texture", {65, 1, 0, 0}, 260, false},
        {"taller than it", {1, 65, 0, 0}, 260, false},
        {"a texel short", {2, 1, 0, 0}, 4, false},
        {"a byte more", {2, 1, 0, 0}, 9, false},
        {"sides whose texels overflow 32 bits", {0x80000000u, 2, 0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = ImageRecord(c.head, c.pixelBytes);
        EXPECT_EQ(PlatformImageRecordValid(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size(), largest),
                  c.valid);
    }
    // The buffer holds a whole 1x1 record and only the size passed is one byte less than a head,
    // so the answer has to come from that size.
    std::string head = ImageRecord({1, 1, 0, 0}, 4);
    EXPECT_FALSE(PlatformImageRecordValid(reinterpret_cast<const uint8_t*>(head.data()),
                                          sizeof(PlatformImageHead) - 1, largest))
        << "a head cut short";
}

/*
=================
Fonts

A font record's atlas boxes, sizes and file name checked.
=================
*/

// A 4x2 atlas, every glyph a 1x1 box at (0, 0) but the last, a 2x2 box at (2, 0), and the file
// name "f.ttf".
struct FontParts {
    // The 4x2 atlas and the 5 bytes of file name given here must match the strings below.
    PlatformFontHead head = {12, 9, 4, 2, 5, 0};
    PlatformGlyph glyphs[kFontGlyphCount] = {};
    std::string file = "f.ttf";
    // One byte for each texel: 4 * 2 = 8.
    std::string atlas = std::string(8, '\x40');
    FontParts() {
        for (PlatformGlyph& glyph : glyphs) glyph = {0, 0, 1, 1, 0, 0, 7};
        // Set after the loop, which would overwrite it. The box touches both far edges, 2 + 2 = 4
        // across and 0 + 2 = 2 down, so moving it by one either way puts it outside.
        glyphs[kFontGlyphCount - 1] = {2, 0, 2, 2, 0, 0, 7};
    }
};

// The file name comes before the atlas, and the head isn't adjusted to either, so a longer name or
// a shorter atlas leaves the record's length at odds with its head.
std::string FontRecord(const FontParts& p) {
    std::string bytes;
    Put(&bytes, p.head);
    for (const PlatformGlyph& glyph : p.glyphs) Put(&bytes, glyph);
    return bytes + p.file + p.atlas;
}

TEST(Records, FontRecordsWithOneThingWrongAreRefused) {
    // Returns a reference, so that the cases change the glyph in the parts and not a copy. The
    // lambda captures nothing, which lets it convert to a plain function pointer that the cases
    // capture by value.
    PlatformGlyph& (*last)(FontParts*) = [](FontParts* p) -> PlatformGlyph& {
        return p->glyphs[kFontGlyphCount - 1];
    };
    const struct {
        const char* what;
        std::function<void(FontParts*)> change;
        bool valid;
    } cases[] = {
        {"the whole record", [](FontParts*) {}, true},
        {"no cell height", [](FontParts* p) { p->head.cellHeight = 0; }, false},
        {"a cell height past 4096", [](FontParts* p) { p->head.cellHeight = 4097; }, false},
        {"an atlas of no width", [](FontParts* p) { p->head.atlasWidth = 0; }, false},
        {"an atlas wider than 16384", [](FontParts* p) { p->head.atlasWidth = 16385; }, false},
        {"an atlas of negative height", [](FontParts* p) { p->head.atlasHeight = -2; }, false},
        {"a file name past 4096 bytes", [](FontParts* p) { p->head.fileSize = 4097; }, false},
        {"a file name longer than said", [](FontParts* p) { p->file += "x"; }, false},
        {"an atlas a byte short", [](FontParts* p) { p->atlas.pop_back(); }, false},
        {"a glyph past the atlas's right edge", [last](FontParts* p) { last(p).atlasX = 3; }, false},
        {"a glyph past its bottom", [last](FontParts* p) { last(p).atlasY = 1; }, false},
        {"a glyph left of it", [last](FontParts* p) { last(p).atlasX = -1; }, false},
        {"a glyph of negative width", [last](FontParts* p) { last(p).width = -1; }, false},
        {"a glyph whose right edge overflows",
         [last](FontParts* p) { last(p).width = INT_MAX; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FontParts parts;
        c.change(&parts);
        std::string bytes = FontRecord(parts);
        PlatformFontAtlas font;
        // Unlike the mesh and image checks, this one also fills in the font it is given.
        const bool read = PlatformReadFontRecord(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 bytes.size(), &font);
        EXPECT_EQ(read, c.valid);
        // The contents are looked at only after a successful read. The last glyph's atlasX of 2
        // differs from the 0 of the others, so it shows that the glyphs were read through to the
        // end of the array.
        if (read) {
            EXPECT_EQ(font.file, "f.ttf");
            EXPECT_EQ(font.atlasWidth, 4);
            EXPECT_EQ(font.atlas.size(), 8u);
            EXPECT_EQ(font.glyphs[kFontGlyphCount - 1].atlasX, 2);
        }
    }
}

}  // namespace
