// D3DXLoadMeshFromXA, ID3DXMesh and ID3DXBuffer.
//
// The file is read by the guard's worker (decode/client.h): it checks the header's counts, runs
// Assimp (decode/mesh.cpp) and gathers corners, faces and materials into one flat record
// (decode/records.h), which the program then builds into the mesh. Assimp never runs in the
// program itself, nor is it loaded there.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/seam.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/shell.h"
#include "platform/decode/client.h"
#include "platform/decode/checks.h"
#include "platform/decode/records.h"
#include "platform/failure/failure.h"

// Turns a decoded mesh record into an indexed mesh that can be drawn one attribute at a time.
// Loading checks and unpacks the record, merges equal corners into vertices, sorts faces into
// subsets, derives bounds and shells, then creates the drawing buffers. The vertex and index
// arrays held here are the working copy: locking hands out pointers into them, and unlocking
// refreshes the derived data and copies the arrays to the drawing buffers. Drawing reads the
// buffers, subsets, bounds and shells, so edits show up only after the matching unlock.
struct PlatformMeshImpl {
    IDirect3DDevice9* device = nullptr;  // a held reference
    DWORD fvf = 0, options = 0, stride = 0, numVertices = 0, numFaces = 0;
    bool index32 = false;
    std::vector<BYTE> vertices;
    std::vector<BYTE> indices;
    std::vector<DWORD> attributes;
    // One unbroken run of faces sharing an attribute. The position and length count faces, so they
    // are multiplied by three wherever indices are needed.
    struct Subset {
        DWORD attribute, firstFace, faceCount;
        PlatformMeshShell shell;
        bool shellKnown;  // the range is a shell (d3dx9/shell.h)
    };
    std::vector<Subset> subsets;
    // Created from the finished vertex and index arrays, rewritten on unlock, and freed before the
    // device reference is given up.
    PlatformMeshBuffers* buffers = nullptr;
    float bounds[6] = {};  // around every vertex position: minimum x, y, z, maximum x, y, z
    bool boundsKnown = false;
};

// The box around the positions (each vertex's first three floats); unknown when a position is
// not finite.
static void ComputeBounds(PlatformMeshImpl* m) {
    // The box starts inside out, so the first vertex replaces both its minimum and its maximum on
    // each axis.
    for (int c = 0; c < 3; ++c) {
        m->bounds[c] = std::numeric_limits<float>::max();
        m->bounds[c + 3] = -std::numeric_limits<float>::max();
    }
    // With no vertices the inverted starting box would be meaningless, so it stays unknown and
    // DrawSubset passes null in its place.
    m->boundsKnown = m->numVertices > 0;
    for (DWORD i = 0; i < m->numVertices && m->boundsKnown; ++i) {
        float p[3];
        std::memcpy(p, &m->vertices[static_cast<size_t>(i) * m->stride], sizeof p);
        for (int c = 0; c < 3; ++c) {
            // The scan stops after this vertex, leaving partial values in bounds; they may be read
            // only while boundsKnown is true.
            if (!std::isfinite(p[c])) m->boundsKnown = false;
            m->bounds[c] = std::min(m->bounds[c], p[c]);
            m->bounds[c + 3] = std::max(m->bounds[c + 3], p[c]);
        }
    }
}

// Each subset's shell, from the positions and indices as they are now.
static void ComputeShells(PlatformMeshImpl* m) {
    // The result depends on positions, indices and subset ranges together, so this must run after
    // BuildBuffers and again whenever vertices or indices change.
    for (PlatformMeshImpl::Subset& subset : m->subsets)
        subset.shellKnown = PlatformShellOf(m->vertices.data(), m->numVertices, m->stride,
                                            m->indices.data(), m->index32,
                                            static_cast<size_t>(subset.firstFace) * 3,
                                            static_cast<size_t>(subset.faceCount) * 3,
                                            &subset.shell);
}

// ---- ID3DXBuffer -----------------------------------------------------------------------------

ID3DXBuffer::ID3DXBuffer(DWORD size) : data_(std::calloc(size ? size : 1, 1)), size_(size) {}

ID3DXBuffer::~ID3DXBuffer() { std::free(data_); }

namespace {

using namespace mesh_record;

// ---- Building the mesh -----------------------------------------------------------------------

DWORD StrideOf(DWORD fvf) {
    // Position is always present. With a normal and texture coordinates the stride is 12 + 12 + 8
    // = 32 bytes; with colour as well it is 36.
    DWORD stride = 12;
    if (fvf & D3DFVF_NORMAL) stride += 12;
    if (fvf & D3DFVF_DIFFUSE) stride += 4;
    if (fvf & D3DFVF_TEX1) stride += 8;
    return stride;
}

// Writes exactly StrideOf(fvf) bytes, in the order position, normal, colour, texture coordinates.
// Both functions must test the same flags, or the packed corner would overrun or underfill its
// slot.
void PackCorner(const Corner& c, DWORD fvf, BYTE* out) {
    std::memcpy(out, c.position, 12);
    out += 12;
    if (fvf & D3DFVF_NORMAL) {
        std::memcpy(out, c.normal, 12);
        out += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        std::memcpy(out, &c.color, 4);
        out += 4;
    }
    if (fvf & D3DFVF_TEX1) std::memcpy(out, c.texCoord, 8);
}

// Identical corners become one vertex; faces are grouped by attribute in file order.
void BuildBuffers(const Gathered& g, DWORD options, PlatformMeshImpl* m) {
    m->fvf = D3DFVF_XYZ | (g.normals ? D3DFVF_NORMAL : 0) | (g.colors ? D3DFVF_DIFFUSE : 0) |
             (g.texCoords ? D3DFVF_TEX1 : 0);
    m->stride = StrideOf(m->fvf);
    std::vector<Face> faces = g.faces;
    // Sorting makes each attribute one contiguous run, and stability keeps file order inside it.
    // Faces with attributes 1, 0, 1 become 0, 1, 1, giving a subset at face 0 with one face and
    // another at face 1 with two.
    std::stable_sort(faces.begin(), faces.end(),
                     [](const Face& a, const Face& b) { return a.attribute < b.attribute; });
    std::unordered_map<std::string, uint32_t> seen;
    std::vector<uint32_t> indices;
    indices.reserve(faces.size() * 3);
    // The packed bytes themselves are the lookup key, so corners merge only when every stored byte
    // matches; 0.0 and -0.0 stay separate. The string is reused for each corner, and the map keeps
    // its own copy.
    std::string key(m->stride, '\0');
    for (const Face& face : faces) {
        for (uint32_t corner : face.corner) {
            PackCorner(g.corners[corner], m->fvf, reinterpret_cast<BYTE*>(key.data()));
            // The size is taken before insertion, so a new corner gets the next free number: the
            // first is 0, the second 1. Appending its bytes only when added keeps vertex i at byte
            // i * stride.
            auto [it, added] = seen.emplace(key, static_cast<uint32_t>(seen.size()));
            if (added) m->vertices.insert(m->vertices.end(), key.begin(), key.end());
            indices.push_back(it->second);
        }
        m->attributes.push_back(face.attribute);
        // Because the faces are sorted, a changed attribute means a new subset; its first face is
        // the one just pushed.
        if (m->subsets.empty() || m->subsets.back().attribute != face.attribute)
            m->subsets.push_back(
                {face.attribute, static_cast<DWORD>(m->attributes.size() - 1), 0, {}, false});
        ++m->subsets.back().faceCount;
    }
    m->numVertices = static_cast<DWORD>(seen.size());
    m->numFaces = static_cast<DWORD>(faces.size());
    // 65,535 vertices use indices up to 65,534 and stay 16-bit; one more vertex switches to 32-bit
    // even if the caller did not ask for it.
    m->index32 = (options & D3DXMESH_32BIT) || m->numVertices > 0xFFFF;
    // The reported options follow the real index width, so a caller locking the index buffer can
    // tell which element size to use.
    m->options = options | (m->index32 ? D3DXMESH_32BIT : 0);
    if (m->index32) {
        m->indices.resize(indices.size() * 4);
        std::memcpy(m->indices.data(), indices.data(), m->indices.size());
    } else {
        m->indices.resize(indices.size() * 2);
        for (size_t i = 0; i < indices.size(); ++i) {
            // Nothing is lost in narrowing, since every index is below numVertices, which is at
            // most 0xFFFF on this branch.
            uint16_t index = static_cast<uint16_t>(indices[i]);
            std::memcpy(&m->indices[i * 2], &index, 2);
        }
    }
}

// ---- Materials -------------------------------------------------------------------------------

D3DCOLORVALUE ColorOf(const float rgba[4]) { return {rgba[0], rgba[1], rgba[2], rgba[3]}; }

// The values are positional and must follow the field order of D3DMATERIAL9: diffuse, ambient,
// specular, emissive, power.
D3DMATERIAL9 MaterialOf(const Colors& c) {
    return {ColorOf(c.diffuse), ColorOf(c.ambient), ColorOf(c.specular), ColorOf(c.emissive),
            c.power};
}

// The D3DXMATERIAL array followed by the texture names it points at, in one buffer.
ID3DXBuffer* BuildMaterials(const std::vector<Material>& materials) {
    // Sizes are summed first because the names are pointed at in place and the buffer cannot grow.
    // Two materials, one named with five characters, need two records plus 6 bytes.
    size_t count = materials.size();
    size_t size = count * sizeof(D3DXMATERIAL);
    for (const Material& m : materials)
        if (!m.textureName.empty()) size += m.textureName.size() + 1;
    ID3DXBuffer* buffer = new ID3DXBuffer(static_cast<DWORD>(size));
    D3DXMATERIAL* records = static_cast<D3DXMATERIAL*>(buffer->GetBufferPointer());
    char* text = reinterpret_cast<char*>(records + count);
    for (size_t i = 0; i < count; ++i) {
        records[i].MatD3D = MaterialOf(materials[i].colors);
        records[i].pTextureFilename = nullptr;
        const std::string& name = materials[i].textureName;
        if (!name.empty()) {
            std::memcpy(text, name.c_str(), name.size() + 1);
            // The pointer leads into this same buffer, so a name lives only as long as the buffer
            // does.
            records[i].pTextureFilename = text;
            text += name.size() + 1;
        }
    }
    return buffer;
}

// ---- The record between the worker and the program ---------------------------------------------

// The worker's record back into a Gathered, every size and index checked against the record.
bool ReadRecord(const uint8_t* data, size_t size, Gathered* g) {
    RecordHead head;
    if (size < sizeof head) return false;
    std::memcpy(&head, data, sizeof head);
    const uint64_t limit = size;
    // Dividing the size instead of multiplying the counts keeps a huge count from wrapping around
    // and passing the total check below.
    if (head.corners > limit / sizeof(Corner) || head.faces > limit / sizeof(Face) ||
        head.materials > limit / sizeof(MaterialEntry) || head.namesSize > limit)
        return false;
    uint64_t expected = sizeof head + head.corners * sizeof(Corner) + head.faces * sizeof(Face) +
                        head.materials * sizeof(MaterialEntry) + head.namesSize;
    if (expected != size) return false;
    const uint8_t* at = data + sizeof head;
    g->normals = head.flags & 1;
    g->colors = head.flags & 2;
    g->texCoords = head.flags & 4;
    // An empty vector's data may be null, which memcpy must not be given.
    g->corners.resize(head.corners);
    if (head.corners) std::memcpy(g->corners.data(), at, head.corners * sizeof(Corner));
    at += head.corners * sizeof(Corner);
    g->faces.resize(head.faces);
    if (head.faces) std::memcpy(g->faces.data(), at, head.faces * sizeof(Face));
    at += head.faces * sizeof(Face);
    // BuildBuffers indexes the corners without a check of its own, so an out-of-range corner has
    // to be refused here.
    for (const Face& face : g->faces)
        for (uint32_t corner : face.corner)
            if (corner >= head.corners) return false;
    // Names are packed back to back without terminators after the last entry; each entry's
    // nameSize says where the next one begins.
    const uint8_t* names = at + head.materials * sizeof(MaterialEntry);
    uint64_t namesLeft = head.namesSize;
    for (uint64_t i = 0; i < head.materials; ++i) {
        MaterialEntry entry;
        std::memcpy(&entry, at + i * sizeof entry, sizeof entry);
        if (entry.nameSize > namesLeft) return false;
        Material m = {entry.colors, std::string(reinterpret_cast<const char*>(names), entry.nameSize)};
        // The name is later handed out as a C string, which an embedded zero would cut short.
        if (m.textureName.find('\0') != std::string::npos) return false;
        g->materials.push_back(m);
        names += entry.nameSize;
        namesLeft -= entry.nameSize;
    }
    // The entries must use up the name bytes exactly: sizes 4 and 5 against a namesSize of 10
    // leave one over and fail.
    return namesLeft == 0;
}

}  // namespace

// ---- Loading ---------------------------------------------------------------------------------

bool PlatformMeshRecordValid(const uint8_t* data, size_t size) {
    // Applies the same test as loading, including the refusal of a record without faces.
    Gathered gathered;
    return ReadRecord(data, size, &gathered) && !gathered.faces.empty();
}

HRESULT D3DXLoadMeshFromXA(LPCSTR fileName, DWORD options, LPDIRECT3DDEVICE9 device,
                           LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials,
                           LPD3DXBUFFER* effectInstances, DWORD* materialCount, LPD3DXMESH* mesh) {
    // Outputs are cleared before the arguments are checked, so a failed call leaves null in each
    // pointer supplied; materialCount is written only on success.
    if (mesh) *mesh = nullptr;
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (effectInstances) *effectInstances = nullptr;
    if (!fileName || !device || !mesh) return D3DERR_INVALIDCALL;
    PlatformDecodeRequest request;
    request.kind = kDecodeMesh;
    PlatformDecoded decoded;
    if (!PlatformDecodeFile(fileName, request, &decoded)) return D3DXERR_INVALIDDATA;
    Gathered gathered;
    bool read = ReadRecord(decoded.data, decoded.size, &gathered);
    // ReadRecord has copied everything into gathered, so the decoded data can go now, on success
    // and failure alike.
    PlatformReleaseDecoded(&decoded);
    if (!read || gathered.faces.empty()) {
        PlatformSetFailure("the decoder's record of the mesh is not valid");
        return D3DXERR_INVALIDDATA;
    }

    PlatformMeshImpl* m = new PlatformMeshImpl();
    m->device = device;
    // Balanced by the Release in the mesh's destructor. No failure return follows, so the
    // reference always passes to the mesh.
    device->AddRef();
    BuildBuffers(gathered, options, m);
    ComputeBounds(m);
    ComputeShells(m);
    m->buffers = PlatformMakeMeshBuffers(device, m->fvf, m->stride, m->vertices.data(),
                                         m->vertices.size(), m->indices.data(), m->indices.size());
    ID3DXMesh* created = new ID3DXMesh();
    created->impl = m;

    if (adjacency) {
        // No adjacency is computed: every edge reads as open.
        *adjacency = new ID3DXBuffer(m->numFaces * 3 * sizeof(DWORD));
        std::memset((*adjacency)->GetBufferPointer(), 0xFF, m->numFaces * 3 * sizeof(DWORD));
    }
    // Without materials the output stays null and the count below is 0.
    if (materials && !gathered.materials.empty()) *materials = BuildMaterials(gathered.materials);
    if (materialCount) *materialCount = static_cast<DWORD>(gathered.materials.size());
    *mesh = created;
    return D3D_OK;
}

// ---- ID3DXMesh -------------------------------------------------------------------------------

ID3DXMesh::~ID3DXMesh() {
    if (!impl) return;
    PlatformFreeMeshBuffers(impl->buffers);
    // The device pointer lives inside impl, so it is saved before the delete; the release comes
    // last, after the buffers are freed.
    IDirect3DDevice9* device = impl->device;
    delete impl;
    device->Release();
}

// Draws the faces whose attribute is attributeId with the device's current state.
HRESULT ID3DXMesh::DrawSubset(DWORD attributeId) {
    // An attribute that no subset carries draws nothing and still returns D3D_OK.
    for (const PlatformMeshImpl::Subset& subset : impl->subsets) {
        if (subset.attribute != attributeId) continue;
        PlatformDrawMeshRange(impl->device, impl->buffers, subset.firstFace * 3,
                              subset.faceCount * 3, impl->index32,
                              impl->boundsKnown ? impl->bounds : nullptr,
                              subset.shellKnown ? &subset.shell : nullptr);
    }
    return D3D_OK;
}

DWORD ID3DXMesh::GetNumFaces() { return impl->numFaces; }
DWORD ID3DXMesh::GetNumVertices() { return impl->numVertices; }
DWORD ID3DXMesh::GetFVF() { return impl->fvf; }
DWORD ID3DXMesh::GetNumBytesPerVertex() { return impl->stride; }
DWORD ID3DXMesh::GetOptions() { return impl->options; }

// The flags are ignored and the pointer covers the whole array, numVertices * stride bytes.
HRESULT ID3DXMesh::LockVertexBuffer(DWORD, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = impl->vertices.data();
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockVertexBuffer() {
    // Moved vertices can change both the box and the shells, so both are derived again before the
    // next draw.
    ComputeBounds(impl);
    ComputeShells(impl);
    PlatformWriteMeshVertices(impl->buffers, impl->vertices.data(), impl->vertices.size());
    return D3D_OK;
}

HRESULT ID3DXMesh::LockIndexBuffer(DWORD, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = impl->indices.data();
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockIndexBuffer() {
    // The bounds are left alone because they cover every vertex, whether or not an index uses it.
    ComputeShells(impl);
    PlatformWriteMeshIndices(impl->buffers, impl->indices.data(), impl->indices.size());
    return D3D_OK;
}

HRESULT ID3DXMesh::LockAttributeBuffer(DWORD, DWORD** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = impl->attributes.data();
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockAttributeBuffer() { return D3D_OK; }
