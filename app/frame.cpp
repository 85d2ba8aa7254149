#include "app/frame.h"

#include "app/settings.h"

void MeasureFrameTime() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    AdvanceFrameTime((double)counter.QuadPart);
}

void AdvanceFrameTime(double now) {
    frameSeconds = (now - previousCounter) / counterFrequency;
    previousCounter = now;
    framesPerSecond = (float)(1.0 / frameSeconds);
}

void RenderFrame() {
    MeasureFrameTime();

    device->BeginScene();
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

    device->EndScene();
    device->Present(NULL, NULL, NULL, NULL);
}
