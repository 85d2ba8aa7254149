// The dust cloud texture (drawn additively, so black is see-through) and the hull texture.
#pragma once

#include <string>

constexpr int kDustImageSize = 512;

bool WriteDustCloud(const std::string& dir);
bool WriteShipShade(const std::string& dir);
