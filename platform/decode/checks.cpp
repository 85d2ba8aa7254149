// Header and structure checks of image and mesh files. See decode/checks.h.
#include "platform/decode/checks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/decode/xtokens.h"

namespace {

// Each byte is widened to uint32_t before its shift: left as a promoted int, a first byte of 0x80
// or more shifted by 24 would run into the sign bit. Reading byte by byte also makes the result
// independent of the host's byte order and of p's alignment. The caller has to make sure the bytes
// are there.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

// Declared apart from its definition to carry the format attribute, with which the compiler checks
// the arguments of every call against its format string.
bool Refuse(std::string* why, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Refuse(std::string* why, const char* format, ...) {
    // A longer reason is cut at 255 characters by vsnprintf, which still ends it with a zero.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *why = text;
    // The constant false lets a check set its reason and fail in one statement, return
    // Refuse(...).
    return false;
}

// ---- PNG -------------------------------------------------------------------------------------

uint32_t Crc32(const uint8_t* data, size_t size) {
    static uint32_t table[256];
    // Entry 0 is zero even in a finished table, so entry 1, which is not, tells whether the table
    // was built.
    if (!table[1]) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Eight steps, one for each bit of n, with the CRC-32 polynomial in its reflected
            // form: the low bit is taken first, so the register shifts right.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    // The register starts with all bits set and is inverted again at the end, as PNG's checksum
    // requires; without either step every chunk would seem damaged.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The bit depths PNG allows for each colour type: 0 is grey, 3 palette indices, 2 RGB, 4 grey with
// alpha and 6 RGB with alpha. Other colour types fall through the switch and are refused.
bool ValidPngDepth(uint8_t colour, uint8_t depth) {
    switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    }
    return false;
}

// Every chunk lies within the file with its checksum right, IHDR first, IDAT present, IEND
// reached: a cut or damaged file never reaches the decoder, which would loop or guess.
bool CheckPng(const uint8_t* bytes, size_t size, PlatformImageHeader* header, std::string* why) {
    // Starts behind the 8-byte signature, which the caller has matched, so size is at least 8. In
    // the loop at never passes size, which keeps the unsigned size - at from wrapping round.
    size_t at = 8;
    bool sawHeader = false, sawData = false;
    for (;;) {
        // 12 bytes is the smallest chunk: 4 of length, 4 of type, 4 of checksum and no data.
        if (size - at < 12) return Refuse(why, "the PNG file is cut short (it ends before its IEND chunk)");
        uint32_t length = Be32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        char name[5] = {};
        // The type goes into the reason text, so a byte that is not printable ASCII is shown as a
        // question mark. The zeroed fifth character ends the string.
        for (int i = 0; i < 4; ++i) name[i] = (type[i] >= 32 && type[i] < 127) ? char(type[i]) : '?';
        // The file's claim is compared with what is left after the 12 fixed bytes, rather than
        // added to at. The test above has already made sure that this subtraction cannot go below
        // zero.
        if (length > 0x7FFFFFFFu || length > size - at - 12)
            return Refuse(why, "the PNG file is cut short or damaged (its %s chunk claims %u bytes)",
                          name, length);
        // The checksum covers the type and the data but not the length field, hence length + 4
        // bytes from type on. The stored value follows the data, at type + 4 + length.
        if (Crc32(type, size_t(length) + 4) != Be32(type + 4 + length))
            return Refuse(why, "the PNG file is damaged (its %s chunk fails its checksum)", name);
        const uint8_t* data = type + 4;
        if (!sawHeader) {
            if (memcmp(type, "IHDR", 4) != 0 || length != 13)
                return Refuse(why, "the PNG file is damaged (it does not begin with its IHDR chunk)");
            header->width = Be32(data);
            header->height = Be32(data + 4);
            if (header->width == 0 || header->height == 0 || header->width > 0x7FFFFFFFu ||
                header->height > 0x7FFFFFFFu)
                return Refuse(why, "the PNG file is damaged (it says the image is %ux%u)",
                              header->width, header->height);
            // After the two sizes come the bit depth (byte 8), colour type (9), compression (10),
            // filter method (11) and interlacing (12). PNG defines only method 0 for compression
            // and filter, and 0 or 1 for interlacing.
            if (!ValidPngDepth(data[9], data[8]) || data[10] != 0 || data[11] != 0 || data[12] > 1)
                return Refuse(why, "the PNG file is damaged (its IHDR chunk is not valid)");
            sawHeader = true;
        } else if (memcmp(type, "IDAT", 4) == 0) {
            sawData = true;
        } else if (memcmp(type, "IEND", 4) == 0) {
            if (!sawData) return Refuse(why, "the PNG file is damaged (it has no image data)");
            // The walk ends at IEND, so bytes after that chunk are not looked at.
            header->format = kImagePng;
            return true;
        }
        at += size_t(length) + 12;
    }
}

// ---- JPEG ------------------------------------------------------------------------------------

bool IsFrameMarker(uint8_t m) {
    // The codes 0xC0 to 0xCF are frame headers except three: 0xC4 defines Huffman tables, 0xC8 is
    // reserved and 0xCC defines arithmetic coding. Taking one of those for a frame would read a
    // size out of unrelated bytes.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The marker segments in order, the entropy-coded data after each scan stepped over, up to the
// end-of-image marker; the frame header gives the size.
bool CheckJpeg(const uint8_t* bytes, size_t size, PlatformImageHeader* header, std::string* why) {
    const char* cut = "the JPEG file is cut short (it ends before its end-of-image marker)";
    // Steps over the two-byte start-of-image marker, which the caller has matched.
    size_t at = 2;
    bool sawFrame = false;
    for (;;) {
        if (at >= size) return Refuse(why, "%s", cut);
        if (bytes[at] != 0xFF)
            return Refuse(why, "the JPEG file is damaged (a marker was expected at byte %zu)", at);
        while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return Refuse(why, "%s", cut);
        uint8_t marker = bytes[at++];
        // End of image counts only after a frame header, for without one the header would still
        // have no width and height.
        if (marker == 0xD9) {
            if (!sawFrame) return Refuse(why, "the JPEG file is damaged (it has no image)");
            header->format = kImageJpeg;
            return true;
        }
        if (marker == 0x00 || marker == 0xD8)
            return Refuse(why, "the JPEG file is damaged (a stray marker at byte %zu)", at - 1);
        // Restart markers and 0x01 stand alone. Reading a length after them would take the next
        // marker's bytes for a size and lose the place in the file.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        if (size - at < 2) return Refuse(why, "%s", cut);
        uint32_t length = Be16(bytes + at);
        // The length includes its own two bytes, so less than 2 is impossible, and it is measured
        // from at, which still points to the length field.
        if (length < 2 || length > size - at) return Refuse(why, "%s", cut);
        const uint8_t* segment = bytes + at + 2;
        if (IsFrameMarker(marker)) {
            // 8 bytes are the fixed part: length 2, precision 1, height 2, width 2 and component
            // count 1. A second frame header is refused, so the size that was checked cannot be
            // replaced by a later one.
            if (length < 8 || sawFrame)
                return Refuse(why, "the JPEG file is damaged (its frame header is not valid)");
            header->height = Be16(segment + 1);
            header->width = Be16(segment + 3);
            uint32_t components = segment[5];
            // Each component adds 3 bytes: the warm-up JPEG's frame header has 3 components and
            // length 17, which is 8 + 3 * 3. A height of 0, which JPEG lets a later marker fill
            // in, is refused too, since the size must be known here.
            if (header->width == 0 || header->height == 0 || components == 0 || components > 4 ||
                length < 8 + 3 * components)
                return Refuse(why, "the JPEG file is damaged (it says the image is %ux%u with %u "
                                   "colour components)", header->width, header->height, components);
            sawFrame = true;
        }
        at += length;
        // Only a start of scan (0xDA) is followed by data without a length; after any other
        // segment the next marker must come at once.
        if (marker != 0xDA) continue;
        if (!sawFrame) return Refuse(why, "the JPEG file is damaged (image data before its frame header)");
        // Entropy-coded data: 0xFF is followed by 0x00 (a data byte), a restart marker, or fill
        // bytes before the next marker.
        for (;;) {
            // at may equal size here, when the scan header or a restart marker was the last thing
            // in the file; memchr then searches 0 bytes, finds nothing, and the file is reported
            // as cut.
            const void* found = memchr(bytes + at, 0xFF, size - at);
            if (!found) return Refuse(why, "%s", cut);
            at = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
            size_t next = at + 1;
            while (next < size && bytes[next] == 0xFF) ++next;
            if (next >= size) return Refuse(why, "%s", cut);
            if (bytes[next] == 0x00 || (bytes[next] >= 0xD0 && bytes[next] <= 0xD7)) {
                at = next + 1;
                continue;
            }
            // at stays on the 0xFF itself, not on the marker code, because the outer loop begins
            // by expecting 0xFF there. A file with several scans passes through here once for
            // each.
            break;  // a marker: the outer loop takes it
        }
    }
}

// ---- BMP -------------------------------------------------------------------------------------

bool CheckBmp(const uint8_t* bytes, size_t size, PlatformImageHeader* header, std::string* why) {
    // 26 is the 14-byte file header and the smallest info header of 12, so the fields of that
    // small form can be read without another test.
    if (size < 26) return Refuse(why, "the BMP file is cut short (its header is incomplete)");
    uint32_t offset = Le32(bytes + 10), infoSize = Le32(bytes + 14);
    // Signed 64-bit, so that negating a height of -2147483648 below does not overflow; it becomes
    // 2147483648 and is refused as too large.
    int64_t width, height;
    uint32_t planes, bits, compression = 0;
    // The old 12-byte info header has unsigned 16-bit sizes and no compression field, so
    // compression keeps its 0. The longer headers have signed 32-bit sizes.
    if (infoSize == 12) {
        width = Le16(bytes + 18);
        height = Le16(bytes + 20);
        planes = Le16(bytes + 22);
        bits = Le16(bytes + 24);
    } else if (infoSize >= 40 && infoSize <= 124) {
        if (size < 14 + size_t(infoSize)) return Refuse(why, "the BMP file is cut short (its header is incomplete)");
        width = int32_t(Le32(bytes + 18));
        height = int32_t(Le32(bytes + 22));
        planes = Le16(bytes + 26);
        bits = Le16(bytes + 28);
        compression = Le32(bytes + 30);
    } else {
        return Refuse(why, "the BMP file is damaged (its info header of %u bytes is of no known kind)", infoSize);
    }
    if (height < 0) height = -height;  // rows stored top first
    if (width <= 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return Refuse(why, "the BMP file is damaged (it says the image is %lldx%lld)",
                      static_cast<long long>(width), static_cast<long long>(height));
    if (planes != 1 || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return Refuse(why, "the BMP file is damaged (%u planes of %u bits a pixel)", planes, bits);
    // Method 0 is plain pixels. Method 3 is plain too but with colour masks, which have a meaning
    // only at 16 or 32 bits; both take the same number of bytes a row, so the size test below
    // holds for them.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return Refuse(why, "the BMP file is compressed (method %u), which is not supported", compression);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // gives 4 words, so 16 bytes rather than 15.
    uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    // offset is compared with size before it is subtracted from it. The product fits in 64 bits
    // even at the limits: 2147483647 pixels of 4 bytes in as many rows stay just under 2 to the
    // 64th.
    if (offset < 14 + infoSize || offset > size || rowBytes * uint64_t(height) > size - offset)
        return Refuse(why, "the BMP file is cut short (its %lldx%lld pixels need %llu bytes after byte %u)",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<unsigned long long>(rowBytes * uint64_t(height)), offset);
    header->format = kImageBmp;
    header->width = static_cast<uint32_t>(width);
    header->height = static_cast<uint32_t>(height);
    return true;
}

// Rounds up: 300 gives 512, 256 stays 256, and 0 gives 1. The argument must not exceed 2 to the
// 63rd, or the shifted bit would drop out and the loop would not end; the callers pass 32-bit
// sides.
uint64_t NextPowerOfTwo(uint64_t size) {
    uint64_t power = 1;
    while (power < size) power <<= 1;
    return power;
}

// ---- .x meshes -------------------------------------------------------------------------------

// A template whose counts the file must be able to hold: the first count, then (when a second
// is given) the second, each needing at least the given bytes per element after it. In text
// files `textSkip` numbers per first-count element lie between the two.
struct CountRule {
    const char* name;
    int counts;
    uint64_t textBytes[2], binaryBytes[2];
    uint64_t textSkip;
};

// The bytes are small minimums for one element. A vertex is three 32-bit floats, 12 bytes in
// binary, or three one-digit numbers with a separator each, 6 bytes in text. The second entries of
// the one-count rules are 0 and must not be used as divisors.
const CountRule countRules[] = {
    {"Mesh", 2, {6, 4}, {12, 8}, 3},
    {"MeshNormals", 2, {6, 4}, {12, 8}, 3},
    {"MeshTextureCoords", 1, {4, 0}, {8, 0}, 0},
    {"MeshVertexColors", 1, {10, 0}, {20, 0}, 0},
    {"MeshMaterialList", 2, {2, 2}, {4, 4}, 0},
};

// name points into the file and has no ending zero, so the length is compared first. The match is
// exact: MeshNormals does not match the Mesh rule.
const CountRule* RuleNamed(const char* name, size_t length) {
    for (const CountRule& rule : countRules)
        if (strlen(rule.name) == length && memcmp(rule.name, name, length) == 0) return &rule;
    return nullptr;
}

// Follows one template through its name, the opening brace and its counts.
struct CountWatch {
    // Null while no template is followed; braces and numbers then change nothing.
    const CountRule* rule = nullptr;
    bool open = false;  // the brace was seen
    int index = 0;      // the count looked for next
    uint64_t skip = 0;  // numbers to step over before it
    uint64_t firstCount = 0;

    void Name(const CountRule* named) {
        if (named) {
            *this = CountWatch();
            // A known name starts afresh even if another template was still being followed. An
            // unknown name before the brace changes nothing, as that is the template's own name:
            // the m in "Mesh m {".
            rule = named;
        } else if (rule && open) {
            rule = nullptr;  // a nested template before the counts: not the layout looked for
        }
    }
    void Brace() {
        // The first brace after the name opens the template; another one before the counts are
        // done is not the expected layout, and the template is dropped.
        if (rule && !open) open = true;
        else rule = nullptr;
    }
    // A number (binary: an integer) with `left` bytes of the file after it; false to refuse.
    bool Number(uint64_t value, uint64_t left, bool binary, std::string* why) {
        if (!rule || !open) return true;
        if (skip > 0) {
            --skip;
            return true;
        }
        uint64_t each = binary ? rule->binaryBytes[index] : rule->textBytes[index];
        // Divides rather than multiplying value by each, which could wrap round for a huge claim.
        // each is not 0, since the rule is dropped as soon as its last count is read, so index
        // stays below counts.
        if (value > left / each)
            return Refuse(why, "the file is damaged (its %s says %llu %s, more than the %llu bytes "
                               "after it can hold)",
                          rule->name, static_cast<unsigned long long>(value),
                          index == 0 ? "items" : "faces or indices",
                          static_cast<unsigned long long>(left));
        if (index == 0) firstCount = value;
        if (++index >= rule->counts) {
            rule = nullptr;
        } else if (!binary) {
            // For "Mesh m { 3;" this is 9: the nine coordinates are stepped over and the next
            // number is the face count. The product cannot overflow, as firstCount was just
            // bounded by the file's size. Binary files need no skip, because their coordinates are
            // not integer tokens and are not passed to this method.
            skip = firstCount * rule->textSkip;
        }
        return true;
    }
};

bool CheckTextMesh(const uint8_t* bytes, size_t size, std::string* why) {
    CountWatch watch;
    // Starts after the 16-byte header. Text that does not look like a mesh is not refused here;
    // the one reason to fail is a count that is too large.
    for (size_t at = 16, next; at < size; at = next) {
        switch (xtokens::NextText(bytes, size, at, &next)) {
        case xtokens::kTextName:
            watch.Name(RuleNamed(reinterpret_cast<const char*>(bytes + at), next - at));
            break;
        case xtokens::kTextNumber: {
            const bool negative = bytes[at] == '-';
            bool integral = true;
            uint64_t value = 0;
            for (size_t i = (bytes[at] == '-' || bytes[at] == '+') ? at + 1 : at; i < next; ++i) {
                if (bytes[i] >= '0' && bytes[i] <= '9') {
                    // Digits are no longer added once the value reaches 2 to the 40th. A count of
                    // thirty digits thus stays enormous and is refused, where it could otherwise
                    // wrap round to a small, plausible one.
                    if (integral && value < (1ull << 40)) value = value * 10 + (bytes[i] - '0');
                } else {
                    integral = false;
                }
            }
            // A negative count read as unsigned is some four thousand million.
            if (negative && integral && value != 0) value = 1ull << 32;
            if (!watch.Number(value, size - next, false, why)) return false;
            break;
        }
        case xtokens::kTextOpen: watch.Brace(); break;
        case xtokens::kTextClose: watch.rule = nullptr; break;
        default: break;
        }
    }
    return true;
}

// The binary tokens: every name, string and list lies within the file.
bool CheckBinaryMesh(const uint8_t* bytes, size_t size, bool doubles, std::string* why) {
    const char* cut = "the file is cut short or damaged (a binary token runs past its end)";
    CountWatch watch;
    // A token's code takes two bytes, so a single byte left over ends the walk. The caller has
    // made sure that size is at least 16.
    for (size_t at = 16, next; size - at >= 2; at = next) {
        xtokens::BinaryToken t;
        const xtokens::BinaryKind kind = xtokens::NextBinary(bytes, size, at, doubles, &t, &next);
        if (kind == xtokens::kBinaryCut) return Refuse(why, "%s", cut);
        if (kind == xtokens::kBinaryUnknown) return true;  // the importer judges the rest
        switch (t.token) {
        case xtokens::kTokenName:
            // A name has a four-byte length before its characters, and an integer list a four-byte
            // count before its values, hence the + 4 here and below. A single integer is read
            // directly at t.data.
            watch.Name(RuleNamed(reinterpret_cast<const char*>(bytes + t.data + 4), size_t(t.count)));
            break;
        case xtokens::kTokenInteger:
            if (!watch.Number(xtokens::Le32(bytes + t.data), size - next, true, why)) return false;
            break;
        case xtokens::kTokenIntegers:
            // A list can hold a count and the values after it, so each integer is offered in turn
            // until the last count is read and the rule dropped; the rest of a long list is not
            // walked.
            for (uint64_t i = 0; i < t.count && watch.rule; ++i) {
                // end is the offset just after integer i: t.data + 8 for the first, which is read
                // at t.data + 4. The bytes left for the count's elements therefore include the
                // rest of this same list.
                const size_t end = t.data + 4 + size_t(i + 1) * 4;
                if (!watch.Number(xtokens::Le32(bytes + end - 4), size - end, true, why)) return false;
            }
            break;
        case xtokens::kTokenOpen: watch.Brace(); break;
        case xtokens::kTokenClose: watch.rule = nullptr; break;
        default: break;
        }
    }
    return true;
}

}  // namespace

// The signature picks the check of the file's structure, and then the size it found is held
// against the two limits. After a refusal *header may be partly filled, as the sizes are stored
// before the rest of the file has been walked, so it counts only when the result is true.
bool PlatformCheckImage(const uint8_t* bytes, size_t size, uint32_t largestTexture,
                        uint64_t textureBytesLimit, PlatformImageHeader* header, std::string* why) {
    *header = PlatformImageHeader();
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool checked;
    // Each size test comes before the bytes it covers are read, so even an empty file gets as far
    // as the refusal below.
    if (size >= 8 && memcmp(bytes, pngSignature, 8) == 0) {
        checked = CheckPng(bytes, size, header, why);
    } else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        checked = CheckJpeg(bytes, size, header, why);
    } else if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        checked = CheckBmp(bytes, size, header, why);
    } else {
        return Refuse(why, "not a PNG, JPEG or BMP image");
    }
    if (!checked) return false;
    if (header->width > largestTexture || header->height > largestTexture)
        return Refuse(why, "the image is %ux%u; the largest texture is %ux%u", header->width,
                      header->height, largestTexture, largestTexture);
    // The limit applies to the rounded texture, not to the image: 300x200 becomes 512x256 at 4
    // bytes a texel, 524288 bytes. The side limit is tested first, which also bounds this product.
    uint64_t width = NextPowerOfTwo(header->width), height = NextPowerOfTwo(header->height);
    if (width * height * 4 > textureBytesLimit)
        return Refuse(why, "the image is %ux%u, which makes a %llux%llu texture of %llu MB; the most "
                           "an image may take is %llu MB",
                      header->width, header->height, static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height),
                      static_cast<unsigned long long>((width * height * 4) >> 20),
                      static_cast<unsigned long long>(textureBytesLimit >> 20));
    return true;
}

bool PlatformCheckMesh(const uint8_t* bytes, size_t size, std::string* why) {
    // The header is 16 bytes: "xof ", four digits of version, four characters of format and four
    // digits of float size, as in "xof 0303txt 0032". Only the version's first two digits are
    // compared.
    if (size < 16 || memcmp(bytes, "xof 03", 6) != 0)
        return Refuse(why, "not a DirectX .x mesh (it does not begin with \"xof 03\")");
    const uint8_t* format = bytes + 8;
    bool doubles = memcmp(bytes + 12, "0064", 4) == 0;
    if (!doubles && memcmp(bytes + 12, "0032", 4) != 0)
        return Refuse(why, "not a DirectX .x mesh (its header gives no float size of 32 or 64)");
    if (memcmp(format, "txt ", 4) == 0) return CheckTextMesh(bytes, size, why);
    // The float size matters in this form alone, where it is needed to step over the
    // floating-point tokens; in text, numbers are delimited by their characters.
    if (memcmp(format, "bin ", 4) == 0) return CheckBinaryMesh(bytes, size, doubles, why);
    if (memcmp(format, "tzip", 4) == 0 || memcmp(format, "bzip", 4) == 0) {
        if (size < 22) return Refuse(why, "the compressed mesh is cut short");
        // The size the file claims for its unpacked contents, stored right after the header.
        // Exactly 256 MB still passes.
        uint64_t unpacked = Le32(bytes + 16);
        if (unpacked > (256ull << 20))
            return Refuse(why, "the compressed mesh says it unpacks to %llu MB, more than 256 MB",
                          static_cast<unsigned long long>(unpacked >> 20));
        return true;
    }
    return Refuse(why, "not a DirectX .x mesh (its format is neither txt, bin, tzip nor bzip)");
}
