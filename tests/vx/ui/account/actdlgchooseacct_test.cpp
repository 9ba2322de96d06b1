// The choice among portal accounts, with the portal library's fake giving
// the names: their order, the first selected, the OK button against the
// current account, the highlight and colours of the selection, choosing by
// button and by double click, once only, and the account page link.
#include "vx/ui/account/actdlgchooseacct.h"

#include <array>
#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "base/services/url.h"
#include "platform/control/portal_control.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/ui/game/skill/gmctlselection.h"

namespace ui_skin {
namespace {

using dialog_parent::FromChild;
using dialog_parent::Ids;

// Drives the account choice dialog against the fake portal library and reads back its list,
// buttons and notifications. A case fills the fake's account names, may set the game's current
// account, and then creates the dialog under one parent frame. Names the dialog reports as chosen
// pass through the parent's notify hook into m_chosen. The fake's names, the account record and
// the hook are global state, so TearDown has to undo all of them.
class ChooseAcctTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        m_parent = dialog_parent::Create();
        // param1 points at the chosen name; pushing it into m_chosen copies the text at once, so
        // the checks don't depend on how long the pointer stays valid.
        dialog_parent::s_onNotify = [this](const FrameMsgNotify &n) {
            if (n.notifyId == CHOOSE_ACCT_NOTIFY_CHOSEN)
                m_chosen.push_back((const char16_t *)n.param1);
        };
        PortalFakeReset();
        PortalControlSetRegistered(false);
        // The fake's functions must be registered before PortalLoad. If the load fails, gtest
        // skips the test body but still runs TearDown.
        PortalFakeRegister(PORTAL_FUNCTIONS);
        u32 fatal = 0;
        ASSERT_EQ(PortalLoad(nullptr, &fatal), 1u);
    }
    void TearDown() override {
        // The hook captures this fixture and is stored in a static, so it is cleared first; a
        // notification during the rest of the teardown would otherwise still reach m_chosen.
        dialog_parent::s_onNotify = nullptr;
        PortalUnload();
        PortalFakeUnregister();
        PortalControlSetRegistered(true);
        portal_fake::s_names.clear();
        CharCliLeaveGame();
        UiSkinFixture::TearDown();
    }
    // Replaces the whole set, so an empty vector gives a portal with no accounts.
    static void Accounts(std::vector<std::u16string> names) {
        portal_fake::s_names.clear();
        for (const std::u16string &name : names) {
            std::array<char16_t, PORTAL_ACCOUNT_NAME_CHARS> field = {};
            // copy adds no terminator. The zeroed array and the limit of size minus one keep the
            // field terminated, and a longer name is cut.
            name.copy(field.data(), field.size() - 1);
            portal_fake::s_names.push_back(field);
        }
    }
    // Leaves the game first so that no record from an earlier row remains. Null then means no
    // record at all, while an empty string is a record with an empty name.
    static void Current(const char16_t *name) {
        const u32 values[CHAR_ACCOUNT_VALUES] = {};
        CharCliLeaveGame();
        if (name)
            CharCliOnAccountInfo(name, values);
    }
    FrameId Dialog() {
        const FrameId dialog = FrameCreate(m_parent, 0, 15, ActDlgChooseAcctProc, nullptr, nullptr);
        FrameSetRect(dialog, MathVec2{40, 40}, MathVec2{320, 260});
        IFrameLayoutPass();
        return dialog;
    }
    // The list child is a view, and the list calls need the page inside it.
    static FrameId List(FrameId dialog) { return CtlViewGetPage(FrameGetChild(dialog, CHOOSE_ACCT_CHILD_LIST)); }
    static std::u16string NameOf(FrameId item) {
        CArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(item, CHOOSE_ACCT_ITEM_NAME), &text);
        // An empty array may have no data to read, so it becomes an empty string here.
        return text.Count() ? std::u16string(text.m_data) : std::u16string();
    }
    // The names in list order, the selected one marked with '*'.
    static std::vector<std::u16string> Shown(FrameId dialog) {
        std::vector<std::u16string> shown;
        // -1 means nothing is selected, and is set again if the call reports no selection.
        i32 selected = -1;
        if (!CtlFrameListGetSelection(List(dialog), &selected))
            selected = -1;
        FrameId item = 0;
        i32 code = 0;
        CtlFrameListGetItem(List(dialog), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            shown.push_back((code == selected ? u"*" : u"") + NameOf(item));
            FrameId next = 0;
            // code is both the anchor and the output of this call, so the comparison with selected
            // has to come before it. next starts at 0, which ends the walk after the last item.
            CtlFrameListGetItem(List(dialog), CTL_FRAMELIST_REL_AFTER, code, &next, &code);
            item = next;
        }
        return shown;
    }
    static bool OkEnabled(FrameId dialog) { return FrameIsEnabled(FrameGetChild(dialog, CHOOSE_ACCT_CHILD_OK)); }
    FrameId m_parent = 0;
    std::vector<std::u16string> m_chosen;
};

// Sorting is case-sensitive: 'B' (0x42) comes before 'a' (0x61), so Bob leads amy and zed. OK is
// enabled when the selected name differs from the current one. For amy against amy2 just three
// characters are compared, so they count as equal and OK is disabled.
TEST_F(ChooseAcctTest, NamesSortedFirstSelectedOkAgainstTheCurrentAccount) {
    struct Row {
        std::vector<std::u16string> accounts;
        const char16_t *current; // null: no account record
        std::vector<std::u16string> shown;
        bool ok;
    } rows[] = {
        {{u"zed", u"amy", u"Bob"}, nullptr, {u"*Bob", u"amy", u"zed"}, true},
        {{u"amy"}, u"amy", {u"*amy"}, false},
        {{u"amy"}, u"other", {u"*amy"}, true},
        {{u"amy"}, u"", {u"*amy"}, true},
        // Compared over the selected name's length.
        {{u"amy"}, u"amy2", {u"*amy"}, false},
        {{}, nullptr, {}, false},
    };
    for (const Row &row : rows) {
        Accounts(row.accounts);
        Current(row.current);
        const FrameId dialog = Dialog();
        EXPECT_EQ(Shown(dialog), row.shown) << (row.current ? "current" : "none");
        EXPECT_EQ(OkEnabled(dialog), row.ok) << row.shown.size();
        // The next row creates its dialog under the same parent with the same control code.
        FrameDestroy(dialog);
    }
}

// A new selection re-evaluates OK and moves the colour and highlight.
TEST_F(ChooseAcctTest, SelectionMovesColourHighlightAndOk) {
    Accounts({u"amy", u"Bob"});
    Current(u"amy");
    const FrameId dialog = Dialog();
    // Bob sorts first and so starts selected, and he is not the current account.
    EXPECT_TRUE(OkEnabled(dialog));
    // Item codes follow the order in which the portal gives the names, not the sorted order: amy
    // is 0 and Bob is 1, though Bob is shown first.
    const FrameId bob = CtlFrameListGetItemFrameId(List(dialog), 1);
    const FrameId amy = CtlFrameListGetItemFrameId(List(dialog), 0);
    // A press on an item selects it.
    FrameMsgMouse press = {1, 0, 4, 4, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(amy), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(Shown(dialog), (std::vector<std::u16string>{u"Bob", u"*amy"}));
    EXPECT_FALSE(OkEnabled(dialog)) << "the current account";
    u32 color = 0;
    FrameSendMessage(FrameGetChild(amy, CHOOSE_ACCT_ITEM_NAME), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, CHOOSE_ACCT_COLOR_SELECTED);
    FrameSendMessage(FrameGetChild(bob, CHOOSE_ACCT_ITEM_NAME), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, CHOOSE_ACCT_COLOR_NAME);
    EXPECT_TRUE(GmCtlSelectionIsSelected(FrameGetChild(amy, CHOOSE_ACCT_ITEM_HIGHLIGHT)));
    EXPECT_FALSE(GmCtlSelectionIsSelected(FrameGetChild(bob, CHOOSE_ACCT_ITEM_HIGHLIGHT)));
    // A double click on an item whose choice OK refuses chooses nothing.
    press.doubleClick = 1;
    IFrameSendMessage(IFrameFromId(amy), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_TRUE(m_chosen.empty());
}

// Chosen by double click or by OK, once: OK stays disabled after it, and a
// further double click asks nothing.
TEST_F(ChooseAcctTest, ChosenOnceByDoubleClickOrOk) {
    Accounts({u"amy", u"Bob"});
    // No current account is set here, so OK accepts either name.
    const FrameId dialog = Dialog();
    const FrameId amy = CtlFrameListGetItemFrameId(List(dialog), 0);
    FrameMsgMouse press = {1, 0, 4, 4, 1, 1, 0};
    // Bob starts selected, so this single press moves the selection to amy before the double click
    // chooses her.
    IFrameSendMessage(IFrameFromId(amy), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    press.doubleClick = 1;
    IFrameSendMessage(IFrameFromId(amy), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(m_chosen, std::vector<std::u16string>{u"amy"});
    EXPECT_FALSE(OkEnabled(dialog));
    // press still has doubleClick set, so this repeats the choice; neither it nor the OK click
    // below may add a second name.
    IFrameSendMessage(IFrameFromId(amy), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    FrameSendMessage(FrameGetChild(dialog, CHOOSE_ACCT_CHILD_OK), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_chosen.size(), 1u);

    m_chosen.clear();
    // The first dialog is still open and has made its choice, yet this one can choose too: the
    // once-only rule holds for each dialog separately.
    const FrameId second = Dialog();
    FrameSendMessage(FrameGetChild(second, CHOOSE_ACCT_CHILD_OK), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_chosen, std::vector<std::u16string>{u"Bob"});
    dialog_parent::s_heard.clear();
    FrameSendMessage(FrameGetChild(second, CHOOSE_ACCT_CHILD_CANCEL), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Ids(), std::vector<u32>{CHOOSE_ACCT_NOTIFY_CANCELLED});
    // The text's link opens the account page.
    FromChild(second, CHOOSE_ACCT_CHILD_TEXT, CTLTEXT_ML_NOTIFY_LINK, 1);
    // Two link ids are sent but one address is expected, so just one of them may open the page.
    FromChild(second, CHOOSE_ACCT_CHILD_TEXT, CTLTEXT_ML_NOTIFY_LINK, 2);
    char url[URL_MAX_CHARS];
    UrlGet(10, URL_MAX_CHARS, url);
    EXPECT_EQ(dialog_parent::s_urls, std::vector<std::string>{url});
}

using ChooseAcctDeathTest = ChooseAcctTest;

TEST_F(ChooseAcctDeathTest, ASecondChoiceIsAProgrammingError) {
    Accounts({u"amy"});
    const FrameId dialog = Dialog();
    FromChild(dialog, CHOOSE_ACCT_CHILD_OK, CTLBTN_NOTIFY_CLICKED);
    // FromChild delivers the notification without going through the disabled button, so it reaches
    // the dialog's own assertion. EXPECT_DEATH runs the statement in a child process, so this
    // process carries on to TearDown.
    EXPECT_DEATH(FromChild(dialog, CHOOSE_ACCT_CHILD_OK, CTLBTN_NOTIFY_CLICKED), "FLAG_TRANSACTION_ISSUED");
}

} // namespace
} // namespace ui_skin
