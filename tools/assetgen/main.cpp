// assetgen: writes the program's nine asset files.
//
//   assetgen [--out DIR] [--preview DIR] [--icons DIR]
//
// DIR defaults to the working directory; the images go to DIR/images. The same bytes come out
// on every run. --preview also renders views of the sky and the dust field as the program
// shows them at start-up (PNG files in the given folder), for judging the look. --icons also
// renders the program's menu icon from the written images, at the icon theme's sizes, into
// DIR/<n>x<n>/apps/spaceflight.png.
#include "gen_common.h"
#include "gen_icon.h"
#include "gen_meshes.h"
#include "gen_sky.h"
#include "gen_textures.h"
#include "preview.h"

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// Reads the dust cloud back as the program will and checks that its outermost rows and
// columns are exactly black: a lit border would draw a visible square around every cloud.
static bool DustBorderIsBlack(const std::string& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        std::fprintf(stderr, "assetgen: cannot read back %s (%s)\n", path.c_str(), IMG_GetError());
        return false;
    }
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (!rgb) return false;
    bool black = true;
    const int border = 4;
    for (int y = 0; y < rgb->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(rgb->pixels) + static_cast<size_t>(y) * rgb->pitch;
        for (int x = 0; x < rgb->w; ++x) {
            bool edge = x < border || y < border || x >= rgb->w - border || y >= rgb->h - border;
            if (edge && (row[x * 3] | row[x * 3 + 1] | row[x * 3 + 2]) != 0) black = false;
        }
    }
    SDL_FreeSurface(rgb);
    if (!black) std::fprintf(stderr, "assetgen: %s has a lit border: its fade must end further inside\n", path.c_str());
    return black;
}

int main(int argc, char** argv) {
    std::string out = ".", preview, icons;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--preview") && i + 1 < argc) {
            preview = argv[++i];
        } else if (!std::strcmp(argv[i], "--icons") && i + 1 < argc) {
            icons = argv[++i];
        } else {
            std::fprintf(stderr, "usage: assetgen [--out DIR] [--preview DIR] [--icons DIR]\n");
            return 2;
        }
    }
    auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    std::filesystem::create_directories(out + "/images", ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot create %s/images (%s): check the folder's permissions\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    if (IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG) != (IMG_INIT_JPG | IMG_INIT_PNG)) {
        std::fprintf(stderr, "assetgen: SDL2_image lacks JPEG or PNG support (%s): install libsdl2-image-2.0-0\n", IMG_GetError());
        return 1;
    }
    NoiseInit(0x0A55E7u);
    std::string timings;
    auto step = [&](const char* name, bool done) {
        auto now = std::chrono::steady_clock::now();
        char text[64];
        std::snprintf(text, sizeof text, " %s %.2f", name, std::chrono::duration<double>(now - start).count());
        timings += text;
        return done;
    };
    bool ok = step("meshes", WriteBackdropMeshes(out) && WriteShipMesh(out) && WriteDustMesh(out)) &&
              step("galaxy", WriteGalaxyImages(out)) && step("stars", WriteStarField(out)) &&
              step("dust", WriteDustCloud(out) && DustBorderIsBlack(out + "/images/dustcloud.jpg")) &&
              step("hull", WriteShipShade(out));
    if (ok && !preview.empty()) ok = WritePreviews(out, preview);
    if (ok && !icons.empty()) ok = WriteIcons(out, icons);
    IMG_Quit();
    if (!ok) return 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("assetgen: nine asset files written to %s in %.2f s (done at:%s)\n", out.c_str(), seconds, timings.c_str());
    return 0;
}
