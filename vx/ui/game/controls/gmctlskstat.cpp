// The skill stat control (see gmctlskstat.h).
#include "vx/ui/game/controls/gmctlskstat.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uitip.h"

namespace {

// Severity of the lines about skills beyond the table.
constexpr int LOG_WARNING = 2;

// Text ids of the values and the tooltips.
constexpr u32 TEXT_NONE = 3;
constexpr u32 TEXT_NUMBER = 4;
constexpr u32 TEXT_NEGATIVE = 5;
constexpr u32 TEXT_PERCENT = 858;
// The exhaustion a skill causes, as the statistic shows it.
constexpr u32 EXHAUSTION_SHOWN = 5;
// Adrenaline comes in strikes of this much.
constexpr u32 ADRENALINE_PER_STRIKE = 25;

// Per statistic: its icon in the shared list and its tooltip's text id.
struct StatRow {
    // Image index within s_iconImageList. The rows use 0 to 8 and 10, all below
    // GM_CTL_SKSTAT_ICON_COUNT.
    u32 icon;
    u32 tipText;
};
// Indexed directly by statType, so the rows must keep the order of the GM_CTL_SKILL_STAT_ values:
// type 3, energy, takes the fourth row and gets icon 1 and text 907.
constexpr StatRow STATS[GM_CTL_SKILL_STAT_TYPES] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

// The icons' art: its size and how the list draws it.
constexpr ImgDims ICON_ART_DIMS = {128, 32};
// One cell of the art: 128 x 32 holds 8 columns and 2 rows of these, 16 cells for the eleven
// images used.
constexpr ImgDims ICON_DIMS = {16, 16};
constexpr u32 ICON_FORMAT = GR_FORMAT_DXT5;
constexpr u32 ICON_TEX_OP = GR_TEXOP_BLEND;
constexpr u32 ICON_TEX_ARGS = 18;

constexpr u32 ICON_STYLES = 0x300;
constexpr u32 VALUE_STYLES = 0x88300;
constexpr u32 VALUE_TEXT_STYLE = 1;
// Both children side by side, centred vertically; the value sits a little
// lower than the icon's middle.
constexpr u32 PLACE = FrameMargins::CONSUME_H | FrameMargins::LEFT | FrameMargins::CENTER;
constexpr float VALUE_DROP = 4;

// Made when the class registers and released when it unregisters. Each icon child is created with
// this handle, so registration has to come before the first control.
HFrameImageList s_iconImageList;

// The record of one control: allocated in Create, held in the frame's parameter slot and deleted
// on FRAME_MSG_DESTROY.
struct SkStat {
    FrameId frame;
    u32 skillId;
    u32 statType;
};

// Null when the frame has no slot, and also while the slot is empty, before Create and after the
// destroy message.
SkStat *Get(const FrameMsgHdr &hdr) {
    return hdr.param ? (SkStat *)*hdr.param : nullptr;
}

// The tooltip: the statistic's name with its value.
class StatTip : public UiTipContent {
public:
    StatTip(u32 skillId, u32 statType) : m_skillId(skillId), m_statType(statType) {}
    // Builds the text anew from the two ids on every call; the coded value text goes in as a
    // parameter of the statistic's text.
    const char16_t *GetText() override {
        return TextEncodeIdParams(GmCtlSkStatGetTipTextId(m_statType), TEXT_PARAM_CODED1,
                                  GmCtlSkStatGetValueText(m_skillId, m_statType), 0);
    }
    u32 OnMessage(const FrameMsgHdr &, void *, void *) override { return 0; }
    void GetSubscriptions(CArray<u32> *) override {}

private:
    u32 m_skillId;
    u32 m_statType;
};

// Undoes the packing done in Create: data 1233 gives skill 123 and type 3. This works because a
// type is always below GM_CTL_SKILL_STAT_TYPES, which Create asserts.
UiTipContent *MakeTip(const UiTipFactoryParam *param) {
    return new StatTip(param->data / GM_CTL_SKILL_STAT_TYPES, param->data % GM_CTL_SKILL_STAT_TYPES);
}

// The result is coded text, so it can stand alone or be nested as a TEXT_PARAM_CODED1 parameter,
// as the percentages do.
const char16_t *Number(u32 value) {
    return TextEncodeIdParams(TEXT_NUMBER, TEXT_PARAM_NUM1, value, 0);
}

// The energy cost of the row's energy code; 0 for a code beyond the table
// (logged) and for the table's "none" entry.
u32 EnergyCost(const ConstSkill &row) {
    // The row holds an index into the cost table, not the cost, so it is checked before the
    // lookup.
    if (row.energyIndex >= CONST_ENERGY_COSTS) {
        LOG_MSG_ONCE(LOG_WARNING, "GmCtlSkStat (skill %u): Energy code %u beyond the table", row.skillId,
                     (u32)row.energyIndex);
        return 0;
    }
    // The table is signed. Without the clamp a negative entry such as -1 would turn into
    // 4294967295 when cast to u32.
    const i32 cost = *ConstSkillGetEnergy(row.energyIndex);
    return cost > 0 ? (u32)cost : 0;
}

void Create(const FrameMsgHdr &hdr, void *msg) {
    // The message carries a pointer to the create pointer, hence the double indirection; either
    // one being null ends in the assertion.
    const GmCtlSkStatCreate *create = msg ? *(const GmCtlSkStatCreate *const *)msg : nullptr;
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    // The slot must still be empty, since storing a second record would lose the first.
    if (Get(hdr))
        AssertFail("!obj", __FILE__, __LINE__);
    if (!(create->statType < GM_CTL_SKILL_STAT_TYPES))
        AssertFail("statType < GM_CTL_SKILL_STAT_TYPES", __FILE__, __LINE__);
    SkStat *stat = new SkStat{hdr.frameId, create->skillId, create->statType};
    *hdr.param = (unsigned_ptr)stat;

    const CtlImageListImage icon = {s_iconImageList, GmCtlSkStatGetIcon(stat->statType)};
    const FrameId image =
        FrameCreate(hdr.frameId, ICON_STYLES, GM_CTL_SKSTAT_CHILD_ICON, CtlImageListProc, (void *)&icon, nullptr);
    FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
    const FrameId value = FrameCreate(hdr.frameId, VALUE_STYLES, GM_CTL_SKSTAT_CHILD_VALUE, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(value, VALUE_TEXT_STYLE);
    FrameSetMouseFlags(value, 0, 0xFFFFFFFF);
    // Icon and value are set here once; GmCtlSkStatProc has no message of its own that changes the
    // skill or the type later.
    CtlTextSetCodedText(value, GmCtlSkStatGetValueText(stat->skillId, stat->statType));

    // Skill and type share the one data value of the factory: skill 123 with type 3 becomes 123 *
    // 10 + 3 = 1233, which MakeTip splits again.
    UiTipFactoryParam tip = {MakeTip, stat->skillId * GM_CTL_SKILL_STAT_TYPES + stat->statType};
    FrameSetTip(hdr.frameId, 0, UiTipFactoryProc, &tip, sizeof tip);
}

MathVec2 MeasureChild(FrameId frame, i32 code, float width, float height) {
    MathVec2 size = {0, 0};
    FrameMeasure(&size, FrameGetChild(frame, code), {width, height});
    return size;
}

} // namespace

u32 GmCtlSkStatGetIcon(u32 statType) {
    if (!(statType < GM_CTL_SKILL_STAT_TYPES))
        AssertFail("statType < GM_CTL_SKILL_STAT_TYPES", __FILE__, __LINE__);
    return STATS[statType].icon;
}

// Types 0, 8 and 9 have no name of their own and share text 3, the same id as TEXT_NONE.
u32 GmCtlSkStatGetTipTextId(u32 statType) {
    if (!(statType < GM_CTL_SKILL_STAT_TYPES))
        AssertFail("statType < GM_CTL_SKILL_STAT_TYPES", __FILE__, __LINE__);
    return STATS[statType].tipText;
}

const char16_t *GmCtlSkStatGetValueText(u32 skillId, u32 statType) {
    if (!(statType < GM_CTL_SKILL_STAT_TYPES))
        AssertFail("statType < GM_CTL_SKILL_STAT_TYPES", __FILE__, __LINE__);
    // The skill may come from the server (an effect, a damage line).
    if (skillId >= CONST_SKILLS) {
        // Returning here keeps an id beyond the table from reaching ConstSkillGetData; the control
        // then shows the empty value instead of stopping the program.
        LOG_MSG_ONCE(LOG_WARNING, "GmCtlSkStat (skill %u): Not a skill; no value", skillId);
        return TextEncodeId(TEXT_NONE);
    }
    const ConstSkill &row = *ConstSkillGetData(skillId);
    switch (statType) {
    case GM_CTL_SKILL_STAT_ADRENALINE:
        // Rounds up to whole strikes: 80 gives 104 / 25 = 4, 75 gives 99 / 25 = 3, and 0 stays 0.
        return Number((row.adrenaline + ADRENALINE_PER_STRIKE - 1) / ADRENALINE_PER_STRIKE);
    case GM_CTL_SKILL_STAT_EXHAUSTION:
        // The same 5 for every skill; nothing is read from the row.
        return TextEncodeIdParams(TEXT_PERCENT, TEXT_PARAM_CODED1, Number(EXHAUSTION_SHOWN), 0);
    case GM_CTL_SKILL_STAT_ENERGY:
        return Number(EnergyCost(row));
    case GM_CTL_SKILL_STAT_SACRIFICE:
        return TextEncodeIdParams(TEXT_PERCENT, TEXT_PARAM_CODED1, Number(row.healthSacrifice), 0);
    case GM_CTL_SKILL_STAT_ACTIVATION:
        // A zero or negative activation time is shown as 0.
        return GmSkillFormatFraction(row.activation > 0 ? row.activation : 0.0f);
    case GM_CTL_SKILL_STAT_RECHARGE:
        return Number(row.recharge);
    case GM_CTL_SKILL_STAT_UPKEEP:
        // A constant 1 as well, whichever skill is asked for.
        return TextEncodeIdParams(TEXT_NEGATIVE, TEXT_PARAM_NUM1, 1u, 0);
    case GM_CTL_SKILL_STAT_VALUE:
        return Number(row.statValue);
    // GM_CTL_SKILL_STAT_NONE and GM_CTL_SKILL_STAT_RESERVED end up here.
    default:
        return TextEncodeId(TEXT_NONE);
    }
}

int GmCtlSkStatProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        if (s_iconImageList)
            AssertFail("!s_iconImageList", __FILE__, __LINE__);
        s_iconImageList = FrameImageListCreateFromArt(ICON_FORMAT, ICON_TEX_OP, ICON_TEX_ARGS, ICON_DIMS,
                                                      ICON_ART_DIMS, UiArtName(GM_CTL_SKSTAT_ICON_FILE),
                                                      GM_CTL_SKSTAT_ICON_COUNT);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        if (!s_iconImageList)
            AssertFail("s_iconImageList", __FILE__, __LINE__);
        HandleRelease(s_iconImageList);
        // Cleared so that a later registration passes its assertion and builds a new list.
        s_iconImageList = nullptr;
        break;
    case FRAME_MSG_CREATE:
        Create(hdr, msg);
        break;
    case FRAME_MSG_DESTROY:
        // An empty slot is accepted; clearing it after the delete makes Get return null for
        // messages that still follow.
        if (SkStat *stat = Get(hdr)) {
            delete stat;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        // Both placements work on this one rectangle: the icon takes its width out of it first,
        // and the value gets what is left, so their order matters.
        MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
        FramePlace(FrameGetChild(hdr.frameId, GM_CTL_SKSTAT_CHILD_ICON), PLACE, &rect, nullptr);
        // Only the value is affected, as the icon is already placed. Centring halves the margin:
        // taking 4 off the top moves the value's middle down by 2.
        FrameMarginsAdjust(VALUE_DROP, FrameMargins::TOP, &rect);
        FramePlace(FrameGetChild(hdr.frameId, GM_CTL_SKSTAT_CHILD_VALUE), PLACE, &rect, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Each child is offered the full available size; the icon's width is not taken off before
        // the value is measured.
        const MathVec2 icon = MeasureChild(hdr.frameId, GM_CTL_SKSTAT_CHILD_ICON, m->availWidth, m->availHeight);
        const MathVec2 value = MeasureChild(hdr.frameId, GM_CTL_SKSTAT_CHILD_VALUE, m->availWidth, m->availHeight);
        // An icon of 16 x 16 and a value of 20 x 12 measure 36 x 16.
        m->size[0] = icon.x + value.x;
        m->size[1] = icon.y > value.y ? icon.y : value.y;
        return 0;
    }
    }
    // Register, unregister, create and destroy also continue to the base procedure; layout and
    // measure are answered above and do not reach it.
    return FrameCallBaseProc(hdr, msg, out);
}
