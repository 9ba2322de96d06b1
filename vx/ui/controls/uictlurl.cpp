// The help-link button and the web link.
#include "vx/ui/controls/uictlurl.h"

#include <cstring>

#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frameplace.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/ui.h"
#include "vx/ui/uitip.h"

namespace {

// Rows are addressed by their index, which UiCtlUrlProc is created with and keeps, so the order
// must stay as callers expect it. The second number is not unique (40153 stands in rows 0 and 5),
// so a row can't be found back from it.
constexpr UiUrlRow s_urlInfo[UI_URL_ROWS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// Size in characters, terminator included, shared by the address, page name and tip buffers.
constexpr u32 URL_CHARS = 256;
constexpr u32 TEXT_LINK = 3;
constexpr u32 TEXT_TIP = 8;
constexpr u32 BUTTON_STYLES = 0x300;
constexpr u32 TIP_STYLES = 0x2000;
constexpr u32 GUILD_NAME_GROWTH = 128;
constexpr u32 PLACE_FLAGS = 0xC4;
constexpr u32 STYLE_TALL = 0x1000;
constexpr float TALL_EXTRA = 8.0f;
constexpr u32 MAP_TYPE_EXPLORABLE = 2;

// Comes before each index into s_urlInfo, since row numbers arrive from outside through create
// parameters and messages.
void CheckRow(u32 row) {
    if (!(row < UI_URL_ROWS))
        AssertFail("url < arrsize(s_urlInfo)", __FILE__, __LINE__);
}

// What one web link points to. m_linkType decides how the rest is read: m_value is an address,
// quest, map, skill or profession id, m_value2 is the map's kind, and a guild link uses
// m_guildName instead of either.
struct UiWebLink {
    FrameId m_frameId;
    u32 m_valid;
    u32 m_linkType;
    CArray<char16_t> m_guildName{GUILD_NAME_GROWTH};
    u32 m_value;
    u32 m_value2;

    // Each getter names the type it belongs to, so a quest id, say, can't silently be read as a
    // skill id.
    void Check(u32 requiredType) const {
        if (LINK_TYPES == m_linkType)
            AssertFail("LINK_TYPES != m_linkType", __FILE__, __LINE__);
        if (requiredType != m_linkType)
            AssertFail("requiredType == m_linkType", __FILE__, __LINE__);
    }
    u32 GetUrlId() const {
        Check(UI_LINK_URL);
        return m_value;
    }
    u32 GetQuestId() const {
        Check(UI_LINK_QUEST);
        return m_value;
    }
    // Points into the link's own array, so it holds only until the name or the link type is next
    // changed.
    const char16_t *GetGuildName() const {
        Check(UI_LINK_GUILD);
        return m_guildName.m_data;
    }
    void GetMap(u32 *mapId, u32 *kind) const {
        Check(UI_LINK_MAP);
        *mapId = m_value;
        *kind = m_value2;
    }
    u32 GetSkillId() const {
        Check(UI_LINK_SKILL);
        return m_value;
    }
    u32 GetProfession() const {
        Check(UI_LINK_PROFESSION);
        return m_value;
    }

    // Call it before storing the new value. Leaving the guild type empties the name, which
    // IUiCtlWebLinkGetGuildNameLength relies on to give 0; setting the same type again keeps the
    // name for the caller to replace.
    void SetType(u32 type) {
        if (type != m_linkType)
            ArrayTruncate(m_guildName, 0);
        m_linkType = type;
    }
};

// Usable only between the create and destroy messages, while the parameter word holds a link.
UiWebLink *LinkOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param && *hdr.param);
    return (UiWebLink *)*hdr.param;
}

// A wiki page of the game's wiki.
void WikiPage(const char *page, u32 chars, char *url) {
    // chars is the size of the url buffer, not the length of the page name.
    UrlGetPage(URL_ID_WIKI_SEARCH, page, chars, url);
}

} // namespace

// Builds the guild's address in two passes. The first writes the address with only the prefix, to
// learn how much of the buffer is taken; the second writes it again with as much of the encoded
// name as fits.
void UiCtlWebLinkGuildPage(const char16_t *name, u32 chars, char *url) {
    ASSERT(name && url && chars);
    static const char PAGE_PREFIX[] = "Guild:";
    const u32 length = StrLen(name);
    CArray<char16_t> underscored;
    ArraySetCount(underscored, length + 1);
    // Runs to length inclusive so the terminator is copied as well. "Red Fox" becomes "Red_Fox".
    for (u32 i = 0; i <= length; ++i)
        underscored[i] = name[i] == u' ' ? u'_' : name[i];
    const u32 utf8Bytes = (u32)StrUtf8Bytes(underscored.m_data);
    CArray<char> utf8;
    ArraySetCount(utf8, utf8Bytes);
    StrToUtf8(utf8.m_data, underscored.m_data, utf8Bytes);
    // The name is cut where the address would be: the encoder never cuts an
    // escape, so a long name still gives a well-formed address.
    WikiPage(PAGE_PREFIX, chars, url);
    const u32 used = StrLen(url);
    // Room for the encoded name with its terminator. With a buffer of 256 and 60 characters used,
    // 196 remain: 195 for the name and one for the terminator. It never drops below 1, which also
    // keeps the unsigned subtraction from wrapping when the buffer is already full.
    const u32 room = used + 1 < chars ? chars - used : 1;
    CArray<char> encoded;
    const u32 fullChars = UrlEncodedSize(utf8.m_data);
    const u32 encodedChars = fullChars < room ? fullChars : room;
    ArraySetCount(encoded, encodedChars);
    UrlEncode(encoded.m_data, utf8.m_data, encodedChars);
    CArray<char> page;
    // arrsize of the prefix counts its terminator, 7 for "Guild:", so prefix and name both fit.
    ArraySetCount(page, encodedChars + arrsize(PAGE_PREFIX));
    StrPrintf(page.m_data, page.Count(), "%s%s", PAGE_PREFIX, encoded.m_data);
    WikiPage(page.m_data, chars, url);
}

namespace {

// Turns the link into a full address. The tip, the click and UiCtlWebLinkGetUrl all come through
// here, so they agree on where the link leads.
void BuildUrl(const UiWebLink &link, u32 chars, char *url) {
    char page[URL_CHARS];
    // Emptied first so that the check at the end notices a case that wrote nothing.
    url[0] = 0;
    switch (link.m_linkType) {
    case UI_LINK_URL:
        UrlGet(link.GetUrlId(), chars, url);
        break;
    case UI_LINK_QUEST:
        StrPrintf(page, arrsize(page), "Game_link:Quest_%u", link.GetQuestId());
        WikiPage(page, chars, url);
        break;
    case UI_LINK_GUILD:
        UiCtlWebLinkGuildPage(link.GetGuildName(), chars, url);
        break;
    case UI_LINK_MAP: {
        u32 mapId, kind;
        link.GetMap(&mapId, &kind);
        // Kind 0 is an outpost page whatever the map is. Only kind 1 looks at the map's data,
        // where map type 2 gives the explorable page and the others the mission page: map 20 of
        // kind 0 becomes "Game_link:Outpost_20".
        const char *format = "Game_link:Outpost_%u";
        if (kind == 1)
            format = ConstMissionGetClientData(mapId)->mapType == MAP_TYPE_EXPLORABLE ? "Game_link:Explorable_%u"
                                                                                      : "Game_link:Mission_%u";
        StrPrintf(page, arrsize(page), format, mapId);
        WikiPage(page, chars, url);
        break;
    }
    case UI_LINK_SKILL:
        StrPrintf(page, arrsize(page), "Game_link:Skill_%u", link.GetSkillId());
        WikiPage(page, chars, url);
        break;
    case UI_LINK_PROFESSION:
        StrPrintf(page, arrsize(page), "Game_link:Skills_for_profession_%u", link.GetProfession());
        WikiPage(page, chars, url);
        break;
    default:
        // This type is none of the cases above, so it can't equal UI_LINK_URL and the check
        // reports it.
        link.Check(UI_LINK_URL);
        break;
    }
    if (!url[0])
        AssertFail("url[0]", __FILE__, __LINE__);
}

// The tip holds the address as text made at this moment, so this must run again after each change
// to the link's target. The button must exist by then; without it no tip is set.
void UpdateTip(FrameId frameId, const UiWebLink &link) {
    char url[URL_CHARS], shown[URL_CHARS];
    BuildUrl(link, arrsize(url), url);
    UiCtlWebLinkShownUrl(url, arrsize(shown), shown);
    char16_t wide[URL_CHARS];
    // The same number of characters is enough, since UTF-16 never needs more units than UTF-8
    // needs bytes.
    StrFromUtf8(wide, shown, arrsize(wide));
    const char16_t *coded = TextEncodeIdParams(TEXT_TIP, TEXT_PARAM_STR1, wide, 0);
    const FrameId button = FrameGetChild(frameId, UICTLWEBLINK_CHILD_BUTTON);
    // The size is given in bytes and includes the terminator: a coded text of 10 units passes 22.
    if (button)
        FrameSetTip(button, TIP_STYLES, UiTipProc, (void *)coded, (TextCodedLength(coded) + 1) * sizeof(char16_t));
}

// Compares without regard to ASCII case, but only the text is lowered, so the prefix must be given
// in lower case. A text shorter than the prefix fails at its terminator and is not read beyond it.
// The position is written only on success.
bool SkipPrefix(const char *text, const char *prefix, u32 *at) {
    const u32 n = StrLen(prefix);
    for (u32 i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    *at = n;
    return true;
}

} // namespace

const UiUrlRow &UiCtlUrlGetRow(u32 row) {
    CheckRow(row);
    return s_urlInfo[row];
}

void UiCtlWebLinkShownUrl(const char *url, u32 chars, char *shown) {
    ASSERT(url && shown && chars);
    // The plain web scheme is left out; so is the secure one, which every
    // address of this client has.
    u32 start = 0;
    if (!SkipPrefix(url, "http://", &start))
        SkipPrefix(url, "https://", &start);
    // The scheme has to be gone before the cut below: the first slash is then the one after the
    // host name, and a wiki address is shown as its host alone. With the scheme left in, only
    // "https:" would remain.
    StrCopy(shown, url + start, chars);
    if (UiUrlIsWiki(url)) {
        if (char *slash = std::strchr(shown, '/'))
            *slash = 0;
    }
}

// A text button tied to one row of s_urlInfo. The parameter word holds the row number itself and
// not a pointer, so there is nothing to free on destroy.
int UiCtlUrlProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        // The creator passes a row number, but the base button wants a coded text, so the row's
        // text is put in its place for the base.
        const u32 row = (u32)(unsigned_ptr)q.createParam;
        CheckRow(row);
        *q.baseProc = CtlTextBtnProc;
        *q.baseCreateParam = (void *)TextEncodeId(s_urlInfo[row].textId);
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // Here msg points at the create parameter; a null msg counts as row 0.
        const u32 row = (u32)(unsigned_ptr)(msg ? *(void **)msg : nullptr);
        CheckRow(row);
        *hdr.param = row;
        return FrameCallBaseProc(hdr, msg, out);
    }
    case UICTLURL_MSG_SET_ROW: {
        const u32 row = FrameMsgValue(msg);
        CheckRow(row);
        // The text and the stored row change together, so a click opens the address that belongs
        // to the text shown.
        CtlTextBtnSetCodedText(hdr.frameId, TextEncodeId(s_urlInfo[row].textId));
        *hdr.param = row;
        return 0;
    }
    case FRAME_MSG_NOTIFY_SELF: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
            const u32 row = (u32)*hdr.param;
            CheckRow(row);
            // The address is looked up at the click from the row stored last. The base gets the
            // notification afterwards.
            UiOpenUrlId(s_urlInfo[row].urlId);
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The web link control: it owns a UiWebLink and one child button. The messages that set a target
// share one pattern: check the argument, set the type, store the value, then update the tip. The
// tip comes last because BuildUrl reads type and value together.
int UiCtlWebLinkProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        // The constructor sets up only m_guildName, so the other fields are given values here; a
        // new field needs the same. Starting as the home address lets the tip be built before any
        // target is set.
        UiWebLink *link = new UiWebLink;
        link->m_frameId = f;
        link->m_valid = 1;
        link->m_linkType = UI_LINK_URL;
        link->m_value = URL_ID_HOME;
        link->m_value2 = 0;
        *hdr.param = (unsigned_ptr)link;
        // Created before UpdateTip, which looks the button up by its child code.
        FrameCreate(f, BUTTON_STYLES, UICTLWEBLINK_CHILD_BUTTON, CtlTextBtnProc, (void *)TextEncodeId(TEXT_LINK),
                    nullptr);
        UpdateTip(f, *link);
        FrameSubscribe(f, FRAME_MSG_LANGUAGE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        // Tested here because LinkOf would assert on an empty word.
        if (*hdr.param) {
            delete LinkOf(hdr);
            *hdr.param = 0;
        }
        break;
    case UICTLWEBLINK_MSG_SET_URL: {
        const u32 urlId = FrameMsgValue(msg);
        if (urlId == URL_ID_NONE)
            AssertFail("urlId != URL_ID_NONE", __FILE__, __LINE__);
        if (!(urlId < URL_IDS))
            AssertFail("urlId < URL_IDS", __FILE__, __LINE__);
        UiWebLink *link = LinkOf(hdr);
        link->SetType(UI_LINK_URL);
        link->m_value = urlId;
        UpdateTip(f, *link);
        return 0;
    }
    case UICTLWEBLINK_MSG_SET_QUEST: {
        const u32 questId = FrameMsgValue(msg);
        if (!(questId < UI_LINK_QUESTS))
            AssertFail("questId < QUESTS", __FILE__, __LINE__);
        UiWebLink *link = LinkOf(hdr);
        link->SetType(UI_LINK_QUEST);
        link->m_value = questId;
        UpdateTip(f, *link);
        return 0;
    }
    case UICTLWEBLINK_MSG_SET_GUILD: {
        // The message pointer is the name itself, not a wrapped value as for the numeric targets.
        const char16_t *name = (const char16_t *)msg;
        if (!(name && name[0]))
            AssertFail("guildName && *guildName", __FILE__, __LINE__);
        UiWebLink *link = LinkOf(hdr);
        link->SetType(UI_LINK_GUILD);
        // The terminator is stored too, so the array's data can be read as a plain string.
        ArrayAssign(link->m_guildName, name, StrLen(name) + 1);
        UpdateTip(f, *link);
        return 0;
    }
    case UICTLWEBLINK_MSG_SET_MAP: {
        const UiWebLinkMap *map = (const UiWebLinkMap *)msg;
        ASSERT(map);
        if (!(map->mapId < CONST_MAPS))
            AssertFail("mapId < MAPS", __FILE__, __LINE__);
        // Only 0 and 1 pass, the two kinds BuildUrl tells apart.
        if (!(map->kind <= 1))
            AssertFail("mapKind < MAP_KINDS", __FILE__, __LINE__);
        UiWebLink *link = LinkOf(hdr);
        link->SetType(UI_LINK_MAP);
        link->m_value = map->mapId;
        link->m_value2 = map->kind;
        UpdateTip(f, *link);
        return 0;
    }
    case UICTLWEBLINK_MSG_SET_SKILL: {
        const u32 skillId = FrameMsgValue(msg);
        if (!(skillId < CONST_SKILLS))
            AssertFail("skillId < SKILLS", __FILE__, __LINE__);
        UiWebLink *link = LinkOf(hdr);
        link->SetType(UI_LINK_SKILL);
        link->m_value = skillId;
        UpdateTip(f, *link);
        return 0;
    }
    case UICTLWEBLINK_MSG_SET_PROFESSION: {
        const u32 profession = FrameMsgValue(msg);
        if (!(profession < UI_LINK_PROFESSIONS))
            AssertFail("profession < PROFESSIONS", __FILE__, __LINE__);
        UiWebLink *link = LinkOf(hdr);
        link->SetType(UI_LINK_PROFESSION);
        link->m_value = profession;
        UpdateTip(f, *link);
        return 0;
    }
    case UICTLWEBLINK_MSG_GET_TEXT: {
        CArray<char16_t> *text = (CArray<char16_t> *)out;
        if (!text)
            AssertFail("text", __FILE__, __LINE__);
        const FrameId button = FrameGetChild(f, UICTLWEBLINK_CHILD_BUTTON);
        // Starts at 0, so if the button gives no length the caller still gets a valid empty
        // string. A length of 12 makes 13 elements, the last for the terminator.
        u32 length = 0;
        FrameSendMessage(button, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, &length);
        ArraySetCount(*text, length + 1);
        (*text)[0] = 0;
        if (length)
            CtlTextBtnGetText(button, text->m_data, length + 1);
        return 0;
    }
    case UICTLWEBLINK_MSG_IS_VALID:
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        *(u32 *)out = LinkOf(hdr)->m_valid;
        return 0;
    case UICTLWEBLINK_MSG_SET_CODED_TEXT:
        // Changes only the words on the button; the target and the tip stay as they were.
        CtlTextBtnSetCodedText(FrameGetChild(f, UICTLWEBLINK_CHILD_BUTTON), (const char16_t *)msg);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // Notifications from other children go to the base untouched.
        if (n.childCode != UICTLWEBLINK_CHILD_BUTTON)
            break;
        if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
            char url[URL_CHARS];
            // Built afresh from the current target, so a click follows the last set message.
            BuildUrl(*LinkOf(hdr), arrsize(url), url);
            UiOpenUrl(url);
            return 0;
        }
        if (n.notifyId == CTL_TEXTBTN_NOTIFY_TEXT_READY) {
            // Passed up under the control's own id, so the parent needn't know about the inner
            // button.
            FrameNotifyParent(f, UICTLWEBLINK_NOTIFY_TEXT_READY, n.param1, 0);
            return 0;
        }
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        // The coded tip is made again for the new language, then the base also sees the message.
        UpdateTip(f, *LinkOf(hdr));
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        MathRect margins = {0, 0, l.clientWidth, l.clientHeight};
        if (const FrameId button = FrameGetChild(f, UICTLWEBLINK_CHILD_BUTTON))
            FramePlace(button, PLACE_FLAGS, &margins, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Stays zero when there is no button. The tall style adds 8 to the height only: a button
        // 20 high measures 28.
        MathVec2 size = {0, 0};
        if (const FrameId button = FrameGetChild(f, UICTLWEBLINK_CHILD_BUTTON))
            FrameMeasure(&size, button, {m->availWidth, m->availHeight});
        if (hdr.styles & STYLE_TALL)
            size.y += TALL_EXTRA;
        m->size[0] = size.x;
        m->size[1] = size.y;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

namespace {

// Finds the link when only a frame id is at hand and no message header. A frame can carry several
// classes, so the procedure is compared, and an entry whose parameter is empty has no link to
// give.
const UiWebLink *Find(FrameId frameId) {
    for (const FrameClass &c : IFrameFromId(frameId)->msg.m_classes)
        if (c.proc == UiCtlWebLinkProc && c.param)
            return (const UiWebLink *)c.param;
    AssertFail("UiCtlWebLinkProc", __FILE__, __LINE__);
    return nullptr;
}

} // namespace

// Gives the full address with its scheme, not the shortened form shown in the tip.
void UiCtlWebLinkGetUrl(FrameId frameId, u32 chars, char *url) {
    BuildUrl(*Find(frameId), chars, url);
}

u32 IUiCtlWebLinkGetGuildNameLength(FrameId frameId) {
    const UiWebLink *link = Find(frameId);
    // The count includes the terminator, so the length is measured with StrLen. An empty array, as
    // after a change to another link type, gives 0 without its data being read.
    return link->m_guildName.Count() ? StrLen(link->m_guildName.m_data) : 0;
}
