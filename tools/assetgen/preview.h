// Developer previews: the start view and a warp view rendered from the written asset files,
// and the software look-ups they are made of (also used for the program's icon).
#pragma once

#include "gen_common.h"

#include <string>
#include <vector>

// An image read back from an asset file, rows from the top, channels 0..1.
struct Texture {
    int w = 0, h = 0;
    std::vector<float> rgb;
};
bool LoadTexture(const std::string& path, Texture& t);

// Bilinear lookup at texture coordinates (u, v); u wraps when `wrap`, v always clamps.
Vec3 Sample(const Texture& t, double u, double v, bool wrap);
// The colour of a backdrop sphere's texture seen along the unit direction d.
Vec3 SkyLookup(const Texture& t, Vec3 d);

// A dust cloud as the dust stage draws it: its centre and its local axes after rotation,
// scaled by the draw size.
struct Cloud {
    Vec3 centre, axis[3];
};
// Row-vector rotation of p by Rx(a), then Ry(b), then Rz(c), as the dust stage composes them.
Vec3 Rotate(Vec3 p, double a, double b, double c);
// The light that a cloud's quads add along the ray d from the origin.
Vec3 CloudLight(const Cloud& c, Vec3 d, const Texture& dust);

bool WritePreviews(const std::string& assetDir, const std::string& previewDir);
