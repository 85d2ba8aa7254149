// Screenshot capture: the frame in which a right-button press is first seen is drawn into an
// off-screen surface and saved as the next free "ScreenShot%i.bmp" in the working directory.
#pragma once

#include "platform/platform.h"

extern LPDIRECT3DTEXTURE9 captureTexture;
extern LPDIRECT3DSURFACE9 captureSurface;
extern LPD3DXRENDERTOSURFACE renderToSurface;
extern int screenshotLatch;  // 1 from a capture frame until a frame with the button up
extern int screenshotIndex;  // the number in the next file name

// Makes the screenWidth x screenHeight render target in the display format, its surface and
// the render-to-surface object with its own D16 depth buffer. E_FAIL when the texture cannot
// be made, else 1.
HRESULT CreateCaptureTarget();

// The part of the capture target that lives in the device's default pool: the render-target
// texture and its surface, made again after a device reset. E_FAIL when the texture cannot be
// made, else 1.
HRESULT CreateCaptureTexture();

// Gives back the texture and its surface (before a device reset); both end null.
void ReleaseCaptureTexture();

// The begin decision of a frame: true when this frame is drawn into the capture surface.
bool IsCaptureFrame();

// Begins the frame's scene on the capture surface or on the device.
void BeginFrameScene(bool capture);

// Ends the frame's scene; on a capture frame, saves the surface and moves to the next number.
void EndFrameScene(bool capture);

// Saves captureSurface as the next free numbered file, written whole under a temporary name
// and then moved to a name that nothing has (the move refuses a taken one), so no torn
// ScreenShot file is ever seen and nothing is replaced. Prints one line when it fails.
void SaveScreenshot();

// Gives the finished file `partial` the first name "ScreenShot%i.bmp" from screenshotIndex on
// that nothing has, leaving screenshotIndex at that number (its name in textBuffer). The move
// itself refuses a taken name, so a file made meanwhile by another program is skipped, never
// replaced. On any other failure `partial` is removed and one line printed.
void MoveScreenshotToFreeName(const char* partial);
