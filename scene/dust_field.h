// Creation of the dust field: dustCount particles at random places in the cube of half-edge
// dustRange around the world origin, drawn from the runtime's rand after the seed is set.
#pragma once

// t = r / 32767 for one rand() r (0 to 32767), mapped to a + (b - a) t.
float RandomRange(float a, float b);

// t = r / 32767 for one rand() r, mapped to t x 12.56636 - 6.28318 radians.
float RandomAngle();

// Appends dustCount particles to dustParticles (none when dustCount is 0 or negative).
void CreateDustField();
