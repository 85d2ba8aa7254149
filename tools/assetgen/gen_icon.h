// The program's icon for desktop menus: a round window on the sky of the scene, rendered from
// the written asset files at the usual icon-theme sizes.
#pragma once

#include <string>

// The icon sizes in pixels, as the hicolor theme's folders name them.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Writes DIR/<n>x<n>/apps/spaceflight.png (RGBA) for every size in kIconSizes from the images
// in assetDir/images. Prints a one-line message and returns false on failure.
bool WriteIcons(const std::string& assetDir, const std::string& iconDir);
