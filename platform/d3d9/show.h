// The scaled show: Present's copy of a back buffer that is not drawn in the window into its
// rectangle there, filtered bilinearly. A program of the device's own draws it rather than
// glBlitFramebuffer: the driver keeps a program's compiled code in its shader cache between
// runs, where a software rasterizer builds its blit anew at every start (some 30 ms before the
// first frame), and the copy itself costs the same.
#pragma once

struct PlatformDeviceImpl;
struct PlatformTextureImpl;

// Copies back (the back buffer's image, top row first) into the window's framebuffer at rect
// (x, y, width, height in window pixels, bottom row first), over whatever is there; first clears
// the whole window to black when clearWindow is set. Where the program cannot be built, a
// framebuffer blit copies.
void PlatformShowPicture(PlatformDeviceImpl* device, PlatformTextureImpl* back,
                         const int rect[4], bool clearWindow);

// Deletes the show's GL objects; the device's context is current.
void PlatformEndShow(PlatformDeviceImpl* device);
