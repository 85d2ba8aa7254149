// Galaxy and star-field images over the sky sphere.
//
// Every pixel is shaded from its direction on the sphere, and every star is splatted by its
// angular distance, so nothing shows a seam at u 0/1 or a pinch at the poles.
#include "gen_sky.h"

#include <algorithm>
#include <cstdio>

static const int kGalaxyWidth = 2048, kGalaxyHeight = 1024;
static const int kStarWidth = 2048, kStarHeight = 1024;

Vec3 SkyDirection(double u, double v) {
    double lon = (u - 0.5) * 2.0 * kPi;
    double lat = (0.5 - v) * kPi;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// The galactic frame: the core a little left of and above straight ahead, the plane tilted
// so the band crosses the start view diagonally.
struct GalacticFrame {
    Vec3 core, east, pole;
};

static GalacticFrame MakeFrame() {
    const double yaw = -0.14, pitch = 0.07, tilt = 0.42;
    Vec3 core = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    Vec3 up0 = Normalize(Vec3{0, 1, 0} - core * Dot(Vec3{0, 1, 0}, core));
    Vec3 side0 = Cross(up0, core);
    Vec3 pole = up0 * std::cos(tilt) + side0 * std::sin(tilt);
    return {core, Cross(pole, core), pole};
}

static const GalacticFrame frame = MakeFrame();

Galactic ToGalactic(Vec3 d) {
    double b = std::asin(Clamp(Dot(d, frame.pole), -1.0, 1.0));
    double l = std::atan2(Dot(d, frame.east), Dot(d, frame.core));
    return {l, b};
}

// Position in the galaxy's own frame, stretched along the plane so that star clouds and dust
// come out as streaks that follow the band.
static Vec3 BandSpace(Vec3 d, double squash) {
    return {Dot(d, frame.core), Dot(d, frame.east), Dot(d, frame.pole) * squash};
}

/*
=================
Galaxy

The band of the galaxy and its core in equirectangular images: u along the longitude,
v from the north pole down.
=================
*/

// Distant spiral galaxies, small smudges around the sky away from the band.
struct FarGalaxy {
    double yaw, pitch;  // direction, radians (yaw 0 ahead, positive to the right)
    double size;        // disc scale length, radians
    double angle;       // position angle of the major axis, radians
    double tilt;        // inclination, radians (0 face-on)
    double brightness;
};

static const FarGalaxy farGalaxies[] = {
    {1.05, 0.42, 0.07, 0.6, 1.0, 0.8},
    {-2.3, -0.35, 0.022, 2.1, 0.5, 0.7},
    {2.7, 0.9, 0.016, -0.4, 1.25, 0.6},
    {-0.95, -0.75, 0.012, 1.2, 0.2, 0.5},
};

// Centre direction, tangent axes and reach (cosine) of each far galaxy.
struct FarGalaxyFrame {
    Vec3 c, t1, t2;
    double reach;
};

static std::vector<FarGalaxyFrame> MakeFarGalaxyFrames() {
    std::vector<FarGalaxyFrame> frames;
    for (const FarGalaxy& g : farGalaxies) {
        Vec3 c = {std::sin(g.yaw) * std::cos(g.pitch), std::sin(g.pitch), std::cos(g.yaw) * std::cos(g.pitch)};
        Vec3 t1 = Normalize(Cross(Vec3{0, 1, 0}, c));
        frames.push_back({c, t1, Cross(c, t1), std::cos(g.size * 8.0)});
    }
    return frames;
}

static const std::vector<FarGalaxyFrame> farFrames = MakeFarGalaxyFrames();

static Vec3 FarGalaxyLight(Vec3 d) {
    Vec3 sum = {0, 0, 0};
    for (size_t i = 0; i < farFrames.size(); ++i) {
        const FarGalaxy& g = farGalaxies[i];
        const Vec3 c = farFrames[i].c, t1 = farFrames[i].t1, t2 = farFrames[i].t2;
        double cd = Dot(d, c);
        if (cd < farFrames[i].reach) continue;
        // Tangent-plane position, turned to the major axis and stretched across the minor one.
        double x = Dot(d, t1) / cd, y = Dot(d, t2) / cd;
        double xr = x * std::cos(g.angle) + y * std::sin(g.angle);
        double yr = (y * std::cos(g.angle) - x * std::sin(g.angle)) / std::cos(g.tilt);
        double r = std::sqrt(xr * xr + yr * yr) / g.size;
        double theta = std::atan2(yr, xr);
        // Two logarithmic arms, knotted by noise.
        double arms = 0.5 + 0.5 * std::cos(2.0 * (theta - 2.2 * std::log(r + 0.05)));
        double knots = 0.7 + 0.6 * Smoothstep(-0.4, 0.6, Fbm3(Vec3{xr, yr, 0.0} * (40.0 / g.size * 0.05) + c * 13.0, 3, 0.5));
        double disc = std::exp(-r / 0.9) * (0.25 + 0.9 * arms * arms * knots) * Smoothstep(0.0, 0.35, r + 0.1);
        double bulge = std::exp(-(r * r) / 0.04);
        sum = sum + (Vec3{0.7, 0.8, 1.0} * (0.9 * disc) + Vec3{1.0, 0.85, 0.65} * (0.7 * bulge)) * g.brightness;
    }
    return sum;
}

// Light of the galaxy in direction d (linear light, before the grain of unresolved stars and
// without the core's glare). Smooth enough to be shaded at half the image resolution.
static Vec3 ShadeGalaxy(Vec3 d) {
    Galactic g = ToGalactic(d);
    double al = std::fabs(g.l);
    double r = std::acos(Clamp(Dot(d, frame.core), -1.0, 1.0));

    // Thickness and brightness of the band, both largest toward the core.
    double width = 0.13 + 0.06 * std::exp(-(al * al) / 0.35);
    double along = 0.5 + 0.5 * std::exp(-(al * al) / 1.2);
    double z = g.b / width;
    double inBand = std::exp(-z * z);
    double halo = 0.12 * along * std::exp(-(g.b * g.b) / (0.05 + 0.08 * along));
    double bulgeShape = (g.l * g.l) / (0.24 * 0.24) + (g.b * g.b) / (0.15 * 0.15);
    double bulge = 1.3 * std::exp(-bulgeShape) + 0.45 * std::exp(-bulgeShape * 0.25);
    double nucleus = 1.8 * std::exp(-(r * r) / (0.03 * 0.03));

    // Faint coloured nebulosity far from the band, so the open sky is not flat black.
    double veil = Smoothstep(0.15, 0.95, Fbm3(d * 1.6 + Vec3{31, 7, 2}, 4, 0.5));
    double veilTint = Smoothstep(-0.4, 0.4, Fbm3(d * 1.1 + Vec3{3, 50, 9}, 3, 0.5));
    Vec3 light = Mix(Vec3{0.35, 0.2, 0.6}, Vec3{0.15, 0.45, 0.55}, veilTint) * (0.16 * veil * veil) + FarGalaxyLight(d);

    Vec3 transmit = {1, 1, 1};
    if (std::fabs(g.b) < 0.75) {
        Vec3 p = BandSpace(d, 3.0);
        double clouds = Fbm3(p * 3.2, 6, 0.55);  // star clouds along the band
        double clumps = Smoothstep(-0.35, 0.75, clouds);
        double disk = along * inBand * (0.3 + 1.2 * clumps);

        // Old yellow stars toward the core, young blue-white clouds out along the band.
        double mixNoise = Smoothstep(-0.5, 0.5, Fbm3(p * 1.3 + Vec3{70, 3, 1}, 3, 0.5));
        double young = Clamp(Smoothstep(0.15, 1.1, al) * (0.55 + 0.45 * clumps) + 0.35 * (mixNoise - 0.5), 0.0, 1.0);
        Vec3 diskColour = Mix(Vec3{1.0, 0.8, 0.58}, Vec3{0.66, 0.8, 1.0}, young);
        light = light + diskColour * (disk + halo) + Vec3{1.0, 0.78, 0.52} * bulge + Vec3{1.0, 0.93, 0.82} * nucleus;

        // Glowing hydrogen: pink knots strung along the young parts of the band.
        double knots = Smoothstep(0.35, 0.8, Fbm3(p * 9.0 + Vec3{40, 0, 0}, 4, 0.5));
        light = light + Vec3{1.0, 0.3, 0.45} * (1.1 * knots * young * std::exp(-z * z * 0.6));
        // Blue reflection haze in the wings of the band.
        double haze = Smoothstep(0.0, 0.8, Fbm3(p * 2.0 + Vec3{0, 60, 0}, 4, 0.5));
        light = light + Vec3{0.3, 0.45, 1.0} * (0.12 * haze * std::exp(-z * z * 0.3) * along);

        // Dust: a rift of lanes along the plane, a little off its middle, with filaments reaching
        // above and below. Absorption reddens what it does not block.
        double wander = 0.02 * Fbm3(p * 1.5 + Vec3{0, 0, 90}, 3, 0.5);
        double zd = (g.b - 0.01 - wander) / (0.5 * width + 0.012);
        double lanes = Smoothstep(-0.25, 0.55, Fbm3(BandSpace(d, 4.0) * 5.0 + Vec3{9, 9, 9}, 5, 0.58));
        double rift = std::exp(-zd * zd) * lanes;
        double wisps = 0.0;
        if (std::fabs(g.b) < 0.5) {
            double filaments = Ridged3(BandSpace(d, 2.0) * 6.0 + Vec3{3, 1, 4}, 4, 0.55);
            wisps = std::pow(filaments, 5.0) * std::exp(-(g.b * g.b) / 0.04);
        }
        double tau = 2.4 * rift + 1.3 * wisps;
        transmit = {std::exp(-tau * 0.75), std::exp(-tau * 0.95), std::exp(-tau * 1.25)};
    } else {
        light = light + Vec3{1.0, 0.8, 0.6} * halo;
    }
    return Mul(light, transmit) * 0.55 + Vec3{0.004, 0.005, 0.009};
}

// The core's glare: a hot point and wide soft wings, linear light.
static Vec3 CoreGlare(Vec3 d) {
    double r = std::acos(Clamp(Dot(d, frame.core), -1.0, 1.0));
    double glare = 1.2 * std::exp(-r / 0.04) + 0.45 * std::exp(-r / 0.15) + 0.1 * std::exp(-r / 0.5);
    return Vec3{1.0, 0.88, 0.72} * glare;
}

// Filmic-like roll-off: linear light to 0..1 with soft highlights.
static Vec3 ToneMap(Vec3 c) {
    return {1.0 - std::exp(-c.x), 1.0 - std::exp(-c.y), 1.0 - std::exp(-c.z)};
}

bool WriteGalaxyImages(const std::string& dir) {
    // The noise-driven light is shaded on a half-size grid and interpolated; the grain of
    // unresolved stars and the glare are added at full size.
    const int hw = kGalaxyWidth / 2, hh = kGalaxyHeight / 2;
    std::vector<Vec3> half(static_cast<size_t>(hw) * hh);
    ParallelRows(hh, [&](int y) {
        for (int x = 0; x < hw; ++x) half[static_cast<size_t>(y) * hw + x] = ShadeGalaxy(SkyDirection((x + 0.5) / hw, (y + 0.5) / hh));
    });
    Image core = MakeImage(kGalaxyWidth, kGalaxyHeight);
    Image clean = MakeImage(kGalaxyWidth, kGalaxyHeight);
    ParallelRows(kGalaxyHeight, [&](int y) {
        double fy = Clamp((y + 0.5) * 0.5 - 0.5, 0.0, hh - 1.0);
        int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, hh - 1);
        double ay = fy - y0;
        for (int x = 0; x < kGalaxyWidth; ++x) {
            double fx = (x + 0.5) * 0.5 - 0.5;
            int x0 = static_cast<int>(std::floor(fx));
            double ax = fx - x0;
            int xa = (x0 + hw) % hw, xb = (x0 + 1) % hw;  // wraps across the seam
            auto at = [&](int xx, int yy) { return half[static_cast<size_t>(yy) * hw + xx]; };
            Vec3 sky = Mix(Mix(at(xa, y0), at(xb, y0), ax), Mix(at(xa, y1), at(xb, y1), ax), ay);
            double grain = 0.95 + 0.1 * Hash01(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 11u);
            sky = sky * grain;
            Vec3 d = SkyDirection((x + 0.5) / kGalaxyWidth, (y + 0.5) / kGalaxyHeight);
            Vec3 a = ToneMap(sky + CoreGlare(d)), b = ToneMap(sky);
            float* pa = Pixel(core, x, y);
            float* pb = Pixel(clean, x, y);
            pa[0] = static_cast<float>(a.x), pa[1] = static_cast<float>(a.y), pa[2] = static_cast<float>(a.z);
            pb[0] = static_cast<float>(b.x), pb[1] = static_cast<float>(b.y), pb[2] = static_cast<float>(b.z);
        }
    });
    return SaveJpg(core, dir + "/images/galaxy_core.jpg", 92, 0.0, true) &&
           SaveJpg(clean, dir + "/images/galaxyclean.jpg", 92, 0.0, true);
}

/*
=================
Star field

Sixty thousand stars splatted by angular distance onto an equirectangular image, in linear
light.
=================
*/

struct Star {
    Vec3 dir;
    Vec3 colour;
    double peak;   // brightness at the centre, linear light (above 1 burns out to white)
    double sigma;  // core width, radians
    double halo;   // brightness of the wide glow around bright stars
};

// Star colour by a 0..1 temperature: deep orange, yellow, white, blue-white.
static Vec3 StarColour(double t) {
    const Vec3 ramp[4] = {{1.0, 0.62, 0.38}, {1.0, 0.88, 0.66}, {1.0, 0.97, 0.94}, {0.72, 0.82, 1.0}};
    double s = Clamp(t, 0.0, 1.0) * 3.0;
    int i = std::min(2, static_cast<int>(s));
    return Mix(ramp[i], ramp[i + 1], s - i);
}

static std::vector<Star> MakeStars() {
    Rng rng{0x5EEDCAFEF00Dull};
    const double texel = 2.0 * kPi / kStarWidth;
    std::vector<Star> stars;
    const int count = 60000;
    for (int i = 0; i < count; ++i) {
        Vec3 d;
        if (i % 2 == 0) {
            // Half of them crowd toward the galactic plane, thickest toward the core.
            double l = RngRange(rng, -kPi, kPi);
            double spread = 0.08 + 0.1 * std::exp(-l * l);
            double b = spread * (RngUniform(rng) + RngUniform(rng) + RngUniform(rng) - 1.5) * 1.6;
            Vec3 inPlane = frame.core * std::cos(l) + frame.east * std::sin(l);
            d = Normalize(inPlane * std::cos(b) + frame.pole * std::sin(b));
        } else {
            d = RngDirection(rng);
        }
        // Brightness follows a steep power law: a great many faint stars, a few hundred bright.
        double flux = 0.03 * std::pow(1.0 - RngUniform(rng) * 0.999999, -0.66);
        double temp = std::pow(RngUniform(rng), 0.8);
        Star s;
        s.dir = d;
        s.colour = StarColour(temp);
        s.peak = std::min(flux * 1.6, 8.0);
        s.sigma = texel * (0.42 + 0.22 * std::log1p(flux * 1.5));
        s.halo = flux > 0.9 ? std::min(0.06 * flux, 0.4) : 0.0;
        stars.push_back(s);
    }
    return stars;
}

// Adds one star to the image, visiting the pixels within its angular reach.
static void SplatStar(Image& image, const Star& s, const std::vector<Vec3>& rowCols,
                      const std::vector<double>& rowLat) {
    const int w = image.width, h = image.height;
    const double haloWidth = s.sigma * 5.0;
    const double reach = s.halo > 0.0 ? haloWidth * 7.0 : s.sigma * 3.5;
    double lat = std::asin(Clamp(s.dir.y, -1.0, 1.0));
    double lon = std::atan2(s.dir.x, s.dir.z);
    int y0 = std::max(0, static_cast<int>(std::floor((0.5 - (lat + reach) / kPi) * h)));
    int y1 = std::min(h - 1, static_cast<int>(std::ceil((0.5 - (lat - reach) / kPi) * h)));
    double cx = (lon / (2.0 * kPi) + 0.5) * w;
    for (int y = y0; y <= y1; ++y) {
        double c = std::cos(rowLat[y]);
        double span = c > 1e-6 ? reach / (2.0 * kPi * c) * w + 1.0 : w;
        int x0 = static_cast<int>(std::floor(cx - span)), x1 = static_cast<int>(std::ceil(cx + span));
        if (x1 - x0 >= w) x0 = 0, x1 = w - 1;
        for (int xi = x0; xi <= x1; ++xi) {
            int x = ((xi % w) + w) % w;
            // Pixel direction from the per-row latitude and per-column longitude tables.
            Vec3 col = rowCols[x];
            Vec3 pd = {c * col.x, std::sin(rowLat[y]), c * col.z};
            double cosA = Clamp(Dot(pd, s.dir), -1.0, 1.0);
            if (cosA < std::cos(reach)) continue;
            double a = std::acos(cosA);
            double v = s.peak * std::exp(-(a * a) / (2.0 * s.sigma * s.sigma));
            if (s.halo > 0.0) v += s.halo * std::exp(-a / haloWidth);
            float* p = Pixel(image, x, y);
            p[0] += static_cast<float>(v * s.colour.x);
            p[1] += static_cast<float>(v * s.colour.y);
            p[2] += static_cast<float>(v * s.colour.z);
        }
    }
}

bool WriteStarField(const std::string& dir) {
    Image image = MakeImage(kStarWidth, kStarHeight);
    std::vector<Vec3> cols(kStarWidth);
    for (int x = 0; x < kStarWidth; ++x) {
        double lon = ((x + 0.5) / kStarWidth - 0.5) * 2.0 * kPi;
        cols[x] = {std::sin(lon), 0.0, std::cos(lon)};
    }
    std::vector<double> lats(kStarHeight);
    for (int y = 0; y < kStarHeight; ++y) lats[y] = (0.5 - (y + 0.5) / kStarHeight) * kPi;
    for (const Star& s : MakeStars()) SplatStar(image, s, cols, lats);
    for (float& v : image.rgb) v = static_cast<float>(1.0 - std::exp(-static_cast<double>(v)));
    // Anything below half a step is black, so the additive blend leaves the galaxy untouched.
    return SavePng(image, dir + "/images/starfield3.png", 0.5 / 255.0, false);
}
