// The character doll: a frame that shows one character model inside the
// interface. It builds a player composite from a packed appearance (or
// shows a composite it is given), dresses it in the items of the nine
// equipment slots, lights it with two fixed lights, optionally draws an
// animated background ring behind it, and looks at it with a camera that
// circles the model at a fixed distance. The player turns the model with
// the mouse and, when the window names a part of the body to look at,
// zooms onto that part with vertical drags and the wheel.
//
// Windows that show a character (the appearance pickers of character
// creation, dye and stylist windows, portraits) create a frame of this
// class and drive it with the messages below; classes built on the doll
// take their own message ids from GM_DOLL_MSG_EX on.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Frame styles the doll reads.
enum : u32 {
    GM_DOLL_STYLE_BACKGROUND = 0x1000,   // the background ring
    GM_DOLL_STYLE_HALF_RESOLUTION = 0x2000, // the composite's textures at half resolution
    GM_DOLL_STYLE_FIT_HEIGHT = 0x4000,   // the model is scaled to 72 units tall
    GM_DOLL_STYLE_SEPARATE_BACK = 0x8000, // the background is drawn apart from the model
    GM_DOLL_STYLE_SKELETON_2 = 0x10000,  // the composite's second skeleton
    GM_DOLL_STYLE_NO_ITEMS = 0x20000,    // item-slot changes are ignored
};

// Messages.
enum : u32 {
    GM_DOLL_MSG_DELAY = 70,          // const float *: seconds the animation holds still
    GM_DOLL_MSG_APPEARANCE = 71,     // value: packed appearance word
    GM_DOLL_MSG_BACKGROUND = 72,     // const GmDollBackgroundColor *
    GM_DOLL_MSG_HIDE_PARTS = 73,     // value: hidden-parts mask
    GM_DOLL_MSG_COMPOSITE = 74,      // const HComposite * or null: show that composite
    GM_DOLL_MSG_COMPOSITE_CLOSE = 75, // the same, with the narrow field of view on focus parts
    GM_DOLL_MSG_ITEM = 76,           // const GmDollItem *
    GM_DOLL_MSG_CONTROL = 77,        // const GmDollControl *
    GM_DOLL_MSG_OPACITY = 78,        // const float *: 0..1
    GM_DOLL_MSG_COLORS = 79,         // const u32[GM_DOLL_COLOR_WORDS] or null
    GM_DOLL_MSG_TEAM_COLOR = 80,     // value: team colour id
    GM_DOLL_MSG_FLAGS = 81,          // const GmDollFlagsChange *
    GM_DOLL_MSG_POSE = 82,           // const GmDollPose *
    GM_DOLL_MSG_COMPOSITE_ITEM = 83, // const GmDollCompositeItem *
    GM_DOLL_MSG_EX = 84,             // the first id left to classes built on the doll
};
// Notifications to the parent: a mouse press and the hover, with the
// mouse record as param1.
enum : u32 {
    GM_DOLL_NOTIFY_MOUSE_DOWN = 6,
    GM_DOLL_NOTIFY_HOVER = 7,
};

// Doll flags (message 81).
enum : u32 {
    GM_DOLL_FLAG_DEFAULT_COLORS = 0x01,
    GM_DOLL_FLAG_HIDE_SLOT_4 = 0x02,
    GM_DOLL_FLAG_HIDE_SLOT_7 = 0x04,
    GM_DOLL_FLAG_HIDE_SLOT_8 = 0x08,
};

constexpr u32 GM_DOLL_SLOTS = 9;
// The colour record of message 79: the words of a tabard's emblem.
constexpr u32 GM_DOLL_COLOR_WORDS = 7;
// Focus parts (rows of the focus table); GM_DOLL_FOCUS_NONE for none.
constexpr u32 GM_DOLL_FOCUS_ROWS = 14;
constexpr u32 GM_DOLL_FOCUS_NONE = 14;
constexpr u32 GM_DOLL_POSE_WHOLE = 6; // the whole figure
constexpr u32 GM_DOLL_POSE_FIT = 3;   // the figure fitted to the frame
// The art of the doll's own cursor and of the background ring.
constexpr u32 GM_DOLL_FILE_CURSOR = 122693;
constexpr u32 GM_DOLL_FILE_BACKGROUND_A = 122669;
constexpr u32 GM_DOLL_FILE_BACKGROUND_B = 122670;
// Composite ids of message 83 at or above this are not items.
constexpr u32 GM_DOLL_COMPOSITE_ITEM_LIMIT = 3803;

// The camera: its distance from the look-at point, the height of the
// look-at point, the resting field of view (52 degrees) and the narrow one.
constexpr float GM_DOLL_DISTANCE = 110.0f;
constexpr float GM_DOLL_LOOK_HEIGHT = 40.12f;
constexpr float GM_DOLL_LOOK_HEIGHT_FIT = 34.0f;
constexpr float GM_DOLL_FOV = 0.9075712f;
constexpr float GM_DOLL_FOV_CLOSE = 0.1745329f;
constexpr float GM_DOLL_FAR = 250.0f;
constexpr float GM_DOLL_FIT_HEIGHT = 72.0f;

struct GmDollBackgroundColor {
    u32 color; // ARGB; its bytes lowest first are the four components
    u32 immediate;
};
struct GmDollItem {
    u32 itemId;
    u32 slot;
    u32 color;
};
struct GmDollControl {
    u32 rotate;       // mouse rotation allowed
    u32 customCursor; // the doll's own cursor art
    u32 focusPart;    // GM_DOLL_FOCUS_NONE for none
};
struct GmDollFlagsChange {
    u32 mask;
    u32 value;
};
struct GmDollPose {
    u32 pose;
    u32 snap;
};
struct GmDollCompositeItem {
    u32 compositeId;
    u32 colorByte; // nonzero: the colour word is a custom dye
    u32 colorWord;
};

int GmDollProc(const FrameMsgHdr &hdr, void *msg, void *out);

// One row of the focus table: the action point the camera looks at, the
// height offset of the point when the model lacks it, the field of view
// (infinity: fit the model), the camera's height offset, and whether the
// action point's direction turns the model.
struct GmDollFocus {
    u32 actionPoint;
    float heightOffset;
    float fov;
    float cameraHeight;
    u32 useDirection;
};
const GmDollFocus &GmDollGetFocus(u32 row);

// The camera's eye for a yaw, look-at point, zoom (0 whole body .. 1 fully
// on the focus part) and the focus part's camera height offset: at zoom 0
// the eye is GM_DOLL_DISTANCE away and 7 degrees above the look-at point,
// at zoom 1 level with it, raised by the offset.
MathVec3 GmDollCameraEye(float yaw, const MathVec3 &lookAt, float zoom, float focusHeight);

// --- Inside the interface and tests ---------------------------------------------------
// The doll's state now.
struct GmDollState {
    u32 appearance;
    u32 hiddenParts;
    u32 focusPart, pose, pendingPose, posed;
    u32 rotateEnabled, closeFov, flags, teamColor;
    u32 items[GM_DOLL_SLOTS], itemColors[GM_DOLL_SLOTS];
    float rotation, rotationTarget;
    float zoom, zoomTarget;
    float fov, fovTarget;
    MathVec3 lookAt, lookAtTarget;
    float delay;
    u32 hasBackground, hasPlayer, hasModel, showsGiven;
    float backgroundColor[4], backgroundOpacity;
    u32 renderedModels; // the doll's renderer models the last draw updated
    u32 drawnModels;    // all it drew, the background ring included
};
u32 IGmDollGetState(FrameId doll, GmDollState *state);
// The composite the doll shows (no new reference), or null.
void *IGmDollGetComposite(FrameId doll);
// The renderer model of the background ring and the doll's two lights.
void *IGmDollGetRing(FrameId doll);
void *IGmDollGetLight(FrameId doll, u32 index);
