// Depth tests that cannot fail (see depth.h).
#include "platform/d3d9/depth.h"

#include <cmath>

#include "platform/d3d9/internal.h"

namespace {

// How far the draw's distances from the eye may be taken from a transform that is a rotation,
// a uniform scale and a move only to within rounding.
constexpr double kShapeSlack = 1e-4;
// The least gap in window depth, between the draw's farthest point and the floor, that the
// rasterizer's rounding of interpolated depth (a few units in the last place) cannot close:
// 64 units in the last place of depths just below 1.
constexpr double kDepthGap = 64.0 / (1 << 24);

// The distances from the eye between which every fragment of the draw lies, in view space.
struct Reach {
    double nearest, farthest;
};

// The draw's reach from its shell, when world times view is a rotation, a uniform scale and a
// move that puts the eye within the shell's inner distance of its origin; false otherwise.
bool ReachOf(const PlatformDeviceImpl* d, const PlatformMeshShell& shell, Reach* reach) {
    const D3DMATRIX& w = d->world;
    const D3DMATRIX& v = d->view;
    double m[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            m[i][j] = 0.0;
            for (int k = 0; k < 4; ++k) m[i][j] += double(w.m[i][k]) * v.m[k][j];
        }
    if (m[0][3] != 0.0 || m[1][3] != 0.0 || m[2][3] != 0.0 || m[3][3] != 1.0) return false;
    double scale2 = m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2];
    if (!(scale2 > 0.0) || !std::isfinite(scale2)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            double dot = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
            double expected = i == j ? scale2 : 0.0;
            if (std::fabs(dot - expected) > kShapeSlack * scale2) return false;
        }
    // The eye in object space: the point the transform takes to the view's origin.
    double eye2 = 0.0;
    for (int j = 0; j < 3; ++j) {
        double p = -(m[3][0] * m[j][0] + m[3][1] * m[j][1] + m[3][2] * m[j][2]) / scale2;
        eye2 += p * p;
    }
    double offset = std::sqrt(eye2), scale = std::sqrt(scale2);
    if (!(offset < 0.5 * shell.inner)) return false;
    reach->nearest = scale * (shell.inner - offset) * (1.0 - kShapeSlack);
    reach->farthest = scale * (shell.outer + offset) * (1.0 + kShapeSlack);
    return true;
}

// How much window depth grows per unit of 1 / view distance, along any ray: positive only for
// a perspective projection whose depth grows with the distance (w the view z, and z of the
// view z alone); 0 otherwise.
double DepthPerInverseDistance(const PlatformDeviceImpl* d) {
    const D3DMATRIX& p = d->projection;
    if (p._14 != 0.0f || p._24 != 0.0f || p._44 != 0.0f || p._13 != 0.0f || p._23 != 0.0f)
        return 0.0;
    if (!(p._34 > 0.0f) || !(p._43 < 0.0f)) return 0.0;
    return -double(p._43) / p._34 * (double(d->viewport.MaxZ) - d->viewport.MinZ);
}

bool FloorFits(const PlatformDepthFloor& f, const PlatformDeviceImpl* d) {
    return f.viewVersion == d->versions.view && f.projectionVersion == d->versions.projection;
}

// Whether every fragment within reach passes less-or-equal against what the buffer holds.
bool PassesEverywhere(const PlatformDeviceImpl* d, const Reach& reach) {
    const PlatformDepthFloor& f = d->depthFloor;
    if (std::isinf(f.distance)) return true;  // everything drawn is at or before the far plane
    if (!FloorFits(f, d) || !(reach.farthest < f.distance)) return false;
    // Window depth along a ray is a + b / (distance x cosine); the gap is least on the axis.
    double gap = DepthPerInverseDistance(d) * (1.0 / reach.farthest - 1.0 / f.distance);
    return gap >= kDepthGap;
}

// The floor under what a draw writes at distances from `nearest` on (0: unknown).
void Lower(PlatformDeviceImpl* d, double nearest) {
    PlatformDepthFloor& f = d->depthFloor;
    if (!std::isinf(f.distance) && !FloorFits(f, d)) f.distance = 0.0f;
    f.distance = static_cast<float>(std::fmin(double(f.distance), std::fmax(nearest, 0.0)));
    f.viewVersion = d->versions.view;
    f.projectionVersion = d->versions.projection;
}

}  // namespace

bool PlatformDepthTestNeedless(PlatformDeviceImpl* d, const PlatformMeshShell* shell) {
    const DWORD* rs = d->renderStates;
    if (rs[D3DRS_ZENABLE] == D3DZB_FALSE || !d->depthStencil) return false;  // no test, no write
    Reach reach = {};
    bool known = shell && DepthPerInverseDistance(d) > 0.0 && ReachOf(d, *shell, &reach);
    // Filled faces only: the edges of a wireframe meet at every corner.
    bool needless = known && rs[D3DRS_ZFUNC] == D3DCMP_LESSEQUAL && !rs[D3DRS_STENCILENABLE] &&
                    rs[D3DRS_FILLMODE] == D3DFILL_SOLID && PassesEverywhere(d, reach);
    if (rs[D3DRS_ZWRITEENABLE]) Lower(d, known ? reach.nearest : 0.0);
    return needless;
}

void PlatformDepthCleared(PlatformDeviceImpl* d, DWORD count, float z) {
    PlatformDepthFloor& f = d->depthFloor;
    if (z < 1.0f) {
        f.distance = 0.0f;
        return;
    }
    // A clear to 1 lowers nothing; one of the whole surface leaves nothing but 1.
    D3DSURFACE_DESC desc = {};
    if (count > 0 || !d->depthStencil || FAILED(d->depthStencil->GetDesc(&desc))) return;
    const D3DVIEWPORT9& v = d->viewport;
    if (v.X == 0 && v.Y == 0 && v.Width >= desc.Width && v.Height >= desc.Height)
        f.distance = INFINITY;
}

void PlatformDepthUnknown(PlatformDeviceImpl* d) { d->depthFloor.distance = 0.0f; }
