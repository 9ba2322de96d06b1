// The target frame (see gmagentselection.h).
#include "vx/ui/game/gmagentselection.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/file.h"
#include "engine/agent/agent.h"
#include "engine/controls/ctlbutton.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avselect.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/gmagentstatus.h"

namespace {

// The status control shows the health bar and the name plate.
constexpr u32 STATUS_STYLES = AGENT_STATUS_STYLE_SHOW_HEALTH | 0x100;
constexpr u32 PANEL_STYLES = 0x80;
constexpr u32 BUTTON_STYLES = 0x100;
// The button's art: three 16 x 16 images (plain, lit, pressed).
constexpr u32 CLEAR_ART_FILE = 293019;
constexpr float CLEAR_SIZE = 16.0f;
// Indices into the image list built when the button class is registered.
constexpr u32 IMAGE_PLAIN = 0, IMAGE_LIT = 1, IMAGE_PUSHED = 2;
// The frame's padding around its content.
constexpr float PAD_X = 7.0f, PAD_Y = 9.0f;
// Its height as a share of its width.
constexpr float HEIGHT_SHARE = 0.2f;
constexpr u32 TARGET_CHARACTER_KIND = 219;
constexpr u32 TARGET_GAME_MAP = 1;
// A map where allies and enemies are not told apart by colour, unless the
// target is an enemy (allegiance 3).
constexpr u32 MAP_FLAG_NO_TINT = 0x20000;
constexpr u32 ALLEGIANCE_ENEMY = 3;
// The neutral teams' tokens: "nonc" and "nonn" as four characters.
constexpr u32 TEAM_NEUTRAL_A = 0x6E6F6E63, TEAM_NEUTRAL_B = 0x6E6F6E6E;

// One list shared by every clear button. It exists from the class registration to its
// unregistration and is null outside that span.
HFrameImageList s_clearImages;

// Brings all three children in line with the current selection. It runs once at creation and again
// on each target change message, and it does not compare with the previous target, so any such
// message while the frame shows starts the fade again.
void Refresh(FrameId frame) {
    const FrameId status = FrameGetChild(frame, GM_AGENT_SELECTION_STATUS);
    const FrameId panel = FrameGetChild(frame, GM_AGENT_SELECTION_PANEL);
    const FrameId button = FrameGetChild(frame, GM_AGENT_SELECTION_CLEAR);
    const u32 current = AvSelectGetTarget();
    const u32 manual = AvSelectGetManualTarget();
    // Sent even when the children are about to be hidden, so that the status control follows the
    // current target, and drops its old agent when that is 0.
    FrameSendMessage(status, AGENT_STATUS_MSG_SET_AGENT, (void *)(unsigned_ptr)current, nullptr);
    // The manual target only decides whether anything is shown; the agent displayed and the
    // panel's tint come from the current target.
    const bool shown = current && manual;
    if (shown) {
        // A change of target while one shows is marked by a short fade in.
        if (FrameIsShown(status))
            FrameFade(status, GM_AGENT_SELECTION_FADE_FROM, 1.0f, GM_AGENT_SELECTION_FADE_SECONDS,
                      FRAME_FADE_FROM_SOURCE);
        else
            FrameFade(status, 1.0f, 1.0f, 0, FRAME_FADE_FROM_SOURCE);
        FrameSendMessage(panel, UICTL_MSG_SET_COLOR, (void *)(unsigned_ptr)GmAgentSelectionPanelColor(current),
                         nullptr);
    }
    // Must come after the fade choice above, which reads from the status control's visibility
    // whether a target was already showing. Shown first, a newly appearing control would run the
    // fade from 0.65 instead of starting at full opacity.
    FrameShow(status, shown);
    FrameShow(panel, shown);
    FrameShow(button, shown);
    FrameInvalidateLayout(frame);
}

void Create(FrameId frame) {
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    FrameCreate(frame, STATUS_STYLES, GM_AGENT_SELECTION_STATUS, GmAgentStatusProc, nullptr, u"Status");
    const FrameId panel = FrameCreate(frame, PANEL_STYLES, GM_AGENT_SELECTION_PANEL, UiCtlTipProc, nullptr, u"Panel");
    // The panel lies in layer -1, behind the status control, and the button in layer 1, in front
    // of it.
    FrameSetLayer(panel, -1);
    const FrameId button =
        FrameCreate(frame, BUTTON_STYLES, GM_AGENT_SELECTION_CLEAR, GmAgentSelectionClearBtnProc, nullptr, u"BtnClear");
    FrameSetLayer(button, 1);
    // Needs the three children, which it looks up without testing for 0, so it cannot run before
    // they are created.
    Refresh(frame);
    FrameSubscribe(frame, UI_MSG_TARGET_CHANGED);
}

// Shrinks one rectangle step by step. A client area of 200 x 40 becomes 186 x 22 after the
// padding; the button takes 16 from the right, and the status control fills the remaining 170 x
// 22.
void Layout(FrameId frame, const FrameMsgLayout &layout) {
    MathRect rect = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsAdjust(PAD_X, FrameMargins::LEFT | FrameMargins::RIGHT, &rect);
    FrameMarginsAdjust(PAD_Y, FrameMargins::TOP | FrameMargins::BOTTOM, &rect);
    FrameMarginsParams params = {};
    // Consuming the width is what keeps the status control clear of the button, so the button has
    // to be placed first.
    const u32 atRight = FrameMargins::RIGHT | FrameMargins::CENTER | FrameMargins::CONSUME_H;
    FramePlace(FrameGetChild(frame, GM_AGENT_SELECTION_CLEAR), atRight, &rect, &params);
    params = {};
    const u32 fill = FrameMargins::FILL_H | FrameMargins::FILL_V;
    FramePlace(FrameGetChild(frame, GM_AGENT_SELECTION_STATUS), fill, &rect, &params);
}

} // namespace

// Each test that fails returns 0 for no tint: the wrong kind of map or agent, a map without tints
// unless the target is an enemy, and the two neutral teams.
u32 GmAgentSelectionPanelColor(u32 agent) {
    if (MissionCliGetMap() != TARGET_GAME_MAP || AvGetKind(agent) != TARGET_CHARACTER_KIND)
        return 0;
    if ((MissionCliGetMapFlags() & MAP_FLAG_NO_TINT) && AvGetAllegiance(agent) != ALLEGIANCE_ENEMY)
        return 0;
    const u32 team = AgentGetTeamToken(agent);
    if (team == TEAM_NEUTRAL_A || team == TEAM_NEUTRAL_B)
        return 0;
    // Replaces the name colour's alpha with 0x80 and keeps the rest: 0xFFFF0000 becomes
    // 0x80FF0000.
    return (AvGetNameColour(agent, 0) & 0x00FFFFFF) | 0x80000000;
}

int GmAgentSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr.frameId);
        break;
    case FRAME_MSG_QUERY_MARGINS:
        // {left, bottom, right, top}
        *(MathRect *)out = MathRect{0, 2, 0, 1};
        return 1;
    case FRAME_MSG_PREPAINT:
        return 0; // the panel is its background, and only with a target

    case FRAME_MSG_LAYOUT:
        Layout(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = measure.availWidth;
        // A fifth of the width, capped by the height on offer: 200 wide asks for 40, but with only
        // 30 available the frame is 30 high.
        measure.size[1] = HEIGHT_SHARE * measure.availWidth < measure.availHeight ? HEIGHT_SHARE * measure.availWidth
                                                                                  : measure.availHeight;
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // Only drops the manual target. The children are hidden by the UI_MSG_TARGET_CHANGED case,
        // not here.
        if (notify.childCode == GM_AGENT_SELECTION_CLEAR && notify.notifyId == CTLBTN_NOTIFY_CLICKED)
            AvSelectSetManualTarget(0);
        break;
    }
    case UI_MSG_TARGET_CHANGED:
        Refresh(hdr.frameId);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

// Draws and measures the button itself and leaves the rest, clicks included, to the engine button,
// which it names as its base procedure and calls for unhandled messages.
int GmAgentSelectionClearBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // An image button: the engine button underneath shows no text.
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseProc = CtlBtnProc;
        *query->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CLASS_REGISTER: {
        // The list must be empty here, as a second registration would overwrite the handle and
        // leak the first list.
        if (s_clearImages)
            AssertFail("!s_imageList", __FILE__, __LINE__);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(CLEAR_ART_FILE, name);
        // A strip of 64 x 16 in cells of 16 x 16 has room for 64 / 16 = 4 images, of which the
        // paint code uses the first three.
        s_clearImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {16, 16}, {64, 16}, name, 4);
        return 0;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
        if (!s_clearImages)
            AssertFail("s_imageList", __FILE__, __LINE__);
        HandleRelease(s_clearImages);
        // Cleared so that a later registration passes its assertion and a paint without images
        // draws nothing.
        s_clearImages = nullptr;
        return 0;
    case FRAME_MSG_PREPAINT:
    case FRAME_MSG_QUERY_MARGINS:
        return 0; // no button look and no border of its own
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (!s_clearImages || !(paint.layers & 1))
            return 0;
        // Starts at 0 so that the button counts as not pressed if the query writes nothing.
        u32 pushed = 0;
        FrameSendMessage(hdr.frameId, CTLBTN_MSG_GET_PUSHED, nullptr, &pushed);
        // Pressed wins over lit, because the mouse is usually over the button while it is held
        // down.
        const u32 image = pushed ? IMAGE_PUSHED : FrameIsMouseOver(hdr.frameId) ? IMAGE_LIT : IMAGE_PLAIN;
        FrameAddImage(hdr.frameId, paint.frameRect, s_clearImages, image, 0, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = CLEAR_SIZE;
        measure.size[1] = CLEAR_SIZE;
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
