// The account edit screen without a server: the page each kind of account
// opens on, where the type page's choices lead, the web page they open in
// this build, the web panels' view of the page, and the postal address
// page's country order and completeness.
#include "vx/ui/account/actedit.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/services/url.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/gr/grtex.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/ui/account/actcraddress.h"
#include "vx/ui/ui.h"

namespace ui_skin {
namespace actedit_test {

// Each row runs the whole chain from account kind to page state to form and title. Kinds 4 and 13
// share one page, and kind 9 uses the same form as they do but the title 151 instead of 150, so
// the form alone cannot tell the two coin pages apart. Kinds 3 and 0xFFFFFFFF give the same
// default page as kind 0.
TEST(ActEditStates, AccountKindChoosesTheTypePage) {
    const struct {
        u32 kind, state;
        const char16_t *form;
        u32 title;
    } cases[] = {
        {0, ACT_EDIT_STATE_TYPE, u"ActEdit-TypeDefault", 149},
        {3, ACT_EDIT_STATE_TYPE, u"ActEdit-TypeDefault", 149},
        {4, ACT_EDIT_STATE_TYPE_COIN_B, u"ActEdit-TypeBraskCoin", 150},
        {13, ACT_EDIT_STATE_TYPE_COIN_B, u"ActEdit-TypeBraskCoin", 150},
        {8, ACT_EDIT_STATE_TYPE_WENDLE, u"ActEdit-TypeWendle", 153},
        {9, ACT_EDIT_STATE_TYPE_COIN_A, u"ActEdit-TypeBraskCoin", 151},
        {0xFFFFFFFF, ACT_EDIT_STATE_TYPE, u"ActEdit-TypeDefault", 149},
    };
    for (const auto &c : cases) {
        // The computed state, not the expected one, feeds the form and title lookups below, so one
        // wrong state can fail all three checks of a row.
        const u32 state = ActEditStateOfAccountKind(c.kind);
        EXPECT_EQ(state, c.state) << c.kind;
        // Wrapping the form name in a string compares the characters; two bare pointers would
        // compare addresses.
        EXPECT_EQ(std::u16string(ActEditFormOf(state)), c.form) << c.kind;
        EXPECT_EQ(ActEditTitleOf(state), c.title) << c.kind;
    }
    EXPECT_EQ(std::u16string(ActEditFormOf(ACT_EDIT_STATE_RESET)), u"ActEdit-Base");
    EXPECT_EQ(ActEditTitleOf(ACT_EDIT_STATE_RESET), 339u);
    // This result is compared as a pointer because building a string from null is undefined.
    EXPECT_EQ(ActEditFormOf(12), nullptr) << "a page the screen never shows has no form";
}

// The link depends on the button and the current page together. Password and address agree on
// pages 18 and 19 (links 7 and 6) but part on page 20 (9 against 8), page 21 (3 against 10) and
// the plain type page (3 against 2).
TEST(ActEditStates, TypeButtonsLeadToTheirChangePages) {
    const struct {
        i32 button;
        u32 state, link;
    } cases[] = {
        {ACT_EDIT_TYPE_NAME, ACT_EDIT_STATE_TYPE_NAME, 5},  {ACT_EDIT_TYPE_NAME, ACT_EDIT_STATE_TYPE, 11},
        {ACT_EDIT_TYPE_PASSWORD, 18, 7},                    {ACT_EDIT_TYPE_PASSWORD, 19, 6},
        {ACT_EDIT_TYPE_PASSWORD, 20, 9},                    {ACT_EDIT_TYPE_PASSWORD, 21, 3},
        {ACT_EDIT_TYPE_PASSWORD, ACT_EDIT_STATE_TYPE, 3},   {ACT_EDIT_TYPE_ADDRESS, 18, 7},
        {ACT_EDIT_TYPE_ADDRESS, 19, 6},                     {ACT_EDIT_TYPE_ADDRESS, 20, 8},
        {ACT_EDIT_TYPE_ADDRESS, 21, 10},                    {ACT_EDIT_TYPE_ADDRESS, ACT_EDIT_STATE_TYPE, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ActEditTypeForwardLink(c.button, c.state), c.link) << c.button << " in " << c.state;
}

TEST(ActCrAddress, CountryOrder) {
    // Rows by their codes: the list's first row and three table rows.
    u32 us = 0, ca = 0, other = 0, other2 = 0;
    // The row index found here is the same value the comparison takes as a country's data. Zero
    // doubles as "not found yet": if row 0 lands in `other`, it stays 0 and the next row off the
    // list overwrites it. `other2` can only be filled once `other` is non-zero, so the two are
    // different rows.
    for (u32 i = 0; const char16_t *code = ConstCountryGetCode(i); ++i) {
        const std::u16string c = code;
        if (c == u"US")
            us = i;
        else if (c == u"CA")
            ca = i;
        else if (c != u"FR" && c != u"DE" && c != u"IT" && c != u"ES" && c != u"GB" && !other)
            other = i;
        else if (c != u"FR" && c != u"DE" && c != u"IT" && c != u"ES" && c != u"GB" && !other2)
            other2 = i;
    }
    // The cases below need four real rows, so the test stops here if the table lacks one of them.
    ASSERT_TRUE(us && ca && other && other2);
    const u32 none = ACT_CR_ADDRESS_NO_COUNTRY;
    const struct {
        const char16_t *a;
        u32 dataA;
        const char16_t *b;
        u32 dataB;
        // 1 means that `a` sorts ahead of `b`. The last row expects 0 for names equal but for
        // letter case, so neither goes before the other, as a strict sort order requires.
        int before;
    } cases[] = {
        {u"Zzz", none, u"Aaa", ca, 1},      // the first row goes first
        {u"Zzz", us, u"Aaa", other, 1},     // a priority country before one off the list
        {u"Aaa", other, u"Zzz", us, 0},
        {u"United", us, u"Canada", ca, 0},  // "CA" before "US", whatever the names
        {u"Canada", ca, u"United", us, 1},
        {u"alpha", other, u"Beta", other2, 1}, // off the list: by name without letter case
        {u"Beta", other2, u"alpha", other, 0},
        {u"Same", other, u"same", other2, 0},
    };
    // Both sides are reduced to true or false, so the comparison may return any non-zero value for
    // "before". The failure message narrows the name to `char`, which suits the plain ASCII names
    // used here.
    for (const auto &c : cases)
        EXPECT_EQ(CountryListCompare(c.a, c.dataA, c.b, c.dataB) != 0, c.before != 0)
            << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
    // The value without a country has a code of its own, the same "__" that the address check
    // below refuses.
    EXPECT_EQ(std::u16string(ActCrAddressCountryCode(none)), u"__");
}

// Starting from a complete record, each check takes away one thing, so a failure points at a
// single field.
TEST(ActCrAddress, CompleteAddresses) {
    // The added 1 copies the terminator as well. Nothing checks the field's size, so the text must
    // fit.
    auto set = [](char16_t *field, const char16_t *text) {
        std::char_traits<char16_t>::copy(field, text, std::char_traits<char16_t>::length(text) + 1);
    };
    ActCrAddressRecord full = {};
    set(full.firstName, u"Ann");
    set(full.lastName, u"Lee");
    set(full.address1, u"1 Road");
    set(full.postalCode, u"12345");
    set(full.city, u"Town");
    EXPECT_TRUE(ActCrAddressIsValid(full, u"US"));
    EXPECT_FALSE(ActCrAddressIsValid(full, u"__")) << "no country chosen";
    // A copy is changed so that `full` stays complete for the loop further down.
    ActCrAddressRecord second = full;
    second.address1[0] = 0;
    set(second.address2, u"Flat 2");
    // The first address line is empty here and the record still passes; with both lines empty,
    // just below, it fails. One of the two lines is enough.
    EXPECT_TRUE(ActCrAddressIsValid(second, u"GB")) << "only the second line filled still validates";
    second.address2[0] = 0;
    EXPECT_FALSE(ActCrAddressIsValid(second, u"GB"));
    // Offsets let one loop blank fields by position. The address lines are left out because
    // neither is required by itself; they are covered above.
    const struct {
        size_t offset;
    } required[] = {{__builtin_offsetof(ActCrAddressRecord, firstName)},
                    {__builtin_offsetof(ActCrAddressRecord, lastName)},
                    {__builtin_offsetof(ActCrAddressRecord, postalCode)},
                    {__builtin_offsetof(ActCrAddressRecord, city)}};
    for (const auto &r : required) {
        // A fresh copy for each field means that exactly one is missing at a time. Writing a zero
        // to its first character makes it an empty string.
        ActCrAddressRecord missing = full;
        *(char16_t *)((u8 *)&missing + r.offset) = 0;
        EXPECT_FALSE(ActCrAddressIsValid(missing, u"FR")) << r.offset;
    }
}

// These lists stand outside the fixture because the frame procedure below is a plain function with
// no access to the test object. `SetUp` empties them so that nothing carries over between tests.
std::vector<std::string> s_urls;
std::vector<u32> s_closed;
// The procedure records the two messages of interest and still hands each message to the base
// procedure, so watching does not replace the normal handling. The web address is copied into a
// string, so the entry does not depend on the sender's buffer.
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_OPEN_URL)
        s_urls.push_back((const char *)msg);
    else if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == ACT_EDIT_NOTIFY_CLOSED)
        s_closed.push_back(((const FrameMsgNotify *)msg)->childCode);
    return FrameCallBaseProc(hdr, msg, out);
}

class ActEditTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        s_urls.clear();
        s_closed.clear();
        m_parent = Create(0, 0, Parent, nullptr, {0, 0, (float)W, (float)H}, 80);
        // The open-address message is subscribed to explicitly; the parent procedure records the
        // addresses the screen asks to open.
        FrameSubscribe(m_parent, UI_MSG_OPEN_URL);
    }
    // The pages' art loads on the file threads: the archive closes only
    // once those reads are done.
    void TearDown() override {
        // The wait is bounded: after 5000 rounds of at least a millisecond each, teardown goes on
        // even if reads are still pending, so a stuck read cannot hang the run. `Settle` is called
        // in each round before the count is read again.
        for (u32 i = 0; i < 5000 && IGrTextureFileGetPendingCount(); ++i) {
            Settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        UiSkinFixture::TearDown();
    }
    FrameId Screen(u32 styles) {
        // The child code 2 given here is what the parent sees in the screen's notifications, and
        // so what the reset test expects in `s_closed`.
        const FrameId screen = FrameCreate(m_parent, styles, 2, ActEditProc, nullptr, nullptr);
        IFrameLayoutPass();
        return screen;
    }
    static u32 State(FrameId screen) {
        // The state starts at 0, which is also what comes back if the message is left unanswered.
        u32 state = 0;
        FrameSendMessage(screen, ACT_EDIT_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    static void Click(FrameId button) { FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr); }
    static bool Shown(FrameId screen, i32 code) {
        // A missing child counts as not shown, so an `EXPECT_FALSE` on this passes both for a
        // hidden child and for one that was not created.
        const FrameId child = FrameGetChild(screen, code);
        return child && FrameIsShown(child);
    }
    FrameId m_parent = 0;
};

// The type page of an account without a kind: its buttons, "BtnNext"
// waiting for a choice, and every choice opening the account web page in
// place of its change page; the explanation's link opens its own page.
TEST_F(ActEditTest, TypeChoicesOpenTheAccountWebPage) {
    const FrameId screen = Screen(0);
    EXPECT_EQ(State(screen), (u32)ACT_EDIT_STATE_TYPE);
    for (i32 code : {ACT_EDIT_TYPE_EXPLAIN, ACT_EDIT_TYPE_NAME, ACT_EDIT_TYPE_PASSWORD, ACT_EDIT_TYPE_ADDRESS,
                     ACT_EDIT_WENDLE_EXPLAIN, ACT_EDIT_NEXT, ACT_EDIT_TOP_BAR, ACT_EDIT_BOTTOM_BAR})
        EXPECT_TRUE(Shown(screen, code)) << code;
    for (i32 code : {ACT_EDIT_CANCEL, ACT_EDIT_PREV, ACT_EDIT_CHANGE, ACT_EDIT_RESET, ACT_EDIT_WEB})
        EXPECT_FALSE(Shown(screen, code)) << code;
    const FrameId next = FrameGetChild(screen, ACT_EDIT_NEXT);
    EXPECT_FALSE(FrameIsEnabled(next));
    std::string url;
    {
        char address[512];
        // The expected address comes from the same lookup by id, so the test holds whatever
        // address is configured.
        UrlGet(ACT_EDIT_URL_ACCOUNT, sizeof(address), address);
        url = address;
    }
    // The next button was checked as disabled only before the first pass. The later passes show
    // that it is enabled after their click, not that the click enabled it.
    for (i32 button : {ACT_EDIT_TYPE_PASSWORD, ACT_EDIT_TYPE_NAME, ACT_EDIT_TYPE_ADDRESS}) {
        Click(FrameGetChild(screen, button));
        EXPECT_TRUE(FrameIsEnabled(next)) << button;
        Click(next);
        EXPECT_EQ(State(screen), (u32)ACT_EDIT_STATE_TYPE) << "the change pages are the web page's";
    }
    // Exactly three equal entries are expected, one for each choice, so a doubled or lost request
    // fails.
    EXPECT_EQ(s_urls, std::vector<std::string>(3, url));

    s_urls.clear();
    // Two link notifications are sent, with parameters 1 and 2, but a single address is expected
    // below: one of them must open nothing.
    FrameNotifyParent(FrameGetChild(screen, ACT_EDIT_WENDLE_EXPLAIN), CTLTEXT_ML_NOTIFY_LINK, 1, 0);
    FrameNotifyParent(FrameGetChild(screen, ACT_EDIT_WENDLE_EXPLAIN), CTLTEXT_ML_NOTIFY_LINK, 2, 0);
    char address[512];
    UrlGet(ACT_EDIT_URL_WENDLE, sizeof(address), address);
    EXPECT_EQ(s_urls, std::vector<std::string>{address});
}

// The reset page: its web panel knows the page it stands on, "BtnReset"
// waits for a valid page, and the panel's button closes the screen once.
TEST_F(ActEditTest, ResetPageAndItsWebPanel) {
    const FrameId screen = Screen(ACT_EDIT_STYLE_RESET);
    EXPECT_EQ(State(screen), (u32)ACT_EDIT_STATE_RESET);
    EXPECT_TRUE(Shown(screen, ACT_EDIT_RESET));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(screen, ACT_EDIT_RESET)));
    EXPECT_FALSE(Shown(screen, ACT_EDIT_NEXT));
    const FrameId panel = FrameGetChild(screen, ACT_EDIT_PASSWORD_RESET);
    // This stops the test when the panel is missing, since the steps below send messages to it.
    ASSERT_TRUE(Shown(screen, ACT_EDIT_PASSWORD_RESET));
    u32 told = 0;
    // The question goes to the panel, not the screen, which shows that the panel itself can tell
    // the state.
    FrameSendMessage(panel, ACT_EDIT_WEB_MSG_GET_STATE, nullptr, &told);
    EXPECT_EQ(told, (u32)ACT_EDIT_STATE_RESET);
    // The panel's child 0 is its button. It is clicked twice to show that the second click sends
    // no further closing notice; the expected list holds one entry, the screen's child code 2.
    Click(FrameGetChild(panel, 0));
    Click(FrameGetChild(panel, 0));
    EXPECT_EQ(s_closed, std::vector<u32>{2});
}

} // namespace actedit_test
} // namespace ui_skin
