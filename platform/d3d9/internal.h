// Layer-internal records of the Direct3D 9 device (Linux build only), shared by the sources of
// d3d9/ and their tests. Neither the app nor our D3DX includes this: D3DX reaches the device
// through d3d9/seam.h.
//
// Coordinates: every off-screen render target is drawn with its first image row at GL window
// y = 0, so GL window coordinates equal the platform's pixel coordinates (x right, y down from
// the top row), viewports and scissors go to GL unchanged, and reading a target back from y = 0
// yields the top row first. The back buffer is such a target only while the window's drawable
// differs from it in size; Present then scales it into the window. When the sizes agree the
// back buffer's frames are drawn straight into the window's framebuffer (rows bottom first):
// GL's clip origin is set to the upper left for it (so programs, winding and coverage stay the
// same), viewports, scissors and read-backs are flipped, and Present only swaps.
//
// What raw GL users (the tests) use:
//   PlatformSurfaceTexture     the GL texture and level behind a colour surface
//   PlatformBindRenderTarget   bind the current render target (+ depth) and viewport for raw GL
//   PlatformTargetIsWindow     whether that target is the window's framebuffer (y flipped)
//   PlatformWriteTextureLevel  fill a texture level from BGRA8 rows, top row first
//   PlatformInvalidateGlState  after raw GL calls: the device forgets what it sent to GL
// Render targets and depth surfaces themselves are bound with the public SetRenderTarget and
// SetDepthStencilSurface (which also resets the viewport to the whole target, as on the platform).
// Raw GL users should know that texture unit 0 has the device's sampler object bound (it
// overrides a texture's own filtering): bind their own sampler or 0, and call
// PlatformInvalidateGlState when done. Draws may wait in a batch (d3d9/batch.h): raw GL use
// begins with PlatformBindRenderTarget or PlatformFlushDraws, which send them first.
#pragma once

#include <epoxy/gl.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/depth.h"
#include "platform/d3d9/seam.h"
#include "platform/win32/window.h"

struct SDL_Window;
struct PlatformPendingUpload;

// The GL image behind one texture (all its levels) or one stand-alone surface. It lives while
// the texture object or any of its surfaces lives.
struct PlatformTextureImpl {
    PlatformDeviceImpl* device = nullptr;
    unsigned generation = 0;                 // of the GL context the objects were made in
    IDirect3DDevice9* heldDevice = nullptr;  // the reference a user resource holds, or null
    unsigned references = 1;
    // Colour images: a 2D texture with `levels` levels. Its name is read through
    // PlatformImageTexture, which first writes the levels still pending.
    GLuint textureName = 0;
    GLuint renderbuffer = 0;  // depth-stencil images: read through PlatformImageRenderbuffer
    // Render targets and depth buffers get their GL storage on first use: the device's own
    // while the back buffer is drawn straight into the window are never used at all. A texture
    // read from a file gets its storage with its levels.
    bool storageLater = false;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    UINT width = 0, height = 0, levels = 1;
    IDirect3DSurface9* surfaces[16] = {};  // live surface objects, per level
    PlatformPendingUpload* pending = nullptr;  // its queued level uploads, or null
};

// Level uploads queued for an image (a texture read from a file: its decoded rows wait while
// the next file decodes, and its storage is made with them); see PlatformQueueUpload.
struct PlatformPendingUpload {
    PlatformTextureImpl* image;
    PlatformLevelFill fill;
    void (*drop)(void* data);
    void* data;
    PlatformPendingUpload* next;  // the queue runs in the order of queueing
};

// The fixed-function pipeline's records in the device (its programs: d3d9/ffp.h).
// Raised by the device whenever the input changes.
struct FfpVersions {
    uint32_t world, view, projection, material, lights, ambient;
};

struct FfpProgram {
    GLuint program;
    bool failed;
    GLint world, view, projection, halfPixel, normalMatrix;
    GLint materialDiffuse, materialAmbient, materialSpecular, materialEmissive, materialPower;
    GLint globalAmbient, lightCount, lightPosition, lightDirection, lightDiffuse, lightAmbient,
        lightSpecular, lightAttenuation, lightSpot;
    // Versions last uploaded to this program (0: never).
    uint32_t seenWorld, seenView, seenProjection, seenNormal, seenMaterial, seenLights, seenAmbient;
    float seenHalfPixel[2];  // last uploaded (0, 0: never)
};

struct FfpCache {
    FfpProgram* programs;  // kFfpKeyCount entries, linked on first use
    bool remapDepth;       // clip depth 0..1 -> -1..1 in the shader
    // Derived inputs, recomputed when their sources change.
    uint32_t normalVersion, normalForWorld, normalForView;
    float normalMatrix[9];  // row-major; uploaded transposed
    uint32_t lightsVersion, lightsForLights, lightsForView;
    int lightCount;
    float lightPosition[8][4], lightDirection[8][3], lightDiffuse[8][4], lightAmbient[8][4],
        lightSpecular[8][4], lightAttenuation[8][4], lightSpot[8][3];
};

// The colour write mask's render state, which the shared enumeration does not name.
constexpr DWORD kRsColorWriteEnable = 168;

// Dirty groups: device state that changed since it was last sent to GL.
enum : uint32_t {
    kDirtyBlend = 1u << 0,
    kDirtyDepth = 1u << 1,
    kDirtyRaster = 1u << 2,
    kDirtyViewport = 1u << 3,
    kDirtyTarget = 1u << 4,
    kDirtySampler = 1u << 5,
    kDirtyTexture = 1u << 6,
    kDirtyFixed = 1u << 7,  // the GL state the device keeps constant (scissor off, masks, ...)
    kDirtyAll = 0xFFFFFFFFu,
};

// What the device last sent to GL; kUnknown where it does not know (after raw GL use).
struct PlatformGlShadow {
    static constexpr GLuint kUnknown = 0xFFFFFFFFu;
    GLuint blendEnable, blendSrc, blendDst, blendSrcAlpha, blendDstAlpha, blendOp;
    float blendColor[4];
    GLuint depthTest, depthMask, depthFunc;
    GLuint cullEnable, cullFace, polygonMode;
    GLint viewport[4];
    float depthRange[2];
    GLuint drawFramebuffer, program, texture, vertexArray, sampler;
    GLuint windowRows;  // 1 while the state sent is oriented for the window's framebuffer
    GLuint attachedColor, attachedColorLevel, attachedDepth;  // of the draw framebuffer
};

constexpr int kMaxLights = 8;

// The window's size in pixels as last asked of the window system, and SDL's report then.
struct PlatformWindowPixels {
    bool known;
    int sdlWidth, sdlHeight, width, height;
    uint32_t checkedAt;  // SDL ticks
};

// The black bars around a scaled back buffer in the window. Present clears the window only
// until every buffer the window swaps through has them: a full clear of a large window is as
// much work as the frame's own fill, and a clear of the bars alone is drawn as a quad by some
// drivers. fit: the fit the bars are of; kept: the presents in a row, up to now, whose picture
// had the bars of this fit; ageKnown: the window system tells each back buffer's age (0: not
// asked yet, 1: yes, through display, -1: no).
struct PlatformWindowBars {
    int fit[6];  // the picture's x, y, width, height; the window's width, height
    unsigned kept;
    int ageKnown;
    void* display;  // the X display
};

// The planes of the view volume in world space as last computed for culling (see
// PlatformBoxOutsideView), and what they were computed from.
struct PlatformViewVolume {
    uint32_t viewVersion, projectionVersion;  // 0: never
    DWORD width, height;                       // of the viewport
    float planes[6][4];
};

// The scaled show's GL objects (d3d9/show.cpp), made on its first copy, the filter its sampler
// has and the texture its unit holds (0: not known); failed: its program could not be built,
// and a blit copies instead.
struct PlatformShowObjects {
    GLuint program, vertexArray, sampler;
    GLint filter;
    GLuint boundTexture;
    bool failed;
};

struct PlatformDeviceImpl {
    IDirect3DDevice9* object = nullptr;
    SDL_Window* window = nullptr;
    void* context = nullptr;  // SDL_GLContext
    unsigned generation = 0;  // of the GL context, see PlatformGlAlive
    D3DPRESENT_PARAMETERS params = {};
    bool clipControl = false;
    bool textureStorage = false;  // glTexStorage2D is there
    bool inScene = false;
    // The back buffer's frames go straight into the window's framebuffer (see top of file);
    // windowUnfit: never again, after the app paired the back buffer and other surfaces in a
    // way the window's own depth buffer cannot hold.
    bool backBufferInWindow = false;
    bool windowUnfit = false;
    bool windowDrawn = false;  // something was drawn into the window since the last Present
    bool drawnSinceHandOver = false;  // draws reached GL since the last glFlush or swap
    bool windowDepthFits = false;  // the window's depth and stencil hold the automatic buffer's
    PlatformWindowPixels windowPixels = {};
    PlatformWindowBars bars = {};
    PlatformShowObjects show = {};
    PlatformDepthFloor depthFloor = {};  // under what the depth buffer holds (d3d9/depth.h)
    PlatformViewVolume viewVolume = {};
    bool lightSet[kMaxLights] = {};

    // Loss (presentation.cpp, reset.cpp). windowShown: the window has shown the device since it was made, so
    // a minimised or unmapped window now loses it; windowFocused: the window has had the
    // keyboard focus, so losing it now loses the device; needsReset: lost, waiting for Reset;
    // testLost: tests lose it on purpose while set. defaultPoolObjects: the program's live
    // objects that hold D3DPOOL_DEFAULT memory (textures, surfaces, fonts not told of the loss),
    // each of which makes Reset fail.
    bool windowShown = false;
    bool windowFocused = false;
    bool needsReset = false;
    bool testLost = false;
    unsigned defaultPoolObjects = 0;

    GLuint drawFramebuffer = 0;  // every draw and clear goes here, attached to the current target
    GLuint readFramebuffer = 0;  // Present and read-backs attach their source here
    GLuint sampler = 0;          // sampler 0's filtering and addressing
    GLuint instanceBuffer = 0;   // the world matrices of a batch's instances (d3d9/batch.h)
    // The meshes' vertex arrays whose instance attributes already read instanceBuffer: a
    // vertex array keeps them, so each is set once (d3d9/batch.cpp).
    GLuint instancedArrays[16] = {};
    int instancedArrayCount = 0;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* autoDepth = nullptr;
    IDirect3DSurface9* renderTarget = nullptr;  // not reference-counted; cleared by ~surface
    IDirect3DSurface9* depthStencil = nullptr;  // likewise

    // The state as the app set it.
    DWORD renderStates[D3D_RENDER_STATE_COUNT] = {};
    DWORD samplerStates[D3D_SAMPLER_STATE_COUNT] = {};
    D3DMATRIX world = {}, view = {}, projection = {};
    D3DVIEWPORT9 viewport = {};
    D3DMATERIAL9 material = {};
    D3DLIGHT9 lights[kMaxLights] = {};
    bool lightEnabled[kMaxLights] = {};
    IDirect3DBaseTexture9* texture = nullptr;  // stage 0; not reference-counted

    // Versions of the fixed-function inputs, raised on every change (see d3d9/ffp.h).
    FfpVersions versions = {};
    FfpCache ffp = {};

    uint32_t dirty = kDirtyAll;
    PlatformGlShadow gl = {};

    // What the device does when a surface or texture it may use goes away (its render target
    // back to the back buffer, its depth surface or texture unset): registered by the device at
    // its start, called by the images (d3d9/texture.cpp), which so call nothing of the device.
    void (*surfaceGone)(PlatformDeviceImpl* device, IDirect3DSurface9* surface) = nullptr;
    void (*textureGone)(PlatformDeviceImpl* device, IDirect3DBaseTexture9* texture) = nullptr;
};

// Where Present shows a sourceWidth x sourceHeight back buffer in a window of the given size:
// as large as fits with its shape kept, centred (the rest is black), in window pixels.
void PlatformFitRect(int sourceWidth, int sourceHeight, int windowWidth, int windowHeight, int* x,
                     int* y, int* width, int* height);

// Device start and stop within a current context (d3d9/device.cpp; used by CreateDevice and the
// device's release).
HRESULT PlatformStartDevice(PlatformDeviceImpl* device);
void PlatformStopDevice(PlatformDeviceImpl* device);

// D3D_OK, D3DERR_DEVICELOST (the full-screen device's window is minimised, unmapped or without
// the focus it had, or a test loses it) or D3DERR_DEVICENOTRESET (shown again, waiting for Reset): what
// TestCooperativeLevel answers and Present goes by (presentation.cpp).
HRESULT PlatformCooperativeLevel(PlatformDeviceImpl* device);
// Whether nobody can see the device now: a full-screen device's window minimised, hidden or
// without the focus after it showed the device with it, or a test's loss.
bool PlatformDeviceUnseen(PlatformDeviceImpl* device);

// Fills in what present parameters leave to the device (a windowed back buffer's size from the
// window, the default format and count) and refuses what it cannot do, with the reason
// recorded: CreateDevice and Reset take the same (presentation.cpp).
HRESULT PlatformCompletePresentParameters(SDL_Window* window, const D3DPRESENT_PARAMETERS& asked,
                                          D3DPRESENT_PARAMETERS* completed);
// Switches the window to the desktop-covering full screen or back, and sets the swap interval
// the presentation interval asks for.
// noteAside: a device being created, whose full-screen state SDL may note on a thread of its
// own once the device has started (see PlatformCoverForFullScreen).
void PlatformApplyPresentMode(SDL_Window* window, const D3DPRESENT_PARAMETERS& params,
                              bool noteAside = false);

// Test hook: while not D3D_OK, Reset fails with this result and the device stays not reset.
extern HRESULT platformResetFailure;

// The generation of the one live GL context (d3d9/context.cpp). PlatformBeginGlGeneration: a new context, live from now, gets its
// number; PlatformEndGlGeneration: it is gone. PlatformGlAlive: true while the context of the
// given generation exists (GL objects may be deleted); PlatformGlLive: whether any does.
unsigned PlatformBeginGlGeneration();
void PlatformEndGlGeneration();
bool PlatformGlAlive(unsigned generation);
bool PlatformGlLive();

// Test hook: when set before CreateDevice, the device remaps clip depth in the vertex shader
// instead of using glClipControl.
extern bool platformAvoidClipControl;

// Test hook: while set, draws that cannot change the target (see PlatformDrawChangesNothing and
// PlatformDrawIndexed) are sent to OpenGL all the same, so that a test can compare the two
// pictures.
extern bool platformSendIdleDraws;

// True when a draw under the device's current state leaves every pixel, depth and stencil value
// of the target as it was: its blend keeps each destination (source factor zero, destination
// factor one, added or subtracted from the destination) or it writes no colour channel, and it
// writes neither depth nor stencil. Such draws are dropped before they reach OpenGL.
bool PlatformDrawChangesNothing(const PlatformDeviceImpl* device);

// The GL texture of a colour image (0 for a depth image), its pending uploads written first:
// every use of the name outside the image's own creation and deletion goes through here, so
// nothing can see a texture whose levels are still queued.
GLuint PlatformImageTexture(PlatformTextureImpl* image);
// The GL renderbuffer of a depth image (0 for a colour image), its storage made first.
GLuint PlatformImageRenderbuffer(PlatformTextureImpl* image);
// Test hook: while set, a texture read from a file gets its levels before
// D3DXCreateTextureFromFileA returns, as when nothing was queued.
extern bool platformImmediateUploads;

// Images. Create a colour texture image (levels >= 1) with its storage; null on failure with
// the reason recorded. holdDevice: the image keeps a reference on the device.
PlatformTextureImpl* PlatformCreateColorImage(PlatformDeviceImpl* device, UINT width, UINT height,
                                              UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, bool holdDevice);
// A render target (a colour format: `levels` levels) or a depth buffer, by format, with its GL
// storage made on first use (see storageLater): the device's own back buffer and depth buffer,
// and the program's render targets and depth surfaces. A size GL cannot hold is refused here;
// a failure when the storage is made is recorded and the image reads as having no GL object.
PlatformTextureImpl* PlatformCreateTargetImage(PlatformDeviceImpl* device, UINT width,
                                               UINT height, UINT levels, D3DFORMAT format,
                                               bool holdDevice);
// The last release of an image drops its pending upload unwritten.
void PlatformImageRelease(PlatformTextureImpl* image);
// The surface object of one level, created on first use; the caller gets a new reference.
IDirect3DSurface9* PlatformImageSurface(PlatformTextureImpl* image, UINT level);

// The GL texture behind a colour surface (0 for a depth surface) and its mip level.
GLuint PlatformSurfaceTexture(IDirect3DSurface9* surface, GLint* level);
// Binds the current render target and depth surface to GL_FRAMEBUFFER and sets the GL viewport
// to the device viewport, for raw GL drawing in the device's coordinates (see top of file).
void PlatformBindRenderTarget(IDirect3DDevice9* device);
// True when the current render target is the window's framebuffer, whose rows run bottom
// first. Raw GL drawing needs no care of it: the clip origin and the viewport are set for it.
bool PlatformTargetIsWindow(const PlatformDeviceImpl* device);
// Fills one level of a colour texture from BGRA8 rows, top row first, rows `pitch` bytes apart.
HRESULT PlatformWriteTextureLevel(IDirect3DTexture9* texture, UINT level, const void* pixels,
                                  size_t pitch);
// After raw GL calls the device no longer trusts what it believes GL holds: every state is sent
// again before the next draw or clear.
void PlatformInvalidateGlState(IDirect3DDevice9* device);

// The lazy hand-over of the device's state to GL (d3d9/state.cpp). Each sends the groups that
// changed since they were last sent: for a clear the fixed state and the target; for a draw
// every group. PlatformApplyFixed sends the state the device keeps constant (scissor off,
// masks, pixel storage, sampler 0), PlatformForgetGl makes every group unknown and changed, and
// PlatformDirtyGroupOf names the groups a render state belongs to.
void PlatformApplyForClear(PlatformDeviceImpl* device);
void PlatformApplyForDraw(PlatformDeviceImpl* device);
void PlatformApplyFixed(PlatformDeviceImpl* device);
void PlatformForgetGl(PlatformDeviceImpl* device);
uint32_t PlatformDirtyGroupOf(D3DRENDERSTATETYPE state);
// The state a quad draw of d3d9/quads.cpp needs, sent where it differs from what GL holds: the
// current target and the device's viewport, straight-alpha blending (premultiplied into the
// target's alpha), no depth test, no culling, filled polygons, the program and vertex array
// given. The device's own state is sent again, where it differs, before its next draw. The
// fixed state the device keeps (scissor and stencil off, every colour channel written, texture
// unit 0 active) holds as it is.
void PlatformApplyForQuads(PlatformDeviceImpl* device, GLuint program, GLuint vertexArray);
// The state the scaled show of d3d9/show.cpp needs, likewise: the window's framebuffer with its
// rows bottom first, the viewport rect (x, y, width, height there), no blending, no depth test,
// no culling, filled polygons, the program and vertex array given.
void PlatformApplyForShow(PlatformDeviceImpl* device, GLuint program, GLuint vertexArray,
                          const GLint rect[4]);

// Compiles and links a GLSL program from a shared prelude (the #version line and #defines) and
// the two stages' bodies; its colour output fragColor goes to draw buffer 0. 0 on failure, with the
// compiler's or linker's log recorded.
GLuint PlatformBuildProgram(const char* what, const char* prelude, const char* vertexBody,
                            const char* fragmentBody);

// Draws indexed triangles from a vertex array whose attributes follow the FVF (locations:
// 0 position, 1 normal, 2 diffuse colour as BGRA bytes, 3 texture coordinate), after sending
// the device state that changed. offset is in bytes into the bound element buffer. bounds,
// when given, is a box around every position the draw uses (minimum x, y, z, maximum x, y, z,
// object space): a draw whose box lies wholly outside the view volume is dropped, as one that
// changes nothing (see PlatformDrawChangesNothing) is. shell, when given, is the range's (see
// d3d9/depth.h).
void PlatformDrawIndexed(IDirect3DDevice9* device, GLuint vertexArray, DWORD fvf, GLsizei count,
                         GLenum indexType, size_t offset, const float* bounds = nullptr,
                         const PlatformMeshShell* shell = nullptr);
// True when every point of the box (as for PlatformDrawIndexed) is outside one plane of the
// view volume under the device's world, view and projection, the side planes moved out by a
// pixel of the viewport (the geometry is moved by half a pixel, see d3d9/ffp.h).
bool PlatformBoxOutsideView(PlatformDeviceImpl* device, const float bounds[6]);
