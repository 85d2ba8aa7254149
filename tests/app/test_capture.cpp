// Screenshot capture driven through the app's frame path on a hidden 800x600 device: the latch
// over held and repeated presses, the numbering around existing files, unwritable folders, the
// saved image against what the frame drew, and a run without a capture target.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/app_fixture.h"
#include "overlay/capture.h"
#include "overlay/hud.h"

namespace {

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A BMP file as an image of the read-back layout; empty when it does not load.
Image LoadBmp(const std::string& path) {
    Image image;
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) return image;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return image;
    image.width = argb->w;
    image.height = argb->h;
    image.pixels.resize(size_t(argb->w) * argb->h);
    for (int y = 0; y < argb->h; ++y)
        memcpy(&image.pixels[size_t(y) * argb->w], static_cast<uint8_t*>(argb->pixels) + y * argb->pitch,
               size_t(argb->w) * 4);
    SDL_FreeSurface(argb);
    return image;
}

// The first pixel where the two images' colours differ, or -1.
long FirstDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const Bgra &p = a.pixels[i], &q = b.pixels[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b) return (long)i;
    }
    return -1;
}

// Bright pixels in the overlay's corner: the text is there.
int TextPixels(const Image& image) {
    int count = 0;
    for (int y = 20; y < 225; ++y)
        for (int x = 15; x < 280; ++x)
            if (image.At(x, y).r > 200 && image.At(x, y).g > 200 && image.At(x, y).b > 200) ++count;
    return count;
}

// Each test works in a fresh folder with the latch ready and the numbering at 0.
class Capture : public ::testing::Test {
protected:
    std::string folder, previous;

    void SetUp() override {
        ASSERT_TRUE(UseTestDevice()) << PlatformLastFailure();
        if (!font) CreateHudFont();
        ASSERT_NE(font, nullptr) << PlatformLastFailure();
        if (!renderToSurface) {
            ASSERT_EQ(CreateCaptureTarget(), 1) << PlatformLastFailure();
        }
        ASSERT_NE(captureSurface, nullptr);
        ASSERT_NE(renderToSurface, nullptr);
        screenshotLatch = 0;
        screenshotIndex = 0;
        rightButtonDown = 0;
        frameSeconds = 1.0 / 60.0;
        folder = MakeScratchFolder("app_capture");
        ASSERT_FALSE(folder.empty());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        rightButtonDown = 0;
        if (!previous.empty()) {
            EXPECT_EQ(chdir(previous.c_str()), 0);
        }
        if (!folder.empty()) {
            EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
        }
    }

    // The capture path of one frame: the begin decision, the clear, the overlay, the end.
    void Frame(int button, D3DCOLOR clear = 0xFF204060) {
        rightButtonDown = button;
        bool capture = IsCaptureFrame();
        BeginFrameScene(capture);
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        DrawHud();
        EndFrameScene(capture);
    }
};

TEST_F(Capture, OneFilePerPress) {
    // Button level per frame, and the files there after that frame.
    const char* buttons = "1111111111" "0" "111" "00" "1" "0" "1";
    const int files[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 4};
    for (int frame = 0; buttons[frame]; ++frame) {
        Frame(buttons[frame] - '0');
        std::set<std::string> expected;
        for (int n = 0; n < files[frame]; ++n) expected.insert("ScreenShot" + std::to_string(n) + ".bmp");
        ASSERT_EQ(FilesIn(folder), expected) << "after frame " << frame;
    }
    EXPECT_EQ(screenshotIndex, 4);
}

TEST_F(Capture, AnExistingFileIsKept) {
    const std::string earlier = "a screenshot of an earlier run";
    std::ofstream(folder + "/ScreenShot0.bmp", std::ios::binary) << earlier;
    Frame(1);
    EXPECT_EQ(ReadFile(folder + "/ScreenShot0.bmp"), earlier);
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"ScreenShot0.bmp", "ScreenShot1.bmp"}));
    Image shot = LoadBmp(folder + "/ScreenShot1.bmp");
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    EXPECT_EQ(screenshotIndex, 2);
}

// A link planted under the temporary name, to a file elsewhere or to where a file would be
// made, is not written through: the screenshot is written whole, the other file kept.
TEST_F(Capture, APlantedLinkIsNotWrittenThrough) {
    const std::string elsewhere = MakeScratchFolder("app_capture_victim");
    ASSERT_FALSE(elsewhere.empty());
    const std::string victim = elsewhere + "/victim", before = "not to be touched";
    std::ofstream(victim, std::ios::binary) << before;
    const std::string partial = "ScreenShot." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(symlink(victim.c_str(), partial.c_str()), 0);
    Frame(1);
    Frame(0);
    ASSERT_EQ(symlink((elsewhere + "/made-through-link").c_str(), partial.c_str()), 0);
    Frame(1);
    EXPECT_EQ(ReadFile(victim), before);
    EXPECT_EQ(FilesIn(elsewhere), std::set<std::string>{"victim"});
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"ScreenShot0.bmp", "ScreenShot1.bmp"}));
    for (const char* name : {"ScreenShot0.bmp", "ScreenShot1.bmp"}) {
        Image shot = LoadBmp(folder + "/" + name);
        EXPECT_EQ(shot.width, 800) << name;
        EXPECT_EQ(shot.height, 600) << name;
    }
    EXPECT_EQ(system(("rm -rf '" + elsewhere + "'").c_str()), 0);
}

// Whatever has a screenshot's name is skipped without being opened or replaced: a file no one
// may read, a dangling link, a fifo (opening it would block the frame), a socket, a folder.
TEST_F(Capture, NothingThatHasTheNameIsOpenedOrReplaced) {
    const std::string elsewhere = MakeScratchFolder("app_capture_target");
    ASSERT_FALSE(elsewhere.empty());
    std::ofstream("ScreenShot0.bmp", std::ios::binary) << "private";
    ASSERT_EQ(chmod("ScreenShot0.bmp", 0), 0);
    ASSERT_EQ(symlink((elsewhere + "/nothing-yet").c_str(), "ScreenShot1.bmp"), 0);
    ASSERT_EQ(mkfifo("ScreenShot2.bmp", 0644), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "ScreenShot3.bmp");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(mkdir("ScreenShot4.bmp", 0755), 0);

    Frame(1);
    close(listener);
    EXPECT_EQ(screenshotIndex, 6);
    EXPECT_EQ(LoadBmp(folder + "/ScreenShot5.bmp").width, 800);
    struct stat info;
    ASSERT_EQ(lstat("ScreenShot0.bmp", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_size == 7 && (info.st_mode & 0777) == 0);
    ASSERT_EQ(lstat("ScreenShot1.bmp", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(FilesIn(elsewhere).empty()) << "written through the dangling link";
    ASSERT_EQ(lstat("ScreenShot2.bmp", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat("ScreenShot3.bmp", &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(FilesIn(folder).size(), 6u);
    EXPECT_EQ(system(("rm -rf '" + elsewhere + "'").c_str()), 0);
}

// Two programs saving into one folder at once: every screenshot of each gets a name of its own.
// The children only move files (no drawing), each its own finished file per press.
TEST_F(Capture, TwoProgramsInOneFolderKeepEveryScreenshot) {
    const int presses = 40;
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int press = 0; press < presses; ++press) {
                const std::string partial = "ScreenShot." + std::to_string(getpid()) + ".tmp";
                std::ofstream(partial, std::ios::binary) << getpid() << " " << press;
                MoveScreenshotToFreeName(partial.c_str());
                ++screenshotIndex;
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> names = FilesIn(folder), contents;
    EXPECT_EQ(names.size(), size_t(2 * presses));
    for (int n = 0; n < 2 * presses; ++n) {
        const std::string name = "ScreenShot" + std::to_string(n) + ".bmp";
        EXPECT_EQ(names.count(name), 1u) << name;
        contents.insert(ReadFile(folder + "/" + name));
    }
    EXPECT_EQ(contents.size(), size_t(2 * presses)) << "a screenshot was replaced";
}

TEST_F(Capture, UnwritableFolderGivesOneLineAndTheRunGoesOn) {
    // A working directory that no longer exists: every file created in it fails, even for root.
    const std::string gone = folder + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        testing::internal::CaptureStderr();
        Frame(1);
        Frame(1);
        std::string errors = testing::internal::GetCapturedStderr();
        std::vector<std::string> lines = SplitLines(errors);
        ASSERT_EQ(lines.size(), 1u) << errors;
        EXPECT_NE(lines[0].find("ScreenShot" + std::to_string(press) + ".bmp"), std::string::npos)
            << lines[0];
        EXPECT_EQ(screenshotIndex, press + 1);

        // The next frame draws to the screen as usual.
        Frame(0, 0xFF00FF00);
        Image screen = ReadBackBuffer(device);
        EXPECT_TRUE(SameRgb(screen.At(600, 400), 0, 255, 0)) << Describe(screen.At(600, 400));
    }
    EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(Capture, TheFileIsTheFrameAndTheScreenKeepsThePreviousOne) {
    Frame(0, 0xFF0000FF);
    Image before = ReadBackBuffer(device);
    Frame(1, 0xFF204060);
    Image after = ReadBackBuffer(device);
    EXPECT_EQ(FirstDifference(before, after), -1) << "the capture frame reached the back buffer";

    Image shot = LoadBmp(folder + "/ScreenShot0.bmp");
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    EXPECT_EQ(FirstDifference(shot, ReadBack(captureSurface)), -1);
    EXPECT_TRUE(SameRgb(shot.At(700, 500), 0x20, 0x40, 0x60, 0)) << Describe(shot.At(700, 500));
    EXPECT_TRUE(SameRgb(shot.At(0, 0), 0x20, 0x40, 0x60, 0)) << Describe(shot.At(0, 0));
    EXPECT_GT(TextPixels(shot), 200) << "no overlay text in the screenshot";

    // The same frame drawn to the screen looks the same, overlay included.
    Frame(1, 0xFF204060);  // held: drawn normally
    EXPECT_EQ(FirstDifference(shot, ReadBackBuffer(device)), -1);
    EXPECT_EQ(FilesIn(folder), std::set<std::string>{"ScreenShot0.bmp"});
}

TEST_F(Capture, WithoutACaptureTargetAPressIsAnsweredOnce) {
    LPD3DXRENDERTOSURFACE saved = renderToSurface;
    renderToSurface = NULL;
    testing::internal::CaptureStderr();
    const D3DCOLOR colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080};
    for (D3DCOLOR colour : colours) {
        Frame(1, colour);
        Image screen = ReadBackBuffer(device);
        EXPECT_TRUE(SameRgb(screen.At(600, 400), (colour >> 16) & 0xFF, (colour >> 8) & 0xFF,
                            colour & 0xFF, 0))
            << Describe(screen.At(600, 400));
    }
    std::string errors = testing::internal::GetCapturedStderr();
    renderToSurface = saved;
    EXPECT_EQ(SplitLines(errors).size(), 1u) << errors;
    EXPECT_TRUE(FilesIn(folder).empty());
}

}  // namespace
