// Layer-internal routines of the texture loader (Linux build only), shared with its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

// One mip level from the one above it, BGRA8 rows (source rows sourcePitch bytes apart, the
// result packed into out, which holds max(width / 2, 1) * max(height / 2, 1) texels): each texel
// the mean of its 2x2 block (2x1 or 1x2 once a side is down to one texel), rounded to nearest.
void HalveBox(const BYTE* source, size_t sourcePitch, int width, int height, BYTE* out);
