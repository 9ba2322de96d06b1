// The skill progress control (see gmctlskprogress.h).
#include "vx/ui/game/controls/gmctlskprogress.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grstage.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/uiart.h"

const SkillProgressFlash GM_SKILL_PROGRESS_FLASHES[3] = {
    {155927, {16, 16}, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f}, // finished, over the icon
    {155929, {16, 16}, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f}, // broken off, over the bar
    {155931, {16, 16}, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f}, // broken off, over the icon
};

// The control's own parts, named apart from the other controls' (the
// controls are built in batches).
namespace skill_progress {

constexpr u32 ICON_STYLES = 0x100;
constexpr u32 BAR_STYLES = 0x100;
constexpr i32 ICON_LAYER = 1;
constexpr i32 BAR_LAYER = 0;
// The flashes' drawing layers, by child code 1 to 3.
constexpr i32 FLASH_LAYERS[3] = {4, 3, 2};
constexpr u32 FLASH_CONTENT_LAYER = 5;
constexpr u32 FLASH_TEXOP = GR_TEXOP_BLEND;
// The flash's timer: its fade-in is over.
constexpr u32 FLASH_TIMER = 1;
// How far the action bar's frame art reaches beyond its left and right.
constexpr float BAR_ART_LEFT = 3.0f, BAR_ART_RIGHT = 4.0f;
// The empty text: a bar without a skill has no label.
constexpr u32 TEXT_EMPTY = 1;

struct Progress {
    FrameId frameId;
    u32 skillId;
    bool barBelow; // the control lies in the upper half of the screen: the bar goes below the icon
};

struct Flash {
    FrameId frameId;
    SkillProgressFlash art;
};

Progress *Of(const FrameMsgHdr &hdr) {
    return hdr.param ? (Progress *)*hdr.param : nullptr;
}

void SendBar(const Progress &p, u32 msgId, unsigned_ptr value) {
    FrameSendMessage(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_BAR), msgId, (void *)value, nullptr);
}

void SetRate(const Progress &p, float rate) {
    FrameSendMessage(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_BAR), CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
}

void Create(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    *hdr.param = (unsigned_ptr) new Progress{hdr.frameId, 0, false};
    if (!(hdr.styles & GM_SKILL_PROGRESS_STYLE_BAR_ONLY)) {
        const FrameId icon =
            FrameCreate(hdr.frameId, ICON_STYLES, GM_SKILL_PROGRESS_CHILD_ICON, SkillImageProc, nullptr, nullptr);
        FrameSetLayer(icon, ICON_LAYER);
    }
    const FrameId bar =
        FrameCreate(hdr.frameId, BAR_STYLES, GM_SKILL_PROGRESS_CHILD_BAR, UiCtlProgressProc, nullptr, nullptr);
    FrameSetLayer(bar, BAR_LAYER);
    FrameSetMouseFlags(bar, 0, 0xFFFFFFFF);
    FrameSendMessage(bar, UI_PROGRESS_MSG_82, (void *)(unsigned_ptr)GM_SKILL_PROGRESS_SKIN_FILLING, nullptr);
}

// (Re)creates flash `code` (1 to 3); none with the bar alone.
void StartFlash(const Progress &p, u32 styles, i32 code) {
    if (styles & GM_SKILL_PROGRESS_STYLE_BAR_ONLY)
        return;
    if (const FrameId old = FrameGetChild(p.frameId, code))
        FrameDestroy(old);
    const FrameId flash = FrameCreate(p.frameId, 0, code, SkillProgressFlashProc,
                                      (void *)&GM_SKILL_PROGRESS_FLASHES[code - 1], nullptr);
    FrameSetLayer(flash, FLASH_LAYERS[code - 1]);
    FrameInvalidateLayout(p.frameId);
}

void Finish(const Progress &p, u32 styles) {
    StartFlash(p, styles, GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED);
    SendBar(p, UI_PROGRESS_MSG_82, GM_SKILL_PROGRESS_SKIN_FINISHED);
    SendBar(p, UI_PROGRESS_MSG_81, 0);
}

void Interrupt(const Progress &p, u32 styles) {
    SetRate(p, 0);
    StartFlash(p, styles, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN_BAR);
    StartFlash(p, styles, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN);
    SendBar(p, UI_PROGRESS_MSG_82, GM_SKILL_PROGRESS_SKIN_BROKEN);
    SendBar(p, UI_PROGRESS_MSG_80, 0);
}

// A new skill: the icon and its tooltip, and the bar's label.
void SetSkill(Progress *p, u32 skill) {
    if (skill == p->skillId)
        return;
    p->skillId = skill;
    if (const FrameId icon = FrameGetChild(p->frameId, GM_SKILL_PROGRESS_CHILD_ICON)) {
        FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)skill, nullptr);
        TipSkillMsgCreate tip = {skill, 0, GM_TIP_SKILL_POWER_PREF, 0, 0};
        FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
    }
    const ConstSkill *row = skill && skill < CONST_SKILLS ? ConstSkillGetData(skill) : nullptr;
    const u32 name = row ? row->nameText : TEXT_EMPTY;
    FrameSendMessage(FrameGetChild(p->frameId, GM_SKILL_PROGRESS_CHILD_BAR), CTL_PROGRESS_MSG_SET_TEXT,
                     (void *)TextEncodeId(name), nullptr);
}

void Start(const Progress &p, float seconds) {
    SendBar(p, CTL_PROGRESS_MSG_SET_MAX, (u32)std::ceil(seconds * GM_SKILL_PROGRESS_UNITS_PER_SECOND));
    SendBar(p, CTL_PROGRESS_MSG_SET_CURRENT, 0);
    SetRate(p, GM_SKILL_PROGRESS_UNITS_PER_SECOND);
    SendBar(p, UI_PROGRESS_MSG_82, GM_SKILL_PROGRESS_SKIN_FILLING);
}

void Place(FrameId child, const MathRect &r) {
    if (child)
        FrameSetRectEx(child, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// The icon a square at the left; the bar beside it when the control is wide,
// else across the width below or above it; the flashes over the icon or the
// bar.
void Layout(const Progress &p, u32 styles, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const FrameId bar = FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_BAR);
    MathVec2 measured = {};
    FrameMeasure(&measured, bar, {w, h});
    const float t = std::fmin(measured.y, h);
    if (styles & GM_SKILL_PROGRESS_STYLE_BAR_ONLY) {
        // The bar's frame art reaches beyond the bar: room for it inside.
        Place(bar, {BAR_ART_LEFT, (h - t) / 2, std::fmax(w - BAR_ART_RIGHT, BAR_ART_LEFT), (h + t) / 2});
        return;
    }
    const float s = std::fmin(w, h);
    MathRect icon = {0, h - s, s, h};
    MathRect barRect;
    const bool wide = h > 0 && w / h >= GM_SKILL_PROGRESS_WIDE_ASPECT;
    if (wide) {
        barRect = {s, (h - t) / 2, w, (h + t) / 2};
    } else if (p.barBelow) {
        icon = {0, h - s, s, h};
        barRect = {0, std::fmax(h - s - t, 0.0f), w, std::fmax(h - s, t)};
    } else {
        icon = {0, 0, s, s};
        barRect = {0, std::fmin(s, h - t), w, std::fmin(s + t, h)};
    }
    Place(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_ICON), icon);
    Place(bar, barRect);
    Place(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED), icon);
    Place(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN), icon);
    Place(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN_BAR), barRect);
    // The icon's tooltip opens away from the bar when the bar lies beyond it.
    const bool barFar = !wide && !p.barBelow;
    const float offset[2] = {0, 0};
    if (const FrameId iconFrame = FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_ICON))
        FrameSetTipPlacement(iconFrame, FRAME_TIP_EDGE_Y0 | FRAME_TIP_EDGE_X0,
                             barFar ? FRAME_TIP_EDGE_Y0 | FRAME_TIP_EDGE_X0 : FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y1,
                             offset);
}

// Which half of the screen the control's centre lies in decides the side
// of the bar in a narrow control.
void OnRectChanged(Progress *p) {
    MathRect rect = {};
    FrameGetFrameRect(&rect, p->frameId);
    MathVec2 screen = {};
    FrameGetScreenSize(&screen);
    const bool below = (rect.y0 + rect.y1) / 2 > screen.y / 2;
    if (below != p->barBelow) {
        p->barBelow = below;
        FrameInvalidateLayout(p->frameId);
    }
}

// Passes the icon's press and the bar's end on to the owner.
void OnNotify(const Progress &p, const FrameMsgNotify &notify) {
    if (notify.childCode == GM_SKILL_PROGRESS_CHILD_ICON && notify.notifyId == FRAME_NOTIFY_MOUSE_DOWN)
        FrameNotifyParent(p.frameId, GM_SKILL_PROGRESS_NOTIFY_PRESSED, notify.param1, notify.param2);
    else if (notify.childCode == GM_SKILL_PROGRESS_CHILD_BAR && notify.notifyId == CTL_PROGRESS_NOTIFY_DONE)
        FrameNotifyParent(p.frameId, GM_SKILL_PROGRESS_NOTIFY_FILLED, 0, 0);
}

} // namespace skill_progress

int GmCtlSkProgressProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace skill_progress;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        Create(hdr);
        return 0;
    }
    Progress *p = Of(hdr);
    if (!p)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete p;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        return 0; // no background: the icon and the bar are the look
    case FRAME_MSG_LAYOUT:
        Layout(*p, hdr.styles, *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        OnRectChanged(p);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(*p, *(const FrameMsgNotify *)msg);
        return 0;
    case GM_SKILL_PROGRESS_MSG_FINISHED:
        Finish(*p, hdr.styles);
        return 0;
    case GM_SKILL_PROGRESS_MSG_FINISHED_FULL:
        Finish(*p, hdr.styles);
        SendBar(*p, CTL_PROGRESS_MSG_SET_MAX, 1);
        SendBar(*p, CTL_PROGRESS_MSG_SET_CURRENT, 1);
        return 0;
    case GM_SKILL_PROGRESS_MSG_INTERRUPTED:
        Interrupt(*p, hdr.styles);
        return 0;
    case GM_SKILL_PROGRESS_MSG_GET_SKILL:
        *(u32 *)out = p->skillId;
        return 1;
    case GM_SKILL_PROGRESS_MSG_SET_SKILL:
        SetSkill(p, FrameMsgValue(msg));
        return 0;
    case GM_SKILL_PROGRESS_MSG_START:
        Start(*p, *(const float *)msg);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int SkillProgressFlashProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace skill_progress;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const SkillProgressFlash *art = *(const SkillProgressFlash **)msg;
        if (!art)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        if (!art->artFile)
            AssertFail("createParam.artworkStaticFilename", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr) new Flash{hdr.frameId, *art};
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        FrameFade(hdr.frameId, 0, art->peakOpacity, art->fadeInSeconds, FRAME_FADE_FROM_SOURCE);
        if (art->fadeOutSeconds != std::numeric_limits<float>::infinity())
            FrameSetTimer(hdr.frameId, FLASH_TIMER, art->fadeInSeconds);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete (Flash *)*hdr.param;
        *hdr.param = 0;
        break;
    case FRAME_MSG_TIMER: {
        const Flash *flash = (const Flash *)*hdr.param;
        FrameKillTimer(hdr.frameId, FLASH_TIMER);
        FrameFade(hdr.frameId, FrameGetOpacity(hdr.frameId), 0, flash->art.fadeOutSeconds, FRAME_FADE_DESTROY);
        return 0;
    }
    case FRAME_MSG_PREPAINT:
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        const Flash *flash = (const Flash *)*hdr.param;
        if (!(paint.layers & (1u << FLASH_CONTENT_LAYER)))
            return 0;
        const ImgDims dims = {flash->art.artSize[0], flash->art.artSize[1]};
        FrameAddArtStretched(hdr.frameId, paint.frameRect, flash->art.margins, UiArtName(flash->art.artFile), dims,
                             FLASH_TEXOP, 0, FLASH_CONTENT_LAYER, nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
