// The root frame on the synthetic asset pack: started as the client starts
// the interface, driven by the event scheduler, drawn on the software device
// and compared with reviewed golden frames; its keys, its window buttons and
// the web-address warning.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/os/win32/install/ininstall.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/framekey.h"
#include "engine/gr/dx9/dx9enum.h"
#include "engine/frame/framemouse.h"
#include "engine/map/map.h"
#include "engine/services/postproc/postproc.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlimpostor.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "tests/support/snd_test_device.h"
#include "platform/win32/shellexec.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/vx/ui/ui_fixture.h"
#include "tests/support/assetpack_cache.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_models.h"
#include "vx/agentview/agentview.h"
#include "tests/support/mission_state.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatedit.h"
#include "vx/chat/chatlog.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcli.h"
#include "vx/party/partycli.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avshadow.h"
#include "vx/const/const.h"
#include "vx/main/client.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/account/actmotd.h"
#include "vx/ui/ui.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"
#include "vx/ui/uiscreenshot.h"
#include "vx/ui/uistatus.h"

namespace {

// The smallest full screen the preferences keep.
constexpr u32 W = 640, H = 480;

class UiRoot : public UiWorld {
protected:
    void SetUp() override {
        // The archive is the process's default one, filled and opened
        // outside the context.
        m_path = m_dir.Path("Vx.dat");
        ASSERT_TRUE(assetpack_cache::CopyArchive(m_dir.Host("Vx.dat")));
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The root's picture shows the interface over an empty pregame
        // scene: with its models, what shows behind would depend on how many
        // frames the waits below took while the scene's camera moves.
        for (u32 fileId : assetpack::SCENE_MODEL_FILES)
            ASSERT_TRUE(ArchiveIoFileDelete(ArchiveGetIo(m_archive), fileId));
        ArchiveSetDefault(m_archive);
        UiWorld::SetUp();
        // A character on the account keeps the select page up: an empty
        // account goes on to character creation.
        ArrayClear(GcGetAccountState()->characters);
        GcFindOrAddCharacter(u"Fixture Hero");
        // A home region outside the offer's: the page asks the store for no
        // offer, whose answer would depend on the connection earlier tests
        // left behind.
        GcTestSetHomeRegion(4);
        D3d9ControlSetFrameRecord(true);
        // Full screen: the window buttons show.
        PrefSetFlag(PREF_FLAG_WINDOWED, 0);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, W);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, H);
        CallTraceEnable(true);
    }
    void TearDown() override {
        Enter();
        if (m_started)
            UiShutdown();
        CallTraceEnable(false);
        ArrayClear(GcGetAccountState()->characters);
        GcTestSetHomeRegion(0);
        UiWorld::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    void Start() {
        ClientLoginInfo info = {};
        ASSERT_EQ(UiStartup(&info), 1u);
        m_started = true;
        UiCreateRoot();
        m_root = UiTestGetRoot();
        ASSERT_NE(m_root, 0u);
    }

    // Frames of the client's loop until the root's boxes have their texts.
    void Draw(int frames = 4) {
        for (int i = 0; i < frames; ++i)
            Pass(20);
    }
    // Frames of 0.2 s each for about that long.
    void Seconds(float seconds) {
        for (float t = 0; t < seconds; t += 0.2f)
            Pass(200);
    }
    golden::Image Picture() {
        golden::Image image;
        std::vector<uint32_t> argb;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3d9ControlLastFrame(GrDeviceGetWindow(nullptr), &argb, &w, &h));
        image.width = w;
        image.height = h;
        image.argb = argb;
        return image;
    }
    // Runs frames until the markup text of the box has its decoded text (read
    // on another thread: a busy machine takes more frames), then for a second
    // more, in which what fades settles (the box's dimming of the screen
    // behind it, the screen's own fades since the start), so that the
    // picture is the same however many frames the text took.
    void WaitForText(FrameId box) {
        const FrameId text = FindClass(box, CtlTextMlProc);
        ASSERT_NE(text, 0u);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            CArray<char16_t> decoded;
            CtlTextMlGetDecodedText(text, &decoded);
            if (decoded.Count() > 1)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the box's text never arrived";
            Pass(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Draw();
        Seconds(1.0f);
    }
    static FrameId FindClass(FrameId f, FrameProc proc) {
        if (!f || FrameHasClass(f, proc))
            return f;
        for (FrameId c = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, c))
            if (FrameId found = FindClass(c, proc))
                return found;
        return 0;
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    bool m_started = false;
    FrameId m_root = 0;
};

TEST_F(UiRoot, RootWithItsChildrenAndTheUrlWarning) {
    Start();
    EXPECT_EQ(DnStat::s_dnStatEnabled, 1u);
    EXPECT_EQ(UiGameTestGetInstanceCount(), 1u);
    for (i32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN, UI_ROOT_CHILD_GAME})
        EXPECT_NE(FrameGetChild(m_root, code), 0u) << code;
    Draw();
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), W);

    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1);
    UiOpenUrl("https://wiki.kestrane.example/Districts");
    const FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING);
    ASSERT_NE(box, 0u);
    WaitForText(box);
    // The character page's cards glide along their path for as many frames
    // as the waits took; behind the warning they are hidden.
    const FrameId game = FrameGetChild(m_root, UI_ROOT_CHILD_GAME);
    const FrameId pregame = FrameGetChild(game, CONTROL_PREGAME);
    const FrameId select = FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT);
    ASSERT_NE(select, 0u);
    FrameShow(FrameGetChild(select, UI_CHAR_SELECT_CHILD_SELECTOR), 0);
    Pass(20);
    EXPECT_TRUE(golden::Match("root_url_warning", Picture()));
}

// Records the UI messages the root sends about addresses.
std::vector<std::string> g_heardUrls;
int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_URL_DECLINED || hdr.msgId == UI_MSG_URL_LAUNCHED)
        g_heardUrls.push_back((hdr.msgId == UI_MSG_URL_DECLINED ? "declined " : "launched ") +
                          std::string((const char *)msg));
    return FrameCallBaseProc(hdr, msg, out);
}

class UiRootUrl : public UiRoot {
protected:
    void SetUp() override {
        UiRoot::SetUp();
        ShellExecRecordOnly(true);
        ShellExecRecordClear();
        g_heardUrls.clear();
        Start();
        m_listener = FrameCreate(0, 0, 9, ListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_URL_DECLINED);
        FrameSubscribe(m_listener, UI_MSG_URL_LAUNCHED);
    }
    void TearDown() override {
        Enter();
        if (m_listener)
            FrameDestroy(m_listener);
        ShellExecRecordOnly(false);
        ShellExecRecordClear();
        UiRoot::TearDown();
    }
    std::vector<std::string> Opened() {
        std::vector<std::string> opened;
        for (u32 i = 0; i < ShellExecRecordCount(); ++i)
            opened.push_back(ShellExecRecordGet(i));
        return opened;
    }
    FrameId Box() { return FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING); }
    void Press(FrameId box, i32 button) {
        FrameSendMessage(FrameGetChild(box, button), CTLBTN_MSG_CLICK, nullptr, nullptr);
        Draw(1);
    }
    FrameId m_listener = 0;
};

// Each kind of address has its own warning switch: with the wiki's off, a
// wiki page opens at once even when the generic warning is on.
TEST_F(UiRootUrl, WarningSwitchesByKindTable) {
    struct Row {
        const char *url;
        u32 warnGeneric, warnWiki;
        bool box;
    };
    const Row rows[] = {
        {"https://wiki.kestrane.example/A", 1, 0, false},
        {"https://wiki.kestrane.example/A", 0, 1, true},
        {"https://www.kestrane.example/", 1, 0, true},
        {"https://www.kestrane.example/", 0, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.url << " " << row.warnGeneric << row.warnWiki);
        ShellExecRecordClear();
        g_heardUrls.clear();
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, row.warnGeneric);
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, row.warnWiki);
        UiOpenUrl(row.url);
        Draw(1);
        if (row.box) {
            EXPECT_NE(Box(), 0u);
            EXPECT_TRUE(Opened().empty());
            FrameDestroy(Box());
        } else {
            EXPECT_EQ(Box(), 0u);
            EXPECT_EQ(Opened(), std::vector<std::string>{row.url});
            EXPECT_EQ(g_heardUrls, std::vector<std::string>{std::string("launched ") + row.url});
        }
    }
}

// Accepting with the check box on opens the page and turns that kind's
// warning off; cancelling opens nothing and says so.
TEST_F(UiRootUrl, AcceptAndCancelTheWarning) {
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1);
    UiOpenUrl("https://www.kestrane.example/news");
    ASSERT_NE(Box(), 0u);
    Press(Box(), DLG_MSG_CHILD_BTN_2);
    EXPECT_EQ(Box(), 0u) << "the box closes on its choice";
    EXPECT_TRUE(Opened().empty());
    EXPECT_EQ(g_heardUrls, std::vector<std::string>{"declined https://www.kestrane.example/news"});
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);

    g_heardUrls.clear();
    UiOpenUrl("https://www.kestrane.example/news");
    ASSERT_NE(Box(), 0u);
    FrameSendMessage(Box(), DLG_MSG_MSG_SET_CHECKED, (void *)1, nullptr);
    Press(Box(), DLG_MSG_CHILD_BTN_5);
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://www.kestrane.example/news"});
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI), 1u) << "the other kind keeps its warning";

    // A second request replaces an open box.
    UiOpenUrl("https://wiki.kestrane.example/A");
    const FrameId first = Box();
    UiOpenUrl("https://wiki.kestrane.example/B");
    EXPECT_NE(Box(), first);
    EXPECT_FALSE(FrameIdIsValid(first));
}

// Addresses that come from outside (server texts) reach the browser only as
// http or https, whatever the warnings say.
TEST_F(UiRootUrl, OnlyWebAddressesReachTheBrowser) {
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "-help", "/usr/bin/xterm"}) {
        UiOpenUrl(bad);
        Draw(1);
    }
    EXPECT_TRUE(Opened().empty());
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
    UiOpenUrl("file:///etc/passwd");
    ASSERT_NE(Box(), 0u);
    Press(Box(), DLG_MSG_CHILD_BTN_5);
    EXPECT_TRUE(Opened().empty());
}

// A message-of-the-day link is the server's text: after the warning a
// file address is still refused (and logged), a web address opens.
TEST_F(UiRootUrl, MotdLinksTakeTheWarningRoad) {
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
    MotdItemParam param = {u"News",
                           u"<a=1 text=file:///etc/passwd>local</a> <a=2 text=https://www.kestrane.example/news>web</a>",
                           MOTD_TEXT_PLAIN, MOTD_TEXT_PLAIN, 1};
    const FrameId item = FrameCreate(m_root, 0, 4321, MotdItemProc, &param, nullptr);
    ASSERT_NE(item, 0u);
    FrameSetRect(item, MathVec2{0, 0}, MathVec2{400, 200});
    const FrameId body = FrameGetChild(item, MOTD_ITEM_CHILD_BODY);
    ASSERT_NE(body, 0u);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        CArray<char16_t> decoded;
        CtlTextMlGetDecodedText(body, &decoded);
        if (decoded.Count() > 1)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the body's text never arrived";
        Pass(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Draw();
    auto link = [&](u32 anchorId) -> FrameId {
        for (FrameId c = FrameGetRelative(body, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(body, FRAME_RELATION_NEXT_SIBLING, c)) {
            const CtlTextMlAnchorParam *anchor = (const CtlTextMlAnchorParam *)FrameGetUserData(c);
            if (FrameGetControlCode(c) == CTLTEXT_ML_CODE_LINK && anchor && anchor->anchorId == anchorId)
                return c;
        }
        return 0;
    };
    ASSERT_NE(link(1), 0u);
    ASSERT_NE(link(2), 0u);

    LogQueue *queue = LogQueueCreate(0);
    FrameSendMessage(link(1), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    Draw(1);
    ASSERT_NE(Box(), 0u) << "the warning comes first";
    Press(Box(), DLG_MSG_CHILD_BTN_5);
    EXPECT_TRUE(Opened().empty());
    bool refused = false;
    int severity;
    while (const char16_t *line = LogQueueNext(queue, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        refused |= std::u16string(line).find(u"Refused to open 'file:///etc/passwd'") != std::u16string::npos;
    }
    EXPECT_TRUE(refused);
    LogQueueDestroy(queue);

    FrameSendMessage(link(2), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    Draw(1);
    ASSERT_NE(Box(), 0u);
    Press(Box(), DLG_MSG_CHILD_BTN_5);
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://www.kestrane.example/news"});
    FrameDestroy(item);
}

// The interface-hiding key twice gives input and the agents' views back; the
// root's other states answer their queries.
TEST_F(UiRoot, KeysNoticeAndWindowPreferences) {
    Start();
    Draw();
    // The window preferences follow the device.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), W);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y), H);

    CArray<char> trace;
    FrameMsgKey key = {0x48, 0, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT};
    IFrameSendMessage(IFrameFromId(m_root), FRAME_MSG_KEY_DOWN, &key, nullptr);
    IFrameSendMessage(IFrameFromId(m_root), FRAME_MSG_KEY_DOWN, &key, nullptr);
    // Input is back: one more switch-off leaves the count at "off" once.
    EXPECT_FALSE(FrameEnableInput(false));
    EXPECT_TRUE(FrameEnableInput(true));
    key.modifiers = FRAME_MODIFIER_CTRL; // other modifiers: nothing
    IFrameSendMessage(IFrameFromId(m_root), FRAME_MSG_KEY_DOWN, &key, nullptr);
    CallTraceGet(&trace);
    // The game frame's screens note their own steps in between.
    const std::string steps = trace.m_data;
    EXPECT_EQ(steps.rfind("UiStartup SoundSetWindow MapApplyPrefs ModelImpostorsSetBudget ModelEffectsLoad "
                          "UiCreateRoot ",
                          0),
              0u)
        << steps;
    const size_t hidden = steps.find("AvHideViews ");
    ASSERT_NE(hidden, std::string::npos) << steps;
    EXPECT_NE(steps.find("AvShowViews ", hidden), std::string::npos) << steps;
    EXPECT_EQ(steps.find("AvHideViews ", hidden + 1), std::string::npos) << steps;

    u32 notice = 7;
    FrameBroadcast(UI_MSG_QUERY_RESTART_NOTICE, nullptr, &notice);
    EXPECT_EQ(notice, 0u);
    FrameBroadcast(UI_MSG_RESTART_NOTICE, (void *)1, nullptr);
    EXPECT_NE(FrameGetChild(m_root, UI_ROOT_CHILD_RESTART), 0u);
    FrameBroadcast(UI_MSG_QUERY_RESTART_NOTICE, nullptr, &notice);
    EXPECT_EQ(notice, 1u);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_SELECT) << "the game frame's pregame answers";
}

// Every frame the root drives the sound system's update, last of its
// per-frame work.
// Entering the world opens the chat log, which keeps every chat line the
// client shows; whispers wait from the request to leave until the game view
// is back, then show in order.
TEST_F(UiRoot, TheChatLogFollowsThePlayAndTheGameView) {
    Start();
    CommCliPostMessage(2, TextEncodeId(1));
    EXPECT_FALSE(ChatLogIsOpen()) << "not before a character plays";
    u32 playing[2] = {1, 0};
    FrameBroadcast(UI_MSG_PLAYING_CHANGED, playing, nullptr);
    ASSERT_TRUE(ChatLogIsOpen());
    CommCliPostMessage(3, TextEncodeId(2));
    u32 index = 0, channel = 0;
    u64 time = 0;
    const char16_t *line = ChatLogGetEntry(&index, &channel, &time);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::u16string(line), std::u16string(TextEncodeId(2)));
    EXPECT_EQ(channel, 3u);
    EXPECT_EQ(ChatLogGetEntry(&index, &channel, &time), nullptr);

    u32 leave[2] = {0, 0};
    FrameBroadcast(UI_MSG_LEAVE_REQUESTED, leave, nullptr);
    std::vector<u8> whisper(4 + 40 + 12, 0);
    memcpy(whisper.data() + 4, u"Ann", 6);
    memcpy(whisper.data() + 44, u"hello", 10);
    EventPost(m_context, 0, 45, whisper.data(), (u32)whisper.size());
    Pass(0);
    auto lines = [] {
        u32 at = 0, type;
        u64 when;
        u32 n = 0;
        while (ChatLogGetEntry(&at, &type, &when))
            ++n;
        return n;
    };
    EXPECT_EQ(lines(), 1u) << "held back while the view is away";
    FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
    EXPECT_EQ(lines(), 2u) << "shown with the view";
    UiShutdown();
    m_started = false;
    EXPECT_FALSE(ChatLogIsOpen()) << "the root's end is the log's";
}

// The speakers' lines reach the chat log as "speaker: message" texts built
// from their parts; a speaker that is no coded text leaves the line out.
// The sources of the completion names (own guild and members, own party and
// its players) have the entry line rebuild its names.
TEST_F(UiRoot, SpeakerLinesAndTheCompletionNamesSources) {
    Start();
    u32 playing[2] = {1, 0};
    FrameBroadcast(UI_MSG_PLAYING_CHANGED, playing, nullptr);
    ASSERT_TRUE(ChatLogIsOpen());
    const std::u16string message = TextEncodeId(5);
    const std::u16string agentName = TextEncodeId(6);
    CharCliOnPlayerName(3, u"Pia Player");
    ASSERT_NE(CharCliPlayerGetName(3), nullptr);
    const std::u16string playerName = CharCliPlayerGetName(3);
    auto speaker = [&](u32 textId, u32 type, const std::u16string &who) {
        return std::u16string(
            TextEncodeIdParams(textId, type, who.c_str(), TEXT_PARAM_CODED1 + 1, message.c_str(), 0));
    };
    const std::u16string tagged =
        TextEncodeIdParams(2067, TEXT_PARAM_STR1, u"Ann", TEXT_PARAM_STR1 + 1, u"TAG", 0);

    CharUiAgentChat agent = {2, message.c_str(), agentName.c_str(), 40, 0};
    CharUiAgentChat badAgent = {2, message.c_str(), u"plain", 40, 0};
    CharUiNamedChat named = {3, message.c_str(), u"Ann", u"TAG"};
    CharUiNamedChat untagged = {3, message.c_str(), u"Ann", u""};
    CharUiPlayerChat player = {11, message.c_str(), 3};
    CharUiPlayerChat nameless = {11, message.c_str(), 9};
    struct Case {
        u32 msgId;
        void *payload;
        bool observer;
        u32 channel;
        std::u16string line; // empty: not logged
    } cases[] = {
        {UI_MSG_AGENT_CHAT, &agent, false, 2, speaker(1643, TEXT_PARAM_CODED1, agentName)},
        {UI_MSG_AGENT_CHAT, &badAgent, false, 2, u""},
        {UI_MSG_NAMED_CHAT, &named, false, 3, speaker(1643, TEXT_PARAM_CODED1, tagged)},
        {UI_MSG_NAMED_CHAT, &untagged, false, 3, speaker(1643, TEXT_PARAM_STR1, u"Ann")},
        {UI_MSG_PLAYER_CHAT, &player, false, 11, speaker(1643, TEXT_PARAM_CODED1, playerName)},
        {UI_MSG_PLAYER_CHAT, &player, true, 11, speaker(1644, TEXT_PARAM_CODED1, playerName)},
        {UI_MSG_PLAYER_CHAT, &nameless, false, 11, u""},
    };
    // The log's lines, oldest first.
    auto logged = [] {
        std::vector<std::pair<u32, std::u16string>> lines;
        u32 at = 0, channel = 0;
        u64 time = 0;
        while (const char16_t *line = ChatLogGetEntry(&at, &channel, &time))
            lines.push_back({channel, line});
        return lines;
    };
    for (const Case &c : cases) {
        MissionStateSetObserver(c.observer);
        const size_t before = logged().size();
        FrameBroadcast(c.msgId, c.payload, nullptr);
        const auto lines = logged();
        if (c.line.empty()) {
            EXPECT_EQ(lines.size(), before) << std::hex << c.msgId;
            continue;
        }
        ASSERT_EQ(lines.size(), before + 1) << std::hex << c.msgId;
        EXPECT_EQ(lines.back().second, c.line) << std::hex << c.msgId << " observer " << c.observer;
        EXPECT_EQ(lines.back().first, c.channel);
    }
    MissionStateSetObserver(false);

    // Each source message rebuilds the names: the own name left out, then
    // not, tells each rebuild from none.
    static u32 s_announced;
    s_announced = 0;
    const FrameId listener = FrameCreate(0, 0, 0x7F00, [](const FrameMsgHdr &hdr, void *, void *) -> int {
        if (hdr.msgId == UI_MSG_CHAT_NAMES_CHANGED)
            ++s_announced;
        return 0;
    }, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_CHAT_NAMES_CHANGED);
    MissionCliSetPlayerName(u"Someone");
    ChatEditEnableNames();
    ChatEditAddWhisperName(u"Hero");
    const u32 sources[] = {UI_MSG_GUILD_OWN_CHANGED,    UI_MSG_GUILD_OWN_CLEARED,  UI_MSG_GUILD_MEMBER_ADDED,
                           UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_UPDATED, UI_MSG_PARTY_OWN_SET,
                           UI_MSG_PARTY_PLAYER_ADDED,   UI_MSG_PARTY_PLAYER_REMOVED};
    u32 heard = s_announced;
    bool hero = false;
    for (u32 msgId : sources) {
        hero = !hero;
        MissionCliSetPlayerName(hero ? u"Hero" : u"Someone");
        EXPECT_EQ(s_announced, heard) << "no rebuild before the message " << std::hex << msgId;
        u32 payload[8] = {};
        FrameBroadcast(msgId, payload, nullptr);
        EXPECT_EQ(s_announced, heard + 1) << std::hex << msgId;
        heard = s_announced;
    }
    ChatEditDisableNames();
    MissionCliSetPlayerName(u"");
    FrameDestroy(listener);
    UiShutdown();
    m_started = false;
}

TEST_F(UiRoot, FramesDriveTheSoundUpdate) {
    SndTestDevice device;
    SndTestSession session(&device, SND_DEVICE_FMOD);
    Start();
    Draw();
    const size_t updates = device.Count("Update");
    EXPECT_GE(updates, 1u);
    const u32 clock = SoundGetTimeMs();
    Draw();
    EXPECT_GT(device.Count("Update"), updates);
    EXPECT_GE(SoundGetTimeMs() - clock, 20u);
    UiShutdown();
    m_started = false;
}

// The rating notice comes a second after the character selection shows, for
// players of home region 1 with the notice's flag, and fades out on its own.
TEST_F(UiRoot, RatingNoticeTable) {
    Start();
    struct Row {
        i32 home;
        u32 flag;
        bool shown;
    };
    const Row rows[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "home " << row.home << " flag " << row.flag);
        GcTestSetHomeRegion(row.home);
        PrefSetFlag(18, row.flag);
        FrameBroadcast(UI_MSG_CHAR_SELECT_SHOWN, nullptr, nullptr);
        Seconds(0.8f);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_RATING), 0u);
        Seconds(0.4f);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_RATING) != 0, row.shown);
        Seconds(4); // shown for 3.5 s, then a fade of 0.25 s
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_RATING), 0u);
        FrameBroadcast(UI_MSG_PREGAME_CREATED, nullptr, nullptr);
    }
    GcTestSetHomeRegion(0);
}

// The debug key switches the device's debug drawing; the restore button
// takes the full screen to a window, whose frame hides the window buttons and
// whose mode the preferences follow.
TEST_F(UiRoot, DebugKeyAndWindowButtons) {
    Start();
    Draw();
    FrameMsgKey key = {0x29, 0, FRAME_MODIFIER_SHIFT};
    IFrameSendMessage(IFrameFromId(m_root), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    Draw(2);
    IFrameSendMessage(IFrameFromId(m_root), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);

    const FrameId restore = FrameGetChild(m_root, UI_ROOT_CHILD_BTN_RESTORE);
    EXPECT_TRUE(FrameIsShown(restore)) << "shown in full screen";
    FrameSendMessage(restore, CTLBTN_MSG_CLICK, nullptr, nullptr);
    Draw(2);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    for (i32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        EXPECT_FALSE(FrameIsShown(FrameGetChild(m_root, code))) << code;
}

// The interface's copy of the log-in information keeps the password only
// until the run ends.
TEST_F(UiRoot, PasswordCopyIsWipedAtShutdown) {
    ClientLoginInfo info = {};
    const std::u16string secret = u"hunter2";
    secret.copy(info.m_password, secret.size());
    ASSERT_EQ(UiStartup(&info), 1u);
    m_started = true;
    EXPECT_EQ(std::u16string(UiGetLoginInfo()->m_password), secret);
    UiShutdown();
    m_started = false;
    for (char16_t ch : UiGetLoginInfo()->m_password)
        EXPECT_EQ(ch, 0);
}

// The start hands the log-in information's scene, shadow and sound settings
// and the camera preferences to their systems, gives the sound system the
// device's window and makes the impostor sheets and effect table; the end
// takes the window, post-processing and the sheets back.
TEST_F(UiRoot, StartupHandsOnTheSettingsAndShutdownTakesThemBack) {
    struct Row {
        u32 postProcess, reflections, terrain, noLod, shadows;
        u32 volumes[6]; // master, music, background, effect, dialogue, interface
        u32 quality, stereo, hardware3d, eax, focus;
        u32 fov, rotation;
    };
    const Row rows[] = {
        {1, 2, 3, 1, 3, {80, 50, 40, 30, 20, 10}, 3, 1, 1, 1, 1, 70, 150},
        {0, 0, 1, 0, 0, {100, 100, 0, 100, 0, 100}, 1, 0, 0, 0, 0, 50, 25},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.postProcess);
        // One interface per event context: each row in a fresh one.
        if (&row != rows) {
            TearDown();
            SetUp();
        }
        PostProcShutdown();
        MapDestroy();
        IMapResetPrefs();
        // Settings no preference gives, so that the ones applied show.
        GmCamSetFov(1);
        GmCamSetRotateSpeed(0);
        ManagerResetHideCounter();
        AvShadowSetQuality(2);
        SoundTestReset();
        IMdlImpostorsResetForTests();
        PrefSetValue(PREF_VALUE_CAMERA_FOV, row.fov);
        PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, row.rotation);
        ClientLoginInfo info = {};
        info.m_postProcess = row.postProcess;
        info.m_reflections = row.reflections;
        info.m_terrainQuality = row.terrain;
        info.m_noLod = row.noLod;
        info.m_shadowQuality = row.shadows;
        info.m_volMaster = row.volumes[0];
        info.m_volMusic = row.volumes[1];
        info.m_volBackground = row.volumes[2];
        info.m_volEffect = row.volumes[3];
        info.m_volDialog = row.volumes[4];
        info.m_volUi = row.volumes[5];
        info.m_soundQuality = row.quality;
        info.m_optimizeStereo = row.stereo;
        info.m_hardware3d = row.hardware3d;
        info.m_eaxReverb = row.eax;
        info.m_soundGlobalFocus = row.focus;
        ASSERT_EQ(UiStartup(&info), 1u);
        m_started = true;

        EXPECT_EQ(PostProcIsInitialized(), row.postProcess);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), row.reflections);
        EXPECT_EQ(MapGetPref(MAP_PREF_TERRAIN_QUALITY), row.terrain);
        EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), row.noLod);
        EXPECT_EQ(IMapGetPrefsApplyCount(), 1u);
        EXPECT_NEAR(GmCamGetFovSetting() * 180 / 3.14159265f, (float)row.fov, 1e-4);
        EXPECT_FLOAT_EQ(GmCamGetRotateSpeed(), row.rotation / 100.0f);
        EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), row.shadows);
        // Each type sounds at its volume under the master scale, which the
        // sound system applies at its next fade step.
        SoundUpdate();
        PlatformClockAdvance(SoundGetFadeStepMs());
        SoundUpdate();
        const u32 types[5] = {SND_TYPE_MUSIC, SND_TYPE_BACKGROUND, SND_TYPE_EFFECT, SND_TYPE_DIALOG, SND_TYPE_UI};
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(SoundGetTypeAttenuation(types[i]), SoundVolumeToAttenuation(row.volumes[0] / 100.0f) +
                                                             SoundVolumeToAttenuation(row.volumes[i + 1] / 100.0f))
                << types[i];
        EXPECT_EQ(SoundGetQuality(), row.quality);
        EXPECT_EQ((u32)SoundGetOptimizeStereo(), row.stereo);
        EXPECT_EQ((u32)SoundGetHardware3d(), row.hardware3d);
        EXPECT_EQ((u32)SoundGetEax(), row.eax);
        EXPECT_EQ((u32)SoundGetGlobalFocus(), row.focus);
        EXPECT_NE(SoundGetWindow(), nullptr);
        EXPECT_EQ(SoundGetWindow(), GrDeviceGetWindow(nullptr));
        EXPECT_EQ(IMdlImpostorsBudgetAsked(), 1u);
        EXPECT_EQ(IModelEffectsFileId(), 206255u);

        UiShutdown();
        m_started = false;
        EXPECT_EQ(SoundGetWindow(), nullptr);
        EXPECT_EQ(PostProcIsInitialized(), 0u);
        EXPECT_EQ(IMdlImpostorsBudgetAsked(), 0u);
    }
}

// The root's commands come through its key registrations with no frame
// focused: the screenshot key prepares a picture that the end of the next
// frame takes (with Shift, the agents' marks hidden meanwhile), and the
// interface key with Ctrl and Shift hides the interface.
TEST_F(UiRoot, CommandKeysReachTheRootAndTheScreenshotFollowsTheNextFrame) {
    file_test::TempDir docs;
    ScopedEnv env{"XDG_DOCUMENTS_DIR", docs.host};
    ManagerResetHideCounter();
    AvShadowSetQuality(2);
    Start();
    Draw();
    auto press = [](u32 key, u32 modifiers) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&hdr, &ev);
        hdr.id = EVENT_KEY_UP;
        FrameOnKeyUp(&hdr, &ev);
    };
    ASSERT_EQ(FrameGetFocus(), 0u);
    char16_t userData[PATH_MAX_CHARS];
    InInstallGetUserDataPath(userData, PATH_MAX_CHARS);
    std::string screens;
    for (const char16_t *c = userData; *c; ++c)
        screens += *c == u'\\' ? '/' : (char)*c;
    screens += "/Screens/";

    press(0xAE, 0);
    EXPECT_TRUE(UiScreenshotIsPrepared());
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 0u) << "the interface stays in the picture";
    Draw(1);
    EXPECT_FALSE(UiScreenshotIsPrepared());
    EXPECT_TRUE(std::filesystem::exists(screens + "vx001.jpg")) << screens;

    press(0xAE, FRAME_MODIFIER_SHIFT);
    EXPECT_TRUE(UiScreenshotIsPrepared());
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 1u) << "the interface-free variant";
    Draw(1);
    EXPECT_FALSE(UiScreenshotIsPrepared());
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 0u);
    EXPECT_TRUE(std::filesystem::exists(screens + "vx002.jpg"));
    Draw(1);
    EXPECT_FALSE(std::filesystem::exists(screens + "vx003.jpg")) << "one picture per key";

    press(0x48, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT);
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 1u);
    press(0x48, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT);
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 0u);
}

// The root is the one frame at the top: a second one is a fault.
TEST_F(UiRoot, SecondRootAsserts) {
    Start();
    EXPECT_DEATH(UiCreateRoot(), "!s_count\\+\\+");
}

// An adapter the user declines ends the start with the question's texts.
TEST_F(UiRoot, DeclinedAdapterEndsTheStart) {
    D3DADAPTER_IDENTIFIER9 id = D3d9ControlGetIdentifier();
    id.VendorId = 0x10DE;
    id.DeviceId = 0x20;
    D3d9ControlSetIdentifier(id);
    Dx9AdapterEnumerate(); // the adapters are read once per binding
    AlertTestSetAnswer(0);
    ClientLoginInfo info = {};
    EXPECT_EQ(UiStartup(&info), 0u);
    CArray<char> trace;
    CallTraceGet(&trace);
    EXPECT_STREQ(trace.m_data, "UiStartup AlertAskYesNo ");
    EXPECT_EQ(AlertTestGetLastUrlId(), 2u);
    EXPECT_STREQ(AlertTestGetLastText(), ConstTextEmbGet(57));
    D3d9ControlReset();
    Dx9AdapterEnumerate();
}

} // namespace
