// The character select screen against the loopback test peer, through the
// game frame and the real network client: a character deleted through the
// delete dialog, one renamed through the free rename its status asks for
// and one through the paid rename, each a request the peer grants, so that
// the next log-in lists what the peer now holds; and the peer's purchase
// offer, whose flags and the account's choose the panel's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "net/gamelib/gmname.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/clock_ticker.h"
#include "tests/vx/ui/uigame_fixture.h"
#include "tools/vxpeer/peer.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uichpurchase.h"
#include "vx/ui/char/uichrename.h"
#include "vx/ui/char/uiconfirmname.h"
#include "vx/ui/uinamecreator.h"
#include "vx/ui/uipregame.h"

namespace uicharselect_peer_test {
namespace {

constexpr char16_t ACCOUNT16[] = u"player@kestrane.test";
constexpr u32 WAIT_MS = 300000;

// The offer's flags: 0x800 alone would choose its own texts, but with 0x100
// the account's second flags decide, and the peer's lack bit 0x20000.
constexpr u32 OFFER = 0x900;

class UiCharSelectPeer : public UiGameWorld {
protected:
    void SetUp() override {
        UiGameWorld::SetUp();
        GcGameTestSetReason(0);
        GcRequestSetCounter(0);
        m_ticker.Start();
    }
    void TearDown() override {
        // The screens' art loads on the file threads: the archive closes
        // only once those reads are done. Art the archive lacks waits for a
        // download that never comes here, and is no read.
        EXPECT_TRUE(RunUntil([] { return IGrTextureFileGetReadingCount() == 0; }));
        m_ticker.Stop();
        Enter();
        if (m_started)
            UiShutdown();
        m_started = false;
        NetClientShutdown();
        NetClientSetAuthServer(nullptr);
        UiGameWorld::TearDown();
    }

    // The peer with the scenario's lines, as its file gives them.
    static void Load(const char *lines, PeerScenario *scenario) {
        file_test::TempDir dir;
        const std::string path = dir.Host("select.txt");
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(lines, file);
        fclose(file);
        std::string error;
        ASSERT_TRUE(PeerScenarioLoad(path.c_str(), scenario, &error)) << error;
    }
    // The network client against the peer, then the interface with a log-in
    // record that names no character, so that nothing is played by itself.
    void StartAgainst(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        const std::string port = std::to_string(peer->Port());
        const std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        ParamReset();
        ParamParseArguments((u"-prefresetlocal -portal=" + address).c_str());
        Enter();
        ASSERT_EQ(NetClientInit(peer->Port()), 1u);
        ClientLoginInfo info = {};
        const std::u16string email = ACCOUNT16, password = u"secret";
        std::copy(email.begin(), email.end(), info.m_email);
        std::copy(password.begin(), password.end(), info.m_password);
        Start(info);
    }
    // The log-in page's log-in, to the select screen with its cards.
    FrameId LogIn() {
        const FrameId pregame = Child(CONTROL_PREGAME);
        EXPECT_NE(pregame, 0u);
        EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
        const char16_t *triple[3] = {ACCOUNT16, u"secret", u""};
        FrameSendMessage(pregame, UI_PREGAME_MSG_AUTO_LOGIN, triple, nullptr);
        EXPECT_TRUE(RunUntil([] { return UiGetState() == UI_STATE_PREGAME_CHAR_SELECT; }));
        return FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT);
    }
    template <class F>
    bool RunUntil(F done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static u32 Count(const VxPeer &peer, const std::string &prefix) {
        u32 seen = 0;
        for (const std::string &line : peer.Transcript())
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }
    // The names on the scene's cards (empty slots left out).
    static std::set<std::u16string> Cards() {
        std::set<std::u16string> names;
        UiPregameCamera camera = {};
        if (!UiPregameTestGetCamera(&camera))
            return names;
        for (u32 slot = 0; slot < camera.slotCount; ++slot) {
            UiChModel *model = nullptr;
            const char16_t *name = nullptr;
            if (UiPregameTestGetSlot(slot, &model, &name) && name && name[0])
                names.insert(name);
        }
        return names;
    }
    // The characters the account lists, as the connection layer holds them.
    static std::set<std::u16string> Listed() {
        std::set<std::u16string> names;
        GcCharacterInfo info;
        for (u32 i = 0; GcGetCharacterInfoByIndex(i, &info); ++i)
            if (info.hidden != GC_CHARACTER_HIDDEN_DELETED)
                names.insert(info.characterName);
        return names;
    }
    // Keys typed into an edit, one character message each.
    static void Type(FrameId edit, const std::u16string &text) {
        ASSERT_NE(edit, 0u);
        for (char16_t c : text) {
            FrameMsgChar ch = {c, 0, 0};
            IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
        }
    }
    // A new name into a name creator in its English mode, which the player
    // chooses (the peer's home region offers its own mode first): the text
    // but its last letter set, that letter typed.
    static void Name(FrameId creator, const std::u16string &text) {
        const FrameId modes = FrameGetChild(creator, NAME_CREATOR_CHILD_MODES);
        ASSERT_NE(modes, 0u);
        for (u32 i = 0; i < CtlDropListGetCount(modes); ++i) {
            if (CtlDropListGetItemData(modes, i) != NAME_MODE_ENGLISH)
                continue;
            CtlDropListSelect(modes, (i32)i);
            FrameNotifyParent(modes, CTL_DROPLIST_NOTIFY_SELECT, i, 0);
        }
        const FrameId edit = FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT);
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text.substr(0, text.size() - 1).c_str());
        FrameMsgChar ch = {text.back(), 0, 0};
        IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
    }
    static void Click(FrameId parent, i32 code) {
        const FrameId button = FrameGetChild(parent, code);
        ASSERT_NE(button, 0u) << code;
        ASSERT_TRUE(FrameIsEnabled(button)) << code;
        FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    static void Highlight(FrameId screen, const char16_t *name) {
        FrameSendMessage(screen, UI_CHAR_SELECT_MSG_SET_HIGHLIGHT, (void *)name, nullptr);
    }
    static std::u16string Coded(FrameId panel, i32 code) {
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(panel, code), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.m_data) : u"";
    }

    SteppedClockTicker m_ticker;
};

using Names = std::set<std::u16string>;

// Delete, the free rename a status 107 asks for and the paid rename, each
// through its dialog and granted by the peer: the screen's cards follow at
// once, and the next log-in lists what the peer now holds, the renamed
// character playable.
TEST_F(UiCharSelectPeer, DeleteAndRenamesChangeTheListThePeerSends) {
    PeerScenario scenario;
    Load("portal-user player@kestrane.test\ncharacter-status Cyra Moss 107\nrenames 1\n", &scenario);
    VxPeer peer(scenario);
    StartAgainst(&peer);
    const FrameId screen = LogIn();
    ASSERT_NE(screen, 0u);
    ASSERT_TRUE(RunUntil([] { return Cards() == Names{u"Aria Vance", u"Brom Kettle", u"Cyra Moss"}; }));

    // Delete arms only once the name is typed again.
    Highlight(screen, u"Aria Vance");
    Click(screen, UI_CHAR_SELECT_CHILD_DELETE);
    const FrameId remove = FrameGetChild(screen, UI_CHAR_SELECT_CHILD_DELETE_DIALOG);
    ASSERT_NE(remove, 0u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(remove, UI_CONFIRM_NAME_CHILD_CONFIRM)));
    Type(FrameGetChild(remove, UI_CONFIRM_NAME_CHILD_EDIT), u"aria vance");
    Click(remove, UI_CONFIRM_NAME_CHILD_CONFIRM);
    ASSERT_TRUE(RunUntil([&] {
        return Count(peer, "C>S 7 ") == 1 && !FrameGetChild(screen, UI_CHAR_SELECT_CHILD_DELETE_WAIT);
    }));
    EXPECT_FALSE(FrameGetChild(screen, UI_CHAR_SELECT_CHILD_ERROR));
    EXPECT_TRUE(RunUntil([] { return Cards() == Names{u"Brom Kettle", u"Cyra Moss"}; }));

    // Cyra Moss must be renamed before she plays: Play opens the free
    // rename, whose request the peer grants.
    Highlight(screen, u"Cyra Moss");
    Click(screen, UI_CHAR_SELECT_CHILD_PLAY);
    const FrameId rename = FrameGetChild(screen, UI_CHAR_SELECT_CHILD_RENAME_DIALOG);
    ASSERT_NE(rename, 0u);
    Name(FrameGetChild(rename, UI_CH_RENAME_CHILD_NAME), u"Cyra Vale");
    Click(rename, UI_CH_RENAME_CHILD_RENAME);
    ASSERT_TRUE(RunUntil([&] {
        return Count(peer, "C>S 42 ") == 1 && !FrameGetChild(screen, UI_CHAR_SELECT_CHILD_RENAME_DIALOG);
    }));
    EXPECT_EQ(Count(peer, "C>S 10 "), 0u) << "nothing played";
    EXPECT_TRUE(RunUntil([] { return Cards() == Names{u"Brom Kettle", u"Cyra Vale"}; }));

    // The paid rename spends the one credit: the name typed again, the new
    // one, and the question answered.
    Highlight(screen, u"Brom Kettle");
    Click(screen, UI_CHAR_SELECT_CHILD_RENAME);
    const FrameId paid = FrameGetChild(screen, UI_CHAR_SELECT_CHILD_PAID_RENAME_DIALOG);
    ASSERT_NE(paid, 0u);
    Type(FrameGetChild(paid, UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT), u"Brom Kettle");
    Name(FrameGetChild(paid, UI_CH_PAID_RENAME_CHILD_NAME), u"Brom Hale");
    Click(paid, UI_CH_RENAME_CHILD_RENAME);
    const FrameId ask = FrameGetChild(paid, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX);
    ASSERT_NE(ask, 0u);
    FrameNotifyParent(ask, DLG_MSG_NOTIFY_BTN_6, 0, 0);
    ASSERT_TRUE(RunUntil([&] {
        return Count(peer, "C>S 55 ") == 1 && !FrameGetChild(screen, UI_CHAR_SELECT_CHILD_PAID_RENAME_DIALOG);
    }));
    EXPECT_TRUE(RunUntil([] { return Cards() == Names{u"Brom Hale", u"Cyra Vale"}; }));
    EXPECT_EQ(UiChRenameCredits(), 0u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(screen, UI_CHAR_SELECT_CHILD_RENAME))) << "no credit left";

    // The next log-in: the peer's list.
    const u32 listed = Count(peer, "S>C " + std::to_string(GC_AUTH_SRV_CHARACTER) + " ");
    EXPECT_EQ(listed, 3u);
    UiGameLogout(m_game);
    const FrameId again = LogIn();
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Count(peer, "S>C " + std::to_string(GC_AUTH_SRV_CHARACTER) + " "), listed + 2);
    EXPECT_EQ(Listed(), (Names{u"Brom Hale", u"Cyra Vale"}));
    EXPECT_TRUE(RunUntil([] { return Cards() == Names{u"Brom Hale", u"Cyra Vale"}; }));
    GcCharacterInfo info = {};
    GcGetCharacterInfo(u"Cyra Vale", &info);
    EXPECT_EQ(info.playStatus, 0u) << "renamed, she plays";
}

// The peer's purchase offer reaches the panel on the select screen: the
// offer query answers its value, and its flags with the account's choose
// the panel's texts; a click asks for the store's page.
TEST_F(UiCharSelectPeer, ThePeersOfferChoosesThePurchasePanelsTexts) {
    PeerScenario scenario;
    Load(("portal-user player@kestrane.test\noffer " + std::to_string(OFFER) + "\n").c_str(), &scenario);
    VxPeer peer(scenario);
    StartAgainst(&peer);
    const FrameId screen = LogIn();
    ASSERT_NE(screen, 0u);
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(screen, UI_CHAR_SELECT_CHILD_PURCHASE) != 0; }));
    EXPECT_EQ(Count(peer, "C>S " + std::to_string(GC_AUTH_CLI_STORE_OFFER)), 1u);
    u32 answer[3] = {9, 9, 9};
    FrameBroadcast(UI_MSG_QUERY_CHAR_SELECT_OFFER, nullptr, answer);
    EXPECT_EQ(answer[0], 0u);
    EXPECT_EQ(answer[1], OFFER);
    EXPECT_EQ(answer[2], 0u);
    const FrameId panel = FrameGetChild(screen, UI_CHAR_SELECT_CHILD_PURCHASE);
    UiChPurchaseTexts expected = {};
    ASSERT_TRUE(UiChPurchaseFlagTexts(OFFER, GcGetAccountState()->flags2, &expected));
    EXPECT_EQ(expected.line1, 92305u) << "the account's second flags lack 0x20000";
    EXPECT_EQ(Coded(panel, UI_CH_PURCHASE_CHILD_LINE1), std::u16string(TextEncodeId(expected.line1)));
}

} // namespace
} // namespace uicharselect_peer_test
