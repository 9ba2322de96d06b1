// The message-of-the-day panel (see actmotd.h).
#include "vx/ui/account/actmotd.h"

#include "base/os/win32/ostime.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/tokentable.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"

namespace {

// --- Flag tokens -------------------------------------------------------------------------

const TokenTableEntry TOKENS[] = {
    {u"LangEnglish", 0x1},        {u"LangKorean", 0x2},       {u"LangFrench", 0x4},
    {u"LangGerman", 0x8},         {u"LangItalian", 0x10},     {u"LangSpanish", 0x20},
    {u"LangCHT", 0x40},           {u"LangCHS", 0x80},         {u"LangJPN", 0x100},
    {u"LangPolish", 0x200},       {u"LangRussian", 0x400},    {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},       {u"LocEurope", 0x40000},    {u"LocCHT", 0x80000},
    {u"LocJPN", 0x100000},        {u"LocCHS", 0x200000},      {u"LocCHN", 0x400000},
};

// Built before the program's main function runs, read-only afterwards.
struct TokenTables {
    // Maps the flag words of the message file to their bits. MotdParseFlags is its reader, so
    // parsing must not run before this object is constructed or after it is destroyed.
    CTokenTable flags;
    TokenTables() { flags.Build(arrsize(TOKENS), TOKENS); }
    ~TokenTables() { flags.Release(); }
};

TokenTables s_tokens VX_INIT_PRIORITY(VX_INIT_CLIENT);

// Size of the buffer for a single word of a flag list, not for the whole list.
constexpr u32 TOKEN_CHARS = 256;
const char16_t SEPARATORS[] = u" \t";
const char16_t SECTION_CHAT_FILTER[] = u"ChatFilter";

// --- Calendar and rotations ---------------------------------------------------------------

struct CalendarRow {
    // Start and end are a month, a day and a whole hour without a year; CollectCalendar supplies
    // the current one. endNextYear is added to the end year, for periods that run past 31
    // December.
    u8 startMonth, startDay, startHour;
    u8 endNextYear, endMonth, endDay, endHour;
    u32 headerId, bodyId;
};

// A period across the new year needs two rows. The row from 12 December ends on 2 January of the
// next year, but once January begins its start moves to the coming December. The row from 1
// January with the same text ids covers those first days.
const CalendarRow CALENDAR[MOTD_CALENDAR_ROWS] = {
    {1, 24, 20, 0, 2, 7, 20, 99835, 99836},   {6, 20, 19, 0, 7, 4, 19, 99845, 99846},
    {10, 11, 19, 0, 11, 2, 20, 99855, 99856}, {12, 12, 20, 1, 1, 2, 20, 99859, 99860},
    {1, 1, 0, 0, 1, 2, 20, 99859, 99860},     {3, 7, 19, 0, 3, 21, 19, 99837, 99838},
    {4, 1, 7, 0, 4, 2, 7, 99839, 99840},      {4, 3, 19, 0, 4, 17, 19, 99841, 99842},
    {4, 15, 19, 0, 5, 6, 19, 99843, 99844},   {7, 17, 19, 0, 7, 31, 19, 99847, 99848},
    {8, 18, 19, 0, 9, 1, 19, 99849, 99850},   {9, 6, 19, 0, 9, 20, 19, 99851, 99852},
    {10, 1, 7, 0, 11, 1, 8, 99853, 99854},    {11, 14, 20, 0, 11, 28, 20, 99857, 99858},
};

// Ties one value of a weekly rotation to the header and body text announced while that value is
// current.
struct RotationRow {
    u32 value, headerId, bodyId;
};

const RotationRow ROTATION_A[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
    {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
    {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
const RotationRow ROTATION_B[] = {
    {28, 100057, 100058}, {9, 100065, 100066},  {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060},  {30, 100061, 100062},
};

// Seconds since 2001 of a whole hour of the year; 0 for a date the system
// rejects.
u32 SecondsOf(u32 year, u32 month, u32 day, u32 hour) {
    // Zeroing the whole descriptor leaves the fields not set below, such as those finer than an
    // hour, at 0.
    TimeDesc desc = {};
    desc.year = year;
    desc.month = month;
    desc.day = day;
    desc.hour = hour;
    const u64 realTime = OsTimeFromDesc(&desc);
    // The comparison also prevents an unsigned wrap: a time at or before the epoch gives 0 instead
    // of a huge number.
    return realTime > TIME_EPOCH_2001 ? TimeToSeconds(realTime) : 0;
}

void AddById(MotdList *list, u32 headerId, u32 bodyId) {
    // The two zeros are text offsets. They go unused, because the panel reads an offset only where
    // the matching id is MOTD_TEXT_PLAIN.
    MotdAnnouncement item = {0, 0, headerId, bodyId};
    ArrayAdd(list->items, item);
}

// Copies a string with its terminator into the shared text pool and returns its offset. An offset
// stays right when the array grows and moves, which a pointer would not. After "Hi" is stored at
// 0, the next string starts at 3.
u32 AddText(MotdList *list, const char16_t *text) {
    const u32 at = list->texts.Count();
    ArrayAddRange(list->texts, text, StrLen(text));
    ArrayAdd(list->texts, (char16_t)0);
    return at;
}

// Adds one announcement for each file section whose flags fit the player's mask. The texts are
// copied into the list, so the profile can be released as soon as collecting is done.
void CollectSections(HProfile profile, u32 mask, MotdList *list) {
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections)) {
        // This section of the same file holds no announcement. The comparison ignores case and
        // gives 0 for equal names.
        if (!StrCmpI(section, SECTION_CHAT_FILTER))
            continue;
        u32 exact = 0, partial = 0;
        // A section with an unknown flag word is dropped whole, not shown to a wider audience than
        // intended. Absent keys read as empty text, which parses to 0 and sets no condition.
        if (!MotdParseFlags(ProfileGetString(profile, section, u"exact", u"", 0), &exact) ||
            !MotdParseFlags(ProfileGetString(profile, section, u"partial", u"", 0), &partial))
            continue;
        // All "exact" bits must be in the mask, and at least one "partial" bit if any are given.
        // With exact LangGerman (0x8) and partial "LocAmerica LocEurope" (0x50000), mask 0x40008
        // passes, while 0x80008 fails on the partial part.
        if ((exact & mask) != exact || (partial && !(partial & mask)))
            continue;
        MotdAnnouncement item = {};
        item.headerAt = AddText(list, ProfileGetString(profile, section, u"header", u"", 0));
        item.textAt = AddText(list, ProfileGetString(profile, section, u"text", u"", 0));
        // Marks header and body as text from the pool, so that the panel resolves the offsets
        // instead of looking up ids.
        item.headerId = MOTD_TEXT_PLAIN;
        item.bodyId = MOTD_TEXT_PLAIN;
        ArrayAdd(list->items, item);
    }
    HandleRelease(sections);
}

// Adds every period that contains the current time, with both ends exclusive. Periods may overlap:
// between the evenings of 15 and 17 April two rows match and both announcements are added.
void CollectCalendar(MotdList *list) {
    const u32 now = TimeGetSeconds();
    TimeDesc today;
    OsTimeGetDesc(TimeGetRealTime(), &today);
    for (const CalendarRow &row : CALENDAR) {
        const u32 start = SecondsOf(today.year, row.startMonth, row.startDay, row.startHour);
        const u32 end = SecondsOf(today.year + row.endNextYear, row.endMonth, row.endDay, row.endHour);
        if (start < now && now < end)
            AddById(list, row.headerId, row.bodyId);
    }
}

// Adds the row for the current rotation value and stops at the first match. A value without a row
// adds nothing, so a rotation can pass without an announcement.
void CollectRotation(const RotationRow *rows, u32 count, u32 value, MotdList *list) {
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].value == value) {
            AddById(list, rows[i].headerId, rows[i].bodyId);
            return;
        }
    }
}

// --- The item ------------------------------------------------------------------------------

constexpr u32 TEXT_LITERAL = 8;
constexpr u32 TEXT_EMPTY = 1;
constexpr u32 HEADER_STYLES = 0x300;
constexpr u32 BODY_STYLES = 0x301;
constexpr u32 HEADER_FONT_FLAGS = 0x110;
constexpr u32 LANGUAGE_TRADITIONAL_CHINESE = 6;
constexpr u32 CURSOR_HAND = 1;
constexpr u32 SOUND_TOGGLE = 175324;
constexpr float ITEM_MARGIN = 16;
constexpr float ITEM_TEXT_WIDTH = 310;
constexpr float ITEM_TEXT_LEFT = 20;
constexpr float ITEM_GAP = 10;
constexpr float ITEM_BUTTON_SIZE = 16;
constexpr float ITEM_BUTTON_RISE = 3;

// Coded text that shows marked-up text as it stands: the empty text and a
// literal piece (a literal parameter would escape the markup's tags).
void MarkupText(const char16_t *text, CArray<char16_t> *out) {
    ArrayClear(*out);
    // The terminator is left out of the copy so that further pieces can follow the empty text.
    for (const char16_t *p = TextEncodeId(TEXT_EMPTY); *p; ++p)
        ArrayAdd(*out, *p);
    ArrayAdd(*out, CONCAT_LITERAL);
    // Values below STRING_CHAR_FIRST are not plain characters in coded text. A line break or tab
    // from the file is turned into a space so that it cannot act as a code inside the literal
    // piece.
    for (const char16_t *p = text; *p; ++p)
        ArrayAdd(*out, *p < STRING_CHAR_FIRST ? u' ' : *p);
    // The first terminator closes the literal piece and the second the whole coded string; both
    // are needed, in this order.
    ArrayAdd(*out, TERM_INTERMEDIATE);
    ArrayAdd(*out, TERM_FINAL);
}

// The width limit is the same for header and body, and OnLayout and OnMeasure both come here, so
// they work with the same sizes. A missing child counts as 0 by 0.
MathVec2 Measure(FrameId frameId) {
    MathVec2 size = {0, 0};
    if (frameId)
        FrameMeasure(&size, frameId, MathVec2{ITEM_TEXT_WIDTH, 0});
    return size;
}

// One announcement: a header that is always visible and a body that a click shows or hides.
// m_expanded is the single record of the state; the body's visibility, the button's mark, the
// measured height and the layout follow from it.
class MotdItem : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        if (!createParam)
            AssertFail("createParam", __FILE__, __LINE__);
        // The parameter sits on the creator's stack and is used only during this call; header and
        // body take their texts from it here.
        const MotdItemParam &param = *(const MotdItemParam *)createParam;
        const FrameId button = FrameCreate(m_frameId, 0, MOTD_ITEM_CHILD_BUTTON, UiCtlBtnExpandProc, nullptr, nullptr);
        // A plain header goes in as a literal parameter, so tags in it show as ordinary
        // characters. The body below takes the MarkupText road instead, where tags and links work.
        const char16_t *headerText = param.headerId == MOTD_TEXT_PLAIN
                                         ? TextEncodeIdParams(TEXT_LITERAL, TEXT_PARAM_STR1, param.header ? param.header : u"", 0)
                                         : TextEncodeId(param.headerId);
        const FrameId header = FrameCreate(m_frameId, HEADER_STYLES, MOTD_ITEM_CHILD_HEADER, CtlTextMlProc, nullptr, nullptr);
        if (header) {
            const bool cht = TextGetLanguage() == LANGUAGE_TRADITIONAL_CHINESE;
            FrameSetTextStyle(header, cht ? 1 : 7);
            const u32 color = cht ? 0xFFFFFFFF : 0xFFF0F0F0;
            FrameSendMessage(header, CTLTEXT_ML_MSG_SET_COLOR, (void *)&color, nullptr);
            FrameSendMessage(header, CTLTEXT_ML_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)HEADER_FONT_FLAGS, nullptr);
            CtlTextMlSetCodedText(header, headerText);
            FrameSetSystemCursor(header, CURSOR_HAND);
        }
        if (const FrameId body = FrameCreate(m_frameId, BODY_STYLES, MOTD_ITEM_CHILD_BODY, CtlTextMlProc, nullptr, nullptr)) {
            if (param.bodyId == MOTD_TEXT_PLAIN) {
                CArray<char16_t> coded;
                MarkupText(param.text ? param.text : u"", &coded);
                CtlTextMlSetCodedText(body, coded.m_data);
            } else {
                CtlTextMlSetCodedText(body, TextEncodeId(param.bodyId));
            }
            // The body starts hidden to match an m_expanded of 0, the state from which Toggle
            // flips.
            FrameShow(body, 0);
        }
        if (button)
            FrameSetSystemCursor(button, CURSOR_HAND);
        // Opening goes through Toggle without the sound, as no one has clicked. It has to come
        // last, because Toggle shows the body and marks the button, and both must exist by then.
        if (param.expanded)
            Toggle(false);
    }

    void OnQueryMargins(float *insets) override {
        // Adds to the insets already there instead of replacing them, so margins set earlier are
        // kept.
        for (u32 i = 0; i < 4; ++i)
            insets[i] += ITEM_MARGIN;
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        switch (notify->childCode) {
        case MOTD_ITEM_CHILD_BUTTON:
            if (notify->notifyId == 5)
                Toggle(true);
            break;
        case MOTD_ITEM_CHILD_HEADER:
            if (notify->notifyId == 5 || notify->notifyId == 7)
                Toggle(true);
            break;
        case MOTD_ITEM_CHILD_BODY:
            if (notify->notifyId == CTLTEXT_ML_NOTIFY_LINK)
                OpenLink(notify->childId, (u32)notify->param1);
            break;
        default:
            break;
        }
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        const FrameId header = FrameGetChild(m_frameId, MOTD_ITEM_CHILD_HEADER);
        const FrameId body = FrameGetChild(m_frameId, MOTD_ITEM_CHILD_BODY);
        const MathVec2 headerSize = Measure(header);
        // The body sits below the header, at the bottom of the item, so an open body pushes the
        // header up. With a body 50 high the header moves from y = 10 to 10 + 50 + 10 = 70.
        float headerY = ITEM_GAP;
        if (m_expanded && body) {
            const MathVec2 bodySize = Measure(body);
            FrameSetRect(body, MathVec2{ITEM_TEXT_LEFT, ITEM_GAP}, bodySize);
            headerY = ITEM_GAP + bodySize.y + ITEM_GAP;
        }
        if (header)
            FrameSetRect(header, MathVec2{ITEM_TEXT_LEFT, headerY}, headerSize);
        if (const FrameId button = FrameGetChild(m_frameId, MOTD_ITEM_CHILD_BUTTON))
            FrameSetRect(button, MathVec2{0, headerY + ITEM_BUTTON_RISE},
                         MathVec2{ITEM_BUTTON_SIZE, ITEM_BUTTON_SIZE});
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        const MathVec2 header = Measure(FrameGetChild(m_frameId, MOTD_ITEM_CHILD_HEADER));
        // Must agree with OnLayout. A header 20 high gives 20 + 2 * 10 = 40 when closed; an open
        // body of 50 adds 60 and makes 100, which leaves a gap of 10 above a header placed at 70.
        float height = header.y + 2 * ITEM_GAP;
        if (m_expanded)
            height += Measure(FrameGetChild(m_frameId, MOTD_ITEM_CHILD_BODY)).y + ITEM_GAP;
        measure->size[0] = header.x;
        measure->size[1] = height;
    }

    u32 m_expanded;

private:
    void Toggle(bool sound) {
        if (sound) {
            // The handle is released at once, as nothing here stops or changes the sound later.
            if (HSound played = UiSoundPlay(SOUND_TOGGLE, 0))
                HandleRelease(played);
        }
        m_expanded = !m_expanded;
        if (const FrameId body = FrameGetChild(m_frameId, MOTD_ITEM_CHILD_BODY))
            FrameShow(body, (int)m_expanded);
        // The item's height depends on m_expanded, so the list must measure it again; otherwise an
        // opened body would be laid out in the space of a closed item.
        FrameInvalidateSize(m_frameId);
        if (const FrameId button = FrameGetChild(m_frameId, MOTD_ITEM_CHILD_BUTTON))
            FrameSendMessage(button, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)m_expanded, nullptr);
    }

    // The link's address attribute, else its text. Links are server text:
    // one with neither opens nothing, and the rest go the interface's web
    // address road, which warns and lets only http and https through.
    void OpenLink(FrameId body, u32 anchorId) {
        char16_t address[MOTD_LINK_CHARS];
        // Emptied first, so that a link without the attribute is recognised by the test below even
        // if the call writes nothing.
        address[0] = 0;
        CtlTextMlGetLinkParamText(body, anchorId, address, MOTD_LINK_CHARS);
        if (!address[0])
            CtlTextMlGetLinkText(body, anchorId, address, MOTD_LINK_CHARS);
        if (!address[0]) {
            LogMsg(1, "MotD link %u has no address", anchorId);
            return;
        }
        UiOpenUrlW(address);
    }
};

// --- The panel -----------------------------------------------------------------------------

constexpr u32 TEXT_ANNOUNCE = 33250;
constexpr u32 ANNOUNCE_TEXT_STYLE = 8;
constexpr u32 LIST_STYLES = 0x20000;
constexpr float FADE_SECONDS = 0.25f;
constexpr u32 PANEL_ART_MODE = 7;

// Holds the announcement list and rebuilds it from scratch whenever something it depends on
// changes: the language, the session or a server file. No announcement data is kept between
// rebuilds. The panel stays invisible until a rebuild has found at least one item.
class MotdPanel : public UiCtlBase {
public:
    void OnCreate(void *) override {
        if (const FrameId announce =
                FrameCreate(m_frameId, 0, MOTD_CHILD_ANNOUNCE, CtlTextProc, (void *)TextEncodeId(TEXT_ANNOUNCE), u"Announce"))
            FrameSetTextStyle(announce, ANNOUNCE_TEXT_STYLE);
        FrameCreate(m_frameId, LIST_STYLES, MOTD_CHILD_LIST, UiCtlViewProc, nullptr, u"List");
        // Transparent from the start, because Rebuild may return early or find nothing, and then
        // no fade-in follows.
        FrameSetOpacity(m_frameId, 0);
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        // Rebuild looks up the list child by its code, so that child has to be created first.
        // Whatever is already known is shown at once; the subscriptions above bring later changes.
        Rebuild();
        FrameSetForm(m_frameId, u"Motd");
    }

    void OnPaint(const FrameMsgPaint *paint) override {
        if (!(paint->layers & 1))
            return;
        const float rect[4] = {0, 0, paint->width, paint->height};
        FrameAddArtFrame(m_frameId, rect, UiArtName(UIART_FILE_PANEL), UIART_PANEL_DIMS, PANEL_ART_MODE, 0, 0, nullptr);
    }

    void OnLanguageChanged(const FrameMsgLanguageChanged *) override { Rebuild(); }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        // The session supplies the territory for the mask and the server file supplies the
        // sections. They can arrive in either order, so each triggers a full rebuild.
        if (event->header[0] == GC_EVENT_SESSION || event->header[0] == GC_EVENT_SERVER_FILE)
            Rebuild();
    }

private:
    void Rebuild() {
        // Fades out before any check, so the early returns below leave the panel hidden instead of
        // showing old announcements.
        FrameFade(m_frameId, 1, 0, FADE_SECONDS, 0);
        i32 territory = -1;
        GcGetSessionValue(&territory);
        // Without a territory there is no mask to filter by. The session event calls Rebuild again
        // later. Returning here, before the profile is created, leaves nothing to release.
        if (territory == -1)
            return;
        const FrameId view = FrameGetChild(m_frameId, MOTD_CHILD_LIST);
        if (!view)
            return;
        HProfile profile = ProfileCreate();
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(GC_SERVER_FILE_ID, name);
        // A file that cannot be added is no error: a null profile goes to MotdCollect, and the
        // calendar and rotation announcements still appear.
        const bool hasFile = ProfileAddFile(profile, name);
        const CtlViewPageSpec page = {0, CtlFrameListProc, nullptr};
        // Gives the view a new, empty list page, so items of an earlier rebuild are not mixed with
        // the new ones. It must precede CtlViewGetPage below.
        CtlViewSetPageContent(view, page);
        MotdList list;
        MotdCollect(hasFile ? profile : nullptr, MotdPlayerMask(territory, TextGetLanguage()), &list);
        // Can go before the items are made, since list.texts already holds copies of the strings.
        HandleRelease(profile);

        const FrameId items = CtlViewGetPage(view);
        for (u32 i = 0; items && i < list.items.Count(); ++i) {
            const MotdAnnouncement &a = list.items[i];
            const bool plain = a.headerId == MOTD_TEXT_PLAIN;
            // The pointers are taken after collecting has finished. Another addition to list.texts
            // could move the array and leave them dangling. An announcement given by id passes
            // null instead.
            MotdItemParam param = {plain ? &list.texts[a.headerAt] : nullptr,
                                   a.bodyId == MOTD_TEXT_PLAIN ? &list.texts[a.textAt] : nullptr, a.headerId,
                                   a.bodyId, i == 0 ? 1u : 0u};
            CtlFrameListAddItem(items, 0, (i32)i, MotdItemProc, &param);
        }
        // An empty list gets no fade-in, so no empty panel is shown.
        if (list.items.Count())
            FrameFade(m_frameId, 0, 1, FADE_SECONDS, 0);
    }
};

} // namespace

// Combines flag words into one mask: "LangFrench LocEurope" gives 0x4 | 0x40000 = 0x40004. Null or
// empty text is valid and gives 0. On false, flags may already hold the bits of the words before
// the unknown one, so the caller must not use it.
bool MotdParseFlags(const char16_t *text, u32 *flags) {
    if (!flags)
        AssertFail("flags", __FILE__, __LINE__);
    *flags = 0;
    if (!text)
        return true;
    char16_t token[TOKEN_CHARS];
    const char16_t *cursor = text;
    while (StrGetToken(&cursor, token, TOKEN_CHARS, SEPARATORS)) {
        if (!token[0])
            continue;
        const char16_t *p = token;
        i32 bit = -1;
        if (!s_tokens.flags.Match(&p, &bit)) {
            LogMsg(2, u"Unknown flag token '%s' in MotD file", token);
            return false;
        }
        *flags |= (u32)bit;
    }
    return true;
}

// Builds the player's side of the comparison in CollectSections, one territory bit and one
// language bit. Language 6 gives 1 << 6 = 0x40, the bit of LangCHT. A number of 16 or more
// contributes no bit, which keeps languages out of the territory half. A negative territory counts
// as 0.
u32 MotdPlayerMask(i32 territory, u32 language) {
    const u32 place = territory < 0 ? 0u : (u32)territory;
    return (place < 16 ? MOTD_FLAG_TERRITORY_FIRST << place : 0) | (language < 16 ? 1u << language : 0);
}

// Appends to the list without clearing it, so the caller passes an empty one. The order here is
// the order on screen, and the panel opens the first item: a matching file section therefore comes
// before calendar and rotation entries.
void MotdCollect(HProfile profile, u32 mask, MotdList *list) {
    if (!list)
        AssertFail("list", __FILE__, __LINE__);
    if (profile)
        CollectSections(profile, mask, list);
    CollectCalendar(list);
    CollectRotation(ROTATION_A, arrsize(ROTATION_A), ConstCharGetWeeklyA(), list);
    CollectRotation(ROTATION_B, arrsize(ROTATION_B), ConstCharGetWeeklyB(), list);
}

int MotdProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<MotdPanel>(hdr, msg, out);
}

int MotdItemProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<MotdItem>(hdr, msg, out);
}
