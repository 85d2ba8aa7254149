// Developer previews: the start view and a warp view rendered from the written asset files.
#pragma once

#include <string>

bool WritePreviews(const std::string& assetDir, const std::string& previewDir);
