// Dust cloud and hull textures.
#include "gen_textures.h"

#include "gen_common.h"

// Soft wispy nebula, centred, fading to pure black well inside the edges. Image coordinates
// q run -1..1 across; the fade is complete at radius 0.9, leaving the border rows and columns
// (and every JPEG block touching them) exactly black.
bool WriteDustCloud(const std::string& dir) {
    const int n = kDustImageSize;
    Image image = MakeImage(n, n);
    ParallelRows(n, [&](int y) {
        for (int x = 0; x < n; ++x) {
            double qx = (x + 0.5) / n * 2.0 - 1.0, qy = (y + 0.5) / n * 2.0 - 1.0;
            Vec3 q = {qx, qy, 0.37};
            // Warped noise gives curling, smoke-like shapes instead of round blobs.
            Vec3 warp = {Fbm3(q * 1.7 + Vec3{1.3, 7.1, 0}, 4, 0.5), Fbm3(q * 1.7 + Vec3{8.2, 2.4, 3}, 4, 0.5), 0};
            Vec3 wq = q + warp * 0.55;
            double body = Fbm3(wq * 2.2 + Vec3{5, 5, 5}, 6, 0.5);
            double wisps = Ridged3(wq * 3.1 + Vec3{2, 9, 4}, 5, 0.6);
            double r = std::sqrt(qx * qx + qy * qy);
            // Ragged outline: the fade radius itself wanders with the noise.
            double edge = 0.78 + 0.14 * Fbm3(q * 1.3 + Vec3{0, 0, 11}, 3, 0.5);
            double mask = std::exp(-(r * r) / (0.42 * edge * edge)) * (1.0 - Smoothstep(0.7, 0.9, r));
            double density = (0.25 + 0.75 * Smoothstep(-0.8, 0.7, body)) + std::pow(wisps, 4.0) * 0.25;
            density *= mask;

            // Tints drift slowly across the cloud: blue, violet, teal and a little dust brown.
            double t1 = Smoothstep(-0.5, 0.5, Fbm3(q * 1.1 + Vec3{20, 0, 0}, 3, 0.5));
            double t2 = Smoothstep(-0.3, 0.6, Fbm3(q * 1.4 + Vec3{0, 30, 0}, 3, 0.5));
            double t3 = Smoothstep(0.15, 0.7, Fbm3(q * 1.8 + Vec3{0, 0, 40}, 3, 0.5));
            Vec3 colour = Mix(Vec3{0.34, 0.46, 0.95}, Vec3{0.62, 0.38, 0.9}, t1);
            colour = Mix(colour, Vec3{0.26, 0.72, 0.74}, t2 * 0.6);
            colour = Mix(colour, Vec3{0.66, 0.5, 0.34}, t3 * 0.45);
            Vec3 c = colour * (0.2 * density);
            float* p = Pixel(image, x, y);
            p[0] = static_cast<float>(c.x), p[1] = static_cast<float>(c.y), p[2] = static_cast<float>(c.z);
        }
    });
    // Near-black becomes exactly black, so the 1250 overlapping clouds leave no faint squares.
    return SaveJpg(image, dir + "/images/dustcloud.jpg", 90, 3.0 / 255.0, false);
}

// Brushed blue-grey hull plating with panel seams and rivet rows.
bool WriteShipShade(const std::string& dir) {
    const int n = 256;
    Image image = MakeImage(n, n);
    ParallelRows(n, [&](int y) {
        for (int x = 0; x < n; ++x) {
            int px = x % 64, py = (y + (x / 64) * 24) % 48;
            double seam = (px < 2 || py < 2) ? 0.55 : 1.0;
            bool rivet = (px == 5 || px == 58) && (py % 8 == 4);
            double brush = 0.06 * Fbm3(Vec3{x * 0.02, y * 0.5, 1.7}, 4, 0.5);
            double patch = 0.05 * Fbm3(Vec3{x * 0.015, y * 0.015, 9.1}, 3, 0.5);
            double v = (0.55 + brush + patch) * seam + (rivet ? 0.2 : 0.0);
            float* p = Pixel(image, x, y);
            p[0] = static_cast<float>(v * 0.78), p[1] = static_cast<float>(v * 0.84), p[2] = static_cast<float>(v * 0.95);
        }
    });
    return SaveJpg(image, dir + "/images/shipshade.jpg", 90, 0.0, false);
}
