// The game's four looks of the engine progress bar: the action bar (four
// textured looks with a bright pulse), the coloured bar (a fill and a marker
// whose colours blend), the thin bar (a three-pixel line that flashes and
// settles on a damped spring) and the stat bar (health-style bars in nine
// looks and eight team colours, with rate arrows, a reduced maximum and
// marks). Each keeps its object in its class parameter slot, draws by adding
// models to the bar's content layers when the engine bar asks (its message
// 78) and drops its cached layers when the bar changes (79).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "engine/frame/framemodel.h"
#include "engine/gr/grmaterial.h"

// Own messages of the skins.
enum : u32 {
    UI_PROGRESS_MSG_80 = 80, // action: pulse 0; coloured: border colour; thin: flash; stat: mark bit 0
    UI_PROGRESS_MSG_81 = 81, // action: pulse 1; coloured: fill colour; thin: colour; stat: reduced maximum
    UI_PROGRESS_MSG_82 = 82, // action: skin; coloured and stat: rate-arrow count
    UI_PROGRESS_MSG_83 = 83, // stat: mark bit 1
    UI_PROGRESS_MSG_84 = 84, // stat: skin
    UI_PROGRESS_MSG_85 = 85, // stat: colour id
    // The skin's state: the argument the skin's procedure, the answer its
    // state record (below); 1 when answered.
    UI_PROGRESS_MSG_GET_STATE = 0x7FFFFF00,
};

constexpr u32 UI_CTL_PROGRESS_ACTION_SKINS = 4;
constexpr u32 UI_CTL_PROGRESS_STAT_SKINS = 9;
constexpr u32 UI_PROGRESS_COLOR_IDS = 8;
constexpr u32 FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
constexpr u32 FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18;
constexpr u32 FILL_SOURCE_INDICES = 18;

constexpr float UI_PROGRESS_ACTION_FADE = 0.3f;
constexpr float UI_PROGRESS_STAT_FADE = 0.2f;
constexpr float UI_PROGRESS_BLEND = 0.5f;
constexpr float UI_PROGRESS_THIN_SMOOTH = 0.5f;

// An image cut for bars: left of column A the filled look, right of column
// B the empty look.
struct UiProgressFillSource {
    HGrMaterial material;
    float u0, v0, u1, v1;
    float width, height; // texels
    float edgeA, edgeB;
};

// Geometry of a fill model: up to four columns of two vertices, up to three
// quads.
struct UiProgressFillGeometry {
    FrameModelVertex vertices[8];
    u16 indices[18];
    u32 vertexCount;
    u32 indexCount;
};

// The fill model's geometry for a ratio 0..1 over the bar rectangle.
void UiProgressFillBuild(const UiProgressFillSource &source, const MathRect &rect, float ratio,
                         UiProgressFillGeometry *out);
// value / max, 0 when max is 0.
float UiProgressRatio(u32 value, u32 max);
// Smooth fade f(t, d): 1 at t = 0, 0 at t = d, 1 for d <= 0.
float UiProgressFade(float t, float d);
// Colour blend over UI_PROGRESS_BLEND seconds: `to` at t = 0, `from` at 0.5.
u32 UiProgressBlend(float t, u32 from, u32 to);
// One step of the thin bar's critically damped follow of its flash level.
void UiProgressSpringStep(float *level, float *velocity, float target, float smoothTime, float dt);

int UiCtlProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlProgressColorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlProgressThinProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlProgressStatProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- State, for the screens' tests ---------------------------------------------

struct UiProgressActionState {
    float opacity;
    float fadeTime;
    u32 previousSource; // UI_CTL_PROGRESS_ACTION_SKINS: none
    u32 currentSource;
    float pulseTime;
    float pulseAlpha;
    u32 pulseKind; // 2: none
};
struct UiProgressThinState {
    float level;
    float velocity;
    u32 color;
    float foregroundWidth; // the foreground quad's length, pixels
};
struct UiProgressStatState {
    float fadeTime;
    u32 previousSource; // FILL_SOURCE_INDICES: none
    u32 currentSource;
    u32 skin;
    u32 colorId;
    u32 reducedMax; // 0xFFFFFFFF: none set
    i32 arrows;
};
bool UiProgressGetActionState(FrameId frameId, UiProgressActionState *out);
bool UiProgressGetThinState(FrameId frameId, UiProgressThinState *out);
bool UiProgressGetStatState(FrameId frameId, UiProgressStatState *out);
struct UiProgressColorState {
    u32 border; // the colours shown now
    u32 fill;
};
bool UiProgressGetColorState(FrameId frameId, UiProgressColorState *out);
