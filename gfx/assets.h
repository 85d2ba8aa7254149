// Asset loading: the four meshes, the material of the ship's file, and the five images, all
// read once at start-up from the working directory.
#pragma once

// Loads every asset. Returns false, after printing one line naming the file and the reason,
// when a file is missing or unreadable or "Ship1.x" carries no material.
bool LoadAssets();
