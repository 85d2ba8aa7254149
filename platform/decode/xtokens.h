// The tokens of a DirectX ".x" file after its 16-byte header, in text and in binary, for the
// worker's own readers of its structure: the file checks (decode/checks.cpp) and the layout pass
// (decode/layout.cpp). Every read stays inside the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xtokens {

inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// ---- Text ------------------------------------------------------------------------------------

enum TextKind {
    kTextName,    // a template or object name, or a keyword
    kTextNumber,  // digits with a sign, point and exponent
    kTextQuoted,  // a string or a GUID
    kTextOpen,    // {
    kTextClose,   // }
    kTextMark,    // ; , [ ] and the rest
    kTextSpace,   // blanks and comments
};

inline bool IsNameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsNameChar(uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// The token that starts at `at` (< size): its kind, and where the next one starts in *next.
inline TextKind NextText(const uint8_t* bytes, size_t size, size_t at, size_t* next) {
    const uint8_t c = bytes[at];
    size_t end = at + 1;
    TextKind kind = kTextMark;
    if (c == '#' || (c == '/' && end < size && bytes[end] == '/')) {
        while (end < size && bytes[end] != '\n') ++end;
        kind = kTextSpace;
    } else if (IsNameStart(c)) {
        while (end < size && IsNameChar(bytes[end])) ++end;
        kind = kTextName;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        while (end < size && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.' ||
                              bytes[end] == 'e' || bytes[end] == 'E' ||
                              ((bytes[end] == '-' || bytes[end] == '+') &&
                               (bytes[end - 1] == 'e' || bytes[end - 1] == 'E'))))
            ++end;
        kind = kTextNumber;
    } else if (c == '"' || c == '<') {
        const uint8_t close = c == '"' ? '"' : '>';
        while (end < size && bytes[end] != close) ++end;
        if (end < size) ++end;
        kind = kTextQuoted;
    } else if (c == '{') {
        kind = kTextOpen;
    } else if (c == '}') {
        kind = kTextClose;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        kind = kTextSpace;
    }
    *next = end;
    return kind;
}

// ---- Binary ----------------------------------------------------------------------------------

enum BinaryKind { kBinaryToken, kBinaryCut, kBinaryUnknown };

// One binary token: its number, where its data starts, and for a name, string or list its count.
struct BinaryToken {
    uint32_t token = 0;
    size_t data = 0;
    uint64_t count = 0;
};

enum {
    kTokenName = 1, kTokenString = 2, kTokenInteger = 3, kTokenGuid = 5, kTokenIntegers = 6,
    kTokenFloats = 7, kTokenOpen = 0x0a, kTokenClose = 0x0b, kTokenTemplate = 0x1f,
};

// The token at `at` (size - at >= 2) and where the next one starts in *next. Cut: it runs past
// the end. Unknown: no token of the format's.
inline BinaryKind NextBinary(const uint8_t* bytes, size_t size, size_t at, bool doubles,
                             BinaryToken* token, size_t* next) {
    token->token = Le16(bytes + at);
    token->data = at + 2;
    token->count = 0;
    const uint64_t left = size - token->data;
    const uint8_t* data = bytes + token->data;
    uint64_t length = 0;
    switch (token->token) {
    case kTokenName:
    case kTokenString:  // then its terminator token
        if (left < 4) return kBinaryCut;
        token->count = Le32(data);
        if (token->count > left - 4) return kBinaryCut;
        length = 4 + token->count;
        if (token->token == kTokenString) {
            if (left - length < 2) return kBinaryCut;
            length += 2;
        }
        break;
    case kTokenInteger: length = 4; break;
    case kTokenGuid: length = 16; break;
    case kTokenIntegers:
    case kTokenFloats: {
        if (left < 4) return kBinaryCut;
        token->count = Le32(data);
        const uint64_t each = token->token == kTokenIntegers ? 4 : (doubles ? 8 : 4);
        if (token->count > (left - 4) / each) return kBinaryCut;
        length = 4 + token->count * each;
        break;
    }
    default:
        if (token->token < 0x0a || token->token > 0x34) return kBinaryUnknown;
        break;
    }
    if (length > left) return kBinaryCut;
    *next = token->data + size_t(length);
    return kBinaryToken;
}

}  // namespace xtokens
