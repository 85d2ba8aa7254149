// Keyboard and mouse sampling on the real layer: a shown window with the input focus on an X
// server of this program's own, real key and button events from xdotool, one read per frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "state/settings.h"
#include "input/input.h"

namespace {

// An Xvfb of our own: on a shared display other tests open windows (which take the focus on a
// server without a window manager) and press keys (which the key map shows to every client).
// It admits only holders of a random cookie of ours, so a display that lets us in with the
// cookie and refuses us without it is the server we started, not someone else's.
class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/input-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr) << "cannot make a folder for the X cookie";
        authDir = dir;
        std::string auth = authDir + "/auth";
        WriteCookie(auth);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        server = fork();
        if (server == 0) {
            close(pipeFds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(pipeFds[1]);
            // -noreset: keys held while no client is connected stay held.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", auth.c_str(), "-screen", "0",
                   "800x600x24", "-nolisten", "tcp", "-noreset", (char*)nullptr);
            _exit(127);
        }
        close(pipeFds[1]);
        std::string number;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start: install the xvfb package";
        std::string display = ":" + number;
        setenv("XAUTHORITY", "/dev/null", 1);
        ASSERT_FALSE(Admits(display)) << display << " lets anyone in: it is not our Xvfb";
        setenv("XAUTHORITY", auth.c_str(), 1);
        ASSERT_TRUE(Admits(display)) << display << " refuses our cookie: it is not our Xvfb";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        SDL_Quit();
        if (server > 0) {
            kill(server, SIGTERM);
            // A server that let the signal by (one was seen waiting out its 600 s poll) is killed.
            bool ended = false;
            for (int i = 0; i < 500 && !ended; ++i) {
                ended = waitpid(server, nullptr, WNOHANG) != 0;
                if (!ended) usleep(10000);
            }
            if (!ended) {
                kill(server, SIGKILL);
                waitpid(server, nullptr, 0);
            }
        }
        if (!authDir.empty()) std::filesystem::remove_all(authDir);
    }

private:
    // An authority file with one random MIT-MAGIC-COOKIE-1 for any display on any host.
    static void WriteCookie(const std::string& path) {
        std::random_device random;
        static const char header[] = "\xff\xff\0\0\0\0\0\x12MIT-MAGIC-COOKIE-1\0\x10";
        std::string record(header, sizeof header - 1);
        for (int i = 0; i < 16; ++i) record += static_cast<char>(random() & 0xff);
        std::ofstream(path, std::ios::binary) << record;
    }
    static bool Admits(const std::string& display) {
        Display* connection = XOpenDisplay(display.c_str());
        if (connection) XCloseDisplay(connection);
        return connection != nullptr;
    }

    std::string authDir;
    pid_t server = -1;
};

[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

struct Flag {
    const char* name;
    int* value;
};

const Flag allFlags[] = {
    {"keyW", &keyW}, {"keyS", &keyS}, {"keyA", &keyA}, {"keyD", &keyD}, {"keyQ", &keyQ},
    {"keyE", &keyE}, {"keyR", &keyR},
    {"keyNumPad8", &keyNumPad8}, {"keyNumPad2", &keyNumPad2}, {"keyNumPad4", &keyNumPad4},
    {"keyNumPad6", &keyNumPad6}, {"keyNumPad9", &keyNumPad9}, {"keyNumPad3", &keyNumPad3},
    {"keyNumPad5", &keyNumPad5},
    {"leftButtonDown", &leftButtonDown}, {"rightButtonDown", &rightButtonDown},
};

// The names of the flags that are up, in table order; every flag must be exactly 0 or 1.
std::string FlagsUp() {
    std::string up;
    for (const Flag& flag : allFlags) {
        EXPECT_TRUE(*flag.value == 0 || *flag.value == 1) << flag.name << " = " << *flag.value;
        if (!*flag.value) continue;
        if (!up.empty()) up += ' ';
        up += flag.name;
    }
    return up;
}

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class InputTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& key : heldKeys) Xdo("keyup " + key);
        for (int button : heldButtons) Xdo("mouseup " + std::to_string(button));
        if (keyboardDevice) keyboardDevice->Unacquire(), keyboardDevice->Release();
        if (mouseDevice) mouseDevice->Unacquire(), mouseDevice->Release();
        if (directInput) directInput->Release();
        keyboardDevice = mouseDevice = NULL;
        directInput = NULL;
        for (HWND window : windows) DestroyWindow(window);
    }

    HWND ShowNewWindow() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA windowClass = {};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = TestWindowProc;
            windowClass.lpszClassName = "InputTest";
            registered = RegisterClassExA(&windowClass) != 0;
        }
        HWND window = CreateWindowExA(0, "InputTest", "input", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                      600, NULL, NULL, GetModuleHandleA(NULL), NULL);
        EXPECT_NE(window, nullptr) << PlatformLastFailure();
        windows.push_back(window);
        return window;
    }

    // The program's own start: show the window, make and acquire the devices at once.
    void Open() {
        window = ShowNewWindow();
        CreateInputDevices(window, GetModuleHandleA(NULL));
        ASSERT_NE(keyboardDevice, nullptr);
        ASSERT_NE(mouseDevice, nullptr);
    }

    // One frame's worth: the messages, then the two reads.
    void Frame() {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        ReadMouse();
        ReadKeyboard();
    }

    bool WaitForFocus(HWND target) {
        for (int i = 0; i < 300; ++i) {
            SDL_PumpEvents();
            if (SDL_GetKeyboardFocus() == PlatformSdlWindow(target)) return true;
            SDL_Delay(10);
        }
        return false;
    }

    // Gives the window the keyboard focus as a window manager or a click on the server does:
    // SDL's own call for it asks a window manager (over SDL3), and there is none here.
    static void GiveFocus(HWND target) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(PlatformSdlWindow(target), &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        XSetInputFocus(info.info.x11.display, info.info.x11.window, RevertToPointerRoot, CurrentTime);
        XFlush(info.info.x11.display);
    }

    static void Xdo(const std::string& command) {
        ASSERT_EQ(std::system(("xdotool " + command).c_str()), 0) << "xdotool " << command;
    }
    // The key that bears the symbol, pressed alone as a player does. Given a symbol's name,
    // xdotool presses with it the modifiers it takes the symbol's level to need: Alt with F1
    // and F12 on newer keyboard data (the server then holds two keys). A number that names no
    // symbol it takes for a key code, which every code from 10 on is.
    static std::string KeyOf(const std::string& name) {
        static Display* display = XOpenDisplay(nullptr);
        KeyCode code = display ? XKeysymToKeycode(display, XStringToKeysym(name.c_str())) : 0;
        return code >= 10 ? std::to_string(code) : name;
    }
    void KeyDown(const std::string& key) {
        Xdo("keydown " + KeyOf(key)), heldKeys.push_back(KeyOf(key));
    }
    void KeyUp(const std::string& key) {
        Xdo("keyup " + KeyOf(key)), std::erase(heldKeys, KeyOf(key));
    }
    void ButtonDown(int button) {
        Xdo("mousedown " + std::to_string(button)), heldButtons.push_back(button);
    }
    void ButtonUp(int button) {
        Xdo("mouseup " + std::to_string(button)), std::erase(heldButtons, button);
    }

    HWND window = nullptr;
    std::vector<HWND> windows;
    std::vector<std::string> heldKeys;
    std::vector<int> heldButtons;
};

TEST_F(InputTest, EachBoundKeySetsItsOwnFlagWhileHeld) {
    struct Binding {
        const char* key;  // xdotool key name
        const char* flag;
    };
    const Binding bindings[] = {
        {"w", "keyW"}, {"s", "keyS"}, {"a", "keyA"}, {"d", "keyD"}, {"q", "keyQ"},
        {"e", "keyE"}, {"r", "keyR"},
        {"KP_Up", "keyNumPad8"}, {"KP_Down", "keyNumPad2"}, {"KP_Left", "keyNumPad4"},
        {"KP_Right", "keyNumPad6"}, {"KP_Prior", "keyNumPad9"}, {"KP_Next", "keyNumPad3"},
        {"KP_Begin", "keyNumPad5"},
    };
    Open();
    Frame();
    EXPECT_EQ(FlagsUp(), "");
    for (const Binding& binding : bindings) {
        SCOPED_TRACE(binding.key);
        KeyDown(binding.key);
        for (int frame = 0; frame < 3; ++frame) {
            Frame();
            EXPECT_EQ(FlagsUp(), binding.flag);
        }
        KeyUp(binding.key);
        Frame();
        EXPECT_EQ(FlagsUp(), "");
    }
}

// The reads sample the keys as they are: a press that is over before the next read leaves no
// trace, and a key held at that read is seen.
TEST_F(InputTest, AKeyPressedAndReleasedBetweenTwoReadsIsNeverSeen) {
    Open();
    Frame();
    for (const char* key : {"w", "KP_Begin"}) {
        SCOPED_TRACE(key);
        Xdo("keydown " + KeyOf(key) + " keyup " + KeyOf(key));
        Frame();
        EXPECT_EQ(FlagsUp(), "");
    }
    KeyDown("s");
    Frame();
    EXPECT_EQ(FlagsUp(), "keyS");
}

TEST_F(InputTest, KeysHeldTogetherAreEachSet) {
    Open();
    KeyDown("w");
    KeyDown("s");
    KeyDown("KP_Up");
    Frame();
    EXPECT_EQ(FlagsUp(), "keyW keyS keyNumPad8");
    KeyUp("s");
    Frame();
    EXPECT_EQ(FlagsUp(), "keyW keyNumPad8");
}

// The device sees these keys at their DIK codes, and no flag follows them.
TEST_F(InputTest, OtherKeysAreSeenButDriveNothing) {
    struct Key {
        const char* key;
        int dik;
    };
    const Key keys[] = {
        {"8", DIK_8}, {"1", DIK_1}, {"Up", DIK_UP}, {"Down", DIK_DOWN}, {"Left", DIK_LEFT},
        {"Right", DIK_RIGHT}, {"t", DIK_T}, {"space", DIK_SPACE}, {"Return", DIK_RETURN},
        {"Escape", DIK_ESCAPE}, {"F1", DIK_F1}, {"F12", DIK_F12}, {"Shift_L", DIK_LSHIFT},
        {"Delete", DIK_DELETE}, {"KP_Home", DIK_NUMPAD7}, {"KP_Enter", DIK_NUMPADENTER},
    };
    Open();
    for (const Key& key : keys) {
        SCOPED_TRACE(key.key);
        KeyDown(key.key);
        Frame();
        int down = 0;
        for (BYTE state : keyState) down += state != 0;
        EXPECT_EQ(keyState[key.dik], 0x80);
        EXPECT_EQ(down, 1);
        EXPECT_EQ(FlagsUp(), "");
        KeyUp(key.key);
    }
}

TEST_F(InputTest, LeftAndRightButtonsSetTheirFlags) {
    Open();
    ButtonDown(1);
    Frame();
    EXPECT_EQ(FlagsUp(), "leftButtonDown");
    ButtonDown(3);
    Frame();
    EXPECT_EQ(FlagsUp(), "leftButtonDown rightButtonDown");
    ButtonUp(1);
    Frame();
    EXPECT_EQ(FlagsUp(), "rightButtonDown");
    ButtonUp(3);
    ButtonDown(2);
    Frame();
    EXPECT_EQ(mouseState.rgbButtons[2], 0x80);
    EXPECT_EQ(FlagsUp(), "");
}

TEST_F(InputTest, MotionAndWheelChangeNoFlag) {
    Open();
    Frame();
    Xdo("mousemove_relative 30 20");
    Frame();
    EXPECT_EQ(mouseState.lX, 30);
    EXPECT_EQ(mouseState.lY, 20);
    EXPECT_EQ(mouseState.lZ, 0);
    EXPECT_EQ(FlagsUp(), "");
    Xdo("click 4");
    Frame();
    EXPECT_EQ(mouseState.lX, 0);
    EXPECT_EQ(mouseState.lZ, 120);
    EXPECT_EQ(FlagsUp(), "");
    Xdo("click 5");
    Xdo("click 5");
    Frame();
    EXPECT_EQ(mouseState.lZ, -240);
    EXPECT_EQ(FlagsUp(), "");
}

TEST_F(InputTest, KeyAndButtonHeldBeforeTheWindowAppearsReadDownInTheFirstFrame) {
    KeyDown("w");
    ButtonDown(1);
    Open();
    Frame();
    EXPECT_EQ(FlagsUp(), "keyW leftButtonDown");
}

TEST_F(InputTest, FocusLossDropsEveryFlagUntilTheFocusReturns) {
    Open();
    KeyDown("w");
    KeyDown("KP_Begin");
    ButtonDown(1);
    ButtonDown(3);
    Frame();
    const std::string held = "keyW keyNumPad5 leftButtonDown rightButtonDown";
    EXPECT_EQ(FlagsUp(), held);

    // Without a window manager, a newly shown window takes the focus.
    HWND other = ShowNewWindow();
    ASSERT_TRUE(WaitForFocus(other));
    BYTE probe[256];
    EXPECT_EQ(keyboardDevice->GetDeviceState(sizeof probe, probe), DIERR_INPUTLOST);
    EXPECT_EQ(keyboardDevice->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(keyboardDevice->GetDeviceState(sizeof probe, probe), DIERR_NOTACQUIRED);
    for (int frame = 0; frame < 2; ++frame) {
        Frame();
        EXPECT_EQ(FlagsUp(), "");
    }

    GiveFocus(window);
    ASSERT_TRUE(WaitForFocus(window));
    Frame();
    EXPECT_EQ(FlagsUp(), held);
}

}  // namespace
