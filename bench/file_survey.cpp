// Files players bring, each through the guarded decoding as the program loads it: one line a
// file with what it became (a mesh's faces, corners, materials, first material and the z range
// of its positions; an image's size, alpha and mean texel; a hash of the whole record, to tell
// two builds' records apart) or the one line of reason it was refused for, and the milliseconds
// it took. Exits 1 when a file crashed the decoder, ran into its time limit or was stopped by
// its sandbox, or its record is not valid: every other outcome is a file's own.
// Usage: file_survey FILE... (".x" files are meshes, every other file an image).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decode/client.h"
#include "platform/decode/records.h"
#include "platform/failure/failure.h"

namespace {

bool IsMesh(const std::string& file) {
    std::string tail = file.size() >= 2 ? file.substr(file.size() - 2) : file;
    return tail == ".x" || tail == ".X";
}

void DescribeMesh(const uint8_t* data, size_t size) {
    using namespace mesh_record;
    RecordHead head;
    if (size < sizeof head) {
        printf("mesh: a record shorter than its head\n");
        return;
    }
    std::memcpy(&head, data, sizeof head);
    const Corner* corners = reinterpret_cast<const Corner*>(data + sizeof head);
    float low = 1e30f, high = -1e30f;
    for (uint64_t i = 0; i < head.corners; ++i) {
        low = std::min(low, corners[i].position[2]);
        high = std::max(high, corners[i].position[2]);
    }
    printf("mesh: %llu faces, %llu corners, %llu materials",
           static_cast<unsigned long long>(head.faces), static_cast<unsigned long long>(head.corners),
           static_cast<unsigned long long>(head.materials));
    if (head.materials) {
        MaterialEntry first;
        std::memcpy(&first, data + sizeof head + head.corners * sizeof(Corner) + head.faces * sizeof(Face),
                    sizeof first);
        const Colors& c = first.colors;
        printf(", first diffuse %.2f %.2f %.2f %.2f specular %.2f %.2f %.2f power %.1f", c.diffuse[0],
               c.diffuse[1], c.diffuse[2], c.diffuse[3], c.specular[0], c.specular[1], c.specular[2],
               c.power);
    }
    printf(", z %.2f to %.2f", low, high);
}

void DescribeImage(const uint8_t* data, size_t size) {
    PlatformImageHead head;
    std::memcpy(&head, data, sizeof head);
    double sum[4] = {};
    const size_t texels = (size - sizeof head) / 4;
    for (size_t i = 0; i < texels; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += data[sizeof head + i * 4 + c];
    printf("image: %ux%u, %s, mean R G B A %.1f %.1f %.1f %.1f", head.width, head.height,
           head.alpha ? "alpha" : "opaque", sum[0] / texels, sum[1] / texels, sum[2] / texels,
           sum[3] / texels);
}

// FNV-1a, 64 bits.
uint64_t HashOf(const uint8_t* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    int broken = 0;
    double slowest = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        PlatformDecodeRequest request;
        request.kind = IsMesh(file) ? kDecodeMesh : kDecodeImage;
        request.largestTexture = 8192;
        const auto start = std::chrono::steady_clock::now();
        PlatformDecoded decoded;
        const bool loaded = PlatformDecodeFile(file.c_str(), request, &decoded);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        slowest = std::max(slowest, ms);
        printf("%s | %.0f ms | ", file.c_str(), ms);
        if (!loaded) {
            const std::string why = PlatformLastFailure();
            const bool guardStopped = why.find("decoder crashed") != std::string::npos ||
                                      why.find("took longer than") != std::string::npos ||
                                      why.find("sandbox stopped it") != std::string::npos;
            broken += guardStopped;
            printf("%s%s\n", guardStopped ? "BROKE THE DECODER: " : "refused: ", why.c_str());
            continue;
        }
        const bool valid = request.kind == kDecodeMesh
                               ? PlatformMeshRecordValid(decoded.data, decoded.size)
                               : PlatformImageRecordValid(decoded.data, decoded.size, 8192);
        if (!valid) {
            printf("BROKE THE DECODER: its record is not valid\n");
            ++broken;
        } else {
            if (request.kind == kDecodeMesh) DescribeMesh(decoded.data, decoded.size);
            else DescribeImage(decoded.data, decoded.size);
            printf(", record %016llx\n",
                   static_cast<unsigned long long>(HashOf(decoded.data, decoded.size)));
        }
        PlatformReleaseDecoded(&decoded);
    }
    printf("%d files, the slowest %.0f ms, %d broke the decoder\n", argc - 1, slowest, broken);
    return broken ? 1 : 0;
}
