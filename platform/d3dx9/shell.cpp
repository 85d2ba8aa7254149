// A mesh range's shell (see shell.h).
//
// Why the three conditions are enough: on a closed, consistently wound surface, any ray from a
// point off the surface crosses it a number of times whose signed sum is the surface's winding
// number about that point. When every face turns the same side to the point, every crossing
// counts with the same sign, so a winding number of one means exactly one crossing: drawn from
// there, no two faces cover the same pixel, and every fragment lies between the faces' nearest
// plane and their farthest corner.
#include "platform/d3dx9/shell.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct Point {
    double x, y, z;
};

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point Cross(Point a, Point b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Point a) { return std::sqrt(Dot(a, a)); }

// The solid angle the triangle a, b, c spans seen from the origin, signed by its winding.
double SolidAngle(Point a, Point b, Point c) {
    double la = Length(a), lb = Length(b), lc = Length(c);
    double numerator = Dot(a, Cross(b, c));
    double denominator = la * lb * lc + Dot(a, b) * lc + Dot(a, c) * lb + Dot(b, c) * la;
    return 2.0 * std::atan2(numerator, denominator);
}

// Vertices at the very same position are one corner of the surface: its edges are matched by
// corner, so that a seam's doubled vertices close it.
class Corners {
public:
    uint32_t Of(const float position[3]) {
        uint64_t bits[2] = {};
        std::memcpy(bits, position, 12);
        Key key{bits[0], bits[1]};
        auto [it, added] = ids_.emplace(key, static_cast<uint32_t>(ids_.size()));
        return it->second;
    }

private:
    struct Key {
        uint64_t low, high;
        bool operator==(const Key& o) const { return low == o.low && high == o.high; }
    };
    struct Hash {
        size_t operator()(const Key& k) const { return k.low * 0x9E3779B97F4A7C15ull ^ k.high; }
    };
    std::unordered_map<Key, uint32_t, Hash> ids_;
};

uint64_t EdgeKey(uint32_t from, uint32_t to) { return static_cast<uint64_t>(from) << 32 | to; }

}  // namespace

bool PlatformShellOf(const uint8_t* vertices, size_t vertexCount, size_t stride,
                     const uint8_t* indices, bool index32, size_t firstIndex, size_t indexCount,
                     PlatformMeshShell* shell) {
    if (indexCount < 3 || indexCount % 3 != 0) return false;
    Corners corners;
    std::unordered_map<uint64_t, int> edges;  // each directed edge between corners, counted
    double inner = INFINITY, outer = 0.0, winding = 0.0;
    int side = 0;  // the side every face turns to the origin: 1 front, -1 back
    for (size_t t = 0; t < indexCount / 3; ++t) {
        Point p[3];
        uint32_t corner[3];
        for (int k = 0; k < 3; ++k) {
            size_t at = (firstIndex + t * 3 + k) * (index32 ? 4 : 2);
            uint32_t index = 0;
            if (index32) {
                std::memcpy(&index, indices + at, 4);
            } else {
                uint16_t short_index;
                std::memcpy(&short_index, indices + at, 2);
                index = short_index;
            }
            if (index >= vertexCount) return false;
            float position[3];
            std::memcpy(position, vertices + index * stride, sizeof position);
            if (!std::isfinite(position[0]) || !std::isfinite(position[1]) ||
                !std::isfinite(position[2]))
                return false;
            p[k] = {position[0], position[1], position[2]};
            corner[k] = corners.Of(position);
            outer = std::fmax(outer, Length(p[k]));
        }
        Point normal = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        double area = Length(normal);
        if (area == 0.0) continue;  // covers no pixel, and its edges close on themselves
        double toOrigin = -Dot(normal, p[0]) / area;  // the origin's distance over the plane
        int faceSide = toOrigin > 0.0 ? 1 : toOrigin < 0.0 ? -1 : 0;
        if (faceSide == 0 || (side != 0 && faceSide != side)) return false;
        side = faceSide;
        inner = std::fmin(inner, std::fabs(toOrigin));
        winding += SolidAngle(p[0], p[1], p[2]);
        for (int k = 0; k < 3; ++k) ++edges[EdgeKey(corner[k], corner[(k + 1) % 3])];
    }
    if (side == 0) return false;
    // Closed: every edge is met once each way, by the two faces that share it.
    for (const auto& [key, count] : edges) {
        if (count != 1) return false;
        auto back = edges.find(EdgeKey(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)));
        if (back == edges.end() || back->second != 1) return false;
    }
    // The winding number is a whole number: anything near one full sphere is one.
    constexpr double kSphere = 4.0 * M_PI;
    if (std::fabs(std::fabs(winding) - kSphere) > 0.5 * kSphere) return false;
    // Rounded to floats on the safe side: inner down, outer up.
    shell->inner = std::nextafter(static_cast<float>(inner), 0.0f);
    shell->outer = std::nextafter(static_cast<float>(outer), INFINITY);
    return shell->inner > 0.0f && std::isfinite(shell->outer);
}
