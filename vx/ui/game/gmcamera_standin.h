// Stand-in of the game camera's settings until the game view is built: the
// field of view and the rotation speed are kept for tests to read.
#pragma once

#include "base/rtl/types.h"

void GmApiSetCameraFov(float fov);
void GmApiSetCameraRotateSpeed(float speed);

// --- Tests only ----------------------------------------------------------------
float GmCameraStandinGetFov();
float GmCameraStandinGetRotateSpeed();
// Field of view 0 and speed 0 (nothing set).
void GmCameraStandinReset();
