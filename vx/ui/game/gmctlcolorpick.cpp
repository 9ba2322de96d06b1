// The colour pick control (see gmctlcolorpick.h).
#include "vx/ui/game/gmctlcolorpick.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "vx/const/const.h"
#include "vx/ui/uiart.h"

namespace gm_ctl_color_pick {

// The one pixel format for the shared frame art and for each control's own tinted list.
constexpr u32 IMAGE_FORMAT = GR_FORMAT_ARGB8888;
constexpr u32 ART_MODE = 7;
constexpr u32 SHARED_IMAGES = 4;
constexpr ImgDims SWATCH_DIMS = {GM_CTL_COLOR_SWATCH_DIM, GM_CTL_COLOR_SWATCH_DIM};
// Must equal SHARED_IMAGES swatches side by side: 4 x 32 = 128 wide, one row of 32 high.
constexpr ImgDims SHARED_ART_DIMS = {128, 32};
// Swatches click when pressed and stay checked as one radio group.
constexpr u32 SWATCH_STYLES = CTLBTN_STYLE_CLICK_ON_PRESS | CTLBTN_STYLE_PUSHLIKE | CTLBTN_STYLE_RADIO;
// Bit positions in the paint message's layers mask: colour is tested with 1 << 0 = 1, frame with 1
// << 1 = 2. PaintSwatch draws just the layers asked for.
constexpr u32 SWATCH_LAYER_COLOR = 0, SWATCH_LAYER_FRAME = 1;
constexpr i32 HIGHLIGHT_CODE = 0;
// A frame layer for FrameSetLayer, not a third paint layer bit like the two above.
constexpr i32 HIGHLIGHT_LAYER = 2;
// The flags that make packed item colours.
constexpr u32 ITEM_COLOR_UNPACK_FLAGS = 0x20000000;

// Frame art shared by the colour pick controls. It exists while s_users is above zero and is null
// otherwise.
HFrameImageList s_frames;
u32 s_users;

// Counts users. The first one (0 to 1) loads the art, and later ones reuse it, so each call needs
// one matching SharedRelease.
void SharedAcquire() {
    if (!s_users++)
        s_frames = FrameImageListCreateFromArt(IMAGE_FORMAT, ART_MODE, 0, SWATCH_DIMS, SHARED_ART_DIMS,
                                               UiArtName(GM_CTL_COLOR_FILE_SWATCH), SHARED_IMAGES);
}

// The last user (1 to 0) gives up the list and nulls the handle, so that the next SharedAcquire
// starts afresh.
void SharedRelease() {
    ASSERT(s_users);
    if (--s_users)
        return;
    HandleRelease(s_frames);
    s_frames = nullptr;
}

// Turns one colour entry into texture adjustments. The same number means different things by
// `palette`: a colour table id when non-zero, a packed item colour when zero. The two must not be
// mixed within one control.
void ColorAdjustment(u32 color, u32 palette, ConstColorAdjust *adjust) {
    if (palette)
        *adjust = *ConstColorIdGetTint(color);
    else
        ConstItemColorUnpack(color, ITEM_COLOR_UNPACK_FLAGS, 0, adjust);
}

// The grid itself. It creates one swatch child per colour, tints one image per swatch in its own
// list, and hands the lists to the swatches by message. Clicks come back as child notifications,
// update m_selection and go on to the parent. The swatches do their own drawing and animation, so
// this class never paints.
class GmCtlColorPick : public CtlInstance {
public:
    void OnCreate(void *createParam);
    void OnDestroy();
    // The hooked frame messages and the own ones alike.
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }

private:
    void Handle(const FrameMsgHdr &hdr, void *msg, void *out);
    void SetColors(const u32 *colors, u32 selection);
    void Layout(float width, float height);

    // Either an index below m_colorCount or GM_CTL_COLOR_NO_SELECTION.
    u32 m_selection = GM_CTL_COLOR_NO_SELECTION;
    u32 m_colorCount = 0;
    // Owned here, one tinted image per swatch. Swatches hold duplicates of the handle.
    HFrameImageList m_swatches = nullptr;
    // Borrowed from the creator: it is neither duplicated nor released here, yet SetColors reads
    // it again on every colour change, so it has to stay usable until then.
    HFrameImageList m_highlight = nullptr;
    u32 m_palette = 0;
    // At least 1, since Layout divides by it.
    u32 m_rows = 1;
};

// The order matters: SetColors at the end needs the shared art, the palette mode, the image list
// and all children in place.
void GmCtlColorPick::OnCreate(void *createParam) {
    const GmCtlColorPickCreate *create = (const GmCtlColorPickCreate *)createParam;
    if (!create)
        AssertFail("hdr.param == NULL || *hdr.param != NULL", __FILE__, __LINE__);
    SharedAcquire();
    m_colorCount = create->colorCount;
    m_palette = create->palette;
    m_highlight = create->highlight;
    m_rows = create->rows ? create->rows : 1;
    m_swatches = FrameImageListCreate(IMAGE_FORMAT, ART_MODE, 0, SWATCH_DIMS, m_colorCount);
    for (u32 i = 0; i < m_colorCount; ++i) {
        // The swatch draws the index returned here, while SetColors writes image i. The two agree
        // only as long as a new list hands out 0, 1, 2 and so on in order.
        const u32 image = FrameImageListAllocIndex(m_swatches);
        FrameCreate(m_frameId, SWATCH_STYLES, (i32)i, GmCtlColorSwatchProc, (void *)(unsigned_ptr)image, nullptr);
    }
    SetColors(create->colors, create->selection);
}

// Gives up only the control's own handles. Swatches release their duplicates in their own destroy
// message.
void GmCtlColorPick::OnDestroy() {
    if (m_swatches)
        HandleRelease(m_swatches);
    m_swatches = nullptr;
    SharedRelease();
}

// Retints every swatch and replaces the selection. `colors` needs m_colorCount entries; null
// stands for colour 0 throughout. A selection outside the range leaves nothing checked and is
// stored as GM_CTL_COLOR_NO_SELECTION.
void GmCtlColorPick::SetColors(const u32 *colors, u32 selection) {
    MathVec2 dims, pos;
    HGrTexture base = FrameImageListCopyImageArgb(s_frames, GM_CTL_COLOR_IMAGE_BASE, &dims, &pos);
    // The old swatch is unchecked explicitly because the new selection may be none, in which case
    // no other swatch gets checked in its place.
    if (m_selection != GM_CTL_COLOR_NO_SELECTION && m_selection < m_colorCount)
        FrameSendMessage(FrameGetChild(m_frameId, (i32)m_selection), CTLBTN_MSG_SET_CHECKED, (void *)0, nullptr);
    for (u32 i = 0; i < m_colorCount; ++i) {
        HGrTexture swatch = GrTextureShare(base);
        ConstColorAdjust adjust;
        ColorAdjustment(colors ? colors[i] : 0, m_palette, &adjust);
        GrTextureAdjustColors(swatch, adjust.offset, adjust.scale, adjust.hue, adjust.saturation, adjust.lightness);
        FrameImageListSetImage(m_swatches, i, swatch, {0, 0}, 0, 0);
        HandleRelease(swatch);
        const FrameId child = FrameGetChild(m_frameId, (i32)i);
        // These handles are only lent for the send; the swatch duplicates what it keeps.
        GmCtlColorSwatchImages images = {s_frames, m_swatches, i == 0 ? m_highlight : nullptr};
        FrameSendMessage(child, GM_CTL_COLOR_SWATCH_MSG_SET_IMAGES, &images, nullptr);
        if (i == selection)
            FrameSendMessage(child, CTLBTN_MSG_SET_CHECKED, (void *)1, nullptr);
    }
    m_selection = selection < m_colorCount ? selection : GM_CTL_COLOR_NO_SELECTION;
    HandleRelease(base);
}

void GmCtlColorPick::Layout(float width, float height) {
    // Besides skipping an empty area, this keeps `columns` from being zero below: with no colours
    // and one row, (0 + 1 - 1) / 1 is 0.
    if (!(width > 0 && height > 0) || !m_colorCount)
        return;
    // Rounds up so that every swatch finds a place: 10 colours in 3 rows give (10 + 2) / 3 = 4
    // columns, filled 4, 4 and 2.
    const u32 columns = (m_colorCount + m_rows - 1) / m_rows;
    const float cell = width / (float)columns;
    const float side = cell < height ? cell : height;
    for (u32 i = 0; i < m_colorCount; ++i) {
        const u32 row = i / columns, column = i % columns;
        // Positions count up from the bottom, so row 0 ends up at the top. With 8 colours, 2 rows
        // and an area of 128 x 64, the side is 32 and swatch 5 (row 1, column 1) lands at x 32, y
        // 0.
        FrameSetRectEx(FrameGetChild(m_frameId, (i32)i), {side * (float)column, height - side * (float)(row + 1)},
                       {side, side}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

void GmCtlColorPick::Handle(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case GM_CTL_COLOR_MSG_GET_SELECTION:
        *(u32 *)out = m_selection;
        break;
    case GM_CTL_COLOR_MSG_SELECT: {
        const u32 index = (u32)(unsigned_ptr)msg;
        if (!(index < m_colorCount))
            AssertFail("colorIndex < m_colorCount", __FILE__, __LINE__);
        // Selecting by message goes through the button's click, not just its checked state, so a
        // clicked notification from it takes the same path as a player's pick.
        FrameSendMessage(FrameGetChild(m_frameId, (i32)index), CTLBTN_MSG_CLICK, nullptr, nullptr);
        m_selection = index;
        break;
    }
    case GM_CTL_COLOR_MSG_SET_COLORS: {
        const GmCtlColorPickColors *colors = (const GmCtlColorPickColors *)msg;
        ASSERT(colors);
        SetColors(colors->colors, colors->selection);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout *layout = (const FrameMsgLayout *)msg;
        Layout(layout->clientWidth, layout->clientHeight);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify *notify = (const FrameMsgNotify *)msg;
        // The child code is the swatch index given at creation. The sign is tested before the
        // cast, which would turn a negative code into a huge index.
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && notify->childCode >= 0 &&
            (u32)notify->childCode < m_colorCount) {
            // Stored before the parent is told, so a parent that asks for the selection while
            // handling the notification gets the new one.
            m_selection = (u32)notify->childCode;
            FrameNotifyParent(m_frameId, GM_CTL_COLOR_NOTIFY_CHANGED, m_selection, 0);
        }
        break;
    }
    }
}

// A swatch's record.
struct GmCtlColorSwatch {
    // The three lists are duplicates owned by this record, and null until the first set images
    // message.
    HFrameImageList frames;
    HFrameImageList colors;
    HFrameImageList highlight;
    // Index into `colors`, fixed when the swatch is created.
    u32 image;
    // Animated by the tick: `scale` moves towards `target`, with `velocity` in scale units per
    // second.
    float scale;
    float target;
    float velocity;
};

// Null before the create message has stored a record and after destroy has cleared it, hence the
// null checks in the message cases.
GmCtlColorSwatch *SwatchOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmCtlColorSwatch *)*hdr.param : nullptr;
}

// Nulls each handle after releasing it, so a second call does nothing.
void ReleaseImages(GmCtlColorSwatch *swatch) {
    for (HFrameImageList *list : {&swatch->frames, &swatch->colors, &swatch->highlight}) {
        if (*list)
            HandleRelease(*list);
        *list = nullptr;
    }
}

// Both flags start at 0, so a frame that leaves them unanswered counts as up.
bool IsDown(FrameId frame) {
    u32 checked = 0, pushed = 0;
    FrameSendMessage(frame, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    FrameSendMessage(frame, CTLBTN_MSG_GET_PUSHED, nullptr, &pushed);
    return checked || pushed;
}

void PaintSwatch(const FrameMsgHdr &hdr, GmCtlColorSwatch *swatch, const FrameMsgPaint &paint) {
    const FrameId frame = hdr.frameId;
    const bool down = IsDown(frame);
    const bool hot = down || FrameIsMouseOver(frame) || FrameHasFocus(frame);
    FrameShow(FrameGetChild(frame, HIGHLIGHT_CODE), down && swatch->highlight);
    const u32 frameImage = hot ? GM_CTL_COLOR_IMAGE_FRAME_LIT : GM_CTL_COLOR_IMAGE_FRAME;
    swatch->target = hot ? GM_CTL_COLOR_SCALE_HOT : GM_CTL_COLOR_SCALE_REST;
    FrameSetLayer(frame, hot ? 1 : 0);
    // Nothing to draw before the first set images message, but the target and layer above are
    // already kept up to date.
    if (!swatch->frames)
        return;
    const float s = swatch->scale * GM_CTL_COLOR_SCALE_REST;
    const float w = paint.width * s, h = paint.height * s;
    // Centres the drawing: a width of 40 with w = 30 gives x from 5 to 35. The rectangle holds two
    // corners, not a corner and a size.
    const float x0 = (paint.width - w) / 2, y0 = (paint.height - h) / 2;
    const float rect[4] = {x0, y0, x0 + w, y0 + h};
    if (paint.layers & (1u << SWATCH_LAYER_FRAME))
        FrameAddImage(frame, rect, swatch->frames, frameImage, SWATCH_LAYER_FRAME, nullptr);
    if ((paint.layers & (1u << SWATCH_LAYER_COLOR)) && swatch->colors)
        FrameAddImage(frame, rect, swatch->colors, swatch->image, SWATCH_LAYER_COLOR, nullptr);
}


// Cases that return keep the message from the button underneath; those that break pass it on
// through FrameCallBaseProc.
int SwatchProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    GmCtlColorSwatch *swatch = SwatchOf(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The button underneath shows no text: its create parameter is none.
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseProc = CtlBtnProc;
        *query->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        if (swatch)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        // The create parameter is the image index itself, cast to a pointer by OnCreate, and is
        // not to be dereferenced.
        const u32 image = (u32)(unsigned_ptr)*(void **)msg;
        swatch = new GmCtlColorSwatch{nullptr, nullptr,        nullptr,
                                      image,   GM_CTL_COLOR_SCALE_REST, GM_CTL_COLOR_SCALE_REST, 0};
        *hdr.param = (unsigned_ptr)swatch;
        const FrameId highlight = FrameCreate(hdr.frameId, 0, HIGHLIGHT_CODE, CtlDefProc, nullptr, nullptr);
        FrameShow(highlight, 0);
        FrameSetLayer(highlight, HIGHLIGHT_LAYER);
        FrameSetMouseFlags(highlight, 0, 0xFFFFFFFF);
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (swatch) {
            ReleaseImages(swatch);
            delete swatch;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PREPAINT:
    case FRAME_MSG_QUERY_MARGINS:
        return 0; // no button look of its own
    case FRAME_MSG_PAINT:
        if (swatch)
            PaintSwatch(hdr, swatch, *(const FrameMsgPaint *)msg);
        break;
    case GM_CTL_COLOR_SWATCH_MSG_SET_IMAGES:
        if (swatch) {
            const GmCtlColorSwatchImages *images = (const GmCtlColorSwatchImages *)msg;
            // The old handles go before the new ones are duplicated, so the sender must hold
            // handles of its own to the lists it passes.
            ReleaseImages(swatch);
            swatch->frames = images->frames ? (HFrameImageList)HandleDuplicate(images->frames) : nullptr;
            swatch->colors = images->colors ? (HFrameImageList)HandleDuplicate(images->colors) : nullptr;
            swatch->highlight = images->highlight ? (HFrameImageList)HandleDuplicate(images->highlight) : nullptr;
            FrameClearContent(hdr.frameId);
        }
        return 0;
    case FRAME_MSG_TICK:
        if (swatch) {
            const FrameMsgTick *tick = (const FrameMsgTick *)msg;
            // The target follows the swatch's state, which may change
            // without a repaint (the mouse arriving).
            const bool hot = IsDown(hdr.frameId) || FrameIsMouseOver(hdr.frameId) || FrameHasFocus(hdr.frameId);
            swatch->target = hot ? GM_CTL_COLOR_SCALE_HOT : GM_CTL_COLOR_SCALE_REST;
            // A settled swatch skips the step and the redraw.
            if (swatch->scale != swatch->target || swatch->velocity != 0) {
                GmCtlColorSpringStep(&swatch->scale, &swatch->velocity, swatch->target, GM_CTL_COLOR_SPRING_SECONDS,
                                     tick->seconds);
                // The spring only creeps towards its target, so close values are snapped;
                // otherwise the swatch would go on redrawing. Velocity is tested too, so a swatch
                // still moving fast is not stopped as it nears the target.
                if (fabsf(swatch->scale - swatch->target) < 1e-4f && fabsf(swatch->velocity) < 1e-3f) {
                    swatch->scale = swatch->target;
                    swatch->velocity = 0;
                }
                FrameClearContent(hdr.frameId);
            }
        }
        break;
    case GM_CTL_COLOR_SWATCH_MSG_GET_SCALE:
        if (swatch && out)
            *(float *)out = swatch->scale;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace gm_ctl_color_pick

// Solves the spring over the whole step instead of adding up small forces, so a long frame does
// not make it overshoot from rest. `smoothTime` must not be zero; a `dt` of 0 changes nothing.
void GmCtlColorSpringStep(float *current, float *velocity, float target, float smoothTime, float dt) {
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    // Approximates exp(-x) by one over its series. From 0.85 at rest to 1 with smoothTime 0.075
    // and dt 0.0375: omega is 26.67, x is 1, k is 0.375, delta and t are both -0.15, so the scale
    // becomes 1 - 0.3 x 0.375 = 0.8875 and the velocity 1.5.
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float delta = *current - target;
    const float t = (*velocity + omega * delta) * dt;
    *current = target + (delta + t) * k;
    *velocity = (*velocity - omega * t) * k;
}

// Gives 0 when the frame does not answer, as when it has no swatch record.
float GmCtlColorSwatchScale(FrameId swatch) {
    float scale = 0;
    FrameSendMessage(swatch, GM_CTL_COLOR_SWATCH_MSG_GET_SCALE, nullptr, &scale);
    return scale;
}

int GmCtlColorPickProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<gm_ctl_color_pick::GmCtlColorPick>(hdr, msg, out);
}

int GmCtlColorSwatchProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_ctl_color_pick::SwatchProc(hdr, msg, out);
}
