// The colour pick control: a grid of colour swatches of which the player
// chooses one (item colours in character creation, dyes, tabard colours).
// Each swatch is a button child (code = its index) that grows smoothly
// from 0.85 to the whole of its cell while hot or selected and shrinks
// back after.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"

// Control messages.
enum : u32 {
    GM_CTL_COLOR_MSG_GET_SELECTION = 70, // out i32: the selected swatch or -1
    GM_CTL_COLOR_MSG_SELECT = 71,        // value: swatch index (below the colour count)
    GM_CTL_COLOR_MSG_SET_COLORS = 72,    // GmCtlColorPickColors *
};
// Notification to the parent when the player picks a swatch; param1 is
// the new selection.
constexpr u32 GM_CTL_COLOR_NOTIFY_CHANGED = 6;
constexpr u32 GM_CTL_COLOR_NO_SELECTION = 0xFFFFFFFF;

// Messages of a swatch: its images (GmCtlColorSwatchImages *), and its
// drawn scale of its cell now (out float).
constexpr u32 GM_CTL_COLOR_SWATCH_MSG_SET_IMAGES = 81;
constexpr u32 GM_CTL_COLOR_SWATCH_MSG_GET_SCALE = 82;

// The art of the swatch frames: four 32 x 32 images in 128 x 32; image 0
// the plain frame, 2 the lit frame, 3 the base the colours tint (a red of
// hue 0, which a colour's hue turns: a white base would stay white).
constexpr u32 GM_CTL_COLOR_FILE_SWATCH = 175123;
enum : u32 {
    GM_CTL_COLOR_IMAGE_FRAME = 0,
    GM_CTL_COLOR_IMAGE_FRAME_LIT = 2,
    GM_CTL_COLOR_IMAGE_BASE = 3,
};
constexpr u32 GM_CTL_COLOR_SWATCH_DIM = 32;

// A swatch's drawn size relative to its cell: the resting and the hot
// scales, and the spring's smoothing time.
constexpr float GM_CTL_COLOR_SCALE_REST = 0.85f;
constexpr float GM_CTL_COLOR_SCALE_HOT = 1.0f;
constexpr float GM_CTL_COLOR_SPRING_SECONDS = 0.075f;

// Create parameter.
struct GmCtlColorPickCreate {
    const u32 *colors;         // packed item colours, or colour table ids with `palette`
    u32 palette;               // non-zero: colours are colour table ids
    HFrameImageList highlight; // shown on swatch 0 instead of its colour (image 0); may be null
    u32 colorCount;
    u32 rows;
    u32 selection; // GM_CTL_COLOR_NO_SELECTION for none
};
// Message 72's argument: as many colours as the control has swatches.
struct GmCtlColorPickColors {
    const u32 *colors;
    u32 selection;
};
struct GmCtlColorSwatchImages {
    HFrameImageList frames;
    HFrameImageList colors;
    HFrameImageList highlight;
};

int GmCtlColorPickProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmCtlColorSwatchProc(const FrameMsgHdr &hdr, void *msg, void *out);

// One step of the swatches' critically damped spring: moves *current
// towards target over dt seconds with the smoothing time, carrying
// *velocity.
void GmCtlColorSpringStep(float *current, float *velocity, float target, float smoothTime, float dt);
// A swatch's drawn scale of its cell now (times 0.85 while at rest).
float GmCtlColorSwatchScale(FrameId swatch);
