// The game camera and the walking goal as a new process has them, for tests
// whose pictures or traces follow from the camera: an earlier test's zoom,
// turn or controller would otherwise move the eye.
#pragma once

#include "vx/char/cli/chclimove.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmcamctl.h"

// The field of view 75 degrees, the rotation speed 1, a new rig without
// controllers and no walking goal.
inline void CameraStateReset() {
    GmCamSetFov(75);
    GmCamSetRotateSpeed(1);
    GmCamConstruct();
    GmCamReset();
    GmCamControllersReset();
    CharCliMoveReset();
}
