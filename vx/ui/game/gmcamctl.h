// The camera's controllers: the camera keeps exactly one, built for the kind
// its mode requests choose. Each frame the controller computes a look-at base
// point, a facing direction, a smoothing tension and the zoom limits, sets
// the rig's targets and runs the rig update; it also answers rotation, zoom
// and effect events.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "vx/ui/game/gmcamrig.h"

// Input flags of OnInput.
enum : u32 {
    GMCAM_INPUT_ZOOM = 2,
    GMCAM_INPUT_ROTATE = 4,
};

class GmCamController {
public:
    virtual ~GmCamController() = default;
    // One frame; 0 when the followed agent is gone (no view produced).
    virtual u32 Update(GmCamRig *rig, float dt, u32 agent) = 0;
    virtual void OnEffectAdded(u32 skill) {}
    // Just before the controller is deleted.
    virtual void Leave(GmCamRig *rig) {}
    virtual void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v);
    virtual void OnWheel(GmCamRig *rig, i32 notches);
    virtual void OnEffectRemoved(u32 skill) {}
};

// The base rotate and zoom input and the base wheel.
void GmCamBaseInput(GmCamRig *rig, u32 flags, const MathVec2 &v);
void GmCamBaseWheel(GmCamRig *rig, i32 notches);

// A new controller of `kind` (kinds of gmcam.h), started on the rig.
// `agent` and `marker` are the followed agent and map marker, `lockAgent`
// the agent the follow controllers turn towards.
GmCamController *GmCamCreateController(u32 kind, GmCamRig *rig, u32 agent, u32 marker, u32 lockAgent);

// The free camera's keys (engine key codes); 1 when the key was handled.
u32 GmCamFreeKeyDown(u32 key);
u32 GmCamFreeKeyUp(u32 key);
// The free camera's keys as registered for the game view, in order.
const u32 *GmCamFreeKeys(u32 *count);

// --- Tests only ----------------------------------------------------------------
u32 GmCamIsFirstPerson();
// First person off, zoom-out intent 0, free keys 0, free speed factor 1.
void GmCamControllersReset();
u32 GmCamGetFreeKeyBits();
float GmCamGetFreeSpeedFactor();
