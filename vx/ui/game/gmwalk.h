// The movement control: turns the player's movement keys and mouse into
// movement requests for the controlled character. Walking forward and
// backward, strafing, turning, auto-run (a double tap of forward), turning
// round (a double tap of backward), walking towards the cursor while the left
// button is held, walking forward with both buttons, and walking to a clicked
// ground point. One set of module state, driven by the game view: it passes
// key commands, mouse buttons and positions here and calls GmWalkUpdate every
// frame. The character client sends the requests; the control only switches
// the camera's walking modes (3 cursor steering, 4 key movement, 6 mouse
// walk) as they start and stop.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "vx/char/cli/chclicontext.h"

// The key commands the control takes.
enum : u32 {
    GMWALK_KEY_STRAFE_LEFT = 145,
    GMWALK_KEY_STRAFE_RIGHT = 146,
    GMWALK_KEY_TURN_LEFT = 162,
    GMWALK_KEY_TURN_RIGHT = 163,
    GMWALK_KEY_BACKWARD = 172,
    GMWALK_KEY_FORWARD = 173,
    GMWALK_KEY_TURN_AROUND = 177,
    GMWALK_KEY_AUTO_RUN = 183,
};

// The mouse buttons as the control keeps them: the left one arms a mouse
// walk; the right one with the left walks forward.
enum : u32 {
    GMWALK_BUTTON_LEFT = 0x1,
    GMWALK_BUTTON_MIDDLE = 0x2,
    GMWALK_BUTTON_RIGHT = 0x4,
};

// The controlled player (0 none): the control is reset first.
void GmWalkSetAgent(u32 playerId);
// The map was left: reset, and no player, no flags.
void GmWalkShutdown();
// Nothing held, nothing pending; the camera's walking modes off.
void GmWalkReset();
// Whether double taps count (the player's preference).
void GmWalkSetDoubleTap(u32 on);

// Key commands: registered on the game view, each call answers 1 when the
// control took the command.
void GmWalkRegisterKeys(FrameId view);
u32 GmWalkOnKeyDown(u32 key);
u32 GmWalkOnKeyUp(u32 key);
void GmWalkTurnAround();

// Every frame, with the seconds since the last one.
void GmWalkUpdate(float seconds);
// Another action takes over the character: key movement is held back until
// the next movement key or mouse event, and auto-run ends.
void GmWalkStop();
void GmWalkCancelAutoRun();
// The cursor-steering offset; (0, 0) ends the steering.
void GmWalkSetCursor(const MathVec2 &offset);

// The mouse, in the view's screen points.
void GmWalkBeginMouseMove(float x, float y);
void GmWalkMouseButtonDown();
void GmWalkMouseMove(float x, float y);
// `buttons`: the held buttons (GMWALK_BUTTON_*); `force` wakes a stopped
// control.
void GmWalkMouseButtons(u32 buttons, u32 force);
void GmWalkMouseButtonUp();

// Developer commands: walk to the ground under the screen point, or to the
// map's mission start point `index`.
void GmWalkClickToMove(float x, float y);
void GmWalkMoveToMapPoint(u32 index);
// The world actions walk the character to a point: key movement stops.
void GmWalkMoveToPoint(const CharMapPosition &point);

// --- Tests only ----------------------------------------------------------------
struct GmWalkTestState {
    u32 playerId;
    u32 autoRun, forward, backward, strafeLeft, strafeRight, turnLeft, turnRight;
    u32 stopped;
    u32 mouseButtons;
    u32 mouseWalking;
    float lastRate;
};
void GmWalkTestGetState(GmWalkTestState *out);
