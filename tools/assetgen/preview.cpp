// Software previews of the scene as the program draws it at start-up: the eye at the origin
// looking along +z with +y up, 800 by 600, the galaxy sphere, the star sphere added over it
// (result = star + galaxy x (1 - star)) and the dust clouds added on top, unlit and unsorted.
#include "preview.h"

#include "gen_common.h"
#include "gen_meshes.h"
#include "gen_textures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <filesystem>

// On failure it reports the path, returns false and leaves t as it was. On success t holds w * h *
// 3 floats with no gap between rows, the layout that Sample indexes.
bool LoadTexture(const std::string& path, Texture& t) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        std::fprintf(stderr, "assetgen: cannot read %s for the preview (%s)\n", path.c_str(), IMG_GetError());
        return false;
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    t.w = s->w, t.h = s->h;
    t.rgb.resize(static_cast<size_t>(t.w) * t.h * 3);
    // SDL may pad each row, so the source offset steps by pitch while the destination steps by
    // exactly w * 3.
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w * 3; ++x)
            t.rgb[static_cast<size_t>(y) * t.w * 3 + x] = static_cast<const uint8_t*>(s->pixels)[y * s->pitch + x] / 255.0f;
    SDL_FreeSurface(s);
    return true;
}

// Bilinear lookup at texture coordinates (u, v); u wraps, v clamps.
Vec3 Sample(const Texture& t, double u, double v, bool wrap) {
    // Texel centres lie at half-integers, hence the 0.5. With w = 4, u = 0.5 gives fx = 1.5, an
    // even mix of columns 1 and 2.
    double fx = u * t.w - 0.5, fy = Clamp(v * t.h - 0.5, 0.0, t.h - 1.0);
    if (!wrap) fx = Clamp(fx, 0.0, t.w - 1.0);
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    double ax = fx - x0, ay = fy - y0;
    auto at = [&](int x, int y) {
        // fx can fall below 0, and % keeps the sign in C++: for column -1 of 4, -1 % 4 is -1,
        // adding 4 gives 3. Column 3 then blends with column 0, so no seam shows where the texture
        // meets itself.
        x = wrap ? ((x % t.w) + t.w) % t.w : std::min(std::max(x, 0), t.w - 1);
        y = std::min(std::max(y, 0), t.h - 1);
        const float* p = &t.rgb[(static_cast<size_t>(y) * t.w + x) * 3];
        return Vec3{p[0], p[1], p[2]};
    };
    return Mix(Mix(at(x0, y0), at(x0 + 1, y0), ax), Mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), ax), ay);
}

// +z maps to the texture's centre (u = 0.5), +x to u = 0.75 and straight up to v = 0, the top row.
// The wrap falls at -z. The clamp keeps asin from returning NaN when rounding pushes d.y just past
// 1.
Vec3 SkyLookup(const Texture& t, Vec3 d) {
    double u = 0.5 + std::atan2(d.x, d.z) / (2.0 * kPi), v = 0.5 - std::asin(Clamp(d.y, -1.0, 1.0)) / kPi;
    return Sample(t, u, v, true);
}


// Row-vector rotation of p by Rx(a), then Ry(b), then Rz(c), as the dust stage composes them.
Vec3 Rotate(Vec3 p, double a, double b, double c) {
    p = {p.x, p.y * std::cos(a) - p.z * std::sin(a), p.y * std::sin(a) + p.z * std::cos(a)};
    p = {p.x * std::cos(b) + p.z * std::sin(b), p.y, -p.x * std::sin(b) + p.z * std::cos(b)};
    return {p.x * std::cos(c) - p.y * std::sin(c), p.x * std::sin(c) + p.y * std::cos(c), p.z};
}

// The fixed seed gives the same field on each call. The order of the draws is part of the result:
// rz, ry, rx, then the centre's x, y, z. Swapping or adding one changes the clouds that follow.
static std::vector<Cloud> MakeClouds() {
    Rng rng{12345};
    std::vector<Cloud> clouds;
    for (int i = 0; i < 1250; ++i) {
        Cloud c;
        double rz = RngRange(rng, -6.28318, 6.28318), ry = RngRange(rng, -6.28318, 6.28318);
        double rx = RngRange(rng, -6.28318, 6.28318);
        c.centre = {RngRange(rng, -24000, 24000), RngRange(rng, -24000, 24000), RngRange(rng, -24000, 24000)};
        double s = 10000.0;
        // The axes are the rotated unit vectors times the draw size, so CloudLight can place a
        // local point with a weighted sum and no trigonometry per ray.
        c.axis[0] = Rotate({s, 0, 0}, rx, ry, rz);
        c.axis[1] = Rotate({0, s, 0}, rx, ry, rz);
        c.axis[2] = Rotate({0, 0, s}, rx, ry, rz);
        clouds.push_back(c);
    }
    return clouds;
}

// Adds the light of a cloud's quads along the ray d from the origin.
Vec3 CloudLight(const Cloud& c, Vec3 d, const Texture& dust) {
    // Built once, on the first call, and only read afterwards. C++ makes this initialisation
    // thread-safe, so rows rendered in parallel can share it.
    static const std::vector<DustQuad> quads = DustQuadLayout();
    Vec3 sum = {0, 0, 0};
    const double h = kDustQuadSize * 0.5;
    auto toWorld = [&](Vec3 p) { return c.axis[0] * p.x + c.axis[1] * p.y + c.axis[2] * p.z; };
    for (const DustQuad& q : quads) {
        Vec3 r = toWorld(q.right), u = toWorld(q.up), centre = c.centre + toWorld(q.centre);
        Vec3 n = Cross(r, u);
        double dn = Dot(d, n);
        if (std::fabs(dn) < 1e-12) continue;
        // The ray starts at the origin, so the plane equation needs no origin term. As d has unit
        // length, t is the distance to the hit, and the next test drops hits behind the eye or
        // closer than 0.5.
        double t = Dot(centre, n) / dn;
        if (t <= 0.5) continue;
        Vec3 off = d * t - centre;
        // r and u carry the draw size, so dividing by their squared lengths returns to local
        // units. An offset of r * h gives a = 1, the quad's right edge.
        double a = Dot(off, r) / Dot(r, r) / h, b = Dot(off, u) / Dot(u, u) / h;  // -1..1 on the quad
        if (std::fabs(a) > 1.0 || std::fabs(b) > 1.0) continue;
        // Bilinear weights of the four corners, and their texture coordinates.
        double wa = 0.5 + 0.5 * a, wb = 0.5 - 0.5 * b;
        // Corner order is top left, top right, bottom right, bottom left, matching uv below: a =
        // -1, b = 1 puts all the weight on w[0].
        double w[4] = {(1 - wa) * (1 - wb), wa * (1 - wb), wa * wb, (1 - wa) * wb};
        double s = 0.0, tt = 0.0;
        for (int k = 0; k < 4; ++k) {
            static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // turn % 4 rotates the image by quarter turns, and 4 or more also mirrors s. For turn
            // 5, corner 0 takes uv[1] = (1, 0), mirrored to (0, 0).
            const double* cu = uv[(k + q.turn) % 4];
            s += w[k] * (q.turn >= 4 ? 1.0 - cu[0] : cu[0]);
            tt += w[k] * cu[1];
        }
        sum = sum + Sample(dust, s, tt, false);
    }
    return sum;
}

// A null dust leaves the clouds out. forward must have unit length and must not be parallel to the
// y axis, or the cross product below has no direction to normalise.
static bool RenderView(const std::string& path, const Texture& galaxy, const Texture& stars, const Texture* dust,
                       double fovDegrees, Vec3 forward) {
    const int w = 800, h = 600;
    Image image = MakeImage(w, h);
    Vec3 up0 = {0, 1, 0};
    Vec3 right = Normalize(Cross(up0, forward)), up = Cross(forward, right);
    // fovDegrees is the full vertical angle, so dividing by 360 both halves it and converts to
    // radians: 60 gives tan 30° = 0.577. The width follows from the 4:3 aspect, about 75 degrees.
    double th = std::tan(fovDegrees * kPi / 360.0);
    std::vector<Cloud> clouds;
    if (dust) clouds = MakeClouds();
    ParallelRows(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            double sx = (2.0 * (x + 0.5) / w - 1.0) * th * w / h, sy = (1.0 - 2.0 * (y + 0.5) / h) * th;
            Vec3 d = Normalize(forward + right * sx + up * sy);
            Vec3 g = SkyLookup(galaxy, d), s = SkyLookup(stars, d);
            Vec3 c = s + Mul(g, Vec3{1 - s.x, 1 - s.y, 1 - s.z});
            if (dust) {
                for (const Cloud& cl : clouds) {
                    if (Dot(cl.centre, forward) <= 0.0) continue;  // centre behind the eye: not drawn
                    // Radius of a sphere around the cloud: the spread plus half a quad's diagonal,
                    // 0.7071 of its side rounded up.
                    double dist = Length(cl.centre), reach = 10000.0 * (kDustSpread + kDustQuadSize * 0.71);
                    // Skips rays outside the cone that the sphere fills. With reach / dist = 0.5
                    // the cone's half-angle is 30 degrees. Inside the sphere the ratio would pass
                    // 1, where asin is undefined, so each ray is tested in full.
                    if (dist > reach && Dot(Normalize(cl.centre), d) < std::cos(std::asin(reach / dist))) continue;
                    c = c + CloudLight(cl, d, *dust);
                }
            }
            float* p = Pixel(image, x, y);
            p[0] = static_cast<float>(std::min(c.x, 1.0)), p[1] = static_cast<float>(std::min(c.y, 1.0)),
            p[2] = static_cast<float>(std::min(c.z, 1.0));
        }
    });
    return SavePng(image, path, 0.0, false);
}

// One dust cloud seen from three sides, filling the frame, to judge its shape and edges.
static bool RenderCloudCloseUps(const std::string& path, const Texture& dust) {
    // Three panels of 300 pixels side by side. The literal 300s below and the rows of turns depend
    // on this width.
    const int w = 900, h = 300;
    Image image = MakeImage(w, h);
    const double turns[3][3] = {{0.0, 0.0, 0.0}, {0.5, 0.8, 0.2}, {1.2, -0.4, 2.0}};
    ParallelRows(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            int panel = x / 300;
            Cloud c;
            c.centre = {0, 0, 2600};
            for (int k = 0; k < 3; ++k) {
                Vec3 e = {k == 0 ? 10000.0 : 0.0, k == 1 ? 10000.0 : 0.0, k == 2 ? 10000.0 : 0.0};
                c.axis[k] = Rotate(e, turns[panel][0], turns[panel][1], turns[panel][2]);
            }
            // x % 300 restarts the view in each panel. A slope of 0.3 at distance 2600 shows 780
            // units either side of the centre.
            double sx = (2.0 * ((x % 300) + 0.5) / 300 - 1.0) * 0.3, sy = (1.0 - 2.0 * (y + 0.5) / h) * 0.3;
            Vec3 v = CloudLight(c, Normalize(Vec3{sx, sy, 1.0}), dust);
            float* p = Pixel(image, x, y);
            p[0] = static_cast<float>(std::min(v.x, 1.0)), p[1] = static_cast<float>(std::min(v.y, 1.0)),
            p[2] = static_cast<float>(std::min(v.z, 1.0));
        }
    });
    return SavePng(image, path, 0.0, false);
}

bool WritePreviews(const std::string& assetDir, const std::string& previewDir) {
    std::error_code ec;
    std::filesystem::create_directories(previewDir, ec);
    Texture core, clean, stars, dust;
    if (!LoadTexture(assetDir + "/images/galaxy_core.jpg", core) || !LoadTexture(assetDir + "/images/galaxyclean.jpg", clean) ||
        !LoadTexture(assetDir + "/images/starfield3.png", stars) || !LoadTexture(assetDir + "/images/dustcloud.jpg", dust))
        return false;
    // A single black texel as the galaxy: each lookup lands on it, so the blend leaves the stars
    // alone.
    Texture black;
    black.w = black.h = 1;
    black.rgb = {0, 0, 0};
    const Vec3 ahead = {0, 0, 1};
    // The views run in order and the first failure stops the rest. The upward view leans by 0.001
    // because RenderView cannot build its right vector from an exactly vertical direction.
    return RenderView(previewDir + "/start.png", core, stars, &dust, 60.0, ahead) &&
           RenderView(previewDir + "/start_sky.png", core, stars, nullptr, 60.0, ahead) &&
           RenderView(previewDir + "/start_clean.png", clean, stars, nullptr, 60.0, ahead) &&
           RenderView(previewDir + "/start_stars.png", black, stars, nullptr, 60.0, ahead) &&
           RenderView(previewDir + "/warp150.png", clean, stars, nullptr, 150.0, ahead) &&
           RenderView(previewDir + "/behind.png", core, stars, &dust, 60.0, Vec3{0, 0, -1}) &&
           RenderView(previewDir + "/up.png", core, stars, nullptr, 60.0, Normalize(Vec3{0.001, 1, 0.001})) &&
           RenderView(previewDir + "/right.png", core, stars, nullptr, 60.0, Normalize(Vec3{0.87, 0.42, 0.5})) &&
           RenderCloudCloseUps(previewDir + "/clouds.png", dust);
}
