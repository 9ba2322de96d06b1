/*
 * Draws a right-aligned row of small status icons for one agent: a dot for each watched status
 * flag and one combo picture. The icons are child frames created hidden, and their shown state is
 * the only record of what the row displays, so measuring and layout both read it back. Choosing an
 * agent reads its current flags and combo state once; after that, two subscribed messages keep the
 * row current. Both paths end in the same show-or-hide helpers, which report whether anything
 * changed, so the row is measured and laid out again only when needed. The image lists belong to
 * the frame class and must exist before a row is created.
 */
#include "vx/ui/game/gmagentdot.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avview.h"
#include "vx/ui/uiart.h"

namespace gm_agent_dot {

// The art: four dots and three combo pictures, 16 x 16 each on a 32 x 32
// sheet.
constexpr u32 DOT_FILE = 143004;
constexpr u32 DOT_FORMAT = GR_FORMAT_ARGB4444;
constexpr u32 DOT_IMAGES = 4;
constexpr u32 COMBO_FILE = 164481;
constexpr u32 COMBO_FORMAT = GR_FORMAT_DXT1;
constexpr u32 COMBO_IMAGES = 3;
constexpr u32 ART_TEXOP = GR_TEXOP_BLEND;
constexpr u32 ART_TEXARGS = 18;
constexpr ImgDims ICON_DIMS = {16, 16};
// A 32 x 32 sheet holds four 16 x 16 cells, so the dots fill theirs and the combo pictures leave
// one cell unused.
constexpr ImgDims ART_DIMS = {32, 32};
constexpr float ICON_SIDE = 16.0f;

// The combo states: 0 none, 1 to 3 shown with combo pictures 0 to 2.
constexpr u32 CHAR_COMBO_STATE_NONE = 0;
// Exclusive bound: states 0 to 3 are accepted, 4 is the first unknown one.
constexpr u32 CHAR_COMBO_STATES = 4;

// Agent ids from here on are not the game's: the windows that show an
// agent's plate number their children by agent id below it.
constexpr u32 AGENT_ID_RANGE = 0x1000000;

// Shared by every row; created at class registration and released at unregistration.
HFrameImageList s_dotImageList;
HFrameImageList s_comboImageList;

// One per row, owned by the frame's parameter slot from create to destroy. An agentId of 0 means
// no agent, and then both dots and combo icon are hidden.
struct DotRecord {
    FrameId frameId;
    u32 agentId;
};

DotRecord *Record(const FrameMsgHdr &hdr) {
    return hdr.param ? (DotRecord *)*hdr.param : nullptr;
}

void ClassRegister() {
    if (s_dotImageList)
        AssertFail("!s_dotImageList", __FILE__, __LINE__);
    s_dotImageList = FrameImageListCreateFromArt(DOT_FORMAT, ART_TEXOP, ART_TEXARGS, ICON_DIMS, ART_DIMS,
                                                 UiArtName(DOT_FILE), DOT_IMAGES);
    if (s_comboImageList)
        AssertFail("!s_comboImageList", __FILE__, __LINE__);
    s_comboImageList = FrameImageListCreateFromArt(COMBO_FORMAT, ART_TEXOP, ART_TEXARGS, ICON_DIMS, ART_DIMS,
                                                   UiArtName(COMBO_FILE), COMBO_IMAGES);
}

void ClassUnregister() {
    if (!s_dotImageList)
        AssertFail("s_dotImageList", __FILE__, __LINE__);
    HandleRelease(s_dotImageList);
    s_dotImageList = nullptr;
    if (!s_comboImageList)
        AssertFail("s_comboImageList", __FILE__, __LINE__);
    HandleRelease(s_comboImageList);
    s_comboImageList = nullptr;
}

// Shows or hides one icon; true when that changed anything.
bool ShowIcon(const DotRecord &r, i32 code, bool show) {
    // The return value drives relayout, so asking for the state an icon already has must report
    // false.
    const FrameId icon = FrameGetChild(r.frameId, code);
    if (FrameIsShown(icon) == show)
        return false;
    FrameShow(icon, show);
    return true;
}

// The row's size and the icons' places follow what is shown.
void Relayout(const DotRecord &r) {
    FrameInvalidateSize(r.frameId);
    // Needed besides the size: when one icon hides as another appears, the width stays the same
    // but the places can move.
    FrameInvalidateLayout(r.frameId);
}

bool SetDots(const DotRecord &r, u32 flags) {
    bool changed = false;
    // The |= evaluates ShowIcon for each flag; a short-circuiting || would stop updating dots
    // after the first change. Flag i belongs to the i-th dot child.
    for (u32 i = 0; i < arrsize(GM_AGENT_STATUS_DOT_FLAGS); ++i)
        changed |= ShowIcon(r, GM_AGENT_STATUS_DOT_CHILD_DOT_FIRST + (i32)i, (flags & GM_AGENT_STATUS_DOT_FLAGS[i]) != 0);
    return changed;
}

// A state the client knows (below CHAR_COMBO_STATES) shows or hides the combo
// icon; the caller has checked it.
bool SetCombo(const DotRecord &r, u32 state) {
    if (state >= CHAR_COMBO_STATES)
        AssertFail("comboState < CHAR_COMBO_STATES", __FILE__, __LINE__);
    const FrameId icon = FrameGetChild(r.frameId, GM_AGENT_STATUS_DOT_CHILD_COMBO);
    if (state == CHAR_COMBO_STATE_NONE)
        return ShowIcon(r, GM_AGENT_STATUS_DOT_CHILD_COMBO, false);
    // State 2 selects picture 1. The picture is set before the icon is shown, so it never appears
    // with a stale one. Going from state 1 to 2 while shown returns false, since the icon keeps
    // its size and place.
    FrameSendMessage(icon, CTLIMAGELIST_MSG_SET_INDEX, (void *)(unsigned_ptr)(state - 1), nullptr);
    return ShowIcon(r, GM_AGENT_STATUS_DOT_CHILD_COMBO, true);
}

// A combo state from the server beyond the known ones is logged (once for
// all the dots that hear it) and leaves the icon as it is.
bool ComboStateKnown(u32 agentId, u32 state) {
    if (state < CHAR_COMBO_STATES)
        return true;
    LOG_MSG_ONCE(2, "Agent status dot: agent %u reports combo state %u, which the client does not know; ignored",
                 agentId, state);
    return false;
}

void SetAgent(DotRecord *r, u32 agentId) {
    // 0xFFFFFF is the last id accepted; 0x1000000 and above fall back to 0, which clears the row.
    if (agentId >= AGENT_ID_RANGE) {
        LOG_MSG_ONCE(2, "Agent status dot: agent id %u is beyond the game's agents; shown as none", agentId);
        agentId = 0;
    }
    r->agentId = agentId;
    bool changed = false;
    // The kind is asked only of an id that passed validation, and flags and marker only of a
    // character.
    if (agentId && AvValidate(agentId) && AvGetKind(agentId) == AV_KIND_CHAR) {
        changed |= SetDots(*r, AvGetCharFlags(agentId));
        const u32 state = AvGetMarker(agentId);
        // An unknown state counts as none here, because the icon may still show the previous
        // agent's combo.
        changed |= SetCombo(*r, ComboStateKnown(agentId, state) ? state : CHAR_COMBO_STATE_NONE);
    } else {
        changed |= SetDots(*r, 0);
        changed |= ShowIcon(*r, GM_AGENT_STATUS_DOT_CHILD_COMBO, false);
    }
    if (changed)
        Relayout(*r);
}

void OnFlagsChanged(const DotRecord &r, const AvCharStatusMsg *msg) {
    // Changes that touch none of the watched flags stop here, before any child frame is looked up.
    if (!msg || !r.agentId || msg->agentId != r.agentId || !(msg->changed & GM_AGENT_STATUS_DOT_FLAG_MASK))
        return;
    // Takes the whole new status, not just the changed bits, so each dot is set afresh.
    if (SetDots(r, msg->status))
        Relayout(r);
}

// The agent's own combo state shows; another agent's change of combo state
// hides the icon, the combo having moved on to that agent.
void OnComboState(const DotRecord &r, const AvCharMarkerMsg *msg) {
    if (!msg)
        return;
    bool changed;
    if (r.agentId && msg->agentId == r.agentId) {
        if (!ComboStateKnown(msg->agentId, msg->marker))
            return;
        changed = SetCombo(r, msg->marker);
    } else {
        // With no agent set, each such message also lands here; the icon is already hidden, so
        // nothing is laid out.
        changed = ShowIcon(r, GM_AGENT_STATUS_DOT_CHILD_COMBO, false);
    }
    if (changed)
        Relayout(r);
}

// Icons shrink with a low row but never grow past 16.
float IconSide(float height) {
    return MathMin(height, ICON_SIDE);
}

// The shown icons from the right edge leftwards in code order, each a
// square vertically centred.
void Layout(const DotRecord &r, const FrameMsgLayout &layout) {
    const float side = IconSide(layout.clientHeight);
    float x = layout.clientWidth;
    for (i32 code = 0; code < GM_AGENT_STATUS_DOT_CHILD_TERM; ++code) {
        const FrameId icon = FrameGetChild(r.frameId, code);
        // Hidden icons take no space, so no gaps arise. In a 48 x 20 client area the side is 16,
        // and two shown icons sit at x 32 and 16, both at y 2.
        if (!FrameIsShown(icon))
            continue;
        x -= side;
        FrameSetRectEx(icon, {x, (layout.clientHeight - side) / 2}, {side, side},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

void Measure(const DotRecord &r, const FrameMsgMeasure &measure) {
    const float side = IconSide(measure.availHeight);
    u32 shown = 0;
    for (i32 code = 0; code < GM_AGENT_STATUS_DOT_CHILD_TERM; ++code)
        shown += FrameIsShown(FrameGetChild(r.frameId, code)) ? 1 : 0;
    // Three shown icons at an available height of 10 ask for 30 x 10; with none shown the width is
    // 0 but the height stays. The side must come from IconSide, as in Layout, or the icons would
    // not fit the measured row.
    measure.size[0] = side * (float)shown;
    measure.size[1] = side;
}

void OnCreate(const FrameMsgHdr &hdr, const GmAgentStatusDotCreate *create) {
    if (!hdr.param || *hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    DotRecord *r = new DotRecord{hdr.frameId, 0};
    *hdr.param = (unsigned_ptr)r;
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    for (i32 code = 0; code < GM_AGENT_STATUS_DOT_CHILD_TERM; ++code) {
        CtlImageListImage image = {s_comboImageList, 0};
        if (code != GM_AGENT_STATUS_DOT_CHILD_COMBO)
            image = {s_dotImageList, (u32)(code - GM_AGENT_STATUS_DOT_CHILD_DOT_FIRST)};
        // Starting hidden matches a row without an agent, so SetAgent reports a change only for
        // icons it really shows.
        const FrameId icon = FrameCreate(hdr.frameId, FRAME_STYLE_HIDDEN, code, CtlImageListProc, &image, nullptr);
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    }
    FrameSubscribe(hdr.frameId, UI_MSG_CHAR_STATUS_CHANGED);
    FrameSubscribe(hdr.frameId, UI_MSG_AGENT_MARKER);
    // Comes last because it needs the record and all the children. Without create data the row
    // starts with no agent.
    SetAgent(r, create ? create->agentId : 0);
}

int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ClassRegister();
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ClassUnregister();
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, *(const GmAgentStatusDotCreate *const *)msg);
        break;
    case FRAME_MSG_DESTROY:
        // The slot is cleared with the record, so the base procedure, which still gets this
        // message, finds no dangling pointer.
        delete Record(hdr);
        *hdr.param = 0;
        break;
    case FRAME_MSG_LAYOUT:
        Layout(*Record(hdr), *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(*Record(hdr), *(const FrameMsgMeasure *)msg);
        return 0;
    case GM_AGENT_STATUS_DOT_MSG_SET_AGENT:
        SetAgent(Record(hdr), FrameMsgValue(msg));
        return 0;
    case UI_MSG_CHAR_STATUS_CHANGED:
        OnFlagsChanged(*Record(hdr), (const AvCharStatusMsg *)msg);
        return 0;
    case UI_MSG_AGENT_MARKER:
        OnComboState(*Record(hdr), (const AvCharMarkerMsg *)msg);
        return 0;
    }
    // Class, create and destroy messages reach the base procedure after the work above; the cases
    // that return 0 do not.
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace gm_agent_dot

int GmAgentStatusDotProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_agent_dot::Proc(hdr, msg, out);
}
