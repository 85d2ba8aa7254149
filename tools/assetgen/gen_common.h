// Shared pieces of the asset generator: vectors, a seeded random generator, gradient noise,
// float images and their saving, and a row-parallel loop.
//
// Everything is deterministic: the same seeds give the same bytes on every run, whatever the
// number of threads, because every pixel is a pure function of its coordinates.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 Mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) { return a * (1.0 / Length(a)); }

inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double Smoothstep(double e0, double e1, double v) {
    double t = Clamp((v - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline Vec3 Mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }

// Seeded generator (splitmix64): our own, so the assets never depend on a runtime's rand().
struct Rng {
    uint64_t state;
};
uint64_t RngNext(Rng& rng);
double RngUniform(Rng& rng);                 // [0, 1)
double RngRange(Rng& rng, double lo, double hi);
Vec3 RngDirection(Rng& rng);                 // uniform on the unit sphere

// Hash of integer coordinates to [0, 1): per-pixel grain that needs no state.
double Hash01(uint32_t a, uint32_t b, uint32_t c);

// Gradient noise over 3D space, about -1..1, period 256 units; NoiseInit fixes its table once.
void NoiseInit(uint64_t seed);
double Noise3(double x, double y, double z);
// Sum of `octaves` noise layers, each twice the frequency and `gain` times the amplitude of the
// one before; normalised to about -1..1.
double Fbm3(Vec3 p, int octaves, double gain);
// Ridged sum: sharp bright crests where the noise crosses zero, 0..1; for filaments.
double Ridged3(Vec3 p, int octaves, double gain);

// A float RGB image, rows from the top; channel values 0..1 are the displayable range.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;
};
Image MakeImage(int width, int height);
inline float* Pixel(Image& image, int x, int y) {
    return &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
}

// Rows 0..height-1 handed out to a few threads; fn(y) must write only row y.
void ParallelRows(int height, const std::function<void(int)>& fn);

// 8-bit conversion: clamp, round, and values below `blackBelow` (0..1) become exactly 0.
// `dither` adds a fixed +-half-step pattern against banding in smooth gradients.
std::vector<uint8_t> ToBytes(const Image& image, double blackBelow, bool dither);

// Save through SDL2_image. They print a one-line message and return false on failure.
bool SavePng(const Image& image, const std::string& path, double blackBelow, bool dither);
bool SaveJpg(const Image& image, const std::string& path, int quality, double blackBelow,
             bool dither);
