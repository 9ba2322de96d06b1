// The name creator and its rule lines.
#include "vx/ui/uinamecreator.h"

#include "base/rtl/file.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictledit.h"

namespace {

// Children the control lays out itself.
constexpr u32 CHILD_STYLES = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
constexpr u32 EDIT_STYLES_TAG = 0x922000;
constexpr u32 EDIT_STYLES_NAME = 0x92E000;
constexpr u32 RULE_TEXT_STYLES = CTLTEXT_STYLE_CENTER_V | CHILD_STYLES;
// Rows: against the top and the left, one below the other.
constexpr u32 PLACE_ROW = FrameMargins::TOP | FrameMargins::LEFT | FrameMargins::CONSUME_V;
// The parts of a rule line: side by side, centred on the line.
constexpr u32 PLACE_RULE_PART = FrameMargins::LEFT | FrameMargins::CENTER | FrameMargins::CONSUME_H;
// With 400 offered the edit box gets 250; with 180 offered it gets 180.
constexpr float EDIT_MAX_WIDTH = 250;
// Marks of the edit box: 1 highlights a character.
constexpr u32 EDIT_MSG_SET_MARKS = CTL_EDIT_MSG_SET_ATTRIBUTES;
// Regions from this one on count as region 0.
constexpr u32 HOME_REGIONS = 7;

// The rule flags of a mode and the rule check each one asks for; the last
// row takes either of two flags.
struct NameRuleFlag {
    // A mask that may hold several bits. The row applies when the mode sets at least one of them,
    // and its line passes only when none of them failed.
    u32 flag;
    u32 check;
};
// The row order is the order of the lines on screen, and it differs from the numeric order of the
// checks: RULE_CHECK_ALLOWED_CHARS is 2 but comes last. Find a line by its row's check, not by the
// row's position.
constexpr NameRuleFlag s_nameRuleFlags[RULE_CHECKS] = {
    {NAME_RULE_FLAG_MAXIMUM_CHARS, RULE_CHECK_MAXIMUM_LENGTH},
    {NAME_RULE_FLAG_MINIMUM_CHARS, RULE_CHECK_MINIMUM_LENGTH},
    {NAME_RULE_FLAG_NATIVE_CHARS, RULE_CHECK_NATIVE_CHARS},
    {NAME_RULE_FLAG_ENGLISH, RULE_CHECK_ENGLISH_WORDS},
    {NAME_RULE_FLAG_NO_SPACES, RULE_CHECK_NO_SPACES},
    {NAME_RULE_FLAG_NO_FOREIGN_CHARS | NAME_RULE_FLAG_NO_DIGITS, RULE_CHECK_ALLOWED_CHARS},
};

// Rule line texts: not passed, and + 1 passed.
constexpr u32 TEXT_MAXIMUM_LENGTH = 1179;
constexpr u32 TEXT_MINIMUM_LENGTH = 1181;
// Indexed by name mode, each entry the first id of a failed and passed pair: index 2 gives 1197
// while the rule fails and 1198 once it passes.
constexpr u32 TEXT_ALLOWED_CHARS[NAME_MODES] = {1193, 1195, 1197, 1199, 1201};
// Replaces the table entry for guild tags in the Korean mode; 1204 is its passed text.
constexpr u32 TEXT_ALLOWED_CHARS_TAG_KOREAN = 1203;
constexpr u32 TEXT_ENGLISH_WORDS = 1191;
constexpr u32 TEXT_NO_SPACES = 1205;

// State of one name creator, allocated in FRAME_MSG_CREATE, kept in the frame's parameter slot and
// deleted in FRAME_MSG_DESTROY. The type starts out of range, so use before it is set hits an
// assert.
struct NameCreator {
    FrameId frameId = 0;
    u32 m_creatorType = NAME_CREATOR_TYPES;
    // Result of the latest Validate. NAMECREATOR_MSG_IS_VALID returns it without checking the text
    // again.
    u32 nameIsValid = 0;
};

// State of one rule line, held in its frame's slot like NameCreator. The creator type and check
// are fixed at creation; the mode and the result arrive later by message.
struct NameRule {
    FrameId frameId = 0;
    u32 m_creatorType = NAME_CREATOR_TYPES;
    u32 m_rulesCheck = RULE_CHECKS;
    u32 passed = 0;
    // NAME_MODES means no mode yet, in which case RuleText returns a text that names no rule.
    u32 m_nameMode = NAME_MODES;
};

// One image list shared by the lights of every rule line. It lives from class registration to
// class unregistration, so lines can use it without owning it.
HFrameImageList sm_imageList;

// Reads the object stored in the frame's slot, null once it has been destroyed. The cast is
// unchecked, so T must be the type that the same window procedure stored at creation.
template <class T>
T *Object(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    return (T *)*hdr.param;
}

// Character and guild names share one set of rule flags per mode; guild tags have their own.
u32 ModeFlags(u32 creatorType, u32 nameMode) {
    return creatorType == NAME_CREATOR_TYPE_GUILD_TAG ? GmNameGetShortRuleFlags(nameMode)
                                                      : GmNameGetRuleFlags(nameMode);
}

// Unlike the rule flags, the length limits differ for all three types. An unknown type writes
// neither output, so callers set both to 0 first.
void Limits(u32 creatorType, u32 nameMode, u32 *cchMin, u32 *cchMax) {
    switch (creatorType) {
    case NAME_CREATOR_TYPE_CHARACTER:
        GmNameGetLimits(nameMode, cchMin, cchMax);
        break;
    case NAME_CREATOR_TYPE_GUILD:
        GmNameGetLongLimits(nameMode, cchMin, cchMax);
        break;
    case NAME_CREATOR_TYPE_GUILD_TAG:
        GmNameGetShortLimits(nameMode, cchMin, cchMax);
        break;
    default:
        ASSERT_NO_VALID_CASE(creatorType);
    }
}

// --- Rule lines -------------------------------------------------------------------

// The rule line's coded text for its check, mode and state.
const char16_t *RuleText(const NameRule &rule) {
    // The offset into each failed and passed pair. A passed maximum length line uses 1179 + 1 =
    // 1180, with cchMax as its number.
    const u32 p = rule.passed ? 1 : 0;
    const u32 mode = rule.m_nameMode;
    // Must come before the lookups below: NAME_MODES is one past the last index of
    // TEXT_ALLOWED_CHARS and is not a mode to ask limits for.
    if (mode == NAME_MODES)
        return TextEncodeId(NAME_CREATOR_TEXT_RULE_NO_MODE);
    u32 cchMin = 0, cchMax = 0;
    Limits(rule.m_creatorType, mode, &cchMin, &cchMax);
    switch (rule.m_rulesCheck) {
    case RULE_CHECK_MAXIMUM_LENGTH:
        return TextEncodeIdParams(TEXT_MAXIMUM_LENGTH + p, TEXT_PARAM_NUM1, cchMax, 0);
    case RULE_CHECK_MINIMUM_LENGTH:
        return TextEncodeIdParams(TEXT_MINIMUM_LENGTH + p, TEXT_PARAM_NUM1, cchMin, 0);
    case RULE_CHECK_ALLOWED_CHARS:
        if (mode == NAME_MODE_KOR && rule.m_creatorType == NAME_CREATOR_TYPE_GUILD_TAG)
            return TextEncodeId(TEXT_ALLOWED_CHARS_TAG_KOREAN + p);
        return TextEncodeId(TEXT_ALLOWED_CHARS[mode] + p);
    case RULE_CHECK_NATIVE_CHARS:
        // Only these four modes have a native characters text. A further mode that sets this rule
        // flag needs a case here, or it ends in the assert.
        switch (mode) {
        case NAME_MODE_CHS:
            return TextEncodeId(18430 + p);
        case NAME_MODE_CHT:
            return TextEncodeId(1185 + p);
        case NAME_MODE_JPN:
            return TextEncodeId(1187 + p);
        case NAME_MODE_KOR:
            return TextEncodeId(1189 + p);
        default:
            ASSERT_NO_VALID_CASE(mode);
        }
    case RULE_CHECK_ENGLISH_WORDS:
        return TextEncodeId(TEXT_ENGLISH_WORDS + p);
    case RULE_CHECK_NO_SPACES:
        return TextEncodeId(TEXT_NO_SPACES + p);
    default:
        ASSERT_NO_VALID_CASE(rule.m_rulesCheck);
    }
}

// Brings both children in line with the state. It is called after creation and after a change of
// mode or result, and skips a child that does not exist.
void RuleUpdate(const NameRule &rule) {
    if (const FrameId light = FrameGetChild(rule.frameId, NAMERULE_CHILD_LIGHT))
        CtlImageListSetImage(light, sm_imageList, rule.passed ? NAMERULE_IMAGE_PASSED : NAMERULE_IMAGE_FAILED);
    if (const FrameId text = FrameGetChild(rule.frameId, NAMERULE_CHILD_TEXT))
        CtlTextSetCodedText(text, RuleText(rule));
}

// Places (or measures) the light and the text side by side.
MathVec2 RuleLayout(FrameId f, float width, float height, bool place) {
    // The room still free. Each placed part takes its width from the left, so the text starts
    // where the light ends.
    MathRect rect = {0, 0, width, height};
    MathVec2 used = {0, 0};
    for (i32 code = NAMERULE_CHILD_LIGHT; code <= NAMERULE_CHILD_TEXT; ++code) {
        const FrameId child = FrameGetChild(f, code);
        if (!child)
            continue;
        // Measuring and placing share this loop so that both treat the parts alike. When placing,
        // the returned size stays 0 by 0.
        if (place)
            FramePlace(child, PLACE_RULE_PART, &rect, nullptr);
        else
            FramePlaceOccupy(child, PLACE_RULE_PART, &rect, &used, nullptr);
    }
    return used;
}

// --- The name creator -------------------------------------------------------------

u32 SelectedMode(FrameId f) {
    const FrameId modes = FrameGetChild(f, NAME_CREATOR_CHILD_MODES);
    const i32 selection = CtlDropListGetSelection(modes);
    // The item data is the mode, the index is not: the list holds only the modes of one region, so
    // its first row can be any mode. No selection gives NAME_MODES and trips the assert, so the
    // list must be filled and selected before this is called.
    const u32 nameMode = selection < 0 ? NAME_MODES : CtlDropListGetItemData(modes, (u32)selection);
    ASSERT(nameMode < NAME_MODES);
    return nameMode;
}

// Asks for a new layout and size only when the visibility really changes, so repeated calls with
// the same value cost nothing.
void ShowChild(FrameId f, i32 code, bool show) {
    if (const FrameId child = FrameGetChild(f, code))
        if (FrameIsShown(child) != show) {
            FrameShow(child, show ? 1 : 0);
            FrameInvalidateLayout(f);
            FrameInvalidateSize(f);
        }
}

// Shows the rule lines of the selected mode, in the order of the rule flag
// table, and hides the others.
void UpdateRules(const NameCreator &nc) {
    const FrameId f = nc.frameId;
    // Hiding everything first removes the lines of rules that the previous mode had and the new
    // one lacks. The frames are kept and shown again when a later mode needs them.
    for (i32 code = NAME_CREATOR_CHILD_RULE_FIRST; code < CHILD_RULES_CHECK_TERM; ++code)
        if (const FrameId line = FrameGetChild(f, code))
            FrameShow(line, 0);
    const u32 nameMode = SelectedMode(f);
    const u32 flags = ModeFlags(nc.m_creatorType, nameMode);
    u32 consumed = 0;
    for (const NameRuleFlag &row : s_nameRuleFlags) {
        if (!(flags & row.flag))
            continue;
        // Only the bits the mode really sets are added. For the last row, a mode with just one of
        // the two flags adds just that one; adding the whole mask would make the comparison with
        // flags fail.
        consumed |= flags & row.flag;
        const i32 code = NAME_CREATOR_CHILD_RULE_FIRST + (i32)row.check;
        FrameId line = FrameGetChild(f, code);
        if (line) {
            FrameShow(line, 1);
            // Moving each line behind its siblings in turn leaves the shown lines in table order.
            // Layout walks the siblings, so this decides their order on screen.
            FrameSetSiblingOrder(line, FRAME_SIBLING_BEFORE, 0);
        } else {
            // The rule line copies both fields while it handles its create message and keeps no
            // pointer, so a local is enough.
            UiNameRuleCreate create = {row.check, nc.m_creatorType};
            line = FrameCreate(f, CHILD_STYLES, code, UiNameCreatorRuleProc, &create, nullptr);
        }
        // A new line has no mode until this arrives, and a reused one may still hold an earlier
        // mode. A line that already has this mode ignores it.
        FrameSendMessage(line, NAMERULE_MSG_SET_MODE, (void *)(unsigned_ptr)nameMode, nullptr);
    }
    // Fails when a mode sets a flag that no table row covers, which would leave a rule without a
    // line.
    const bool consumedNameRuleFlags = consumed == flags;
    ASSERT(consumedNameRuleFlags);
    FrameInvalidateLayout(f);
    FrameInvalidateSize(f);
}

// Guild tags and the NAME_MODE_CHS mode have no hint. Otherwise the text id follows from the mode:
// mode 2 gives 1174 + 2 = 1176.
void UpdateHint(const NameCreator &nc) {
    const FrameId f = nc.frameId;
    bool show = false;
    if (nc.m_creatorType != NAME_CREATOR_TYPE_GUILD_TAG) {
        const u32 nameMode = SelectedMode(f);
        if (nameMode != NAME_MODE_CHS) {
            CtlTextSetCodedText(FrameGetChild(f, NAME_CREATOR_CHILD_HINT),
                                TextEncodeId(NAME_CREATOR_TEXT_HINT_FIRST + nameMode));
            show = true;
        }
    }
    ShowChild(f, NAME_CREATOR_CHILD_HINT, show);
}

// Checks the text against the selected mode and spreads the result: marks to the edit box, a
// status text, a result to each rule line and the cached validity. It expects UpdateRules to have
// run for this mode, since it skips lines that do not exist. It does not tell the parent; the
// notification handler does that.
void Validate(NameCreator *nc) {
    const FrameId f = nc->frameId;
    const u32 nameMode = SelectedMode(f);
    const FrameId edit = FrameGetChild(f, NAME_CREATOR_CHILD_EDIT);
    char16_t text[NAME_CREATOR_TEXT_CHARS];
    // At most 32 characters and the terminator are fetched. The edit box may hold more, which is
    // why its full length is asked for separately below.
    CtlEditGetText(edit, NAME_CREATOR_TEXT_CHARS, text);
    char16_t checked[NAME_CREATOR_TEXT_CHARS];
    u32 failed = 0, freeLatin = 0;
    switch (nc->m_creatorType) {
    case NAME_CREATOR_TYPE_CHARACTER:
        GmNameValidateName(checked, text, NAME_CREATOR_TEXT_CHARS, nameMode, &failed, &freeLatin);
        break;
    case NAME_CREATOR_TYPE_GUILD:
        GmNameValidateLongName(checked, text, NAME_CREATOR_TEXT_CHARS, nameMode, &failed, &freeLatin);
        break;
    case NAME_CREATOR_TYPE_GUILD_TAG:
        GmNameValidateShortName(checked, text, NAME_CREATOR_TEXT_CHARS, nameMode, &failed, &freeLatin);
        break;
    default:
        ASSERT_NO_VALID_CASE(nc->m_creatorType);
    }

    // One mark per character of the edit's whole text: '#' in the checked
    // copy, or past its end.
    const u32 length = CtlEditGetTextLength(edit);
    // Element 0 is the count and the marks follow it, hence length + 1 elements. A text of 3
    // characters with the checked copy "a#c" gives 3, 0, 1, 0.
    CArray<u32> marks;
    ArraySetCount(marks, length + 1);
    marks[0] = length;
    bool inOutput = true;
    for (u32 i = 0; i < length; ++i) {
        // The index is tested before the array is read, and once the end is found inOutput stays
        // false, so nothing behind the terminator is looked at. With 40 characters typed and 32 in
        // the checked copy, the last 8 are all marked.
        if (inOutput && (i >= NAME_CREATOR_TEXT_CHARS || !checked[i]))
            inOutput = false;
        marks[i + 1] = inOutput ? (checked[i] == u'#' ? 1 : 0) : 1;
    }
    FrameSendMessage(edit, EDIT_MSG_SET_MARKS, marks.m_data, nullptr);

    const FrameId status = FrameGetChild(f, NAME_CREATOR_CHILD_STATUS);
    // A name that is too long hides the Latin letter count, because the length has to be corrected
    // first. The other failures show on their rule lines only.
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
        CtlTextMlSetCodedText(status, TextEncodeId(NAME_CREATOR_TEXT_TOO_LONG));
    else if (freeLatin)
        CtlTextMlSetCodedText(status, TextEncodeIdParams(NAME_CREATOR_TEXT_LATIN_FREE, TEXT_PARAM_NUM1, freeLatin, 0));
    else
        CtlTextMlSetCodedText(status, TextEncodeId(NAME_CREATOR_TEXT_LATIN_FULL));

    const u32 flags = ModeFlags(nc->m_creatorType, nameMode);
    for (const NameRuleFlag &row : s_nameRuleFlags) {
        // Lines of rules outside this mode are hidden and keep their old result. They get a fresh
        // one from here when their mode is selected again.
        if (!(flags & row.flag))
            continue;
        if (const FrameId line = FrameGetChild(f, NAME_CREATOR_CHILD_RULE_FIRST + (i32)row.check))
            FrameSendMessage(line, NAMERULE_MSG_SET_PASSED, (void *)(unsigned_ptr)((failed & row.flag) ? 0 : 1),
                             nullptr);
    }
    // Looks at all failure bits, so a failure that has no line in this mode still makes the name
    // invalid.
    nc->nameIsValid = failed ? 0 : 1;
}

// Creates the fixed children, fills the mode list, then derives everything that depends on the
// selected mode. Layout finds these children by code, so their creation order does not decide
// where they appear.
void CreateChildren(NameCreator *nc) {
    const FrameId f = nc->frameId;
    FrameCreate(f, CHILD_STYLES, NAME_CREATOR_CHILD_MODES, UiCtlDropListProc, nullptr, nullptr);
    const u32 editStyles = nc->m_creatorType == NAME_CREATOR_TYPE_GUILD_TAG ? EDIT_STYLES_TAG : EDIT_STYLES_NAME;
    FrameCreate(f, editStyles | CHILD_STYLES, NAME_CREATOR_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
    FrameCreate(f, CHILD_STYLES, NAME_CREATOR_CHILD_HINT, CtlTextProc, nullptr, nullptr);
    const FrameId label = FrameCreate(f, CHILD_STYLES, NAME_CREATOR_CHILD_MODE_LABEL, CtlTextProc, nullptr, nullptr);
    CtlTextSetCodedText(label, TextEncodeId(NAME_CREATOR_TEXT_MODE_LABEL));
    FrameCreate(f, CHILD_STYLES, NAME_CREATOR_CHILD_STATUS, CtlTextMlProc, nullptr, nullptr);

    // The modes of the home region.
    const i32 region = GcGetHomeRegion();
    // The cast turns a negative region into a huge number, so one comparison covers both ends: 6
    // stays 6, while 7 and -1 both become 0.
    const u32 home = (u32)region < HOME_REGIONS ? (u32)region : 0;
    u32 nameModeCount = 0;
    const u32 *nameModes = nc->m_creatorType == NAME_CREATOR_TYPE_GUILD_TAG ? GmNameGetShortModes(home, &nameModeCount)
                                                                          : GmNameGetModes(home, &nameModeCount);
    ASSERT(nameModes);
    ASSERT(nameModeCount);
    const FrameId modes = FrameGetChild(f, NAME_CREATOR_CHILD_MODES);
    // Each item carries its mode as data, which SelectedMode reads back. Mode 4 is labelled with
    // text 1166 + 4 = 1170.
    for (u32 i = 0; i < nameModeCount; ++i)
        CtlDropListAddItem(modes, TextEncodeId(NAME_CREATOR_TEXT_MODE_FIRST + nameModes[i]), nameModes[i]);
    // Needed before the updates below, since SelectedMode asserts that something is selected.
    CtlDropListSelect(modes, 0);
    // With a single mode there is nothing to choose. The hidden list keeps its selection, which
    // SelectedMode still reads.
    if (nameModeCount == 1) {
        FrameShow(modes, 0);
        FrameShow(label, 0);
    }
    // The lines have to exist before Validate can send them their results, so it comes last.
    UpdateRules(*nc);
    UpdateHint(*nc);
    Validate(nc);
}

// Lays the rows out from the top (place), or adds up their size.
MathVec2 Layout(FrameId f, float width, float height, bool place) {
    // The gaps are fractions of the font height, so the spacing follows the font.
    const float h = FrameGetFontHeight(f);
    MathRect rect = {0, 0, width, height};
    MathVec2 used = {0, 0};
    // A missing or hidden child takes no room. Its gap is added separately, so callers must leave
    // that out themselves.
    auto row = [&](FrameId child, FrameMarginsParams *params) {
        if (!child || !FrameIsShown(child))
            return;
        if (place)
            FramePlace(child, PLACE_ROW, &rect, params);
        else
            FramePlaceOccupy(child, PLACE_ROW, &rect, &used, params);
    };
    // A gap never takes more than the room left: a control given less room
    // than it asked for cuts its last rows.
    auto gap = [&](float dy) {
        // Rows fill from the top edge y1 downwards, so a gap lowers y1. From 100 a gap of 10
        // leaves 90; with y0 at 0 and only 5 left, it stops at 0.
        rect.y1 = rect.y1 - dy > rect.y0 ? rect.y1 - dy : rect.y0;
        // The full gap is counted even when the room above was cut short, so measuring reports the
        // height the control wants.
        used.y += dy;
    };
    const FrameId label = FrameGetChild(f, NAME_CREATOR_CHILD_MODE_LABEL);
    // The label stands for the list too, as CreateChildren hides both together. Without them the
    // gap goes as well and the edit box moves to the top.
    if (label && FrameIsShown(label)) {
        row(label, nullptr);
        row(FrameGetChild(f, NAME_CREATOR_CHILD_MODES), nullptr);
        gap(0.25f * h);
    }
    // The edit box takes the width offered, up to its limit.
    const float offered = rect.x1 - rect.x0;
    FrameMarginsParams editWidth = {FrameMarginsParams::INPUT_WIDTH, offered < EDIT_MAX_WIDTH ? offered : EDIT_MAX_WIDTH,
                                    0};
    row(FrameGetChild(f, NAME_CREATOR_CHILD_EDIT), &editWidth);
    gap(0.5f * h);
    row(FrameGetChild(f, NAME_CREATOR_CHILD_STATUS), nullptr);
    const FrameId hint = FrameGetChild(f, NAME_CREATOR_CHILD_HINT);
    if (hint && FrameIsShown(hint)) {
        gap(h);
        row(hint, nullptr);
    }
    // Walks the siblings instead of the codes, because UpdateRules keeps the shown lines in table
    // order among them.
    for (FrameId child = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, child)) {
        // The fixed children have codes 0 to 4 and were placed above; rule lines have 5 to 10.
        const i32 code = FrameGetControlCode(child);
        if (code < NAME_CREATOR_CHILD_RULE_FIRST || code >= CHILD_RULES_CHECK_TERM || !FrameIsShown(child))
            continue;
        gap(0.5f * h);
        row(child, nullptr);
    }
    return used;
}

void EnableChildren(FrameId f, u32 enable) {
    for (FrameId child = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, child))
        FrameEnable(child, enable ? 1 : 0);
}

} // namespace

// Messages that break out of the switch also go to the base procedure; those that return are
// finished here.
int UiNameCreatorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(hdr.param);
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        NameCreator *nc = new NameCreator;
        *hdr.param = (unsigned_ptr)nc;
        nc->frameId = f;
        // The create parameter is the type itself, stored in the pointer value, and must not be
        // followed as an address. Without a message the type is 0, a character name.
        nc->m_creatorType = msg ? (u32)(unsigned_ptr) * (void *const *)msg : 0;
        ASSERT(nc->m_creatorType < NAME_CREATOR_TYPES);
        // Runs after both fields are set and the object is in its slot, because it reads the type
        // and the frame from the object.
        CreateChildren(nc);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (NameCreator *nc = Object<NameCreator>(hdr)) {
            delete nc;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_ENABLE:
        EnableChildren(f, FrameMsgValue(msg));
        break;
    case FRAME_MSG_FOCUS:
        // Gaining the focus passes it on to the edit box, so the player can type at once. Losing
        // it needs nothing.
        if (FrameMsgValue(msg))
            if (const FrameId edit = FrameGetChild(f, NAME_CREATOR_CHILD_EDIT))
                FrameSetFocus(edit);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        NameCreator *nc = Object<NameCreator>(hdr);
        if (!nc || notify.notifyId != 6)
            break;
        // A new mode changes the rules and the hint before the text is checked against it. A
        // change in the edit box needs only the check.
        if (notify.childCode == NAME_CREATOR_CHILD_MODES) {
            UpdateRules(*nc);
            UpdateHint(*nc);
        } else if (notify.childCode != NAME_CREATOR_CHILD_EDIT) {
            break;
        }
        Validate(nc);
        // Sent after Validate, so a parent that asks for the validity while handling it gets the
        // new result.
        FrameNotifyParent(f, NAMECREATOR_NOTIFY_CHANGED, 0, 0);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        Layout(f, l.clientWidth, l.clientHeight, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        const MathVec2 used = Layout(f, m->availWidth, m->availHeight, false);
        m->size[0] = used.x;
        m->size[1] = used.y;
        return 0;
    }
    case NAMECREATOR_MSG_GET_TEXT: {
        char16_t *dest = (char16_t *)out;
        ASSERT(dest);
        // The value is passed on as the buffer size in characters, so it must not exceed what dest
        // can hold.
        CtlEditGetText(FrameGetChild(f, NAME_CREATOR_CHILD_EDIT), FrameMsgValue(msg), dest);
        return 0;
    }
    case NAMECREATOR_MSG_GET_TEXT_LENGTH: {
        u32 *textLen = (u32 *)out;
        ASSERT(textLen);
        *textLen = CtlEditGetTextLength(FrameGetChild(f, NAME_CREATOR_CHILD_EDIT));
        return 0;
    }
    case NAMECREATOR_MSG_IS_VALID: {
        u32 *nameIsValid = (u32 *)out;
        ASSERT(nameIsValid);
        *nameIsValid = Object<NameCreator>(hdr)->nameIsValid;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiNameCreatorRuleProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
        // Registration happens once for the class, before its first line exists, so the list must
        // still be empty.
        ASSERT(!sm_imageList);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(NAMERULE_FILE_LIGHTS, name);
        sm_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 26, {32, 32}, {64, 64}, name, 4);
        break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
        ASSERT(sm_imageList);
        HandleRelease(sm_imageList);
        sm_imageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        // Here the create parameter is a pointer to a UiNameRuleCreate, so the message is followed
        // twice, unlike in the name creator.
        const UiNameRuleCreate *create = msg ? *(const UiNameRuleCreate *const *)msg : nullptr;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        ASSERT(hdr.param);
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        NameRule *rule = new NameRule;
        *hdr.param = (unsigned_ptr)rule;
        rule->frameId = f;
        rule->m_creatorType = create->creatorType;
        rule->m_rulesCheck = create->rulesCheck;
        ASSERT(rule->m_creatorType < NAME_CREATOR_TYPES);
        ASSERT(rule->m_rulesCheck < RULE_CHECKS);
        FrameCreate(f, CHILD_STYLES, NAMERULE_CHILD_LIGHT, CtlImageListProc, nullptr, nullptr);
        FrameCreate(f, RULE_TEXT_STYLES, NAMERULE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        // With no mode and no result yet, a new line starts with the failed light and the text
        // that names no rule.
        RuleUpdate(*rule);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (NameRule *rule = Object<NameRule>(hdr)) {
            delete rule;
            *hdr.param = 0;
        }
        break;
    case NAMERULE_MSG_SET_MODE: {
        const u32 nameMode = FrameMsgValue(msg);
        // NAME_MODES itself is accepted and puts the line back to having no mode.
        ASSERT(nameMode <= NAME_MODES);
        NameRule *rule = Object<NameRule>(hdr);
        if (rule->m_nameMode != nameMode) {
            rule->m_nameMode = nameMode;
            RuleUpdate(*rule);
        }
        return 0;
    }
    case NAMERULE_MSG_SET_PASSED: {
        // Reduced to 0 or 1 so that the comparison below works and RuleText can add it to a text
        // id.
        const u32 passed = FrameMsgValue(msg) ? 1 : 0;
        NameRule *rule = Object<NameRule>(hdr);
        if (rule->passed != passed) {
            rule->passed = passed;
            RuleUpdate(*rule);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        RuleLayout(f, l.clientWidth, l.clientHeight, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        const MathVec2 used = RuleLayout(f, m->availWidth, m->availHeight, false);
        m->size[0] = used.x;
        m->size[1] = used.y;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
