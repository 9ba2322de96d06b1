// The skill tooltip (see gmtipskill.h).
#include "vx/ui/game/gmtipskill.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/text/text.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclistats.h"
#include "vx/const/const.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/controls/gmctlskstat.h"
#include "vx/ui/game/gmskhelpers.h"

namespace {

constexpr u32 TEXT_STYLES = 0x300;
constexpr u32 STAT_STYLES = 0x300;
constexpr u32 NAME_COLOR = 0xFFFFEAB8;
constexpr u32 DESCRIPTION_COLOR = 0xFFF0F0F0;
constexpr u32 TEXT_EMPTY = 1;
// Skill flag that shows the further statistic.
constexpr u32 SKILL_FLAG_SHOW_VALUE = 0x1;
// The statistics row, placed from the right edge leftwards.
constexpr u32 STAT_ROW_ORDER[] = {
    GM_CTL_SKILL_STAT_RECHARGE, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_ADRENALINE,
    GM_CTL_SKILL_STAT_ENERGY,   GM_CTL_SKILL_STAT_VALUE,      GM_CTL_SKILL_STAT_SACRIFICE,
    GM_CTL_SKILL_STAT_UPKEEP,
};
// CONSUME_H makes each statistic take its width off the shared rectangle, which is what lines the
// row up leftwards in Layout. The name and the description consume nothing, so Layout has to
// account for their extent itself.
constexpr u32 PLACE_NAME = FrameMargins::TOP | FrameMargins::LEFT;
constexpr u32 PLACE_STAT = FrameMargins::TOP | FrameMargins::RIGHT | FrameMargins::CONSUME_H;
constexpr u32 PLACE_DESCRIPTION = FrameMargins::TOP | FrameMargins::LEFT;

// State of one tooltip, allocated in Create, reached through the frame's param and deleted on
// FRAME_MSG_DESTROY. It keeps its own copy of the create record, because the preference, attribute
// and title handlers need the record long after the create message is over.
struct TipSkill {
    FrameId frame;
    TipSkillMsgCreate create;
};

// Null before Create has stored the state and again after FRAME_MSG_DESTROY has zeroed it, so the
// message cases test the result before they use it.
TipSkill *Get(const FrameMsgHdr &hdr) {
    return hdr.param ? (TipSkill *)*hdr.param : nullptr;
}

float Max(float a, float b) {
    return a > b ? a : b;
}

// Whether the skill row has the statistic.
bool HasStat(const ConstSkill &row, u32 statType) {
    switch (statType) {
    case GM_CTL_SKILL_STAT_ADRENALINE:
        return row.adrenaline != 0;
    case GM_CTL_SKILL_STAT_ENERGY:
        // The index is checked against the table's length before the lookup, so a row with an
        // index out of range counts as having no energy cost.
        return row.energyIndex < CONST_ENERGY_COSTS && *ConstSkillGetEnergy(row.energyIndex) > 0;
    case GM_CTL_SKILL_STAT_SACRIFICE:
        return row.healthSacrifice != 0;
    case GM_CTL_SKILL_STAT_VALUE:
        // Two conditions: a nonzero value alone stays hidden unless the row's flag asks for it.
        return row.statValue != 0 && (row.flags & SKILL_FLAG_SHOW_VALUE);
    case GM_CTL_SKILL_STAT_RECHARGE:
        // SKILL_RECHARGE_NEVER is a marker and not a duration, so it must be excluded along with
        // zero.
        return row.recharge != 0 && row.recharge != SKILL_RECHARGE_NEVER;
    case GM_CTL_SKILL_STAT_ACTIVATION:
        return row.activation != 0;
    case GM_CTL_SKILL_STAT_UPKEEP:
        return row.scale3[0] == SKILL_VALUE_ENERGY_UPKEEP;
    default:
        return false;
    }
}

// The name of the key bound to the "enable AI" command: the first key the
// key table maps to it, or the command's own code when none is.
const char16_t *HintKeyName() {
    u32 cursor = 0, osKey = 0;
    const u32 key = FrameEnumOsKey(GM_TIP_SKILL_HINT_KEY, &cursor, &osKey) ? osKey : GM_TIP_SKILL_HINT_KEY;
    return ConstKeyGetName(key);
}

// Picks the description by m_powerType and appends the hint, if a flag asks for one. m_agentId is
// read for GM_TIP_SKILL_POWER_AGENT and m_level for GM_TIP_SKILL_POWER_LEVEL; the preference case
// needs neither. The text is built anew on each call, so a refresh also picks up a changed level
// or key name.
const char16_t *Description(const TipSkill &tip) {
    const TipSkillMsgCreate &c = tip.create;
    const char16_t *text = nullptr;
    switch (c.m_powerType) {
    case GM_TIP_SKILL_POWER_AGENT:
        // Without an agent there is no rank to look up, so the description is made for level 0.
        text = GmSkillGetDescriptionAt(c.m_skillId, c.m_agentId ? GmSkillGetLevel(c.m_skillId, c.m_agentId) : 0);
        break;
    case GM_TIP_SKILL_POWER_PREF:
        text = GmSkillGetDescriptionPref(c.m_skillId);
        break;
    case GM_TIP_SKILL_POWER_LEVEL:
        text = GmSkillGetDescriptionAt(c.m_skillId, c.m_level);
        break;
    default:
        ASSERT_NO_VALID_CASE(m_powerType);
    }
    u32 hint = 0;
    if (c.m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_HINT)
        hint = GM_TIP_SKILL_TEXT_HINT;
    else if (c.m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)
        hint = GM_TIP_SKILL_TEXT_AI_HINT;
    if (!hint)
        return text;
    // The separator goes in only when a hint follows, so a tooltip without one has no trailing
    // gap. The final 0 ends the parameter list.
    text = TextConcatId(text, GM_TIP_SKILL_TEXT_SEPARATOR);
    return TextConcatIdParams(text, hint, TEXT_PARAM_CODED1, HintKeyName(), 0);
}

// Shared by creation and by the three change messages. The description child must exist by then,
// which is why Create calls this last.
void RefreshDescription(const TipSkill &tip) {
    CtlTextMlSetCodedText(FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_DESCRIPTION), Description(tip));
}

FrameId AddText(FrameId frame, i32 code, u32 color) {
    const FrameId child = FrameCreate(frame, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    FrameSendMessage(child, CTLTEXT_ML_MSG_SET_COLOR, (void *)&color, nullptr);
    return child;
}

void Create(const FrameMsgHdr &hdr, void *msg) {
    // The message holds a pointer to the create record, not the record itself, hence the double
    // indirection.
    const TipSkillMsgCreate *create = msg ? *(const TipSkillMsgCreate *const *)msg : nullptr;
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    if (Get(hdr))
        AssertFail("!obj", __FILE__, __LINE__);
    if (!create->m_skillId)
        AssertFail("m_skillId", __FILE__, __LINE__);
    if ((create->m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_HINT) &&
        (create->m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT))
        AssertFail("!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)", __FILE__, __LINE__);
    if (create->m_powerType > GM_TIP_SKILL_POWER_LEVEL)
        ASSERT_NO_VALID_CASE(m_powerType);
    // The state is stored before the children are made, so messages that reach this frame while
    // they are being created already find it.
    TipSkill *tip = new TipSkill{hdr.frameId, *create};
    *hdr.param = (unsigned_ptr)tip;

    // A skill id beyond the table (from the server) shows empty texts and no
    // statistics; the helpers log it.
    const u32 skill = create->m_skillId;
    const ConstSkill *row = skill < CONST_SKILLS ? ConstSkillGetData(skill) : nullptr;
    const FrameId name = AddText(hdr.frameId, GM_TIP_SKILL_CHILD_NAME, NAME_COLOR);
    // The name is set once and never refreshed: unlike the description, it depends on nothing but
    // the skill.
    CtlTextMlSetCodedText(name, TextEncodeId(row ? row->nameText : TEXT_EMPTY));
    AddText(hdr.frameId, GM_TIP_SKILL_CHILD_DESCRIPTION, DESCRIPTION_COLOR);
    // With no row the loop ends at once, leaving a tooltip of two texts.
    for (u32 statType = 0; row && statType < GM_CTL_SKILL_STAT_TYPES; ++statType) {
        if (!HasStat(*row, statType))
            continue;
        const GmCtlSkStatCreate stat = {skill, statType};
        // The stat type doubles as the control code. MeasureStats and Layout find the controls by
        // it, and it has to stay below CHILD_STAT_TERM to keep clear of the two text children at
        // 11 and 12.
        const FrameId control =
            FrameCreate(hdr.frameId, STAT_STYLES, (i32)statType, GmCtlSkStatProc, (void *)&stat, nullptr);
        FrameSetMouseFlags(control, 0, 0xFFFFFFFF);
    }
    FrameSubscribe(hdr.frameId, UI_MSG_PREF_FLAG_CHANGED);
    // The other power types give numbers that do not depend on the agent, so they need no word of
    // attribute or title changes.
    if (create->m_powerType == GM_TIP_SKILL_POWER_AGENT) {
        FrameSubscribe(hdr.frameId, UI_MSG_ATTRIB_CHANGED);
        FrameSubscribe(hdr.frameId, UI_MSG_TITLE);
    }
    RefreshDescription(*tip);
}

// A missing child measures as nothing, so callers can pass the result of FrameGetChild unchecked.
// A negative height is offered as 0.
MathVec2 MeasureChild(FrameId child, float width, float height) {
    MathVec2 size = {0, 0};
    if (child)
        FrameMeasure(&size, child, {width, height > 0 ? height : 0});
    return size;
}

// The statistics' widths, each at least GM_TIP_SKILL_STAT_MIN_WIDTH, and the
// row's height.
MathVec2 MeasureStats(FrameId frame, float height) {
    MathVec2 row = {0, 0};
    for (u32 statType : STAT_ROW_ORDER) {
        const FrameId stat = FrameGetChild(frame, (i32)statType);
        if (!stat)
            continue;
        const MathVec2 size = MeasureChild(stat, GM_TIP_SKILL_DESC_MIN_WIDTH, height);
        // Widths of 20 and 50 count as 35 and 50, together 85. Layout passes the same minimum to
        // FramePlace, and the two must agree or the name's room would differ between measuring and
        // placing.
        row.x += Max(size.x, GM_TIP_SKILL_STAT_MIN_WIDTH);
        row.y = Max(row.y, size.y);
    }
    return row;
}

// The header's height: the name's, or the statistics row's less its
// overlap with the description.
float HeaderHeight(float name, float stats) {
    // A name 16 high beside statistics 30 high gives max(16, 26) = 26. Without statistics the
    // inner maximum turns -4 into 0 and the name alone decides.
    return Max(name, Max(stats - GM_TIP_SKILL_STAT_OVERLAP, 0));
}

// The room the name has beside the statistics in a tooltip `width` wide
// (never below nothing).
float NameRoom(float width, float stats) {
    // With statistics 85 wide, a tooltip of 220 leaves the name 220 - 2 - 85 = 133, and one of 80
    // leaves it 0.
    return Max(width - GM_TIP_SKILL_NAME_GAP - stats, 0);
}

// Name, gap and statistics side by side; where the room offered is narrower
// than that (a small screen) the name wraps in what the statistics leave it,
// so the two never overlap and the header grows by the name's lines.
void Measure(const FrameMsgHdr &hdr, FrameMsgMeasure *m) {
    const FrameId frame = hdr.frameId;
    const FrameId nameFrame = FrameGetChild(frame, GM_TIP_SKILL_CHILD_NAME);
    MathVec2 name = MeasureChild(nameFrame, m->availWidth, m->availHeight);
    const MathVec2 stats = MeasureStats(frame, m->availHeight);
    float width = name.x + GM_TIP_SKILL_NAME_GAP + stats.x;
    // An available width of 0 or less counts as no limit. With a name of 150 and statistics of 85
    // the header wants 237; if 220 is offered, the name is measured again at 133 and the tooltip
    // becomes 220 wide.
    if (m->availWidth > 0 && width > m->availWidth) {
        name = MeasureChild(nameFrame, NameRoom(m->availWidth, stats.x), m->availHeight);
        width = m->availWidth;
    }
    const float descriptionWidth = width < GM_TIP_SKILL_DESC_MIN_WIDTH ? GM_TIP_SKILL_DESC_MIN_WIDTH : width;
    const MathVec2 description =
        MeasureChild(FrameGetChild(frame, GM_TIP_SKILL_CHILD_DESCRIPTION), descriptionWidth, m->availHeight);
    // A narrow header lets the description widen the tooltip, but no further than the description
    // needs. For a header of 120 it is measured at 200: if it comes back 160 wide the tooltip is
    // 160, if it comes back 90 the tooltip stays 120.
    if (width < GM_TIP_SKILL_DESC_MIN_WIDTH)
        width = Max(width, description.x);
    m->size[0] = width;
    m->size[1] = HeaderHeight(name.y, stats.y) + GM_TIP_SKILL_DESC_GAP + description.y;
}

// The statistics from the right edge leftwards first, then the name at the
// top left in what they leave (less the gap), the description below both.
void Layout(const FrameMsgHdr &hdr, const FrameMsgLayout *l) {
    const FrameId frame = hdr.frameId;
    MathRect rect = {0, 0, l->clientWidth, l->clientHeight};
    const FrameId name = FrameGetChild(frame, GM_TIP_SKILL_CHILD_NAME);
    float statsHeight = 0;
    for (u32 statType : STAT_ROW_ORDER) {
        const FrameId stat = FrameGetChild(frame, (i32)statType);
        if (!stat)
            continue;
        // Fresh parameters for each statistic, since FramePlace also writes outHeight into them.
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
        params.width = GM_TIP_SKILL_STAT_MIN_WIDTH;
        FramePlace(stat, PLACE_STAT, &rect, &params);
        statsHeight = Max(statsHeight, params.outHeight);
    }
    FrameMarginsAdjust(GM_TIP_SKILL_NAME_GAP, FrameMargins::RIGHT, &rect);
    FramePlace(name, PLACE_NAME, &rect, nullptr);
    // The name is measured at the width now left to it, because its wrapped height decides where
    // the description starts. This is the same width NameRoom gives in Measure.
    const float nameHeight = MeasureChild(name, rect.x1 - rect.x0, l->clientHeight).y;
    // A new rectangle is needed here: the statistics and the gap have narrowed the first one,
    // while the description spans the full client width.
    MathRect below = {0, 0, l->clientWidth, l->clientHeight};
    FrameMarginsAdjust(HeaderHeight(nameHeight, statsHeight) + GM_TIP_SKILL_DESC_GAP, FrameMargins::TOP, &below);
    FramePlace(FrameGetChild(frame, GM_TIP_SKILL_CHILD_DESCRIPTION), PLACE_DESCRIPTION, &below, nullptr);
}

// Refreshes only for the tooltip's own agent and the attribute the skill belongs to. The id is
// checked first because a skill beyond the table has no row to read.
void OnAttributeChanged(const TipSkill &tip, const CharUiAttribChanged *changed) {
    if (!changed || !changed->entry || changed->agent != tip.create.m_agentId)
        return;
    const u32 skill = tip.create.m_skillId;
    if (skill < CONST_SKILLS && changed->entry->attribute == ConstSkillGetData(skill)->attribute)
        RefreshDescription(tip);
}

// A skill without a class is ruled out before the comparison, so a title message whose value
// equals SKILL_CLASS_NONE does not refresh it.
void OnTitleChanged(const TipSkill &tip, u32 title) {
    const u32 skill = tip.create.m_skillId;
    if (skill < CONST_SKILLS && ConstSkillGetData(skill)->skillClass != SKILL_CLASS_NONE &&
        title == ConstSkillGetData(skill)->skillClass)
        RefreshDescription(tip);
}

} // namespace

// Cases that break go on to the tip panel's procedure. Measuring returns early instead, so the
// size worked out here stands.
int GmTipSkillProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, msg);
        break;
    case FRAME_MSG_DESTROY:
        if (TipSkill *tip = Get(hdr)) {
            delete tip;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_MEASURE:
        if (Get(hdr)) {
            Measure(hdr, (FrameMsgMeasure *)msg);
            return 0;
        }
        break;
    case FRAME_MSG_LAYOUT:
        if (Get(hdr))
            Layout(hdr, (const FrameMsgLayout *)msg);
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (const TipSkill *tip = Get(hdr); tip && msg && ((const UiMsgPrefChanged *)msg)->pref == GM_SKILL_PREF_CONCISE)
            RefreshDescription(*tip);
        break;
    case UI_MSG_ATTRIB_CHANGED:
        if (const TipSkill *tip = Get(hdr); tip && tip->create.m_powerType == GM_TIP_SKILL_POWER_AGENT)
            OnAttributeChanged(*tip, (const CharUiAttribChanged *)msg);
        break;
    // Here the message pointer is itself the title's number and must not be dereferenced.
    case UI_MSG_TITLE:
        if (const TipSkill *tip = Get(hdr); tip && tip->create.m_powerType == GM_TIP_SKILL_POWER_AGENT)
            OnTitleChanged(*tip, (u32)(unsigned_ptr)msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
