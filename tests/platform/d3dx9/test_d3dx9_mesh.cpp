// The layer's D3DXLoadMeshFromXA: ".x" files read as the platform reads them, in the file's own
// left-handed coordinates and winding, with their materials and subsets.
#include <cstring>

#include "tests/support/layer_pixels.h"
#include "tests/support/layer_scene.h"

using namespace layer_scene;

namespace {

struct Vertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};

class Mesh : public ::testing::Test {
protected:
    void SetUp() override {
        device = CreateTestDevice(16, 8);
        ASSERT_NE(device, nullptr) << PlatformLastFailure();
    }
    void TearDown() override {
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
        DWORD index = (mesh->GetOptions() & D3DXMESH_32BIT) ? static_cast<DWORD*>(data)[i]
                                                             : static_cast<WORD*>(data)[i];
        mesh->UnlockIndexBuffer();
        return index;
    }

    const BYTE* VertexAt(DWORD index) {
        void* data = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
        mesh->UnlockVertexBuffer();
        return static_cast<const BYTE*>(data) + index * mesh->GetNumBytesPerVertex();
    }

    IDirect3DDevice9* device = nullptr;
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
};

::testing::AssertionResult Near(const float* actual, const float* expected, int n) {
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
    ASSERT_EQ(mesh->GetNumBytesPerVertex(), sizeof(Vertex));
    ASSERT_EQ(mesh->GetNumFaces(), 4u);

    const float positions[6][3] = {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}, {2, 0.5f, 5},
                                   {-1, 0.5f, 6}};
    const float normals[3][3] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, 0.8f, 0.6f}};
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
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    for (DWORD f = 0; f < 4; ++f) {
        EXPECT_EQ(attributes[f], faces[f].attribute) << "face " << f;
        for (int k = 0; k < 3; ++k) {
            Vertex v;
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
    ASSERT_GE(materials->GetBufferSize(), 2 * sizeof(D3DXMATERIAL));
    const D3DXMATERIAL* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    const D3DMATERIAL9& first = records[0].MatD3D;
    const float diffuse[4] = {0.8f, 0.2f, 0.1f, 0.5f}, specular[3] = {0.5f, 0.25f, 0.125f},
                emissive[3] = {0.1f, 0.2f, 0.3f}, zero[4] = {0, 0, 0, 0};
    EXPECT_TRUE(Near(&first.Diffuse.r, diffuse, 4));
    EXPECT_TRUE(Near(&first.Specular.r, specular, 3));
    EXPECT_TRUE(Near(&first.Emissive.r, emissive, 3));
    EXPECT_TRUE(Near(&first.Ambient.r, zero, 4));
    EXPECT_EQ(first.Power, 20.0f);
    ASSERT_NE(records[0].pTextureFilename, nullptr);
    EXPECT_STREQ(records[0].pTextureFilename, "hull.png");
    const char* begin = static_cast<const char*>(materials->GetBufferPointer());
    EXPECT_GE(records[0].pTextureFilename, begin);
    EXPECT_LT(records[0].pTextureFilename + std::strlen("hull.png"),
              begin + materials->GetBufferSize());
    EXPECT_EQ(records[1].MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(records[1].pTextureFilename, nullptr);
}

// Corners shared by faces are one vertex; vertex colours become D3DCOLOR values.
TEST_F(Mesh, SharedCornersAreOneVertexAndColoursAreD3dColors) {
    mesh = LoadFixtureMesh(device, "quad_colored.x");
    ASSERT_NE(mesh, nullptr) << PlatformLastFailure();
    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE));
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    for (DWORD i = 0; i < 4; ++i) {
        DWORD color = 0;
        std::memcpy(&color, VertexAt(i) + 24, 4);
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
    D3DMATRIX world = ScaleThenMove(1, 1, 1, 0, 0, 0.5f);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    IDirect3DSurface9* target = nullptr;
    device->GetRenderTarget(0, &target);
    for (DWORD subset : {0u, 1u, 7u}) {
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

TEST_F(Mesh, AMissingOrBrokenFileFailsWithTheFileNamed) {
    for (const char* name : {"no_such_mesh.x", "broken.x"}) {
        std::string path = std::string(TEST_FIXTURES) + "/" + name;
        ID3DXMesh* loaded = reinterpret_cast<ID3DXMesh*>(1);
        DWORD count = 0;
        HRESULT hr = D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, NULL,
                                        &materials, NULL, &count, &loaded);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << name;
        EXPECT_EQ(loaded, nullptr);
        EXPECT_EQ(materials, nullptr);
        // The caller names the file; the layer says why.
        const char* reason = name[0] == 'n' ? "No such file" : "more than the 12 bytes after it can hold";
        EXPECT_NE(std::string(PlatformLastFailure()).find(reason), std::string::npos)
            << PlatformLastFailure();
    }
}

}  // namespace
