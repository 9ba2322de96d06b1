// The upkeep tooltip (see gmupkeepinfo.h).
#include "vx/ui/game/gmupkeepinfo.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uictltip.h"

namespace gm_upkeep_info {

constexpr u32 LINE_STYLES = 0x300;
constexpr u32 LINE_TEXT_STYLE = 0;
// The class flag the tooltip adds to the tip panel's.
constexpr u32 PANEL_CLASS_FLAGS = 0x20;
// A blank line for a skill beyond the table.
constexpr u32 TEXT_EMPTY = 1;
// The lines stack downwards from the top left.
constexpr u32 PLACE_LINE = FrameMargins::TOP | FrameMargins::LEFT | FrameMargins::CONSUME_V;
// The area the lines are measured in: wide and high enough for any line.
constexpr float UNBOUNDED = 1.0e6f;

// The target line: the name of a character, else the text for any other
// kind of agent (a gadget, an item, one out of view).
// A character whose name the client does not know yet reads as the others.
const char16_t *TargetText(u32 agent) {
    const char16_t *name = agent && AvGetKind(agent) == AV_KIND_CHAR ? CharCliGetName(agent) : nullptr;
    return name ? name : TextEncodeId(GM_UPKEEP_INFO_TEXT_NO_CHARACTER);
}

void AddLine(FrameId frame, i32 code, u32 color, const char16_t *codedText) {
    const FrameId line = FrameCreate(frame, LINE_STYLES, code, CtlTextProc, nullptr, nullptr);
    CtlTextSetColor(line, &color);
    CtlTextSetCodedText(line, codedText);
    FrameSetTextStyle(line, LINE_TEXT_STYLE);
}

void Create(const FrameMsgHdr &hdr, void *msg) {
    const GmUpkeepInfoCreate *create = msg ? *(const GmUpkeepInfoCreate *const *)msg : nullptr;
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    // The skill comes from the server's buff record: one beyond the table
    // shows a blank name.
    const u32 skill = create->skillId;
    const u32 nameText = skill < CONST_SKILLS ? ConstSkillGetData(skill)->nameText : TEXT_EMPTY;
    AddLine(hdr.frameId, GM_UPKEEP_INFO_CHILD_SKILL, GM_UPKEEP_INFO_SKILL_COLOR, TextEncodeId(nameText));
    AddLine(hdr.frameId, GM_UPKEEP_INFO_CHILD_TARGET, GM_UPKEEP_INFO_TEXT_COLOR, TargetText(create->targetAgent));
    AddLine(hdr.frameId, GM_UPKEEP_INFO_CHILD_NOTE, GM_UPKEEP_INFO_TEXT_COLOR, TextEncodeId(GM_UPKEEP_INFO_TEXT_NOTE));
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
}

void Layout(const FrameMsgHdr &hdr, const FrameMsgLayout &l) {
    MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
    for (i32 code = GM_UPKEEP_INFO_CHILD_SKILL; code <= GM_UPKEEP_INFO_CHILD_NOTE; ++code)
        FramePlace(FrameGetChild(hdr.frameId, code), PLACE_LINE, &rect, nullptr);
}

// The widest line by the sum of the heights.
void Measure(const FrameMsgHdr &hdr, FrameMsgMeasure *m) {
    MathRect rect = {0, 0, UNBOUNDED, UNBOUNDED};
    MathVec2 occupied = {0, 0};
    for (i32 code = GM_UPKEEP_INFO_CHILD_SKILL; code <= GM_UPKEEP_INFO_CHILD_NOTE; ++code)
        FramePlaceOccupy(FrameGetChild(hdr.frameId, code), PLACE_LINE, &rect, &occupied, nullptr);
    m->size[0] = occupied.x;
    m->size[1] = occupied.y;
}

} // namespace gm_upkeep_info

int GmUpkeepInfoProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        const FrameMsgQueryBase *query = (const FrameMsgQueryBase *)msg;
        *query->baseProc = UiCtlTipProc;
        *query->baseFlags |= gm_upkeep_info::PANEL_CLASS_FLAGS;
        return 0;
    }
    case FRAME_MSG_CREATE:
        gm_upkeep_info::Create(hdr, msg);
        break;
    case FRAME_MSG_LAYOUT:
        gm_upkeep_info::Layout(hdr, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE:
        gm_upkeep_info::Measure(hdr, (FrameMsgMeasure *)msg);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
