// The game's progress bar looks.
#include "vx/ui/controls/uiprogress.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/frame.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtrans.h"
#include "vx/const/const.h"

// --- The fill model ------------------------------------------------------------

float UiProgressRatio(u32 value, u32 max) {
    // A bar without a maximum counts as empty, which also avoids the division by zero. A value
    // above the maximum counts as full: 150 of 100 gives 1.
    if (!max)
        return 0;
    const double ratio = (double)value / (double)max;
    return (float)(ratio > 1 ? 1 : ratio);
}

// Slides the source art along the bar so that its edge band, the texels from edgeA to edgeB, lands
// where the progress ends, and cuts the art at the bar's ends. Where the art is too short to reach
// an end, its outermost texel column is drawn out to fill the rest. The result is two to four
// columns of vertices joined by quads, so `out` needs room for 8 vertices and 18 indices.
void UiProgressFillBuild(const UiProgressFillSource &source, const MathRect &rect, float ratio,
                         UiProgressFillGeometry *out) {
    const float x0 = rect.x0, x1 = rect.x1;
    // The sign decides where the band rests at 0 and 1. With 180 and 186 it is 6 wide and stays
    // inside the bar, from x0..x0+6 to x1-6..x1. With 6 and 5 it is -1, and the band lies just
    // outside: x0-1..x0 when empty, x1..x1+1 when full.
    const float s = source.edgeB - source.edgeA;
    const float p = std::round(x0 + (x1 - x0 - s) * ratio);
    const float l = std::fmin(p, p + s);
    const float r = std::fmax(p, p + s);
    // The bar positions of the art's left and right edges. For width 256, edges 180 and 186, a bar
    // from 0 to 206 and ratio 0.5, p is 100, the band is 100..106, a is -80 and b is 176.
    const float a = l - source.edgeA;
    const float b = r + (source.width - source.edgeB);
    const float du = source.u1 - source.u0;
    // The visible part of the art. In the example above c1 is 0 and c2 is 176, so the art starts
    // at u = 80 / 256 = 0.3125 and ends at u = 1.
    const float c1 = std::fmax(x0, a);
    const float c2 = std::fmin(x1, b);
    struct Column {
        float x, u;
    };
    Column columns[4];
    u32 count = 0;
    // Fills the stretch left of the art with the u0 column. The example skips this, since a lies
    // left of the bar, but takes the one on the right from 176 to 206: three columns, 6 vertices
    // and 12 indices.
    if (x0 < a)
        columns[count++] = {x0, source.u0};
    columns[count++] = {c1, source.u0 + du * (c1 - a) / source.width};
    columns[count++] = {c2, source.u1 - du * (b - c2) / source.width};
    if (b < x1)
        columns[count++] = {x1, source.u1};
    out->vertexCount = count * 2;
    for (u32 i = 0; i < count; ++i) {
        // Even vertices lie on y1 and odd ones on y0; the index table relies on this pairing.
        out->vertices[2 * i] = {columns[i].x, rect.y1, 0, columns[i].u, source.v0};
        out->vertices[2 * i + 1] = {columns[i].x, rect.y0, 0, columns[i].u, source.v1};
    }
    static const u16 INDICES[18] = {0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3, 4, 6, 5, 6, 7, 5};
    // The table holds three quads in order from left to right, so fewer columns simply use a
    // shorter part of it.
    out->indexCount = (count - 1) * 6;
    for (u32 i = 0; i < out->indexCount; ++i)
        out->indices[i] = INDICES[i];
}

// Eases from 0 to 1 as the time left `t` runs from `d` down to 0, along 3u^2 - 2u^3. Half the time
// left gives 0.5 and a quarter left gives about 0.84. Passing elapsed time instead makes it run
// from 1 to 0. A duration of zero or less counts as finished.
float UiProgressFade(float t, float d) {
    if (d <= 0)
        return 1;
    // Past either end the curve would turn back; it stays at its end value.
    float u = 1 - t / d;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    const float f = 3 * u * u - 2 * u * u * u;
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

// `t` is the time left, so a full UI_PROGRESS_BLEND shows `from` and zero shows `to`. Each of the
// four bytes, alpha included, is mixed by itself: halfway from 0x00 to 0xFF is 127.5, rounded to
// 0x80.
u32 UiProgressBlend(float t, u32 from, u32 to) {
    if (t <= 0)
        return to;
    if (t >= UI_PROGRESS_BLEND)
        return from;
    const float f = UiProgressFade(t, UI_PROGRESS_BLEND);
    u32 color = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float c0 = (float)((from >> shift) & 0xFF);
        const float c1 = (float)((to >> shift) & 0xFF);
        const float c = c0 + (c1 - c0) * f;
        color |= (u32)std::lround(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
    }
    return color;
}

// Moves the level towards the target like a critically damped spring and carries the velocity over
// to the next step. `smoothTime` must not be zero. With level 1, target 0, velocity 0, smoothTime
// 1 and dt 0.5, w is 2, k is 0.375, the new level is 0.75 and the new velocity -0.75.
void UiProgressSpringStep(float *level, float *velocity, float target, float smoothTime, float dt) {
    const float w = 2 / smoothTime;
    const float x = w * dt;
    // Approximates e^-x by the first terms of the series for e^x. For positive x it stays between
    // 0 and 1, so a long frame cannot make the spring blow up.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float c = *level - target;
    const float tmp = (*velocity + w * c) * dt;
    *level = target + (c + tmp) * k;
    *velocity = (*velocity - w * tmp) * k;
}

namespace {

// --- Shared art ------------------------------------------------------------------

constexpr u32 ACTION_FILES[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420, 205421, 205422};
constexpr u32 ACTION_FRAME_FILE = 205424;
constexpr u32 ACTION_PULSE_FILES[2] = {205423, 205425};
constexpr u32 COLOR_BASE_FILE = 198581;
constexpr u32 COLOR_MARKER_FILE = 198582;
constexpr u32 COLOR_BORDER_FILE = 198583;
constexpr u32 STAT_FILES[10] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205436};
constexpr u32 STAT_TEAM_FILE = 205435;
constexpr u32 STAT_BORDER_FILE = 205438;
constexpr u32 STAT_BORDER_WIDE_FILE = 205437;
constexpr u32 STAT_MARK_FILES[3] = {205439, 205440, 205441}; // bit 0, bit 1, both
constexpr u32 RATE_ARROW_FILE = 31522;
constexpr u32 TEXT_COLOR = 0xFFF0F0F0;
constexpr u32 PLACEHOLDER_EMPTY = 0xFFFF00FF;
constexpr u32 PLACEHOLDER_FILLED = 0xFF800080;
constexpr u32 TEXT_ALIGN = FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE;
// Text is left out when the bar is lower than this share of the font height: a font 20 high needs
// a bar of about 17.
constexpr float TEXT_MIN_LINES = 0.85f;

enum : u32 {
    STAT_STYLE_ARROWS_WIDE = 0x8000, // text unclipped
    STAT_STYLE_WIDE_BORDER = 0x10000,
    STAT_STYLE_DIM = 0x20000,
};

// Returns the caller's buffer so that the call can stand inside an argument list; the buffer must
// live until that call is done.
const char16_t *ArchiveName(u32 fileId, char16_t name[ARCHIVE_FILE_NAME_CHARS]) {
    FormatArchiveFileId(fileId, name);
    return name;
}

HGrMaterial ArtMaterial(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    return FrameArtMaterial(ArchiveName(fileId, name), GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS | FRAME_ART_ALPHA_ARGS);
}

// Fills an empty source; the width, height and edge band are in texels of the art. A source that
// still holds a material is refused, because overwriting it would lose the reference.
// ReleaseSource empties the whole struct, so a class can be registered again afterwards.
void BuildSource(UiProgressFillSource *source, u32 fileId, float w, float h, float a, float b) {
    if (source->material)
        AssertFail("!fillSource->material", __FILE__, __LINE__);
    source->material = ArtMaterial(fileId);
    source->u0 = 0;
    source->v0 = 0;
    source->u1 = 1;
    source->v1 = 1;
    source->width = w;
    source->height = h;
    source->edgeA = a;
    source->edgeB = b;
    if (!source->material)
        AssertFail("ptr->material", __FILE__, __LINE__);
}

void ReleaseSource(UiProgressFillSource *source) {
    if (source->material)
        HandleRelease(source->material);
    *source = {};
}

// The sources belong to the classes, not to single bars: they are built on class register, shared
// by the bars and released on class unregister.
UiProgressFillSource s_actionSources[UI_CTL_PROGRESS_ACTION_SKINS];
UiProgressFillSource sm_fillBaseFillSource;
UiProgressFillSource sm_fillMarkerFillSource;
UiProgressFillSource s_statSources[FILL_SOURCE_INDICES];
HFrameImageList sm_rateArrowImageList;
u32 sm_referenceCount;
HGrModel sm_whiteRectangleModel;

// The coloured and the stat class share one image list. The first of them to register creates it
// and the last to unregister releases it, so each add must be matched by one release.
void RateArrowsAddRef() {
    if (sm_referenceCount++ == 0) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        sm_rateArrowImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {10, 16}, {32, 16},
                                                            ArchiveName(RATE_ARROW_FILE, name), 2);
    }
}

void RateArrowsRelease() {
    ASSERT(sm_referenceCount > 0);
    if (--sm_referenceCount == 0 && sm_rateArrowImageList) {
        HandleRelease(sm_rateArrowImageList);
        sm_rateArrowImageList = nullptr;
    }
}

// A frame model from geometry; the material stays the caller's.
HGrModel MakeModel(const FrameModelVertex *vertices, u32 vertexCount, const u16 *indices, u32 indexCount,
                   HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FRAME_MODEL_FVF, vertices, indexCount, indices, 0);
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT(model);
    GrModelSetTag(model, FRAME_MODEL_TAG);
    GrModelSetLayer(model, FRAME_MODEL_LAYER);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    HandleRelease(geoset);
    return model;
}

// The returned model is the caller's to release; the local handle on the material is dropped here.
HGrModel ColorQuad(const MathRect &rect, u32 color) {
    HGrMaterial material = GrBuildColorMaterialEx(color, FRAME_MATERIAL_FLAGS, 0);
    HGrModel model = FrameModelCreateQuad(rect, {0, 0}, {1, 1}, material);
    HandleRelease(material);
    return model;
}

// The fill of a source, or the placeholder when there is none.
HGrModel FillModel(const UiProgressFillSource *source, const MathRect &rect, float ratio) {
    if (!source || !source->material) {
        // Placeholder: the whole rectangle and, over it, the filled part.
        HGrModel models[2] = {ColorQuad(rect, PLACEHOLDER_EMPTY),
                              ColorQuad({rect.x0, rect.y0, rect.x0 + (rect.x1 - rect.x0) * ratio, rect.y1},
                                        PLACEHOLDER_FILLED)};
        GrModelRelease(models[1]);
        return models[0];
    }
    // The material is shared by the bars that use this source, so callers set colour and alpha on
    // the returned model and leave the material alone.
    UiProgressFillGeometry g;
    UiProgressFillBuild(*source, rect, ratio, &g);
    return MakeModel(g.vertices, g.vertexCount, g.indices, g.indexCount, source->material);
}

// Adds a model to a layer (the layer keeps its own reference) and keeps the
// caller's when asked.
void AddModel(FrameId frameId, HGrModel model, u32 layer, bool vertical, HGrModel *keep = nullptr) {
    if (!model)
        return;
    // BarRect turned the rectangle of an upright bar on its side, and the model was built from
    // that; this turns the result back.
    if (vertical)
        CtlProgressRotateModels(1, &model);
    FrameAddModels(frameId, 1, &model, layer);
    // With `keep`, the caller's reference passes into that slot and the model from the previous
    // paint is released. The slot's owner can then change colour or alpha between paints, and must
    // release it on destroy.
    if (keep) {
        if (*keep)
            GrModelRelease(*keep);
        *keep = model;
    } else {
        GrModelRelease(model);
    }
}

// Widens the rectangle by an amount for each side, with y pointing up. A rectangle 0, 0, 100, 16
// grown by 3, 3, 4, 2 becomes -3, -3, 104, 18.
MathRect Grown(const MathRect &r, float left, float down, float right, float up) {
    return {r.x0 - left, r.y0 - down, r.x1 + right, r.y1 + up};
}

// Square art drawn in nine parts with the same margin on each side. The calls here use half the
// art's side as the margin, 16 of 32 or 8 of 16.
HGrModel StretchedArt(u32 fileId, const MathRect &rect, float edge, u32 artSide) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    const float margins[4] = {edge, edge, edge, edge};
    return FrameModelCreateNinePart(rect, margins, ArchiveName(fileId, name), {artSide, artSide}, GR_TEXOP_BLEND,
                                    FRAME_ART_CLAMP_ARGS | FRAME_ART_ALPHA_ARGS);
}

// Rate arrows around the bar's centre, cut at the bar's ends.
void AddRateArrows(FrameId frameId, const MathRect &bar, i32 count, float height, float textWidth, u32 layer) {
    // Zero is not a valid count: the paint routines test for it before they call. The sign gives
    // the direction, with negative arrows going left from the centre and positive ones right.
    ASSERT(count != 0);
    ASSERT(height > 0);
    ASSERT(textWidth >= 0);
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    ASSERT(bar.x0 <= bar.x1 && bar.y0 <= bar.y1);
    if (!sm_rateArrowImageList)
        return;
    const float w = 10.0f / 16.0f * height;
    const u32 n = (u32)(count < 0 ? -count : count);
    const float c = (bar.x0 + bar.x1) / 2;
    // The space between the two inner starting points: one arrow width on either side of the text,
    // or three widths when there is no text.
    const float gap = textWidth > 0 ? 2 * w + textWidth : 3 * w;
    const float y0 = (bar.y0 + bar.y1 - height) / 2;
    for (u32 i = 0; i < n; ++i) {
        float left;
        if (count < 0) {
            // Prefers the place beside the text but moves outwards or inwards as needed to leave
            // room for all n arrows and one spare width. With height 16, w is 10; on a bar from 0
            // to 200 with text 30 wide, two negative arrows take 65..75 and 55..65, and two
            // positive ones 125..135 and 135..145.
            const float right = std::fmax(bar.x0 + (n + 1) * w, c - gap / 2) - i * w;
            left = right - w;
        } else {
            left = std::fmin(bar.x1 - (n + 1) * w, c + gap / 2) + i * w;
        }
        // On a bar too short for the whole row even the first arrow can fall outside, and then
        // none is drawn.
        if (left < bar.x0 || left + w > bar.x1)
            break;
        const float rect[4] = {left, y0, left + w, y0 + height};
        FrameAddImage(frameId, rect, sm_rateArrowImageList, count < 0 ? 0 : 1, layer, nullptr);
    }
}

// Gives upright bars a rectangle lying on its side, so the fill and border code only has to deal
// with bars that run along x. Whoever uses it must pass `vertical` on to AddModel, which turns the
// models back.
MathRect BarRect(const CtlProgressDraw &draw, bool *vertical) {
    MathRect rect = {draw.frameRect[0], draw.frameRect[1], draw.frameRect[2], draw.frameRect[3]};
    *vertical = CtlProgressRectIsVertical(rect);
    if (*vertical)
        CtlProgressRotateRect(&rect);
    return rect;
}

// Text is drawn only on lying bars, and only when they are high enough for the font.
bool TextFits(FrameId frameId, const CtlProgressDraw &draw, bool vertical) {
    return draw.text && !vertical && draw.height >= TEXT_MIN_LINES * FrameGetFontHeight(frameId);
}

void AddText(FrameId frameId, const CtlProgressDraw &draw, const float rect[4], u32 fontFlags) {
    FrameSendTextMessage(frameId, CTL_PROGRESS_MSG_TEXT, draw.text, 0xFFFFFFFF, rect, TEXT_ALIGN, fontFlags, TEXT_COLOR,
                         nullptr, nullptr);
}

// The order is left, bottom, right, top.
void AnswerInsets(void *out, float l, float b, float r, float t) {
    if (!out)
        AssertFail("clientBorder", __FILE__, __LINE__);
    float *insets = (float *)out;
    insets[0] = l;
    insets[1] = b;
    insets[2] = r;
    insets[3] = t;
}

// A bar takes the full width it is offered. A height of 0 asks for the font height plus 2; the
// thin bar passes its fixed 3.
void Measure(FrameId frameId, void *msg, float height) {
    FrameMsgMeasure &m = *(FrameMsgMeasure *)msg;
    m.size[0] = m.availWidth;
    m.size[1] = height > 0 ? height : FrameGetFontHeight(frameId) + 2;
}

template <class T>
T *Object(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    return (T *)*hdr.param;
}

template <class T>
void CreateObject(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    *hdr.param = (unsigned_ptr) new T;
}

// Names CtlProgressProc as the base of the four bar classes, so messages they pass to
// FrameCallBaseProc go on to it.
int QueryBase(void *msg) {
    *((FrameMsgQueryBase *)msg)->baseProc = CtlProgressProc;
    return 0;
}

// --- Action bar ------------------------------------------------------------------

struct ActionBar {
    float opacity = 1;
    // Time left in the skin fade; zero means no fade is running.
    float fadeTime = 0;
    u32 previous = UI_CTL_PROGRESS_ACTION_SKINS;
    u32 current = UI_CTL_PROGRESS_ACTION_SKINS;
    float pulseTime = 0;
    float pulseAlpha = 0;
    // 0 or 1 picks the pulse art; 2 means no pulse is running.
    u32 pulseKind = 2;
    u32 skin = UI_CTL_PROGRESS_ACTION_SKINS;
    // The bar's own reference to the last painted pulse, kept so that ActionTick can change its
    // alpha without a repaint.
    HGrModel pulseModel = nullptr;
    // Mirrors the tick subscription, so ActionTicking subscribes and unsubscribes once per change.
    bool ticking = false;
};

const UiProgressFillSource *ActionSource(u32 index) {
    return index < UI_CTL_PROGRESS_ACTION_SKINS ? &s_actionSources[index] : nullptr;
}

u32 Alpha(float a) {
    const float v = a * 255;
    return (u32)std::lround(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Must be called after each change to fadeTime or pulseKind; it keeps the frame subscribed to
// ticks exactly as long as one of the two is running.
void ActionTicking(const FrameMsgHdr &hdr, ActionBar *bar) {
    const bool want = bar->fadeTime > 0 || bar->pulseKind != 2;
    if (want != bar->ticking) {
        bar->ticking = want;
        if (want)
            FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        else
            FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
    }
}

void ActionPaint(const FrameMsgHdr &hdr, ActionBar *bar, const CtlProgressDraw &draw) {
    bool vertical;
    const MathRect rect = BarRect(draw, &vertical);
    const float ratio = UiProgressRatio(draw.current, draw.max);
    const u32 alpha = Alpha(bar->opacity);
    // Bit n of `layers` asks for content layer n: 0x10 is layer 4, 0x100 is layer 8. The same bits
    // are used when layers are cleared, so the mask and the layer passed to AddModel must be kept
    // in step.
    if (draw.layers & 0x10) {
        HGrModel m = FillModel(ActionSource(bar->current), rect, ratio);
        GrModelSetAlpha(m, alpha);
        AddModel(hdr.frameId, m, 4, vertical);
    }
    // The old skin lies over the new one and fades out, while the new one below is drawn at the
    // bar's full opacity from the start.
    if ((draw.layers & 0x20) && bar->fadeTime > 0 && ActionSource(bar->previous)) {
        HGrModel m = FillModel(ActionSource(bar->previous), rect, ratio);
        GrModelSetAlpha(m, Alpha((1 - UiProgressFade(bar->fadeTime, UI_PROGRESS_ACTION_FADE)) * bar->opacity));
        AddModel(hdr.frameId, m, 5, vertical);
    }
    if ((draw.layers & 0x40) && TextFits(hdr.frameId, draw, vertical)) {
        // The text sits one unit lower than the bar's rectangle.
        const float text[4] = {draw.frameRect[0], draw.frameRect[1] - 1, draw.frameRect[2], draw.frameRect[3] - 1};
        AddText(hdr.frameId, draw, text, 0x40);
    }
    const MathRect around = Grown(rect, 3, 3, 4, 2);
    if (draw.layers & 0x100) {
        HGrModel m = StretchedArt(ACTION_FRAME_FILE, around, 16, 32);
        GrModelSetAlpha(m, alpha);
        AddModel(hdr.frameId, m, 8, vertical);
    }
    if ((draw.layers & 0x200) && bar->pulseKind < 2) {
        HGrModel m = StretchedArt(ACTION_PULSE_FILES[bar->pulseKind], around, 16, 32);
        GrModelSetAlpha(m, Alpha(bar->opacity * bar->pulseAlpha));
        AddModel(hdr.frameId, m, 9, vertical, &bar->pulseModel);
    }
}

void ActionTick(const FrameMsgHdr &hdr, ActionBar *bar, float dt) {
    if (bar->fadeTime > 0) {
        bar->fadeTime -= dt;
        if (bar->fadeTime <= 0) {
            bar->fadeTime = 0;
            // While the fade runs only the old skin's layer is redrawn; at the end both fill
            // layers are cleared.
            FrameClearContentLayers(hdr.frameId, 0x30);
        } else {
            FrameClearContentLayers(hdr.frameId, 0x20);
        }
    }
    if (bar->pulseKind != 2) {
        bar->pulseTime += dt;
        if (bar->pulseTime >= 1.2f) {
            bar->pulseKind = 2;
            FrameClearContentLayers(hdr.frameId, 0x200);
        } else {
            // The pulse rises for 0.2 seconds and falls for the next 1.0. The rise passes the time
            // left, the fall the time elapsed, which reverses the curve: the alpha is 0.5 at 0.1
            // seconds, 1 at 0.2 and 0.5 again at 0.7.
            bar->pulseAlpha = bar->pulseTime < 0.2f ? UiProgressFade(0.2f - bar->pulseTime, 0.2f)
                                                    : UiProgressFade(bar->pulseTime - 0.2f, 1.0f);
            if (bar->pulseModel)
                GrModelSetAlpha(bar->pulseModel, Alpha(bar->opacity * bar->pulseAlpha));
        }
    }
    ActionTicking(hdr, bar);
}

} // namespace

int UiCtlProgressProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return QueryBase(msg);
    case FRAME_MSG_CLASS_REGISTER:
        for (u32 i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i)
            BuildSource(&s_actionSources[i], ACTION_FILES[i], 256, 16, 180, 186);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        for (UiProgressFillSource &source : s_actionSources)
            ReleaseSource(&source);
        break;
    case FRAME_MSG_CREATE:
        CreateObject<ActionBar>(hdr);
        FrameSetTextStyle(hdr.frameId, 21);
        break;
    case FRAME_MSG_DESTROY:
        if (ActionBar *bar = Object<ActionBar>(hdr)) {
            if (bar->pulseModel)
                GrModelRelease(bar->pulseModel);
            delete bar;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_QUERY_MARGINS:
        AnswerInsets(out, 4, 2, 4, 2);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(hdr.frameId, msg, 0);
        return 0;
    case FRAME_MSG_OPACITY: {
        ActionBar *bar = Object<ActionBar>(hdr);
        // No argument means fully opaque. The cleared layers are 4, 5, 8 and 9, the ones painted
        // with the opacity; the text layer 6 is left alone.
        bar->opacity = msg ? *(const float *)msg : 1;
        FrameClearContentLayers(hdr.frameId, 0x330);
        break;
    }
    case FRAME_MSG_TICK:
        ActionTick(hdr, Object<ActionBar>(hdr), ((const FrameMsgTick *)msg)->seconds);
        break;
    case CTL_PROGRESS_MSG_DRAW:
        ActionPaint(hdr, Object<ActionBar>(hdr), *(const CtlProgressDraw *)msg);
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
        const u32 bits = FrameMsgValue(msg);
        u32 layers = 0;
        if (bits & 3)
            layers |= 0x30;
        if (bits & 4)
            layers |= 0x40;
        if (layers)
            FrameClearContentLayers(hdr.frameId, layers);
        return 0;
    }
    case UI_PROGRESS_MSG_GET_STATE:
        // The message carries the address of the asked class's procedure. Only that class fills
        // `out`, because each class writes a different struct; a request for another class goes on
        // to the base.
        if (msg == (void *)UiCtlProgressProc) {
            const ActionBar *bar = Object<ActionBar>(hdr);
            *(UiProgressActionState *)out = {bar->opacity,  bar->fadeTime,   bar->previous, bar->current,
                                             bar->pulseTime, bar->pulseAlpha, bar->pulseKind};
            return 1;
        }
        break;
    case UI_PROGRESS_MSG_80:
    case UI_PROGRESS_MSG_81: {
        ActionBar *bar = Object<ActionBar>(hdr);
        // Message 80 starts pulse 0 and message 81 pulse 1. A pulse already running is cut off and
        // starts again from alpha 0.
        bar->pulseKind = hdr.msgId - UI_PROGRESS_MSG_80;
        bar->pulseTime = 0;
        bar->pulseAlpha = 0;
        ActionTicking(hdr, bar);
        FrameClearContentLayers(hdr.frameId, 0x200);
        return 0;
    }
    case UI_PROGRESS_MSG_82: {
        ActionBar *bar = Object<ActionBar>(hdr);
        const u32 skin = FrameMsgValue(msg);
        // The bound itself is allowed and means no skin.
        if (!(skin <= UI_CTL_PROGRESS_ACTION_SKINS))
            AssertFail("skin <= UI_CTL_PROGRESS_ACTION_SKINS", __FILE__, __LINE__);
        if (skin == bar->skin)
            return 0;
        bar->skin = skin;
        bar->previous = bar->current;
        bar->current = skin;
        // A fade needs real art on both sides, so a change from or to no skin switches at once. A
        // change in the middle of a fade starts a full new one from the skin that was coming in.
        if (bar->previous < UI_CTL_PROGRESS_ACTION_SKINS && bar->current < UI_CTL_PROGRESS_ACTION_SKINS)
            bar->fadeTime = UI_PROGRESS_ACTION_FADE;
        else
            bar->fadeTime = 0;
        ActionTicking(hdr, bar);
        FrameClearContentLayers(hdr.frameId, 0x30);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}


// --- Coloured bar ------------------------------------------------------------------

namespace {

struct ColorBlend {
    // Time left in the blend; at zero Shown gives `to`.
    float time = 0;
    u32 from = 0xFFFFFFFF;
    u32 to = 0xFFFFFFFF;
    u32 Shown() const { return UiProgressBlend(time, from, to); }
};

struct ColorBar {
    // The sign is the direction of the rate arrows and the size their number; zero draws none.
    i32 arrows = 0;
    // Like fillModel, a reference owned by the bar, so the tick can recolour what is already on
    // screen.
    HGrModel borderModel = nullptr;
    ColorBlend border;
    HGrModel fillModel = nullptr;
    ColorBlend fill;
};

void ColorPaint(const FrameMsgHdr &hdr, ColorBar *bar, const CtlProgressDraw &draw) {
    bool vertical;
    const MathRect rect = BarRect(draw, &vertical);
    const float ratio = UiProgressRatio(draw.current, draw.max);
    if (draw.layers & 0x10) {
        HGrModel m = FillModel(&sm_fillBaseFillSource, rect, ratio);
        GrModelSetColor(m, bar->fill.Shown());
        AddModel(hdr.frameId, m, 4, vertical, &bar->fillModel);
    }
    if (draw.layers & 0x20)
        AddModel(hdr.frameId, FillModel(&sm_fillMarkerFillSource, rect, ratio), 5, vertical);
    // The text width is 0, as this class draws no text, so the arrows leave a gap of three arrow
    // widths at the centre.
    if ((draw.layers & 0x40) && bar->arrows && !vertical)
        AddRateArrows(hdr.frameId, rect, bar->arrows, FrameGetFontHeight(hdr.frameId), 0, 6);
    if (draw.layers & 0x100) {
        HGrModel m = StretchedArt(COLOR_BORDER_FILE, Grown(rect, 3, 3, 3, 3), 8, 16);
        GrModelSetColor(m, bar->border.Shown());
        AddModel(hdr.frameId, m, 8, vertical, &bar->borderModel);
    }
}

void ColorRestart(ColorBlend *blend, u32 color) {
    // The colour on screen becomes the new start, so a change during a blend does not jump. It has
    // to be worked out first, since it depends on the old `to` and `time`.
    blend->from = blend->Shown();
    blend->to = color;
    blend->time = UI_PROGRESS_BLEND;
}

} // namespace

int UiCtlProgressColorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return QueryBase(msg);
    case FRAME_MSG_CLASS_REGISTER:
        // An edge band from 6 to 5 is -1 wide, so the edge lies outside the bar when it is empty
        // or full.
        BuildSource(&sm_fillBaseFillSource, COLOR_BASE_FILE, 16, 16, 6, 5);
        BuildSource(&sm_fillMarkerFillSource, COLOR_MARKER_FILE, 16, 16, 6, 5);
        RateArrowsAddRef();
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ReleaseSource(&sm_fillBaseFillSource);
        ReleaseSource(&sm_fillMarkerFillSource);
        RateArrowsRelease();
        break;
    case FRAME_MSG_CREATE:
        CreateObject<ColorBar>(hdr);
        // The subscription lasts for the frame's whole life, so this bar needs no ticking flag and
        // the colour messages need not start one.
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        break;
    case FRAME_MSG_DESTROY:
        if (ColorBar *bar = Object<ColorBar>(hdr)) {
            if (bar->borderModel)
                GrModelRelease(bar->borderModel);
            if (bar->fillModel)
                GrModelRelease(bar->fillModel);
            delete bar;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_QUERY_MARGINS:
        AnswerInsets(out, 2, 2, 2, 2);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(hdr.frameId, msg, 0);
        return 0;
    case FRAME_MSG_TICK: {
        ColorBar *bar = Object<ColorBar>(hdr);
        const float dt = ((const FrameMsgTick *)msg)->seconds;
        // Both blends count down and stop at zero. The kept models are then recoloured in place,
        // so no layer is cleared; before the first paint they are null and skipped.
        for (ColorBlend *blend : {&bar->border, &bar->fill})
            blend->time = std::fmax(0.0f, blend->time - dt);
        if (bar->borderModel)
            GrModelSetColor(bar->borderModel, bar->border.Shown());
        if (bar->fillModel)
            GrModelSetColor(bar->fillModel, bar->fill.Shown());
        break;
    }
    case CTL_PROGRESS_MSG_DRAW:
        ColorPaint(hdr, Object<ColorBar>(hdr), *(const CtlProgressDraw *)msg);
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
        // Covers the two fill layers only; border and arrows do not depend on the bar's value.
        if (FrameMsgValue(msg) & 3)
            FrameClearContentLayers(hdr.frameId, 0x30);
        return 0;
    case UI_PROGRESS_MSG_GET_STATE:
        if (msg == (void *)UiCtlProgressColorProc) {
            const ColorBar *bar = Object<ColorBar>(hdr);
            *(UiProgressColorState *)out = {bar->border.Shown(), bar->fill.Shown()};
            return 1;
        }
        break;
    case UI_PROGRESS_MSG_80: {
        const u32 *color = (const u32 *)msg;
        if (!color)
            AssertFail("borderColor", __FILE__, __LINE__);
        // No layer is cleared here: the next tick puts the blended colour on the kept border
        // model.
        ColorRestart(&Object<ColorBar>(hdr)->border, *color);
        return 0;
    }
    case UI_PROGRESS_MSG_81: {
        const u32 *color = (const u32 *)msg;
        if (!color)
            AssertFail("fillColor", __FILE__, __LINE__);
        ColorRestart(&Object<ColorBar>(hdr)->fill, *color);
        return 0;
    }
    case UI_PROGRESS_MSG_82:
        // The count travels as an unsigned value and is turned back here, so 0xFFFFFFFE means -2,
        // two arrows to the left.
        Object<ColorBar>(hdr)->arrows = (i32)FrameMsgValue(msg);
        FrameClearContentLayers(hdr.frameId, 0x40);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}


// --- Thin bar ----------------------------------------------------------------------

namespace {

struct ThinBar {
    float smoothTime = UI_PROGRESS_THIN_SMOOTH;
    // How far the foreground is bleached: 0 shows the plain colour, 1 is white. The spring moves
    // it towards `target`.
    float level = 0;
    float target = 0;
    float velocity = 0;
    float opacity = 1;
    HGrModel background = nullptr;
    HGrModel foreground = nullptr;
    u32 color = 0xFFFFFFFF;
    // Length of the filled part in pixels, kept for UiProgressThinState.
    float foregroundWidth = 0;
    bool ticking = false;
};

void ThinColors(ThinBar *bar) {
    // The opacity counts twice: 0.5 gives 0.25 * 255, rounded to 64. The background is that alpha
    // over black.
    const u32 alpha = Alpha(bar->opacity * bar->opacity) << 24;
    GrModelSetColor(bar->background, alpha);
    u32 fg = alpha;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const float c = (float)((bar->color >> shift) & 0xFF);
        // Moves the channel towards 255 by the level: 100 at level 0.5 becomes 177.5, rounded to
        // 178. The alpha byte of `color` is not used.
        fg |= (u32)std::lround(c + (255 - c) * bar->level) << shift;
    }
    GrModelSetColor(bar->foreground, fg);
}

// Swaps the model's geometry only, so its material and the colour set by ThinColors stay.
void SetQuad(HGrModel model, float x0, float y0, float x1, float y1) {
    const FrameModelVertex v[4] = {{x0, y1, 0, 0, 0}, {x1, y1, 0, 1, 0}, {x0, y0, 0, 0, 1}, {x1, y0, 0, 1, 1}};
    static const u16 INDICES[6] = {0, 1, 2, 1, 3, 2};
    HGrGeoset geoset = GrGeosetCreate(4, FRAME_MODEL_FVF, v, 6, INDICES, 0);
    GrModelSetSubmodelGeoset(model, 0, geoset);
    HandleRelease(geoset);
}

void ThinPlace(const FrameMsgHdr &hdr, ThinBar *bar) {
    MathRect rect;
    FrameGetFrameRect(&rect, hdr.frameId);
    const float p = FrameGetPixelSize();
    // Sizes are rounded to whole screen pixels, which keeps the one-pixel rim equally thick on all
    // sides.
    const float w = std::round((rect.x1 - rect.x0) / p) * p;
    const float h = std::round((rect.y1 - rect.y0) / p) * p;
    u32 value = 0, max = 0;
    // The value and maximum are held by the base class, so the frame asks itself by message.
    FrameSendMessage(hdr.frameId, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
    FrameSendMessage(hdr.frameId, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
    const float inner = w - 2 * p;
    float length = std::round(inner * UiProgressRatio(value, max) / p) * p;
    // An empty bar keeps a sliver of a thousandth of a pixel, so the quad does not lose its width
    // altogether.
    if (length < 0.001f * p)
        length = 0.001f * p;
    bar->foregroundWidth = length / p;
    SetQuad(bar->background, 0, 0, w, h);
    // The foreground is inset by one pixel, so the background shows as a rim. With p = 1, a frame
    // 102 by 3 and 50 of 100, the inner width is 100 and the fill runs from 1 to 51, one pixel
    // high.
    SetQuad(bar->foreground, p, p, p + length, h - p);
}

} // namespace

int UiCtlProgressThinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return QueryBase(msg);
    case FRAME_MSG_CLASS_REGISTER:
        // One white rectangle serves the whole class; each bar clones it twice on create, so it
        // has to exist before the first bar does.
        if (!sm_whiteRectangleModel)
            sm_whiteRectangleModel = ColorQuad({0, 0, 1, 1}, 0xFFFFFFFF);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        if (sm_whiteRectangleModel)
            GrModelRelease(sm_whiteRectangleModel);
        sm_whiteRectangleModel = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        CreateObject<ThinBar>(hdr);
        ThinBar *bar = Object<ThinBar>(hdr);
        bar->background = GrModelClone(sm_whiteRectangleModel);
        bar->foreground = GrModelClone(sm_whiteRectangleModel);
        ThinColors(bar);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (ThinBar *bar = Object<ThinBar>(hdr)) {
            GrModelRelease(bar->background);
            GrModelRelease(bar->foreground);
            delete bar;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_QUERY_MARGINS:
        AnswerInsets(out, 0, 0, 0, 0);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(hdr.frameId, msg, 3);
        return 0;
    case FRAME_MSG_OPACITY: {
        ThinBar *bar = Object<ThinBar>(hdr);
        bar->opacity = msg ? *(const float *)msg : 1;
        ThinColors(bar);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        // The base handles the layout first; the quads are then built from the frame's rectangle,
        // and the base's answer is returned.
        const int result = FrameCallBaseProc(hdr, msg, out);
        ThinPlace(hdr, Object<ThinBar>(hdr));
        return result;
    }
    case FRAME_MSG_TICK: {
        ThinBar *bar = Object<ThinBar>(hdr);
        UiProgressSpringStep(&bar->level, &bar->velocity, bar->target, bar->smoothTime,
                             ((const FrameMsgTick *)msg)->seconds);
        // Both the distance and the speed must be small, as a spring may pass the target while
        // still moving. Setting the level exactly then leaves the plain colour, and the ticks end.
        if (std::fabs(bar->level - bar->target) < 0.001f && std::fabs(bar->velocity) < 0.001f) {
            bar->level = bar->target;
            bar->velocity = 0;
            bar->ticking = false;
            FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
        }
        ThinColors(bar);
        break;
    }
    case CTL_PROGRESS_MSG_DRAW: {
        ThinBar *bar = Object<ThinBar>(hdr);
        const CtlProgressDraw &draw = *(const CtlProgressDraw *)msg;
        if (draw.layers & 1)
            FrameAddModels(hdr.frameId, 1, &bar->background, 0);
        if (draw.layers & 2)
            FrameAddModels(hdr.frameId, 1, &bar->foreground, 1);
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE:
        // A new value only reshapes the existing quads.
        ThinPlace(hdr, Object<ThinBar>(hdr));
        return 0;
    case UI_PROGRESS_MSG_GET_STATE:
        if (msg == (void *)UiCtlProgressThinProc) {
            const ThinBar *bar = Object<ThinBar>(hdr);
            *(UiProgressThinState *)out = {bar->level, bar->velocity, bar->color, bar->foregroundWidth};
            return 1;
        }
        break;
    case UI_PROGRESS_MSG_80: {
        ThinBar *bar = Object<ThinBar>(hdr);
        // Starts a flash: the foreground turns white at once, and the spring brings it back to its
        // colour over the following ticks.
        bar->level = 1;
        ThinColors(bar);
        if (!bar->ticking) {
            bar->ticking = true;
            FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        }
        return 0;
    }
    case UI_PROGRESS_MSG_81: {
        ThinBar *bar = Object<ThinBar>(hdr);
        // No argument resets the colour to white.
        const u32 color = msg ? *(const u32 *)msg : 0xFFFFFFFF;
        if (color != bar->color) {
            bar->color = color;
            ThinColors(bar);
        }
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}


// --- Stat bar -----------------------------------------------------------------------

namespace {

struct StatBar {
    float fadeTime = 0;
    u32 previous = FILL_SOURCE_INDICES;
    u32 current = FILL_SOURCE_INDICES;
    // A maximum below the bar's own, marked on layer 5. The default is the largest u32, which is
    // below no maximum and so switches the mark off.
    u32 reducedMax = 0xFFFFFFFF;
    i32 arrows = 0;
    u32 skin = UI_CTL_PROGRESS_STAT_SKINS;
    // UI_PROGRESS_COLOR_IDS stands for no team colour.
    u32 colorId = UI_PROGRESS_COLOR_IDS;
    // The widest number measured so far. It only grows, so the arrows beside the text do not move
    // in and out as the number changes.
    float widestText = 0;
    // Bit 0 is set by message 80 and bit 1 by message 83.
    u32 marks = 0;
    bool ticking = false;
};

// Picks the fill source for a skin and team colour. A colour is valid only with skin 5; with
// another skin the answer is FILL_SOURCE_INDICES, no source.
u32 StatSourceFor(u32 skin, u32 colorId) {
    if (skin == 5 && colorId < UI_PROGRESS_COLOR_IDS) {
        if (!(colorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)))
            AssertFail("m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)",
                       __FILE__, __LINE__);
        return FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + colorId;
    }
    if (colorId != UI_PROGRESS_COLOR_IDS || skin >= UI_CTL_PROGRESS_STAT_SKINS)
        return FILL_SOURCE_INDICES;
    // Source 7 is left out because StatPaint uses it for the reduced maximum, so the skins after 6
    // move up: 7 takes source 8, and a higher one takes 9.
    return skin <= 6 ? skin : skin == 7 ? 8 : 9;
}

HGrModel StatFill(u32 index, const MathRect &rect, float ratio) {
    if (index >= FILL_SOURCE_INDICES)
        return FillModel(nullptr, rect, ratio);
    HGrModel m = FillModel(&s_statSources[index], rect, ratio);
    if (index >= FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST) {
        const u32 id = index - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST;
        u32 tint = 0xFFFFFFFF;
        // The team sources are built from the same art and differ only by this tint. Colour id 0
        // borrows colour 7, and the alpha byte is forced to opaque.
        ConstColorIdGetArgb(id ? id : 7, &tint);
        GrModelSetColor(m, tint | 0xFF000000);
    }
    return m;
}

void StatChangeSource(const FrameMsgHdr &hdr, StatBar *bar) {
    // Skin and colour arrive in separate messages, so the source is worked out again after each.
    // If a new bar gets colour 3 first, it stays without a source; skin 5 then selects the team
    // source, without a fade because there was nothing to fade from.
    const u32 source = StatSourceFor(bar->skin, bar->colorId);
    if (source == bar->current)
        return;
    bar->previous = bar->current;
    bar->current = source;
    const bool fade = bar->previous < FILL_SOURCE_INDICES && source < FILL_SOURCE_INDICES &&
                      !(hdr.styles & STAT_STYLE_DIM);
    bar->fadeTime = fade ? UI_PROGRESS_STAT_FADE : 0;
    if (fade != bar->ticking) {
        bar->ticking = fade;
        if (fade)
            FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        else
            FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
    }
    FrameClearContentLayers(hdr.frameId, 0x30);
}

void StatPaint(const FrameMsgHdr &hdr, StatBar *bar, const CtlProgressDraw &draw) {
    bool vertical;
    const MathRect rect = BarRect(draw, &vertical);
    const float ratio = UiProgressRatio(draw.current, draw.max);
    const bool dim = (hdr.styles & STAT_STYLE_DIM) != 0;
    const auto add = [&](HGrModel m, u32 layer) {
        // A dim bar draws its fills, border and marks at alpha 60 of 255.
        if (dim)
            GrModelSetAlpha(m, 60);
        AddModel(hdr.frameId, m, layer, vertical);
    };
    if (draw.layers & 0x10)
        add(StatFill(bar->current, rect, ratio), 4);
    if (draw.layers & 0x20) {
        // The reduced maximum and the skin fade share layer 5, and the mark wins. Its length is
        // its share of the full maximum: 80 of 100 fills 0.8 of the bar.
        if (bar->reducedMax < draw.max) {
            add(StatFill(7, rect, UiProgressRatio(bar->reducedMax, draw.max)), 5);
        } else if (bar->fadeTime > 0 && bar->previous < FILL_SOURCE_INDICES) {
            // This bypasses `add` and its dimming, since StatChangeSource starts no fade on a dim
            // bar.
            HGrModel m = StatFill(bar->previous, rect, ratio);
            GrModelSetAlpha(m, Alpha(1 - UiProgressFade(bar->fadeTime, UI_PROGRESS_STAT_FADE)));
            AddModel(hdr.frameId, m, 5, vertical);
        }
    }
    if (draw.layers & 0x40) {
        if (hdr.styles & STAT_STYLE_WIDE_BORDER)
            add(StretchedArt(STAT_BORDER_WIDE_FILE, Grown(rect, 7, 2, 7, 2), 16, 32), 6);
        else
            add(StretchedArt(STAT_BORDER_FILE, Grown(rect, 2, 2, 2, 2), 8, 16), 6);
    }
    // The number goes to the frame's text layer (FRAME_LAYER_TEXT, the
    // border's), the arrows beside it to layer 8: each is drawn when its own
    // layer is repainted.
    if (draw.layers & (0x40 | 0x100)) {
        // The text is measured for either layer, because the arrows need its width even when the
        // number itself is not repainted.
        float textWidth = 0;
        const bool wide = (hdr.styles & STAT_STYLE_ARROWS_WIDE) != 0;
        if (draw.text && (wide || TextFits(hdr.frameId, draw, vertical))) {
            float textRect[4] = {draw.frameRect[0], draw.frameRect[1], draw.frameRect[2], draw.frameRect[3]};
            if (wide) {
                // The rectangle grows equally on both sides, so the centred text keeps its place
                // but is no longer cut at the bar's ends. This style also skips TextFits, so low
                // and upright bars get their number too.
                textRect[0] -= 5000;
                textRect[2] += 5000;
            }
            const MathVec2 size =
                FrameMeasureText(hdr.frameId, draw.text, 0xFFFFFFFF, textRect, TEXT_ALIGN, -1, 0x10, nullptr);
            textWidth = bar->widestText = std::fmax(bar->widestText, size.x);
            if (draw.layers & (1u << FRAME_LAYER_TEXT))
                AddText(hdr.frameId, draw, textRect, 0x10);
        }
        if ((draw.layers & 0x100) && bar->arrows && !vertical)
            AddRateArrows(hdr.frameId, rect, bar->arrows, FrameGetFontHeight(hdr.frameId), textWidth, 8);
    }
    if ((draw.layers & 0x200) && (bar->marks & 3)) {
        const u32 file = (bar->marks & 3) == 3 ? STAT_MARK_FILES[2] : (bar->marks & 2) ? STAT_MARK_FILES[1]
                                                                                        : STAT_MARK_FILES[0];
        add(StretchedArt(file, Grown(rect, 2, 2, 2, 2), 8, 16), 9);
    }
}

} // namespace

int UiCtlProgressStatProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return QueryBase(msg);
    case FRAME_MSG_CLASS_REGISTER:
        for (u32 i = 0; i < 10; ++i)
            BuildSource(&s_statSources[i], STAT_FILES[i], 16, 16, 5, 4);
        // Each team colour has its own source entry with its own material, though the art file is
        // the same.
        for (u32 i = FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST; i < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM; ++i)
            BuildSource(&s_statSources[i], STAT_TEAM_FILE, 16, 16, 5, 4);
        RateArrowsAddRef();
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        for (UiProgressFillSource &source : s_statSources)
            ReleaseSource(&source);
        RateArrowsRelease();
        break;
    case FRAME_MSG_CREATE:
        CreateObject<StatBar>(hdr);
        FrameSetTextStyle(hdr.frameId, 21);
        break;
    case FRAME_MSG_DESTROY:
        delete Object<StatBar>(hdr);
        *hdr.param = 0;
        break;
    case FRAME_MSG_QUERY_MARGINS:
        // With the wide border the answer in `out` is left as the caller set it.
        if (hdr.styles & STAT_STYLE_WIDE_BORDER)
            return 0;
        AnswerInsets(out, 2, 2, 2, 2);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(hdr.frameId, msg, 0);
        return 0;
    case FRAME_MSG_TICK: {
        StatBar *bar = Object<StatBar>(hdr);
        bar->fadeTime -= ((const FrameMsgTick *)msg)->seconds;
        if (bar->fadeTime <= 0) {
            bar->fadeTime = 0;
            bar->ticking = false;
            FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
        }
        // Only the old skin's layer is redrawn. On the last tick fadeTime is 0, so the repaint
        // leaves the old skin out and the new one below remains.
        FrameClearContentLayers(hdr.frameId, 0x20);
        break;
    }
    case CTL_PROGRESS_MSG_DRAW:
        StatPaint(hdr, Object<StatBar>(hdr), *(const CtlProgressDraw *)msg);
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
        const u32 bits = FrameMsgValue(msg);
        u32 layers = 0;
        if (bits & 1)
            layers |= 0x10;
        if (bits & 2)
            layers |= 0x30;
        if (bits & 4)
            layers |= 0x100 | (1u << FRAME_LAYER_TEXT);
        if (layers)
            FrameClearContentLayers(hdr.frameId, layers);
        return 0;
    }
    case UI_PROGRESS_MSG_GET_STATE:
        if (msg == (void *)UiCtlProgressStatProc) {
            const StatBar *bar = Object<StatBar>(hdr);
            *(UiProgressStatState *)out = {bar->fadeTime, bar->previous, bar->current, bar->skin,
                                            bar->colorId,   bar->reducedMax, bar->arrows};
            return 1;
        }
        break;
    case UI_PROGRESS_MSG_80:
    case UI_PROGRESS_MSG_83: {
        StatBar *bar = Object<StatBar>(hdr);
        const u32 bit = hdr.msgId == UI_PROGRESS_MSG_80 ? 1 : 2;
        // Any non-zero argument sets the mark's bit and zero clears it; the other mark is kept.
        bar->marks = FrameMsgValue(msg) ? bar->marks | bit : bar->marks & ~bit;
        FrameClearContentLayers(hdr.frameId, 0x200);
        return 0;
    }
    case UI_PROGRESS_MSG_81:
        // A value at or above the bar's maximum removes the mark.
        Object<StatBar>(hdr)->reducedMax = FrameMsgValue(msg);
        FrameClearContentLayers(hdr.frameId, 0x20);
        return 0;
    case UI_PROGRESS_MSG_82:
        Object<StatBar>(hdr)->arrows = (i32)FrameMsgValue(msg);
        FrameClearContentLayers(hdr.frameId, 0x100);
        return 0;
    case UI_PROGRESS_MSG_84: {
        const u32 skin = FrameMsgValue(msg);
        // The bound itself passes and means no skin; the colour id below follows the same rule.
        if (!(skin <= UI_CTL_PROGRESS_STAT_SKINS))
            AssertFail("skin <= UI_CTL_PROGRESS_STAT_SKINS", __FILE__, __LINE__);
        StatBar *bar = Object<StatBar>(hdr);
        bar->skin = skin;
        StatChangeSource(hdr, bar);
        return 0;
    }
    case UI_PROGRESS_MSG_85: {
        const u32 colorId = FrameMsgValue(msg);
        if (!(colorId <= UI_PROGRESS_COLOR_IDS))
            AssertFail("colorId <= COLOR_IDS", __FILE__, __LINE__);
        StatBar *bar = Object<StatBar>(hdr);
        bar->colorId = colorId;
        StatChangeSource(hdr, bar);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}


// --- State ----------------------------------------------------------------------------

bool UiProgressGetActionState(FrameId frameId, UiProgressActionState *out) {
    // The result is 1 only if the frame's class answered for this very procedure; on false `out`
    // must not be read. The three functions below work the same way, each with its own class and
    // struct.
    return FrameSendMessage(frameId, UI_PROGRESS_MSG_GET_STATE, (void *)UiCtlProgressProc, out) == 1;
}

bool UiProgressGetColorState(FrameId frameId, UiProgressColorState *out) {
    return FrameSendMessage(frameId, UI_PROGRESS_MSG_GET_STATE, (void *)UiCtlProgressColorProc, out) == 1;
}

bool UiProgressGetThinState(FrameId frameId, UiProgressThinState *out) {
    return FrameSendMessage(frameId, UI_PROGRESS_MSG_GET_STATE, (void *)UiCtlProgressThinProc, out) == 1;
}

bool UiProgressGetStatState(FrameId frameId, UiProgressStatState *out) {
    return FrameSendMessage(frameId, UI_PROGRESS_MSG_GET_STATE, (void *)UiCtlProgressStatProc, out) == 1;
}
