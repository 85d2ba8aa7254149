// The worker's side of D3DXLoadMeshFromXA: the file read by Assimp into the record of
// decode/records.h. Linked only into the decoder process and the tests, never the program.
//
// Assimp's ".x" importer always turns the file into a right-handed scene: it negates z (of
// positions, normals and frame matrices), reverses every face's index order and replaces v by
// 1 - v. The platform keeps the file's own left-handed data, so each of these is undone here:
// positions, normals, winding and texture coordinates come out as the file holds them. Frame
// matrices are applied to the vertices and the meshes of all frames joined into one, as the
// platform does. Polygons become triangle fans around their first corner. The importer reads
// the bytes of the layout pass (decode/layout.h), which mends where it reads a file otherwise
// than the platform.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decode/checks.h"
#include "platform/decode/layout.h"
#include "platform/decode/records.h"
#include "platform/decode/worker.h"

namespace {

using namespace mesh_record;

uint32_t ColorOf(const aiColor4D& c) {
    auto channel = [](float v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return (channel(c.a) << 24) | (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

// The inverse transpose of m's upper 3x3, for normals (column vectors, as Assimp's matrices).
aiMatrix3x3 NormalMatrix(const aiMatrix4x4& m) {
    aiMatrix3x3 a(m);
    aiMatrix3x3 inverse = a;
    if (a.Determinant() != 0.0f) inverse.Inverse();
    return inverse.Transpose();
}

// Collects one Assimp mesh under its frame's global matrix, back in the file's coordinates.
// False when a face names a corner the mesh does not have.
bool GatherMesh(const aiMesh* mesh, const aiMatrix4x4& global, bool identity, Gathered* out) {
    aiMatrix3x3 normalMatrix = NormalMatrix(global);
    uint32_t base = static_cast<uint32_t>(out->corners.size());
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        Corner c = {};
        aiVector3D p = identity ? mesh->mVertices[i] : global * mesh->mVertices[i];
        c.position[0] = p.x;
        c.position[1] = p.y;
        c.position[2] = -p.z;
        if (mesh->HasNormals()) {
            aiVector3D n = identity ? mesh->mNormals[i] : normalMatrix * mesh->mNormals[i];
            c.normal[0] = n.x;
            c.normal[1] = n.y;
            c.normal[2] = -n.z;
        }
        c.color = mesh->HasVertexColors(0) ? ColorOf(mesh->mColors[0][i]) : 0xFFFFFFFFu;
        if (mesh->HasTextureCoords(0)) {
            c.texCoord[0] = mesh->mTextureCoords[0][i].x;
            c.texCoord[1] = 1.0f - mesh->mTextureCoords[0][i].y;
        }
        out->corners.push_back(c);
    }
    out->normals |= mesh->HasNormals();
    out->colors |= mesh->HasVertexColors(0);
    out->texCoords |= mesh->HasTextureCoords(0);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        unsigned n = face.mNumIndices;
        if (n < 3) continue;
        for (unsigned k = 0; k < n; ++k)
            if (face.mIndices[k] >= mesh->mNumVertices) return false;
        // Assimp reversed the corners; corner k of the file is index n - 1 - k.
        auto fileCorner = [&](unsigned k) { return base + face.mIndices[n - 1 - k]; };
        for (unsigned k = 1; k + 1 < n; ++k)
            out->faces.push_back({mesh->mMaterialIndex, {fileCorner(0), fileCorner(k),
                                                         fileCorner(k + 1)}});
    }
    return true;
}

bool GatherNode(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent,
                Gathered* out) {
    aiMatrix4x4 global = parent * node->mTransformation;
    bool identity = global.IsIdentity();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= scene->mNumMeshes ||
            !GatherMesh(scene->mMeshes[node->mMeshes[i]], global, identity, out))
            return false;
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (!GatherNode(scene, node->mChildren[i], global, out)) return false;
    return true;
}

std::string TextureNameOf(const aiMaterial* material) {
    aiString path;
    if (material->GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) return path.C_Str();
    // The importer files a name under another kind when the name hints at one ("bump", ...).
    for (int type = aiTextureType_NONE + 1; type <= aiTextureType_UNKNOWN; ++type)
        if (material->GetTexture(static_cast<aiTextureType>(type), 0, &path) == AI_SUCCESS)
            return path.C_Str();
    return "";
}

// A file with no material list gives the platform's default material: grey, no texture.
Material DefaultMaterial() {
    Material m = {};
    m.colors = Colors{{0.5f, 0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
                      {0.5f, 0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f};
    return m;
}

// The file's materials as the platform reads them. Whether the file has a material list is the
// layout pass's to say: the importer puts a top-level Material that no list uses, or one it
// invents, where a file has none. A compressed file has not been read: there, the one unnamed
// material the importer invents marks a file without one.
void GatherMaterials(const aiScene* scene, const PlatformMeshLayout& layout, Gathered* out) {
    aiString name;
    const bool materialList =
        layout.read ? layout.materialList
                    : !(scene->mNumMaterials == 1 &&
                        scene->mMaterials[0]->Get(AI_MATKEY_NAME, name) != AI_SUCCESS);
    if (!materialList) {
        out->materials.push_back(DefaultMaterial());
        for (Face& face : out->faces) face.attribute = 0;
        return;
    }
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        const aiMaterial* source = scene->mMaterials[i];
        aiColor4D diffuse(0.0f, 0.0f, 0.0f, 1.0f);
        aiColor3D specular(0.0f, 0.0f, 0.0f), emissive(0.0f, 0.0f, 0.0f);
        float power = 0.0f;
        source->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        source->Get(AI_MATKEY_COLOR_SPECULAR, specular);
        source->Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
        source->Get(AI_MATKEY_SHININESS, power);
        Material m = {};
        m.colors = Colors{{diffuse.r, diffuse.g, diffuse.b, diffuse.a},
                          {0.0f, 0.0f, 0.0f, 0.0f},  // the file has no ambient colour
                          {specular.r, specular.g, specular.b, 1.0f},
                          {emissive.r, emissive.g, emissive.b, 1.0f},
                          power};
        m.textureName = TextureNameOf(source);
        out->materials.push_back(m);
    }
}

template <typename T>
void Append(PlatformDecodeOutput* out, const T* items, size_t count) {
    out->append(reinterpret_cast<const char*>(items), count * sizeof(T));
}

void WriteRecord(const Gathered& g, PlatformDecodeOutput* out) {
    std::string names;
    for (const Material& m : g.materials) names += m.textureName;
    RecordHead head = {(g.normals ? 1u : 0u) | (g.colors ? 2u : 0u) | (g.texCoords ? 4u : 0u), 0,
                       g.corners.size(), g.faces.size(), g.materials.size(), names.size()};
    Append(out, &head, 1);
    Append(out, g.corners.data(), g.corners.size());
    Append(out, g.faces.data(), g.faces.size());
    for (const Material& m : g.materials) {
        MaterialEntry entry = {m.colors, static_cast<uint32_t>(m.textureName.size())};
        Append(out, &entry, 1);
    }
    out->append(names.data(), names.size());
}

}  // namespace

bool PlatformDecodeMeshBytes(const uint8_t* bytes, size_t size, const PlatformDecodeRequest&,
                             PlatformDecodeOutput* out, std::string* why) {
    if (!PlatformCheckMesh(bytes, size, why)) return false;
    std::string normalised;
    PlatformMeshLayout layout;
    PlatformNormaliseMesh(bytes, size, &normalised, &layout);
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFileFromMemory(normalised.data(), normalised.size(), 0, "x");
    if (!scene || !scene->mRootNode) {
        *why = std::string("not a readable .x mesh (") + importer.GetErrorString() + ")";
        return false;
    }
    Gathered gathered;
    if (!GatherNode(scene, scene->mRootNode, aiMatrix4x4(), &gathered)) {
        *why = "the file is damaged (a face names a vertex the mesh does not have)";
        return false;
    }
    if (gathered.faces.empty()) {
        *why = "the file holds no faces";
        return false;
    }
    GatherMaterials(scene, layout, &gathered);
    WriteRecord(gathered, out);
    return true;
}
