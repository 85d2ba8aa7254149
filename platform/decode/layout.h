// The layout of a DirectX ".x" file read where Assimp's importer reads it otherwise than the
// platform does (Linux build only): the bytes rewritten into an equal file that the importer
// reads the platform's way, and the facts the importer does not keep. Run in the worker on a
// file that passed PlatformCheckMesh, before Assimp sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PlatformMeshLayout {
    bool read = false;          // false for a compressed file: its bytes are Assimp's to unpack
    bool materialList = false;  // some Mesh holds a MeshMaterialList
};

// Writes into *out the file's bytes with:
//  - a line break after a text file's 16-byte header, when the first object starts on it
//    (the importer skips the rest of the header's line);
//  - every FrameTransformMatrix that follows a mesh, a frame or another matrix inside a frame
//    opened as an unnamed frame of its own that holds the rest of its frame: the importer keeps
//    only the last matrix of a frame, while the platform composes them as they come;
//  - every mesh at the top level, or after a child frame inside a frame, in an unnamed frame of
//    its own: the importer moves top-level meshes by a lone top-level frame's matrix and gathers
//    a frame's meshes before its child frames', while the platform keeps the file's order.
// A compressed file is copied as it is. Never fails: bytes it cannot follow are copied.
void PlatformNormaliseMesh(const uint8_t* bytes, size_t size, std::string* out,
                           PlatformMeshLayout* layout);
