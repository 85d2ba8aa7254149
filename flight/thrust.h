// Thrust and translation: six thrusters along the ship's own axes, ramped per frame (no frame
// time enters), keypad 5 damps the velocity. position is the negated world position, so a
// push that drives the ship toward world direction u subtracts u * level from velocity.
#pragma once

// Thruster levels, each 0 up to thrustMax plus less than one thrustStep, per frame.
extern float thrustForwardLevel, thrustBackwardLevel;
extern float thrustLeftLevel, thrustRightLevel;
extern float thrustUpLevel, thrustDownLevel;

// Dampening, then the six thrusters (8, 2, 9, 3, 4, 6); last step of ApplyFlightControls.
void UpdateThrust();

// position += velocity, once every frame.
void IntegratePosition();
