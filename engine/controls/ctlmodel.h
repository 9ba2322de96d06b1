// Controls that show renderer models in the interface.
//
// The drag-model control shows one ready-made renderer model in its content
// (the picture that follows the mouse while an item or a skill is dragged);
// it takes no mouse input. The 3-D model control loads a model file,
// animates it, lights it with one directional light and draws it with its
// own camera and perspective in the frame's cached drawing pass: its owner
// gives it FRAME_STYLE_VIEWPORT and sets eye, target, light and model right
// after creating it. Until it has a model with renderer models, a light and
// a camera that looks somewhere, it draws nothing.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/controls/ctlbase.h"
#include "engine/gr/grmodel.h"

// --- Drag model ------------------------------------------------------------------------

// Record: a pointer to the model handle (null empties the control).
constexpr u32 CTL_DRAGMODEL_MSG_SET_MODEL = CTL_MSG_FIRST + 0;
// The content layer of the model, repainted with layer 5.
constexpr u32 CTL_DRAGMODEL_LAYER = 4;

// Create parameter: null, or a pointer to a model handle.
int CtlDragModelProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The control keeps its own reference to the model (none for null).
void CtlDragModelSetModel(FrameId frameId, HGrModel model);

// --- 3-D model -------------------------------------------------------------------------

enum : u32 {
    CTL_3DMODEL_MSG_SET_EYE = CTL_MSG_FIRST + 0,    // MathVec3: camera position
    CTL_3DMODEL_MSG_SET_LIGHT = CTL_MSG_FIRST + 1,  // Ctl3dModelLight
    CTL_3DMODEL_MSG_SET_MODEL = CTL_MSG_FIRST + 3,  // const char16_t *: the model file name
    CTL_3DMODEL_MSG_PLAY = CTL_MSG_FIRST + 4,       // Ctl3dModelPlayRecord
    CTL_3DMODEL_MSG_SET_TARGET = CTL_MSG_FIRST + 5, // MathVec3: camera target
};

struct Ctl3dModelLight {
    u8 secondColor[3]; // RGB
    float secondIntensity;
    MathVec3 direction;
    u8 firstColor[3]; // RGB
    float firstIntensity;
};

struct Ctl3dModelPlayRecord {
    u32 flags;
    u32 sequenceId;
};

// The camera: field of view (pi / 6) and far plane, and its up direction.
constexpr float CTL_3DMODEL_FOV = 0.5235988f;
constexpr float CTL_3DMODEL_FAR = 1000.0f;
// The flags and blit-texture count the control's models are made with.
constexpr u32 CTL_3DMODEL_CREATE_FLAGS = 50;

int Ctl3dModelProc(const FrameMsgHdr &hdr, void *msg, void *out);
void Ctl3dModelSetEye(FrameId frameId, const MathVec3 &eye);
void Ctl3dModelSetTarget(FrameId frameId, const MathVec3 &target);
// Both intensities 0 remove the light.
void Ctl3dModelSetLight(FrameId frameId, const MathVec3 &direction, const u8 *firstColor,
                        const u8 *secondColor, float firstIntensity, float secondIntensity);
// The file name is formatted from `format` and the arguments (260
// characters at most).
void Ctl3dModelSetModel(FrameId frameId, const char16_t *format, ...);
void Ctl3dModelPlay(FrameId frameId, u32 flags, u32 sequenceId);
