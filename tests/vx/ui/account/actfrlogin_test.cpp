// The log-in frame: the sequence after an accepted log-in (e-mail status,
// agreement version, matrix card) as dialogs opened and the notification to
// the parent, what each dialog's results do, the server's net events (the
// matrix answer's result, the territory and the rating notice, payloads too
// short) and the logo's choice. The dialogs' results are given as their
// notifications, so the frame's behaviour is checked whatever the dialogs
// look like inside.
#include "vx/ui/account/actfrlogin.h"

#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/main/client.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actctlchangeemail.h"
#include "vx/ui/account/actdlgchooseacct.h"
#include "vx/ui/account/actdlgeula.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/account/actdlgsecondaryauth.h"
#include "vx/ui/account/actdlgvalidationerror.h"
#include "vx/ui/account/actmatrixcard.h"
#include "vx/ui/uigame.h"

namespace login_frame_test {
namespace {

using ui_skin::H;
using ui_skin::UiSkinFixture;
using ui_skin::W;

// The peer's home territory, whose agreement is current at version 1 in the
// client's table unless a row says otherwise.
constexpr i32 HOME = 3;

struct Notified {
    u32 id;
    unsigned_ptr param;
};
std::vector<Notified> s_notified;
u32 s_logouts;
u32 s_optionsOpened;

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // The frame's own ones, not the frame system's focus notices.
        if (n.childCode == 0 && n.notifyId >= LOGIN_FRAME_NOTIFY_LOGGED_IN)
            s_notified.push_back({n.notifyId, n.param1});
    } else if (hdr.msgId == FRAME_MSG_NET_EVENT) {
        s_logouts += ((const FrameMsgNetEvent *)msg)->header[0] == GC_EVENT_LOGIN_STATE;
    } else if (hdr.msgId == UI_MSG_KEY_OPTIONS) {
        ++s_optionsOpened;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

u32 LoggedLines(LogQueue *queue, const char16_t *part) {
    u32 lines = 0;
    int severity;
    while (const char16_t *line = LogQueueNext(queue, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        lines += std::u16string(line).find(part) != std::u16string::npos;
    }
    return lines;
}

// The reply of an accepted log-in: its e-mail status, whether the account
// accepted the home territory's current agreement, the matrix flag and
// cells.
struct Reply {
    u32 status = 0;
    u32 current = 1;
    u32 matrix = 0;
    u32 cells[3] = {0, 40, 80};
};

class LoginFrameTest : public UiSkinFixture {
protected:
    void SetUp() override {
        // The log-in dialog asks the installation for its territory.
        ClientInstallSetup();
        UiSkinFixture::SetUp();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        GcRequestTestHold(true);
        GcTestSetHomeRegion(HOME);
        s_notified.clear();
        s_logouts = 0;
        s_optionsOpened = 0;
        m_parent = FrameCreate(0, 0, 80, Parent, nullptr, nullptr);
        FrameSetRect(m_parent, MathVec2{0, 0}, MathVec2{(float)W, (float)H});
        FrameSubscribe(m_parent, FRAME_MSG_NET_EVENT);
        FrameSubscribe(m_parent, UI_MSG_KEY_OPTIONS);
        m_frame = FrameCreate(m_parent, FRAME_STYLE_PARENT_RECT, 0, ActFrLoginProc, (void *)u"player", u"Login");
        ASSERT_NE(m_frame, 0u);
        Pass(0);
        s_logouts = 0;
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        Pass(0);
        GcTestSetHomeRegion(0);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }

    FrameId Dialog(u32 dialog) const { return FrameGetChild(m_frame, (i32)dialog + LOGIN_FRAME_DIALOG_FIRST); }
    // The follow-up dialogs open (the log-in dialog always is).
    std::set<u32> Open() const {
        std::set<u32> open;
        for (u32 d = 0; d < LOGIN_DIALOG_COUNT; ++d)
            if (d != DLG_LOGIN && Dialog(d))
                open.insert(d);
        return open;
    }
    bool LoginShown() const { return FrameIsShown(Dialog(DLG_LOGIN)); }
    bool MotdShown() const { return FrameIsShown(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_MOTD)); }
    void Notify(i32 code, u32 id, unsigned_ptr param = 0) {
        FrameMsgNotify n = {FrameGetChild(m_frame, code), code, id, param, 0};
        IFrameSendMessage(IFrameFromId(m_frame), FRAME_MSG_NOTIFY, &n, nullptr);
        Pass(0);
    }
    // The log-in dialog reports the server accepted the log-in.
    void LogIn(const Reply &r) {
        m_reply = {};
        m_reply.accountName[0] = u'p';
        const u32 version = ConstEulaGet(HOME)->version;
        m_reply.loginByte = (u8)(r.current ? version : version + 1);
        m_reply.extraPresent = r.matrix;
        memcpy(m_reply.extra, r.cells, sizeof(r.cells));
        LoginDialogResult result = {&m_reply, r.status};
        Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_LOGIN, 6, (unsigned_ptr)&result);
    }
    void NetEvent(u32 kind, const void *data, u32 bytes) {
        EventPost(EventContextGetActive(), 0, kind, data, bytes);
        Pass(0);
    }
    static u32 Queued(u32 kind) {
        u32 count = 0;
        for (u32 i = 0; i < GcRequestQueueCount(); ++i)
            count += (GcRequestTestGet(i)->m_kind & GC_KIND_ID_MASK) == kind;
        return count;
    }
    // The stored reply the parent was told of, checked against the one sent.
    bool NotifiedLoggedIn() const {
        if (s_notified.size() != 1 || s_notified[0].id != LOGIN_FRAME_NOTIFY_LOGGED_IN)
            return false;
        const GcLoginRecord *stored = (const GcLoginRecord *)s_notified[0].param;
        return stored && stored != &m_reply && !memcmp(stored, &m_reply, sizeof(m_reply));
    }

    FrameId m_parent = 0;
    FrameId m_frame = 0;
    GcLoginRecord m_reply = {};
};

TEST_F(LoginFrameTest, CreationMakesItsChildrenAndShowsTheLogInDialog) {
    for (i32 code : {LOGIN_FRAME_CHILD_BOTTOM_BAR, LOGIN_FRAME_CHILD_HIDE_UI, LOGIN_FRAME_CHILD_MOTD,
                     LOGIN_FRAME_CHILD_OPTIONS})
        EXPECT_NE(FrameGetChild(m_frame, code), 0u) << code;
    EXPECT_TRUE(LoginShown());
    EXPECT_TRUE(MotdShown());
    EXPECT_TRUE(Open().empty());
    EXPECT_EQ(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_RATING), 0u);
    EXPECT_EQ(LoginFrameGetTerritory(m_frame), 0) << "no server territory, no locale: the first";
}

// The sequence after the log-in, from the reply: which dialog comes, or the
// parent is told at once with the stored copy of the reply.
TEST_F(LoginFrameTest, PostLogInSequence) {
    struct Row {
        const char *what;
        i32 home;
        Reply reply;
        std::set<u32> open;
        bool notified;
    } rows[] = {
        {"current agreement, no card", HOME, {0, 1, 0}, {}, true},
        {"older agreement", HOME, {0, 0, 0}, {DLG_EULA}, false},
        {"older agreement and a card: the agreement first", HOME, {0, 0, 1}, {DLG_EULA}, false},
        {"no home territory: no agreement", -1, {0, 0, 0}, {}, true},
        {"card", HOME, {0, 1, 1}, {DLG_MATRIX_CARD}, false},
        {"mail returned", HOME, {NET_MAIL_VALIDATION_RETURNED, 1, 0}, {DLG_VALIDATION_ERROR}, false},
        {"mail rejected, older agreement", HOME, {NET_MAIL_VALIDATION_REJECTED, 0, 1}, {DLG_VALIDATION_ERROR}, false},
        {"another status", HOME, {1, 1, 0}, {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        GcTestSetHomeRegion(row.home);
        s_notified.clear();
        LogIn(row.reply);
        EXPECT_EQ(Open(), row.open);
        EXPECT_EQ(NotifiedLoggedIn(), row.notified);
        EXPECT_EQ(s_notified.size(), row.notified ? 1u : 0u);
        EXPECT_EQ(LoginShown(), row.notified) << "hidden while a follow-up dialog is open";
        EXPECT_EQ(FrameIsEnabled(m_frame), !row.notified) << "disabled once done";
        EXPECT_EQ(s_logouts, 0u);
        FrameDestroy(m_frame);
        m_frame = FrameCreate(m_parent, FRAME_STYLE_PARENT_RECT, 0, ActFrLoginProc, nullptr, u"Login");
    }
}

// The server's home territory and matrix cells are its data: a territory
// the agreement table lacks asks for no agreement, and cells outside the
// card end the log-in with the matrix error, then a log-out; dismissing the
// error shows the log-in dialog again.
TEST_F(LoginFrameTest, ServerDataOutsideTheTables) {
    LogQueue *queue = LogQueueCreate(0);
    GcTestSetHomeRegion(9);
    LogIn({0, 0, 0});
    EXPECT_TRUE(NotifiedLoggedIn());
    EXPECT_EQ(LoggedLines(queue, u"home territory 9"), 1u);

    for (const Reply &reply : {Reply{0, 1, 1, {0, 81, 2}}, Reply{0, 1, 1, {0xFFFFFFFF, 1, 2}}}) {
        FrameDestroy(m_frame);
        m_frame = FrameCreate(m_parent, FRAME_STYLE_PARENT_RECT, 0, ActFrLoginProc, nullptr, u"Login");
        GcTestSetHomeRegion(HOME);
        s_notified.clear();
        s_logouts = 0;
        LogIn(reply);
        EXPECT_TRUE(Open().empty());
        EXPECT_NE(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_MATRIX_ERROR), 0u);
        EXPECT_EQ(s_logouts, 1u);
        EXPECT_TRUE(s_notified.empty());
        EXPECT_FALSE(LoginShown());
        EXPECT_EQ(LoggedLines(queue, u"outside the card"), 1u);
        Notify(LOGIN_FRAME_CHILD_MATRIX_ERROR, 6);
        EXPECT_TRUE(LoginShown());
        EXPECT_TRUE(MotdShown());
        EXPECT_EQ(s_logouts, 2u);
    }
    LogQueueDestroy(queue);
}

// The card opened for the reply's cells marks the printed card's items:
// cell 0 the first of row 1 (item 11), cell 80 the last of row 9 (item 99).
TEST_F(LoginFrameTest, MatrixCardMarksTheReplysCells) {
    LogIn({0, 1, 1, {0, 80, 40}});
    const FrameId card = Dialog(DLG_MATRIX_CARD);
    ASSERT_NE(card, 0u);
    const FrameId grid = FrameGetChild(FrameGetChild(card, MATRIX_CHILD_GRID), 0);
    std::vector<u32> marked;
    for (u32 item = 0; item < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++item)
        if (ActMatrixCellGetType(CtlFrameListGetItemFrameId(grid, (i32)item)) == MATRIX_CELL_REQUESTED)
            marked.push_back(item);
    EXPECT_EQ(marked, (std::vector<u32>{11, 55, 99}));
    EXPECT_FALSE(MotdShown());
}

// What the dialogs' results do from the dialog each row opens first.
TEST_F(LoginFrameTest, DialogResults) {
    struct Row {
        const char *what;
        Reply reply;
        i32 code;
        u32 id;
        std::set<u32> open;
        bool loginShown;
        u32 logouts;
        bool notified;
    } rows[] = {
        {"agreement declined", {0, 0, 0}, 10, 7, {}, true, 1, false},
        {"agreement accepted", {0, 0, 0}, 10, 6, {}, false, 0, true},
        {"agreement accepted, then the card", {0, 0, 1}, 10, 6, {DLG_MATRIX_CARD}, false, 0, false},
        {"card cancelled", {0, 1, 1}, 12, 6, {}, true, 1, false},
        {"validation: change the address", {2, 1, 0}, 14, 6, {DLG_RENAME}, false, 0, false},
        {"validation cancelled", {2, 1, 0}, 14, 7, {}, true, 1, false},
        {"validation: go on", {3, 1, 0}, 14, 8, {}, false, 0, true},
        {"validation: go on to the agreement", {3, 0, 0}, 14, 8, {DLG_EULA}, false, 0, false},
        {"validation: mail sent again", {3, 0, 0}, 14, 9, {}, true, 0, false},
        {"other notifications change nothing", {0, 0, 0}, 10, 9, {DLG_EULA}, false, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        GcTestSetHomeRegion(HOME);
        LogIn(row.reply);
        s_notified.clear();
        s_logouts = 0;
        Notify(row.code, row.id, 1);
        EXPECT_EQ(Open(), row.open);
        EXPECT_EQ(LoginShown(), row.loginShown);
        EXPECT_EQ(s_logouts, row.logouts);
        EXPECT_EQ(NotifiedLoggedIn(), row.notified);
        EXPECT_EQ(s_notified.size(), row.notified ? 1u : 0u);
        FrameDestroy(m_frame);
        m_frame = FrameCreate(m_parent, FRAME_STYLE_PARENT_RECT, 0, ActFrLoginProc, nullptr, u"Login");
    }
}

// The change of address: cancelled it logs out; done it logs out too and
// tells the old and new address.
TEST_F(LoginFrameTest, ChangeOfAddress) {
    LogIn({2, 1, 0});
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_VALIDATION_ERROR, 6);
    ASSERT_EQ(Open(), std::set<u32>{DLG_RENAME});
    struct {
        u32 error;
        char16_t oldAddress[64];
        char16_t newAddress[64];
    } change = {0, u"old@kestrane.test", u"new@kestrane.test"};
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_RENAME, 6, (unsigned_ptr)&change);
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(LoginShown());
    EXPECT_EQ(s_logouts, 1u);
    EXPECT_NE(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_EMAIL_CHANGED), 0u);
    EXPECT_NE(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_BOTTOM_BAR), 0u) << "the message has a code of its own";

    LogIn({2, 1, 0});
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_VALIDATION_ERROR, 6);
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_RENAME, 7);
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(LoginShown());
    EXPECT_EQ(s_logouts, 2u);
}

// The log-in dialog's other notifications and the portal's dialogs.
TEST_F(LoginFrameTest, LogInDialogNotificationsAndPortalDialogs) {
    const i32 login = LOGIN_FRAME_DIALOG_FIRST + DLG_LOGIN;
    Notify(login, 7);
    Notify(login, 8);
    ASSERT_EQ(s_notified.size(), 2u);
    EXPECT_EQ(s_notified[0].id, LOGIN_FRAME_NOTIFY_CREATE_ACCOUNT);
    EXPECT_EQ(s_notified[0].param, 0u);
    EXPECT_EQ(s_notified[1].id, LOGIN_FRAME_NOTIFY_FORWARD);

    Notify(login, 10, 3);
    EXPECT_EQ(Open(), std::set<u32>{DLG_SECONDARY_AUTH});
    EXPECT_FALSE(LoginShown());
    EXPECT_FALSE(MotdShown());
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_SECONDARY_AUTH, 6);
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(LoginShown());
    EXPECT_TRUE(MotdShown());

    Notify(login, 10, 3);
    Notify(login, 9);
    EXPECT_EQ(Open(), std::set<u32>{DLG_CHOOSE_ACCOUNT}) << "the choice replaces the secondary step";
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_CHOOSE_ACCOUNT, 7);
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(LoginShown());

    // An accepted log-in closes the secondary step.
    Notify(login, 10, 3);
    s_notified.clear();
    LogIn({0, 1, 0});
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(NotifiedLoggedIn());
}

// The matrix answer goes out; its result either completes the log-in or
// shows the error, whose dismissal logs out. A result while no card is
// open completes nothing, and one too short is dropped.
TEST_F(LoginFrameTest, MatrixAnswerAndItsResult) {
    LogQueue *queue = LogQueueCreate(0);
    const u32 ok = 0, refused = 58;
    NetEvent(GC_EVENT_CODE_SENT, &ok, 4);
    EXPECT_TRUE(s_notified.empty());

    LogIn({0, 1, 1});
    const FrameId card = Dialog(DLG_MATRIX_CARD);
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_MATRIX_CARD, 7, (unsigned_ptr)u"314");
    EXPECT_EQ(Queued(GC_KIND_SEND_CODE), 1u);
    EXPECT_FALSE(FrameIsEnabled(card));
    NetEvent(GC_EVENT_CODE_SENT, &ok, 2);
    EXPECT_FALSE(FrameIsEnabled(card));
    EXPECT_EQ(LoggedLines(queue, u"fewer than"), 1u);
    NetEvent(GC_EVENT_CODE_SENT, &refused, 4);
    EXPECT_TRUE(FrameIsEnabled(card));
    EXPECT_NE(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_MATRIX_ERROR), 0u);
    EXPECT_TRUE(s_notified.empty());
    Notify(LOGIN_FRAME_CHILD_MATRIX_ERROR, 6);
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(LoginShown());
    EXPECT_EQ(s_logouts, 1u);

    LogIn({0, 1, 1});
    NetEvent(GC_EVENT_CODE_SENT, &ok, 4);
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(NotifiedLoggedIn());
    LogQueueDestroy(queue);
}

// The rating notice follows the territory the server reports: made for
// Korea, kept while it stays, gone for another.
TEST_F(LoginFrameTest, RatingNoticeFollowsTheTerritory) {
    const u32 korea = 1, europe = 2;
    NetEvent(GC_EVENT_SESSION, &korea, 4);
    const FrameId strip = FrameGetChild(m_frame, LOGIN_FRAME_CHILD_RATING);
    EXPECT_NE(strip, 0u);
    EXPECT_NE(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_RATING_REASON), 0u);
    const FrameId ratingText = FrameGetChild(m_frame, LOGIN_FRAME_CHILD_RATING_TEXT);
    ASSERT_NE(ratingText, 0u);
    EXPECT_EQ(FrameGetTextStyleIndex(ratingText), 7u) << "the notice's text style";
    NetEvent(GC_EVENT_SESSION, &korea, 4);
    EXPECT_EQ(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_RATING), strip);
    NetEvent(GC_EVENT_SESSION, &europe, 2);
    EXPECT_EQ(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_RATING), strip) << "too short: dropped";
    NetEvent(GC_EVENT_SESSION, &europe, 4);
    EXPECT_EQ(LoginFrameGetTerritory(m_frame), 2);
    for (i32 code : {LOGIN_FRAME_CHILD_RATING, LOGIN_FRAME_CHILD_RATING_REASON, LOGIN_FRAME_CHILD_RATING_TEXT})
        EXPECT_EQ(FrameGetChild(m_frame, code), 0u) << code;
    // The create-account request carries the territory.
    Notify(LOGIN_FRAME_DIALOG_FIRST + DLG_LOGIN, 7);
    ASSERT_EQ(s_notified.size(), 1u);
    EXPECT_EQ(s_notified[0].param, 2u);
}

// A new message-of-the-day file brings the panel back when it is missing,
// and leaves one that exists alone.
TEST_F(LoginFrameTest, NewServerFileMakesAMissingPanel) {
    const FrameId motd = FrameGetChild(m_frame, LOGIN_FRAME_CHILD_MOTD);
    NetEvent(GC_EVENT_SERVER_FILE, nullptr, 0);
    EXPECT_EQ(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_MOTD), motd);
    FrameDestroy(motd);
    NetEvent(GC_EVENT_SERVER_FILE, nullptr, 0);
    EXPECT_NE(FrameGetChild(m_frame, LOGIN_FRAME_CHILD_MOTD), 0u);
}

TEST_F(LoginFrameTest, HideInterfaceAndOptions) {
    Notify(LOGIN_FRAME_CHILD_HIDE_UI, 7);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI), 1u);
    Notify(LOGIN_FRAME_CHILD_HIDE_UI, 8);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI), 0u);
    Notify(LOGIN_FRAME_CHILD_OPTIONS, 6);
    EXPECT_EQ(s_optionsOpened, 1u);
}

TEST(LoginFrameLogo, ChineseLanguagesTakeTheTallArt) {
    const struct {
        u32 text, user, file;
    } rows[] = {{0, 0, 134737}, {6, 0, 164309}, {0, 6, 164309}, {7, 6, 164309},
                {7, 0, 199311}, {3, 7, 199311}, {2, 3, 134737}};
    for (const auto &row : rows) {
        const LoginFrameLogo &logo = LoginFrameGetLogo(row.text, row.user);
        EXPECT_EQ(logo.fileId, row.file) << row.text << " " << row.user;
        EXPECT_EQ(logo.height, row.file == 134737 ? 128.0f : 256.0f);
    }
}

} // namespace
} // namespace login_frame_test
