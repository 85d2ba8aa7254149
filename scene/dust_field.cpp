#include "scene/dust_field.h"

#include "state/settings.h"
#include "scene/dust_particle.h"

// t stays double; the sums are formed in double and only the result is stored as a float.
float RandomRange(float a, float b) {
    double t = rand() / 32767.0;
    return (float)(a + (b - a) * t);
}

float RandomAngle() {
    double t = rand() / 32767.0;
    return (float)(t * 12.56636f - 6.28318f);
}

void CreateDustField() {
    for (int i = 0; i < dustCount; ++i) {
        D3DXVECTOR3 center, drift, rotation, spin;
        // The order of the draws fixes which random number goes where.
        spin.x = RandomRange(dustSpinMin, dustSpinMax);
        rotation.z = RandomAngle();
        rotation.y = RandomAngle();
        rotation.x = RandomAngle();
        drift.z = RandomRange(dustDriftMin, dustDriftMax);
        drift.y = RandomRange(dustDriftMin, dustDriftMax);
        drift.x = RandomRange(dustDriftMin, dustDriftMax);
        center.z = RandomRange(dustRange, -dustRange);
        center.y = RandomRange(dustRange, -dustRange);
        center.x = RandomRange(dustRange, -dustRange);
        spin.y = 0.0f;
        spin.z = 0.0f;
        dustParticles.push_back(new DustParticle(center, drift, rotation, spin, dustScale,
                                                 dustMesh, textures[4]));
    }
}
