// The four DirectX .x meshes (text format, left-handed Direct3D coordinates, clockwise front
// faces, one material, every face in subset 0).
#pragma once

#include <string>

// Backdrop spheres, centred on their origin, drawn around the eye (scaled by 10 at draw time).
// Seen from inside: faces wind clockwise as seen from the centre. The star sphere sits inside
// the galaxy sphere so that it passes the less-or-equal depth test drawn after it, by a tenth
// of the radius: at 10000 units from the eye a gap of one percent is a few steps of the depth
// buffer's last place, too close to be sure of. Centred on the eye, a sphere's radius changes
// nothing on screen.
constexpr double kBillboardRadius = 1000.0;
constexpr double kSkyRadius = 900.0;
constexpr int kSphereSegments = 64;  // around the equator
constexpr int kSphereRings = 32;     // pole to pole

#include "gen_common.h"

#include <vector>

// Dust cloud: a puff of eight small square quads of different attitudes around the origin,
// each with both windings (drawn scaled by 10000). Many small quads instead of a few crossed
// large ones: a quad seen edge-on shows as a bright streak, and short streaks in all directions
// read as a soft puff where long ones read as a star burst.
constexpr int kDustQuads = 8;
constexpr double kDustQuadSize = 0.07;  // across one quad
constexpr double kDustSpread = 0.03;    // largest distance of a quad's centre from the origin

struct DustQuad {
    Vec3 centre, right, up;  // unit right and up; texture u along right, v against up
    int turn;                // 0..7: quarter turns of the texture, mirrored from 4 on
};
std::vector<DustQuad> DustQuadLayout();

bool WriteBackdropMeshes(const std::string& dir);
bool WriteShipMesh(const std::string& dir);
bool WriteDustMesh(const std::string& dir);
