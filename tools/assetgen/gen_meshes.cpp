// Mesh building and .x writing.
//
// Coordinates are Direct3D's: x right, y up, z forward (left-handed). A triangle (a, b, c) faces
// the viewer when it runs clockwise on screen, which is when Cross(b - a, c - a) points back
// toward the viewer. Texture (0, 0) is the top-left of the image.
#include "gen_meshes.h"

#include "gen_common.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct XMaterial {
    double diffuse[4];
    double power;
    double specular[3];
    double emissive[3];
};

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // one per position
    std::vector<std::array<double, 2>> uvs;
    std::vector<std::array<int, 3>> faces;
};

static int AddVertex(MeshData& mesh, Vec3 position, Vec3 normal, double u, double v) {
    mesh.positions.push_back(position);
    mesh.normals.push_back(normal);
    mesh.uvs.push_back({u, v});
    return static_cast<int>(mesh.positions.size()) - 1;
}

/*
=================
.x output

In the binary form of the format: a loader reads its numbers as they lie instead of parsing
text, several times faster for the 2143-vertex spheres.
=================
*/

// The tokens of the binary form used here, each a 16-bit code (little-endian, as every number).
enum : uint16_t { kTokenName = 1, kTokenIntegerList = 6, kTokenFloatList = 7, kTokenOpenBrace = 10,
                  kTokenCloseBrace = 11 };

struct XWriter {
    std::vector<uint8_t> bytes;
    void Word(uint16_t v) { bytes.push_back(v & 0xFF); bytes.push_back(v >> 8); }
    void Dword(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back((v >> (8 * i)) & 0xFF); }
    void Name(const char* name) {
        Word(kTokenName);
        Dword(static_cast<uint32_t>(std::strlen(name)));
        bytes.insert(bytes.end(), name, name + std::strlen(name));
    }
    void Open(const char* type, const char* name = nullptr) {
        Name(type);
        if (name) Name(name);
        Word(kTokenOpenBrace);
    }
    void Close() { Word(kTokenCloseBrace); }
    void Integers(const std::vector<uint32_t>& values) {
        Word(kTokenIntegerList);
        Dword(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) Dword(v);
    }
    // Each value as the float its six-decimal text gives, so the geometry is the one the
    // text form of these files had.
    void Floats(const std::vector<double>& values) {
        Word(kTokenFloatList);
        Dword(static_cast<uint32_t>(values.size()));
        for (double v : values) {
            char text[64];
            std::snprintf(text, sizeof text, "%.6f", v);
            float f = std::strtof(text, nullptr);
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            Dword(bits);
        }
    }
};

static std::vector<double> Flatten(const std::vector<Vec3>& vs) {
    std::vector<double> out;
    for (const Vec3& v : vs) out.insert(out.end(), {v.x, v.y, v.z});
    return out;
}

static std::vector<uint32_t> FaceList(const MeshData& mesh) {
    std::vector<uint32_t> out = {static_cast<uint32_t>(mesh.faces.size())};
    for (const auto& t : mesh.faces)
        out.insert(out.end(), {3u, static_cast<uint32_t>(t[0]), static_cast<uint32_t>(t[1]),
                               static_cast<uint32_t>(t[2])});
    return out;
}

static bool WriteXFile(const std::string& path, const char* name, const MeshData& mesh, const XMaterial& m) {
    XWriter x;
    const char header[] = "xof 0303bin 0032";
    x.bytes.assign(header, header + 16);
    x.Open("Mesh", name);
    x.Integers({static_cast<uint32_t>(mesh.positions.size())});
    x.Floats(Flatten(mesh.positions));
    x.Integers(FaceList(mesh));
    x.Open("MeshNormals");
    x.Integers({static_cast<uint32_t>(mesh.normals.size())});
    x.Floats(Flatten(mesh.normals));
    x.Integers(FaceList(mesh));
    x.Close();
    x.Open("MeshTextureCoords");
    x.Integers({static_cast<uint32_t>(mesh.uvs.size())});
    std::vector<double> uvs;
    for (const auto& uv : mesh.uvs) uvs.insert(uvs.end(), {uv[0], uv[1]});
    x.Floats(uvs);
    x.Close();
    x.Open("MeshMaterialList");
    std::vector<uint32_t> materialOfFace = {1u, static_cast<uint32_t>(mesh.faces.size())};
    materialOfFace.resize(2 + mesh.faces.size(), 0u);
    x.Integers(materialOfFace);
    x.Open("Material");
    x.Floats({m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power, m.specular[0],
              m.specular[1], m.specular[2], m.emissive[0], m.emissive[1], m.emissive[2]});
    x.Close();
    x.Close();
    x.Close();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "assetgen: cannot write %s: check that the folder exists and is writable\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(x.bytes.data(), 1, x.bytes.size(), f) == x.bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "assetgen: writing %s failed: check free disk space\n", path.c_str());
    return ok;
}

/*
=================
Backdrop spheres

Inward-facing spheres around the eye, textured by the equirectangular sky images.
=================
*/

// Direction of texture point (u, v) under the equirectangular mapping of the sky images:
// u 0..1 runs west to east with u 0.5 straight ahead (+z) and u 0.75 to the right (+x);
// v 0..1 runs from the zenith (+y) to the nadir.
static Vec3 SphereDirection(double u, double v) {
    double lon = (u - 0.5) * 2.0 * kPi;
    double lat = (0.5 - v) * kPi;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// A UV sphere whose faces are seen from the inside. Its seam column is doubled (u 0 and 1,
// straight behind) with the very same positions, so that the faces close around the centre
// without a crack, and each pole has one vertex per segment at the middle u of its fan.
static MeshData BuildInsideSphere(double radius) {
    MeshData mesh;
    const int cols = kSphereSegments, rows = kSphereRings;
    auto index = [&](int i, int j) { return cols + (j - 1) * (cols + 1) + i; };  // rings 1..rows-1
    for (int i = 0; i < cols; ++i) {  // north pole vertices 0..cols-1
        double u = (i + 0.5) / cols;
        AddVertex(mesh, Vec3{0, radius, 0}, Vec3{0, -1, 0}, u, 0.0);
    }
    for (int j = 1; j < rows; ++j) {
        for (int i = 0; i <= cols; ++i) {
            double u = static_cast<double>(i) / cols, v = static_cast<double>(j) / rows;
            Vec3 d = SphereDirection(i == cols ? 0.0 : u, v);
            AddVertex(mesh, d * radius, d * -1.0, u, v);
        }
    }
    int south = static_cast<int>(mesh.positions.size());
    for (int i = 0; i < cols; ++i) {
        double u = (i + 0.5) / cols;
        AddVertex(mesh, Vec3{0, -radius, 0}, Vec3{0, 1, 0}, u, 1.0);
    }
    // Seen from the centre, u grows to the right and v downward, so top-left, top-right,
    // bottom-right runs clockwise on screen.
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            if (j == 0) {
                mesh.faces.push_back({i, index(i + 1, 1), index(i, 1)});
            } else if (j == rows - 1) {
                mesh.faces.push_back({index(i, j), index(i + 1, j), south + i});
            } else {
                int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
                mesh.faces.push_back({a, b, c});
                mesh.faces.push_back({a, c, d});
            }
        }
    }
    return mesh;
}

bool WriteBackdropMeshes(const std::string& dir) {
    // Drawn unlit: only the texture shows, so the material is plain white.
    const XMaterial white{{1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}};
    return WriteXFile(dir + "/inverse_ball_billboard.x", "GalaxySphere", BuildInsideSphere(kBillboardRadius), white) &&
           WriteXFile(dir + "/inverse_ball3.x", "StarSphere", BuildInsideSphere(kSkyRadius), white);
}

/*
=================
Ship

A flat-shaded low-poly hull, nose along +z, 3 units long.
=================
*/

// Adds triangle (a, b, c) of a convex part, wound so that it faces away from `inside`.
static void AddOutwardTriangle(MeshData& mesh, Vec3 a, Vec3 b, Vec3 c, Vec3 inside) {
    Vec3 n = Normalize(Cross(b - a, c - a));
    if (Dot(n, (a + b + c) * (1.0 / 3.0) - inside) < 0.0) {
        std::swap(b, c);
        n = n * -1.0;
    }
    // Planar top-down texture projection over the hull's 3 by 3 unit footprint.
    auto uv = [](Vec3 p) { return std::array<double, 2>{0.5 + p.x / 3.0, 0.5 - p.z / 3.0}; };
    int ia = AddVertex(mesh, a, n, uv(a)[0], uv(a)[1]);
    int ib = AddVertex(mesh, b, n, uv(b)[0], uv(b)[1]);
    int ic = AddVertex(mesh, c, n, uv(c)[0], uv(c)[1]);
    mesh.faces.push_back({ia, ib, ic});
}

// Convex hull of two rings joined side by side, capped by two apexes.
static void AddSpindle(MeshData& mesh, Vec3 nose, const std::vector<Vec3>& front, const std::vector<Vec3>& back, Vec3 tail) {
    Vec3 inside = (nose + tail) * 0.5;
    size_t n = front.size();
    for (size_t i = 0; i < n; ++i) {
        size_t k = (i + 1) % n;
        AddOutwardTriangle(mesh, nose, front[i], front[k], inside);
        AddOutwardTriangle(mesh, front[i], back[i], back[k], inside);
        AddOutwardTriangle(mesh, front[i], back[k], front[k], inside);
        AddOutwardTriangle(mesh, tail, back[k], back[i], inside);
    }
}

// A thin triangular slab (wing or fin): triangle p0 p1 p2 thickened by `half` along `up`.
static void AddSlab(MeshData& mesh, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 up, double half) {
    Vec3 t[3] = {p0 + up * half, p1 + up * half, p2 + up * half};
    Vec3 b[3] = {p0 - up * half, p1 - up * half, p2 - up * half};
    Vec3 inside = (p0 + p1 + p2) * (1.0 / 3.0);
    AddOutwardTriangle(mesh, t[0], t[1], t[2], inside);
    AddOutwardTriangle(mesh, b[0], b[1], b[2], inside);
    for (int i = 0; i < 3; ++i) {
        int k = (i + 1) % 3;
        AddOutwardTriangle(mesh, t[i], b[i], b[k], inside);
        AddOutwardTriangle(mesh, t[i], b[k], t[k], inside);
    }
}

static MeshData BuildShip() {
    MeshData mesh;
    auto ring = [](double z, double w, double h) {
        std::vector<Vec3> r;
        for (int i = 0; i < 6; ++i) {
            double a = i * kPi / 3.0;
            r.push_back({w * std::cos(a), h * std::sin(a), z});
        }
        return r;
    };
    AddSpindle(mesh, {0, 0, 1.5}, ring(0.3, 0.34, 0.22), ring(-0.9, 0.26, 0.16), {0, 0.02, -1.05});
    AddSlab(mesh, {0.2, 0, 0.2}, {1.35, -0.05, -0.85}, {0.2, 0, -0.8}, {0, 1, 0}, 0.025);
    AddSlab(mesh, {-0.2, 0, 0.2}, {-0.2, 0, -0.8}, {-1.35, -0.05, -0.85}, {0, 1, 0}, 0.025);
    AddSlab(mesh, {0, 0.1, -0.3}, {0, 0.65, -1.0}, {0, 0.1, -0.95}, {1, 0, 0}, 0.02);
    return mesh;
}

bool WriteShipMesh(const std::string& dir) {
    // Blue-grey hull paint with a hard metallic highlight and a faint glow. The program replaces
    // diffuse and ambient with white, so only specular, power and emissive carry over.
    const XMaterial hull{{0.42, 0.48, 0.58, 1.0}, 32.0, {0.55, 0.58, 0.65}, {0.04, 0.05, 0.07}};
    return WriteXFile(dir + "/Ship1.x", "Ship", BuildShip(), hull);
}

/*
=================
Dust cloud

A puff of small quads, both windings each, so a cloud shows from every side.
=================
*/

std::vector<DustQuad> DustQuadLayout() {
    Rng rng{0xD057C10Dull};
    std::vector<DustQuad> quads;
    for (int i = 0; i < kDustQuads; ++i) {
        DustQuad q;
        // Centres spread through a ball; the first sits at the origin so the puff has a heart.
        Vec3 c = RngDirection(rng) * (kDustSpread * std::cbrt(RngUniform(rng)));
        q.centre = i == 0 ? Vec3{0, 0, 0} : c;
        q.right = RngDirection(rng);
        Vec3 other = RngDirection(rng);
        while (std::fabs(Dot(other, q.right)) > 0.9) other = RngDirection(rng);
        q.up = Normalize(Cross(q.right, other));
        q.turn = i;
        quads.push_back(q);
    }
    return quads;
}

// Texture coordinates of corner k (top-left, top-right, bottom-right, bottom-left) under `turn`.
static std::array<double, 2> DustUv(int k, int turn) {
    static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const double* t = uv[(k + turn) % 4];
    return {turn >= 4 ? 1.0 - t[0] : t[0], t[1]};
}

static void AddDoubleQuad(MeshData& mesh, const DustQuad& q) {
    const double h = kDustQuadSize * 0.5;
    // Corners as seen from the side that Cross(right, up) points away from: top-left,
    // top-right, bottom-right, bottom-left, which runs clockwise there.
    Vec3 corner[4] = {q.centre + (q.up - q.right) * h, q.centre + (q.up + q.right) * h,
                      q.centre + (q.right - q.up) * h, q.centre - (q.right + q.up) * h};
    Vec3 n = Normalize(Cross(q.right, q.up));
    for (int side = 0; side < 2; ++side) {
        int base = static_cast<int>(mesh.positions.size());
        for (int k = 0; k < 4; ++k) {
            auto t = DustUv(k, q.turn);
            AddVertex(mesh, corner[k], side == 0 ? n * -1.0 : n, t[0], t[1]);
        }
        if (side == 0) {
            mesh.faces.push_back({base, base + 1, base + 2});
            mesh.faces.push_back({base, base + 2, base + 3});
        } else {
            mesh.faces.push_back({base, base + 2, base + 1});
            mesh.faces.push_back({base, base + 3, base + 2});
        }
    }
}

bool WriteDustMesh(const std::string& dir) {
    MeshData mesh;
    for (const DustQuad& q : DustQuadLayout()) AddDoubleQuad(mesh, q);
    const XMaterial white{{1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}};
    return WriteXFile(dir + "/Dust_Lo.x", "DustCloud", mesh, white);
}
