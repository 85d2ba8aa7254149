// The generation of the one live GL context: what every GL object of the layer is checked
// against before it is deleted or used (see d3d9/internal.h).
#include "platform/d3d9/internal.h"

namespace {

// The generation of the one live GL context (0: none), and the last one given. A resource
// deletes its GL objects only while the context they were made in lives.
unsigned liveGeneration = 0;
unsigned lastGeneration = 0;

}  // namespace

unsigned PlatformBeginGlGeneration() { return liveGeneration = ++lastGeneration; }

void PlatformEndGlGeneration() { liveGeneration = 0; }

bool PlatformGlAlive(unsigned generation) {
    return generation != 0 && generation == liveGeneration;
}

bool PlatformGlLive() { return liveGeneration != 0; }
