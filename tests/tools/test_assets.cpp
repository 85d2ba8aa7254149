// The generated asset files, read back the way the program reads them: meshes through Assimp
// in Direct3D's left-handed convention, images through SDL2_image.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace {

const std::string runDir = RUN_DIR;

// A loaded mesh file; `scene` is null when the file did not load.
struct LoadedMesh {
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    const aiMesh* mesh() const { return scene->mMeshes[0]; }
};

void Load(LoadedMesh& m, const std::string& file) {
    // Undo the importer's switch to right-handed axes: positions, winding and v as in the file.
    m.scene = m.importer.ReadFile(runDir + "/" + file, aiProcess_ConvertToLeftHanded);
    ASSERT_NE(m.scene, nullptr) << file << ": " << m.importer.GetErrorString();
    ASSERT_EQ(m.scene->mNumMeshes, 1u) << file;
}

aiVector3D Corner(const aiMesh* mesh, unsigned face, int k) { return mesh->mVertices[mesh->mFaces[face].mIndices[k]]; }

// Cross(b - a, c - a) of a face: it points to the side the face is drawn for (clockwise there).
aiVector3D FrontDirection(const aiMesh* mesh, unsigned face) {
    aiVector3D a = Corner(mesh, face, 0), b = Corner(mesh, face, 1), c = Corner(mesh, face, 2);
    return (b - a) ^ (c - a);
}

SDL_Surface* LoadRgb(const std::string& file) {
    SDL_Surface* loaded = IMG_Load((runDir + "/" + file).c_str());
    if (!loaded) return nullptr;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    return rgb;
}

const uint8_t* PixelAt(const SDL_Surface* s, int x, int y) {
    return static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch + x * 3;
}

}  // namespace

TEST(AssetMeshes, EveryMeshIsOneTexturedSubsetWhoseNormalsFaceItsDrawnSide) {
    for (const char* file : {"inverse_ball_billboard.x", "inverse_ball3.x", "Ship1.x", "Dust_Lo.x"}) {
        SCOPED_TRACE(file);
        LoadedMesh m;
        Load(m, file);
        if (HasFatalFailure()) return;
        const aiMesh* mesh = m.mesh();
        EXPECT_GE(m.scene->mNumMaterials, 1u);
        ASSERT_TRUE(mesh->HasNormals());
        ASSERT_TRUE(mesh->HasTextureCoords(0));
        int disagreeing = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            aiVector3D n = mesh->mNormals[mesh->mFaces[f].mIndices[0]];
            if (FrontDirection(mesh, f) * n <= 0.0f) ++disagreeing;
        }
        EXPECT_EQ(disagreeing, 0);
    }
}

TEST(AssetMeshes, BackdropSpheresAreSeenFromTheirCentreAndTheStarsLieInside) {
    LoadedMesh galaxy, stars;
    Load(galaxy, "inverse_ball_billboard.x");
    Load(stars, "inverse_ball3.x");
    if (HasFatalFailure()) return;
    auto radii = [](const aiMesh* mesh) {
        float lo = 1e30f, hi = 0.0f;
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) lo = std::min(lo, mesh->mVertices[i].Length()), hi = std::max(hi, mesh->mVertices[i].Length());
        return std::make_pair(lo, hi);
    };
    for (const aiMesh* mesh : {galaxy.mesh(), stars.mesh()}) {
        int outward = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            aiVector3D centroid = (Corner(mesh, f, 0) + Corner(mesh, f, 1) + Corner(mesh, f, 2)) / 3.0f;
            if (FrontDirection(mesh, f) * centroid >= 0.0f) ++outward;
        }
        EXPECT_EQ(outward, 0) << "faces not drawn for an eye at the centre under counter-clockwise culling";
        // Drawn scaled by 10 between the near plane 0.5 and the far plane 1000000.
        EXPECT_GT(radii(mesh).first * 10.0f, 100.0f);
        EXPECT_LT(radii(mesh).second * 10.0f, 200000.0f);
    }
    // The star sphere is drawn second under a less-or-equal depth test.
    EXPECT_LE(radii(stars.mesh()).second, radii(galaxy.mesh()).first);
}

TEST(AssetMeshes, SphereTextureCoordinatesAreTheSkyImagesMapping) {
    // u 0.5 straight ahead (+z), u 0.75 to the right (+x), v 0 at the zenith (+y).
    LoadedMesh m;
    Load(m, "inverse_ball_billboard.x");
    if (HasFatalFailure()) return;
    const aiMesh* mesh = m.mesh();
    int checked = 0;
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        aiVector3D p = mesh->mVertices[i].NormalizeSafe();
        aiVector3D uv = mesh->mTextureCoords[0][i];
        float expectV = 0.5f - std::asin(std::clamp(p.y, -1.0f, 1.0f)) / 3.14159265f;
        EXPECT_NEAR(uv.y, expectV, 1e-3f) << "vertex " << i;
        if (std::fabs(p.y) > 0.999f || (p.z < -0.999f)) continue;  // poles and the seam behind
        // Around the circle: u 0 and u 1 are the seam behind, whichever side it is reached from.
        float expectU = 0.5f + std::atan2(p.x, p.z) / (2.0f * 3.14159265f);
        float du = std::fabs(uv.x - expectU);
        EXPECT_LT(std::min(du, 1.0f - du), 1e-3f) << "vertex " << i;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

TEST(AssetMeshes, ShipMaterialIsNotWhiteAndKeepsSpecularPowerAndEmissive) {
    LoadedMesh m;
    Load(m, "Ship1.x");
    if (HasFatalFailure()) return;
    const aiMaterial* material = m.scene->mMaterials[m.mesh()->mMaterialIndex];
    aiColor4D diffuse, specular, emissive;
    float power = 0.0f;
    ASSERT_EQ(material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS);
    ASSERT_EQ(material->Get(AI_MATKEY_COLOR_SPECULAR, specular), AI_SUCCESS);
    ASSERT_EQ(material->Get(AI_MATKEY_COLOR_EMISSIVE, emissive), AI_SUCCESS);
    ASSERT_EQ(material->Get(AI_MATKEY_SHININESS, power), AI_SUCCESS);
    EXPECT_FALSE(diffuse.r == 1.0f && diffuse.g == 1.0f && diffuse.b == 1.0f);
    EXPECT_GT(specular.r + specular.g + specular.b, 0.0f);
    EXPECT_GT(emissive.r + emissive.g + emissive.b, 0.0f);
    EXPECT_GT(power, 0.0f);
}

TEST(AssetMeshes, DustCloudIsDoubleSidedAroundTheOrigin) {
    LoadedMesh m;
    Load(m, "Dust_Lo.x");
    if (HasFatalFailure()) return;
    const aiMesh* mesh = m.mesh();
    // Every face has a twin over the same corners with the opposite winding.
    using Key = std::tuple<float, float, float, float, float, float, float, float, float>;
    std::map<Key, int> faces;
    auto key = [&](unsigned f, int i0, int i1, int i2) {
        aiVector3D a = Corner(mesh, f, i0), b = Corner(mesh, f, i1), c = Corner(mesh, f, i2);
        return Key{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    };
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) faces[key(f, 0, 1, 2)]++;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        bool twin = faces.count(key(f, 0, 2, 1)) || faces.count(key(f, 1, 0, 2)) || faces.count(key(f, 2, 1, 0));
        EXPECT_TRUE(twin) << "face " << f << " is drawn from one side only";
    }
    aiVector3D lo(1e30f), hi(-1e30f);
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const aiVector3D& p = mesh->mVertices[i];
        lo = aiVector3D(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = aiVector3D(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    aiVector3D centre = (lo + hi) * 0.5f, size = hi - lo;
    EXPECT_LT(centre.Length(), 0.25f * size.Length());
    // Drawn scaled by 10000: a cloud some hundreds to a couple of thousand units across.
    EXPECT_GT(size.x * 10000.0f, 500.0f);
    EXPECT_LT(size.x * 10000.0f, 2500.0f);
}

TEST(AssetImages, DustCloudFadesToPureBlackBeforeItsBorder) {
    SDL_Surface* s = LoadRgb("images/dustcloud.jpg");
    ASSERT_NE(s, nullptr) << IMG_GetError();
    int lit = 0, bright = 0;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            const uint8_t* p = PixelAt(s, x, y);
            bool border = x == 0 || y == 0 || x == s->w - 1 || y == s->h - 1;
            if (border && (p[0] | p[1] | p[2])) ++lit;
            if (std::max({p[0], p[1], p[2]}) > 20) ++bright;
        }
    }
    EXPECT_EQ(lit, 0) << "a lit border shows as a square around every additive cloud";
    EXPECT_GT(bright, s->w * s->h / 20) << "the cloud itself should show";
    SDL_FreeSurface(s);
}

TEST(AssetImages, SkyImagesShareOnePowerOfTwoMappingAndStarsAreMostlyBlack) {
    auto pow2 = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    SDL_Surface* core = LoadRgb("images/galaxy_core.jpg");
    SDL_Surface* clean = LoadRgb("images/galaxyclean.jpg");
    SDL_Surface* stars = LoadRgb("images/starfield3.png");
    ASSERT_TRUE(core && clean && stars) << IMG_GetError();
    for (SDL_Surface* s : {core, clean, stars}) {
        EXPECT_TRUE(pow2(s->w) && pow2(s->h));
        EXPECT_EQ(s->w, 2 * s->h) << "equirectangular: 360 by 180 degrees";
    }
    EXPECT_EQ(core->w, clean->w);
    EXPECT_EQ(core->h, clean->h);
    // The star field is added over the galaxy: black is what lets the galaxy through.
    long dark = 0;
    for (int y = 0; y < stars->h; ++y)
        for (int x = 0; x < stars->w; ++x) dark += std::max({PixelAt(stars, x, y)[0], PixelAt(stars, x, y)[1], PixelAt(stars, x, y)[2]}) < 8;
    EXPECT_GT(dark, static_cast<long>(stars->w) * stars->h * 8 / 10);
    // The core's glare is the only difference: straight ahead the core image is the brighter.
    auto brightness = [](SDL_Surface* s, int x, int y) { const uint8_t* p = PixelAt(s, x, y); return p[0] + p[1] + p[2]; };
    EXPECT_GT(brightness(core, core->w / 2, core->h / 2 - 10), brightness(clean, clean->w / 2, clean->h / 2 - 10) + 30);
    for (SDL_Surface* s : {core, clean, stars}) SDL_FreeSurface(s);
}
