// The icon: the galaxy core under the star field, with one dust cloud drifting across it, as
// the eye sees them from inside the backdrop spheres, cut to a disc with a faint rim. Each size
// is rendered on its own (8 by 8 samples per pixel) rather than scaled down from a large one.
#include "gen_icon.h"

#include "gen_common.h"
#include "preview.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

struct IconScene {
    Texture galaxy, stars, dust;
    Cloud cloud;
    Vec3 forward, right, up;
};

// Looks toward the core (a little left of and above ahead, as the sky tool places it) with a
// 40-degree field; the cloud sits close in front, lower right, so it reads at 16 pixels too.
void Frame(IconScene& s) {
    s.forward = Normalize(Vec3{-0.14, 0.07, 1.0});
    s.right = Normalize(Cross(Vec3{0, 1, 0}, s.forward));
    s.up = Cross(s.forward, s.right);
    s.cloud.centre = s.forward * 2600.0 + s.right * 420.0 - s.up * 380.0;
    for (int k = 0; k < 3; ++k) {
        Vec3 e = {k == 0 ? 10000.0 : 0.0, k == 1 ? 10000.0 : 0.0, k == 2 ? 10000.0 : 0.0};
        s.cloud.axis[k] = Rotate(e, 0.5, 0.8, 0.2);
    }
}

// Colour along the view offset (sx, sy), both -1..1 across the icon.
Vec3 Shade(const IconScene& s, double sx, double sy) {
    const double th = std::tan(20.0 * kPi / 180.0);
    Vec3 d = Normalize(s.forward + s.right * (sx * th) + s.up * (sy * th));
    Vec3 g = SkyLookup(s.galaxy, d), st = SkyLookup(s.stars, d);
    Vec3 c = st + Mul(g, Vec3{1 - st.x, 1 - st.y, 1 - st.z});
    return c + CloudLight(s.cloud, d, s.dust) * 0.6;
}

bool SaveRgba(const std::vector<uint8_t>& rgba, int n, const std::string& path) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    for (int y = 0; y < n; ++y)
        std::copy_n(&rgba[static_cast<size_t>(y) * n * 4], static_cast<size_t>(n) * 4,
                    static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch);
    bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

bool WriteIcon(const IconScene& s, int n, const std::string& path) {
    const int ss = 8;
    // Disc radius and rim width in icon units (the icon spans -1..1); the rim stays about one
    // pixel wide at every size.
    const double radius = 0.96, rim = std::max(2.0 / n, 0.03);
    std::vector<uint8_t> rgba(static_cast<size_t>(n) * n * 4);
    ParallelRows(n, [&](int y) {
        for (int x = 0; x < n; ++x) {
            Vec3 sum = {0, 0, 0};
            double cover = 0.0;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    double sx = 2.0 * (x + (i + 0.5) / ss) / n - 1.0, sy = 1.0 - 2.0 * (y + (j + 0.5) / ss) / n;
                    double r = std::sqrt(sx * sx + sy * sy);
                    if (r > radius) continue;
                    Vec3 c = r > radius - rim ? Vec3{0.55, 0.62, 0.78} : Shade(s, sx, sy);
                    sum = sum + Vec3{std::min(c.x, 1.0), std::min(c.y, 1.0), std::min(c.z, 1.0)};
                    cover += 1.0;
                }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * n + x) * 4];
            // Colour is the mean over the covered samples (straight, not premultiplied, alpha).
            Vec3 c = cover > 0 ? sum * (1.0 / cover) : Vec3{0, 0, 0};
            p[0] = static_cast<uint8_t>(std::lround(Clamp(c.x, 0, 1) * 255));
            p[1] = static_cast<uint8_t>(std::lround(Clamp(c.y, 0, 1) * 255));
            p[2] = static_cast<uint8_t>(std::lround(Clamp(c.z, 0, 1) * 255));
            p[3] = static_cast<uint8_t>(std::lround(cover / (ss * ss) * 255));
        }
    });
    return SaveRgba(rgba, n, path);
}

}  // namespace

bool WriteIcons(const std::string& assetDir, const std::string& iconDir) {
    IconScene s;
    if (!LoadTexture(assetDir + "/images/galaxy_core.jpg", s.galaxy) ||
        !LoadTexture(assetDir + "/images/starfield3.png", s.stars) ||
        !LoadTexture(assetDir + "/images/dustcloud.jpg", s.dust))
        return false;
    Frame(s);
    for (int n : kIconSizes) {
        std::string dir = iconDir + "/" + std::to_string(n) + "x" + std::to_string(n) + "/apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string path = dir + "/spaceflight.png";
        if (ec || !WriteIcon(s, n, path)) {
            std::fprintf(stderr, "assetgen: cannot write the icon %s: check that %s is writable\n", path.c_str(), iconDir.c_str());
            return false;
        }
    }
    return true;
}
