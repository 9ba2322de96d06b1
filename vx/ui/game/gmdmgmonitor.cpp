// The damage monitor (see gmdmgmonitor.h).
#include "vx/ui/game/gmdmgmonitor.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grmodel.h"
#include "engine/text/text.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/charagentpools.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/gmeffectfloater.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/game/help/helpguide.h"

// The monitor's own parts, named apart from the other HUD frames' (the
// frames are built in batches).
namespace dmg_monitor {

// Lists recent damage by skill, one row for each skill with its icon, hit count and name. OnDamage
// chooses the row for a hit and talks to it by the GM_DMG_ROW_MSG messages, so a Row is touched
// only through its own proc. SetRecord brings a row back to full view and restarts its age;
// RowAnimate ages it, fades it and marks it free with skill 0, after which OnDamage can fill it
// again. MonitorLayout stores the height by which OnDamage judges whether another row fits.
constexpr int LOG_WARNING = 2;
constexpr u32 ROW_STYLES = 0;
constexpr u32 ICON_STYLES = 0x100;
constexpr u32 NAME_STYLES = 0x100;
constexpr u32 HITS_STYLES = 0x8101; // right-aligned
constexpr u32 TEXT_STYLE = 7;
constexpr u32 TEXT_EMPTY = 1;

// The icon's pop: it starts at 8 units, swells to 48 and settles at 32,
// centred on the icon's square, fully opaque throughout.
constexpr GmPopInScalarKey POP_OPACITY[1] = {{0, GM_POPIN_STEP, 1.0f}};
constexpr GmPopInVectorKey POP_POSITION[10] = {
    {0, GM_POPIN_STEP, 16, 16},     {0.05f, GM_POPIN_STEP, 16, 16}, {0.10f, GM_POPIN_STEP, 16, 16},
    {0.15f, GM_POPIN_STEP, 16, 16}, {0.20f, GM_POPIN_STEP, 16, 16}, {0.25f, GM_POPIN_STEP, 16, 16},
    {0.30f, GM_POPIN_STEP, 16, 16}, {0.35f, GM_POPIN_STEP, 16, 16}, {0.40f, GM_POPIN_STEP, 16, 16},
    {0.45f, GM_POPIN_STEP, 16, 16}};
constexpr GmPopInScalarKey POP_SCALE[3] = {
    {0, GM_POPIN_STEP, 8.0f}, {0.05f, GM_POPIN_EASE_IN, 48.0f}, {0.10f, GM_POPIN_EASE_IN, 32.0f}};

struct Monitor {
    FrameId frameId;
    float width, height;
    // Goes up with each row added and is not turned back when one is removed, so rows in the list
    // do not share a code.
    u32 nextCode;
};

struct Row {
    FrameId frameId;
    // Seconds since the last SetRecord.
    float age;
    u32 hits;
    // A skill of 0 marks the row as free. The damage is the running sum of the skill's hits.
    GmDmgRecord record;
    bool fading;
};

template <class T>
T *Of(const FrameMsgHdr &hdr) {
    // Null before the create message has stored a record and after the destroy message has cleared
    // it; the procs pass such messages on.
    return hdr.param ? (T *)*hdr.param : nullptr;
}

bool RightSide(FrameId row) {
    MathRect rect = {};
    FrameGetFrameRect(&rect, row);
    MathVec2 screen = {};
    FrameGetScreenSize(&screen);
    // Looks at the row's right edge on the screen at the time of the call, so a monitor moved
    // across changes sides at its next layout.
    return rect.x1 > GM_DMG_ROW_RIGHT_SIDE * screen.x;
}

// --- Row -------------------------------------------------------------------------------------

void ShowHits(const Row &r) {
    const FrameId hits = FrameGetChild(r.frameId, GM_DMG_ROW_CHILD_HITS);
    CtlTextSetCodedText(hits, TextEncodeIdParams(GM_DMG_ROW_TEXT_HITS, TEXT_PARAM_NUM1, r.hits, 0));
    // A single hit shows no count.
    FrameShow(hits, r.hits > 1);
    // The name is placed after the count, so a wider count has to move it.
    FrameInvalidateLayout(r.frameId);
}

// A new pop-in of the skill's icon as child 0, with the skill's tooltip.
void PopIcon(const Row &r) {
    // The old pop-in goes first, because the new one takes the same child code.
    if (const FrameId old = FrameGetChild(r.frameId, GM_DMG_ROW_CHILD_ICON))
        FrameDestroy(old);
    const FrameId image = FrameGetChild(r.frameId, GM_DMG_ROW_CHILD_IMAGE);
    // The hidden image child serves as the source of the icon's model: it must be told the skill
    // before it is asked for the model.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)r.record.skill, nullptr);
    SkillImageModel icon = {};
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &icon);
    // The numbers 1, 10 and 3 are the lengths of the POP tables and must change along with them.
    const GmEffectPopInCreate pop = {icon.model,   {0, 0, 1, 1}, {1, 1},   POP_OPACITY, 1, POP_POSITION, 10,
                                     POP_SCALE,    3};
    const FrameId iconFrame =
        FrameCreate(r.frameId, ICON_STYLES, GM_DMG_ROW_CHILD_ICON, GmEffectPopInProc, (void *)&pop, nullptr);
    // The model came with a reference for this function, which is given up once the pop-in has
    // been created with it.
    GrModelRelease(icon.model);
    // The icon takes the hover for its tooltip, and RowAnimate keeps the row while the mouse rests
    // on it.
    FrameSetMouseFlags(iconFrame, FRAME_MOUSE_HOVER, 0xFFFFFFFF);
    TipSkillMsgCreate tip = {r.record.skill, 0, GM_TIP_SKILL_POWER_PREF, 0, 0};
    FrameSetTip(iconFrame, 0, GmTipSkillProc, &tip, sizeof(tip));
    const bool right = RightSide(r.frameId);
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(iconFrame, right ? 10u : 12u, right ? 12u : 10u, offset);
    FrameInvalidateLayout(r.frameId);
}

void SetRecord(Row *r, const GmDmgRecord &record) {
    // A fade from 1 to 1 in no time puts a row that was fading back to full opacity.
    FrameFade(r->frameId, 1, 1, 0, FRAME_FADE_FROM_SOURCE);
    r->age = 0;
    r->fading = false;
    // Stored before PopIcon, which reads the skill from it. The hit count is not touched here; the
    // sender sets it by the RESET or COUNT_HIT message.
    r->record = record;
    // Every hit pops the icon again.
    PopIcon(*r);
    const ConstSkill *row = ConstSkillGetData(record.skill);
    CtlTextSetCodedText(FrameGetChild(r->frameId, GM_DMG_ROW_CHILD_NAME), TextEncodeId(row ? row->nameText : TEXT_EMPTY));
    ShowHits(*r);
}

FrameId AddLabel(FrameId row, u32 styles, i32 code) {
    const FrameId label = FrameCreate(row, styles, code, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(label, TEXT_STYLE);
    const u32 colour = GM_DMG_ROW_TEXT_COLOR;
    CtlTextSetColor(label, &colour);
    FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    return label;
}

void RowCreate(const FrameMsgHdr &hdr, const GmDmgRecord *record) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    if (!record)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    Row *r = new Row{hdr.frameId, 0, 1, {0, 0}, false};
    *hdr.param = (unsigned_ptr)r;
    AddLabel(hdr.frameId, HITS_STYLES, GM_DMG_ROW_CHILD_HITS);
    AddLabel(hdr.frameId, NAME_STYLES, GM_DMG_ROW_CHILD_NAME);
    const FrameId image = FrameCreate(hdr.frameId, 0, GM_DMG_ROW_CHILD_IMAGE, SkillImageProc, nullptr, nullptr);
    // Kept hidden, as PopIcon needs it just for its model.
    FrameShow(image, false);
    // Needs the labels and the image created above, since it fills all three.
    SetRecord(r, *record);
    FrameSubscribe(hdr.frameId, FRAME_MSG_ANIMATE);
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
}

// The row ages; past its time it fades, and once nearly clear it is free.
// A dead player's rows and a row whose icon the mouse rests on stay.
void RowAnimate(Row *r, float seconds) {
    // Age runs on while the row is held below, so a row past its time starts to fade as soon as
    // the hold ends.
    r->age += seconds;
    const u32 player = CharCliAgentGetControlled();
    // An observer's rows are not held, whatever the state of the controlled agent.
    const bool dead = !MissionCliIsObserver() && player && (AvGetCharFlags(player) & CHAR_STATUS_DEAD);
    const FrameId icon = FrameGetChild(r->frameId, GM_DMG_ROW_CHILD_ICON);
    if (dead || (icon && FrameIsMouseOver(icon)) || !r->record.skill)
        return;
    // The flag lets the fade start once; without it each animation step would start it over.
    if (r->age > GM_DMG_ROW_LINGER && !r->fading) {
        r->fading = true;
        FrameFade(r->frameId, FrameGetOpacity(r->frameId), 0, GM_DMG_ROW_FADE, 0);
    }
    if (r->fading && FrameGetOpacity(r->frameId) < GM_DMG_ROW_FREE_OPACITY) {
        // The row stays in the list with its place, and OnDamage finds it free by this 0.
        r->record.skill = 0;
        FrameClearContent(r->frameId);
    }
}

void Place(FrameId child, float x0, float y0, float x1, float y1) {
    // Takes the four edges and passes on a corner and a size, so callers can mirror a part by its
    // edges alone.
    FrameSetRectEx(child, {x0, y0}, {x1 - x0, y1 - y0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Icon, count and name from the row's outer side inwards; a row on the right
// of the screen is the mirror image of one on the left.
void RowLayout(const Row &r, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (w == 0 || h == 0)
        return;
    const bool right = RightSide(r.frameId);
    const float font = FrameGetFontHeight(r.frameId);
    const float offset[2] = {right ? -GM_DMG_ROW_ICON : GM_DMG_ROW_ICON, 0};
    FrameSetTipPlacement(r.frameId, right ? 12u : 10u, right ? 12u : 10u, offset);
    // Leaves half a line free at the bottom. With a font height of 12 and an icon of 32 the row is
    // 38 high, and mid is 22, the middle of the icon.
    const float y0 = font / 2, y1 = h, mid = (y0 + y1) / 2;
    float near = 0, far = w; // distances from the outer side
    if (const FrameId icon = FrameGetChild(r.frameId, GM_DMG_ROW_CHILD_ICON)) {
        const float a = near, b = near + GM_DMG_ROW_ICON;
        // In a row 200 wide, an icon of 32 covers 0 to 32 on the left side and 168 to 200 on the
        // right.
        Place(icon, right ? w - b : a, y1 - GM_DMG_ROW_ICON, right ? w - a : b, y1);
    }
    near += font / 2 + GM_DMG_ROW_ICON;
    const FrameId hits = FrameGetChild(r.frameId, GM_DMG_ROW_CHILD_HITS);
    MathVec2 size = {};
    FrameMeasure(&size, hits, {far - near, y1 - y0});
    // The minimum keeps names lined up across rows with short counts. The space is taken even
    // while the count is hidden, so the name need not jump at the second hit.
    const float hitsWidth = std::fmax(size.x, GM_DMG_ROW_HITS_MIN_WIDTH);
    Place(hits, right ? w - near - hitsWidth : near, mid - size.y / 2, right ? w - near : near + hitsWidth,
          mid + size.y / 2);
    near += hitsWidth + font;
    const FrameId name = FrameGetChild(r.frameId, GM_DMG_ROW_CHILD_NAME);
    const float room = far - near;
    FrameShow(name, room >= GM_DMG_ROW_NAME_MIN_WIDTH);
    // A name without enough room is hidden and needs no place.
    if (room < GM_DMG_ROW_NAME_MIN_WIDTH)
        return;
    FrameMeasure(&size, name, {room, y1 - y0});
    Place(name, right ? 0 : near, mid - size.y / 2, right ? w - near : w, mid + size.y / 2);
}

// --- Monitor ---------------------------------------------------------------------------------

FrameId List(const Monitor &m) {
    return FrameGetChild(m.frameId, GM_DMG_MONITOR_CHILD_LIST);
}

GmDmgRecord RecordOf(FrameId row) {
    GmDmgRecord record = {};
    FrameSendMessage(row, GM_DMG_ROW_MSG_GET_RECORD, nullptr, &record);
    return record;
}

// Adds the hit to its skill's row, a free row, a new row when the monitor
// has room for one more, or else the row hit longest ago.
void OnDamage(Monitor *m, const AvCharDamagedMsg &damage) {
    // Damage without a skill has no row to go to, and 0 is the mark of a free row.
    if (!damage.skill)
        return;
    // Keeps a negative amount from wrapping to a huge one in the unsigned sum, and an unknown
    // skill from reaching the rows.
    if (damage.skill >= CONST_SKILLS || damage.points < 0) {
        LOG_MSG_ONCE(LOG_WARNING, "Damage monitor: %d damage by skill %u, not a skill of the game; ignored",
                     damage.points, damage.skill);
        return;
    }
    if (HelpGuideExists())
        HelpGuideAddRecentSkill(damage.skill);
    const u32 points = (u32)damage.points;
    const FrameId list = List(*m);
    FrameId free = 0, oldest = 0;
    float oldestAge = -1;
    u32 rows = 0;
    FrameId row = 0;
    i32 code = 0;
    for (CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &row, &code); row;
         CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &row, &code), ++rows) {
        const GmDmgRecord record = RecordOf(row);
        // Free rows cannot match here, as the hit's skill is not 0. A row that is fading can, and
        // comes back to full view.
        if (record.skill == damage.skill) {
            const GmDmgRecord sum = {record.damage + points, damage.skill};
            FrameSendMessage(row, GM_DMG_ROW_MSG_SET_RECORD, (void *)&sum, nullptr);
            // Sent after the record: a row with 30 damage from one hit, struck for 12 more, ends
            // at 42 and a count of 2.
            FrameSendMessage(row, GM_DMG_ROW_MSG_COUNT_HIT, nullptr, nullptr);
            return;
        }
        if (!record.skill && !free)
            free = row;
        float age = 0;
        FrameSendMessage(row, GM_DMG_ROW_MSG_GET_AGE, nullptr, &age);
        // Starting from -1 lets a row of age 0 count; on equal ages the earlier row in the list is
        // kept.
        if (age > oldestAge)
            oldestAge = age, oldest = row;
    }
    const GmDmgRecord record = {points, damage.skill};
    // The loop has run to its end here, so rows is the full count. With rows 38 high, a monitor of
    // 120 takes a third one (114) but not a fourth (152).
    if (!free && m->height >= GmDmgMonitorRowHeight(m->frameId) * (float)(rows + 1)) {
        CtlFrameListAddItem(list, ROW_STYLES, (i32)m->nextCode++, GmDmgMonitorItemProc, (void *)&record);
        return;
    }
    const FrameId reused = free ? free : oldest;
    if (!reused)
        AssertFail("oldest", __FILE__, __LINE__);
    // Must come before the new record: SetRecord shows the count, and would show the former
    // skill's if it had not been put back to 1.
    FrameSendMessage(reused, GM_DMG_ROW_MSG_RESET, nullptr, nullptr);
    FrameSendMessage(reused, GM_DMG_ROW_MSG_SET_RECORD, (void *)&record, nullptr);
}

void MonitorCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    *hdr.param = (unsigned_ptr) new Monitor{hdr.frameId, 0, 0, 0};
    FrameSubscribe(hdr.frameId, UI_MSG_CHAR_DAMAGED);
    const FrameId list =
        FrameCreate(hdr.frameId, 0, GM_DMG_MONITOR_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    FrameSetMouseFlags(list, 0, 0xFFFFFFFF);
}

// The list fills the monitor; rows beyond its height go, last first.
void MonitorLayout(Monitor *m, const FrameMsgLayout &layout) {
    // An empty layout is passed over, so the last real height stays in use and no rows are dropped
    // for it.
    if (layout.clientWidth == 0 || layout.clientHeight == 0)
        return;
    m->width = layout.clientWidth;
    m->height = layout.clientHeight;
    const FrameId list = List(*m);
    FrameSetRectEx(list, {0, 0}, {m->width, m->height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // Rounded down, so a row that fits in part does not count, in keeping with the room test in
    // OnDamage.
    const u32 visible = (u32)std::floor(m->height / GmDmgMonitorRowHeight(m->frameId));
    // Walks the list again after each removal to find the new last row and count. It ends when the
    // rows fit or none is left.
    for (;;) {
        u32 rows = 0;
        FrameId row = 0, last = 0;
        i32 code = 0, lastCode = 0;
        for (CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &row, &code); row;
             CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &row, &code), ++rows)
            last = row, lastCode = code;
        if (rows <= visible || !last)
            break;
        FrameSendMessage(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, (void *)(unsigned_ptr)lastCode, nullptr);
    }
}

} // namespace dmg_monitor

// The row's measure, the trimming in MonitorLayout and the room test in OnDamage all use this
// height; they must agree, or rows would be added that the next layout removes.
float GmDmgMonitorRowHeight(FrameId monitor) {
    return FrameGetFontHeight(monitor) / 2 + GM_DMG_ROW_ICON;
}

int GmDmgMonitorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace dmg_monitor;
    // Handled before the lookup of the record, which does not exist until MonitorCreate has stored
    // it.
    if (hdr.msgId == FRAME_MSG_CREATE) {
        MonitorCreate(hdr);
        return 0;
    }
    Monitor *m = Of<Monitor>(hdr);
    if (!m)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete m;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        return 0; // the rows are the look
    case FRAME_MSG_LAYOUT:
        MonitorLayout(m, *(const FrameMsgLayout *)msg);
        return 0;
    case UI_MSG_CHAR_DAMAGED:
        OnDamage(m, *(const AvCharDamagedMsg *)msg);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int GmDmgMonitorItemProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace dmg_monitor;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        // For creation msg points to the pointer to the record, not to the record itself as in
        // SET_RECORD.
        RowCreate(hdr, *(const GmDmgRecord **)msg);
        return 0;
    }
    Row *r = Of<Row>(hdr);
    if (!r)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete r;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        return 0;
    case FRAME_MSG_ANIMATE:
        RowAnimate(r, *(const float *)msg);
        return 0;
    case FRAME_MSG_LAYOUT:
        RowLayout(*r, *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = measure.availWidth;
        measure.size[1] = GmDmgMonitorRowHeight(hdr.frameId);
        return 1;
    }
    // Puts back the count alone; the sender follows with SET_RECORD for the rest.
    case GM_DMG_ROW_MSG_RESET:
        r->hits = 1;
        FrameShow(FrameGetChild(r->frameId, GM_DMG_ROW_CHILD_HITS), false);
        return 0;
    case GM_DMG_ROW_MSG_GET_AGE:
        *(float *)out = r->age;
        return 1;
    case GM_DMG_ROW_MSG_GET_RECORD:
        *(GmDmgRecord *)out = r->record;
        return 1;
    case GM_DMG_ROW_MSG_COUNT_HIT:
        ++r->hits;
        ShowHits(*r);
        return 0;
    case GM_DMG_ROW_MSG_SET_RECORD:
        SetRecord(r, *(const GmDmgRecord *)msg);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
