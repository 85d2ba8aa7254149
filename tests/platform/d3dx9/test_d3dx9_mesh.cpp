// The layer's D3DXLoadMeshFromXA: ".x" files read as the platform reads them, in the file's own
// left-handed coordinates and winding, with their materials and subsets.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/support/layer_pixels.h"
#include "tests/support/layer_scene.h"

using namespace layer_scene;

namespace {

// Members stand in the order that the D3DFVF_XYZ, NORMAL and TEX1 flags lay out a vertex, 12 + 12
// + 8 = 32 bytes, so a vertex can be copied whole from the locked buffer.
struct Vertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};

// Tests load into the members and leave the releasing to TearDown, which also runs after a failed
// ASSERT. GoogleTest builds a new fixture for each test, so each starts with null pointers and its
// own device.
class Mesh : public ::testing::Test {
protected:
    void SetUp() override {
        // The 16 by 8 target size is repeated in the pixel loops of
        // DrawSubsetDrawsOnlyItsOwnFaces; change them together.
        device = CreateTestDevice(16, 8);
        ASSERT_NE(device, nullptr) << PlatformLastFailure();
    }
    void TearDown() override {
        // The mesh and materials go before the device, because the device's own Release is
        // expected to return 0: a reference still held on it at that point fails the test.
        if (materials) materials->Release();
        if (mesh) mesh->Release();
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
    }

    // Index i of the locked index buffer (16-bit unless the mesh says 32).
    DWORD IndexAt(DWORD i) {
        void* data = nullptr;
        mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
        // i counts indices, not bytes, so the pointer type must match the index width before
        // subscripting. Corner k of face f is index f * 3 + k.
        DWORD index = (mesh->GetOptions() & D3DXMESH_32BIT) ? static_cast<DWORD*>(data)[i]
                                                             : static_cast<WORD*>(data)[i];
        mesh->UnlockIndexBuffer();
        return index;
    }

    const BYTE* VertexAt(DWORD index) {
        void* data = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
        mesh->UnlockVertexBuffer();
        // The stride comes from the mesh, so this serves every vertex format the tests load: with
        // 32-byte vertices, index 2 starts at byte 64.
        return static_cast<const BYTE*>(data) + index * mesh->GetNumBytesPerVertex();
    }

    // These are owning raw pointers, and null means there is nothing to release. Code that
    // releases one early must set it back to null, or TearDown releases it again.
    IDirect3DDevice9* device = nullptr;
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
};

::testing::AssertionResult Near(const float* actual, const float* expected, int n) {
    // The tolerance is absolute, and the first component outside it ends the comparison and is the
    // one reported.
    for (int i = 0; i < n; ++i)
        if (std::fabs(actual[i] - expected[i]) > 1e-6f)
            return ::testing::AssertionFailure()
                   << "component " << i << ": " << actual[i] << " != " << expected[i];
    return ::testing::AssertionSuccess();
}

// Every corner of every face keeps the file's position, normal and texture coordinate, in the
// file's corner order; the polygon is a fan around its first corner; faces group by material.
TEST_F(Mesh, FileCoordinatesWindingAndSubsetsAreKept) {
    DWORD count = 0;
    mesh = LoadFixtureMesh(device, "subsets.x", &materials, &count);
    ASSERT_NE(mesh, nullptr) << PlatformLastFailure();
    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // This is fatal because the loop below copies sizeof(Vertex) bytes per corner and would
    // misread a vertex of another size.
    ASSERT_EQ(mesh->GetNumBytesPerVertex(), sizeof(Vertex));
    ASSERT_EQ(mesh->GetNumFaces(), 4u);

    // Each position has its own z, 1 to 6, so a corner that took the wrong position cannot match
    // by chance.
    const float positions[6][3] = {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}, {2, 0.5f, 5},
                                   {-1, 0.5f, 6}};
    // Normals have their own numbering, apart from positions. Position 0 is used with normals 1, 2
    // and 0 in the faces below, so it cannot be a single vertex in the loaded mesh.
    const float normals[3][3] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, 0.8f, 0.6f}};
    // Texture coordinates are looked up by the corner's position number; Face therefore has no
    // index for them.
    const float texCoords[6][2] = {{0.125f, 0.25f}, {0.5f, 0},     {1, 0.75f},
                                   {0, 1},          {0.375f, 0.625f}, {0.875f, 0.0625f}};
    struct Face {
        DWORD attribute;
        int position[3], normal[3];
    };
    // Material 0 first: the polygon (0, 3, 2, 1) as (0, 3, 2) and (0, 2, 1), then (3, 5, 0);
    // then material 1's face (0, 2, 1), which comes first in the file.
    const Face faces[4] = {{0, {0, 3, 2}, {1, 1, 2}},
                           {0, {0, 2, 1}, {1, 2, 0}},
                           {0, {3, 5, 0}, {2, 2, 2}},
                           {1, {0, 2, 1}, {0, 1, 2}}};
    DWORD* attributes = nullptr;
    // The attribute buffer holds one DWORD per face, the number of the material and subset the
    // face belongs to.
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    for (DWORD f = 0; f < 4; ++f) {
        EXPECT_EQ(attributes[f], faces[f].attribute) << "face " << f;
        for (int k = 0; k < 3; ++k) {
            Vertex v;
            // Corners are reached through the index buffer, so the test fixes the order of faces
            // and corners but not where the loader puts each vertex. Face 2 corner 1, for example,
            // is index 7 and must be position 5.
            std::memcpy(&v, VertexAt(IndexAt(f * 3 + k)), sizeof v);
            EXPECT_TRUE(Near(v.position, positions[faces[f].position[k]], 3))
                << "face " << f << " corner " << k;
            EXPECT_TRUE(Near(v.normal, normals[faces[f].normal[k]], 3))
                << "face " << f << " corner " << k;
            EXPECT_TRUE(Near(v.texCoord, texCoords[faces[f].position[k]], 2))
                << "face " << f << " corner " << k;
        }
    }
    mesh->UnlockAttributeBuffer();

    // Materials as D3DXMATERIAL records, the texture name inside the same buffer.
    ASSERT_EQ(count, 2u);
    ASSERT_NE(materials, nullptr);
    // The size is a lower bound because the texture name takes further bytes in the same buffer.
    ASSERT_GE(materials->GetBufferSize(), 2 * sizeof(D3DXMATERIAL));
    const D3DXMATERIAL* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    const D3DMATERIAL9& first = records[0].MatD3D;
    const float diffuse[4] = {0.8f, 0.2f, 0.1f, 0.5f}, specular[3] = {0.5f, 0.25f, 0.125f},
                emissive[3] = {0.1f, 0.2f, 0.3f}, zero[4] = {0, 0, 0, 0};
    // Passing the address of r reads the colour's consecutive floats r, g, b, a. Specular and
    // emissive are compared over three, so their alpha is left unchecked.
    EXPECT_TRUE(Near(&first.Diffuse.r, diffuse, 4));
    EXPECT_TRUE(Near(&first.Specular.r, specular, 3));
    EXPECT_TRUE(Near(&first.Emissive.r, emissive, 3));
    EXPECT_TRUE(Near(&first.Ambient.r, zero, 4));
    EXPECT_EQ(first.Power, 20.0f);
    ASSERT_NE(records[0].pTextureFilename, nullptr);
    EXPECT_STREQ(records[0].pTextureFilename, "hull.png");
    const char* begin = static_cast<const char*>(materials->GetBufferPointer());
    EXPECT_GE(records[0].pTextureFilename, begin);
    // Adding the name's length gives the address of its terminator, so this check requires the
    // terminating zero to lie inside the buffer too.
    EXPECT_LT(records[0].pTextureFilename + std::strlen("hull.png"),
              begin + materials->GetBufferSize());
    EXPECT_EQ(records[1].MatD3D.Diffuse.r, 1.0f);
    // A material without a texture has a null name, not an empty string.
    EXPECT_EQ(records[1].pTextureFilename, nullptr);
}

// Corners shared by faces are one vertex; vertex colours become D3DCOLOR values.
TEST_F(Mesh, SharedCornersAreOneVertexAndColoursAreD3dColors) {
    mesh = LoadFixtureMesh(device, "quad_colored.x");
    ASSERT_NE(mesh, nullptr) << PlatformLastFailure();
    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE));
    // Two triangles have six corners; four vertices means the two corners on the common edge were
    // merged.
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    for (DWORD i = 0; i < 4; ++i) {
        DWORD color = 0;
        // The colour follows the position and normal, 12 bytes each, hence offset 24.
        std::memcpy(&color, VertexAt(i) + 24, 4);
        // D3DCOLOR packs alpha, red, green, blue from the top byte down: 0.2, 0.4, 0.6 with alpha
        // 1 become 0x33, 0x66, 0x99 and 0xFF.
        EXPECT_EQ(color, 0xFF336699u);
    }
}

// A frame's matrix (row vectors, as the file writes it) is applied to its mesh.
TEST_F(Mesh, FrameMatricesAreAppliedInFileCoordinates) {
    mesh = LoadFixtureMesh(device, "framed.x");
    ASSERT_NE(mesh, nullptr) << PlatformLastFailure();
    const float expected[3][3] = {{10, 20, 32}, {10, 22, 32}, {12, 20, 32}};  // face (0, 2, 1)
    for (int k = 0; k < 3; ++k) {
        float position[3];
        // The position comes first in the vertex, so copying 12 bytes works whatever fields follow
        // it.
        std::memcpy(position, VertexAt(IndexAt(k)), sizeof position);
        EXPECT_TRUE(Near(position, expected[k], 3)) << "corner " << k;
    }
}

// DrawSubset draws the faces of one material only; the file's clockwise faces survive the
// default counter-clockwise culling.
TEST_F(Mesh, DrawSubsetDrawsOnlyItsOwnFaces) {
    mesh = LoadFixtureMesh(device, "halves.x");
    ASSERT_NE(mesh, nullptr) << PlatformLastFailure();
    D3DMATRIX identity = Identity();
    // With view and projection the identity, world coordinates are clip coordinates: x from -1 to
    // 0 covers pixel columns 0 to 7, and 0 to 1 covers 8 to 15. The move adds 0.5 to z, towards
    // the middle of the 0 to 1 depth range.
    D3DMATRIX world = ScaleThenMove(1, 1, 1, 0, 0, 0.5f);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    IDirect3DSurface9* target = nullptr;
    // GetRenderTarget adds a reference, which the Release at the end gives back so that the device
    // can reach a count of 0.
    device->GetRenderTarget(0, &target);
    // Subset 7 matches neither half below, so the whole target must stay black: a number without
    // faces draws nothing.
    for (DWORD subset : {0u, 1u, 7u}) {
        // Clearing for each subset keeps the pixels and depths of the previous one from counting
        // as drawn by this one.
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        mesh->DrawSubset(subset);
        std::vector<uint32_t> pixels = ReadPixels(target);
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 16; ++x) {
                bool drawn = (subset == 0 && x < 8) || (subset == 1 && x >= 8);
                ASSERT_EQ(pixels[y * 16 + x], drawn ? 0xFFFFFFFFu : 0xFF000000u)
                    << "subset " << subset << " at " << x << "," << y;
            }
    }
    target->Release();
}

// ---- Files players bring: the layouts the platform reads ---------------------------------------

// One triangle at z, in text.
std::string TextTriangle(float z, const std::string& inside = "") {
    // All three corners share z, so one number per face is enough to tell which matrices reached
    // it. The inside text goes before the closing brace and so becomes a child of the mesh. The
    // result begins directly with "Mesh", which lets a case put it on the header's own line.
    char corners[160];
    std::snprintf(corners, sizeof corners, "3; 0;0;%g;, 1;0;%g;, 0;1;%g;; 1; 3;0,1,2;;", z, z, z);
    return std::string("Mesh {") + corners + inside + "}\n";
}

// With row vectors the translation stands in the fourth row, so z is the fifteenth number.
std::string TextMove(float z) {
    char matrix[120];
    std::snprintf(matrix, sizeof matrix,
                  "FrameTransformMatrix {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, %g, 1;;}\n", z);
    return matrix;
}

// Scaling and moving do not commute, which is what lets the cases tell the order of two matrices
// from z alone.
std::string TextScale(float factor) {
    char matrix[120];
    std::snprintf(matrix, sizeof matrix,
                  "FrameTransformMatrix {%g, 0, 0, 0, 0, %g, 0, 0, 0, 0, %g, 0, 0, 0, 0, 1;;}\n",
                  factor, factor, factor);
    return matrix;
}

// One material, one face, and that face uses material 0. The red diffuse and the power of 5 are
// the values the test looks for under kRedMaterial.
const std::string kRedList = "MeshMaterialList {1;1;0;; Material {1;0;0;1;; 5; 0;0;0;; 0;0;0;;}}";

// The same in binary tokens: names, brace pairs and integer and float lists.
struct BinaryX {
    std::string bytes = "xof 0303bin 0032";
    // Values are appended as they lie in memory, so the output has the format's little-endian
    // order on a little-endian host.
    void Token(uint16_t token) { bytes.append(reinterpret_cast<const char*>(&token), 2); }
    void Word(uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); }
    // The name is preceded by its length and written without a terminator; the brace token follows
    // it. Each Open needs a matching Close.
    void Open(const char* name) {
        Token(1);
        Word(static_cast<uint32_t>(std::strlen(name)));
        bytes += name;
        Token(0x0a);
    }
    void Close() { Token(0x0b); }
    // A list is its token, the number of values, then the values, and Floats has the same shape.
    void Integers(std::vector<uint32_t> values) {
        Token(6);
        Word(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) Word(v);
    }
    void Floats(std::vector<float> values) {
        Token(7);
        Word(static_cast<uint32_t>(values.size()));
        for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
    // The numbers are those of TextTriangle, split into a new list where the type changes: the
    // vertex count, nine coordinates, then one face of three corners 0, 1, 2.
    void Triangle(float z) {
        Open("Mesh");
        Integers({3});
        Floats({0, 0, z, 1, 0, z, 0, 1, z});
        Integers({1, 3, 0, 1, 2});
        Close();
    }
    void Move(float z) {
        Open("FrameTransformMatrix");
        Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1});
        Close();
    }
};

// The binary twin of the text case with several matrices in one frame. The first triangle precedes
// both moves and stays at 0, the second gets 2, the third 2 + 3 = 5.
std::string BinarySeveralMatrices() {
    BinaryX x;
    x.Open("Frame");
    x.Triangle(0);
    x.Move(2);
    x.Triangle(0);
    x.Move(3);
    x.Triangle(0);
    x.Close();
    return x.bytes;
}

// Selects which set of material values the load test expects.
enum MaterialWanted { kDefaultMaterial, kRedMaterial };

// The length of faceZ is also the expected number of faces, so a mesh dropped or read twice fails
// the case.
struct LayoutCase {
    const char* what;
    std::string file;
    MaterialWanted material;
    std::vector<float> faceZ;  // each face's z, in file order
};

const std::vector<LayoutCase>& LayoutCases() {
    // Built on the first call, which comes from a test body, so kRedList is already initialised.
    // The expected z follow from the matrices: in the nested frames the inner triangle gets 2 + 1
    // = 3, the outer one 1, and the one in the separate frame keeps 7. With a scale of 2 outside a
    // move of 1, z 0 becomes (0 + 1) * 2 = 2, where the other order would give 1.
    static const std::vector<LayoutCase> cases = {
        {"no material list gives the default material", "xof 0303txt 0032\n" + TextTriangle(0),
         kDefaultMaterial, {0}},
        {"a top-level Material that no list uses is not the file's",
         "xof 0303txt 0032\nMaterial red {1;0;0;1;; 5; 0;0;0;; 0;0;0;;}\n" + TextTriangle(0),
         kDefaultMaterial, {0}},
        {"a list naming a top-level Material uses it",
         "xof 0303txt 0032\nMaterial red {1;0;0;1;; 5; 0;0;0;; 0;0;0;;}\n" +
             TextTriangle(0, "MeshMaterialList {1;1;0;; {red}}"),
         kRedMaterial, {0}},
        {"a list inside the mesh", "xof 0303txt 0032\n" + TextTriangle(0, kRedList), kRedMaterial,
         {0}},
        {"the first object on the header's line", "xof 0303txt 0032" + TextTriangle(1),
         kDefaultMaterial, {1}},
        {"the first object after a space on the header's line",
         "xof 0303txt 0032 " + TextTriangle(1, kRedList), kRedMaterial, {1}},
        {"several matrices in a frame compose as they come",
         "xof 0303txt 0032\nFrame {" + TextTriangle(0) + TextMove(2) + TextTriangle(0) +
             TextMove(3) + TextTriangle(0) + "}",
         kDefaultMaterial, {0, 2, 5}},
        {"a frame's matrix moves its meshes and child frames, a child's only its own",
         "xof 0303txt 0032\nFrame outer {" + TextMove(1) + "Frame inner {" + TextMove(2) +
             TextTriangle(0) + "}" + TextTriangle(0) + "} Frame {" + TextTriangle(7) + "}",
         kDefaultMaterial, {3, 1, 7}},
        // The format's hierarchy: a child's matrix first, then its parent's (Wine's D3DX applies
        // the parent's first, z = 1); a later matrix in a frame acts as a child's.
        {"a child frame's matrix applies before its parent's",
         "xof 0303txt 0032\nFrame outer {" + TextScale(2) + "Frame inner {" + TextMove(1) +
             TextTriangle(0) + "}}",
         kDefaultMaterial, {2}},
        {"a frame's later matrix applies before its earlier one",
         "xof 0303txt 0032\nFrame {" + TextScale(2) + TextTriangle(1) + TextMove(1) +
             TextTriangle(0) + "}",
         kDefaultMaterial, {2, 2}},
        {"top-level meshes beside a lone frame are not moved by it",
         "xof 0303txt 0032\n" + TextTriangle(0) + "Frame g {" + TextMove(2) + TextTriangle(0) +
             "}" + TextTriangle(0),
         kDefaultMaterial, {0, 2, 0}},
        {"several matrices in a binary file's frame", BinarySeveralMatrices(), kDefaultMaterial,
         {0, 2, 5}},
    };
    return cases;
}

// Every case through the guarded loader from a file of its own, as a player's file arrives.
TEST_F(Mesh, FilesLoadWithThePlatformsMaterialsAndFrames) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/mesh_layouts_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/case.x";
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.what);
        // Each case reuses the one path; "wb" empties the file first and writes the binary case's
        // bytes unchanged.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The length comes from the string object because the binary case contains zero bytes.
        std::fwrite(c.file.data(), 1, c.file.size(), f);
        std::fclose(f);
        DWORD count = 0;
        ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, NULL, &materials,
                                     NULL, &count, &mesh),
                  D3D_OK)
            << PlatformLastFailure();
        // Even a file without a material list must report one material, the default one. These
        // checks are fatal because the first record is read next.
        ASSERT_EQ(count, 1u);
        ASSERT_NE(materials, nullptr);
        const D3DXMATERIAL& first =
            *static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        const D3DMATERIAL9& m = first.MatD3D;
        if (c.material == kDefaultMaterial) {
            // The default is grey in diffuse and specular with alpha 0, and black elsewhere.
            const float grey[4] = {0.5f, 0.5f, 0.5f, 0}, none[4] = {0, 0, 0, 0};
            EXPECT_TRUE(Near(&m.Diffuse.r, grey, 4));
            EXPECT_TRUE(Near(&m.Ambient.r, none, 4));
            EXPECT_TRUE(Near(&m.Specular.r, grey, 4));
            EXPECT_TRUE(Near(&m.Emissive.r, none, 4));
            EXPECT_EQ(m.Power, 0.0f);
        } else {
            const float red[4] = {1, 0, 0, 1};
            EXPECT_TRUE(Near(&m.Diffuse.r, red, 4));
            EXPECT_EQ(m.Power, 5.0f);
        }
        EXPECT_EQ(first.pTextureFilename, nullptr);
        // Fatal, because the loop below reads one attribute and three corners for each expected
        // face.
        ASSERT_EQ(mesh->GetNumFaces(), c.faceZ.size());
        DWORD* attributes = nullptr;
        mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
        for (DWORD face = 0; face < c.faceZ.size(); ++face) {
            // With a single material, every face must be in subset 0.
            EXPECT_EQ(attributes[face], 0u) << "face " << face;
            for (int k = 0; k < 3; ++k) {
                float position[3];
                std::memcpy(position, VertexAt(IndexAt(face * 3 + k)), sizeof position);
                EXPECT_FLOAT_EQ(position[2], c.faceZ[face]) << "face " << face << " corner " << k;
            }
        }
        mesh->UnlockAttributeBuffer();
        // The next load overwrites both pointers, so they are released here; setting them to null
        // keeps TearDown from releasing them a second time.
        mesh->Release();
        materials->Release();
        mesh = nullptr;
        materials = nullptr;
    }
    // rmdir removes only an empty directory, so the file has to go first.
    unlink(path.c_str());
    rmdir(folder);
}

TEST_F(Mesh, AMissingOrBrokenFileFailsWithTheFileNamed) {
    for (const char* name : {"no_such_mesh.x", "broken.x"}) {
        std::string path = std::string(TEST_FIXTURES) + "/" + name;
        // Starting from a non-null dummy makes the later null check meaningful: it passes only if
        // the loader itself cleared the output on failure.
        ID3DXMesh* loaded = reinterpret_cast<ID3DXMesh*>(1);
        DWORD count = 0;
        HRESULT hr = D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, NULL,
                                        &materials, NULL, &count, &loaded);
        // A file that cannot be opened and one that cannot be parsed return the same code, so the
        // failure text is what tells them apart.
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << name;
        EXPECT_EQ(loaded, nullptr);
        EXPECT_EQ(materials, nullptr);
        // The caller names the file; the layer says why.
        const char* reason =
            name[0] == 'n' ? "No such file" : "more than the 12 bytes after it can hold";
        // The reason is picked by the first letter, 'n' for the missing file and otherwise the
        // broken one. Searching for a substring leaves the rest of the message free to change.
        EXPECT_NE(std::string(PlatformLastFailure()).find(reason), std::string::npos)
            << PlatformLastFailure();
    }
}

}  // namespace
