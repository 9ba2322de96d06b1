// Screen labels (see gmlabel.h).
#include "vx/ui/game/gmlabel.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/guild/guildcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/ui/game/gmapi.h"

namespace {

// Centred text labels that fit their text.
constexpr u32 LABEL_TEXT_STYLES = 0x24100;
constexpr u32 LABEL_STYLES = FRAME_STYLE_PARENT_RECT;

// The texts of the map-name label.
constexpr u32 TEXT_GUILD_NAME_AND_TAG = 510; // "%str1% [%str2%]"
constexpr u32 TEXT_GUILD_HALL_OF = 33061;    // the kind above, the guild under it
// Display types whose maps name themselves in any kind of map (others
// only in an outpost).
constexpr u32 DISPLAY_TYPES_ALWAYS_NAMED[] = {2, 14, 18};
// The guild hall's display type: its sub-text names the own guild.
constexpr u32 DISPLAY_TYPE_GUILD_HALL = 4;
// The sub-text of each display type (TEXT_ID_NONE: none).
struct SubTextRow {
    u32 displayType;
    u32 textId;
};
// Types 3, 4, 16 and 17 have no row. Type 4 gets its sub-text from the guild client in
// GmLabelShowMapName and does not reach this table.
constexpr SubTextRow SUB_TEXTS[] = {
    {0, 819},     {1, 23682},  {2, 23681},  {5, 31435},  {6, 31435},  {7, 818},   {8, 1213},
    {9, 820},     {10, 32240}, {11, 31434}, {12, 23682}, {13, 32241}, {14, 23681}, {15, 23682},
    {18, 71287},  {19, 77605},
};

// Every label frame, sorted by id.
CArray<FrameId> s_labels{8};

// Where a frame id lies or would lie in the sorted list.
u32 LabelLowerBound(FrameId frame) {
    // Binary search over the half-open range low..high. For the ids {3, 7, 9} and frame 8, mid 1
    // holds 7, so low becomes 2; mid 2 holds 9, so high becomes 2, and 8 would go at index 2. The
    // result equals Count() when every id is smaller, so callers check it before they read.
    u32 low = 0, high = s_labels.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (s_labels.m_data[mid] < frame)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Inserting at the lower bound keeps the list sorted, which the binary search relies on.
void LabelAdd(FrameId frame) {
    ArrayInsert(s_labels, LabelLowerBound(frame), frame);
}

// A frame that is not in the list is left alone. That is the normal case for a cleared label:
// LabelFadeOutAll empties the list at once, and the frame's destroy message comes later.
void LabelRemove(FrameId frame) {
    const u32 at = LabelLowerBound(frame);
    if (at < s_labels.Count() && s_labels.m_data[at] == frame)
        ArrayRemoveOrdered(s_labels, at);
}

// The reverse of GmLabelPackTimes: 0x00040002 gives 4 here and 2 from LabelFadeSeconds.
u32 LabelFadeOutSeconds(unsigned_ptr packed) {
    return (u32)(packed >> 16) & 0xFFFF;
}
u32 LabelFadeSeconds(unsigned_ptr packed) {
    return (u32)packed & 0xFFFF;
}

u32 LabelRoundSeconds(float seconds) {
    // Written as a negated test so that a NaN becomes 0 too, along with zero and negative times.
    if (!(seconds > 0))
        return 0;
    // The cap is tested before the cast, since converting a float too large for u32 is undefined.
    // Adding a half and truncating rounds to the nearest second: 2.5 gives 3, 0.4 gives 0.
    return seconds >= 0xFFFF ? 0xFFFF : (u32)(seconds + 0.5f);
}

// Returns 0 if the frame cannot be made. A null or empty text still yields a child, with no text
// set on it.
FrameId LabelCreateText(FrameId label, i32 code, const char16_t *text, u32 textStyle, u32 colour) {
    const FrameId f = FrameCreate(label, LABEL_TEXT_STYLES, code, CtlTextProc, nullptr, nullptr);
    if (!f)
        return 0;
    FrameSetTextStyle(f, textStyle);
    CtlTextSetColor(f, &colour);
    if (text && text[0])
        CtlTextSetCodedText(f, text);
    // Starts invisible; LabelOnTimer fades each text in when its turn comes.
    FrameSetOpacity(f, 0);
    return f;
}

// The record is read during creation alone. What the timers need later, the two times, is packed
// into the frame's class slot as a plain number, so there is no object to free on destruction.
void LabelCreate(const FrameMsgHdr &hdr, const GmLabelRecord &record) {
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    LabelAdd(hdr.frameId);
    *hdr.param = GmLabelPackTimes(record.fadeOutSeconds, record.fadeSeconds);
    LabelCreateText(hdr.frameId, GM_LABEL_CHILD_TEXT, record.text, GM_LABEL_TEXT_STYLE, record.colour);
    LabelCreateText(hdr.frameId, GM_LABEL_CHILD_SUB_TEXT, record.subText, record.subTextStyle, record.colour);
    // Even a delay of 0 goes through the timer, so both kinds of label start in LabelOnTimer.
    // Negative delays count as 0.
    FrameSetTimer(hdr.frameId, GM_LABEL_TIMER_TEXT, record.delay > 0 ? record.delay : 0);
}

// Runs the label's schedule; the first timer starts the other two. With a stay of 4 and a fade of
// 2 seconds, the text fades in from 0 to 2, the sub-text from 1 to 3, and the whole label fades
// out from 4 to 6, counted from the text timer.
void LabelOnTimer(const FrameMsgHdr &hdr, u32 code) {
    const FrameId f = hdr.frameId;
    const float fade = (float)LabelFadeSeconds(*hdr.param);
    switch (code) {
    case GM_LABEL_TIMER_TEXT:
        FrameFade(FrameGetChild(f, GM_LABEL_CHILD_TEXT), 0, 1, fade, 0);
        FrameSetTimer(f, GM_LABEL_TIMER_SUB_TEXT, GM_LABEL_SUB_TEXT_DELAY);
        FrameSetTimer(f, GM_LABEL_TIMER_FADE_OUT, (float)LabelFadeOutSeconds(*hdr.param));
        break;
    case GM_LABEL_TIMER_SUB_TEXT:
        FrameFade(FrameGetChild(f, GM_LABEL_CHILD_SUB_TEXT), 0, 1, fade, 0);
        break;
    case GM_LABEL_TIMER_FADE_OUT:
        // Fades the label frame itself, and its texts with it. The flag destroys the frame at the
        // end, and the destroy message then takes it off the list.
        FrameFade(f, 1, 0, fade, FRAME_FADE_DESTROY);
        break;
    default:
        break;
    }
}

// The title above the sub-text, the pair centred in the label.
void LabelLayout(FrameId f, const FrameMsgLayout &layout) {
    const FrameId text = FrameGetChild(f, GM_LABEL_CHILD_TEXT);
    const FrameId sub = FrameGetChild(f, GM_LABEL_CHILD_SUB_TEXT);
    const float w = layout.clientWidth, h = layout.clientHeight;
    MathVec2 textSize = {0, 0}, subSize = {0, 0};
    if (text)
        FrameMeasure(&textSize, text, {w, 0});
    if (sub)
        FrameMeasure(&subSize, sub, {w, 0});
    // Y grows upwards, so the sub-text gets the lower position. With a height of 200, a title of
    // 40, a sub-text of 20 and the gap of 12, the block is 72 high: the sub-text starts at 64 and
    // the title at 96, ending at 136, which leaves 64 above and below.
    const float subY = h / 2 - (textSize.y + subSize.y + GM_LABEL_GAP) / 2;
    if (sub)
        FrameSetRect(sub, {(w - subSize.x) / 2, subY}, subSize);
    if (text)
        FrameSetRect(text, {(w - textSize.x) / 2, subY + subSize.y + GM_LABEL_GAP}, textSize);
}

void LabelFadeOutAll() {
    for (u32 i = 0; i < s_labels.Count(); ++i) {
        const FrameId f = s_labels.m_data[i];
        // Pending timers must go first: a late one would fade a text in again or start a second
        // fade-out on a label already leaving.
        FrameKillTimer(f, GM_LABEL_TIMER_TEXT);
        FrameKillTimer(f, GM_LABEL_TIMER_SUB_TEXT);
        FrameKillTimer(f, GM_LABEL_TIMER_FADE_OUT);
        FrameFade(f, 1, 0, GM_LABEL_CLEAR_SECONDS, FRAME_FADE_DESTROY);
    }
    // The frames live on until their fade ends, but off the list, so a second clear does not
    // restart their fade.
    ArrayTruncate(s_labels, 0);
}

bool LabelAlwaysNamed(u32 displayType) {
    for (u32 type : DISPLAY_TYPES_ALWAYS_NAMED) {
        if (type == displayType)
            return true;
    }
    return false;
}

u32 LabelSubTextId(u32 displayType) {
    for (const SubTextRow &row : SUB_TEXTS) {
        if (row.displayType == displayType)
            return row.textId;
    }
    return TEXT_ID_NONE;
}

// The guild's name and tag as one coded text, or null for a guild the
// guild client does not hold.
const char16_t *LabelGuildNameAndTag(u32 guildId) {
    // Guild id 0 means no guild and is not looked up; both pointers stay null and the result is
    // null.
    const char16_t *name = guildId ? GuildCliGetGuildName(guildId) : nullptr;
    const char16_t *tag = guildId ? GuildCliGetGuildTag(guildId) : nullptr;
    if (!name || !tag)
        return nullptr;
    // The parameter after TEXT_PARAM_STR1 fills %str2%, and the closing 0 ends the list. Name Foo
    // and tag BAR read as Foo [BAR].
    return TextEncodeIdParams(TEXT_GUILD_NAME_AND_TAG, TEXT_PARAM_STR1, name, TEXT_PARAM_STR1 + 1, tag, 0);
}

} // namespace

// Times of 4 and 2 seconds pack to 0x00040002. The cap in LabelRoundSeconds keeps each half within
// its 16 bits.
u32 GmLabelPackTimes(float fadeOutSeconds, float fadeSeconds) {
    return LabelRoundSeconds(fadeOutSeconds) << 16 | LabelRoundSeconds(fadeSeconds);
}

int GmLabelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The message holds the create parameter, itself a pointer to the record, hence the double
        // indirection.
        const GmLabelRecord *record = *(const GmLabelRecord *const *)msg;
        if (!record)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        LabelCreate(hdr, *record);
        break;
    }
    case FRAME_MSG_DESTROY:
        LabelRemove(hdr.frameId);
        break;
    case FRAME_MSG_TIMER:
        LabelOnTimer(hdr, ((const FrameMsgTimer *)msg)->code);
        return 1;
    case FRAME_MSG_LAYOUT:
        LabelLayout(hdr.frameId, *(const FrameMsgLayout *)msg);
        return 1;
    case FRAME_MSG_PREPAINT:
        return 0; // no background: the texts stand over the world
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

void GmLabelShow(FrameId parent, i32 code, const GmLabel &label) {
    ASSERT(parent);
    // Clearing comes before the creation, or the new label would be faded out with the old ones.
    LabelFadeOutAll();
    const bool hasSub = label.subText && label.subText[0];
    const GmLabelRecord record = {
        label.text,
        label.subText,
        hasSub && label.emphasis ? GM_LABEL_SUB_TEXT_STYLE_EMPHASIS : GM_LABEL_SUB_TEXT_STYLE,
        label.colour,
        0,
        label.seconds > 0 ? label.seconds : GM_LABEL_DEFAULT_SECONDS,
        GM_LABEL_FADE_SECONDS,
    };
    // The record is a local, so the procedure has to finish with it during the creation.
    FrameCreate(parent, LABEL_STYLES, code, GmLabelProc, (void *)&record, u"Label");
}

void GmLabelShowMapName(FrameId parent) {
    ASSERT(parent);
    // Old labels go even when one of the checks below ends the call without a new label.
    LabelFadeOutAll();
    const u32 map = MissionCliGetMapId();
    // The range test guards the table lookup that follows.
    if (map == GM_LABEL_MAP_UNNAMED || map >= CONST_MAPS)
        return;
    const ConstMissionClientData *row = ConstMissionGetClientData(map);
    if (!row)
        return;
    const u32 displayType = GmApiGetMapDisplayType(map);
    if (!LabelAlwaysNamed(displayType) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return;
    const char16_t *subText = nullptr;
    u32 subStyle = GM_LABEL_SUB_TEXT_STYLE;
    if (displayType == DISPLAY_TYPE_GUILD_HALL) {
        // The own guild's hall: a player without a guild (the server may
        // send the hall first) sees the map's name alone.
        subText = LabelGuildNameAndTag(GuildCliGetGuildId());
        subStyle = GM_LABEL_SUB_TEXT_STYLE_EMPHASIS;
    } else if (const u32 id = LabelSubTextId(displayType); id != TEXT_ID_NONE) {
        subText = TextEncodeId(id);
    }
    // A map flagged as a guild hall also names the guild that holds it. If the map's kind already
    // gave a sub-text, the guild goes under it; otherwise the guild stands alone.
    if (row->guildHall) {
        if (const char16_t *guild = LabelGuildNameAndTag(GuildCliGetMapGuildId())) {
            subText = subText ? TextEncodeIdParams(TEXT_GUILD_HALL_OF, TEXT_PARAM_CODED1, subText,
                                                   TEXT_PARAM_CODED1 + 1, guild, 0)
                              : guild;
            subStyle = GM_LABEL_SUB_TEXT_STYLE_EMPHASIS;
        }
    }
    // The values follow the field order of GmLabelRecord. The 0 is the colour: with alpha 0 the
    // text styles keep their own.
    const GmLabelRecord record = {
        TextEncodeId(row->nameText),
        subText,
        subStyle,
        0,
        GM_LABEL_MAP_NAME_DELAY,
        GM_LABEL_MAP_NAME_SECONDS,
        GM_LABEL_FADE_SECONDS,
    };
    FrameCreate(parent, LABEL_STYLES, 0, GmLabelProc, (void *)&record, u"MapName");
}

void GmLabelClear() {
    LabelFadeOutAll();
}

// Labels still fading after a clear are no longer counted.
u32 GmLabelTestCount() {
    return s_labels.Count();
}

FrameId GmLabelTestGet(u32 index) {
    ASSERT(index < s_labels.Count());
    return s_labels.m_data[index];
}
