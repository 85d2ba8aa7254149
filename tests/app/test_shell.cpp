// The shell: the window, the message and frame loop, the frame timing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/frame.h"
#include "state/settings.h"
#include "app/shell.h"

namespace {

HWND window;
int framesDrawn;
void (*onFrame)(int frame);

void CountingFrame() {
    ++framesDrawn;
    if (onFrame) onFrame(framesDrawn);
}

class Shell : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window = CreateMainWindow(GetModuleHandleA(NULL)); }
    void SetUp() override {
        ASSERT_NE(window, nullptr) << PlatformLastFailure();
        framesDrawn = 0;
        onFrame = nullptr;
    }
};

TEST_F(Shell, WindowIsTheBorderlessTitled800By600PopupAtTheOrigin) {
    SDL_Window* sdl = PlatformSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    int x = -1, y = -1, width = 0, height = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Our Direct3D Program");
}

// Every pass draws one frame, a message or not; the pass that takes the quit message draws
// none. Other messages go to the default handling and change nothing.
TEST_F(Shell, OneFramePerPassAndNoneInThePassThatTakesTheQuit) {
    onFrame = [](int frame) {
        if (frame == 1) PostMessageA(window, WM_NULL + 0x0400, 7, 7);   // an application message
        if (frame == 2) PostMessageA(window, WM_MOUSEMOVE, 0, 0);
        if (frame == 3) PostMessageA(window, WM_DESTROY, 0, 0);
    };
    int exitCode = RunMainLoop(window, CountingFrame);
    EXPECT_EQ(exitCode, 0);
    // Pass 4 takes the destroy message and draws frame 4; pass 5 takes the quit and draws none.
    EXPECT_EQ(framesDrawn, 4);
}

// Destroy messages posted on several passes (Escape held) end in one quit with code 0.
TEST_F(Shell, RepeatedDestroyMessagesEndWithExitCodeZero) {
    onFrame = [](int frame) {
        if (frame <= 5) PostMessageA(window, WM_DESTROY, 0, 0);
    };
    EXPECT_EQ(RunMainLoop(window, CountingFrame), 0);
    EXPECT_GE(framesDrawn, 6);
}

// Closing from the window manager: WM_CLOSE, default handling destroys the window, the destroy
// message requests the quit. Declared last: the window is gone afterwards.
TEST_F(Shell, WindowManagerCloseEndsWithExitCodeZero) {
    onFrame = [](int frame) {
        if (frame != 1) return;
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(PlatformSdlWindow(window));
        SDL_PushEvent(&event);
    };
    EXPECT_EQ(RunMainLoop(window, CountingFrame), 0);
    EXPECT_EQ(PlatformSdlWindow(window), nullptr);
}

TEST(FrameTime, FirstFrameMeasuresTheWholeCounterReading) {
    counterFrequency = 1e9;
    previousCounter = 0;
    AdvanceFrameTime(123456789012.0);
    EXPECT_DOUBLE_EQ(frameSeconds, 123.456789012);
    EXPECT_FLOAT_EQ(framesPerSecond, (float)(1.0 / 123.456789012));
    AdvanceFrameTime(123456789012.0 + 1e9 / 60);
    EXPECT_NEAR(frameSeconds, 1.0 / 60, 1e-12);
}

TEST(FrameTime, EqualReadingsGiveZeroAndAnInfiniteRate) {
    counterFrequency = 1e9;
    previousCounter = 5e9;
    AdvanceFrameTime(5e9);
    EXPECT_EQ(frameSeconds, 0.0);
    EXPECT_TRUE(std::isinf(framesPerSecond));
}

}  // namespace
