// A mesh range's shell (platform/d3dx9/shell.h): proven only for a closed surface that winds
// once around the origin with every face turned the same way to it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/d3dx9/shell.h"

namespace {

// Builds a small octahedron as raw positions and 16-bit indices, alters it one way per case, and
// checks whether PlatformShellOf accepts the result. The accepted cases keep the octahedron's
// geometry, so one pair of bounds on the inner and outer radius fits them all. A refused case is
// checked for its refusal alone.
struct Positions {
    std::vector<float> xyz;
    std::vector<uint16_t> indices;
};

// An octahedron with corners one unit out on each axis, every face wound the same way.
Positions Octahedron() {
    Positions p;
    p.xyz = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            for (int sz = 0; sz < 2; ++sz) {
                uint16_t x = static_cast<uint16_t>(sx), y = static_cast<uint16_t>(2 + sy),
                         z = static_cast<uint16_t>(4 + sz);
                // Each step to a negative corner mirrors the face, which would reverse its
                // winding, so an odd count swaps y and z. Signs 0,0,0 give {0, 2, 4} and 1,0,0
                // give {1, 4, 2}, both counter-clockwise seen from outside.
                bool even = (sx + sy + sz) % 2 == 0;
                p.indices.insert(p.indices.end(), {x, even ? y : z, even ? z : y});
            }
    return p;
}

bool ShellOf(const Positions& p, PlatformMeshShell* shell) {
    // The positions are packed, three 4-byte floats to a corner, hence the stride of 12.
    return PlatformShellOf(reinterpret_cast<const uint8_t*>(p.xyz.data()), p.xyz.size() / 3, 12,
                           reinterpret_cast<const uint8_t*>(p.indices.data()), false, 0,
                           p.indices.size(), shell);
}

TEST(MeshShell, IsProvenOnlyForAClosedSurfaceWindingOnceAroundTheOriginFacingIt) {
    struct Case {
        const char* what;
        void (*change)(Positions*);
        bool shell;
    };
    const Case cases[] = {
        {"the octahedron", [](Positions*) {}, true},
        {"a corner doubled at the very same position, as a seam is",
         [](Positions* p) {
             p->xyz.insert(p->xyz.end(), {1, 0, 0});
             for (size_t i = 0; i < p->indices.size() / 2; ++i)
                 if (p->indices[i] == 0) p->indices[i] = 6;
         },
         true},
        {"a face of no area added", [](Positions* p) { p->indices.insert(p->indices.end(), {0, 0, 2}); },
         true},
        {"a face missing", [](Positions* p) { p->indices.resize(p->indices.size() - 3); }, false},
        {"a face turned over", [](Positions* p) { std::swap(p->indices[1], p->indices[2]); },
         false},
        {"the surface twice over",
         [](Positions* p) {
             // Copied first, since a vector's own range must not be inserted into itself: growth
             // could invalidate the iterators.
             std::vector<uint16_t> again = p->indices;
             p->indices.insert(p->indices.end(), again.begin(), again.end());
         },
         false},
        {"the origin outside", [](Positions* p) {
             // Moves x to between 1 and 3; the surface stays closed and evenly wound, so only its
             // place differs.
             for (size_t i = 0; i < p->xyz.size(); i += 3) p->xyz[i] += 2.0f;
         },
         false},
        {"the origin on a face's plane", [](Positions* p) { p->xyz[4 * 3 + 2] = 0.0f; }, false},
        {"a corner not a number", [](Positions* p) { p->xyz[0] = std::nanf(""); }, false},
        {"a corner's index out of range", [](Positions* p) { p->indices[0] = 6; }, false},
    };
    for (const Case& c : cases) {
        Positions p = Octahedron();
        c.change(&p);
        PlatformMeshShell shell = {};
        ASSERT_EQ(ShellOf(p, &shell), c.shell) << c.what;
        if (!c.shell) continue;
        // Every point of every face is between the faces' nearest plane and the corners.
        EXPECT_LE(shell.inner, 1.0f / std::sqrt(3.0f)) << c.what;
        // Each face's plane lies 1/sqrt(3), about 0.57735, from the origin. The inner radius may
        // fall slightly short of that but not exceed it.
        EXPECT_GT(shell.inner, 0.577f) << c.what;
        EXPECT_GE(shell.outer, 1.0f) << c.what;
        EXPECT_LT(shell.outer, 1.001f) << c.what;
    }
}

}  // namespace
