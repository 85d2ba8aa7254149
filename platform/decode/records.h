// The record a mesh file becomes in the decoder's worker (decode/mesh.cpp) and the
// program builds its mesh from (d3dx9/mesh.cpp): head, corners, faces, then per material its
// record and name length, then the names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"

namespace mesh_record {

struct Corner {
    float position[3];
    float normal[3];
    DWORD color;
    float texCoord[2];
};

struct Face {
    DWORD attribute;
    uint32_t corner[3];
};

struct Material {
    D3DMATERIAL9 record;
    std::string textureName;
};

struct Gathered {
    bool normals = false, colors = false, texCoords = false;
    bool materialList = false;  // false: the file has none (materials is then empty)
    std::vector<Corner> corners;
    std::vector<Face> faces;
    std::vector<Material> materials;
};

// Head, corners, faces, then per material its record and name length, then the names.
struct RecordHead {
    uint32_t flags;  // 1 normals, 2 colours, 4 texture coordinates, 8 a material list
    uint32_t reserved;
    uint64_t corners, faces, materials, namesSize;
};

struct MaterialEntry {
    D3DMATERIAL9 record;
    uint32_t nameSize;
};

}  // namespace mesh_record
