// Orientation and camera. The attitude lives only in the rotation block of viewMatrix; each
// frame turns it by the three rates (radians per 1/60 s, scaled by 60 / framesPerSecond) about
// the ship's own axes, rebuilds viewMatrix = translation(position) * rotation, and derives the
// ship's world-space axes (forward +Z, right +X, down -Y) that thrust uses next frame.
#pragma once

// Start-up: identity view (eye at the origin looking along +Z, +Y up) and the start axes.
void ResetCamera();

// Turns the attitude held in viewMatrix by this frame's rates and rebuilds viewMatrix.
void TurnViewMatrix();

// axisForward, axisRight and axisDown from the rotation TurnViewMatrix just built.
void DeriveShipAxes();

// The frame's camera stage: TurnViewMatrix, the view transform to the device, DeriveShipAxes.
void UpdateCamera();
