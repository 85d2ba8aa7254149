// The scene's routines driven through the app's own state on a hidden 800x600 device: asset
// loading and its failures, the two lights, the backdrop spheres with the warp cross-fade, the
// creation of the dust field from the runtime's generator, and the dust stage.
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/app_fixture.h"
#include "tests/support/flight_fixture.h"
#include "gfx/assets.h"
#include "gfx/lights.h"
#include "platform/decode/records.h"
#include "platform/decode/worker.h"
#include "scene/backdrop.h"
#include "scene/dust_field.h"
#include "scene/dust_particle.h"
#include "scene/dust_stage.h"
#include "scene/warp.h"

namespace {

const std::string runDir = RUN_DIR;
const std::string fixtures = TEST_FIXTURES;

const char* const assetFiles[9] = {
    "inverse_ball_billboard.x", "inverse_ball3.x",        "Ship1.x",
    "Dust_Lo.x",                "images/starfield3.png",  "images/galaxy_core.jpg",
    "images/galaxyclean.jpg",   "images/shipshade.jpg",   "images/dustcloud.jpg"};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/*
=================
Asset loading

The nine files loaded into the app's tables, and each missing or bad file named.
=================
*/

// A working directory holding the nine assets: the generated ones, except Ship1.x which is a
// fixture, and except one file that may be left out or replaced by junk.
class AssetLoading : public ::testing::Test {
protected:
    std::string folder, previous;

    void SetUp() override {
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        folder = MakeScratchFolder("app_assets");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(mkdir((folder + "/images").c_str(), 0755), 0);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
    }
    void TearDown() override {
        ReleaseAppAssets();
        if (!previous.empty()) { EXPECT_EQ(chdir(previous.c_str()), 0); }
        if (!folder.empty()) { EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0); }
    }

    // Every file linked from the run folder, Ship1.x copied from `ship`; `missing` left out,
    // `corrupt` filled with bytes that are no mesh or image.
    void Populate(const std::string& ship, const std::string& missing = "",
                  const std::string& corrupt = "") {
        for (const char* file : assetFiles) {
            std::string target = folder + "/" + file;
            if (file == missing) continue;
            if (file == corrupt)
                WriteFile(target, "xof 0303txt 0032\nMesh broken { 4; 1.0; oops\n\xff\xd8 junk");
            else if (std::string(file) == "Ship1.x")
                WriteFile(target, ReadFile(fixtures + "/" + ship));
            else
                ASSERT_EQ(symlink((runDir + "/" + file).c_str(), target.c_str()), 0) << file;
        }
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }

    // LoadAssets with stderr captured.
    bool Load(std::string* errors) {
        testing::internal::CaptureStderr();
        bool loaded = LoadAssets();
        *errors = testing::internal::GetCapturedStderr();
        return loaded;
    }
};

TEST_F(AssetLoading, ShipMaterialBecomesWhiteAndKeepsItsShine) {
    Populate("ship_red.x");
    std::string errors;
    ASSERT_TRUE(Load(&errors)) << errors;
    EXPECT_EQ(errors, "");
    const D3DMATERIAL9& m = materials[0];
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    const float ambient[4] = {m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(diffuse[c], white[c]) << "diffuse channel " << c;
        EXPECT_EQ(ambient[c], white[c]) << "ambient channel " << c;
    }
    EXPECT_FLOAT_EQ(m.Specular.r, 0.25f);
    EXPECT_FLOAT_EQ(m.Specular.g, 0.5f);
    EXPECT_FLOAT_EQ(m.Specular.b, 0.75f);
    EXPECT_FLOAT_EQ(m.Emissive.r, 0.125f);
    EXPECT_FLOAT_EQ(m.Emissive.g, 0.375f);
    EXPECT_FLOAT_EQ(m.Emissive.b, 0.625f);
    EXPECT_FLOAT_EQ(m.Power, 17.0f);
    for (LPD3DXMESH mesh : {billboardMesh, skyMesh, shipMesh, dustMesh}) EXPECT_NE(mesh, nullptr);
    for (int slot = 0; slot < 5; ++slot) EXPECT_NE(textures[slot], nullptr) << "slot " << slot;
}

// One line that names the file, and no success.
void ExpectOneLineNaming(bool loaded, const std::string& errors, const std::string& file) {
    EXPECT_FALSE(loaded);
    std::vector<std::string> lines = SplitLines(errors);
    ASSERT_EQ(lines.size(), 1u) << errors;
    EXPECT_EQ(errors.back(), '\n');
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
}

TEST_F(AssetLoading, EachMissingFileIsNamedInOneLine) {
    for (const char* file : assetFiles) {
        SCOPED_TRACE(file);
        TearDown();
        SetUp();
        Populate("ship_red.x", file);
        std::string errors;
        bool loaded = Load(&errors);
        ExpectOneLineNaming(loaded, errors, file);
    }
}

TEST_F(AssetLoading, CorruptFilesAreNamedInOneLine) {
    for (const char* file : {"inverse_ball3.x", "Ship1.x", "Dust_Lo.x", "images/galaxy_core.jpg",
                             "images/dustcloud.jpg"}) {
        SCOPED_TRACE(file);
        TearDown();
        SetUp();
        Populate("ship_red.x", "", file);
        std::string errors;
        bool loaded = Load(&errors);
        ExpectOneLineNaming(loaded, errors, file);
    }
}

// A ship without a material list gets the platform's default material, made white as any.
TEST_F(AssetLoading, ShipWithoutMaterialListFliesWithTheDefaultMaterial) {
    Populate("ship_plain.x");
    std::string errors;
    ASSERT_TRUE(Load(&errors)) << errors;
    EXPECT_EQ(errors, "");
    const D3DMATERIAL9& m = materials[0];
    const float got[17] = {m.Diffuse.r,  m.Diffuse.g,  m.Diffuse.b,  m.Diffuse.a,  m.Ambient.r,
                           m.Ambient.g,  m.Ambient.b,  m.Ambient.a,  m.Specular.r, m.Specular.g,
                           m.Specular.b, m.Specular.a, m.Emissive.r, m.Emissive.g, m.Emissive.b,
                           m.Emissive.a, m.Power};
    const float want[17] = {1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], want[i]) << "member " << i;
}

// A mesh that yields no material at all (no file does on this layer: a decoder stands in) is
// still no ship.
bool NoMaterialShip(const uint8_t* bytes, size_t size, const PlatformDecodeRequest& request,
                    PlatformDecodeOutput* out, std::string* why) {
    const std::string marker = "xof 0303txt 0032\n// no material at all";
    if (size < marker.size() || std::memcmp(bytes, marker.data(), marker.size()) != 0)
        return request.kind == kDecodeMesh ? PlatformDecodeMeshBytes(bytes, size, request, out, why)
                                           : PlatformDecodeImageBytes(bytes, size, request, out, why);
    const mesh_record::RecordHead head = {0, 0, 3, 1, 0, 0};
    const mesh_record::Corner corners[3] = {
        {{0, 1, 0}, {}, 0, {}}, {{1, -1, 0}, {}, 0, {}}, {{-1, -1, 0}, {}, 0, {}}};
    const mesh_record::Face face = {0, {0, 1, 2}};
    out->append(reinterpret_cast<const char*>(&head), sizeof head);
    out->append(reinterpret_cast<const char*>(corners), sizeof corners);
    out->append(reinterpret_cast<const char*>(&face), sizeof face);
    return true;
}

TEST_F(AssetLoading, ShipYieldingNoMaterialIsNamedInOneLine) {
    Populate("ship_red.x");
    ASSERT_EQ(unlink("Ship1.x"), 0);
    WriteFile("Ship1.x", "xof 0303txt 0032\n// no material at all\n");
    platformDecoderOverride = NoMaterialShip;
    std::string errors;
    bool loaded = Load(&errors);
    platformDecoderOverride = nullptr;
    ExpectOneLineNaming(loaded, errors, "Ship1.x");
    EXPECT_NE(errors.find("carries no material"), std::string::npos) << errors;
}

// Only the ship's file must carry a material: the dust mesh loaded after it need not.
TEST_F(AssetLoading, DustMeshWithoutMaterialLoads) {
    Populate("ship_red.x");
    ASSERT_EQ(unlink("Dust_Lo.x"), 0);
    WriteFile("Dust_Lo.x", ReadFile(fixtures + "/ship_plain.x"));
    std::string errors;
    EXPECT_TRUE(Load(&errors)) << errors;
    EXPECT_EQ(errors, "");
}

/*
=================
Lights

The two lights as set at start-up, and light 1 following the ship.
=================
*/

// Every float member of a light, in declaration order.
std::array<float, 25> LightValues(const D3DLIGHT9& l) {
    return {l.Diffuse.r,    l.Diffuse.g,    l.Diffuse.b,    l.Diffuse.a,   l.Specular.r,
            l.Specular.g,   l.Specular.b,   l.Specular.a,   l.Ambient.r,   l.Ambient.g,
            l.Ambient.b,    l.Ambient.a,    l.Position.x,   l.Position.y,  l.Position.z,
            l.Direction.x,  l.Direction.y,  l.Direction.z,  l.Range,       l.Falloff,
            l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Theta,       l.Phi};
}

void ExpectLight(const D3DLIGHT9& got, const D3DLIGHT9& want) {
    EXPECT_EQ(got.Type, want.Type);
    const std::array<float, 25> gotValues = LightValues(got), wantValues = LightValues(want);
    for (size_t i = 0; i < std::size(gotValues); ++i)
        EXPECT_EQ(gotValues[i], wantValues[i]) << "member " << i;
}

TEST(Lights, BothLightsAreOnAndLightOneFollowsTheShip) {
    ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
    ResetFlightState();
    shipWorldPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    SetupLights();

    D3DLIGHT9 sun = {};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = D3DCOLORVALUE{0.5f, 0.5f, 0.3f, 1.0f};
    sun.Direction = D3DVECTOR{-1.0f, -0.3f, -1.0f};
    D3DLIGHT9 lamp = {};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    lamp.Range = 100.0f;
    lamp.Falloff = 1.0f;
    lamp.Attenuation1 = 1.0f;
    lamp.Theta = 0.0174532924f;
    lamp.Phi = 0.08726646f;

    D3DLIGHT9 got;
    BOOL enabled = FALSE;
    ASSERT_EQ(device->GetLight(0, &got), D3D_OK);
    ExpectLight(got, sun);
    ASSERT_EQ(device->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(device->GetLight(1, &got), D3D_OK);
    ExpectLight(got, lamp);  // at the origin before the first frame
    enabled = FALSE;
    ASSERT_EQ(device->GetLightEnable(1, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);

    for (D3DXVECTOR3 travelled : {D3DXVECTOR3(3.0f, -4.0f, 5.0f), D3DXVECTOR3(-1e5f, 0.5f, 7e4f)}) {
        position = travelled;
        UpdateShipLight();
        lamp.Position = D3DVECTOR{-travelled.x, -travelled.y, -travelled.z};
        ASSERT_EQ(device->GetLight(1, &got), D3D_OK);
        ExpectLight(got, lamp);
        ASSERT_EQ(device->GetLight(0, &got), D3D_OK);
        ExpectLight(got, sun);
    }
    ResetFlightState();
}

/*
=================
Backdrop

The backdrop's blend sequence in pixels, in the warp and in normal flight.
=================
*/

// The real sphere meshes with solid textures: clean galaxy red, galaxy core green, stars grey.
class Backdrop : public ::testing::Test {
protected:
    static constexpr int star = 64;
    std::string folder;

    void SetUp() override {
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        ResetFlightState();
        folder = MakeScratchFolder("app_backdrop");
        ASSERT_FALSE(folder.empty());
        DWORD count = 0;
        D3DXLoadMeshFromXA((runDir + "/inverse_ball_billboard.x").c_str(), D3DXMESH_SYSTEMMEM,
                           device, NULL, NULL, NULL, &count, &billboardMesh);
        D3DXLoadMeshFromXA((runDir + "/inverse_ball3.x").c_str(), D3DXMESH_SYSTEMMEM, device, NULL,
                           NULL, NULL, &count, &skyMesh);
        ASSERT_NE(billboardMesh, nullptr) << PlatformLastFailure();
        ASSERT_NE(skyMesh, nullptr) << PlatformLastFailure();
        materials = new D3DMATERIAL9[8]();
        materials[0].Diffuse = materials[0].Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
        materials[0].Power = 3.0f;  // tells it from the material set before each draw
        textures = new LPDIRECT3DTEXTURE9[8]();
        textures[0] = SolidTexture(folder, star, star, star);
        textures[1] = SolidTexture(folder, 0, 255, 0);
        textures[2] = SolidTexture(folder, 255, 0, 0);
        for (int slot = 0; slot < 3; ++slot) ASSERT_NE(textures[slot], nullptr) << PlatformLastFailure();
    }
    void TearDown() override {
        ReleaseAppAssets();
        ResetFlightState();
        if (!folder.empty()) { EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0); }
    }

    // The backdrop's share of a frame: camera, projection, the spheres. Returns the image.
    Image DrawFrame() {
        device->BeginScene();
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        UpdateCamera();
        ApplyProjection();
        DrawBackdrop();
        device->EndScene();
        return ReadBackBuffer(device);
    }
};

TEST_F(Backdrop, CrossFadeStarsAndEyeCentring) {
    struct Case {
        float fov;
        D3DXVECTOR3 position;
        int leftButton;
        float coreShare;  // < 0: backdropAlpha / 255 as computed for this frame
    };
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), far(5000.0f, -7000.0f, 123456.0f);
    const Case cases[] = {
        {179.95f, origin, 0, 0.0f},  // the warp's peak: the clean image alone
        {155.0f, origin, 0, -1.0f},  // half way through the cross-fade
        {130.0f, origin, 0, 1.0f},   // from 130 down the core image alone, under both passes
        {100.0f, far, 0, 1.0f},
        {60.5f, origin, 0, 1.0f},
        {60.0f, origin, 0, 1.0f},  // normal flight: one opaque pass
        {60.0f, far, 0, 1.0f},
        {179.95f, far, 0, 0.0f},
        {60.0f, origin, 1, 1.0f},  // the trigger comes after the decision: still one core pass
    };
    const float s = star / 255.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE("fov " + std::to_string(c.fov) + " at z " + std::to_string(c.position.z) +
                     (c.leftButton ? " with the left button" : ""));
        ResetFlightState();
        fovDegrees = c.fov;
        warpStep = 1e-7f;
        position = c.position;
        leftButtonDown = c.leftButton;
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        D3DMATERIAL9 other = {};
        device->SetMaterial(&other);
        Image image = DrawFrame();

        float core = c.coreShare >= 0.0f ? c.coreShare : backdropAlpha / 255.0f;
        if (c.coreShare < 0.0f) { EXPECT_GT(backdropAlpha, 100) << "not a mid-fade case"; }
        if (c.coreShare < 0.0f) { EXPECT_LT(backdropAlpha, 155) << "not a mid-fade case"; }
        // The galaxy, then the stars over it: star + previous x (1 - star).
        const float galaxy[3] = {1.0f - core, core, 0.0f};
        int want[3];
        for (int k = 0; k < 3; ++k) want[k] = (int)std::lround((s + galaxy[k] * (1.0f - s)) * 255.0f);
        for (auto [x, y] : {std::pair{400, 300}, std::pair{100, 80}, std::pair{700, 520}}) {
            const Bgra& p = image.At(x, y);
            EXPECT_TRUE(SameRgb(p, want[0], want[1], want[2], 2))
                << "pixel (" << x << ", " << y << ") " << Describe(p) << ", want (" << want[0]
                << ", " << want[1] << ", " << want[2] << ")";
        }

        D3DMATRIX world;
        device->GetTransform(D3DTS_WORLD, &world);
        D3DXMATRIX expected;
        D3DXMatrixIdentity(&expected);
        expected._11 = expected._22 = expected._33 = 10.0f;
        expected._41 = -c.position.x;
        expected._42 = -c.position.y;
        expected._43 = -c.position.z;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(world.m[row][col], expected.m[row][col]) << row << "," << col;

        DWORD source = 0, dest = 0, lighting = TRUE;
        device->GetRenderState(D3DRS_SRCBLEND, &source);
        device->GetRenderState(D3DRS_DESTBLEND, &dest);
        device->GetRenderState(D3DRS_LIGHTING, &lighting);
        EXPECT_EQ(source, (DWORD)D3DBLEND_ONE);
        EXPECT_EQ(dest, (DWORD)D3DBLEND_ZERO);
        EXPECT_EQ(lighting, (DWORD)FALSE);
        D3DMATERIAL9 material = {};
        device->GetMaterial(&material);
        EXPECT_EQ(material.Power, materials[0].Power);
        if (c.leftButton) { EXPECT_EQ(fovDegrees, 179.95f); }
    }
}

/*
=================
Dust field creation

The field laid out from the runtime's generator, one seed one field.
=================
*/

// The runtime's generator as documented: state = state x 214013 + 2531011, result bits 16-30.
struct Generator {
    uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

// The first seed whose first draw is r.
unsigned SeedGiving(int r) {
    for (unsigned seed = 0;; ++seed) {
        Generator g{seed};
        if (g.Next() == r) return seed;
    }
}

float Range(float a, float b, int r) { return (float)(a + (b - a) * (r / 32767.0)); }
float Angle(int r) { return (float)(r / 32767.0 * 12.56636f - 6.28318f); }

void ClearDustField() {
    for (DustParticle* particle : dustParticles) delete particle;
    dustParticles.clear();
}

// The settings of the field, put back after each test.
class DustField : public ::testing::Test {
protected:
    int count = dustCount;
    float range = dustRange, spinMin = dustSpinMin, spinMax = dustSpinMax;
    float driftMin = dustDriftMin, driftMax = dustDriftMax, scale = dustScale;
    LPDIRECT3DTEXTURE9 table[8] = {};

    void SetUp() override {
        ClearDustField();
        // Creation only stores the shared mesh and texture; these stand-ins are never used.
        dustMesh = reinterpret_cast<LPD3DXMESH>(0x1000);
        table[4] = reinterpret_cast<LPDIRECT3DTEXTURE9>(0x2000);
        textures = table;
    }
    void TearDown() override {
        ClearDustField();
        dustCount = count;
        dustRange = range;
        dustSpinMin = spinMin;
        dustSpinMax = spinMax;
        dustDriftMin = driftMin;
        dustDriftMax = driftMax;
        dustScale = scale;
        dustMesh = nullptr;
        textures = nullptr;
    }
};

TEST_F(DustField, MappingEnds) {
    struct Case {
        int r;
        float center, angle, spin;
    };
    for (const Case& c : {Case{0, 24000.0f, -6.28318f, -0.001f}, Case{32767, -24000.0f, 6.28318f, 0.001f}}) {
        SCOPED_TRACE("r = " + std::to_string(c.r));
        unsigned seed = SeedGiving(c.r);
        srand(seed);
        EXPECT_EQ(RandomRange(dustRange, -dustRange), c.center);
        srand(seed);
        EXPECT_EQ(RandomAngle(), c.angle);
        srand(seed);
        EXPECT_FLOAT_EQ(RandomRange(dustSpinMin, dustSpinMax), c.spin);
    }
}

TEST_F(DustField, TenDrawsPerParticleInTheirOrder) {
    // Drift bounds that are not 0, so that every draw shows where it went.
    dustCount = 3;
    dustRange = 1000.0f;
    dustSpinMin = -0.5f;
    dustSpinMax = 0.25f;
    dustDriftMin = -3.0f;
    dustDriftMax = 7.0f;
    dustScale = 2.5f;
    srand(777);
    CreateDustField();
    ASSERT_EQ(dustParticles.size(), 3u);

    Generator g{777};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("particle " + std::to_string(i));
        int r[10];
        for (int& value : r) value = g.Next();
        const DustParticle& p = *dustParticles[i];
        EXPECT_FLOAT_EQ(p.spin.x, Range(-0.5f, 0.25f, r[0]));
        EXPECT_FLOAT_EQ(p.rotation.z, Angle(r[1]));
        EXPECT_FLOAT_EQ(p.rotation.y, Angle(r[2]));
        EXPECT_FLOAT_EQ(p.rotation.x, Angle(r[3]));
        EXPECT_FLOAT_EQ(p.drift.z, Range(-3.0f, 7.0f, r[4]));
        EXPECT_FLOAT_EQ(p.drift.y, Range(-3.0f, 7.0f, r[5]));
        EXPECT_FLOAT_EQ(p.drift.x, Range(-3.0f, 7.0f, r[6]));
        EXPECT_FLOAT_EQ(p.center.z, Range(1000.0f, -1000.0f, r[7]));
        EXPECT_FLOAT_EQ(p.center.y, Range(1000.0f, -1000.0f, r[8]));
        EXPECT_FLOAT_EQ(p.center.x, Range(1000.0f, -1000.0f, r[9]));
        EXPECT_EQ(p.spin.y, 0.0f);
        EXPECT_EQ(p.spin.z, 0.0f);
        EXPECT_EQ(p.scale, 2.5f);
        EXPECT_EQ(p.mesh, dustMesh);
        EXPECT_EQ(p.texture, textures[4]);
    }
    EXPECT_EQ(rand(), g.Next()) << "more or fewer than ten draws per particle";
}

TEST_F(DustField, OneSeedOneField) {
    auto centres = [](unsigned seed) {
        ClearDustField();
        srand(seed);
        CreateDustField();
        std::vector<float> values;
        for (const DustParticle* p : dustParticles)
            values.insert(values.end(), {p->center.x, p->center.y, p->center.z, p->rotation.x});
        return values;
    };
    std::vector<float> first = centres(1700000000u);
    EXPECT_EQ(first.size(), 4u * 1250u);
    EXPECT_EQ(centres(1700000000u), first);
    EXPECT_NE(centres(1700000001u), first);
    for (const DustParticle* p : dustParticles) {
        EXPECT_EQ(p->drift.x, 0.0f);
        EXPECT_EQ(p->drift.y, 0.0f);
        EXPECT_EQ(p->drift.z, 0.0f);
    }
}

TEST_F(DustField, NoParticlesForACountOfZeroOrLess) {
    for (int n : {0, -1, -1250}) {
        SCOPED_TRACE(n);
        dustCount = n;
        srand(5);
        CreateDustField();
        EXPECT_TRUE(dustParticles.empty());
        Generator g{5};
        EXPECT_EQ(rand(), g.Next()) << "random numbers drawn for no particle";
    }
}

/*
=================
Dust stage

The stage's gate at 150 degrees, its depth rule and each cloud's fade by distance.
=================
*/

// The eye at the origin looking along +z through the 60-degree projection; a white double-sided
// square as the cloud mesh, a white texture, lighting off as the backdrop leaves it.
class DustStage : public ::testing::Test {
protected:
    std::string folder;
    LPDIRECT3DTEXTURE9 white = nullptr;
    int savedCount = dustCount;

    void SetUp() override {
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        ResetFlightState();
        ClearDustField();
        folder = MakeScratchFolder("app_dust");
        ASSERT_FALSE(folder.empty());
        DWORD count = 0;
        D3DXLoadMeshFromXA((fixtures + "/double_quad.x").c_str(), D3DXMESH_SYSTEMMEM, device, NULL,
                           NULL, NULL, &count, &dustMesh);
        ASSERT_NE(dustMesh, nullptr) << PlatformLastFailure();
        white = SolidTexture(folder, 255, 255, 255);
        ASSERT_NE(white, nullptr) << PlatformLastFailure();
        materials = new D3DMATERIAL9[8]();
        materials[0].Diffuse = materials[0].Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
        materials[0].Power = 3.0f;
        UpdateCamera();
        ApplyProjection();
    }
    void TearDown() override {
        ClearDustField();
        if (white) white->Release();
        ReleaseAppAssets();
        dustCount = savedCount;
        ResetFlightState();
        if (!folder.empty()) { EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0); }
    }

    DustParticle* Add(D3DXVECTOR3 center, float rotationX, float scale, float spinX = 0.001f) {
        dustParticles.push_back(new DustParticle(center, D3DXVECTOR3(0, 0, 0),
                                                 D3DXVECTOR3(rotationX, 0, 0),
                                                 D3DXVECTOR3(spinX, 0, 0), scale, dustMesh, white));
        dustCount = (int)dustParticles.size();
        return dustParticles.back();
    }

    // The dust stage over a black target whose depth is cleared to 0, so that anything drawn
    // with depth testing would be hidden; lighting off and depth testing on, as on entry.
    Image DrawFrame() {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->BeginScene();
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.0f, 0);
        DrawDustField();
        device->EndScene();
        return ReadBackBuffer(device);
    }

    DWORD State(D3DRENDERSTATETYPE state) {
        DWORD value = 0xDEADBEEF;
        device->GetRenderState(state, &value);
        return value;
    }
};

bool AllBlack(const Image& image) {
    for (const Bgra& p : image.pixels)
        if (p.r || p.g || p.b) return false;
    return true;
}

TEST_F(DustStage, GateAtOneHundredAndFifty) {
    struct Case {
        float fov;
        bool open;
    };
    const Case cases[] = {{150.0f, false},
                          {std::nextafterf(150.0f, 0.0f), true},
                          {60.0f, true},
                          {179.95f, false},
                          {std::nanf(""), false}};
    DWORD openPair[2] = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE("fov " + std::to_string(c.fov));
        ClearDustField();
        DustParticle* particle = Add(D3DXVECTOR3(0, 0, 1000), 0.0f, 0.2f);
        fovDegrees = c.fov;
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        Image image = DrawFrame();
        EXPECT_EQ(std::memcmp(&fovDegrees, &c.fov, sizeof c.fov), 0)
            << "the stage does not touch the field of view";
        EXPECT_EQ(particle->rotation.x, c.open ? 0.001f : 0.0f) << "stepping";
        EXPECT_EQ(SameRgb(image.At(400, 300), 255, 255, 255), c.open)
            << "drawing: " << Describe(image.At(400, 300));
        EXPECT_EQ(State(D3DRS_LIGHTING), c.open ? (DWORD)TRUE : (DWORD)FALSE);
        EXPECT_EQ(State(D3DRS_ZENABLE), (DWORD)D3DZB_TRUE);
        // The dust's blend pair is set in every frame, before the gate.
        DWORD pair[2] = {State(D3DRS_SRCBLEND), State(D3DRS_DESTBLEND)};
        EXPECT_NE(pair[0], (DWORD)D3DBLEND_ZERO);
        EXPECT_EQ(pair[1], (DWORD)D3DBLEND_ONE);
        if (c.open) openPair[0] = pair[0], openPair[1] = pair[1];
        if (!c.open && openPair[0]) { EXPECT_EQ(pair[0], openPair[0]); }
    }
}

TEST_F(DustStage, OnlyTheDepthDecides) {
    struct Case {
        const char* where;
        D3DXVECTOR3 center;
        float rotationX;  // pi / 2 lays the square flat, as a floor through the view
        float scale;
        int probeX, probeY;
        bool drawn;
    };
    const float flat = 1.5707964f;
    const Case cases[] = {
        {"behind the eye, a floor reaching in front", D3DXVECTOR3(0, -20, -1000), flat, 10.0f, 400, 500, false},
        {"in front, the same floor", D3DXVECTOR3(0, -20, 1000), flat, 10.0f, 400, 500, true},
        {"right of the viewport", D3DXVECTOR3(2000, 0, 1000), 0.0f, 6.0f, 400, 300, true},
        {"left of the viewport", D3DXVECTOR3(-2000, 0, 1000), 0.0f, 6.0f, 400, 300, true},
        {"above the viewport", D3DXVECTOR3(0, 2000, 1000), 0.0f, 6.0f, 400, 300, true},
        {"below the viewport", D3DXVECTOR3(0, -2000, 1000), 0.0f, 6.0f, 400, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ClearDustField();
        DustParticle* particle = Add(c.center, c.rotationX, c.scale);
        // Where its centre projects, through the same transforms.
        particle->UpdateTransform(device, false);
        D3DXVECTOR3 screen = particle->ProjectToScreen(device);
        if (c.drawn) {
            EXPECT_LT(screen.z, 1.0f);
            if (c.center.x != 0.0f) { EXPECT_TRUE(screen.x < 0.0f || screen.x > 800.0f) << screen.x; }
            if (c.center.y > 0.0f) { EXPECT_LT(screen.y, 0.0f); }
            if (c.center.y < -100.0f) { EXPECT_GT(screen.y, 600.0f); }
        } else {
            EXPECT_GT(screen.z, 1.0f);
        }

        Image image = DrawFrame();
        const Bgra& p = image.At(c.probeX, c.probeY);
        EXPECT_EQ(SameRgb(p, 255, 255, 255), c.drawn) << Describe(p);
        if (!c.drawn) { EXPECT_TRUE(AllBlack(image)); }
        EXPECT_EQ(particle->rotation.x, c.rotationX + 0.001f) << "stepped whether drawn or not";
    }
}

TEST_F(DustStage, EmptyFieldWithTheGateOpen) {
    // A particle in the list beyond dustCount is not part of the field.
    DustParticle* outside = Add(D3DXVECTOR3(0, 0, 1000), 0.0f, 0.2f);
    dustCount = 0;
    D3DMATERIAL9 other = {};
    device->SetMaterial(&other);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Image image = DrawFrame();
    EXPECT_TRUE(AllBlack(image));
    EXPECT_EQ(outside->rotation.x, 0.0f);
    EXPECT_EQ(State(D3DRS_ZENABLE), (DWORD)D3DZB_TRUE);
    EXPECT_EQ(State(D3DRS_LIGHTING), (DWORD)TRUE);
    D3DMATERIAL9 material = {};
    device->GetMaterial(&material);
    EXPECT_EQ(material.Power, materials[0].Power);
}

TEST(DustFade, LevelsOverDistance) {
    struct Case {
        float distance;
        int level;
    };
    for (const Case& c : {Case{0.0f, 0}, Case{200.0f, 0}, Case{200.5f, 1}, Case{250.0f, 127},
                          Case{299.99f, 254}, Case{300.0f, 255}, Case{1e6f, 255}}) {
        EXPECT_EQ(DustFadeLevel(c.distance), c.level) << "at " << c.distance;
    }
}

TEST_F(DustStage, EachCloudIsDrawnWithItsOwnFadeLevel) {
    // A near cloud (250 from the eye, level 127) drawn before a far one (level 255), and a
    // cloud nearer than 200 (level 0) after them.
    Add(D3DXVECTOR3(-70, 0, 240), 0.0f, 0.04f);
    Add(D3DXVECTOR3(300, 0, 1000), 0.0f, 0.2f);
    Add(D3DXVECTOR3(0, 30, 150), 0.0f, 0.01f);
    Image image = DrawFrame();
    EXPECT_TRUE(SameRgb(image.At(248, 300), 127, 127, 127, 2)) << Describe(image.At(248, 300));
    EXPECT_TRUE(SameRgb(image.At(556, 300), 255, 255, 255)) << Describe(image.At(556, 300));
    EXPECT_TRUE(SameRgb(image.At(400, 196), 0, 0, 0)) << Describe(image.At(400, 196));
}

}  // namespace
