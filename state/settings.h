// Compiled-in settings and the state that more than one subsystem reads or writes.
// Every variable lives for the whole process; nothing here is reset while the program runs.
// Units: angles in radians, rates in radians per 1/60 s, velocity and thrust per frame,
// `position` is the negated world position of the ship (the eye stands at -position).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct DustParticle;

// Settings.
extern float screenWidth;    // 800: window, back buffer, viewport, capture width (truncated)
extern float screenHeight;   // 600: the same heights; also enters the aspect computation
extern float fovDegrees;     // vertical field of view, degrees; 179.95 opens every run in a warp
extern float warpStep;       // degrees taken off fovDegrees in the current warp frame
extern float thrustMax;      // ceiling of a thruster level
extern float thrustStep;     // per-frame ramp of a thruster level
extern int dustCount;        // number of dust particles
extern float dustRange;      // half the edge of the cube the dust is placed in
extern float dustSpinMin;    // bounds of a particle's X spin, radians per frame
extern float dustSpinMax;
extern float dustDriftMin;   // bounds of each drift component, world units per frame
extern float dustDriftMax;
extern float dustScale;      // size factor of every particle (drawn at 500 times it)

// Timing.
extern double counterFrequency;  // performance-counter counts per second
extern double previousCounter;   // counter reading at the previous frame's timing step
extern double frameSeconds;      // duration of the previous frame, seconds
extern float framesPerSecond;    // 1 / frameSeconds

// Input flags, exactly 0 or 1, rewritten at the start of every frame.
extern int keyW, keyS, keyA, keyD, keyQ, keyE, keyR;
extern int keyNumPad8, keyNumPad2, keyNumPad4, keyNumPad6, keyNumPad9, keyNumPad3, keyNumPad5;
extern int leftButtonDown, rightButtonDown;

// Flight state.
extern float pitchRate, yawRate, rollRate;  // radians per 1/60 s
extern D3DXVECTOR3 velocity;                // change of position per frame
extern D3DXVECTOR3 position;                // negated world position of the ship
extern D3DXVECTOR3 axisForward;             // world directions of the ship's +Z, +X and -Y
extern D3DXVECTOR3 axisRight;
extern D3DXVECTOR3 axisDown;
extern D3DXMATRIX viewMatrix;               // carries the attitude from frame to frame

// Platform objects, created once at start-up.
extern LPDIRECT3D9 direct3d;
extern LPDIRECT3DDEVICE9 device;
extern LPD3DXFONT font;
extern LPD3DXMESH billboardMesh, skyMesh, shipMesh, dustMesh;
extern LPDIRECT3DTEXTURE9* textures;  // table of eight
extern D3DMATERIAL9* materials;       // table of eight
extern LPDIRECTINPUT8 directInput;
extern LPDIRECTINPUTDEVICE8 keyboardDevice, mouseDevice;

// Other shared state.
extern std::vector<DustParticle*> dustParticles;  // owns the particles, in draw order
extern char textBuffer[1024];
extern std::string hudText;
