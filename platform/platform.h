// The one include of the app. It gives the app the platform's own names and nothing else:
//
//   Windows: the SDK (windows.h, d3d9.h, d3dx9.h, dinput.h) and the C runtime, as they are.
//   Linux:   our layer of the same names, in this folder:
//              win32_window   window, messages, keys, rectangles          (SDL2)
//              win32_counter  performance counter                          (monotonic clock)
//              win32/files    file attributes, no-replace move, last error   (lstat, renameat2)
//              d3d9*          Direct3D 9 device, textures, surfaces       (OpenGL 3.3 core, libepoxy)
//              d3dx9*         math, meshes, textures, font, render-to-surface, surface saving
//                                                        (Assimp, SDL2_image, SDL2_ttf, fontconfig)
//              dinput8        DirectInput 8 keyboard and mouse    (SDL2, the X11 key map)
//              crt            rand/srand of the platform runtime, sprintf_s
//
// DescribeFailure(hr) is the one name of our own on both sides: a short text for a failed call,
// for the one-line messages the app prints when start-up cannot go on.
#pragma once

#define DIRECTINPUT_VERSION 0x0800

#ifdef _WIN32
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <dinput.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// The SDK's name for the results start-up can meet, with the likely cause; others by number.
inline const char* DescribeFailure(HRESULT hr) {
    const char* what = NULL;
    switch (hr) {
    case D3DERR_NOTAVAILABLE: what = "D3DERR_NOTAVAILABLE, the display cannot give that mode"; break;
    case D3DERR_INVALIDCALL: what = "D3DERR_INVALIDCALL"; break;
    case D3DERR_OUTOFVIDEOMEMORY: what = "D3DERR_OUTOFVIDEOMEMORY, not enough video memory"; break;
    case D3DERR_DEVICELOST: what = "D3DERR_DEVICELOST, the display was taken by another program"; break;
    case D3DERR_DEVICENOTRESET: what = "D3DERR_DEVICENOTRESET"; break;
    case D3DERR_DRIVERINTERNALERROR: what = "D3DERR_DRIVERINTERNALERROR, the display driver failed"; break;
    case D3DXERR_INVALIDDATA:
        what = "D3DXERR_INVALIDDATA, the file is missing or damaged (the assets belong in the "
               "program's folder; unpack it again)";
        break;
    case E_OUTOFMEMORY: what = "E_OUTOFMEMORY, not enough memory"; break;
    case E_FAIL: what = "E_FAIL"; break;
    }
    static char text[96];
    if (what)
        snprintf(text, sizeof text, "%s (0x%08lx)", what, (unsigned long)hr);
    else
        snprintf(text, sizeof text, "error 0x%08lx", (unsigned long)hr);
    return text;
}
#else
#include "platform/win32/types.h"
#include "platform/win32/window.h"
#include "platform/win32/counter.h"
#include "platform/win32/files.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/dinput8/dinput8.h"
#include "platform/win32/crt.h"
#include "platform/failure/failure.h"

// The reason the layer recorded for its last failure (the hr is implied by it).
inline const char* DescribeFailure(HRESULT) { return PlatformLastFailure(); }
#endif
