#include "overlay/capture.h"

#include <cstdio>

#include "state/settings.h"

LPDIRECT3DTEXTURE9 captureTexture;
LPDIRECT3DSURFACE9 captureSurface;
LPD3DXRENDERTOSURFACE renderToSurface;
int screenshotLatch;
int screenshotIndex;

HRESULT CreateCaptureTexture() {
    D3DDISPLAYMODE mode;
    device->GetDisplayMode(0, &mode);
    HRESULT hr = D3DXCreateTexture(device, (UINT)screenWidth, (UINT)screenHeight, 1,
                                   D3DUSAGE_RENDERTARGET, mode.Format, D3DPOOL_DEFAULT,
                                   &captureTexture);
    if (FAILED(hr)) {
        captureTexture = NULL;
        return E_FAIL;
    }
    captureTexture->GetSurfaceLevel(0, &captureSurface);
    return 1;
}

HRESULT CreateCaptureTarget() {
    if (CreateCaptureTexture() == E_FAIL) return E_FAIL;
    D3DSURFACE_DESC desc;
    captureSurface->GetDesc(&desc);
    D3DXCreateRenderToSurface(device, desc.Width, desc.Height, desc.Format, TRUE, D3DFMT_D16,
                              &renderToSurface);
    return 1;
}

void ReleaseCaptureTexture() {
    if (captureSurface) captureSurface->Release();
    if (captureTexture) captureTexture->Release();
    captureSurface = NULL;
    captureTexture = NULL;
}

bool IsCaptureFrame() {
    if (!(rightButtonDown & (screenshotLatch ^ 1))) return false;
    if (renderToSurface && captureSurface) return true;
    // Without a capture target the press is answered once, and the frame is drawn normally.
    fprintf(stderr,
            "spaceflight: no screenshot can be taken: the off-screen capture target could not "
            "be created%s\n", renderToSurface ? " again after the display came back" : " at start-up");
    screenshotLatch = 1;
    return false;
}

void BeginFrameScene(bool capture) {
    if (capture)
        renderToSurface->BeginScene(captureSurface, NULL);
    else
        device->BeginScene();
}

// Whether anything has the name: a file, a directory, a link (dangling or not), a fifo. The
// name is only looked up, never opened, so a special file cannot block the frame.
static bool NameTaken(const char* name) {
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

void MoveScreenshotToFreeName(const char* partial) {
    for (;;) {
        sprintf_s(textBuffer, 1024, "ScreenShot%i.bmp", screenshotIndex);
        if (!NameTaken(textBuffer)) {
            if (MoveFileA(partial, textBuffer)) return;
            DWORD error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
                remove(partial);
                fprintf(stderr, "spaceflight: cannot write %s: %s\n", textBuffer,
                        DescribeFailure(HRESULT_FROM_WIN32(error)));
                return;
            }
        }
        ++screenshotIndex;
    }
}

void SaveScreenshot() {
    // The image is written whole under a name of this process's own, so that two programs in
    // one folder never share it; whatever had that name is only unlinked, never written through.
    char partial[64];
    sprintf_s(partial, sizeof partial, "ScreenShot.%lu.tmp", (unsigned long)GetCurrentProcessId());
    remove(partial);
    sprintf_s(textBuffer, 1024, "ScreenShot%i.bmp", screenshotIndex);
    HRESULT hr = D3DXSaveSurfaceToFileA(partial, D3DXIFF_BMP, captureSurface, NULL, NULL);
    if (FAILED(hr)) {
        remove(partial);
        fprintf(stderr, "spaceflight: cannot write %s: %s (is the folder writable, the disk full?)\n",
                textBuffer, DescribeFailure(hr));
    } else {
        MoveScreenshotToFreeName(partial);
    }
    screenshotIndex += 1;
}

void EndFrameScene(bool capture) {
    if (capture) {
        screenshotLatch = 1;
        renderToSurface->EndScene(0);
        SaveScreenshot();
    } else {
        device->EndScene();
        if (rightButtonDown == 0) screenshotLatch = 0;
    }
}
