// The log-in dialog and the re-authentication dialog, driven through the
// frame system with typed characters, and through the network client with
// the fake portal library: the regional suffixes, the log-in gate, what is
// sent, every log-in result, cancelling, the territory list, the remembered
// account, and what an event recording keeps of a log-in.
#include "vx/ui/account/actdlglogin.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/os/win32/install/ininstall.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltab.h"
#include "engine/event/eventcontext.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/main/client.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actdlgauth.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/uierror.h"

namespace ui_skin {
namespace login_test {
namespace {

struct Notice {
    u32 id;
    unsigned_ptr param;
    u32 error;       // notification 6 of the log-in dialog: the reply's error
    u32 emailStatus; // and the e-mail status
};
std::vector<Notice> s_notices;
std::vector<u32> s_netKinds;

// The parent: any frame; it notes what it is told and the net events.
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSubscribe(hdr.frameId, FRAME_MSG_NET_EVENT);
    if (hdr.msgId == FRAME_MSG_NET_EVENT)
        s_netKinds.push_back(((const FrameMsgNetEvent *)msg)->header[0]);
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= 6) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        Notice notice = {n.notifyId, n.param1, 0xFFFFFFFF, 0};
        if (FrameHasClass(n.childId, ActDlgLoginProc) && n.notifyId == LOGIN_DIALOG_NOTIFY_LOGGED_IN) {
            const LoginDialogResult &r = *(const LoginDialogResult *)n.param1;
            notice.error = r.reply->error;
            notice.emailStatus = r.emailStatus;
        }
        s_notices.push_back(notice);
    }
    return FrameCallBaseProc(hdr, msg, out);
}

std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

class LoginDialogTest : public UiSkinFixture {
protected:
    void SetUp() override {
        ClientInstallSetup();
        UiSkinFixture::SetUp();
        m_language = TextGetLanguage();
        s_notices.clear();
        s_netKinds.clear();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        PortalFakeReset();
        PortalFakeRegister(PORTAL_FUNCTIONS);
        u32 fatal = 0;
        ASSERT_EQ(PortalLoad(nullptr, &fatal), 1u);
        // Requests stay queued as made: the tests hand the replies over.
        GcRequestTestHold(true);
        m_parent = FrameCreate(0, 0, 80, Parent, nullptr, nullptr);
        FrameSetRect(m_parent, MathVec2{0, 0}, MathVec2{(float)W, (float)H});
    }
    void TearDown() override {
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcLoginStopPortalWatchdog();
        PortalStartCleanupIfLoaded();
        PortalFakeUnregister();
        TextSetLanguage(m_language);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }

    FrameId Dialog(const char16_t *account = nullptr) {
        const FrameId dialog = FrameCreate(m_parent, 0, 1, ActDlgLoginProc, (void *)account, nullptr);
        FrameSetRect(dialog, MathVec2{20, 20}, MathVec2{320, 320});
        Pass(0);
        return dialog;
    }
    static FrameId Control(FrameId dialog, i32 container = LOGIN_CHILD_CONTAINER) {
        const FrameId pages = FrameGetChild(FrameGetChild(dialog, container), 0);
        return CtlPageGetPageFrame(pages, 0);
    }
    static FrameId Field(FrameId dialog, i32 code, i32 container = LOGIN_CHILD_CONTAINER) {
        return FrameGetChild(Control(dialog, container), code);
    }
    // Types into the field as the keyboard does: one character event each.
    void Type(FrameId field, const std::u16string &text) {
        FrameSetFocus(field);
        for (char16_t ch : text) {
            // The key that types it: its letter or digit, else one key for
            // all the signs.
            u32 key = 'A';
            if (ch >= u'a' && ch <= u'z')
                key = ch - u'a' + 'A';
            else if ((ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9'))
                key = ch;
            const EventKey down = {key, 0, 0};
            const EventChar event = {ch, 0, 0};
            ASSERT_TRUE(m_context->m_queue.Push(EVENT_KEY_DOWN, sizeof(down), &down));
            ASSERT_TRUE(m_context->m_queue.Push(EVENT_CHAR, sizeof(event), &event));
            ASSERT_TRUE(m_context->m_queue.Push(EVENT_KEY_UP, sizeof(down), &down));
        }
        Pass(16);
    }
    void LogInAs(FrameId dialog, const std::u16string &account, const std::u16string &password) {
        Type(Field(dialog, LOGIN_CTL_EDIT_ACCOUNT), account);
        Type(Field(dialog, LOGIN_CTL_EDIT_PASSWORD), password);
        Click(FrameGetChild(dialog, LOGIN_CHILD_BTN_LOGIN));
    }
    static void Click(FrameId button) { FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr); }
    static std::u16string Text(FrameId edit) {
        char16_t text[512] = {};
        CtlEditGetText(edit, 512, text);
        return text;
    }
    static LoginCredentials Credentials(FrameId dialog) {
        LoginCredentials c;
        FrameSendMessage(dialog, LOGIN_DIALOG_MSG_GET_CREDENTIALS, nullptr, &c);
        return c;
    }
    static bool Live(FrameId parent, i32 code) {
        const FrameId f = FrameGetChild(parent, code);
        return f && !FrameIsDestroying(f);
    }
    // The reply the network client would post.
    void Reply(u32 error, const char16_t *account = u"reply@example.com", const char16_t *security = u"Ada Vale") {
        GcLoginRecord record = {};
        record.error = error;
        StrCopy(record.accountName, account, GC_ACCOUNT_NAME_CHARS);
        StrCopy(record.loginExtra, security, GC_CHARACTER_NAME_CHARS);
        EventPost(GcGetClientContext(), 0, GC_EVENT_LOGIN, &record, sizeof(record));
        Pass(0);
    }
    void Post(u32 kind, u32 value) {
        EventPost(GcGetClientContext(), 0, kind, &value, sizeof(value));
        Pass(0);
    }
    static u32 PortalLogins() {
        u32 n = 0;
        for (const std::string &call : PortalFakeCalls())
            n += call.rfind("PortalLogin ", 0) == 0;
        return n;
    }
    static std::string LastPortalLogin() {
        std::string last;
        for (const std::string &call : PortalFakeCalls())
            if (call.rfind("PortalLogin ", 0) == 0)
                last = call.substr(12, call.rfind(' ') - 12);
        return last;
    }

    FrameId m_parent = 0;
    u32 m_language = 0;
};

// The suffix follows the chosen territory, else the text language; typing
// an at sign removes it, and the name sent carries it.
TEST_F(LoginDialogTest, RegionalSuffixes) {
    struct Row {
        u32 language;
        i32 territoryRow; // -1: none chosen
        const char16_t *typed;
        u32 suffix;
    } rows[] = {
        {1, -1, u"kim", LOGIN_SUFFIX_KOREA},
        {6, -1, u"lin", LOGIN_SUFFIX_TAIWAN},
        {8, -1, u"sato", LOGIN_SUFFIX_JAPAN},
        {0, -1, u"ann", LOGIN_SUFFIX_NONE},
        {0, 1, u"wei", LOGIN_SUFFIX_CHINA_FIRST}, // forced whatever the language
        {0, 2, u"wei", LOGIN_SUFFIX_CHINA_SECOND},
        {1, 1, u"wei", LOGIN_SUFFIX_CHINA_FIRST},
        {1, -1, u"kim@mail.example", LOGIN_SUFFIX_NONE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.language) + " " + std::to_string(row.territoryRow));
        TextSetLanguage(row.language);
        const FrameId dialog = Dialog();
        if (row.territoryRow >= 0) {
            const FrameId drop = FrameGetChild(dialog, LOGIN_CHILD_DRP_TERRITORY);
            FrameMsgNotify n = {drop, LOGIN_CHILD_DRP_TERRITORY, CTL_DROPLIST_NOTIFY_SELECT,
                                (unsigned_ptr)row.territoryRow, 0};
            IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_NOTIFY, &n, nullptr);
        }
        const FrameId account = Field(dialog, LOGIN_CTL_EDIT_ACCOUNT);
        Type(account, row.typed);
        EXPECT_EQ(LoginAccountEditGetSuffix(account), row.suffix);
        const std::u16string sent = Credentials(dialog).account;
        const std::u16string suffix = row.suffix == LOGIN_SUFFIX_NONE ? u"" : LoginSuffixText(row.suffix);
        EXPECT_EQ(sent, std::u16string(row.typed) + suffix);
        if (row.suffix != LOGIN_SUFFIX_NONE) {
            Type(Field(dialog, LOGIN_CTL_EDIT_PASSWORD), u"pw");
            EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, LOGIN_CHILD_BTN_LOGIN)));
            Click(FrameGetChild(dialog, LOGIN_CHILD_BTN_LOGIN));
            EXPECT_EQ(LastPortalLogin(), std::string(sent.begin(), sent.end())) << "the suffix passes the check";
            Reply(GC_ERROR_CANCELLED);
            Type(account, u"@x.example");
            EXPECT_EQ(LoginAccountEditGetSuffix(account), (u32)LOGIN_SUFFIX_NONE) << "an at sign drops it";
            EXPECT_EQ(FrameGetChild(account, LOGIN_ACCOUNT_CHILD_SUFFIX), 0u);
        }
        FrameDestroy(dialog);
    }
}

// The log-in button follows the fields: a name and a password, or a name
// with a backslash alone (the server still checks the password). What is
// sent is the name as typed and the password cut to 101 characters.
TEST_F(LoginDialogTest, LogInGateAndWhatIsSent) {
    const std::u16string longPassword = U16(std::string(150, 'p') + "tail");
    struct Row {
        std::u16string account, password;
        bool enabled;
        std::string sentAccount;
    } rows[] = {
        {u"", u"pw", false, ""},
        {u"ann@mail.example", u"", false, ""},
        {u"ann@mail.example", u"pw", true, "ann@mail.example"},
        {u"realm\\ann", u"", true, "realm\\ann"},
        {u"ann@mail.example", longPassword, true, "ann@mail.example"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.account.begin(), row.account.end()));
        PortalFakeReset();
        const FrameId dialog = Dialog();
        const FrameId button = FrameGetChild(dialog, LOGIN_CHILD_BTN_LOGIN);
        EXPECT_FALSE(FrameIsEnabled(button)) << "nothing typed yet";
        Type(Field(dialog, LOGIN_CTL_EDIT_ACCOUNT), row.account);
        Type(Field(dialog, LOGIN_CTL_EDIT_PASSWORD), row.password);
        EXPECT_EQ(FrameIsEnabled(button), row.enabled);
        u32 can = 0;
        FrameSendMessage(FrameGetChild(dialog, LOGIN_CHILD_CONTAINER), LOGIN_CTL_MSG_CAN_LOG_IN, nullptr, &can);
        EXPECT_EQ(can != 0, row.enabled);
        if (row.enabled) {
            const LoginCredentials c = Credentials(dialog);
            const std::u16string kept = c.password;
            EXPECT_EQ(kept, row.password.substr(0, LOGIN_PASSWORD_CHARS));
            Click(button);
            EXPECT_EQ(LastPortalLogin(), row.sentAccount);
            const std::u16string &reached = PortalFakeLastPassword();
            EXPECT_LE(reached.size(), (size_t)LOGIN_PASSWORD_CHARS);
            EXPECT_EQ(reached, row.password.substr(0, reached.size()));
            EXPECT_TRUE(Live(dialog, LOGIN_CHILD_NET_WAIT));
            EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, LOGIN_CHILD_NET_WAIT), DlgNetCancelProc));
            EXPECT_FALSE(FrameIsEnabled(dialog));
            Reply(GC_ERROR_CANCELLED);
        }
        FrameDestroy(dialog);
    }
}

// A name that is not an account name never reaches the network: the dialog
// shows it marked and stays disabled until the player confirms.
TEST_F(LoginDialogTest, InvalidAccountNameIsRefusedLocally) {
    const FrameId dialog = Dialog();
    LogInAs(dialog, u"ann*mail", u"pw");
    EXPECT_EQ(PortalLogins(), 0u);
    EXPECT_FALSE(Live(dialog, LOGIN_CHILD_NET_WAIT));
    const FrameId message = FrameGetChild(dialog, LOGIN_CHILD_ERROR);
    ASSERT_NE(message, 0u);
    EXPECT_TRUE(FrameHasClass(message, UiErrorFrameProc));
    EXPECT_FALSE(FrameIsEnabled(dialog));
    FrameNotifyParent(message, UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_FALSE(Live(dialog, LOGIN_CHILD_ERROR));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(Text(Field(dialog, LOGIN_CTL_EDIT_PASSWORD)), u"") << "the password goes with the attempt";
    FrameDestroy(dialog);
}

// Every result of a log-in: success tells the parent with the reply and the
// e-mail status and stores (or empties) the remembered account; a cancelled
// log-in gives the dialog back; a busy server shows its error as 247 and
// leaves the dialog usable; error 8 logs out; any other error holds the
// dialog until confirmed. Errors are logged by number, never the password.
TEST_F(LoginDialogTest, LogInResults) {
    struct Row {
        u32 error;
        u32 remember;
        bool notified;
        i32 errorChild; // 0: none
        bool enabledAtOnce;
        bool loggedOut;
        const char16_t *email; // stored afterwards
        const char16_t *security;
    } rows[] = {
        {0, 1, true, 0, false, false, u"reply@example.com", u"Ada Vale"},
        {0, 0, true, 0, false, false, u"", u""},
        {GC_ERROR_CANCELLED, 1, false, 0, true, false, u"old@example.com", u"Old"},
        {LOGIN_ERROR_SERVER_BUSY, 1, false, LOGIN_CHILD_ERROR_BUSY, true, false, u"old@example.com", u"Old"},
        {LOGIN_ERROR_LOGOUT, 1, false, LOGIN_CHILD_ERROR, false, true, u"old@example.com", u"Old"},
        {17, 1, false, LOGIN_CHILD_ERROR, false, false, u"old@example.com", u"Old"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.error);
        s_notices.clear();
        s_netKinds.clear();
        PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, row.remember);
        PrefSetString(PREF_STRING_EMAIL, u"old@example.com");
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Old");
        LogQueue *log = LogQueueCreate(0);
        const FrameId dialog = Dialog();
        FrameSendMessage(dialog, LOGIN_DIALOG_MSG_CLEAR, nullptr, nullptr);
        LogInAs(dialog, u"ann@mail.example", u"Zq9secret");
        ASSERT_TRUE(Live(dialog, LOGIN_CHILD_NET_WAIT));
        Post(GC_EVENT_EMAIL_STATUS, NET_MAIL_VALIDATION_REJECTED);
        Reply(row.error);
        Pass(0); // what the reply's handling posted

        EXPECT_FALSE(Live(dialog, LOGIN_CHILD_NET_WAIT));
        const bool notified = !s_notices.empty() && s_notices.back().id == LOGIN_DIALOG_NOTIFY_LOGGED_IN;
        EXPECT_EQ(notified, row.notified);
        if (notified) {
            EXPECT_EQ(s_notices.back().error, 0u);
            EXPECT_EQ(s_notices.back().emailStatus, (u32)NET_MAIL_VALIDATION_REJECTED);
        }
        EXPECT_EQ(PrefGetString(PREF_STRING_EMAIL), std::u16string(row.email));
        EXPECT_EQ(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME), std::u16string(row.security));
        for (i32 code : {LOGIN_CHILD_ERROR_BUSY, LOGIN_CHILD_ERROR})
            EXPECT_EQ(Live(dialog, code), code == row.errorChild) << code;
        if (row.error) {
            EXPECT_EQ(FrameIsEnabled(dialog), row.enabledAtOnce);
        }
        u32 loginStates = 0;
        for (u32 kind : s_netKinds)
            loginStates += kind == GC_EVENT_LOGIN_STATE;
        EXPECT_EQ(loginStates != 0, row.loggedOut);
        if (row.errorChild == LOGIN_CHILD_ERROR) {
            FrameNotifyParent(FrameGetChild(dialog, LOGIN_CHILD_ERROR), UI_ERROR_NOTIFY_CLOSED, 0, 0);
            EXPECT_TRUE(FrameIsEnabled(dialog)) << "confirmed";
        }
        if (row.error) {
            EXPECT_EQ(Text(Field(dialog, LOGIN_CTL_EDIT_PASSWORD)), u"");
        }
        // The log: the error by number, and never the password.
        bool numbered = false;
        int severity = 0;
        while (const char16_t *line = LogQueueNext(log, &severity)) {
            if (severity == LOG_QUEUE_END)
                break;
            const std::u16string text = line;
            EXPECT_EQ(text.find(u"Zq9secret"), std::u16string::npos);
            numbered = numbered || text.find(u"OnAccountLogin err=" + U16(std::to_string(row.error))) !=
                                       std::u16string::npos;
        }
        LogQueueDestroy(log);
        EXPECT_EQ(numbered, row.error != 0);
        FrameDestroy(dialog);
    }
}

// Cancelling the wait cancels the log-in requests; the dialog comes back
// with the reply that says so, whether the log-in still waited for the
// portal or its request was made.
TEST_F(LoginDialogTest, CancelComesBackWithTheCancelledReply) {
    for (bool requestMade : {true, false}) {
        SCOPED_TRACE(requestMade);
        GcRequestTestHold(true);
        const FrameId dialog = Dialog();
        LogInAs(dialog, u"ann@mail.example", u"pw");
        if (requestMade)
            PortalFakeDeliver(); // the portal answers: the log-in request is made
        const FrameId wait = FrameGetChild(dialog, LOGIN_CHILD_NET_WAIT);
        ASSERT_NE(wait, 0u);
        FrameNotifyParent(wait, 7, 0, 0);
        EXPECT_EQ(PortalFakeCalls().back(), "PortalCancelLogin");
        GcRequestTestHold(false);
        GcRunCompletions();
        Pass(0);
        EXPECT_FALSE(Live(dialog, LOGIN_CHILD_NET_WAIT));
        EXPECT_TRUE(FrameIsEnabled(dialog));
        EXPECT_TRUE(s_notices.empty());
        FrameDestroy(dialog);
    }
}

// The territory list: language 7 picks the first Chinese operator's row and
// shows the list on an installation of no Chinese territory, where other
// languages keep it hidden on the first row.
TEST_F(LoginDialogTest, TerritorySelection) {
    struct Row {
        u32 language;
        i32 row;
        bool shown;
        u32 suffix;
    } rows[] = {
        {7, 1, true, LOGIN_SUFFIX_CHINA_FIRST},
        {0, 0, false, LOGIN_SUFFIX_NONE},
        {6, 0, false, LOGIN_SUFFIX_TAIWAN},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        TextSetLanguage(row.language);
        const FrameId dialog = Dialog();
        const FrameId drop = FrameGetChild(dialog, LOGIN_CHILD_DRP_TERRITORY);
        EXPECT_EQ(CtlDropListGetSelection(drop), row.row);
        EXPECT_EQ(FrameIsShown(drop), row.shown);
        EXPECT_EQ(FrameIsShown(FrameGetChild(dialog, LOGIN_CHILD_TXT_TERRITORY)), row.shown);
        const FrameId account = Field(dialog, LOGIN_CTL_EDIT_ACCOUNT);
        Type(account, u"wei");
        EXPECT_EQ(LoginAccountEditGetSuffix(account), row.suffix);
        FrameDestroy(dialog);
    }
}

// The account field: the "email" switch, then the parent's name, then the
// remembered account; the security field likewise from "character".
TEST_F(LoginDialogTest, RememberedAccount) {
    struct Row {
        const char16_t *switches;
        u32 remember;
        const char16_t *given;
        const char16_t *account, *security;
    } rows[] = {
        {u"", 1, nullptr, u"mem@example.com", u"Mem Ory"},
        {u"", 0, nullptr, u"", u""},
        {u"", 1, u"frame@example.com", u"frame@example.com", u"Mem Ory"},
        {u"-email sw@example.com -character Switch", 1, u"frame@example.com", u"sw@example.com", u"Switch"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::u16string(row.switches).size());
        ParamReset();
        ParamParseArguments((std::u16string(u"-prefresetlocal ") + row.switches).c_str());
        PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, row.remember);
        PrefSetString(PREF_STRING_EMAIL, u"mem@example.com");
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Mem Ory");
        const FrameId dialog = Dialog(row.given);
        const LoginCredentials c = Credentials(dialog);
        EXPECT_EQ(std::u16string(c.account), row.account);
        EXPECT_EQ(std::u16string(c.security), row.security);
        const FrameId remember = Field(dialog, LOGIN_CTL_BTN_REMEMBER);
        u32 checked = 2;
        FrameSendMessage(remember, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        EXPECT_EQ(checked, row.remember);
        FrameDestroy(dialog);
    }
    // The box sets the preference at once; the names wait for a log-in.
    const FrameId dialog = Dialog();
    Click(Field(dialog, LOGIN_CTL_BTN_REMEMBER));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS), 0u);
    EXPECT_EQ(PrefGetString(PREF_STRING_EMAIL), std::u16string(u"mem@example.com"));
    FrameDestroy(dialog);
}

// The next-field key: account to password; password to security, else to
// the account; security to the account, else to the password. Disabling
// the control takes the focus away; enabling gives it to the first field
// that waits for typing.
TEST_F(LoginDialogTest, NextFieldKeyAndEnabling) {
    const FrameId dialog = Dialog();
    const FrameId control = Control(dialog);
    const FrameId account = Field(dialog, LOGIN_CTL_EDIT_ACCOUNT), password = Field(dialog, LOGIN_CTL_EDIT_PASSWORD),
                  security = Field(dialog, LOGIN_CTL_EDIT_SECURITY);
    auto next = [&](FrameId from) {
        FrameMsgNotify n = {from, FrameGetControlCode(from), CTL_EDIT_NOTIFY_TAB, 0, 0};
        IFrameSendMessage(IFrameFromId(control), FRAME_MSG_NOTIFY, &n, nullptr);
        return FrameGetFocus();
    };
    EXPECT_EQ(next(account), password);
    EXPECT_EQ(next(password), security);
    EXPECT_EQ(next(security), account);
    FrameEnable(security, 0);
    EXPECT_EQ(next(password), account);
    FrameEnable(security, 1);
    FrameEnable(account, 0);
    EXPECT_EQ(next(security), password);
    FrameEnable(account, 1);

    FrameEnable(control, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_FALSE(FrameIsEnabled(account));
    EXPECT_FALSE(FrameIsEnabled(password));
    FrameEnable(control, 1);
    EXPECT_EQ(FrameGetFocus(), account) << "the account is empty";
    Type(account, u"ann@mail.example");
    FrameEnable(control, 0);
    FrameEnable(control, 1);
    EXPECT_EQ(FrameGetFocus(), password);
    FrameDestroy(dialog);
}

// The parent may log in with a password of its own (message 70): the typed
// account and security names go with it. Hiding the dialog clears a typed
// password, but not while a log-in runs.
TEST_F(LoginDialogTest, ParentsPasswordAndHiding) {
    const FrameId dialog = Dialog();
    Type(Field(dialog, LOGIN_CTL_EDIT_ACCOUNT), u"ann@mail.example");
    Type(Field(dialog, LOGIN_CTL_EDIT_SECURITY), u"Ada Vale");
    Type(Field(dialog, LOGIN_CTL_EDIT_PASSWORD), u"typed");
    FrameShow(dialog, 0);
    EXPECT_EQ(Text(Field(dialog, LOGIN_CTL_EDIT_PASSWORD)), u"");
    FrameShow(dialog, 1);
    Type(Field(dialog, LOGIN_CTL_EDIT_PASSWORD), u"again");
    FrameSendMessage(dialog, LOGIN_DIALOG_MSG_LOGIN, (void *)u"fromParent", nullptr);
    EXPECT_EQ(LastPortalLogin(), "ann@mail.example");
    EXPECT_EQ(PortalFakeLastPassword(), u"fromParent");
    EXPECT_TRUE(Live(dialog, LOGIN_CHILD_NET_WAIT));
    FrameShow(dialog, 0);
    EXPECT_EQ(Text(Field(dialog, LOGIN_CTL_EDIT_PASSWORD)), u"again") << "a log-in runs";
    FrameDestroy(dialog);
}

// The other notices to the parent: the create button, the portal's second
// authentication while a log-in runs.
TEST_F(LoginDialogTest, NoticesToTheParent) {
    const FrameId dialog = Dialog();
    FrameMsgNotify n = {FrameGetChild(dialog, LOGIN_CHILD_BTN_CREATE), LOGIN_CHILD_BTN_CREATE, 6, 0, 0};
    IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_NOTIFY, &n, nullptr);
    LogInAs(dialog, u"ann@mail.example", u"pw");
    Post(GC_EVENT_PORTAL_SECOND_AUTH, 0x5EC);
    ASSERT_EQ(s_notices.size(), 2u);
    EXPECT_EQ(s_notices[0].id, (u32)LOGIN_DIALOG_NOTIFY_CREATE);
    EXPECT_EQ(s_notices[1].id, (u32)LOGIN_DIALOG_NOTIFY_SECOND_AUTH);
    EXPECT_EQ(s_notices[1].param, 0x5ECu);
    FrameDestroy(dialog);
}

// A recorded log-in holds no password: the event recording of the typing
// keeps the account name as typed and only '*' for the password, and the
// saved file holds the password nowhere, though the password reached the
// portal library.
TEST_F(LoginDialogTest, RecordedLogInHoldsNoPassword) {
    const std::u16string path = m_dir.Path("login.rec");
    StrCopy(m_context->m_recordFilename, path.c_str(), EVENT_RECORD_NAME_CHARS);
    const FrameId dialog = Dialog();
    EXPECT_TRUE(FrameTestStyles(Field(dialog, LOGIN_CTL_EDIT_PASSWORD), CTL_EDIT_STYLE_PASSWORD));
    LogInAs(dialog, u"ann@mail.example", u"Qz7Jx!wk");
    EXPECT_EQ(PortalFakeLastPassword(), u"Qz7Jx!wk");
    IEventContextSaveRecord(m_context);

    FILE *file = fopen(m_dir.Host("login.rec").c_str(), "rb");
    ASSERT_TRUE(file);
    std::vector<u8> bytes(1 << 20);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    const u8 *at = bytes.data(), *term = bytes.data() + bytes.size();
    u32 build = 0, id = 0, size = 0;
    bool source = false;
    ASSERT_TRUE(EventRecordReadHeader(&at, term, &build));
    std::u16string chars;
    while (const void *payload = EventRecordReadNext(&at, term, &id, &size, &source)) {
        if (id == EVENT_CHAR) {
            EventChar ch;
            memcpy(&ch, payload, sizeof(ch));
            chars += (char16_t)ch.ch;
        }
    }
    EXPECT_EQ(at, term);
    EXPECT_EQ(chars, u"ann@mail.example********");
    const std::string raw(bytes.begin(), bytes.end());
    for (const char *piece : {"Qz7", "Jx!"}) {
        EXPECT_EQ(raw.find(piece), std::string::npos) << piece;
        const std::u16string wide = U16(piece);
        EXPECT_EQ(raw.find(std::string((const char *)wide.data(), wide.size() * 2)), std::string::npos) << piece;
    }
    FrameDestroy(dialog);
}

// --- Re-authentication ---------------------------------------------------------------------

// The game's log-in retry frame holds the dialog: the session's account is
// fixed, the password typed; a success closes the frame as done, a
// cancelled log-in gives the dialog back, the errors show their frames and
// give the dialog back once confirmed, the cancel button closes the frame.
TEST_F(LoginDialogTest, ReAuthentication) {
    StrCopy(GcGetAccountState()->accountName, u"ann@mail.example", GC_ACCOUNT_NAME_CHARS);
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Ada Vale");
    struct Row {
        u32 error; // 0xFFFFFFFF: the cancel button
        u32 parentNotice;
        i32 errorChild; // 0: none
        bool loggedOut;
    } rows[] = {
        {0, 7, 0, false},
        {GC_ERROR_CANCELLED, 0, 0, false},
        {AUTH_ERROR_NOT_ALLOWED, 0, AUTH_CHILD_ERROR_NOT_ALLOWED, false},
        {LOGIN_ERROR_SERVER_BUSY, 0, AUTH_CHILD_ERROR_BUSY, false},
        {LOGIN_ERROR_LOGOUT, 0, AUTH_CHILD_ERROR, true},
        {17, 0, AUTH_CHILD_ERROR, false},
        {0xFFFFFFFF, 6, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.error);
        s_notices.clear();
        s_netKinds.clear();
        PortalFakeReset();
        const FrameId retry = UiLoginRetryFrameCreate(m_parent, 3);
        const FrameId dialog = FrameGetChild(retry, 0);
        ASSERT_TRUE(FrameHasClass(dialog, ActDlgAuthProc));
        const FrameId account = Field(dialog, LOGIN_CTL_EDIT_ACCOUNT, AUTH_CHILD_CONTAINER);
        EXPECT_EQ(Text(account), u"ann@mail.example");
        EXPECT_FALSE(FrameIsEnabled(account)) << "the session's account is fixed";
        EXPECT_EQ(Text(Field(dialog, LOGIN_CTL_EDIT_SECURITY, AUTH_CHILD_CONTAINER)), u"Ada Vale");
        EXPECT_EQ(Field(dialog, LOGIN_CTL_BTN_REMEMBER, AUTH_CHILD_CONTAINER), 0u);
        const FrameId login = FrameGetChild(dialog, AUTH_CHILD_BTN_LOGIN);
        EXPECT_FALSE(FrameIsEnabled(login));
        if (row.error == 0xFFFFFFFF) {
            Click(FrameGetChild(dialog, AUTH_CHILD_BTN_CANCEL));
        } else {
            Type(Field(dialog, LOGIN_CTL_EDIT_PASSWORD, AUTH_CHILD_CONTAINER), u"pw");
            EXPECT_TRUE(FrameIsEnabled(login));
            Click(login);
            EXPECT_EQ(LastPortalLogin(), "ann@mail.example");
            EXPECT_TRUE(Live(dialog, AUTH_CHILD_NET_WAIT));
            EXPECT_FALSE(FrameIsEnabled(dialog));
            Reply(row.error);
            Pass(0); // what the reply's handling posted
        }
        const bool closed = !FrameIsValid(retry);
        EXPECT_EQ(closed, row.parentNotice != 0);
        if (row.parentNotice) {
            ASSERT_FALSE(s_notices.empty());
            EXPECT_EQ(s_notices.back().id, row.parentNotice);
            continue;
        }
        EXPECT_FALSE(Live(dialog, AUTH_CHILD_NET_WAIT));
        for (i32 code : {AUTH_CHILD_ERROR_NOT_ALLOWED, AUTH_CHILD_ERROR_BUSY, AUTH_CHILD_ERROR})
            EXPECT_EQ(Live(dialog, code), code == row.errorChild) << code;
        u32 loginStates = 0;
        for (u32 kind : s_netKinds)
            loginStates += kind == GC_EVENT_LOGIN_STATE;
        EXPECT_EQ(loginStates != 0, row.loggedOut);
        if (row.errorChild) {
            EXPECT_FALSE(FrameIsEnabled(dialog));
            FrameNotifyParent(FrameGetChild(dialog, row.errorChild), UI_ERROR_NOTIFY_CLOSED, 0, 0);
            EXPECT_FALSE(Live(dialog, row.errorChild));
        }
        EXPECT_TRUE(FrameIsEnabled(dialog));
        FrameDestroy(retry);
    }
}

} // namespace
} // namespace login_test
} // namespace ui_skin
