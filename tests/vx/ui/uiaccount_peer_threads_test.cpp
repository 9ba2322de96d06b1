// The account creation and account edit screens against the loopback test
// peer, through the game frame and the real network client: the creation
// request and its three endings (created, refused, cancelled), the password
// reset's endings (sent, refused, sent to the web page), and the password
// reaching neither the wire nor the log in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/frame/framedispatch.h"
#include "engine/gr/grtex.h"
#include "tests/support/clock_ticker.h"
#include "tests/vx/ui/uigame_fixture.h"
#include "tools/vxpeer/peer.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actcreate.h"
#include "vx/ui/account/actcremail.h"
#include "vx/ui/account/actedit.h"
#include "vx/ui/uipregame.h"

namespace uiaccount_peer_test {
namespace {

// The account logs in by its e-mail address, as the log-in dialog requires.
constexpr char ACCOUNT[] = "player@kestrane.test";
constexpr char16_t ACCOUNT16[] = u"player@kestrane.test";

constexpr u32 WAIT_MS = 300000;
const std::u16string PASSWORD = u"Quartz9Lantern";

std::mutex s_logLock;
std::vector<std::u16string> s_log;
void CaptureLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(text);
}
bool Logged(const std::u16string &part) {
    std::lock_guard<std::mutex> guard(s_logLock);
    for (const std::u16string &line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

std::vector<std::string> s_urls;
int UrlListener(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_OPEN_URL)
        s_urls.push_back((const char *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

class UiAccountPeer : public UiGameWorld {
protected:
    void SetUp() override {
        UiGameWorld::SetUp();
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        s_urls.clear();
        LogHandlerAdd(CaptureLog);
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
        LogHandlerRemove(CaptureLog);
        Enter();
        if (m_started)
            UiShutdown();
        m_started = false;
        NetClientShutdown();
        NetClientSetAuthServer(nullptr);
        UiGameWorld::TearDown();
    }

    void StartAgainst(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        const std::string port = std::to_string(peer->Port());
        const std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        ParamReset();
        ParamParseArguments((u"-prefresetlocal -portal=" + address).c_str());
        Enter();
        ASSERT_EQ(NetClientInit(peer->Port()), 1u);
        // The log-in record without a character starts no log-in.
        ClientLoginInfo info = {};
        const std::u16string email = ACCOUNT16, password = u"secret";
        std::copy(email.begin(), email.end(), info.m_email);
        std::copy(password.begin(), password.end(), info.m_password);
        Start(info);
        m_listener = FrameCreate(0, 0, 90, UrlListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_OPEN_URL);
    }
    void LogIn() {
        const FrameId pregame = Child(CONTROL_PREGAME);
        ASSERT_NE(pregame, 0u);
        ASSERT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
        const char16_t *triple[3] = {ACCOUNT16, u"secret", u""};
        FrameSendMessage(pregame, UI_PREGAME_MSG_AUTO_LOGIN, triple, nullptr);
        ASSERT_TRUE(RunUntil([] { return UiGetState() == UI_STATE_PREGAME_CHAR_SELECT; }));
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
    static void Scenario(PeerScenario *scenario, const char *line) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        ASSERT_TRUE(PeerAccountScenarioLine(key, words, scenario)) << line;
    }
    static void Type(FrameId edit, const std::u16string &text) {
        for (char16_t c : text) {
            FrameMsgChar ch = {c, 0, 0};
            IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
        }
    }
    static void Click(FrameId button) { FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr); }
    static bool Enabled(FrameId screen, i32 code) {
        const FrameId child = FrameGetChild(screen, code);
        return child && FrameIsEnabled(child);
    }
    static bool Has(FrameId screen, i32 code) {
        const FrameId child = FrameGetChild(screen, code);
        return child && !FrameIsDestroying(child);
    }

    SteppedClockTicker m_ticker;
    FrameId m_listener = 0;
};

// The wizard to its request: the start page's choice, the e-mail page
// filled in, "BtnCreate". Each ending of the request against the peer: the
// success message (whose OK closes the screen and returns to the pregame
// page), the server's refusal in the error frame (whose OK gives the page
// back), and the player's cancel through the wait dialog (the page back,
// nothing shown). The password reaches the peer only as a digest and the
// log never.
enum Ending { CREATED, REFUSED, CANCELLED };
struct CreationCase {
    const char *line;
    Ending ending;
};

class UiAccountCreation : public UiAccountPeer, public testing::WithParamInterface<CreationCase> {};

TEST_P(UiAccountCreation, EndsAsTheServerSays) {
    const CreationCase c = GetParam();
    {
        PeerScenario scenario;
        scenario.portalUser = ACCOUNT;
        Scenario(&scenario, c.line);
        VxPeer peer(scenario);
        StartAgainst(&peer);
        const i32 territory = -1;
        UiGameShowAccountCreate(m_game, 0, (void *)&territory);
        const FrameId screen = Child(CONTROL_ACCOUNT_CREATE);
        ASSERT_NE(screen, 0u);
        Click(FrameGetChild(FrameGetChild(screen, ACT_CREATE_LOGIN), ACT_CREATE_LOGIN_CREATE));
        Click(FrameGetChild(screen, ACT_CREATE_NEXT));
        const FrameId page = FrameGetChild(screen, ACT_CREATE_EMAIL);
        ASSERT_NE(page, 0u);
        Type(FrameGetChild(page, ACT_CR_EMAIL_EDIT), u"New@Example.com");
        Type(FrameGetChild(page, ACT_CR_EMAIL_VERIFY_EDIT), u"New@Example.com");
        Type(FrameGetChild(page, ACT_CR_PASSWORD_EDIT), PASSWORD);
        Type(FrameGetChild(page, ACT_CR_PASSWORD_VERIFY_EDIT), PASSWORD);
        ASSERT_TRUE(Enabled(screen, ACT_CREATE_CREATE));
        Click(FrameGetChild(screen, ACT_CREATE_CREATE));
        EXPECT_TRUE(Has(screen, ACT_CREATE_WAIT));
        EXPECT_FALSE(Enabled(screen, ACT_CREATE_PREV)) << "the page waits, disabled";
        EXPECT_FALSE(Enabled(screen, ACT_CREATE_EMAIL));
        ASSERT_TRUE(RunUntil([&] { return peer.WaitFor("C>S 3 ", 1, 0); }));
        // The account is made under the address as the log-in will name it:
        // lower-cased (the password goes only as its digest).
        u32 creates = 0;
        for (const std::string &line : peer.Transcript()) {
            if (line.rfind("C>S 3 ", 0) != 0)
                continue;
            ++creates;
            EXPECT_NE(line.find(" \"new@example.com\" <20 bytes>"), std::string::npos) << line;
        }
        EXPECT_EQ(creates, 1u);

        switch (c.ending) {
        case CREATED: {
            ASSERT_TRUE(RunUntil([&] { return Has(screen, ACT_CREATE_MESSAGE); }));
            EXPECT_FALSE(Has(screen, ACT_CREATE_WAIT));
            FrameNotifyParent(FrameGetChild(screen, ACT_CREATE_MESSAGE), 6, 0, 0);
            EXPECT_EQ(Child(CONTROL_ACCOUNT_CREATE), screen) << "the screen fades before it goes";
            ASSERT_TRUE(RunUntil([&] { return !Child(CONTROL_ACCOUNT_CREATE); }));
            break;
        }
        case REFUSED:
            ASSERT_TRUE(RunUntil([&] { return Has(screen, ACT_CREATE_ERROR); }));
            EXPECT_FALSE(Has(screen, ACT_CREATE_MESSAGE));
            EXPECT_FALSE(Enabled(screen, ACT_CREATE_CREATE));
            FrameNotifyParent(FrameGetChild(screen, ACT_CREATE_ERROR), 6, 0, 0);
            EXPECT_TRUE(Enabled(screen, ACT_CREATE_CREATE));
            EXPECT_TRUE(Enabled(screen, ACT_CREATE_PREV));
            break;
        case CANCELLED:
            FrameNotifyParent(FrameGetChild(screen, ACT_CREATE_WAIT), 7, 0, 0);
            ASSERT_TRUE(RunUntil([&] { return !Has(screen, ACT_CREATE_WAIT); }));
            EXPECT_FALSE(Has(screen, ACT_CREATE_ERROR));
            EXPECT_FALSE(Has(screen, ACT_CREATE_MESSAGE));
            EXPECT_TRUE(Enabled(screen, ACT_CREATE_CREATE));
            EXPECT_TRUE(Enabled(screen, ACT_CREATE_EMAIL));
            break;
        }
        const std::string narrow(PASSWORD.begin(), PASSWORD.end());
        for (const std::string &line : peer.Transcript())
            EXPECT_EQ(line.find(narrow), std::string::npos) << line;
        EXPECT_FALSE(Logged(PASSWORD));
        FrameDestroy(m_listener);
        peer.Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, UiAccountCreation,
                         testing::Values(CreationCase{"create-error 0", CREATED},
                                         CreationCase{"create-error 17", REFUSED},
                                         CreationCase{"silent", CANCELLED}));

// The password reset of a logged-in player: "BtnReset" sends the request;
// the peer's answer ends it with the message, the error frame, or (84) the
// page that sends the player to the account web page.
struct ResetCase {
    u32 error;
    i32 frame; // the frame it opens, 0 for none
    u32 state;
    u32 urls;
};

class UiAccountReset : public UiAccountPeer, public testing::WithParamInterface<ResetCase> {};

TEST_P(UiAccountReset, EndsAsTheServerSays) {
    const ResetCase c = GetParam();
    {
        s_urls.clear();
        PeerScenario scenario;
        scenario.portalUser = ACCOUNT;
        Scenario(&scenario, ("reset-error " + std::to_string(c.error)).c_str());
        VxPeer peer(scenario);
        StartAgainst(&peer);
        LogIn();
        UiGameShowAccountEdit(m_game, ACT_EDIT_STYLE_RESET);
        const FrameId screen = Child(CONTROL_ACCOUNT_EDIT);
        ASSERT_NE(screen, 0u);
        // The player presses "BtnReset".
        FrameNotifyParent(FrameGetChild(screen, ACT_EDIT_RESET), CTLBTN_NOTIFY_CLICKED, 0, 0);
        EXPECT_TRUE(Has(screen, ACT_EDIT_WAIT_RESET));
        ASSERT_TRUE(RunUntil([&] { return !Has(screen, ACT_EDIT_WAIT_RESET); }));
        EXPECT_TRUE(peer.WaitFor("C>S 24 ", 1, 0));
        for (i32 code : {ACT_EDIT_MESSAGE, ACT_EDIT_ERROR})
            EXPECT_EQ(Has(screen, code), code == c.frame) << code;
        u32 state = 0;
        FrameSendMessage(screen, ACT_EDIT_MSG_GET_STATE, nullptr, &state);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(s_urls.size(), (size_t)c.urls);
        EXPECT_EQ(Enabled(screen, ACT_EDIT_PASSWORD_RESET), c.frame != ACT_EDIT_ERROR)
            << "an open error frame keeps the page disabled";
        if (c.frame == ACT_EDIT_ERROR) {
            FrameNotifyParent(FrameGetChild(screen, ACT_EDIT_ERROR), 6, 0, 0);
            EXPECT_TRUE(Enabled(screen, ACT_EDIT_PASSWORD_RESET));
            EXPECT_FALSE(Enabled(screen, ACT_EDIT_RESET)) << "the forward link is cleared";
        }
        FrameDestroy(m_listener);
        peer.Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, UiAccountReset,
                         testing::Values(ResetCase{0, ACT_EDIT_MESSAGE, ACT_EDIT_STATE_RESET, 0},
                                         ResetCase{5, ACT_EDIT_ERROR, ACT_EDIT_STATE_RESET, 0},
                                         ResetCase{ACT_EDIT_ERROR_RESET_WEB, 0, ACT_EDIT_STATE_RESET_WEB, 1}));

} // namespace
} // namespace uiaccount_peer_test
