// The cost of the decoding guard at start-up: each of the nine asset files decoded in a worker
// forked from the broker, as the program does, against the same decoder run in-process. Prints
// per file and in all the median of `rounds` runs and the first round, in milliseconds.
// Usage, in the run folder: guard_bench [rounds [pause]]. With a pause (ms) the loads start that
// long after the broker, as the program's start with its window: then the first round is what
// the program's start-up sees.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/decode/client.h"
#include "platform/decode/worker.h"
#include "platform/failure/failure.h"

namespace {

const char* const files[9] = {"inverse_ball_billboard.x", "inverse_ball3.x", "Ship1.x",
                              "Dust_Lo.x", "images/starfield3.png", "images/galaxy_core.jpg",
                              "images/galaxyclean.jpg", "images/shipshade.jpg",
                              "images/dustcloud.jpg"};

PlatformDecodeRequest RequestFor(const char* file) {
    PlatformDecodeRequest request;
    std::string name = file;
    request.kind = name.substr(name.size() - 2) == ".x" ? kDecodeMesh : kDecodeImage;
    request.largestTexture = 16384;
    return request;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double Guarded(const char* file) {
    auto start = std::chrono::steady_clock::now();
    PlatformDecoded decoded;
    if (!PlatformDecodeFile(file, RequestFor(file), &decoded)) {
        fprintf(stderr, "guard_bench: %s: %s\n", file, PlatformLastFailure());
        exit(1);
    }
    PlatformReleaseDecoded(&decoded);
    return Milliseconds(start);
}

double InProcess(const char* file) {
    auto start = std::chrono::steady_clock::now();
    FILE* in = fopen(file, "rb");
    if (!in) {
        fprintf(stderr, "guard_bench: cannot open %s; run it in the run folder\n", file);
        exit(1);
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(in);
    PlatformDecodeOutput out;
    std::string why;
    PlatformDecodeRequest request = RequestFor(file);
    bool decoded = request.kind == kDecodeMesh
                       ? PlatformDecodeMeshBytes(bytes.data(), bytes.size(), request, &out, &why)
                       : PlatformDecodeImageBytes(bytes.data(), bytes.size(), request, &out, &why);
    if (!decoded) {
        fprintf(stderr, "guard_bench: %s: %s\n", file, why.c_str());
        exit(1);
    }
    return Milliseconds(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    // The broker is forked first, as the program forks it, before any decoder ran here.
    PlatformStartDecoderBroker();
    if (argc > 2) std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, atoi(argv[2]))));
    std::vector<std::vector<double>> brokered(9), inProcess(9);
    std::vector<double> brokeredAll, inProcessAll;
    for (int round = 0; round < rounds; ++round) {
        double b = 0, p = 0;
        for (int i = 0; i < 9; ++i) {
            brokered[i].push_back(Guarded(files[i]));
            inProcess[i].push_back(InProcess(files[i]));
            b += brokered[i].back();
            p += inProcess[i].back();
        }
        brokeredAll.push_back(b);
        inProcessAll.push_back(p);
    }
    printf("median of %d rounds, ms     in-process   guarded   first guarded round\n", rounds);
    for (int i = 0; i < 9; ++i)
        printf("%-26s %11.2f %9.2f %21.2f\n", files[i], Median(inProcess[i]), Median(brokered[i]),
               brokered[i][0]);
    double p = Median(inProcessAll), b = Median(brokeredAll);
    printf("%-26s %11.2f %9.2f %21.2f\n", "all nine", p, b, brokeredAll[0]);
    printf("the guard adds %.1f ms to the nine loads (median), %.1f ms in the first round\n", b - p,
           brokeredAll[0] - p);
    return 0;
}
