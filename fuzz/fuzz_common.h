// Shared by the harnesses: the input as a real file (the guarded loaders read files), and the
// checks every answer of the guard must pass.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/decode/client.h"
#include "platform/decode/records.h"
#include "platform/failure/failure.h"

// The input written to one scratch file of this process, named with the given extension.
inline const char* InputAsFile(const uint8_t* data, size_t size, const char* extension) {
    static std::string path;
    if (path.empty()) {
        const char* dir = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
        path = std::string(dir) + "/fuzz_input_" + std::to_string(getpid()) + extension;
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size && fwrite(data, 1, size, file) != size) abort();
    if (fclose(file) != 0) abort();
    return path.c_str();
}

// A refusal is one non-empty printable line: what the program prints after the file's name.
inline void CheckReason(const char* reason) {
    size_t length = strlen(reason);
    if (length == 0) abort();
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(reason[i]) < 32 && reason[i] != '\t') abort();
}
