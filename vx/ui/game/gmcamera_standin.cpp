// Stand-in of the game camera's settings.
#include "vx/ui/game/gmcamera_standin.h"

namespace {

// Both values have static storage, so they read 0 before any setter runs, the same state that the
// reset function below restores.
float s_fov;
float s_rotateSpeed;

} // namespace

void GmApiSetCameraFov(float fov) {
    s_fov = fov;
}

void GmApiSetCameraRotateSpeed(float speed) {
    s_rotateSpeed = speed;
}

float GmCameraStandinGetFov() {
    return s_fov;
}

float GmCameraStandinGetRotateSpeed() {
    return s_rotateSpeed;
}

void GmCameraStandinReset() {
    s_fov = 0;
    s_rotateSpeed = 0;
}
