// The dialog, list and window messages as the server's bytes leave them and
// the interface hears them: dialog records with their partner and the
// pending mark, lists collected over several messages and released (and
// emptied) by one, records, score words with the score history, named
// values, quests, the reset of message 172, the window openers, and what
// the client logs and ignores: lists released in a state the server must
// not leave, a dialog text that is not coded text, collections at their
// limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chcliskillinv.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"

namespace dialog_test {


// The tests write messages as bytes, pass them through the client's receive rows, and let a
// subscribed frame turn each broadcast into a Told record that can be compared in one go. Listen
// does the conversion and appends to s_told, with floats kept as their bit patterns. A dialog
// broadcast does not say which layout it has, so a test must queue the layouts in s_dialogKind, in
// order, before it sends. Several messages only fill lists in the context and a later one releases
// them, so many checks concern what is left there afterwards. Limits and refused input are driven
// through the handlers directly.
u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// One broadcast: the id, the payload as words (list elements inline, a
// list's null pointer as the word 0xDEAD), its texts.
struct Told {
    // The broadcast's id, which also decides how Listen reads the payload.
    u32 msgId;
    // All numbers of the payload in the order Listen pushes them. That is not always the order of
    // the struct's members.
    std::vector<u32> words;
    std::vector<std::u16string> texts = {};
    // Compares id, words and texts together, so one comparison of two vectors also checks the
    // number and the order of the broadcasts.
    bool operator==(const Told &) const = default;
};
// Stands for a null list and is told apart from an empty one only because none of the payloads
// sent here contains this value.
constexpr u32 NONE = 0xDEAD;

// Lets the test library print a readable record when a comparison fails. The id is in hex and the
// words are decimal again; of the texts only their number is shown.
std::ostream &operator<<(std::ostream &out, const Told &t) {
    out << std::hex << t.msgId << std::dec << " {";
    for (u32 w : t.words)
        out << " " << w;
    return out << " } texts " << t.texts.size();
}

// A null pointer adds the single word NONE whatever the count is; otherwise exactly count words
// are copied. The caller gives the number of words, so a list of pairs has to pass twice its
// count.
void Append(std::vector<u32> *words, u32 count, const u32 *values) {
    if (!values) {
        words->push_back(NONE);
        return;
    }
    words->insert(words->end(), values, values + count);
}

// The listening frame subscribes to these ids only. A test of another broadcast needs its id here
// and, if it has a payload, a case in Listen; without a case it is recorded as an id with no
// words.
constexpr u32 HEARD[] = {
    UI_MSG_VALUE107,        UI_MSG_OPEN_ACCOUNT_STORAGE, UI_MSG_OPEN_AUTO_TOURN,     UI_MSG_OPEN_FEAT_BOARD,
    UI_MSG_OPEN_HAIR_STYLE, UI_MSG_OPEN_MERCENARY_ROSTER, UI_MSG_OPEN_WINDOW45,      UI_MSG_OPEN_SKILL_CAPTURE,
    UI_MSG_WINDOW214,       UI_MSG_VALUE224,             UI_MSG_CAMERA_EFFECT,        UI_MSG_EFFECT_AT_POINT,
    UI_MSG_MINIMAP_LINE,    UI_MSG_PACKED_POINT,         UI_MSG_OPEN_SKILL_PLACE,     UI_MSG_DIALOG,
    UI_MSG_DIALOG_VALUE,    UI_MSG_LIST,                 UI_MSG_LIST_PAIRS,           UI_MSG_LIST_TWO,
    UI_MSG_DIALOG_KIND,     UI_MSG_DIALOG_PAIR,          UI_MSG_VALUE_PAIR248,        UI_MSG_BLURB_LINE_ADDED,
    UI_MSG_BLURB_CLEARED, UI_MSG_ENTRY78,         UI_MSG_ENTRY108,             UI_MSG_RECORD_LIST,
    UI_MSG_ENTRY151,        UI_MSG_QUEST_ADDED,          UI_MSG_QUEST_MARKED,         UI_MSG_QUEST_TEXT,
    UI_MSG_TEXTS193,        UI_MSG_SCORE_LOADED,         UI_MSG_SCORE_SLICE,          UI_MSG_ACCOUNT_PROMOTION_WARNING,
    UI_MSG_AGENT_CAMERA_EFFECT, UI_MSG_SKILL_BAR,
};

class CharDialog : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        // The base comes first because the frame created below needs the frame system it sets up.
        CharFrameFixture::SetUp();
        // Both vectors are static and outlive a test object, so they are emptied here; records of
        // an earlier test would otherwise show up in this one.
        s_told.clear();
        s_dialogKind.clear();
        m_ui = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : HEARD)
            FrameSubscribe(m_ui, msgId);
        m_server.Open(false);
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the channel, the frame, then the base both of
        // them rest on.
        m_server.Close();
        FrameDestroy(m_ui);
        CharFrameFixture::TearDown();
    }

    // Dialog records are read by the layout of the message that sent them,
    // which the test names before it sends one.
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        // Messages with smaller ids are left alone before msg is looked at, so they neither add
        // records nor are read by a wrong layout.
        if (hdr.msgId < 0x10000000)
            return 0;
        Told t = {hdr.msgId, {}};
        std::vector<u32> &w = t.words;
        switch (hdr.msgId) {
        case UI_MSG_DIALOG: {
            const auto *d = (const CharUiDialog *)msg;
            // The four words that every dialog record starts with, readable before its full layout
            // is known.
            w = {d->kind, d->agent, d->value, d->pending};
            // One layout number is taken for each dialog record. With the queue empty, or at 196,
            // which has no case below, only the four common words are recorded.
            const u32 layout = s_dialogKind.empty() ? 0 : s_dialogKind.front();
            if (!s_dialogKind.empty())
                s_dialogKind.erase(s_dialogKind.begin());
            switch (layout) {
            case 198: {
                const auto *p = (const CharUiDialogList *)msg;
                w.insert(w.end(), {Bits(p->scale), p->count});
                Append(&w, p->count, p->values);
                // The list's first element is recorded after the rest: a list of 100, 101, 102
                // gives count 2, then 101, 102, then 100.
                w.push_back(p->first);
                t.texts = {p->text};
                break;
            }
            case 200: {
                const auto *p = (const CharUiDialogValues *)msg;
                w.push_back(p->count);
                Append(&w, p->count, p->values);
                break;
            }
            case 203: {
                const auto *p = (const CharUiDialogFloatValues *)msg;
                w.insert(w.end(), {Bits(p->value), p->count});
                Append(&w, p->count, p->values);
                break;
            }
            case 204: {
                const auto *p = (const CharUiDialogPairs *)msg;
                w.push_back(p->count);
                // Each pair is two words, so the pairs are read as a flat run of count * 2.
                Append(&w, p->count * 2, (const u32 *)p->pairs);
                break;
            }
            case 201:
            case 206: {
                const auto *p = (const CharUiDialogWords *)msg;
                // 201 and 206 share one layout of three words. 202 uses the same struct, but only
                // its first word is recorded.
                w.insert(w.end(), {p->a, p->b, p->c});
                break;
            }
            case 202:
                w.push_back(((const CharUiDialogWords *)msg)->a);
                break;
            default:
                break;
            }
            break;
        }
        case UI_MSG_DIALOG_VALUE:
        case UI_MSG_VALUE_PAIR248: {
            // These payloads are nothing but consecutive words, so they are read as an array
            // instead of through a struct.
            const auto *p = (const u32 *)msg;
            w = {p[0], p[1]};
            break;
        }
        case UI_MSG_DIALOG_KIND:
        case UI_MSG_QUEST_MARKED:
        case UI_MSG_QUEST_TEXT:
        case UI_MSG_SCORE_SLICE:
        case UI_MSG_OPEN_AUTO_TOURN:
        case UI_MSG_SKILL_BAR:
            w = {*(const u32 *)msg};
            break;
        case UI_MSG_DIALOG_PAIR:
        case UI_MSG_OPEN_ACCOUNT_STORAGE:
        case UI_MSG_OPEN_SKILL_PLACE:
        case UI_MSG_ACCOUNT_PROMOTION_WARNING: {
            const auto *p = (const u32 *)msg;
            w = {p[0], p[1], p[2]};
            break;
        }
        case UI_MSG_OPEN_FEAT_BOARD: {
            const auto *p = (const CharUiAgentValue *)msg;
            w = {p->agent, p->value};
            break;
        }
        case UI_MSG_VALUE224:
            // Here the value travels in the pointer argument itself, so it must be converted and
            // never dereferenced.
            w = {(u32)(uintptr_t)msg};
            break;
        case UI_MSG_LIST: {
            const auto *p = (const CharUiList *)msg;
            w = {p->value, p->count};
            Append(&w, p->count, p->values);
            break;
        }
        case UI_MSG_LIST_PAIRS: {
            const auto *p = (const CharUiListPairs *)msg;
            w = {p->value, p->count};
            Append(&w, p->count, p->values0);
            Append(&w, p->count, p->values1);
            break;
        }
        case UI_MSG_LIST_TWO: {
            const auto *p = (const CharUiListTwo *)msg;
            w = {p->value, p->count0};
            Append(&w, p->count0, p->values0);
            w.push_back(p->count1);
            Append(&w, p->count1, p->values1);
            break;
        }
        case UI_MSG_OPEN_SKILL_CAPTURE: {
            const auto *p = (const CharUiListPair *)msg;
            // This window's lists are recorded in reverse, list 1 before list 0, which is the
            // order the expected words in the release test follow.
            w = {p->count1};
            Append(&w, p->count1, p->values1);
            w.push_back(p->count0);
            Append(&w, p->count0, p->values0);
            break;
        }
        case UI_MSG_RECORD_LIST: {
            const auto *p = (const CharUiRecordList *)msg;
            w = {p->value, p->count};
            // A null record list is marked here, and the loop's condition tests the pointer again
            // so that a count without records reads nothing.
            if (!p->records)
                w.push_back(NONE);
            for (u32 i = 0; p->records && i < p->count; ++i)
                w.insert(w.end(), {p->records[i].value, p->records[i].a, p->records[i].b, p->records[i].c});
            t.texts = {p->text};
            break;
        }
        case UI_MSG_BLURB_LINE_ADDED: {
            const auto *p = (const CharUiNamedValue *)msg;
            w = {p->value};
            t.texts = {p->text};
            break;
        }
        case UI_MSG_QUEST_ADDED: {
            const auto *p = (const CharUiQuest *)msg;
            w = {p->questId, p->flags};
            t.texts = {p->text};
            break;
        }
        case UI_MSG_TEXTS193: {
            const auto *p = (const CharUiTexts193 *)msg;
            w = {p->a, p->b, p->c};
            t.texts = {p->text1, p->text2};
            break;
        }
        case UI_MSG_CAMERA_EFFECT: {
            const auto *p = (const CharUiFloats *)msg;
            w = {Bits(p->f1), Bits(p->f2)};
            break;
        }
        case UI_MSG_AGENT_CAMERA_EFFECT: {
            const auto *p = (const AvCharCameraMsg *)msg;
            w = {Bits(p->strength), Bits(p->seconds), p->agentId};
            break;
        }
        case UI_MSG_EFFECT_AT_POINT: {
            const auto *p = (const CharUiFloatsAtPoint *)msg;
            w = {Bits(p->f1), Bits(p->f2), Bits(p->point.x), Bits(p->point.y), p->point.plane, p->point.reserved};
            break;
        }
        case UI_MSG_ENTRY78:
        case UI_MSG_ENTRY108: {
            const auto *p = (const CharUiEntryList *)msg;
            // The third word tells where entries points: 1 to the entry inside this same payload,
            // 2 elsewhere, 0 nowhere. The address itself changes from run to run and could not be
            // compared.
            w = {p->reserved, p->count, p->entries == &p->entry ? 1u : p->entries ? 2u : 0u, p->entry.kind,
                 p->entry.a, p->entry.b, p->entry.c};
            break;
        }
        case UI_MSG_ENTRY151: {
            const auto *p = (const CharUiEntryList151 *)msg;
            // b is recorded before a here, and the entry's own fields follow.
            w = {p->reserved, p->count, p->entries == &p->entry ? 1u : p->entries ? 2u : 0u, p->b, p->a,
                 p->entry.kind, p->entry.a, p->entry.b, p->entry.c};
            break;
        }
        case UI_MSG_VALUE107: {
            const auto *p = (const CharUiValue107 *)msg;
            w = {p->value, Bits(p->fraction)};
            break;
        }
        case UI_MSG_MINIMAP_LINE: {
            const auto *p = (const CharUiMinimapLine *)msg;
            w = {p->a, p->b, p->count};
            // The knots are signed; the cast keeps a negative coordinate as its bit pattern, so -1
            // is compared as (u32)-1.
            for (u32 i = 0; i < p->count; ++i)
                w.insert(w.end(), {(u32)p->knots[i].x, (u32)p->knots[i].y});
            break;
        }
        case UI_MSG_PACKED_POINT: {
            const auto *p = (const CharUiPackedPoint *)msg;
            w = {(u32)p->x, (u32)p->y, p->value};
            break;
        }
        default:
            break;
        }
        // Reached by every id that passed the first check, so a broadcast without a payload case
        // still counts in the comparison.
        s_told.push_back(t);
        return 0;
    }

    // The server's bytes through the client's receive rows.
    void Receive(const GameWire &wire) { EXPECT_EQ(m_server.Receive(wire), 1u); }
    // Writes a 16-bit count and then the values as 32-bit words behind whatever the builder
    // already holds. The caller puts the message number in first: Values(w.U16(132), {100, 101,
    // 102}) gives 132, 3, 100, 101, 102. The builder is returned so that further fields can
    // follow.
    static GameWire &Values(GameWire &w, std::initializer_list<u32> values) {
        w.U16((u32)values.size());
        for (u32 v : values)
            w.U32(v);
        return w;
    }
    // Looks for the part anywhere in any line logged since the log was last cleared, so wording
    // around it does not matter.
    bool LoggedWith(const std::string &part) const {
        for (const std::string &line : Logged()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    // Static because Listen is a plain callback without an object to write to.
    static inline std::vector<Told> s_told;
    // Holds one number for each dialog record that will be heard, in order. A message that sends
    // nothing must have no number here, or every later record would be read by the wrong layout.
    static inline std::vector<u32> s_dialogKind;
    FrameId m_ui = 0;
    GameChannelDouble m_server;
};

// The dialog family from the wire: the partner of 197 on every record,
// pending 1 on the first record after it only; each message's fields as
// its record lays them out; list 0 consumed by 198, 203 and 204.
TEST_F(CharDialog, DialogRecordsCarryThePartnerAndPendingOnce) {
    const std::u16string text = TextEncodeId(700);
    // All messages go into one buffer and arrive in one Receive, so this also checks that each one
    // is read to its exact end; a wrong length would shift all that follow.
    GameWire w;
    // Sets the partner, 42, that stands second in every dialog record below, although none of
    // those messages carries it.
    w.U16(197).U32(42);
    w.U16(196).U8(1).U32(5);
    w.U16(196).U8(2).U32(6);
    Values(w.U16(132), {100, 101, 102});
    w.U16(198).U8(3).Text(text);
    Values(w.U16(200).U8(4).U32(7), {1, 2, 3});
    w.U16(201).U8(5).U32(8).U32(9);
    w.U16(202).U8(6).U8(0xAB);
    Values(w.U16(132), {11, 12});
    w.U16(203).U8(7).F32(2.5f);
    // The top bit of each word becomes the second half of its pair: 5 gives 5, 0 and 0x80000007
    // gives 7, 1.
    Values(w.U16(132), {5, 0x80000007});
    w.U16(204).U8(10);
    Values(w.U16(132), {9});
    w.U16(204).U8(3);
    w.U16(206).U8(12).U32(20).U8(21).U8(22);
    // The same message with kind 13 drops its last byte: 32 is sent and 0 is heard, while kind 12
    // passes all three of its fields.
    w.U16(206).U8(13).U32(30).U8(31).U8(32);
    w.U16(206).U8(14).U32(40).U8(41).U8(42);
    w.U16(199).U8(8).U32(77);
    w.U16(205).U8(9);
    w.U16(207).U32(1).U32(2);
    // Ten numbers for ten records: the 204 with kind 3 and the 206 with kind 14 broadcast nothing
    // and so have no entry.
    s_dialogKind = {196, 196, 198, 200, 201, 202, 203, 204, 206, 206};
    Receive(w);

    const std::vector<Told> told = {
        {UI_MSG_DIALOG, {1, 42, 5, 1}},
        {UI_MSG_DIALOG, {2, 42, 6, 0}},
        {UI_MSG_DIALOG, {3, 42, 0, 0, Bits(1.0f), 2, 101, 102, 100}, {text}},
        {UI_MSG_DIALOG, {4, 42, 7, 0, 3, 1, 2, 3}},
        {UI_MSG_DIALOG, {5, 42, 0, 0, 8, 9, 0}},
        {UI_MSG_DIALOG, {6, 42, 0, 0, 0xAB}},
        {UI_MSG_DIALOG, {7, 42, 0, 0, Bits(2.5f), 2, 11, 12}},
        {UI_MSG_DIALOG, {10, 42, 0, 0, 2, 5, 0, 7, 1}},
        // 204 with kind 3 sends nothing and still empties list 0 ({9}).
        {UI_MSG_DIALOG, {12, 42, 0, 0, 20, 21, 22}},
        {UI_MSG_DIALOG, {13, 42, 0, 0, 30, 31, 0}},
        // 206 with kind 14 sends nothing.
        {UI_MSG_DIALOG_VALUE, {8, 77}},
        {UI_MSG_DIALOG_KIND, {9}},
        {UI_MSG_DIALOG_PAIR, {CHAR_DIALOG_KIND_PAIR207, 1, 2}},
    };
    EXPECT_EQ(s_told, told);
    // The 204 with kind 3 was the last to find values in list 0. It was silent but still had to
    // consume them, or the 9 would join the next list.
    EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count(), 0u);
    EXPECT_TRUE(Logged().empty());

    // A new partner marks the next record pending again.
    s_told.clear();
    // Two records follow the new partner, so the second one can show that the mark lasts for one
    // record only.
    s_dialogKind = {196, 196};
    Receive(GameWire().U16(197).U32(43).U16(196).U8(1).U32(0).U16(196).U8(1).U32(0));
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_DIALOG, {1, 43, 0, 1}}, {UI_MSG_DIALOG, {1, 43, 0, 0}}}));
}

// 198 with one element passes no rest (count 0, null); with list 0 empty
// or a text that is not coded text it is logged and ignored, the list
// emptied; the next record still carries pending.
TEST_F(CharDialog, TheDialogListNeedsItsFirstElementAndCodedText) {
    const std::u16string text = TextEncodeId(701);
    // Sets the partner and arms the pending mark. It must survive the two refused lists below and
    // go out with the first record that is really sent.
    CharCliOnDialogPartner(50);
    s_dialogKind = {198};
    CharCliOnDialogList(1, text.c_str());
    EXPECT_TRUE(s_told.empty());
    EXPECT_TRUE(LoggedWith("CharCliOnDialogList (kind 1): context->accumIntList[0].Count() >= 1"));

    const u32 two[] = {3, 4};
    // Puts 3 and 4 into list 0, so this time only the text can be the reason for the refusal. The
    // list is emptied all the same; otherwise the third try would see old values.
    CharCliOnListValues(0, 2, two);
    CharCliOnDialogList(2, u"plain words");
    EXPECT_TRUE(s_told.empty());
    EXPECT_TRUE(LoggedWith("CharCliOnDialogList (kind 2): Invalid coded string received from server"));
    EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count(), 0u);

    // Sends only the first of the two values. It is taken as the record's first element, which
    // leaves a rest of count 0 and a null pointer.
    CharCliOnListValues(0, 1, two);
    CharCliOnDialogList(3, text.c_str());
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_DIALOG, {3, 50, 0, 1, Bits(1.0f), 0, NONE, 3}, {text}}}));
    // One line for each refused message and none for the accepted one.
    EXPECT_EQ(Logged().size(), 2u);
}

// Each release hands its lists over and empties them; an empty list goes
// as count 0 and null. 134 with lists of different counts is logged and
// ignored, both lists emptied. 250 collects 16 values, 216 eight.
TEST_F(CharDialog, ListReleasesHandOverAndEmptyTheirLists) {
    GameWire w;
    // Two messages add to the same list, 2 and then 8 values, and the release with value 7 hands
    // over all 10 in the order of arrival.
    Values(w.U16(132), {1, 2});
    Values(w.U16(216), {3, 4, 5, 6, 7, 8, 9, 10});
    w.U16(133).U8(7);
    // Nothing was collected since the last release, so this one shows that the list was emptied.
    w.U16(133).U8(8);
    Values(w.U16(132), {1, 2});
    Values(w.U16(217), {3, 4});
    w.U16(134).U8(9);
    // The byte after the message number selects the list: 0 puts the 5 into list 0, and 1 puts 6
    // and 7 into list 1.
    Values(w.U16(225).U8(0), {5});
    Values(w.U16(225).U8(1), {6, 7});
    w.U16(226).U8(10);
    // The 16 values go to list 1 and the following 8 to list 0; message 213 then releases both
    // together.
    Values(w.U16(250), {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35});
    Values(w.U16(132), {8});
    w.U16(213);
    w.U16(214);
    // Only list 0 gets a value, so the release with value 11 meets counts 1 and 0. The one after
    // it, value 12, finds both lists empty, which counts as equal and is broadcast.
    Values(w.U16(132), {1});
    w.U16(134).U8(11);
    w.U16(134).U8(12);
    Receive(w);
    const std::vector<Told> told = {
        {UI_MSG_LIST, {7, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {UI_MSG_LIST, {8, 0, NONE}},
        {UI_MSG_LIST_PAIRS, {9, 2, 1, 2, 3, 4}},
        {UI_MSG_LIST_TWO, {10, 1, 5, 2, 6, 7}},
        {UI_MSG_OPEN_SKILL_CAPTURE, {16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 1, 8}},
        {UI_MSG_WINDOW214, {}},
        // 134 with counts 1 and 0: nothing; then both empty.
        {UI_MSG_LIST_PAIRS, {12, 0, NONE, NONE}},
    };
    EXPECT_EQ(s_told, told);
    // The mismatch is the only thing logged; releases of empty lists are normal.
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_NE(Logged()[0].find("CharCliOnListReleasePairs (value 11, counts 1 and 0): "
                               "context->accumIntList[0].Count() == context->accumIntList[1].Count()"),
              std::string::npos);
}

// Records of 153 go with the text of 152; the score words of 192 feed the
// score history (194 loads it, 195 adds a slice) and are dropped after each,
// also when the history refuses them.
TEST_F(CharDialog, RecordsAndScoreWordsAreReleasedWithTheirMessage) {
    GameWire w;
    // The two records are held until message 152 releases them under its own text. A second 152
    // has no records left, yet it still goes out with count 0.
    w.U16(153).U8(1).U32(2).U32(3).U32(4);
    w.U16(153).U8(5).U32(6).U32(7).U32(8);
    w.U16(152).U8(9).Text(u"Board");
    w.U16(152).U8(10).Text(u"");
    // A slice takes three words for each bit set in the mask. The load below names 2 slices and
    // mask 0x1, so it needs 2 * 1 * 3 = 6 words.
    Values(w.U16(192), {1, 2, 3, 4, 5, 6});
    w.U16(194).U32(2).U32(0x1);
    Values(w.U16(192), {7, 8, 9});
    // Adds slice 2 with the row of bit 2 only. The broadcast carries 3, the number of slices there
    // are now.
    w.U16(195).U32(2).U32(0x4);
    // Words that do not fit a slice: refused, the words gone all the same.
    Values(w.U16(192), {1, 2});
    w.U16(195).U32(3).U32(0x1);
    // Exactly three words for slice 3. If the refused pair 1, 2 had stayed, five words would be
    // waiting and this slice would be refused too.
    Values(w.U16(192), {10, 11, 12});
    w.U16(195).U32(3).U32(0x1);
    // One word for a load of one slice, where three are needed. The refusal leaves the earlier
    // history standing, as the slice count of 4 below shows.
    Values(w.U16(192), {1});
    w.U16(194).U32(1).U32(0x1);
    Receive(w);
    const std::vector<Told> told = {
        {UI_MSG_RECORD_LIST, {9, 2, 1, 2, 3, 4, 5, 6, 7, 8}, {u"Board"}},
        {UI_MSG_RECORD_LIST, {10, 0, NONE}, {u""}},
        {UI_MSG_SCORE_LOADED, {}},
        {UI_MSG_SCORE_SLICE, {3}},
        {UI_MSG_SCORE_SLICE, {4}},
    };
    EXPECT_EQ(s_told, told);
    const CharCliContext *context = CharCliGetContext();
    EXPECT_EQ(context->accumScoreList.Count(), 0u);
    EXPECT_EQ(context->scoreHistory.GetTimeSliceCount(), 4u);
    CArray<u32> values;
    CharCliGetScoreColumnValues(0, 0, &values);
    // The first words of slices 0, 1 and 3 are 1, 4 and 10. Slice 2 brought no row for bit 0 and
    // reads as 0.
    EXPECT_EQ(std::vector<u32>(values.begin(), values.end()), (std::vector<u32>{1, 4, 0, 10}));
    // Empties the array before it is used again, so that only the second query's values are
    // compared.
    values.m_count = 0;
    CharCliGetScoreColumnValues(2, 2, &values);
    // Here the 9 comes from slice 2, the two earlier slices are filled with 0, and nothing is
    // added for slice 3, which has no such row.
    EXPECT_EQ(std::vector<u32>(values.begin(), values.end()), (std::vector<u32>{0, 0, 9}));
    EXPECT_EQ(Logged().size(), 2u) << "the slice and the load that did not fit";
}

// Named values and quests: kept in order (quests by id, the first text of an
// id kept), marked, retitled, enumerated; 189 and 190 for an unknown quest
// change nothing; 187 forgets the named values, 172 both and resets.
TEST_F(CharDialog, NamedValuesAndQuestsUntilTheReset) {
    GameWire w;
    // Named values are told one by one as they arrive, so the interface can add a line without
    // reading the list again.
    w.U16(186).Text(u"Kills").U32(3);
    w.U16(186).Text(u"Deaths").U32(1);
    w.U16(188).U32(9).U32(0x10).Text(u"Ninth");
    w.U16(188).U32(4).U32(0x1).Text(u"Fourth");
    // Quest 9 is already held: neither the new flags 0x20 nor the new text is taken, and nothing
    // is broadcast.
    w.U16(188).U32(9).U32(0x20).Text(u"Again");
    w.U16(189).U32(4);
    // No quest 5 exists. Neither this mark nor the new text for quest 6 below creates one, logs a
    // line or tells the interface.
    w.U16(189).U32(5);
    w.U16(190).U32(9).Text(u"Renamed");
    w.U16(190).U32(6).Text(u"Nobody");
    w.U16(185);
    Receive(w);
    std::vector<Told> told = {
        {UI_MSG_BLURB_LINE_ADDED, {3}, {u"Kills"}},
        {UI_MSG_BLURB_LINE_ADDED, {1}, {u"Deaths"}},
        {UI_MSG_QUEST_ADDED, {9, 0x10}, {u"Ninth"}},
        {UI_MSG_QUEST_ADDED, {4, 0x1}, {u"Fourth"}},
        {UI_MSG_QUEST_MARKED, {4}},
        {UI_MSG_QUEST_TEXT, {9}},
        {UI_MSG_ACCOUNT_PROMOTION_WARNING, {0, 0, 1}},
    };
    EXPECT_EQ(s_told, told);

    // The enumerations keep their position in the caller's index, which has to start at 0 and is
    // set back before the quests are walked.
    u32 index = 0;
    CharNamedValueInfo named;
    ASSERT_TRUE(CharCliEnumNamedValues(&index, &named));
    EXPECT_EQ(std::u16string(named.text), u"Kills");
    ASSERT_TRUE(CharCliEnumNamedValues(&index, &named));
    EXPECT_EQ(named.value, 1u);
    EXPECT_FALSE(CharCliEnumNamedValues(&index, &named));
    // At the end the output is cleared too, so a caller that keeps using it does not see the last
    // entry again.
    EXPECT_EQ(named.text, nullptr);
    index = 0;
    // Quest 9 arrived before quest 4, but the array is sorted by id and gives 4 first. The end is
    // (u32)-1.
    EXPECT_EQ(CharCliEnumQuestIds(&index), 4u);
    EXPECT_EQ(CharCliEnumQuestIds(&index), 9u);
    EXPECT_EQ(CharCliEnumQuestIds(&index), (u32)-1);
    CharQuestInfo quest;
    CharCliGetQuest(4, &quest);
    // The mark is added to the flags the quest came with and does not replace them.
    EXPECT_EQ(quest.flags, 0x1u | CHAR_QUEST_FLAG_MARKED);
    CharCliGetQuest(9, &quest);
    EXPECT_EQ(std::u16string(quest.text), u"Renamed");
    EXPECT_EQ(quest.flags, 0x10u);

    s_told.clear();
    CharCliContext *context = CharCliGetContext();
    // Gives the position finite values first, so that the infinities expected below can only come
    // from the reset.
    context->lastSentPosition = {1, 2, 3, 0};
    Receive(GameWire().U16(187).U16(172));
    // Only the clearing of the named values is told among the ids this frame hears; the reset
    // itself is checked through the fixture's own record.
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_BLURB_CLEARED, {}}}));
    EXPECT_EQ(HeardOf(UI_MSG_CONTROLLED_RESET).size(), 1u);
    EXPECT_EQ(context->namedValueList.Count(), 0u);
    EXPECT_EQ(context->questSortArray.Count(), 0u);
    // An infinite position cannot equal any real one, so nothing compared with it will seem
    // unmoved.
    EXPECT_TRUE(std::isinf(context->lastSentPosition.x));
    EXPECT_TRUE(std::isinf(context->lastSentPosition.y));
    EXPECT_EQ(context->lastSentPosition.plane, 0u);
    EXPECT_TRUE(Logged().empty());
}

// Every collection stops at its limit: the message that would pass it is
// logged and dropped (a named value or quest not announced), what was
// collected stays.
TEST_F(CharDialog, CollectionsStopAtTheirLimits) {
    std::vector<u32> values(64, 7);
    // With a limit of 4096 this is 256 rounds of 16 values, which fills both integer lists
    // exactly. Records, named values and quests gain one entry a round and are filled up by the
    // next loop.
    for (u32 i = 0; i < CHAR_ACCUM_LIST_MAX / 16; ++i) {
        CharCliOnListValues(0, 16, values.data());
        CharCliOnListValues(1, 16, values.data());
        CharCliOnRecord(1, 2, 3, 4);
        CharCliOnNamedValue(u"v", i);
        CharCliOnQuest(i, 0, u"q");
    }
    // 65536 / 64 gives 1024 rounds, so the score list also ends exactly at its limit.
    for (u32 i = 0; i < CHAR_ACCUM_SCORE_MAX / 64; ++i)
        CharCliOnScoreWords(64, values.data());
    CharCliContext *context = CharCliGetContext();
    for (u32 i = CHAR_ACCUM_LIST_MAX / 16; i < CHAR_ACCUM_LIST_MAX; ++i) {
        CharCliOnRecord(1, 2, 3, 4);
        CharCliOnNamedValue(u"v", i);
        CharCliOnQuest(i, 0, u"q");
    }
    // The filling itself caused broadcasts; both records are cleared so that only the six sends
    // below are counted.
    s_told.clear();
    Logged().clear();
    // From here each collection gets one entry too many, so a single value is enough to be
    // refused.
    CharCliOnListValues(0, 1, values.data());
    CharCliOnListValuesFlagged(1, 1, values.data());
    CharCliOnRecord(1, 2, 3, 4);
    CharCliOnScoreWords(1, values.data());
    CharCliOnNamedValue(u"v", 1);
    // The ids held start at 0, so this id is a new one and needs a place the array no longer has.
    CharCliOnQuest(CHAR_QUEST_MAX, 0, u"q");
    EXPECT_TRUE(s_told.empty());
    EXPECT_EQ(Logged().size(), 6u);
    EXPECT_TRUE(LoggedWith("CharCliOnListValues (count 1): The list holds 4096 of at most 4096; dropped"));
    EXPECT_TRUE(LoggedWith("CharCliOnScoreWords (count 1): The list holds 65536 of at most 65536; dropped"));
    EXPECT_EQ(context->accumIntList[0].Count(), CHAR_ACCUM_LIST_MAX);
    EXPECT_EQ(context->accumIntList[1].Count(), CHAR_ACCUM_LIST_MAX);
    EXPECT_EQ(context->accumRecordList.Count(), CHAR_ACCUM_LIST_MAX);
    EXPECT_EQ(context->accumScoreList.Count(), CHAR_ACCUM_SCORE_MAX);
    EXPECT_EQ(context->namedValueList.Count(), CHAR_ACCUM_LIST_MAX);
    EXPECT_EQ(context->questSortArray.Count(), CHAR_QUEST_MAX);
    // A quest already held is no addition: no log.
    CharCliOnQuest(5, 0, u"q");
    // Quest 5 is found before the limit is considered, so the count stays at the six lines from
    // above.
    EXPECT_EQ(Logged().size(), 6u);
    // Releasing still works at the limit, and leaving the game empties all.
    CharCliOnListReleaseTwo(0);
    EXPECT_EQ(context->accumIntList[0].Count(), 0u);
    // The other collections are still full at this point, so their zero counts show that leaving
    // the game does the emptying.
    CharCliLeaveGame();
    EXPECT_EQ(context->accumRecordList.Count(), 0u);
    EXPECT_EQ(context->accumScoreList.Count(), 0u);
    EXPECT_EQ(context->namedValueList.Count(), 0u);
    EXPECT_EQ(context->questSortArray.Count(), 0u);
}

// The window openers and display requests from the wire, each payload as
// its window reads it.
TEST_F(CharDialog, WindowOpenersAndDisplayRequests) {
    CharSkillInvLoad(1, std::vector<u32>{0x20}.data()); // skill 5 held
    GameWire w;
    // Seven kinds are sent with the same agent 12 and value 3, and six openers are heard. The
    // value 3 reaches the interface only in UI_MSG_OPEN_FEAT_BOARD.
    for (u32 kind = 0; kind <= 6; ++kind)
        w.U16(131).U32(12).U8(kind).U32(3);
    // Skill 5 was loaded as held and skill 6 was not; the last word of the two payloads, 1 and 0,
    // tells the window which.
    w.U16(130).U32(12).U16(5);
    w.U16(130).U32(12).U16(6);
    w.U16(69).F32(1.5f).F32(2);
    w.U16(70).F32(3).F32(4).U32(12);
    w.U16(71).F32(5).F32(6).F32(100).F32(200).U16(2);
    // The second and third words change places: 1, 2, 3 is heard as 1, 3, 2. The entry pointer
    // leads into the payload itself, recorded as 1.
    w.U16(78).U32(1).U32(2).U32(3);
    // With all words zero the list has count 0 and no entry pointer, although the entry inside the
    // payload still has its kind filled in.
    w.U16(108).U32(0).U32(0).U32(0);
    w.U16(151).U32(1).U32(2).U32(3).U32(4).U32(5);
    // Same as the message above, but with zeros in the third and fifth words: the list becomes
    // empty, while the first two words still arrive.
    w.U16(151).U32(1).U32(2).U32(0).U32(4).U32(0);
    // The byte 3 is turned into the fraction 0.6 for the interface, while the word 9 passes
    // unchanged.
    w.U16(107).U8(3).U32(9);
    // Each knot packs two signed 16-bit halves, x in the low one: 0xFFFF0003 is 3 and -1, and
    // 0x00058000 is -32768 and 5. The halves must be sign-extended, which the highest and lowest
    // bit patterns test.
    Values(w.U16(146).U16(1).U32(2), {0xFFFF0003, 0x00058000});
    w.U16(147).U32(0x8000FFFE).U32(7);
    w.U16(193).U32(1).U32(2).U32(3).Text(u"one").Text(u"two");
    w.U16(248).U32(8).U32(9);
    // One message, two broadcasts: the value 99 first, then the skill bar of agent 12.
    w.U16(224).U32(12).U32(99);
    Receive(w);
    const std::vector<Told> told = {
        {UI_MSG_OPEN_ACCOUNT_STORAGE, {12, 1, 2}},
        {UI_MSG_OPEN_AUTO_TOURN, {12}},
        {UI_MSG_OPEN_FEAT_BOARD, {12, 3}},
        {UI_MSG_OPEN_HAIR_STYLE, {}},
        {UI_MSG_OPEN_MERCENARY_ROSTER, {}},
        {UI_MSG_OPEN_WINDOW45, {}},
        {UI_MSG_OPEN_SKILL_PLACE, {12, 5, 1}},
        {UI_MSG_OPEN_SKILL_PLACE, {12, 6, 0}},
        {UI_MSG_CAMERA_EFFECT, {Bits(1.5f), Bits(2)}},
        {UI_MSG_AGENT_CAMERA_EFFECT, {Bits(3), Bits(4), 12}},
        {UI_MSG_EFFECT_AT_POINT, {Bits(5), Bits(6), Bits(100), Bits(200), 2, 0}},
        {UI_MSG_ENTRY78, {0, 1, 1, 4, 1, 3, 2}},
        {UI_MSG_ENTRY108, {0, 0, 0, 4, 0, 0, 0}},
        {UI_MSG_ENTRY151, {0, 1, 1, 2, 1, 4, 3, 5, 4}},
        {UI_MSG_ENTRY151, {0, 0, 0, 2, 1, 4, 0, 0, 4}},
        {UI_MSG_VALUE107, {9, Bits(0.6f)}},
        {UI_MSG_MINIMAP_LINE, {1, 2, 2, 3, (u32)-1, (u32)-32768, 5}},
        {UI_MSG_PACKED_POINT, {(u32)-2, (u32)-32768, 7}},
        {UI_MSG_TEXTS193, {1, 2, 3}, {u"one", u"two"}},
        {UI_MSG_VALUE_PAIR248, {8, 9}},
        {UI_MSG_VALUE224, {99}},
        {UI_MSG_SKILL_BAR, {12}},
    };
    EXPECT_EQ(s_told, told);
    EXPECT_TRUE(Logged().empty());
}

// 224 sets the sealed preferences: the seed, the count 20 and five flags.
TEST_F(CharDialog, TheSealedMessageSetsItsPreferences) {
    // Puts parameters and preferences into a known state before the message, so that the values
    // read below can only come from it.
    ParamReset();
    PrefTestReset();
    PrefInitialize();
    Receive(GameWire().U16(224).U32(12).U32(0xCAFE));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_SEED), 0xCAFEu);
    // The count is the client's constant and does not travel in the message, which carries only
    // the agent and the seed.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_COUNT), CHAR_SEALED_COUNT);
    // The range includes its last flag, so the loop runs to CHAR_SEALED_FLAG_LAST itself.
    for (u32 flag = CHAR_SEALED_FLAG_FIRST; flag <= CHAR_SEALED_FLAG_LAST; ++flag)
        EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    EXPECT_EQ(s_told.back(), (Told{UI_MSG_SKILL_BAR, {12}}));
    // The preferences are not part of the fixture's own reset here, so they are put back before
    // the next test.
    PrefTestReset();
}

// The controlled character turns toward the partner named by 197.
TEST_F(CharDialog, ThePartnerIsFaced) {
    // Comes before the characters are created, since they must stand in a world to be able to
    // turn.
    WithWorld();
    // Player 4 is the mission's own player and its record names agent 10, which makes agent 10 the
    // character that has to turn.
    MissionStateSetPlayerId(4);
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(4, 10, noLook, u"Ada");
    ASSERT_EQ(Create(10, CHAR_CLASS_PLAYER_BASE + 4, 50, 500), 1u);
    ASSERT_EQ(Create(11, CHAR_CLASS_PLAYER_BASE + 5, 50, 600), 1u);
    Value(10, 0x1);
    CharCliOnDialogPartner(11);
    // The turn is carried out as time passes, so thirty steps of 100 are run to let it finish
    // before the facing is read.
    for (u32 frame = 0; frame < 30; ++frame)
        Step(100);
    MathVec2 facing;
    AgentGetFacing(&facing, 10);
    // The two stand at 50, 500 and 50, 600. The difference of 0 and 100 gives the unit direction
    // 0, 1, compared with a small tolerance because the turn is computed in floats.
    EXPECT_NEAR(facing.x, 0.0f, 1e-3f);
    EXPECT_NEAR(facing.y, 1.0f, 1e-3f);
}

} // namespace dialog_test
