// Depth tests that cannot fail. A sky drawn around the eye inside another one passes its
// less-or-equal test at every pixel, and its writes die at the depth clear that follows it:
// the test and the writes are the most expensive part of such a draw in a software rasterizer.
// The device keeps, since the last clear, a floor under what the depth buffer holds (the least
// distance from the eye of anything written); a draw of a shell (d3d9/seam.h) that lies wholly
// nearer than the floor, seen from inside it, passes its test everywhere and cannot cover
// itself. Its draw then waits (d3d9/batch.h), and where the next thing to reach GL is a clear of
// the depth it would write, it goes without the test. The picture is the same: every fragment
// would have passed, in the order it is drawn.
#pragma once

#include <cstdint>

#include "platform/d3d9/types.h"

struct PlatformDeviceImpl;
struct PlatformMeshShell;

// The floor: the least distance from the eye, in view space, of what the depth buffer holds
// since its last clear, for the view and projection of those versions; infinite while it holds
// the clear value 1 alone, 0 when nothing is known.
struct PlatformDepthFloor {
    float distance;
    uint32_t viewVersion, projectionVersion;
};

// Where the draw about to go out stands: true when its depth test passes at every pixel and no
// two of its fragments meet (the test can be left out, and the writes too where a clear kills
// them). The floor takes in what the draw writes.
bool PlatformDepthTestNeedless(PlatformDeviceImpl* device, const PlatformMeshShell* shell);

// A clear of the depth buffer (count rectangles, none: the viewport) to z.
void PlatformDepthCleared(PlatformDeviceImpl* device, DWORD count, float z);

// The depth surface changed or its content is unknown.
void PlatformDepthUnknown(PlatformDeviceImpl* device);
