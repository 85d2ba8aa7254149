#include "overlay/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

static bool FileExists(const char* name) {
    FILE* file = fopen(name, "rb");
    if (!file) return false;
    fclose(file);
    return true;
}

void SaveScreenshot() {
    // Never overwrite: a name that already exists (from an earlier run) is skipped.
    for (;;) {
        sprintf_s(textBuffer, 1024, "ScreenShot%i.bmp", screenshotIndex);
        if (!FileExists(textBuffer)) break;
        ++screenshotIndex;
    }
    // The image is written under a temporary name and renamed when whole, so that no one sees
    // a part-written screenshot. Whatever has that name (a stale file, a planted link) is only
    // unlinked, never written through.
    char partial[1040];
    sprintf_s(partial, sizeof partial, "%s.tmp", textBuffer);
    remove(partial);
    HRESULT hr = D3DXSaveSurfaceToFileA(partial, D3DXIFF_BMP, captureSurface, NULL, NULL);
    if (FAILED(hr)) {
        remove(partial);
        fprintf(stderr, "spaceflight: cannot write %s: %s (is the folder writable, the disk full?)\n",
                textBuffer, DescribeFailure(hr));
    } else if (rename(partial, textBuffer) != 0) {
        int error = errno;
        remove(partial);
        fprintf(stderr, "spaceflight: cannot write %s: %s\n", textBuffer, strerror(error));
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
