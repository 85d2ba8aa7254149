// The sky images: galaxy (with and without the core's glare) and the star field, all in the
// same equirectangular mapping as the backdrop spheres' texture coordinates.
#pragma once

#include "gen_common.h"

#include <string>

// Direction (Direct3D world, unit length) of texture point (u, v): u 0.5 is straight ahead
// (+z), u 0.75 to the right (+x), v 0 the zenith (+y), v 1 the nadir.
Vec3 SkyDirection(double u, double v);

// Galactic coordinates of a direction: longitude from the core (radians, -pi..pi) and latitude
// above the galactic plane (radians).
struct Galactic {
    double l, b;
};
Galactic ToGalactic(Vec3 d);

bool WriteGalaxyImages(const std::string& dir);
bool WriteStarField(const std::string& dir);
