// The pregame screen "UiPregame" (game-frame child 5): the 3-D scene behind
// the log-in page, the character-select page with the account's characters
// standing in the scene, and the character type page that starts a new
// character. It owns the scene's models, lights and music, an orbit camera
// whose values follow their targets through critically damped springs, the
// character slots with their models, and the characters whose files are
// still downloading. One pregame exists at a time.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/frame/frame.h"

class UiChModel;
struct GcCharacterInfo;
class UiChSummary;

// A critically damped spring of one value and of two values.
struct SmoothDamp {
    float smoothTime;
    float value;
    float target;
    float velocity;
};
struct SmoothDamp2 {
    float smoothTime;
    float value[2];
    float target[2];
    float velocity[2];
};
// One step of `t` seconds towards the target; the two values share one
// damping factor.
void MathSmoothDamp(SmoothDamp *spring, float t);
void MathSmoothDamp2(SmoothDamp2 *spring, float t);

// Camera states: the log-in scene (turning slowly, no mouse), two views of
// character creation, and character select.
enum : u32 {
    UI_PREGAME_CAMERA_LOGIN = 0,
    UI_PREGAME_CAMERA_CREATE_WIDE = 1,
    UI_PREGAME_CAMERA_CREATE_CLOSE = 2,
    UI_PREGAME_CAMERA_CHAR_SELECT = 3,
};
// What the mouse may move in a camera state.
enum : u32 {
    UI_PREGAME_MOUSE_PITCH = 0x1,
    UI_PREGAME_MOUSE_YAW = 0x2,
    UI_PREGAME_MOUSE_ZOOM = 0x4,
};
u32 UiPregameMousePermission(u32 cameraState);

// The look-at target and the eye of the orbit camera with yaw, pitch,
// distance and offset (horizontal offset, height) around the centre. The
// scene's up is (0, 0, -1).
void UiPregameComputeCamera(float yaw, float pitch, float distance, const float offset[2], const MathVec3 &centre,
                            MathVec3 *eye, MathVec3 *target);

// Children of the pregame by control code.
enum : i32 {
    UI_PREGAME_CHILD_LOGIN = 0,
    UI_PREGAME_CHILD_CHAR_SELECT = 1,
    UI_PREGAME_CHILD_CHAR_TYPE = 2,
    UI_PREGAME_CHILD_DOWNLOAD_STATUS = 3,
};

// The character-select page's notification 7: one account character with
// the model made for it; either may be none, which adds an empty slot.
struct UiPregameCharacterEntry {
    const GcCharacterInfo *record;
    UiChModel *model;
};

// Frame messages of the character-select page that the pregame sends.
enum : u32 {
    UI_CHAR_SELECT_MSG_QUERY_HIGHLIGHT = 70, // answer: i32 slot or -1
    UI_CHAR_SELECT_MSG_PLAY = 71,            // const char16_t *name: select it, then play
    UI_CHAR_SELECT_MSG_SET_HIGHLIGHT = 72,   // the slot's name or none
    UI_CHAR_SELECT_MSG_STORE_CLOSED = 73,
};

int UiPregameProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Shows the character-select page and turns the camera to it.
void UiPregameShowCharSelect(FrameId frame);
// Sets the camera state and its spring targets.
void UiPregameSetCameraState(u32 state);
// Sets the offset spring's target so that the focused character fits the
// view, with the pending composites updated first when asked.
void UiPregameUpdateOffset(u32 updateComposites);
// Dresses the slot's model from the summary, or queues it until its files
// are in the archive.
void UiPregameLoadModel(u32 slot, const UiChSummary *summary);

// The scene's state, for tests.
struct UiPregameCamera {
    u32 state;
    SmoothDamp pitch;
    SmoothDamp yaw;
    SmoothDamp distance;
    SmoothDamp fov;
    SmoothDamp2 offset;
    MathVec3 centre;
    MathVec3 forward;
    float modelHeight;
    float modelExtents[2];
    i32 highlighted;
    i32 charCreation;
    i32 createSlot;
    u32 slotCount;
    u32 deferredCount;
};

// --- Tests only ----------------------------------------------------------------
// False without a pregame.
bool UiPregameTestGetCamera(UiPregameCamera *camera);
// The slot's model and name; false when out of range.
bool UiPregameTestGetSlot(u32 slot, UiChModel **model, const char16_t **name);
