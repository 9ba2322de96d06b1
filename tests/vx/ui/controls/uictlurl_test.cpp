// The help-link buttons and the web links: the addresses they open, the
// guild page's escaping, the link kinds and their bounds, the tooltip and
// the button's text.
#include "vx/ui/controls/uictlurl.h"

#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frameint.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/ui/ui.h"

namespace ui_skin {
namespace {

// The addresses the UI root is asked to open, in order.
std::vector<std::string> s_opened;

// Subscribes itself when it is created, so that it receives open requests from then on. The
// address is copied into a string, so the record does not depend on the sender's buffer.
int OpenListener(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSubscribe(hdr.frameId, UI_MSG_OPEN_URL);
    else if (hdr.msgId == UI_MSG_OPEN_URL)
        s_opened.push_back((const char *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

// Notifications that reach the parent.
std::vector<std::pair<u32, unsigned_ptr>> s_notified;

// Records each notification whatever its id, so tests have to search this list and not count its
// entries.
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        s_notified.push_back({n.notifyId, n.param1});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

constexpr char WIKI[] = "https://wiki.kestrane.test";
constexpr char WEB[] = "https://www.kestrane.test";

class UiCtlUrl : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        // Starts from the default settings and replaces only the two bases that the expected
        // addresses are built from. The settings object is a member, so it lives until TearDown
        // puts the defaults back.
        m_settings = UrlGetDefaultSettings();
        m_settings.wiki = WIKI;
        m_settings.webSite = WEB;
        UrlSetSettings(&m_settings);
        // Language 0 gives the /en home page that several tests expect.
        UrlSetLanguage(0);
        s_opened.clear();
        s_notified.clear();
        m_listener = FrameCreate(0, 0, 90, OpenListener, nullptr, nullptr);
        m_parent = FrameCreate(0, 0, 91, Parent, nullptr, nullptr);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        FrameDestroy(m_parent);
        // The settings and the language are global, so both are put back for the tests that
        // follow, after the frames that use them are gone.
        UrlSetSettings(nullptr);
        UrlSetLanguage(0);
        UiSkinFixture::TearDown();
    }
    FrameId Link(u32 styles = 0) { return FrameCreate(m_parent, styles, 1, UiCtlWebLinkProc, nullptr, nullptr); }
    static std::string Url(FrameId link) {
        char url[URL_MAX_CHARS];
        UiCtlWebLinkGetUrl(link, URL_MAX_CHARS, url);
        return url;
    }
    // Clicks the button inside the link and not the link itself, so the whole way from the button
    // through the link to the open request is tested.
    static void Click(FrameId link) {
        FrameSendMessage(FrameGetChild(link, UICTLWEBLINK_CHILD_BUTTON), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The literal characters of the link's tooltip text.
    static std::u16string TipLiteral(FrameId link) {
        // The tooltip's creation parameter is coded text. An absent tip gives an empty string, so
        // a comparison fails instead of reading through null.
        const FrameTip *tip = IFrameFromId(FrameGetChild(link, UICTLWEBLINK_CHILD_BUTTON))->tip.m_tip;
        if (!tip || !tip->createParam)
            return u"";
        std::u16string literal;
        // Walks to the zero terminator and keeps only words in the range of literal characters.
        // Words outside it belong to the coding and would not match a plain string.
        for (const char16_t *w = (const char16_t *)tip->createParam; *w; ++w)
            if (*w >= STRING_CHAR_FIRST && *w < WORD_VALUE_BASE)
                literal += *w;
        return literal;
    }

    UrlSettings m_settings;
    FrameId m_listener = 0, m_parent = 0;
};

TEST_F(UiCtlUrl, HelpButtonsOpenTheirRowsAddress) {
    // Indexed by row: row 0 opens URL id 26 and row 11 opens id 4. The ids are not in sequence, so
    // a row cannot be turned into an id by arithmetic.
    const u32 urlIds[UI_URL_ROWS] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 4,  8,
                                     17, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
    // Several rows share a text, for example rows 0 and 5 with 40153, so the text does not
    // identify the row.
    const u32 textIds[UI_URL_ROWS] = {40153, 13,    14,    16,    15,    40153, 13,    89069, 16,
                                      15,    15,    12,    31412, 59044, 87515, 87516, 87517, 87518,
                                      87519, 87520, 87521, 87522, 87523, 87524, 87524, 87523};
    for (u32 row = 0; row < UI_URL_ROWS; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(UiCtlUrlGetRow(row).textId, textIds[row]);
        // The row number is the creation parameter's value itself, not a pointer to it.
        const FrameId button = FrameCreate(m_parent, 0, 2, UiCtlUrlProc, (void *)(unsigned_ptr)row, nullptr);
        s_opened.clear();
        FrameSendMessage(button, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        char expected[URL_MAX_CHARS];
        // The expected address comes from the same URL service with the id from the table, so this
        // loop checks the mapping from row to id and not the spelling of each address.
        UrlGet(urlIds[row], URL_MAX_CHARS, expected);
        ASSERT_EQ(s_opened.size(), 1u);
        EXPECT_EQ(s_opened[0], expected);
        FrameDestroy(button);
    }
    // Message 81 moves the button to another row.
    const FrameId button = FrameCreate(m_parent, 0, 2, UiCtlUrlProc, (void *)(unsigned_ptr)0, nullptr);
    FrameSendMessage(button, UICTLURL_MSG_SET_ROW, (void *)(unsigned_ptr)11, nullptr);
    s_opened.clear();
    FrameSendMessage(button, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(s_opened[0], std::string(WEB) + "/en");
    // There are 26 rows, so 26 is the first invalid one. The brackets are escaped because the
    // expected message is a regular expression.
    EXPECT_DEATH(FrameSendMessage(button, UICTLURL_MSG_SET_ROW, (void *)(unsigned_ptr)26, nullptr),
                 "url < arrsize\\(s_urlInfo\\)");
    FrameDestroy(button);
    // Creation checks the row as well, so a bad one cannot get in by either way.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 2, UiCtlUrlProc, (void *)(unsigned_ptr)26, nullptr),
                 "url < arrsize\\(s_urlInfo\\)");
}

TEST_F(UiCtlUrl, LinksLeadToTheirPages) {
    u32 explorable = CONST_MAPS, mission = CONST_MAPS;
    // Finds the first map of type 2 and the first of another type. CONST_MAPS stands for not found
    // yet, and the loop ends as soon as both are set, so the test is not tied to particular map
    // ids.
    for (u32 map = 0; map < CONST_MAPS && (explorable == CONST_MAPS || mission == CONST_MAPS); ++map) {
        if (ConstMissionGetClientData(map)->mapType == 2)
            explorable = explorable == CONST_MAPS ? map : explorable;
        else
            mission = mission == CONST_MAPS ? map : mission;
    }
    ASSERT_LT(explorable, CONST_MAPS);
    ASSERT_LT(mission, CONST_MAPS);
    const std::string wiki = std::string(WIKI) + "/wiki/";
    const FrameId link = Link();
    EXPECT_EQ(Url(link), std::string(WEB) + "/en"); // URL id 4 from creation
    struct Case {
        u32 msgId;
        // The values lie on the edges of what is accepted: quest 1439 and profession 10 are the
        // last valid ones, and skills are tried at both 0 and CONST_SKILLS - 1.
        u32 value;
        std::string url;
    } cases[] = {
        {UICTLWEBLINK_MSG_SET_URL, 3, wiki + "List_of_fansites"},
        {UICTLWEBLINK_MSG_SET_QUEST, 1439, wiki + "Game_link:Quest_1439"},
        {UICTLWEBLINK_MSG_SET_SKILL, 0, wiki + "Game_link:Skill_0"},
        {UICTLWEBLINK_MSG_SET_SKILL, CONST_SKILLS - 1, wiki + "Game_link:Skill_" + std::to_string(CONST_SKILLS - 1)},
        {UICTLWEBLINK_MSG_SET_PROFESSION, 10, wiki + "Game_link:Skills_for_profession_10"},
    };
    for (const Case &c : cases) {
        FrameSendMessage(link, c.msgId, (void *)(unsigned_ptr)c.value, nullptr);
        EXPECT_EQ(Url(link), c.url);
    }
    struct MapCase {
        // For kind 1 the page depends on the map's own type, which gives Explorable or Mission.
        // Kind 0 gives the Outpost page, even for the explorable map used here.
        u32 map, kind;
        std::string page;
    } maps[] = {
        {explorable, 0, "Game_link:Outpost_"},
        {explorable, 1, "Game_link:Explorable_"},
        {mission, 1, "Game_link:Mission_"},
    };
    for (const MapCase &m : maps) {
        // Unlike the other setters, this one takes two values, so it is given the address of a
        // record.
        UiWebLinkMap record = {m.map, m.kind};
        FrameSendMessage(link, UICTLWEBLINK_MSG_SET_MAP, &record, nullptr);
        EXPECT_EQ(Url(link), wiki + m.page + std::to_string(m.map));
    }
    // A click asks the root to open the address.
    Click(link);
    // Setting an address opens nothing: after all the changes above, the single entry comes from
    // the click, and it is the last map that was set.
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(s_opened[0], wiki + "Game_link:Mission_" + std::to_string(mission));
    FrameDestroy(link);
}

TEST_F(UiCtlUrl, GuildNamesStayInsideThePageName) {
    const std::string page = std::string(WIKI) + "/wiki/Guild:";
    struct Case {
        const char16_t *name;
        // Letters stay as they are, a space becomes an underscore, and other characters become the
        // percent escapes of their UTF-8 bytes. For example É is the bytes C3 89 and gives %C3%89.
        // The dot is escaped too, so ../ cannot act as a path step.
        std::string encoded;
    } cases[] = {
        {u"Order of the Lark", "Order_of_the_Lark"},
        {u"Ébène Guard", "%C3%89b%C3%A8ne_Guard"},
        {u"\u5149\u306e\u76fe", "%E5%85%89%E3%81%AE%E7%9B%BE"},
        // Nothing can end the page name, add a query or change the host.
        {u"a/../b?x=1#y&z", "a%2F%2E%2E%2Fb%3Fx%3D1%23y%26z"},
        {u"x@evil.example:80", "x%40evil%2Eexample%3A80"},
        {u"100% + more", "100%25_%2B_more"},
    };
    const FrameId link = Link();
    for (const Case &c : cases) {
        FrameSendMessage(link, UICTLWEBLINK_MSG_SET_GUILD, (void *)c.name, nullptr);
        EXPECT_EQ(Url(link), page + c.encoded);
        s_opened.clear();
        Click(link);
        ASSERT_EQ(s_opened.size(), 1u);
        // The opened address must match the one read back, so the click cannot take a route that
        // skips the escaping.
        EXPECT_EQ(s_opened[0], page + c.encoded);
    }
    // A name too long for the address is cut between escapes.
    const std::u16string longName(90, u'\u00e9');
    // Each é becomes six characters, so 90 of them need 540 after the page address.
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_GUILD, (void *)longName.c_str(), nullptr);
    const std::string cut = Url(link);
    ASSERT_EQ(cut.compare(0, page.size(), page), 0);
    EXPECT_LT(cut.size(), (size_t)URL_MAX_CHARS);
    // The last whole escape that fits must be kept. If the text were 7 or more below the limit,
    // another 6 characters and the terminator would still fit.
    EXPECT_GT(cut.size(), (size_t)URL_MAX_CHARS - 7);
    const std::string escapes = cut.substr(page.size());
    // A multiple of six means that the cut falls between characters, and does not split the two
    // bytes of one é.
    EXPECT_EQ(escapes.size() % 6, 0u);
    for (size_t i = 0; i < escapes.size(); i += 6)
        EXPECT_EQ(escapes.substr(i, 6), "%C3%A9");
    EXPECT_DEATH(FrameSendMessage(link, UICTLWEBLINK_MSG_SET_GUILD, (void *)u"", nullptr), "guildName");
    FrameDestroy(link);
}

TEST_F(UiCtlUrl, ChangingTheKindDiscardsTheGuildName) {
    const FrameId link = Link();
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_GUILD, (void *)u"Long Guild Name", nullptr);
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_QUEST, (void *)(unsigned_ptr)7, nullptr);
    EXPECT_EQ(Url(link), std::string(WIKI) + "/wiki/Game_link:Quest_7");
    // The stored name itself must be emptied; an unchanged address would not show that it was
    // still held.
    EXPECT_EQ(IUiCtlWebLinkGetGuildNameLength(link), 0u);
    // The same kind again keeps nothing of the old name either.
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_GUILD, (void *)u"Long Guild Name", nullptr);
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_GUILD, (void *)u"Ab", nullptr);
    // A shorter name over a longer one shows that no tail of the old name is left behind.
    EXPECT_EQ(Url(link), std::string(WIKI) + "/wiki/Guild:Ab");
    FrameDestroy(link);
}

TEST_F(UiCtlUrl, ValuesOutOfBoundsAssert) {
    const FrameId link = Link();
    struct Case {
        u32 msgId;
        // Each value is the first one outside its range. For URLs both ends are tried, since id 0
        // means none and 51 is the last valid id.
        u32 value;
        const char *assertion;
    } cases[] = {
        {UICTLWEBLINK_MSG_SET_URL, 0, "urlId != URL_ID_NONE"},
        {UICTLWEBLINK_MSG_SET_URL, 52, "urlId < URL_IDS"},
        {UICTLWEBLINK_MSG_SET_QUEST, 1440, "questId"},
        {UICTLWEBLINK_MSG_SET_SKILL, CONST_SKILLS, "skillId < SKILLS"},
        {UICTLWEBLINK_MSG_SET_PROFESSION, 11, "profession"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(FrameSendMessage(link, c.msgId, (void *)(unsigned_ptr)c.value, nullptr), c.assertion);
    UiWebLinkMap map = {CONST_MAPS, 0};
    EXPECT_DEATH(FrameSendMessage(link, UICTLWEBLINK_MSG_SET_MAP, &map, nullptr), "mapId");
    // Map 0 is valid, so only the kind can fail here, just as the previous record had a valid kind
    // and a bad map. Kinds are 0 and 1.
    map = {0, 2};
    EXPECT_DEATH(FrameSendMessage(link, UICTLWEBLINK_MSG_SET_MAP, &map, nullptr), "mapKind");
    FrameDestroy(link);
}

TEST_F(UiCtlUrl, TooltipShowsTheAddressAndFollowsTheLanguage) {
    char shown[URL_MAX_CHARS];
    struct Case {
        const char *url;
        // An http or https prefix is dropped in upper or lower case, and a wiki address is cut
        // down to its host. Other schemes are shown whole.
        const char *shown;
    } cases[] = {
        {"http://www.kestrane.test/en", "www.kestrane.test/en"},
        {"HTTPS://www.kestrane.test/de", "www.kestrane.test/de"},
        {"https://wiki.kestrane.test/wiki/Guild:A", "wiki.kestrane.test"},
        {"ftp://files.kestrane.test/x", "ftp://files.kestrane.test/x"},
    };
    for (const Case &c : cases) {
        UiCtlWebLinkShownUrl(c.url, URL_MAX_CHARS, shown);
        EXPECT_STREQ(shown, c.shown);
    }
    const FrameId link = Link();
    EXPECT_EQ(TipLiteral(link), u"www.kestrane.test/en");
    UrlSetLanguage(2);
    FrameMsgLanguageChanged change = {2, 0};
    // Setting the language does not tell the frames. The link rebuilds its tooltip when this
    // broadcast reaches it.
    IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    char expected[URL_MAX_CHARS];
    UrlGet(URL_ID_HOME, URL_MAX_CHARS, expected);
    const std::string tail = std::string(expected).substr(std::string("https://").size());
    // The address is widened one character at a time, which is enough because it is plain ASCII.
    EXPECT_EQ(TipLiteral(link), std::u16string(tail.begin(), tail.end()));
    // Makes sure that language 2 really has a different address; otherwise a tooltip that was
    // never rebuilt would pass the check above.
    EXPECT_NE(tail, "www.kestrane.test/en");
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_QUEST, (void *)(unsigned_ptr)3, nullptr);
    EXPECT_EQ(TipLiteral(link), u"wiki.kestrane.test");
    FrameDestroy(link);
}

TEST_F(UiCtlUrl, ButtonTextValidityAndSize) {
    const FrameId link = Link();
    const FrameId button = FrameGetChild(link, UICTLWEBLINK_CHILD_BUTTON);
    u32 valid = 0;
    FrameSendMessage(link, UICTLWEBLINK_MSG_IS_VALID, nullptr, &valid);
    // A link is valid from creation, since it starts with the home page's URL id.
    EXPECT_EQ(valid, 1u);
    CArray<char16_t> text;
    FrameSendMessage(link, UICTLWEBLINK_MSG_GET_TEXT, nullptr, &text);
    ASSERT_EQ(text.Count(), 1u); // nothing decoded yet: the terminator alone
    EXPECT_EQ(text[0], 0);
    const std::u16string coded = TextEncodeId(777);
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_CODED_TEXT, (void *)coded.c_str(), nullptr);
    // The text is delivered under tags 0 and 1, so the result does not depend on which of them the
    // button's request uses.
    Arrive(button, 0, u"Guild page");
    Arrive(button, 1, u"Guild page");
    FrameSendMessage(link, UICTLWEBLINK_MSG_GET_TEXT, nullptr, &text);
    EXPECT_EQ(std::u16string(text.m_data), u"Guild page");
    // The count includes the terminator: ten characters and a zero make 11.
    EXPECT_EQ(text.Count(), 11u);
    // The button's text-ready notification reaches the parent as 7.
    bool sawReady = false;
    for (const auto &n : s_notified)
        sawReady |= n.first == UICTLWEBLINK_NOTIFY_TEXT_READY;
    EXPECT_TRUE(sawReady);

    // Has the same text as the first link, so any difference in size comes from style 0x1000
    // alone.
    const FrameId tall = Link(0x1000);
    FrameSendMessage(tall, UICTLWEBLINK_MSG_SET_CODED_TEXT, (void *)coded.c_str(), nullptr);
    const FrameId tallButton = FrameGetChild(tall, UICTLWEBLINK_CHILD_BUTTON);
    Arrive(tallButton, 0, u"Guild page");
    Arrive(tallButton, 1, u"Guild page");
    MathVec2 a = {0, 0}, b = {0, 0}, inner = {0, 0};
    FrameMeasure(&a, link, {300, 100});
    FrameMeasure(&b, tall, {300, 100});
    FrameMeasure(&inner, button, {300, 100});
    // A width above 0 shows that the text was really measured, so the comparisons below do not
    // just match two empty sizes.
    EXPECT_GT(a.x, 0);
    EXPECT_EQ(a.x, inner.x);
    // Without the style a link adds nothing around its button, so the two sizes are equal.
    EXPECT_EQ(a.y, inner.y);
    EXPECT_EQ(b.x, a.x);
    // The style adds 8 to the height and leaves the width alone.
    EXPECT_EQ(b.y, a.y + 8);
    FrameDestroy(link);
    FrameDestroy(tall);
}

} // namespace
} // namespace ui_skin
