// The test peer plays the character client's dialog, list and window
// messages against the whole character client in this process, on one
// stepped clock: a dialog with its partner, lists collected and released,
// records and score words, named values and quests, the window openers and
// display requests, what the client logs and ignores, and the reset of
// message 172. What the peer sends, what the interface is told and what
// the client logs make one list, a golden file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcgame.h"

namespace peer_dialog_test {
namespace {

// Joins a scripted peer and the character client through two message connections and two byte
// buffers, and turns what happens into one ordered list of text lines. Three sources write to the
// list: the peer's link log, ListenDialog for interface messages, and CaptureLog for client log
// text. The two plain functions reach the list through s_lines, so it must be set before the frame
// listens and cleared only after the frame is gone. Run steps s_now and carries the bytes both
// ways. The test then checks the client's state and compares the list with a golden file, which
// any change of wording or order here alters.
const u8 KEY[20] = {5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3};
constexpr u32 FRAME_MS = 20;

// Points at the running fixture's m_lines, because ListenDialog and CaptureLog are plain functions
// with no fixture to reach it through. It is null outside SetUp to TearDown.
std::vector<std::string> *s_lines;
// The scenario time in milliseconds, moved on by Run alone. Lines are stamped with it instead of
// real time, so the golden file comes out the same on a slow machine.
u32 s_now;

// %g drops trailing zeros and keeps six significant digits: 2.5 gives "2.5" and 2.0 gives "2".
// Floats that differ only beyond the sixth digit print alike.
std::string Number(float value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)value);
    return text;
}

// "n [a b c]", or "0 null" for a list passed without elements.
std::string List(u32 count, const u32 *values) {
    // The null test comes before the loop, so a null pointer is never read, whatever the count. An
    // empty list with a real pointer prints "0 []", which keeps the two cases apart in the golden
    // file.
    if (!values)
        return std::to_string(count) + " null";
    std::string text = std::to_string(count) + " [";
    for (u32 i = 0; i < count; ++i)
        text += (i ? " " : "") + std::to_string(values[i]);
    return text + "]";
}

// The quotes go around real text only, so a null pointer prints null while an empty text prints a
// pair of quotes.
std::string Text(const char16_t *text) {
    return text ? "\"" + PeerWorldShowText(text) + "\"" : "null";
}

std::string Entry(const CharUiEntry &e) {
    return "{" + std::to_string(e.kind) + " " + std::to_string(e.a) + " " + std::to_string(e.b) + " " +
           std::to_string(e.c) + "}";
}

// The session gives each dialog message its own kind, so a record is read
// by the layout of the message that sends that kind.
std::string DialogRecord(const void *msg) {
    // The same pointer is read first as the common head and then as the layout of its kind. This
    // holds only while those layouts begin with the fields of CharUiDialog.
    const auto *d = (const CharUiDialog *)msg;
    std::string line = "dialog kind " + std::to_string(d->kind) + " agent " + std::to_string(d->agent) + " value " +
                       std::to_string(d->value) + " pending " + std::to_string(d->pending);
    switch (d->kind) {
    case 3: {
        const auto *p = (const CharUiDialogList *)msg;
        return line + " scale " + Number(p->scale) + " rest " + List(p->count, p->values) + " text " +
               Text(p->text) + " first " + std::to_string(p->first);
    }
    case 4: {
        const auto *p = (const CharUiDialogValues *)msg;
        return line + " values " + List(p->count, p->values);
    }
    case 5:
    case 6:
    case 12:
    case 13: {
        const auto *p = (const CharUiDialogWords *)msg;
        return line + " words " + std::to_string(p->a) + " " + std::to_string(p->b) + " " + std::to_string(p->c);
    }
    case 7: {
        const auto *p = (const CharUiDialogFloatValues *)msg;
        return line + " float " + Number(p->value) + " values " + List(p->count, p->values);
    }
    case 10: {
        const auto *p = (const CharUiDialogPairs *)msg;
        line += " pairs " + std::to_string(p->count);
        for (u32 i = 0; i < p->count; ++i)
            line += " {" + std::to_string(p->pairs[i].value) + " " + std::to_string(p->pairs[i].flag) + "}";
        return line;
    }
    // Other kinds print the head alone. A kind that gains a payload needs a case here, or its
    // extra fields stay out of the transcript unnoticed.
    default:
        return line;
    }
}

// The UI messages of the session, with their payloads as the interface
// reads them.
int ListenDialog(const FrameMsgHdr &hdr, void *msg, void *) {
    // Lower ids leave before the payload is touched, as the casts below fit only the messages
    // named in the switch.
    if (hdr.msgId < 0x10000000)
        return 0;
    char id[16];
    // The id stands between two spaces in the finished line. The test's count of " 0x100000b3 "
    // relies on both of them, so keep the trailing space that the next line adds.
    snprintf(id, sizeof(id), "%#x", hdr.msgId);
    std::string line = "ui " + std::to_string(s_now) + " " + id + " ";
    // A view of the payload as plain words, for messages that carry nothing but u32 fields. It is
    // not read here, since some messages have no words behind the pointer.
    const u32 *w = (const u32 *)msg;
    switch (hdr.msgId) {
    case UI_MSG_DIALOG:
        line += DialogRecord(msg);
        break;
    case UI_MSG_DIALOG_VALUE:
        line += "dialog value kind " + std::to_string(w[0]) + " " + std::to_string(w[1]);
        break;
    case UI_MSG_DIALOG_KIND:
        line += "dialog kind " + std::to_string(w[0]);
        break;
    case UI_MSG_DIALOG_PAIR:
        line += "dialog pair kind " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
        break;
    case UI_MSG_LIST: {
        const auto *p = (const CharUiList *)msg;
        line += "list " + std::to_string(p->value) + " " + List(p->count, p->values);
        break;
    }
    case UI_MSG_LIST_PAIRS: {
        const auto *p = (const CharUiListPairs *)msg;
        // One count covers both arrays here, while UI_MSG_LIST_TWO below has a count for each of
        // its lists.
        line += "list pairs " + std::to_string(p->value) + " " + List(p->count, p->values0) + " " +
                List(p->count, p->values1);
        break;
    }
    case UI_MSG_LIST_TWO: {
        const auto *p = (const CharUiListTwo *)msg;
        line += "lists " + std::to_string(p->value) + " " + List(p->count0, p->values0) + " " +
                List(p->count1, p->values1);
        break;
    }
    case UI_MSG_OPEN_SKILL_CAPTURE: {
        const auto *p = (const CharUiListPair *)msg;
        // The second list is printed before the first. Swapping them to look tidy would change the
        // golden file.
        line += "skill capture " + List(p->count1, p->values1) + " " + List(p->count0, p->values0);
        break;
    }
    case UI_MSG_WINDOW214:
        line += "window 214";
        break;
    case UI_MSG_RECORD_LIST: {
        const auto *p = (const CharUiRecordList *)msg;
        line += "records " + std::to_string(p->value) + " " + Text(p->text) + " " + std::to_string(p->count);
        for (u32 i = 0; i < p->count; ++i)
            line += " {" + std::to_string(p->records[i].value) + " " + std::to_string(p->records[i].a) + " " +
                    std::to_string(p->records[i].b) + " " + std::to_string(p->records[i].c) + "}";
        break;
    }
    case UI_MSG_SCORE_LOADED:
        line += "score loaded";
        break;
    case UI_MSG_SCORE_SLICE:
        line += "score slices " + std::to_string(w[0]);
        break;
    case UI_MSG_BLURB_LINE_ADDED: {
        const auto *p = (const CharUiNamedValue *)msg;
        line += "named value " + Text(p->text) + " " + std::to_string(p->value);
        break;
    }
    case UI_MSG_BLURB_CLEARED:
        line += "named values cleared";
        break;
    case UI_MSG_ACCOUNT_PROMOTION_WARNING:
        line += "promotion warning " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
        break;
    case UI_MSG_QUEST_ADDED: {
        const auto *p = (const CharUiQuest *)msg;
        line += "quest " + std::to_string(p->questId) + " " + Text(p->text) + " flags " + std::to_string(p->flags);
        break;
    }
    case UI_MSG_QUEST_MARKED:
        line += "quest marked " + std::to_string(w[0]);
        break;
    case UI_MSG_QUEST_TEXT:
        line += "quest text " + std::to_string(w[0]);
        break;
    case UI_MSG_CONTROLLED_RESET:
        line += "controlled reset";
        break;
    case UI_MSG_OPEN_ACCOUNT_STORAGE:
        line += "account storage " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
        break;
    case UI_MSG_OPEN_AUTO_TOURN:
        line += "auto tourn " + std::to_string(w[0]);
        break;
    case UI_MSG_OPEN_FEAT_BOARD:
        line += "feat board " + std::to_string(w[0]) + " " + std::to_string(w[1]);
        break;
    case UI_MSG_OPEN_HAIR_STYLE:
        line += "hair style";
        break;
    case UI_MSG_OPEN_MERCENARY_ROSTER:
        line += "mercenary roster";
        break;
    case UI_MSG_OPEN_WINDOW45:
        line += "window 45";
        break;
    case UI_MSG_OPEN_SKILL_PLACE:
        line += "skill place " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
        break;
    case UI_MSG_CAMERA_EFFECT: {
        const auto *p = (const CharUiFloats *)msg;
        line += "effect " + Number(p->f1) + " " + Number(p->f2);
        break;
    }
    case UI_MSG_AGENT_CAMERA_EFFECT: {
        const auto *p = (const AvCharCameraMsg *)msg;
        line += "camera effect " + Number(p->strength) + " " + Number(p->seconds) + " agent " +
                std::to_string(p->agentId);
        break;
    }
    case UI_MSG_EFFECT_AT_POINT: {
        const auto *p = (const CharUiFloatsAtPoint *)msg;
        line += "effect " + Number(p->f1) + " " + Number(p->f2) + " at " + Number(p->point.x) + " " +
                Number(p->point.y) + " plane " + std::to_string(p->point.plane);
        break;
    }
    case UI_MSG_ENTRY78:
    case UI_MSG_ENTRY108: {
        const auto *p = (const CharUiEntryList *)msg;
        // Tells whether the entries pointer leads to the entry held inside the message itself. Any
        // other pointer prints as null, and the embedded entry is printed in both cases, so its
        // fields show even when the list does not refer to it.
        line += "entries " + std::to_string(p->count) + (p->entries == &p->entry ? " entry " : " null ") +
                Entry(p->entry);
        break;
    }
    case UI_MSG_ENTRY151: {
        const auto *p = (const CharUiEntryList151 *)msg;
        line += "entries " + std::to_string(p->count) + (p->entries == &p->entry ? " entry " : " null ") + "b " +
                std::to_string(p->b) + " a " + std::to_string(p->a) + " " + Entry(p->entry);
        break;
    }
    case UI_MSG_VALUE107: {
        const auto *p = (const CharUiValue107 *)msg;
        line += "value107 " + std::to_string(p->value) + " " + Number(p->fraction);
        break;
    }
    case UI_MSG_MINIMAP_LINE: {
        const auto *p = (const CharUiMinimapLine *)msg;
        line += "minimap line " + std::to_string(p->a) + " " + std::to_string(p->b) + " " + std::to_string(p->count);
        for (u32 i = 0; i < p->count; ++i)
            line += " (" + std::to_string(p->knots[i].x) + "," + std::to_string(p->knots[i].y) + ")";
        break;
    }
    case UI_MSG_PACKED_POINT: {
        const auto *p = (const CharUiPackedPoint *)msg;
        line += "point " + std::to_string(p->x) + " " + std::to_string(p->y) + " " + std::to_string(p->value);
        break;
    }
    case UI_MSG_TEXTS193: {
        const auto *p = (const CharUiTexts193 *)msg;
        line += "texts " + std::to_string(p->a) + " " + Text(p->text1) + " " + std::to_string(p->b) + " " +
                Text(p->text2) + " " + std::to_string(p->c);
        break;
    }
    case UI_MSG_VALUE_PAIR248:
        line += "pair " + std::to_string(w[0]) + " " + std::to_string(w[1]);
        break;
    case UI_MSG_VALUE224:
        // This message carries its value in the pointer itself, so the pointer is converted and
        // must not be dereferenced.
        line += "value224 " + std::to_string((u32)(uintptr_t)msg);
        break;
    case UI_MSG_SKILL_BAR:
        line += "skill bar " + std::to_string(w[0]);
        break;
    default:
        // An id without a case leaves before the push, so its half-built line is dropped. An id
        // added to HEARD therefore needs a case above as well, or it is heard and never listed.
        return 0;
    }
    s_lines->push_back(line);
    return 0;
}

void CaptureLog(int severity, const char16_t *text) {
    // Takes severity 2 alone, which the test counts as the client's refusals. Each UTF-16 unit is
    // narrowed to one char, so text outside ASCII does not survive as written. These lines carry
    // no time; their place in the list shows when they came.
    if (severity == 2 && s_lines)
        s_lines->push_back("client log " + std::string(text, text + std::char_traits<char16_t>::length(text)));
}

// The frame subscribes to exactly these ids, and each has its case in ListenDialog. The two must
// be changed together.
constexpr u32 HEARD[] = {
    UI_MSG_DIALOG,          UI_MSG_DIALOG_VALUE,     UI_MSG_DIALOG_KIND,          UI_MSG_DIALOG_PAIR,
    UI_MSG_LIST,            UI_MSG_LIST_PAIRS,       UI_MSG_LIST_TWO,             UI_MSG_OPEN_SKILL_CAPTURE,
    UI_MSG_WINDOW214,       UI_MSG_RECORD_LIST,      UI_MSG_SCORE_LOADED,         UI_MSG_SCORE_SLICE,
    UI_MSG_BLURB_LINE_ADDED,     UI_MSG_BLURB_CLEARED, UI_MSG_ACCOUNT_PROMOTION_WARNING, UI_MSG_QUEST_ADDED,
    UI_MSG_QUEST_MARKED,    UI_MSG_QUEST_TEXT,       UI_MSG_CONTROLLED_RESET,     UI_MSG_OPEN_ACCOUNT_STORAGE,
    UI_MSG_OPEN_AUTO_TOURN, UI_MSG_OPEN_FEAT_BOARD,  UI_MSG_OPEN_HAIR_STYLE,      UI_MSG_OPEN_MERCENARY_ROSTER,
    UI_MSG_OPEN_WINDOW45,   UI_MSG_OPEN_SKILL_PLACE, UI_MSG_CAMERA_EFFECT,        UI_MSG_AGENT_CAMERA_EFFECT,
    UI_MSG_EFFECT_AT_POINT, UI_MSG_ENTRY78,          UI_MSG_ENTRY108,             UI_MSG_ENTRY151,
    UI_MSG_VALUE107,        UI_MSG_MINIMAP_LINE,     UI_MSG_PACKED_POINT,         UI_MSG_TEXTS193,
    UI_MSG_VALUE_PAIR248,   UI_MSG_VALUE224,         UI_MSG_SKILL_BAR,
};

// A scenario word holding UTF-16 units (of the basic plane) as UTF-8.
std::string Utf8(const std::u16string &text) {
    std::string out;
    // Encodes each unit by itself in one, two or three bytes. For example U+00E9 becomes C3 A9
    // (0xC0 | 3, then 0x80 | 0x29), and U+8101 becomes E8 84 81. The two halves of a surrogate
    // pair would come out as two separate three-byte groups, which is not valid UTF-8.
    for (char16_t c : text) {
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class PeerDialog : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        // Set before the frame and the log handler exist, because ListenDialog pushes through this
        // pointer without testing it.
        s_lines = &m_lines;
        AgentMsgRegister();
        CharProtoRegister();
        MissionCliRegister();
        PeerGameRegister();
        // Each connection writes into the buffer the other one reads: the client fills m_toPeer
        // and the server fills m_toClient. Both are given the same KEY, as the two ends of one
        // link.
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        // The filter compares twelve characters, including the space after 31, so an id that
        // merely starts with 31 would still be listed.
        m_link.log = [this](const std::string &line) {
            // The clock steps say nothing of the dialogs.
            if (line.compare(0, 12, "game S>C 31 ") != 0)
                m_lines.push_back(std::to_string(s_now) + " " + line);
        };
        m_ui = FrameCreate(0, 0, 1, ListenDialog, nullptr, nullptr);
        for (u32 id : HEARD)
            FrameSubscribe(m_ui, id);
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        // Undoes SetUp while its parts still exist: the log handler and the frame go first, as
        // both write to m_lines, and the adopted connection is given up before it is destroyed.
        // s_lines is cleared once nothing can write through it.
        LogHandlerRemove(CaptureLog);
        FrameDestroy(m_ui);
        GcGameTestAdopt(nullptr);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        s_lines = nullptr;
        CharFrameFixture::TearDown();
    }

    // Appends, so several writes between two receives join into one run of bytes in the order they
    // were sent.
    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    static PeerWorldScenario Scenario(const std::vector<std::string> &lines) {
        PeerWorldScenario world;
        for (const std::string &text : lines) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            // The first word picks the setting, and the stream goes on from there, so the setting
            // reads the rest as its arguments. A refused line fails the test and is named, but the
            // lines after it are still parsed.
            EXPECT_EQ(PeerWorldSetting(key, words, &world), 1) << text;
        }
        return world;
    }

    // Plays the world for `ms` in frames of FRAME_MS.
    void Run(const PeerWorldScenario &scenario, u32 ms) {
        PeerWorld world(scenario, m_server, m_link.log);
        // The end is included: 800 ms gives 41 frames, at 0, 20 and so on up to 800.
        for (s_now = 0; s_now <= ms; s_now += FRAME_MS) {
            // The order within a frame matters. The peer sends what is due, the client takes it,
            // and the client's answers go back before the clock moves, so a message and its
            // effects bear the same time.
            world.Advance(s_now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                // A refused message makes the result differ from 1. The ASSERT then leaves Run but
                // not the test body, whose own checks still follow.
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                // Emptied once taken, or the next frame would deliver the same bytes a second
                // time.
                m_toClient.clear();
            }
            MsgConnFlush(m_client);
            if (!m_toPeer.empty()) {
                // The peer's side receives with m_link as its context, where the client's side
                // gets eight zero bytes.
                ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
                m_toPeer.clear();
            }
        }
    }

    // The list against the golden file; with VX_GOLDEN_WRITE set it writes
    // the file instead (for a reviewed change).
    void MatchGolden(const char *name) {
        std::string actual;
        for (const std::string &line : m_lines)
            actual += line + "\n";
        const std::string path = std::string(VX_GOLDEN_DIR "/") + name;
        // The variable's presence is what counts, even with an empty value. In that mode nothing
        // is compared, so this check cannot fail.
        if (getenv("VX_GOLDEN_WRITE")) {
            std::ofstream(path) << actual;
            return;
        }
        std::ifstream golden(path);
        // A golden file that cannot be opened reads as empty text, so the comparison fails instead
        // of passing quietly. The inner parentheses keep the line from being parsed as a function
        // declaration.
        const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
    }

    // Counts lines that contain the part, not occurrences: a line holding it twice adds one.
    u32 Count(const std::string &part) const {
        u32 n = 0;
        for (const std::string &line : m_lines)
            n += line.find(part) != std::string::npos;
        return n;
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    FrameId m_ui = 0;
    std::vector<std::string> m_lines;
};

TEST_F(PeerDialog, ASessionOfDialogsListsAndWindowsMatchesItsTranscript) {
    // The same coded text is sent twice, first with list 0 filled and later with it empty, so the
    // later refusal can only come from the list. The plain text, in turn, is sent with list 0
    // filled, so there the text is to blame.
    const std::string greeting = "\"" + Utf8(PeerWorldCodedLiteral(u"Welcome, traveller")) + "\"";
    // The seven waits of 100 ms set the groups at 100, 200 and so on to 700. Within a group the
    // order counts: the 132 lines fill the list that a following message uses up, so moving one
    // changes what later records hold.
    const std::vector<std::string> lines = {
        "world-clock 100",
        // A dialog: its partner, then one record of each layout, the lists
        // the records take collected before them.
        "world-wait 100",
        "game-send 197 42",
        "game-send 196 1 5",
        "game-send 196 2 6",
        "game-send 132 3 100 101 102",
        "game-send 198 3 " + greeting,
        "game-send 200 4 7 3 1 2 3",
        "game-send 201 5 8 9",
        "game-send 202 6 171",
        "game-send 132 2 11 12",
        "game-send 203 7 2.5",
        "game-send 132 2 5 0x80000007",
        "game-send 204 10",
        "game-send 132 1 9",
        "game-send 204 3",
        "game-send 206 12 20 21 22",
        "game-send 206 13 30 31 32",
        "game-send 206 14 40 41 42",
        "game-send 199 8 77",
        "game-send 205 9",
        "game-send 207 1 2",
        // Lists collected over several messages and released.
        "world-wait 100",
        "game-send 132 2 1 2",
        "game-send 216 8 3 4 5 6 7 8 9 10",
        "game-send 133 7",
        "game-send 133 8",
        "game-send 132 2 1 2",
        "game-send 217 2 3 4",
        "game-send 134 9",
        "game-send 225 0 1 5",
        "game-send 225 1 2 6 7",
        "game-send 226 10",
        "game-send 250 16 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35",
        "game-send 132 1 8",
        "game-send 213",
        "game-send 214",
        // Records, score words and the score history.
        "world-wait 100",
        "game-send 153 1 2 3 4",
        "game-send 153 5 6 7 8",
        "game-send 152 9 Board",
        "game-send 192 6 1 2 3 4 5 6",
        "game-send 194 2 1",
        "game-send 192 3 7 8 9",
        "game-send 195 2 4",
        // Named values and quests.
        "world-wait 100",
        "game-send 186 Kills 3",
        "game-send 186 Deaths 1",
        "game-send 188 9 16 Ninth",
        "game-send 188 4 1 Fourth",
        "game-send 188 9 32 Again",
        "game-send 189 4",
        "game-send 189 5",
        "game-send 190 9 Renamed",
        "game-send 185",
        "game-send 187",
        // Window openers and display requests.
        "world-wait 100",
        "game-send 131 12 0 3",
        "game-send 131 12 1 3",
        "game-send 131 12 2 3",
        "game-send 131 12 3 3",
        "game-send 131 12 4 3",
        "game-send 131 12 5 3",
        "game-send 131 12 6 3",
        "game-send 130 12 5",
        "game-send 69 1.5 2",
        "game-send 70 3 4 12",
        "game-send 71 5 6 100 200 2",
        "game-send 78 1 2 3",
        "game-send 108 0 0 0",
        "game-send 151 1 2 3 4 5",
        "game-send 107 3 9",
        "game-send 146 1 2 2 0xFFFF0003 0x00058000",
        "game-send 147 0x8000FFFE 7",
        "game-send 193 1 2 3 one two",
        "game-send 248 8 9",
        "game-send 224 12 99",
        // What the client cannot use: a dialog list with list 0 empty, a
        // dialog text that is not coded text, pair lists of different
        // counts, score words that do not fit a slice.
        "world-wait 100",
        "game-send 198 1 " + greeting,
        "game-send 132 1 4",
        "game-send 198 2 \"plain words\"",
        "game-send 132 1 1",
        "game-send 134 11",
        "game-send 192 2 1 2",
        "game-send 195 3 1",
        // The reset.
        "world-wait 100",
        "game-send 188 3 0 Third",
        "game-send 172",
    };
    // Runs 100 ms past the last group, which leaves frames for the reset at 700 to be taken.
    Run(Scenario(lines), 800);

    u32 index = 0;
    EXPECT_EQ(CharCliEnumQuestIds(&index), (u32)-1) << "172 forgot the quests";
    EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count(), 0u);
    // Read after the reset: 172 leaves the score history standing, and the score words that fit no
    // slice added none.
    EXPECT_EQ(CharCliGetContext()->scoreHistory.GetTimeSliceCount(), 3u);
    // One log line for each of the four things the client cannot use: the empty list, the uncoded
    // text, the unequal pair lists and the score words. A further client log of severity 2
    // anywhere in the session would break this count.
    EXPECT_EQ(Count("client log"), 4u);
    EXPECT_EQ(Count(" 0x100000b3 "), 10u);
    // Comes last, so the narrower checks above report what went wrong before the whole transcript
    // is compared.
    MatchGolden("world_dialog.txt");
}

} // namespace
} // namespace peer_dialog_test
