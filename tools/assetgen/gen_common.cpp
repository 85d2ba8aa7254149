// Random numbers, noise, images and saving for the asset generator.
#include "gen_common.h"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <thread>

/*
=================
Random numbers

A fixed-seed generator of our own, so every build makes the same bytes.
=================
*/

uint64_t RngNext(Rng& rng) {
    // The state steps by an odd constant with wrap-around, so it runs through all 2^64 values
    // before repeating. The lines below only scramble that step, and each can be undone, so no
    // output comes twice in one cycle.
    uint64_t z = (rng.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits fill a double's precision exactly, and the divisor is 2^53, so the largest
// result is 1 - 2^-53.
double RngUniform(Rng& rng) { return static_cast<double>(RngNext(rng) >> 11) * (1.0 / 9007199254740992.0); }

double RngRange(Rng& rng, double lo, double hi) { return lo + (hi - lo) * RngUniform(rng); }

Vec3 RngDirection(Rng& rng) {
    // Equal steps of z cut a sphere into bands of equal area, so a uniform height and a uniform
    // angle don't crowd the poles. It takes two draws, height first; changing that shifts every
    // later value from the same rng.
    double z = RngRange(rng, -1.0, 1.0);
    double a = RngRange(rng, 0.0, 2.0 * kPi);
    double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}

double Hash01(uint32_t a, uint32_t b, uint32_t c) {
    // Each coordinate gets its own odd multiplier, so swapping a and b changes the hash in
    // general. All-zero input stays zero through every step and gives exactly 0.
    uint32_t h = a * 0x8DA6B343u ^ b * 0xD8163841u ^ c * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<double>(h) * (1.0 / 4294967296.0);
}

/*
=================
Gradient noise

A shuffled lattice of the twelve cube-edge gradients with quintic blending; about -1 to 1.
=================
*/

static uint8_t noisePerm[512];
static uint8_t noiseGrad[512];  // noisePerm modulo 12

// Must finish before any thread calls Noise3, which reads the tables without a lock. Until then
// both are all zero and every lattice corner takes gradient 0.
void NoiseInit(uint64_t seed) {
    Rng rng{seed};
    for (int i = 0; i < 256; ++i) noisePerm[i] = static_cast<uint8_t>(i);
    for (int i = 255; i > 0; --i) {
        int j = static_cast<int>(RngNext(rng) % static_cast<uint64_t>(i + 1));
        std::swap(noisePerm[i], noisePerm[j]);
    }
    // The second copy lets Noise3 look up index + 1 without wrapping: entry 256 equals entry 0,
    // which also makes the noise repeat seamlessly.
    for (int i = 0; i < 256; ++i) noisePerm[256 + i] = noisePerm[i];
    for (int i = 0; i < 512; ++i) noiseGrad[i] = static_cast<uint8_t>(noisePerm[i] % 12);
}

// The twelve edge directions of a cube, picked by the lattice hash.
static const double gradients[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                        {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// Dot product of the corner's gradient with the offset from that corner. It is 0 at the corner
// itself, so Noise3 is 0 at all integer points.
static double Gradient(int hash, double x, double y, double z) {
    const double* g = gradients[noiseGrad[hash]];
    return g[0] * x + g[1] * y + g[2] * z;
}

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells meet
// without a crease.
static double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double Noise3(double x, double y, double z) {
    // The cast truncates toward zero, so negative fractions need one less: -1.25 casts to -1,
    // becomes -2, and leaves the offset 0.75. The mask then turns -2 into 254.
    int fx = static_cast<int>(x) - (x < static_cast<int>(x));  // floor, for the moderate ranges used here
    int fy = static_cast<int>(y) - (y < static_cast<int>(y));
    int fz = static_cast<int>(z) - (z < static_cast<int>(z));
    int ix = fx & 255, iy = fy & 255, iz = fz & 255;
    x -= fx;
    y -= fy;
    z -= fz;
    double u = Fade(x), v = Fade(y), w = Fade(z);
    const uint8_t* p = noisePerm;
    // A table entry plus a cell index is at most 255 + 255 = 510, so even the + 1 lookups stay
    // within the 512 entries.
    int a = p[ix] + iy, aa = p[a] + iz, ab = p[a + 1] + iz;
    int b = p[ix + 1] + iy, ba = p[b] + iz, bb = p[b + 1] + iz;
    // In the names the first letter is the x side and the second the y side of the cell; + 1 is
    // the far z side. Blending goes along x, then y, then z.
    double x0 = Mix(Gradient(p[aa], x, y, z), Gradient(p[ba], x - 1, y, z), u);
    double x1 = Mix(Gradient(p[ab], x, y - 1, z), Gradient(p[bb], x - 1, y - 1, z), u);
    double x2 = Mix(Gradient(p[aa + 1], x, y, z - 1), Gradient(p[ba + 1], x - 1, y, z - 1), u);
    double x3 = Mix(Gradient(p[ab + 1], x, y - 1, z - 1), Gradient(p[bb + 1], x - 1, y - 1, z - 1), u);
    return Mix(Mix(x0, x1, v), Mix(x2, x3, v), w);
}

double Fbm3(Vec3 p, int octaves, double gain) {
    double sum = 0.0, amp = 1.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * Noise3(p.x, p.y, p.z);
        norm += amp;
        amp *= gain;
        // Each octave is also shifted so the lattices of the layers never line up.
        p = p * 2.03 + Vec3{17.13, -9.71, 5.37};
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count, which
    // must be at least 1 to avoid 0/0. The result is not clamped and can pass 1.
    return sum / norm * 1.6;
}

double Ridged3(Vec3 p, int octaves, double gain) {
    double sum = 0.0, amp = 1.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // Noise of 0 gives the crest value 1 and noise of 0.625 gives 0. Beyond that r turns
        // negative and its square rises again: 0.75 gives r = -0.2, which adds 0.04.
        double r = 1.0 - std::fabs(Noise3(p.x, p.y, p.z) * 1.6);
        sum += amp * r * r;
        norm += amp;
        amp *= gain;
        p = p * 2.07 + Vec3{-3.91, 11.27, 7.77};
    }
    return Clamp(sum / norm, 0.0, 1.0);
}

/*
=================
Images

Float RGB images, rows from the top, 0..1 the displayable range, saved as 8-bit PNG or JPEG.
=================
*/

Image MakeImage(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * height * 3, 0.0f);
    return image;
}

void ParallelRows(int height, const std::function<void(int)>& fn) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp still leaves one
    // worker.
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < count; ++t) {
        // Rows are interleaved, so costly regions are shared out: with 4 workers and 10 rows,
        // worker 1 takes 1, 5 and 9. t is captured by value because the loop goes on changing it.
        workers.emplace_back([&, t] {
            for (int y = static_cast<int>(t); y < height; y += static_cast<int>(count)) fn(y);
        });
    }
    // The workers hold references to fn, height and count, so they must end before this returns.
    // Callers can then read every row.
    for (auto& w : workers) w.join();
}

std::vector<uint8_t> ToBytes(const Image& image, double blackBelow, bool dither) {
    std::vector<uint8_t> bytes(image.rgb.size());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
            // One offset serves all three channels, so the dither shifts brightness and doesn't
            // speckle greys with colour.
            double offset = dither ? Hash01(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7u) - 0.5 : 0.0;
            for (int c = 0; c < 3; ++c) {
                double v = image.rgb[at + c];
                // The black test uses the undithered value, so dither can't lift a pixel below the
                // cut. A scaled value of 127.25 rounds to 127 undithered, but with dither becomes
                // 128 for about a quarter of the pixels.
                double level = v < blackBelow ? 0.0 : Clamp(std::floor(v * 255.0 + 0.5 + offset), 0.0, 255.0);
                bytes[at + c] = static_cast<uint8_t>(level);
            }
        }
    }
    return bytes;
}

static SDL_Surface* MakeSurface(const Image& image, const std::vector<uint8_t>& bytes) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 24, SDL_PIXELFORMAT_RGB24);
    if (!surface) return nullptr;
    // Copied row by row because the surface's pitch may be larger than width * 3. The caller owns
    // the returned surface.
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(&bytes[static_cast<size_t>(y) * image.width * 3], static_cast<size_t>(image.width) * 3,
                    static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch);
    }
    return surface;
}

// Every row unfiltered and the stream deflated at level 9: for the star field that is both a
// smaller file than libpng's adaptive filters give and twice as quick to read at start-up (the
// Average and Paeth filters they choose for most rows cost the reader a pass of their own).
static bool WritePng(FILE* file, int width, int height, const std::vector<uint8_t>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so one cleanup serves every call below. The info
    // test comes first, so png_jmpbuf is not used on a null png. The file stays open for the
    // caller to close.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &rgb[static_cast<size_t>(y) * width * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool SavePng(const Image& image, const std::string& path, double blackBelow, bool dither) {
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && WritePng(file, image.width, image.height, ToBytes(image, blackBelow, dither));
    // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
    // save. The file is closed even after WritePng fails.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "assetgen: cannot write %s: check that the folder exists and is writable\n", path.c_str());
    return ok;
}

bool SaveJpg(const Image& image, const std::string& path, int quality, double blackBelow, bool dither) {
    SDL_Surface* surface = MakeSurface(image, ToBytes(image, blackBelow, dither));
    // A null surface skips the save and falls through to the message; SDL_FreeSurface accepts
    // null, so both outcomes share the same exit.
    bool ok = surface && IMG_SaveJPG(surface, path.c_str(), quality) == 0;
    if (!ok) std::fprintf(stderr, "assetgen: cannot write %s (%s): check that the folder exists and is writable\n", path.c_str(), SDL_GetError());
    SDL_FreeSurface(surface);
    return ok;
}
