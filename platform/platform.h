// The one include of the app. It gives the app the platform's own names and nothing else:
//
//   Windows: the SDK (windows.h, d3d9.h, d3dx9.h, dinput.h) and the C runtime, as they are.
//   Linux:   our layer of the same names, one room per interface, in this folder:
//              win32/    window, messages, keys, rectangles (SDL2; window_x11: the X11 focus),
//                        performance counter, file calls (files), termination requests,
//                        rand/srand and sprintf_s of the runtime (crt), the process entry
//              dinput8/  DirectInput 8 keyboard and mouse (devices; keymap_x11: the key map)
//              d3d9/     Direct3D 9 over OpenGL 3.3 core (libepoxy): the Direct3D object, the
//                        device and its reset, its presentation, the lazy hand-over of its state
//                        to GL (state), textures and surfaces, fixed function (ffp)
//              d3dx9/    the D3DX calls: math, meshes, textures, surface saving and
//                        render-to-surface, the font and its text
//              decode/   the guarded decoding of asset files: the caller's side (client), the
//                        broker, the worker and its sandbox, the wire between them, limits, the
//                        file checks, the records handed back, the decoders (Assimp, libpng,
//                        libjpeg, SDL2_image, fontconfig, SDL2_ttf), the decoder process's main
//              failure/  the reason of the layer's last failure
//            Two processes: the program (the app over all of it but the decoders) and the
//            decoder process spaceflight-decoder beside it (decode/ and failure/ alone, no
//            window or GL), which forks a limited worker for each file.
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
