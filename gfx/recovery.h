// Device loss and recovery. A full-screen device is lost while another program has the display
// (Alt+Tab, a lock screen) or its window is minimised; it then waits for Reset, which takes
// every default-pool object and every device state with it. Managed textures and meshes, and
// all flight state, live on.
#pragma once

#include "platform/platform.h"

// What one pass of the main loop may do about the device.
enum DeviceCheck {
    kDeviceReady,     // draw the frame
    kDeviceRestored,  // reset and restored in this pass: draw, from a fresh timing baseline
    kDeviceLost,      // draw nothing; ask again in a later pass
    kDeviceFailed,    // it cannot come back: reported on stderr, quit requested with code 1
};

// Asks the device how it is (TestCooperativeLevel). Not reset: gives back what lives in the
// default pool, resets with the start-up present parameters and restores what the reset took.
// A reset that fails is tried again in a later pass; a failure that cannot pass ends the run.
DeviceCheck CheckDevice();

// Before Reset: the font and the render-to-surface object are told of the loss, and the
// capture texture and its surface are given back. Done once per loss.
void ReleaseDeviceObjects();

// After a successful Reset: the font and the render-to-surface object again, the capture
// texture, the viewport, the two lights and the standing render and sampler states. Every other
// state a frame draws with (transforms, material, textures, blending) is set by the frame.
void RestoreDeviceObjects();
