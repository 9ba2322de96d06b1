// The character info panel (see uichinfo.h).
#include "vx/ui/char/uichinfo.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framefont.h"
#include "engine/text/text.h"
#include "vx/char/chardata.h"
#include "vx/const/const.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/char/uichsummary.h"

namespace {

constexpr u32 LABEL_STYLES = 0x300;
constexpr u32 NAME_TEXT_STYLE = 8;
constexpr float MARGIN_LEFT = 15.0f;
// Least size reported by OnMeasure, so the panel does not shrink when few lines are shown.
constexpr float MIN_WIDTH = 256.0f, MIN_HEIGHT = 140.0f;
// Chapters 1 to 5 get a chapter line; Refresh hides the line for other values.
constexpr u32 CHAPTERS_NAMED = 5;

enum : u32 {
    TEXT_NONE_PROFESSION = 3,
    TEXT_NAME = 8,
    TEXT_SUFFIX = 10,
    TEXT_SUFFIX_OTHER = 11, // for a character of appearance slot 6 zero
    TEXT_LOCATION = 455,
    TEXT_TYPE = 456,
    TEXT_TYPE_PVP = 457,
    TEXT_LEVEL = 458,
    TEXT_INVALID = 460,
    TEXT_LOCATION_GAME = 511,
    TEXT_TWO_PROFESSIONS = 767,
};

// Creation (and layout) order.
constexpr i32 ORDER[] = {UI_CH_INFO_CHILD_NAME,  UI_CH_INFO_CHILD_PROFESSIONS, UI_CH_INFO_CHILD_TYPE,
                         UI_CH_INFO_CHILD_CHAPTER, UI_CH_INFO_CHILD_LEVEL,       UI_CH_INFO_CHILD_LOCATION,
                         UI_CH_INFO_CHILD_INVALID};

u32 ProfessionName(u32 profession) {
    return ConstCharGetProfessionName(profession);
}

} // namespace

int UiChInfoProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiChInfo>(hdr, msg, out);
}

// Creates the labels without text, in ORDER, with the control code as child id so that the other
// methods can find them. Without a create parameter the texts stay unset until UI_CH_INFO_MSG_SHOW
// names a character.
void UiChInfo::OnCreate(void *createParam) {
    for (i32 code : ORDER) {
        const FrameId child = FrameCreate(m_frameId, code == UI_CH_INFO_CHILD_INVALID ? 0 : LABEL_STYLES, code,
                                          CtlTextProc, nullptr, nullptr);
        if (code == UI_CH_INFO_CHILD_NAME)
            FrameSetTextStyle(child, NAME_TEXT_STYLE);
    }
    if (createParam)
        Refresh((const char16_t *)createParam);
}

// Looks the record up by name, decodes its summary, then sets both the labels and the fields that
// OnOwnMessage answers from. The labels are reused between characters, so each path has to set
// visibility explicitly and not rely on what the previous character left.
void UiChInfo::Refresh(const char16_t *name) {
    StrCopy(m_characterName, name ? name : u"", 20);
    GcCharacterInfo info = {};
    GcGetCharacterInfo(m_characterName, &info);
    if (StrCmp(m_characterName, info.characterName)) {
        // The screen shows only listed characters: a name the list has lost
        // (the server took the character away) shows nothing.
        LogMsg(2, "Character info: the character is no longer listed");
        for (i32 code : ORDER)
            FrameShow(FrameGetChild(m_frameId, code), 0);
        return;
    }
    UiChSummary summary;
    u32 converted = 1;
    // The size is checked before the record's bytes are decoded. converted starts at 1, so the
    // summary counts as valid only if Update succeeds and also clears it; a summary that had to be
    // converted is treated like an unreadable one.
    const bool valid = info.summaryBytes <= UI_CH_SUMMARY_MAX_BYTES &&
                       summary.Update(info.summaryBytes, info.summary, &converted) && !converted;
    // One suffix is chosen per character. The set helper below appends it to the lines that ask
    // for it, which are all except the name and the location.
    const u32 suffix = CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, summary.m_appearance) ? TEXT_SUFFIX
                                                                                                 : TEXT_SUFFIX_OTHER;
    auto child = [this](i32 code) { return FrameGetChild(m_frameId, code); };
    auto set = [&](i32 code, const char16_t *text, bool withSuffix) {
        CtlTextSetCodedText(child(code), withSuffix ? TextConcatId(text, suffix) : text);
    };

    set(UI_CH_INFO_CHILD_NAME, TextEncodeIdParams(TEXT_NAME, TEXT_PARAM_STR1, m_characterName, 0), false);
    // Shows or hides the detail lines as a group first; the code further down then hides single
    // lines again. Moving this loop below those branches would bring back lines meant to stay
    // hidden, such as the chapter of a PvP character.
    for (i32 code : {UI_CH_INFO_CHILD_CHAPTER, UI_CH_INFO_CHILD_LEVEL, UI_CH_INFO_CHILD_LOCATION,
                     UI_CH_INFO_CHILD_PROFESSIONS, UI_CH_INFO_CHILD_TYPE})
        FrameShow(child(code), valid);
    FrameShow(child(UI_CH_INFO_CHILD_NAME), 1);
    FrameShow(child(UI_CH_INFO_CHILD_INVALID), !valid);
    if (!valid) {
        // Resets the answers to their "no summary" values, so that queries do not report the
        // previously shown character.
        m_chapter = -1;
        m_professionPrimary = m_professionSecondary = UI_CH_INFO_NO_PROFESSION;
        m_flags = 0;
        set(UI_CH_INFO_CHILD_INVALID, TextEncodeId(TEXT_INVALID), true);
        return;
    }
    m_chapter = (i32)summary.m_chapter;
    m_professionPrimary = summary.GetProfession();
    m_professionSecondary = summary.m_secondary;
    m_flags = (summary.m_pvp ? (u32)UI_CH_INFO_FLAG_PVP : 0u) | UI_CH_INFO_FLAG_VALID |
              (summary.m_showAll ? (u32)UI_CH_INFO_FLAG_SHOW_ALL : 0u);

    // A summary that has a location of its own takes precedence over the map id. Otherwise the id
    // must be nonzero and below the row count before it may index the mission table. If neither
    // applies, locationText stays 0 and the line is hidden.
    u32 locationText = 0;
    if (summary.HasLocation())
        locationText = TEXT_LOCATION_GAME;
    else if (summary.m_mapId && summary.m_mapId < UI_CH_SUMMARY_MAP_ROWS)
        locationText = ConstMissionGetClientData(summary.m_mapId)->nameText;
    if (locationText)
        set(UI_CH_INFO_CHILD_LOCATION,
            TextEncodeIdParams(TEXT_LOCATION, TEXT_PARAM_CODED1, TextEncodeId(locationText), 0), false);
    else
        FrameShow(child(UI_CH_INFO_CHILD_LOCATION), 0);

    if (summary.m_pvp) {
        set(UI_CH_INFO_CHILD_TYPE, TextEncodeId(TEXT_TYPE_PVP), true);
        // Only the label is hidden; m_chapter keeps the summary's value and is still reported by
        // UI_CH_INFO_MSG_GET_CHAPTER.
        FrameShow(child(UI_CH_INFO_CHILD_CHAPTER), 0);
    } else {
        set(UI_CH_INFO_CHILD_TYPE, TextEncodeId(TEXT_TYPE), true);
        // The campaign chapters have names; another chapter leaves the line
        // out.
        if (summary.m_chapter >= 1 && summary.m_chapter <= CHAPTERS_NAMED)
            set(UI_CH_INFO_CHILD_CHAPTER, TextEncodeId(ConstChapterGetValue(summary.m_chapter)), true);
        else
            FrameShow(child(UI_CH_INFO_CHILD_CHAPTER), 0);
    }
    set(UI_CH_INFO_CHILD_LEVEL, TextEncodeIdParams(TEXT_LEVEL, TEXT_PARAM_NUM1, summary.m_level, 0), true);

    // Values of 11 and above, including the no-profession marker, become 0 so that they are not
    // used for a name lookup. With primary 1 and secondary 11, the secondary turns into 0 and the
    // single-profession text is used; with secondary 3 both names go into the combined text.
    const u32 primary = m_professionPrimary < UI_CH_INFO_NO_PROFESSION ? m_professionPrimary : 0;
    const u32 secondary = m_professionSecondary < UI_CH_INFO_NO_PROFESSION ? m_professionSecondary : 0;
    const char16_t *professions;
    if (secondary)
        professions = TextEncodeIdParams(TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED1, TextEncodeId(ProfessionName(primary)),
                                         TEXT_PARAM_CODED1 + 1, TextEncodeId(ProfessionName(secondary)), 0);
    else
        professions = TextEncodeId(primary ? ProfessionName(primary) : TEXT_NONE_PROFESSION);
    set(UI_CH_INFO_CHILD_PROFESSIONS, professions, true);
}

// Answers come from the fields stored by the last Refresh; the record is not read again. The cases
// cover the whole range that OwnsMessage claims.
int UiChInfo::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Each query needs an out pointer; a missing one stops with the name of the value that was
    // asked for.
    auto answer = [out](u32 value, const char *what) {
        if (!out)
            AssertFail(what, __FILE__, __LINE__);
        *(u32 *)out = value;
    };
    switch (hdr.msgId) {
    case UI_CH_INFO_MSG_GET_CHAPTER:
        answer((u32)m_chapter, "chapter");
        break;
    case UI_CH_INFO_MSG_GET_PVP:
        // The masked bit can be returned directly because the PvP flag is 0x1. The valid flag is
        // 0x2, so its case has to reduce the result to 0 or 1.
        answer(m_flags & UI_CH_INFO_FLAG_PVP, "isPvp");
        break;
    case UI_CH_INFO_MSG_GET_PROFESSION:
        answer(m_professionPrimary, "profPrimary");
        break;
    case UI_CH_INFO_MSG_GET_SECONDARY:
        answer(m_professionSecondary, "profSecondary");
        break;
    case UI_CH_INFO_MSG_GET_VALID:
        answer((m_flags & UI_CH_INFO_FLAG_VALID) ? 1 : 0, "summaryIsValid");
        break;
    case UI_CH_INFO_MSG_SHOW:
        Refresh((const char16_t *)msg);
        break;
    }
    return 1;
}

// Stacks the visible labels from the top edge down, with y growing upwards: top starts at the
// client height and drops by a gap and the label's height. With a client height of 200, a gap of 8
// and a label 16 high, the first label is placed at 176.
void UiChInfo::OnLayout(const FrameMsgLayout *layout) {
    const float w = layout->clientWidth - MARGIN_LEFT, gap = FrameGetFontHeight(m_frameId) / 2;
    float top = layout->clientHeight;
    for (i32 code : ORDER) {
        const FrameId child = FrameGetChild(m_frameId, code);
        // Hidden lines take neither height nor gap, so the lines below them move up.
        if (!child || !FrameIsShown(child))
            continue;
        MathVec2 size;
        FrameMeasure(&size, child, MathVec2{w, 0});
        top -= gap + size.y;
        FrameSetRect(child, MathVec2{MARGIN_LEFT, top}, MathVec2{w, size.y});
    }
}

// Must add up the same gaps and heights as OnLayout, with the same margin taken off the width, or
// the stacked labels will not fit the reported size.
void UiChInfo::OnMeasure(const FrameMsgMeasure *measure) {
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    float width = 0, height = 0;
    for (i32 code : ORDER) {
        const FrameId child = FrameGetChild(m_frameId, code);
        if (!child || !FrameIsShown(child))
            continue;
        MathVec2 size;
        FrameMeasure(&size, child, MathVec2{measure->availWidth - MARGIN_LEFT, 0});
        width = width > size.x ? width : size.x;
        height += gap + size.y;
    }
    // The margin is added before comparing with the minimum: a widest label of 230 gives 245 and
    // is raised to 256, while one of 300 gives 315.
    measure->size[0] = width + MARGIN_LEFT > MIN_WIDTH ? width + MARGIN_LEFT : MIN_WIDTH;
    measure->size[1] = height > MIN_HEIGHT ? height : MIN_HEIGHT;
}
