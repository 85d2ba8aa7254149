// The reason the last failing call of the layer gave, for the one-line message the app prints
// (Linux build only). Both processes record their failures here: the program (window, device,
// loaders) and the decoder process (the guarded decoding), which links nothing else of the layer.
#pragma once

void PlatformSetFailure(const char* format, ...);
const char* PlatformLastFailure();
