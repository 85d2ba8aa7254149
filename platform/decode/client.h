// Guarded decoding of asset files (Linux build only): the mesh and texture loaders hand a file to
// a short-lived worker process and get back its decoded data, or one reason why not.
//
// Asset files are outside input, and the libraries that decode them (Assimp, libpng, libjpeg,
// SDL2's BMP reader) were not made for hostile bytes. So each file is decoded in a worker with
// limits: 1 GB of address space beyond what it has when its file arrives, kDecodeSeconds of CPU
// and, from then, of wall time, no core file. A crash, a hang or a limit becomes a reason ("the
// file is damaged: the decoder crashed"); the libraries' own messages go into a pipe and become
// part of the reason, never the terminal. The decoder writes its bytes straight into a memfd
// the caller created; once the worker is done the memfd is sealed against any change, and only
// then read and mapped.
//
// Workers are forked from a broker that PlatformStartDecoderBroker forks at process entry, while
// the program still has one thread: forking the program itself once OpenGL's driver threads run
// would copy a process whose locks those threads may hold. The broker decodes a tiny sample of
// each kind once, so that its workers inherit the libraries' state instead of building it, and
// keeps one worker forked ahead, waiting for the next file. In the program the broker is a
// process of its own, the decoder process, which alone loads the decoding libraries. Without a
// broker (test programs, fuzzers) the caller forks the worker itself.
//
// Under AddressSanitizer the address-space limit cannot work (the shadow memory alone is
// terabytes of address space), so there the supervisor watches the worker's resident memory
// instead and kills it past 1 GB.
//
// The rooms of it: this file, the caller's side; decode/broker.h, the broker; decode/worker.h,
// the worker, its supervisor and the decoders it runs; decode/wire.h, what passes between the
// processes; decode/limits.h; decode/records.h, what the worker hands back; decode/checks.h, the
// checks of a file before any decoder sees it; decode/sandbox.h, what the broker and a worker
// may still do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/decode/limits.h"
#include "platform/decode/wire.h"

// The decoded bytes, mapped read-only until PlatformReleaseDecoded.
struct PlatformDecoded {
    const uint8_t* data = nullptr;
    size_t size = 0;
    void* mapping = nullptr;
    size_t mappingSize = 0;
};

// Called, when set, by the caller once per file while the worker decodes it (after the request
// went out, before the caller waits for the answer): work of the program's own that can overlap
// the decode. It must not decode files itself; one that does gets a worker forked directly.
extern void (*platformWhileDecoding)();

// Called, when set, before the caller forks a worker itself (a process with decoders of its
// own, or a decode from inside platformWhileDecoding): it ends the caller's passing threads,
// whose locks a forked child would inherit held.
extern void (*platformBeforeWorkerFork)();

// Starts the broker. Called once at process entry, before any thread starts. Where the decoders
// are linked in (tests, fuzzers, the decoder process) it is a fork of this process; in the
// program, which has none, it is the decoder process (decoderPath, or "spaceflight-decoder"
// beside the program's own executable file), so that the decoding libraries are never even
// loaded into the program. When that file cannot be run, every decode fails with that reason.
void PlatformStartDecoderBroker(const char* decoderPath = nullptr);
// Ends the program's decoder process (and with it its spare worker) while it has nothing to
// decode: the device calls it at each Present, so it is gone once start-up has loaded the
// assets and the font; a decode after that starts the decoder process again. A process with
// decoders of its own keeps its broker.
void PlatformEndIdleDecoder();
// Decodes fileName in a worker. True with the decoded bytes; false with the reason recorded
// (PlatformSetFailure): missing, unreadable, a directory or special file, empty, too large,
// refused by the decoder, or the worker crashed, ran too long or needed too much memory.
bool PlatformDecodeFile(const char* fileName, const PlatformDecodeRequest& request,
                        PlatformDecoded* decoded);
// The same for bytes the caller has (a font request): they reach the worker as its file.
bool PlatformDecodeBytes(const void* bytes, size_t size, const PlatformDecodeRequest& request,
                         PlatformDecoded* decoded);
void PlatformReleaseDecoded(PlatformDecoded* decoded);

namespace decode {

// The program's checks of what it hears from its decoder process, for the tests and fuzzers.
// Whether the broker's answer (which came with `descriptors` descriptors) is one a broker
// gives; its texts are cut to end within their fields either way.
bool AnswerIsSound(WorkerOutcome* outcome, int descriptors);
// Turns a worker's end (its texts ending within their fields, as a worker of the program's own
// leaves them and AnswerIsSound cuts them) and its record in resultFd (sealed here) into
// decoded bytes or one reason (PlatformSetFailure); only what the record's head names is mapped.
bool TakeResult(const WorkerOutcome& outcome, int resultFd, PlatformDecoded* decoded);

}  // namespace decode
