// The pop-in of an effect's icon: a short-lived child frame that plays one
// image model once more, fading in while it grows from a quarter size,
// overshoots and settles at full size. Three key tracks drive it (opacity,
// position, scale); when the longest has ended the frame tells its parent
// (GM_EFFECT_POPIN_NOTIFY_ENDED), which shows its own icon again and destroys
// the frame. The effect entries and the damage monitor's rows use it.
#pragma once

#include "engine/frame/framemsg.h"
#include "engine/gr/grmodel.h"

// How a key is reached from the key before it, t running 0 to 1 over the
// segment.
enum : u32 {
    GM_POPIN_STEP = 0,     // the earlier key's value holds
    GM_POPIN_LINEAR = 1,   // a + (b - a) t
    GM_POPIN_EASE_IN = 2,  // a + (b - a) t^3
    GM_POPIN_EASE_OUT = 3, // a + (b - a) t^(1/3)
};

// A key of a scalar track (opacity, scale) and of the position track: the
// seconds since the key before (the first key is at 0 whatever it holds),
// the interpolation that reaches it, its value.
struct GmPopInScalarKey {
    float duration;
    u32 interpolation;
    float value;
};
struct GmPopInVectorKey {
    float duration;
    u32 interpolation;
    float x, y;
};
static_assert(sizeof(GmPopInScalarKey) == 12 && sizeof(GmPopInVectorKey) == 16, "the keys' sizes");

// The create value (copied, keys included): the image model (the frame keeps
// a duplicate handle), the rectangle of its quad {x0, y0, x1, y1} (x1 > x0,
// y1 > y0), the size that the scale multiplies, and the three tracks, each
// of at least one key.
struct GmEffectPopInCreate {
    HGrModel model;
    float rect[4];
    float baseSize[2];
    const GmPopInScalarKey *opacityKeys;
    u32 opacityCount;
    const GmPopInVectorKey *positionKeys;
    u32 positionCount;
    const GmPopInScalarKey *scaleKeys;
    u32 scaleCount;
};

// With this style the size and the position are fractions of the parent's
// client size.
constexpr u32 GM_EFFECT_POPIN_STYLE_FRACTIONS = 0x1000;
// The style the effect entries create it with: fractions, and drawn over its
// siblings.
constexpr u32 GM_EFFECT_POPIN_STYLES = 0x1080;
// The content layer the model is drawn in.
constexpr u32 GM_EFFECT_POPIN_LAYER = 5;
// Notification to the parent when the last track has ended (parameters 0, 0).
constexpr u32 GM_EFFECT_POPIN_NOTIFY_ENDED = 6;

// The effect entries' tracks: opacity 0 to 1 over 0.2 s, easing out; the
// centre throughout; scale from a quarter to 4 (or 1.6 for the small
// variant) over 0.2 s, easing out, and back to 1 at 0.5 s, easing in.
extern const GmPopInScalarKey GM_EFFECT_POPIN_OPACITY[2];
extern const GmPopInVectorKey GM_EFFECT_POPIN_CENTRE[1];
extern const GmPopInScalarKey GM_EFFECT_POPIN_SCALE[3];
extern const GmPopInScalarKey GM_EFFECT_POPIN_SCALE_SMALL[3];

int GmEffectPopInProc(const FrameMsgHdr &hdr, void *msg, void *out);

// What the frame shows now: its time, its tracks' length, and the opacity,
// position and scale at that time. False for a frame that is no pop-in.
struct GmEffectPopInState {
    float time;
    float length;
    float opacity;
    float x, y;
    float scale;
};
bool GmEffectPopInGetState(FrameId frame, GmEffectPopInState *out);
