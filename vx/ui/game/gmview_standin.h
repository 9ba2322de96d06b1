// Stand-ins of the game view and of the game UI's services until they are
// built: the game view "GmView" (game-frame child 6) drives the agent views
// and draws them with the current map from the game camera's view
// (vx/ui/game/gmcam.h), which follows the focus agent (a camera circling the
// map's first start point until the game camera made a view); the
// agent under the mouse is highlighted and becomes the target on a left
// click; it answers the camera query, does the per-frame work the root
// frame hands it while it is shown (the agent views' update, which steps
// the agents' time; downloads, text, the message queue's flush interval),
// and otherwise notes what it is asked under a label in the screen's bottom
// band, as the account screens' stand-ins do (vx/ui/uistandin.h).
// The label names the controlled character and its shown position, renewed
// every frame. A cinematic's start and end switch the game camera's
// cinematic mode. The texts over agents (its children) are placed once a
// frame after the camera.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/frame.h"

// Asks the game view for its camera: it writes the eye, the field of view
// and the look-at point through the pointers (preset by the asker).
constexpr u32 UI_MSG_CAMERA_QUERY = 0x1000006e;
struct GmCameraQuery {
    MathVec3 *position;
    float *fov;
    MathVec3 *lookAt;
};

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// The game view's label as last built.
const char16_t *GmStandinGetLabel();
// The agent under the mouse in the last frame, 0 for none.
u32 GmStandinGetPicked();
