// The header checks that stand before every decoder: a whole image of a known format within the
// device's size and the texture budget, and a ".x" mesh whose counts fit in its bytes. Cases are
// the fixtures and the generated assets, cut, flipped and rewritten at the places that matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decode/client.h"
#include "platform/decode/checks.h"
#include "platform/decode/records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives no bytes and no error, so the tests have to check for
// emptiness themselves.
Bytes ReadBytes(const std::string& path) {
    Bytes bytes;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        fclose(file);
    }
    return bytes;
}

Bytes Fixture(const char* name) { return ReadBytes(std::string(TEST_FIXTURES) + "/" + name); }
// Reads from the build's run folder, not from the fixtures, so the generated assets have to exist
// before these tests run.
Bytes Asset(const char* name) { return ReadBytes(std::string(RUN_DIR) + "/" + name); }
// A plain literal becomes a string that ends at its first zero byte. The case claiming 4 GB
// therefore gives the length 6 for its tail, to keep the zeros in it.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Works on its own copy, and the smaller of the two sizes wins, so it can shorten but not
// lengthen.
Bytes Cut(Bytes bytes, size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// One bit is enough to break a checksum while the length stays the same. A position past the end
// throws instead of writing outside the bytes.
Bytes Flip(Bytes bytes, size_t at) {
    bytes.at(at) ^= 0x01;
    return bytes;
}

Bytes Append(Bytes bytes, const std::string& tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// PNG stores its numbers with the highest byte first: 16384 is written as 00 00 40 00.
void PutBe32(Bytes* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A 24-bit BMP of the given size with all its pixel bytes (rows padded to four bytes).
Bytes Bmp(int32_t width, int32_t height, uint32_t compression = 0, size_t dropped = 0) {
    // Rows are rounded up to whole groups of 32 bits: 5 pixels are 120 bits, (120 + 31) / 32 gives
    // 4 groups, so 16 bytes. That is why dropping 16 bytes from the 5x3 image removes exactly its
    // last row.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 24 + 31) / 32 * 4;
    // A negative height means that the top row is stored first; the number of rows is its absolute
    // value.
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    Bytes bytes(54 + size_t(rowBytes) * rows - dropped, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i)); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The size field holds the length after the drop, so a shortened image is consistent here and
    // gives itself away only by its missing pixels.
    put32(2, static_cast<uint32_t>(bytes.size()));
    // The pixels start after the 14-byte file header and the 40-byte image header, 54 bytes in.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(30, compression);
    return bytes;
}

// A whole PNG skeleton of the given size (IHDR, one IDAT, IEND, checksums right).
Bytes PngOfSize(uint32_t width, uint32_t height) {
    Bytes bytes = Fixture("images/huge.png");  // 20000x20000
    // The 8-byte signature, the chunk's length and its type come first, so the width stands at
    // byte 16 and the height at 20.
    PutBe32(&bytes, 16, width);
    PutBe32(&bytes, 20, height);
    // The IHDR checksum covers the type and the data.
    uint32_t crc = 0xFFFFFFFFu;
    // Bytes 12 to 28 are the 4 of the type and the 13 of the data, and the checksum follows at 29.
    // Left as it was, the old checksum would get the image refused before its size was judged.
    for (size_t i = 12; i < 29; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    PutBe32(&bytes, 29, crc ^ 0xFFFFFFFFu);
    return bytes;
}

struct ImageCase {
    const char* what;
    Bytes bytes;
    const char* refusal;  // part of the reason; null: accepted
    // Compared only for accepted images; refused ones carry zeros here.
    uint32_t width, height;
};

TEST(ImageHeaders, WholeImagesWithinTheLimitsPassAndEveryOtherIsRefusedWithItsReason) {
    const Bytes png = Fixture("images/small_alpha.png"), jpeg = Fixture("images/small.jpg");
    const Bytes progressive = Fixture("images/small_progressive.jpg");
    const Bytes stars = Asset("images/starfield3.png"), cloud = Asset("images/dustcloud.jpg");
    // Stops at once when a file is missing, since cutting or flipping empty bytes would test
    // nothing or throw.
    ASSERT_FALSE(png.empty() || jpeg.empty() || progressive.empty() || stars.empty() || cloud.empty());
    // The budget cases count four bytes a pixel, with each side raised to a power of two.
    // 8192x4096 takes exactly 128 MB and passes; 8193 wide becomes 16384, which takes 256 MB and
    // is refused. 4112x9488 becomes 8192x16384, or 512 MB.
    const ImageCase cases[] = {
        {"png", png, nullptr, 16, 8},
        {"jpeg", jpeg, nullptr, 16, 8},
        {"progressive jpeg", progressive, nullptr, 24, 16},
        {"bmp", Bmp(5, 3), nullptr, 5, 3},
        {"bmp stored top row first", Bmp(5, -3), nullptr, 5, 3},
        {"generated star field", stars, nullptr, 2048, 1024},
        {"bytes after the PNG's end", Append(png, "trailing"), nullptr, 16, 8},
        {"bytes after the JPEG's end", Append(jpeg, "trailing"), nullptr, 16, 8},
        {"png at the largest texture", PngOfSize(16384, 16), nullptr, 16384, 16},
        {"png one past the largest texture", PngOfSize(16385, 16), "the image is 16385x16; the largest texture is 16384x16384", 0, 0},
        {"png at the texture budget", PngOfSize(8192, 4096), nullptr, 8192, 4096},
        {"png past the texture budget", PngOfSize(8193, 4096), "makes a 16384x4096 texture of 256 MB; the most an image may take is 128 MB", 0, 0},
        {"png of no pixels", PngOfSize(0, 16), "it says the image is 0x16", 0, 0},
        {"png cut inside a chunk", Cut(stars, stars.size() / 2), "cut short", 0, 0},
        {"png cut before IEND", Cut(png, png.size() - 12), "ends before its IEND chunk", 0, 0},
        {"png with a flipped data byte", Flip(stars, stars.size() / 2), "fails its checksum", 0, 0},
        {"png signature only", Cut(png, 8), "ends before its IEND chunk", 0, 0},
        {"jpeg cut in its scan", Cut(cloud, cloud.size() / 2), "ends before its end-of-image marker", 0, 0},
        {"jpeg cut before its frame", Cut(jpeg, 30), "cut short", 0, 0},
        {"jpeg without its end marker", Cut(jpeg, jpeg.size() - 2), "ends before its end-of-image marker", 0, 0},
        {"jpeg of 4112x9488", Fixture("images/tall.jpg"), "the image is 4112x9488, which makes a 8192x16384 texture of 512 MB", 0, 0},
        {"jpeg of 20000x20000", Fixture("images/huge.jpg"), "the image is 20000x20000; the largest texture is 16384x16384", 0, 0},
        {"bmp missing its last row", Bmp(5, 3, 0, 16), "cut short", 0, 0},
        {"bmp compressed", Bmp(4, 4, 1), "compressed (method 1)", 0, 0},
        {"bmp of no pixels", Bmp(0, 4), "it says the image is 0x4", 0, 0},
        {"gif", Text("GIF89a\x01\x00\x01\x00"), "not a PNG, JPEG or BMP image", 0, 0},
        {"one byte", Text("\x89"), "not a PNG, JPEG or BMP image", 0, 0},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformImageHeader header;
        std::string why;
        bool passed = PlatformCheckImage(c.bytes.data(), c.bytes.size(), 16384, kDecodedBytesLimit,
                                         &header, &why);
        if (!c.refusal) {
            EXPECT_TRUE(passed) << why;
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
        } else {
            EXPECT_FALSE(passed);
            // Looks for a part of the reason, so an image refused on other grounds than the case
            // is about still fails the test.
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
}

// The BMP header claiming 3 x 1056964610 pixels: refused from its 54 bytes alone.
TEST(ImageHeaders, ABmpHeaderIsCheckedAgainstTheFileLength) {
    Bytes bytes = Bmp(3, 1);
    // At 12 bytes a row this height asks for about 12.7 GB, more than 32 bits can count, so a
    // wrapped product could not be relied on to show that the file is too short.
    const uint32_t height = 1056964610u;
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<uint8_t>(height >> (8 * i));
    PlatformImageHeader header;
    std::string why;
    // Both limits are set to their largest values, so neither can refuse the image first and the
    // file's length has to do it.
    EXPECT_FALSE(PlatformCheckImage(bytes.data(), bytes.size(), 0xFFFFFFFFu, ~0ull, &header, &why));
    EXPECT_NE(why.find("cut short"), std::string::npos) << why;
}

struct MeshCase {
    const char* what;
    Bytes bytes;
    const char* refusal;  // null: passes
};

// A binary .x of the given tokens: a name, an opening brace, an integer list.
struct BinaryMesh {
    // The 16-byte header of a binary file. The methods append to it and return the object, so a
    // case can be written as one chain.
    Bytes bytes = Text("xof 0303bin 0032");
    BinaryMesh& Word(uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        return *this;
    }
    BinaryMesh& Dword(uint32_t d) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(d >> (8 * i)));
        return *this;
    }
    // A name is the token 1, a 32-bit length and the letters without a closing zero: "Mesh" takes
    // 2 + 4 + 4 bytes.
    BinaryMesh& Name(const char* name) {
        Word(1).Dword(static_cast<uint32_t>(strlen(name)));
        bytes.insert(bytes.end(), name, name + strlen(name));
        return *this;
    }
    BinaryMesh& Brace() { return Word(0x0a); }
    // The count written is the true number of values. Cases whose count has to lie write the token
    // 6 and a count by hand, with Word and Dword.
    BinaryMesh& IntegerList(std::vector<uint32_t> values) {
        Word(6).Dword(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) Dword(v);
        return *this;
    }
    // Stands in for the data that a count promises: 12 bytes are one vertex of three 32-bit
    // numbers, enough for a count of 1 but not for 900000000.
    BinaryMesh& Padding(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

TEST(MeshHeaders, CountsThatCannotFitInTheFileAreRefused) {
    const std::string head = "xof 0303txt 0032\n";
    const std::string triangle = "0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n";
    // Two reasons come from arithmetic. The count of -1 is expected as 4294967296, which is 2 to
    // the 32nd and more than a 32-bit count can hold. The compressed file's four ff bytes claim
    // 4294967295 bytes, just under 4096 MB, so it is named as 4095 MB.
    const MeshCase cases[] = {
        {"generated sphere", Asset("inverse_ball3.x"), nullptr},
        {"generated dust", Asset("Dust_Lo.x"), nullptr},
        {"fixture with frames", Fixture("framed.x"), nullptr},
        {"the crafted importer crash", Fixture("crash_importer.x"), nullptr},  // for the guard
        {"vertex count that fits", Text(head + "Mesh m {\n3;\n" + triangle + "1;\n3;0,1,2;;\n}\n"), nullptr},
        {"900000000 vertices in a few bytes", Fixture("huge_counts.x"), "its Mesh says 900000000 items"},
        {"a negative vertex count", Text(head + "Mesh m { -1;\n" + triangle + "}\n"), "its Mesh says 4294967296 items"},
        {"a face count past the end", Text(head + "Mesh m {\n3;\n" + triangle + "100000;\n3;0,1,2;;\n}\n"), "its Mesh says 100000 faces"},
        {"normals past the end", Text(head + "Mesh m { 3;\n" + triangle + "1; 3;0,1,2;;\n MeshNormals { 5000; 0;0;1;; } }\n"), "its MeshNormals says 5000 items"},
        {"materials past the end", Text(head + "Mesh m { 3;\n" + triangle + "1; 3;0,1,2;;\n MeshMaterialList { 900; 1; 0;; } }\n"), "its MeshMaterialList says 900 items"},
        {"a count inside a comment", Text(head + "// Mesh m { 900000000;\nMesh m { 3;\n" + triangle + "1; 3;0,1,2;; }\n"), nullptr},
        {"binary mesh whose count fits", BinaryMesh().Name("Mesh").Brace().IntegerList({1}).Padding(12).bytes, nullptr},
        {"binary mesh whose count does not", BinaryMesh().Name("Mesh").Brace().IntegerList({900000000}).Padding(12).bytes, "its Mesh says 900000000 items"},
        {"binary list longer than the file", BinaryMesh().Word(6).Dword(1000000).Padding(8).bytes, "a binary token runs past its end"},
        {"binary name longer than the file", BinaryMesh().Word(1).Dword(1000).bytes, "a binary token runs past its end"},
        {"compressed, claiming 4 GB", Append(Text("xof 0303tzip0032"), std::string("\xff\xff\xff\xff\x00\x00", 6)), "unpacks to 4095 MB"},
        {"an OBJ file", Fixture("not_a_mesh.obj"), "not a DirectX .x mesh"},
        {"a header of an unknown format", Text("xof 0303abc 0032 Mesh"), "its format is neither"},
        {"a header cut short", Text("xof 0303txt"), "not a DirectX .x mesh"},
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixture that could not be read would be refused as well, for having no bytes; this
        // keeps it from passing as a refusal.
        ASSERT_FALSE(c.bytes.empty());
        std::string why;
        bool passed = PlatformCheckMesh(c.bytes.data(), c.bytes.size(), &why);
        if (!c.refusal) {
            EXPECT_TRUE(passed) << why;
        } else {
            EXPECT_FALSE(passed);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
}

}  // namespace
