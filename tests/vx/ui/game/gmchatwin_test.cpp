// The chat window in the game view, driven by the player's keys and typed
// characters through the frame system's routing, with what goes out read
// from the in-memory game channel: the tab keys with Shift in an empty and a
// non-empty entry, lines typed with their own designator on the whisper tab,
// the client's own commands (report, wiki, help) and the game masters' ones,
// Enter and Escape in both open states, the history, a window made anew,
// the guild tabs lost, the first visit to an outpost and an inserted text
// that would not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services/url.h"
#include "engine/controls/ctledit.h"
#include "base/os/win32/osinput.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/support/chat_posts.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatedit.h"
#include "vx/chat/chatlog.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/ui.h"

namespace gmchatwin_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 OUTPOST = 0, GAME_MAP = 1;
constexpr u32 KEY_A = 65, KEY_1 = 49, KEY_2 = 50, KEY_3 = 51, KEY_ENTER = 20, KEY_ESCAPE = 9, KEY_UP = 31;
constexpr u32 FLAG_OUTPOST_HINT = 47;

// The UI messages the window broadcasts, as a frame subscribed to them sees
// them.
class Broadcasts {
public:
    struct Seen {
        u32 msgId;
        std::u16string text;
        std::string url;
    };
    void Start() {
        s_seen.clear();
        m_frame = FrameCreate(0, 0, 2, Listen, nullptr, nullptr);
        for (u32 id : {(u32)UI_MSG_OPEN_VOTE, (u32)UI_MSG_EXAMINE_TARGET, (u32)UI_MSG_EXAMINE_TOGGLE,
                       (u32)UI_MSG_OPEN_HELP_GUIDE, (u32)UI_MSG_OPEN_URL})
            FrameSubscribe(m_frame, id);
    }
    void Stop() {
        if (m_frame)
            FrameDestroy(m_frame);
        m_frame = 0;
    }
    static std::vector<Seen> Take() {
        std::vector<Seen> out;
        out.swap(s_seen);
        return out;
    }

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        Seen seen = {hdr.msgId, {}, {}};
        if (hdr.msgId == UI_MSG_OPEN_VOTE)
            seen.text = ((const CharUiVote *)msg)->text;
        else if (hdr.msgId == UI_MSG_OPEN_URL)
            seen.url = (const char *)msg;
        else if (hdr.msgId < FRAME_MSG_UI)
            return 0;
        s_seen.push_back(seen);
        return 0;
    }
    static inline std::vector<Seen> s_seen;
    FrameId m_frame = 0;
};

struct Line {
    u32 agent;
    std::u16string text;
    bool operator==(const Line &other) const { return agent == other.agent && text == other.text; }
};
void PrintTo(const Line &line, std::ostream *os) {
    *os << "{" << line.agent << ", \"" << std::string(line.text.begin(), line.text.end()) << "\"}";
}

class ChatWindow : public ui_screen::ScreenFixture {
protected:
    ChatWindow() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        // The forms the root loads at start-up, the chat window's among them.
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(UI_FILE_FORMS, forms);
        FrameLoadForms(forms);
        MissionStateReset();
        ChatLogInit();
        m_conn.Open(false);
        CommCliReset();
        m_posts.Start();
        m_broadcasts.Start();
        PrefSetFlag(FLAG_OUTPOST_HINT, 0);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        m_broadcasts.Stop();
        m_posts.Stop();
        CommCliReset();
        m_conn.Close();
        ChatLogClear();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The game view made (anew), with its chat window.
    void Enter(u32 mapKind = GAME_MAP) {
        if (m_view)
            FrameDestroy(m_view);
        MissionStateSetMap(MAP_ID, mapKind);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        ASSERT_NE(Chat(), 0u);
    }
    // The window opened for typing on a tab, the entry focused.
    void OpenOn(u32 tab, u32 state = GM_CHAT_STATE_TYPING) {
        PrefSetValue(PREF_VALUE_CHAT_STATE, state);
        PrefSetValue(PREF_VALUE_CHAT_TAB, tab);
        Enter();
        FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
        ASSERT_EQ(FrameGetFocus(), Entry());
    }

    FrameId Chat() const { return FrameGetChild(m_view, CONTROL_GMVIEW_CHAT); }
    FrameId Entry() const { return FrameGetChild(Chat(), GM_CHAT_CHILD_MESSAGE); }
    FrameId NameLine() const { return FrameGetChild(Chat(), GM_CHAT_CHILD_NAME); }
    static std::u16string Text(FrameId edit) {
        char16_t text[256] = {};
        FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT, (void *)(unsigned_ptr)256, text);
        return text;
    }
    bool Closed() const {
        u32 closed = 2;
        FrameSendMessage(Chat(), GM_CHAT_MSG_IS_CLOSED, nullptr, &closed);
        return closed == 1;
    }

    // Keys and characters as the event context hands them on: a key goes
    // down, the character it types (if any) follows, the key comes up.
    static void Key(u32 key, u32 modifiers = 0, char16_t typed = 0) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr down = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&down, &ev);
        if (typed) {
            EventChar ch = {typed, 0, modifiers};
            EventHdr hdr = {0, EVENT_CHAR, sizeof(ch), &stop, nullptr};
            FrameOnChar(&hdr, &ch);
        }
        EventHdr up = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&up, &ev);
    }
    // A click in the middle of a frame.
    void Click(FrameId f) {
        Frame(0);
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen = {0, 0};
        FrameGetScreenSize(&screen);
        const float u = (r.x0 + r.x1) / 2 / screen.x, v = (r.y0 + r.y1) / 2 / screen.y;
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
        Frame(0);
    }
    // Text typed on the letter keys.
    static void Type(const std::u16string &text) {
        for (char16_t c : text)
            Key(KEY_A, 0, c);
    }
    static void Say(const std::u16string &text) {
        Type(text);
        Key(KEY_ENTER);
    }

    // The chat lines (107) that went out since the last call.
    std::vector<Line> Sent() {
        const std::vector<u8> bytes = m_conn.Sent();
        std::vector<Line> lines;
        size_t at = 0;
        auto word = [&](size_t size) {
            u32 v = 0;
            for (size_t i = 0; i < size && at < bytes.size(); ++i)
                v |= (u32)bytes[at++] << (8 * i);
            return v;
        };
        while (at + 2 <= bytes.size()) {
            const u32 id = word(2);
            if (id != COMM_MSG_CLI_CHAT) {
                ADD_FAILURE() << "message " << id << " sent";
                break;
            }
            Line line = {word(4), {}};
            const u32 count = word(2);
            for (u32 i = 0; i < count; ++i)
                line.text += (char16_t)word(2);
            lines.push_back(line);
        }
        return lines;
    }

    FrameId m_view = 0;
    GameChannelDouble m_conn;
    ChatPosts m_posts;
    Broadcasts m_broadcasts;
};

using Lines = std::vector<Line>;

// Shift and the tab key of the local channel in an empty entry on the trade
// tab switch to the local tab, and the "!" the key types next never reaches
// the entry; with text in the entry the same key types "!" on the trade tab.
TEST_F(ChatWindow, ShiftDigitSwitchesTabsOnlyInAnEmptyEntry) {
    OpenOn(3);
    Key(KEY_1, FRAME_MODIFIER_SHIFT, u'!');
    EXPECT_EQ(Text(Entry()), u"");
    EXPECT_EQ(FrameGetFocus(), Entry());
    Say(u"hi");
    EXPECT_EQ(Sent(), (Lines{{0, u"!hi"}}));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_TAB), 0u);

    OpenOn(3);
    Type(u"wts");
    Key(KEY_1, FRAME_MODIFIER_SHIFT, u'!');
    EXPECT_EQ(Text(Entry()), u"wts!");
    Key(KEY_ENTER);
    EXPECT_EQ(Sent(), (Lines{{0, u"#wts!"}}));
}

// On the whisper tab a line goes out with the name, unless it begins with
// a designator of its own: "!" sends it to the local channel without the
// name.
TEST_F(ChatWindow, TheWhisperTabAddsTheNameUnlessTheLineHasItsOwnDesignator) {
    OpenOn(0);
    FrameBroadcast(UI_MSG_CHAT_WHISPER_TO, (void *)u"Ann Vale", nullptr);
    EXPECT_EQ(Text(NameLine()), u"Ann Vale");
    EXPECT_EQ(FrameGetFocus(), Entry());
    Say(u"Well met!");
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
    Say(u"!hello all");
    EXPECT_EQ(Sent(), (Lines{{0, u"\"Ann Vale,Well met!"}, {0, u"!hello all"}}));
}

// "/report" alone on the whisper tab with a name opens the vote dialog for
// that name; with a reason after it or on another tab it goes to the server
// as typed. "/help" and "/wiki" stay in the client.
TEST_F(ChatWindow, ClientCommandsRunOnlyWhenTheyFit) {
    struct Case {
        const char *what;
        bool whisper;
        std::u16string typed;
        Lines sent;
        u32 broadcast; // 0: none
    } cases[] = {
        {"report on the whisper tab", true, u"/report", {}, UI_MSG_OPEN_VOTE},
        {"report with a reason", true, u"/report spam", {{0, u"/report spam"}}, 0},
        {"report on the team tab", false, u"/report", {{0, u"/report"}}, 0},
        {"help", false, u"/help", {}, UI_MSG_OPEN_HELP_GUIDE},
        {"help in German", false, u"/hilfe", {}, UI_MSG_OPEN_HELP_GUIDE},
        {"a word of the wrong case", false, u"/Help", {{0, u"/Help"}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenOn(2);
        if (c.whisper)
            FrameBroadcast(UI_MSG_CHAT_WHISPER_TO, (void *)u"Ann Vale", nullptr);
        Broadcasts::Take();
        Say(c.typed);
        EXPECT_EQ(Sent(), c.sent);
        const std::vector<Broadcasts::Seen> seen = Broadcasts::Take();
        if (!c.broadcast) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].msgId, c.broadcast);
        if (c.broadcast == UI_MSG_OPEN_VOTE) {
            EXPECT_EQ(seen[0].text, u"Ann Vale");
        }
    }
}

// The wiki command opens only the wiki's own address, the search text
// percent-encoded and the whole address cut to 256 characters, through the
// root's question to the player; nothing goes to the server.
TEST_F(ChatWindow, TheWikiCommandOpensAnEncodedAddressThroughThePlayersQuestion) {
    OpenOn(0);
    Say(u"/wiki lake & \"wolves\"");
    std::vector<Broadcasts::Seen> seen = Broadcasts::Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msgId, (u32)UI_MSG_OPEN_URL);
    EXPECT_NE(seen[0].url.find("search=lake+%26+%22wolves%22"), std::string::npos) << seen[0].url;
    EXPECT_EQ(seen[0].url.find_first_of(" \"&<>"), std::string::npos) << seen[0].url;

    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
    Say(u"/wiki " + std::u16string(110, u'%'));
    seen = Broadcasts::Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LT(seen[0].url.size(), (size_t)URL_MAX_CHARS);

    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
    Say(u"/wiki");
    seen = Broadcasts::Take();
    ASSERT_EQ(seen.size(), 1u);
    char home[URL_MAX_CHARS];
    UrlGet(GM_CHAT_WIKI_URL_ID, URL_MAX_CHARS, home);
    EXPECT_EQ(seen[0].url, home);
    EXPECT_TRUE(Sent().empty());
}

// The game masters' commands follow the server's player flags: for a
// player they are lines like any other, and a command in a line that came
// from the server runs nothing. Without a manual target
// "/.examine" goes to the server even from a game master (the cases with a
// target: tests/vx/agentview/gmchatwin_target_test.cpp).
TEST_F(ChatWindow, GameMasterCommandsFollowThePlayerFlags) {
    struct Case {
        const char *what;
        u32 gameMaster;
        std::u16string typed;
        Lines sent;
        u32 broadcast;
    } cases[] = {
        {"game master, toggle", 1, u"/.toggleexamine", {}, UI_MSG_EXAMINE_TOGGLE},
        {"game master without a target", 1, u"/.examine", {{0, u"/.examine"}}, 0},
        {"player, toggle", 0, u"/.toggleexamine", {{0, u"/.toggleexamine"}}, 0},
        {"player, dump", 0, u"/.chatDump", {{0, u"/.chatDump"}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenOn(0);
        MissionStateSetGameMaster(c.gameMaster);
        Broadcasts::Take();
        Say(c.typed);
        EXPECT_EQ(Sent(), c.sent);
        const std::vector<Broadcasts::Seen> seen = Broadcasts::Take();
        ASSERT_EQ(seen.size(), c.broadcast ? 1u : 0u);
        if (c.broadcast) {
            EXPECT_EQ(seen[0].msgId, c.broadcast);
        }
    }

    // A command in a line from the server, to a game master, runs nothing.
    OpenOn(0);
    MissionStateSetGameMaster(1);
    Broadcasts::Take();
    const std::u16string words = TextEncodeIdParams(8, TEXT_PARAM_STR1, u"/.toggleexamine", 0u);
    EXPECT_EQ(m_conn.Receive(GameWire().U16(93).Text(words)), 1u);
    EXPECT_EQ(m_conn.Receive(GameWire().U16(94).U16(0).U8(3)), 1u);
    ChatReceiveWhisper(u"Ann Vale", u"/.toggleexamine");
    Frame(0);
    EXPECT_TRUE(Broadcasts::Take().empty());
    EXPECT_TRUE(Sent().empty());
}

// Enter on an empty entry sends nothing and drops the focus; in state 2 it
// also closes the window, in state 1 the window stays open. Escape does the
// same with text in the entry, which is dropped.
TEST_F(ChatWindow, EnterAndEscapeCloseOnlyTheTypingState) {
    struct Case {
        u32 state;
        u32 key;
        std::u16string typed;
        bool closed;
    } cases[] = {
        {GM_CHAT_STATE_TYPING, KEY_ENTER, u"", true},
        {GM_CHAT_STATE_OPEN, KEY_ENTER, u"", false},
        {GM_CHAT_STATE_TYPING, KEY_ENTER, u"   ", true},
        {GM_CHAT_STATE_TYPING, KEY_ESCAPE, u"draft", true},
        {GM_CHAT_STATE_OPEN, KEY_ESCAPE, u"draft", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " key " << c.key);
        OpenOn(0, c.state);
        ASSERT_FALSE(Closed());
        Type(c.typed);
        Key(c.key);
        EXPECT_EQ(Closed(), c.closed);
        EXPECT_EQ(FrameGetFocus(), 0u);
        EXPECT_EQ(Text(Entry()), u"");
        EXPECT_TRUE(Sent().empty());
    }
}

// Up with no history keeps the half-typed text; after a line was sent it
// brings that line back.
TEST_F(ChatWindow, UpRecallsSentLinesAndLeavesTheEntryWithoutHistory) {
    OpenOn(0, GM_CHAT_STATE_OPEN);
    Type(u"draft");
    Key(KEY_UP);
    EXPECT_EQ(Text(Entry()), u"draft");
    Key(KEY_ENTER);
    FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
    Key(KEY_UP);
    EXPECT_EQ(Text(Entry()), u"draft");
    EXPECT_EQ(Sent(), (Lines{{0, u"!draft"}}));
}

// A window made again (a map change) shows the half-typed text and the
// whisper name, and gives the focus back to the line that had it.
TEST_F(ChatWindow, AWindowMadeAgainKeepsTextNameAndFocus) {
    OpenOn(0);
    FrameBroadcast(UI_MSG_CHAT_WHISPER_TO, (void *)u"Ann Vale", nullptr);
    Type(u"meet me by the");
    Enter();
    EXPECT_EQ(Text(Entry()), u"meet me by the");
    EXPECT_EQ(Text(NameLine()), u"Ann Vale");
    EXPECT_EQ(FrameGetFocus(), Entry());
    EXPECT_FALSE(Closed());
    Type(u" lake");
    Key(KEY_ENTER);
    EXPECT_EQ(Sent(), (Lines{{0, u"\"Ann Vale,meet me by the lake"}}));
}

// Losing the guild while one of the two guild tabs is selected moves the
// window to the first tab it may use, and the tab keys of the guild tabs do
// nothing until a guild is known again.
TEST_F(ChatWindow, ALostGuildMovesTheWindowOffTheGuildTabs) {
    for (u32 tab : {1u, 2u}) {
        SCOPED_TRACE(tab);
        OpenOn(tab);
        FrameBroadcast(UI_MSG_GUILD_OWN_CLEARED, nullptr, nullptr);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_TAB), 0u);
        FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
        Say(u"here");
        EXPECT_EQ(Sent(), (Lines{{0, u"!here"}}));
    }
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    Key(KEY_2, FRAME_MODIFIER_SHIFT);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_TAB), 0u) << "the guild tab is disabled";
    Key(KEY_3, FRAME_MODIFIER_SHIFT);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_TAB), 3u) << "the trade tab needs no guild";
    FrameBroadcast(UI_MSG_GUILD_OWN_CHANGED, nullptr, nullptr);
    Key(KEY_2, FRAME_MODIFIER_SHIFT);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_TAB), 2u);
}

// The game view's chat keys: the chat key opens the window for typing with
// the entry focused, and the window closes again once the line is sent;
// the chat window key opens it with its tabs and closes it again.
TEST_F(ChatWindow, TheGameViewsKeysOpenAndCloseTheWindow) {
    constexpr u32 KEY_COMMAND_CHAT = 136, KEY_COMMAND_CHAT_WINDOW = 161;
    PrefSetValue(PREF_VALUE_CHAT_STATE, GM_CHAT_STATE_CLOSED);
    Enter();
    ASSERT_TRUE(Closed());
    Key(KEY_COMMAND_CHAT);
    EXPECT_FALSE(Closed());
    EXPECT_EQ(FrameGetFocus(), Entry());
    Say(u"hi");
    EXPECT_EQ(Sent(), (Lines{{0, u"!hi"}}));
    EXPECT_TRUE(Closed());

    Key(KEY_COMMAND_CHAT_WINDOW);
    EXPECT_FALSE(Closed());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_STATE), (u32)GM_CHAT_STATE_OPEN);
    Key(KEY_COMMAND_CHAT_WINDOW);
    EXPECT_TRUE(Closed());
}

// The button at the window's corner opens the closed window with its tabs
// and filter boxes and closes it again; a click into the entry line of the
// window opened for typing gives the line the keyboard.
TEST_F(ChatWindow, TheButtonOpensAndClosesTheWindowAndAClickFocusesTheEntry) {
    PrefSetValue(PREF_VALUE_CHAT_STATE, GM_CHAT_STATE_CLOSED);
    Enter();
    ASSERT_TRUE(Closed());
    Click(FrameGetChild(Chat(), GM_CHAT_CHILD_BUTTON));
    EXPECT_FALSE(Closed());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_STATE), (u32)GM_CHAT_STATE_OPEN);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Chat(), GM_CHAT_CHILD_FILTERS)));
    Click(FrameGetChild(Chat(), GM_CHAT_CHILD_BUTTON));
    EXPECT_TRUE(Closed());

    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    Frame(0);
    ASSERT_EQ(FrameGetFocus(), 0u);
    Click(Entry());
    EXPECT_EQ(FrameGetFocus(), Entry());

    // A click on the whisper tab: the name line, empty, gets the keyboard.
    const FrameId tabs = FrameGetChild(Chat(), GM_CHAT_CHILD_TABS);
    Click(FrameGetChild(tabs, ~(i32)CHAT_TAB_WHISPER));
    EXPECT_EQ(FrameGetFocus(), NameLine());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CHAT_TAB), CHAT_TAB_WHISPER);
}

// Text with a character chat cannot carry is marked and named by the
// warning beside the line, and Enter sends nothing until it is gone.
TEST_F(ChatWindow, EnterSendsNothingWhileTheLineHoldsARejectedCharacter) {
    OpenOn(0);
    Type(u"ok \uE000");
    EXPECT_NE(FrameGetChild(Entry(), GM_CHAT_CHILD_WARNING), 0u);
    Key(KEY_ENTER);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Text(Entry()), u"ok \uE000");
    EXPECT_EQ(FrameGetFocus(), Entry());
    Key(CTL_EDIT_KEY_BACKSPACE);
    EXPECT_EQ(FrameGetChild(Entry(), GM_CHAT_CHILD_WARNING), 0u);
    Key(KEY_ENTER);
    EXPECT_EQ(Sent(), (Lines{{0, u"!ok "}}));
}

// The first visit to an outpost opens the window for typing with the hint;
// the first line sent there, even a command, clears the hint for good.
TEST_F(ChatWindow, TheFirstOutpostVisitOpensTheWindowUntilALineIsSent) {
    PrefSetValue(PREF_VALUE_CHAT_STATE, GM_CHAT_STATE_CLOSED);
    PrefSetFlag(FLAG_OUTPOST_HINT, 1);
    Enter(GAME_MAP);
    EXPECT_TRUE(Closed()) << "only outposts";
    Enter(OUTPOST);
    EXPECT_FALSE(Closed());
    FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
    Say(u"/help");
    EXPECT_EQ(PrefGetFlag(FLAG_OUTPOST_HINT), 0u);
    EXPECT_TRUE(Closed());
    Enter(OUTPOST);
    EXPECT_TRUE(Closed());
}

// An inserted text (a template link) is appended while the line stays
// below 121 characters, opening a closed window; one more character and it
// is refused with the notice on the unlogged channel.
TEST_F(ChatWindow, InsertedTextThatWouldReach121CharactersIsRefused) {
    PrefSetValue(PREF_VALUE_CHAT_STATE, GM_CHAT_STATE_CLOSED);
    Enter();
    ASSERT_TRUE(Closed());
    const std::u16string link = u"[Lake;OAKTEMPLATE]";
    FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, (void *)link.c_str(), nullptr);
    EXPECT_FALSE(Closed());
    EXPECT_EQ(Text(Entry()), link);

    const std::u16string fill(120 - link.size() - link.size(), u'a');
    FrameSendMessage(Entry(), CTL_EDIT_MSG_SET_TEXT, (void *)(link + fill).c_str(), nullptr);
    FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, (void *)link.c_str(), nullptr);
    EXPECT_EQ(Text(Entry()).size(), 120u);
    EXPECT_TRUE(m_posts.Posts().empty());

    FrameSendMessage(Entry(), CTL_EDIT_MSG_SET_TEXT, (void *)(link + fill + u"b").c_str(), nullptr);
    FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, (void *)link.c_str(), nullptr);
    EXPECT_EQ(Text(Entry()), link + fill + u"b");
    ASSERT_EQ(m_posts.Count(), 1u);
    EXPECT_EQ(m_posts.Last().channel, CHAT_CHANNEL_UNLOGGED);
    EXPECT_EQ(m_posts.Last().text, std::u16string(TextEncodeId(GM_CHAT_TEXT_TOO_LONG)));
}

// The chat in the game view, open: Ann Vale's whisper on the whisper
// channel and the player's own line (typed, sent, and echoed by the server
// as messages 93 and 94 naming the speaker) in their channels' colours with
// the senders as links, over the tabs and filter boxes, and a half-typed line in the
// local channel's colour. The picture is the window's corner of the screen.
class ChatWindowGolden : public ChatWindow {
protected:
    // The bottom left corner of the screen, where the window sits.
    static golden::Image Corner(const golden::Image &screen, u32 width, u32 height) {
        golden::Image corner;
        corner.width = width;
        corner.height = height;
        for (u32 y = screen.height - height; y < screen.height; ++y)
            corner.argb.insert(corner.argb.end(), screen.argb.begin() + (size_t)y * screen.width,
                               screen.argb.begin() + (size_t)y * screen.width + width);
        return corner;
    }
};

TEST_F(ChatWindowGolden, TheWhisperAndThePlayersOwnLineInTheOpenWindow) {
    constexpr u32 PLAYER = 4, LOCAL = 3, WORDS = 8, SPEAKER_LINE = 1643;
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, 0, noLook, u"Brom Kettle");
    ChatLogSetReady();
    OpenOn(0, GM_CHAT_STATE_OPEN);
    ChatReceiveWhisper(u"Ann Vale", u"Well met, Brom! Meet me by the lake.");
    Say(u"Well met, traveller!");
    EXPECT_EQ(Sent(), (Lines{{0, u"!Well met, traveller!"}}));
    // The server's echo names the speaker by player id, which the client
    // turns into the player's name.
    const std::u16string words = TextEncodeIdParams(WORDS, TEXT_PARAM_STR1, u"Well met, traveller!", 0u);
    const std::u16string echo =
        TextEncodeIdParams(SPEAKER_LINE, TEXT_PARAM_RESOLVE1, PLAYER, TEXT_PARAM_CODED1 + 1, words.c_str(), 0u);
    EXPECT_EQ(m_conn.Receive(GameWire().U16(93).Text(echo)), 1u);
    EXPECT_EQ(m_conn.Receive(GameWire().U16(94).U16(PLAYER).U8(LOCAL)), 1u);
    FrameSendMessage(Chat(), GM_CHAT_MSG_FOCUS, nullptr, nullptr);
    Type(u"Bring the lan");
    SettleUntil([&] { return !Text(Entry()).empty(); });
    // The skill bar beside the window draws art of its own.
    FrameUntilTexturesArrive();

    golden::Image screen;
    Frame(16, &screen);
    EXPECT_TRUE(golden::Match("chat_window_open", Corner(screen, 300, 250)));
}

// The window open for typing on the whisper tab: the name line before the
// entry, a rejected character marked in the entry and the warning beside
// the line, towards the middle of the screen.
TEST_F(ChatWindowGolden, TheWhisperTabWithARejectedCharacter) {
    OpenOn(0);
    FrameBroadcast(UI_MSG_CHAT_WHISPER_TO, (void *)u"Ann Vale", nullptr);
    Type(u"by the lake \uE000");
    ASSERT_NE(FrameGetChild(Entry(), GM_CHAT_CHILD_WARNING), 0u);
    SettleUntil([&] { return !Text(Entry()).empty(); });
    FrameUntilTexturesArrive();
    golden::Image screen;
    Frame(16, &screen);
    EXPECT_TRUE(golden::Match("chat_window_whisper_warning", Corner(screen, 520, 250)));
}

// The call-out key is held while any key the player bound to the call-out
// command is down (the window system's key, through the event context),
// and never while the player observes.
TEST_F(ChatWindow, TheCalloutKeyIsHeldWhileABoundKeyIsDown) {
    constexpr u32 KEY_COMMAND_CALLOUT = 148, ENGINE_KEY_F = 70;
    u32 table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    const std::vector<u32> saved(table, table + KEYS);
    for (u32 &command : table) {
        if (command == KEY_COMMAND_CALLOUT)
            command = 0;
    }
    table[ENGINE_KEY_F] = KEY_COMMAND_CALLOUT;
    FrameSetKeyRemapTable(KEYS, table);
    // The window system's key as the event context translates it.
    auto post = [this](u32 type) {
        OsMsg record = {type, 0, 0, ENGINE_KEY_F, 0, nullptr};
        EventTranslateOsInput(&record, &m_context->m_queue);
        Pass(1);
    };
    EXPECT_FALSE(GmIsCalloutKeyHeld());
    post(OS_MSG_KEY_DOWN);
    EXPECT_TRUE(GmIsCalloutKeyHeld());
    MissionStateSetObserver(1);
    EXPECT_FALSE(GmIsCalloutKeyHeld());
    MissionStateSetObserver(0);
    post(OS_MSG_KEY_UP);
    EXPECT_FALSE(GmIsCalloutKeyHeld());
    FrameSetKeyRemapTable(KEYS, saved.data());
}

// The channel tables the log draws with.
TEST(ChatChannels, ColoursMarginsAndTabs) {
    EXPECT_EQ(GmChatGetChannelTextColor(14), 0xFFE0E0E0u);
    EXPECT_EQ(GmChatGetChannelNameColor(14), 0xFF80C0FFu);
    EXPECT_EQ(GmChatGetChannelTextColor(12), 0xFFFFC4C0u);
    EXPECT_EQ(GmChatGetChannelNameColor(12), 0xFFFFC0C4u);
    EXPECT_EQ(GmChatGetChannelNameColor(COMM_TYPES), 0xFFCCCCCCu);
    EXPECT_EQ(GmChatGetLineBottomMargin(1), 6.0f);
    EXPECT_EQ(GmChatGetLineBottomMargin(0), 2.0f);
    const u32 keys[] = {49, 53, 50, 51, 52, 3};
    const u32 channels[] = {3, 0, 9, 11, 12, 14};
    for (u32 tab = 0; tab < CHAT_TABS; ++tab) {
        EXPECT_EQ(GmChatKeyGetTab(keys[tab]), tab);
        EXPECT_EQ(GmChatTabGetChannel(tab), channels[tab]);
    }
    EXPECT_EQ(GmChatKeyGetTab(54), CHAT_TABS);
    EXPECT_EQ(GmChatTabGetChannel(CHAT_TABS), COMM_TYPES);
}

} // namespace gmchatwin_test
