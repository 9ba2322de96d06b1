// The error texts: code tables, suspension and store texts, address
// suffixes, and the frames that show them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "base/services/url.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameform.h"
#include "engine/text/text.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"
#include "tests/vx/mission/resume_file.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actdlgauth.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/uierror.h"
#include "vx/ui/ui.h"

using coded_dump::Dump;

namespace {

class ErrorTexts : public testing::Test {
protected:
    void SetUp() override {
        // The resume record's file lives in the data archive, made the
        // default outside any context (an earlier test may leave its own
        // current).
        PropContextSet(nullptr);
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // The record's age is read on the context's clock.
        TimeSetRealTime(TimeFromSeconds(800000000), 0);
    }
    void TearDown() override {
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }
    PropContext *m_context = nullptr;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

ExeSockAddr Address(u8 a, u8 b, u8 c, u8 d, u16 port) {
    ExeSockAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    addr.port = (u16)((port >> 8) | (port << 8));
    const u8 bytes[4] = {a, b, c, d};
    memcpy(&addr.address, bytes, 4);
    return addr;
}

struct Shown {
    std::string text;
    u32 code;
};

Shown Text(u32 kind, const void *record) {
    u32 code = 0xDEAD;
    const char16_t *text = UiErrorText(kind, record, &code);
    return {Dump(text), code};
}

TEST_F(ErrorTexts, CodeTable) {
    const struct {
        u32 code;
        const char *text;
    } cases[] = {
        {3, "1262"},   {5, "1258"},   {7, "1257"},  {45, "1271"},           {58, "1253"},
        {104, "1246"}, {128, "81872{c1:81862}"},     {167, "31413{c1:31412}"}, {241, "1262"},
        {247, "99707"}, {0, "1272"},  {1, "1272"},  {248, "1272"},          {0xFFFFFFFF, "1272"},
    };
    for (const auto &c : cases) {
        u32 flag = 1;
        EXPECT_EQ(Dump(UiErrorCodeText(c.code, nullptr, &flag)), c.text) << "code " << c.code;
        EXPECT_EQ(flag, 0u);
    }
}

TEST_F(ErrorTexts, KindsAndAddresses) {
    // A closed game connection: the reason alone, no address.
    const u32 closed[1] = {5};
    EXPECT_EQ(Text(GC_EVENT_GAME_DISCONNECTED, closed).text, "1258");

    // Kind 22: the address follows the code.
    struct {
        u32 code;
        ExeSockAddr address;
    } withAddress = {12, Address(127, 0, 0, 2, 6112)};
    EXPECT_EQ(Text(UI_ERROR_KIND_ADDRESS, &withAddress).text, "1241{c1:1256 c2:8{l1:\"127.0.0.2:6112\"}}");

    // Travel: code 19 by the record's third value; the game server added.
    GcTravelRecord travel = {};
    travel.error = 19;
    EXPECT_EQ(Text(GC_EVENT_TRAVEL, &travel).text, "1289");
    travel.c = 1;
    travel.address = Address(10, 1, 2, 3, 80);
    EXPECT_EQ(Text(GC_EVENT_TRAVEL, &travel).text, "1241{c1:1290 c2:8{l1:\"10.1.2.3:80\"}}");

    // Error 7 adds the resume record's server: first when there is none,
    // second when it differs, not at all when it is the same.
    const ExeSockAddr saved = Address(127, 0, 0, 9, 9112);
    const u8 guid[16] = {1};
    resume_test::Write(resume_test::Record(guid, saved));
    GcGameEnterRecord enter = {};
    enter.error = 7;
    EXPECT_EQ(Text(GC_EVENT_GAME_ENTERED, &enter).text, "1241{c1:1257 c2:8{l1:\"127.0.0.9:9112\"}}");
    enter.address = Address(127, 0, 0, 1, 6112);
    EXPECT_EQ(Text(GC_EVENT_GAME_ENTERED, &enter).text,
              "38864{c1:1257 c2:8{l1:\"127.0.0.1:6112\"} c3:8{l1:\"127.0.0.9:9112\"}}");
    enter.address = saved;
    EXPECT_EQ(Text(GC_EVENT_GAME_ENTERED, &enter).text, "1241{c1:1257 c2:8{l1:\"127.0.0.9:9112\"}}");

    // Renames name the new character; the paid kind has two codes more.
    GcRenameRecord rename = {};
    memcpy(rename.newCharacterName, u"Mira", 10);
    rename.error = 29;
    EXPECT_EQ(Text(GC_EVENT_CHARACTER_RENAMED, &rename).text, "1274{l1:\"Mira\"}");
    rename.error = 232;
    EXPECT_EQ(Text(GC_EVENT_CHARACTER_RENAMED, &rename).text, "1272");
    EXPECT_EQ(Text(GC_EVENT_CHARACTER_RENAMED_PAID, &rename).text, "88054{l1:\"Mira\"}");
}

TEST_F(ErrorTexts, LoginErrors) {
    GcLoginRecord login = {};
    // Error 45: the suspension text from the two result values, with the
    // game server's address; the shown code is 45.
    login.error = 45;
    login.resultValues[0] = 3600;
    login.resultValues[1] = 1;
    login.address = Address(127, 0, 0, 3, 6112);
    Shown shown = Text(GC_EVENT_LOGIN, &login);
    EXPECT_EQ(shown.text, "1241{c1:1319{n1:60} c2:8{l1:\"127.0.0.3:6112\"}}");
    EXPECT_EQ(shown.code, 45u);

    // The portal's status line: the code and third detail signed, the first
    // and second unsigned.
    login = {};
    login.error = 18;
    login.portalStatus[0] = 0xFFFF;
    login.portalStatus[1] = 0xFFFF;
    login.portalStatus[2] = 7;
    login.portalStatus[3] = 0xFFFE;
    EXPECT_EQ(Text(GC_EVENT_LOGIN, &login).text, "1280 + 8{l1:\"\n\n\\[-1:65535:7:-2\\]\"}");
    login.portalStatus[0] = 0;
    EXPECT_EQ(Text(GC_EVENT_LOGIN, &login).text, "1280") << "no status line for a status code of 0";

    // The territory text replaces the address step.
    login.error = 8;
    login.region = 3;
    EXPECT_EQ(Text(GC_EVENT_LOGIN, &login).text, "1295{c1:2581}");
    login.address = Address(127, 0, 0, 4, 6112);
    EXPECT_EQ(Text(GC_EVENT_LOGIN, &login).text, "1296{c1:2581 c2:8{l1:\"127.0.0.4:6112\"}}");

    // Names from the server are literal runs: a markup or fix-up character
    // in them is escaped.
    login = {};
    login.error = 244;
    memcpy(login.accountName, u"<a=3>x[y]", 20);
    EXPECT_EQ(Text(GC_EVENT_LOGIN, &login).text, "99708{l1:\"\\<a=3>x\\[y\\]\"}");
}

// The length in whole minutes, rounded up, and the reason choose the text;
// up to 8759 minutes it carries the length as its number.
TEST_F(ErrorTexts, SuspensionThresholds) {
    const struct {
        u32 duration;
        u32 reason;
        const char *text;
    } cases[] = {
        {0, 4, "1271"},
        {1, 1, "1319{n1:1}"},
        {60, 1, "1319{n1:1}"},
        {61, 1, "1319{n1:2}"},
        {180, 2, "1321{n1:3}"},
        {180, 0, "1323{n1:3}"},
        {60, 28, "85985{n1:1}"},
        {30 * 60, 29, "88053{n1:30}"},
        {120, 25, "79423{c1:81877}"},
        {525540, 7, "1316{n1:8759}"},
        {525540, 0, "1323{n1:8759}"},
        {525541, 0, "1310"},
        {525541, 4, "1315"},
        {525541, 30, "88053"},
        {525541, 25, "1310"},
        // The longest duration must not wrap round to a short one.
        {0xFFFFFFFF, 7, "1307"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Dump(UiErrorSuspensionText(c.duration, c.reason)), c.text)
            << "duration " << c.duration << " reason " << c.reason;
}

TEST_F(ErrorTexts, StoreCodes) {
    const struct {
        u32 kind;
        u32 code;
        u32 sub;
        const char *text;
        u32 shown;
    } cases[] = {
        {GC_EVENT_STORE_DONE, 173, 0, "40825", 173},
        {GC_EVENT_STORE_PURCHASE, 174, 0, "41252", 174},
        {GC_EVENT_STORE_CART, 175, 1001, "39379", 1751001},
        {GC_EVENT_STORE_CART, 175, 1008, "39386", 1751008},
        {GC_EVENT_STORE_CART, 179, 1009, "39388", 1791009},
        {GC_EVENT_STORE_CART, 175, 1131, "38529", 1751131},
        {GC_EVENT_STORE_CART, 175, 1346, "81472", 1751346},
        {GC_EVENT_STORE_CART, 175, 1050, "1272", 1751050},
        {GC_EVENT_STORE_CART, 175, 1347, "1272", 1751347},
        {GC_EVENT_STORE_DONE, 5, 1001, "1258", 5},
    };
    for (const auto &c : cases) {
        const u32 record[2] = {c.code, c.sub};
        const Shown shown = Text(c.kind, record);
        EXPECT_EQ(shown.text, c.text) << c.code << "/" << c.sub;
        EXPECT_EQ(shown.code, c.shown) << c.code << "/" << c.sub;
    }
    // Every range maps one to one in order.
    EXPECT_EQ(UiErrorStoreSubCodeText(1205), 81340u);
    EXPECT_EQ(UiErrorStoreSubCodeText(1238), 81373u);
    EXPECT_EQ(UiErrorStoreSubCodeText(1035), 0u);
}

// --- Frames ---------------------------------------------------------------------

class ErrorFrames : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        // The root opens the pages the interface asks for; here the parent
        // hears the addresses instead.
        FrameSubscribe(m_parent, UI_MSG_OPEN_URL);
        s_notes.clear();
        s_urls.clear();
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        FrameFixture::TearDown();
    }
    static int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
            s_notes.push_back(((const FrameMsgNotify *)msg)->notifyId);
        if (hdr.msgId == UI_MSG_OPEN_URL)
            s_urls.push_back((const char *)msg);
        return FrameCallBaseProc(hdr, msg, out);
    }
    static std::string CodedOf(FrameId text) {
        CArray<char16_t> coded;
        FrameSendMessage(text, CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? Dump(coded.m_data) : "";
    }
    FrameId m_parent = 0;
    static inline std::vector<u32> s_notes;
    static inline std::vector<std::string> s_urls;
};

TEST_F(ErrorFrames, ErrorFrameShowsTextAndClosesItself) {
    const u32 closed[1] = {5};
    const FrameId f = UiErrorFrameCreate(m_parent, 9, GC_EVENT_GAME_DISCONNECTED, closed);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_EQ(FrameTestStyles(f, 0xFFFFFFFF), UI_ERROR_FRAME_STYLES);
    const FrameId box = FrameGetChild(f, 0);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameHasClass(box, UiCtlMsgBoxProc));
    EXPECT_TRUE(FrameHasClass(box, UiCtlDlgProc));
    EXPECT_EQ(FrameTestStyles(box, 0xFFFF00), 0x188000u);
    const FrameId page = CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_TEXT));
    EXPECT_EQ(CodedOf(page), "1240{c1:1258 l2:\"005\"}");

    // A link of the text opens its page; unknown links nothing.
    FrameNotifyParent(box, DLG_MSG_NOTIFY_LINK, 3, 0);
    char url[URL_MAX_CHARS];
    UrlGet(37, URL_MAX_CHARS, url);
    EXPECT_EQ(s_urls, std::vector<std::string>({url}));
    FrameNotifyParent(box, DLG_MSG_NOTIFY_LINK, 10, 0);
    EXPECT_EQ(s_urls.size(), 1u);

    // The button: the parent hears 6 once and the frame is gone.
    FrameSendMessage(FrameGetChild(box, DLG_MSG_CHILD_BTN_5), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_notes, std::vector<u32>({UI_ERROR_NOTIFY_CLOSED}));
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(ErrorFrames, FrameKindsByCode) {
    // 227: the wide box on a frame with style 0x2000.
    const FrameId wide = UiErrorFrameCreateByCode(m_parent, 2, UI_ERROR_WIDE);
    EXPECT_EQ(FrameTestStyles(wide, 0xFFFFFFFF), 0x20A0u);
    EXPECT_EQ(FrameTestStyles(FrameGetChild(wide, 0), 0xFFFF00), 0x588000u);

    // 104: two buttons; the first tells 7, the second 6.
    const FrameId two = UiErrorFrameCreateByCode(m_parent, 3, UI_ERROR_TWO_BUTTONS);
    EXPECT_TRUE(FrameHasClass(two, UiErrorTwoButtonProc));
    FrameSendMessage(FrameGetChild(FrameGetChild(two, 0), DLG_MSG_CHILD_BTN_5), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_notes, std::vector<u32>({UI_ERROR_NOTIFY_FIRST}));
    EXPECT_FALSE(FrameIsValid(two));

    // 14: the log-in dialog again (the re-authentication dialog, which
    // reads the remembered security name), its notifications swapped.
    s_notes.clear();
    ParamReset();
    ParamParseArguments(u"-prefresetlocal");
    PrefInitialize();
    const FrameId retry = UiErrorFrameCreateByCode(m_parent, 4, UI_ERROR_LOGIN_RETRY);
    EXPECT_TRUE(FrameHasClass(retry, UiLoginRetryProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(retry, 0), ActDlgAuthProc));
    FrameNotifyParent(FrameGetChild(retry, 0), 6, 0, 0);
    EXPECT_EQ(s_notes, std::vector<u32>({7u}));
    EXPECT_FALSE(FrameIsValid(retry));
    PrefTestReset();
    ParamReset();

    // A literal parameter for the rename codes, style 0x80.
    const FrameId named = UiErrorFrameCreateWithParam(m_parent, 5, 25, u"<b>Mira");
    EXPECT_EQ(FrameTestStyles(named, 0xFFFFFFFF), 0x80u);
    const FrameId page = CtlViewGetPage(FrameGetChild(FrameGetChild(named, 0), DLG_MSG_CHILD_TEXT));
    EXPECT_EQ(CodedOf(page), "1240{c1:1273{l1:\"\\<b>Mira\"} l2:\"025\"}");
}

TEST_F(ErrorFrames, ReconnectCountdown) {
    UiReconnectCreate create = {1, TextEncodeId(1234)};
    const FrameId dlg = FrameCreate(m_parent, 0, 6, UiReconnectDlgProc, &create, nullptr);
    ASSERT_TRUE(FrameIsValid(dlg));
    EXPECT_TRUE(FrameTestStyles(dlg, 0x10));
    const FrameId yes = FrameGetChild(dlg, UI_RECONNECT_YES);
    const auto timerText = [&] {
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(dlg, UI_RECONNECT_TIMER), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return Dump(coded.m_data);
    };
    EXPECT_FALSE(FrameIsEnabled(yes));
    EXPECT_EQ(timerText(), "1130{l1:\"00\" l2:\"03\"}");
    const auto tick = [&](float s) {
        FrameMsgTick t = {s, s};
        IFrameSendMessage(IFrameFromId(dlg), FRAME_MSG_TICK, &t, nullptr);
    };
    tick(0.5f);
    EXPECT_EQ(timerText(), "1130{l1:\"00\" l2:\"03\"}");
    tick(0.5f);
    EXPECT_EQ(timerText(), "1130{l1:\"00\" l2:\"02\"}");
    tick(1.75f);
    EXPECT_EQ(timerText(), "1130{l1:\"00\" l2:\"01\"}");
    EXPECT_FALSE(FrameIsEnabled(yes));
    tick(0.25f);
    EXPECT_EQ(FrameGetChild(dlg, UI_RECONNECT_TIMER), 0u) << "no timer after three seconds";
    EXPECT_TRUE(FrameIsEnabled(yes));

    FrameSendMessage(yes, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(FrameGetChild(dlg, UI_RECONNECT_NO), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_notes, std::vector<u32>({UI_ERROR_NOTIFY_CLOSED, UI_ERROR_NOTIFY_FIRST}));
    EXPECT_TRUE(FrameIsValid(dlg)) << "the dialog stays until its parent destroys it";
    FrameDestroy(dlg);
}

// The dialog takes its size and its icon's place from its form,
// "DlgReconnect".
TEST_F(ErrorFrames, ReconnectDialogBindsItsForm) {
    const i32 size[2] = {320, 176};
    const FrameFormCtl icon = {UI_RECONNECT_ICON, 8, 8, 64, 64, FORM_LEFT | FORM_TOP, 0, 0};
    const FrameId holder = FrameCreate(m_parent, 0, 7, ParentProc, nullptr, nullptr);
    FrameRegisterForm(holder, u"DlgReconnect", size, 1, &icon);
    UiReconnectCreate create = {0, TextEncodeId(1234)};
    const FrameId dlg = FrameCreate(m_parent, 0, 6, UiReconnectDlgProc, &create, nullptr);
    ASSERT_TRUE(FrameIsValid(dlg));
    i32 bound[2] = {};
    FrameFormGetDefSize(IFrameFromId(dlg), bound);
    EXPECT_EQ(bound[0], 320);
    EXPECT_EQ(bound[1], 176);
    EXPECT_TRUE(FrameFormHasControl(IFrameFromId(FrameGetChild(dlg, UI_RECONNECT_ICON))));
    FrameDestroy(dlg);
    FrameDestroy(holder);
}

} // namespace
