// The broker of the guarded decoding (Linux build only): the process that forks the workers.
// It decodes a tiny sample of each kind once, so that its workers inherit the libraries' state
// instead of building it, and keeps one worker forked ahead, waiting for the next file. In the
// program it is the decoder process (decode/main.cpp); in the tests and fuzzers a fork of the
// process itself (PlatformStartDecoderBroker, decode/client.h).
#pragma once

// The broker's loop on its socket to the program, until the program is gone.
[[noreturn]] void PlatformRunDecoderBroker(int socket);
