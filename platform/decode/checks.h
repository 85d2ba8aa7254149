// Checks of asset files from their headers and structure, made before any decoder sees them
// (Linux build only): what kind of file it is, the sizes and counts it claims, and whether
// those fit in the file and in the device. A file that passes may still be refused by its
// decoder; a file that fails is never decoded. Each check gives one reason in *why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum PlatformImageFormat { kImagePng = 1, kImageJpeg, kImageBmp };

struct PlatformImageHeader {
    PlatformImageFormat format;
    uint32_t width, height;
};

// A PNG, JPEG or BMP image, whole (a PNG to its IEND chunk with every checksum right, a JPEG to
// its end-of-image marker), no larger than largestTexture on a side, and whose texture (each
// side rounded up to a power of two, 4 bytes a texel) stays within textureBytesLimit.
bool PlatformCheckImage(const uint8_t* bytes, size_t size, uint32_t largestTexture,
                        uint64_t textureBytesLimit, PlatformImageHeader* header, std::string* why);

// A DirectX ".x" file ("xof " header, text or binary, possibly compressed) whose vertex, face,
// normal, texture-coordinate, colour and material counts could all be held by the bytes that
// follow them (for compressed files only the header is checked).
bool PlatformCheckMesh(const uint8_t* bytes, size_t size, std::string* why);
