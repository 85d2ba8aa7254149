/*
 * Gives the shared externs their single definition and starting values, which hold until other
 * code assigns them.
 */
#include "state/settings.h"

float screenWidth = 800.0f;
float screenHeight = 600.0f;
// Just under 180, where the tangent of the half angle, here about 2292, would have no finite
// value.
float fovDegrees = 179.95f;
float warpStep = 1e-7f;
float thrustMax = 0.1f;
// From zero, 100 such steps reach thrustMax.
float thrustStep = 0.001f;
int dustCount = 1250;
float dustRange = 24000.0f;
float dustSpinMin = -0.001f;
float dustSpinMax = 0.001f;
float dustDriftMin = 0.0f;
float dustDriftMax = 0.0f;
// 500 times this gives a drawn scale of 10000.
float dustScale = 20.0f;

double counterFrequency = 0;
double previousCounter = 0;
double frameSeconds = 0;
float framesPerSecond = 0;

int keyW, keyS, keyA, keyD, keyQ, keyE, keyR;
int keyNumPad8, keyNumPad2, keyNumPad4, keyNumPad6, keyNumPad9, keyNumPad3, keyNumPad5;
int leftButtonDown, rightButtonDown;

float pitchRate, yawRate, rollRate;
D3DXVECTOR3 velocity(0, 0, 0);
D3DXVECTOR3 position(0, 0, 0);
D3DXVECTOR3 axisForward(0, 0, 0);
D3DXVECTOR3 axisRight(0, 0, 0);
D3DXVECTOR3 axisDown(0, 0, 0);
D3DXMATRIX viewMatrix;

// Static storage makes these pointers null until start-up creates the objects.
LPDIRECT3D9 direct3d;
LPDIRECT3DDEVICE9 device;
LPD3DXFONT font;
LPD3DXMESH billboardMesh, skyMesh, shipMesh, dustMesh;
LPDIRECT3DTEXTURE9* textures;
D3DMATERIAL9* materials;
LPDIRECTINPUT8 directInput;
LPDIRECTINPUTDEVICE8 keyboardDevice, mouseDevice;

std::vector<DustParticle*> dustParticles;
char textBuffer[1024];
std::string hudText;
