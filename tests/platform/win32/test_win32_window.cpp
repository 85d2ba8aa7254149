// The window layer's message queue and termination requests, against what the platform does:
// however often the pointer moves, the queue holds one WM_MOUSEMOVE with the latest position,
// and other messages keep their order; a termination request ends the process at once outside
// the message loop and closes the window inside it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/termination.h"

namespace {

constexpr UINT kAppMessage = 0x8001;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND ShownWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = "LayerWindowTest";
        registered = RegisterClassExA(&windowClass) != 0;
    }
    HWND window = CreateWindowExA(0, "LayerWindowTest", "layer window test", WS_POPUP, 0, 0, 320,
                                  240, nullptr, nullptr, nullptr, nullptr);
    if (window) ShowWindow(window, SW_SHOW);
    return window;
}

uint32_t SdlId(HWND window) { return SDL_GetWindowID(PlatformSdlWindow(window)); }

void PushMotion(HWND window, int x, int y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SdlId(window);
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

void PushKey(HWND window, Uint32 type, SDL_Scancode code) {
    SDL_Event event = {};
    event.type = type;
    event.key.windowID = SdlId(window);
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
}

// The messages the queue hands out now, less those the X server adds on its own (focus, size).
std::vector<MSG> TakeAll() {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        UINT m = msg.message;
        if (m == WM_MOUSEMOVE || m == WM_KEYDOWN || m == WM_KEYUP || m == kAppMessage)
            taken.push_back(msg);
    }
    return taken;
}

int X(const MSG& msg) { return static_cast<int16_t>(msg.lParam & 0xFFFF); }
int Y(const MSG& msg) { return static_cast<int16_t>((msg.lParam >> 16) & 0xFFFF); }

TEST(LayerWindow, MotionMakesOneMouseMoveWithTheLatestPositionAndOtherMessagesKeepTheirOrder) {
    HWND window = ShownWindow();
    ASSERT_NE(window, nullptr) << PlatformLastFailure();
    TakeAll();

    PostMessageA(window, kAppMessage, 1, 0);
    PushMotion(window, 1, 1);
    PushKey(window, SDL_KEYDOWN, SDL_SCANCODE_A);
    for (int i = 0; i < 5000; ++i) PushMotion(window, i % 320, i % 240);
    PushMotion(window, 123, 45);
    PushKey(window, SDL_KEYUP, SDL_SCANCODE_A);
    std::vector<MSG> taken = TakeAll();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].message, kAppMessage);  // posted messages come before input
    EXPECT_EQ(taken[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(taken[1].hwnd, window);
    EXPECT_EQ(X(taken[1]), 123);
    EXPECT_EQ(Y(taken[1]), 45);
    EXPECT_EQ(taken[2].message, WM_KEYDOWN);
    EXPECT_EQ(taken[2].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(taken[3].message, WM_KEYUP);

    // Looked at without being taken, the move still follows the pointer; once taken, the next
    // motion makes a new one.
    PushMotion(window, 10, 20);
    MSG peeked;
    ASSERT_TRUE(PeekMessageA(&peeked, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE));
    EXPECT_EQ(X(peeked), 10);
    PushMotion(window, 30, 40);
    taken = TakeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(X(taken[0]), 30);
    EXPECT_EQ(Y(taken[0]), 40);
    PushMotion(window, 50, 60);
    taken = TakeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(Y(taken[0]), 60);
    DestroyWindow(window);
    TakeAll();
}

// Runs the loop as the program does, until the quit; says so on stderr.
void RunLoopToTheQuit() {
    MSG msg;
    for (;;) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
        if (msg.message == WM_QUIT) break;
        DispatchMessageA(&msg);
    }
    std::fprintf(stderr, "the loop ended\n");
}

// The program's start up to its loop's first look at the queue.
void StartIntoTheLoop() {
    PlatformCatchTermination();
    ShownWindow();
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

// Each case runs in a process of its own, from a fresh start of this test program.
TEST(LayerWindowDeathTest, TerminationEndsStartUpAndShutdownAtOnceAndClosesTheWindowInTheLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Start-up: the window is up, the loop has not read a message yet.
    EXPECT_EXIT(
        {
            PlatformCatchTermination();
            ShownWindow();
            raise(SIGTERM);
            std::fprintf(stderr, "still running\n");
        },
        testing::KilledBySignal(SIGTERM), "^$");
    // In the loop the request closes the window and the loop ends through the quit; in the
    // shutdown after it, a request ends the process at once.
    EXPECT_EXIT(
        {
            StartIntoTheLoop();
            raise(SIGINT);
            RunLoopToTheQuit();
            raise(SIGINT);
            std::fprintf(stderr, "still running\n");
        },
        testing::KilledBySignal(SIGINT), "^the loop ended\n$");
    // A second request before the loop took the first ends it at once.
    EXPECT_EXIT(
        {
            StartIntoTheLoop();
            raise(SIGTERM);
            raise(SIGTERM);
            std::fprintf(stderr, "still running\n");
        },
        testing::KilledBySignal(SIGTERM), "^$");
}

// The video start parses no compose table for the program, but what the user set for it is
// what every later reader of the environment sees (a set value and an unset one, each from a
// fresh start of this test program, as the video starts once a process).
TEST(LayerWindowDeathTest, TheVideoStartLeavesTheComposeFileSettingAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* settings[] = {"/home/someone/.XCompose-of-their-own", nullptr};
    for (const char* setting : settings) {
        EXPECT_EXIT(
            {
                if (setting)
                    setenv("XCOMPOSEFILE", setting, 1);
                else
                    unsetenv("XCOMPOSEFILE");
                if (!ShownWindow()) {
                    std::fprintf(stderr, "no window: %s\n", PlatformLastFailure());
                    std::exit(2);
                }
                const char* after = getenv("XCOMPOSEFILE");
                std::fprintf(stderr, "%s\n", after ? after : "(unset)");
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            std::string("^") + (setting ? setting : "\\(unset\\)") + "\n$");
    }
}

}  // namespace
