// The mission clock, feat groups, progress meters, the status text, the
// outcome notices and the forwarded notices through the in-memory game
// channel, on the stepped clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "engine/text/text.h"
#include "tests/vx/mission/mission_channel_fixture.h"
#include "vx/char/cli/chclichat.h"
#include "vx/const/const.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionteam.h"
#include "tests/support/party_state.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/ui/uigame.h"

namespace missiondisplay_test {

using mission_channel::Heard;
using mission_channel::LoggedContaining;

// The bit pattern of a float, for fields written with GameWire's U32. memcpy copies the bytes
// without the aliasing trouble of a pointer cast.
u32 FloatBits(float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Makes a null pointer visible as "(null)", so the checks can tell a missing text from an empty
// one.
std::u16string Str(const char16_t *text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

// Turns a window message into plain words and text while its pointer is valid, so a test can look
// at it later. Ids without a case, such as the removed clock, are recorded without content.
void Decode(u32 msgId, void *msg, Heard *out) {
    switch (msgId) {
    case UI_MSG_CLOCK_CHANGED: {
        const UiClockChanged *c = static_cast<const UiClockChanged *>(msg);
        out->words = {c->flag0, c->flag1};
        out->text = Str(c->caption);
        break;
    }
    case UI_MSG_FEAT_GROUP_READY: {
        const UiFeatGroup *g = static_cast<const UiFeatGroup *>(msg);
        out->words = {g->group, g->key};
        break;
    }
    case UI_MSG_METER_ADDED:
    case UI_MSG_METER_REMOVED:
    case UI_MSG_METER_CHANGED:
    case UI_MSG_CREATE_FAILED:
        // These four messages point at a u32, and that first word is enough for the tests; for the
        // meters it is the id.
        out->words = {*static_cast<const u32 *>(msg)};
        break;
    case UI_MSG_SERVER_MESSAGE: {
        const CharUiServerMessage *m = static_cast<const CharUiServerMessage *>(msg);
        // extra comes first, and for the notices it holds the colour; that is why the outcome
        // tests look at words[0].
        out->words = {m->extra, m->value};
        out->text = Str(m->shortText) + u"|" + Str(m->text);
        break;
    }
    case UI_MSG_NOTIFY_TEXT:
        // Here msg is the text itself, whereas the message box below passes a pointer to a text
        // pointer. Mixing the two up would read the wrong memory.
        out->text = Str(static_cast<const char16_t *>(msg));
        break;
    case UI_MSG_SERVER_MESSAGE_BOX:
        out->text = Str(*static_cast<const char16_t *const *>(msg));
        break;
    case UI_MSG_NOTICE_FLAG: {
        const UiNoticeFlag *n = static_cast<const UiNoticeFlag *>(msg);
        out->words = {n->zero, n->flag};
        break;
    }
    case UI_MSG_SUMMARY_REQUEST: {
        const UiSummaryValues *v = static_cast<const UiSummaryValues *>(msg);
        out->words = {v->a, v->b, v->c};
        break;
    }
    default:
        break;
    }
}

// Hands the base fixture the window messages to record and the function that decodes them. The
// tests send server messages and compare m_heard, which keeps the windows' messages in their order
// of arrival.
class MissionDisplay : public mission_channel::MissionChannelFixture {
protected:
    MissionDisplay()
        : MissionChannelFixture({UI_MSG_CLOCK_CHANGED, UI_MSG_CLOCK_REMOVED, UI_MSG_FEAT_GROUP_READY,
                                 UI_MSG_METER_ADDED, UI_MSG_METER_REMOVED, UI_MSG_METER_CHANGED,
                                 UI_MSG_SERVER_MESSAGE, UI_MSG_NOTIFY_TEXT, UI_MSG_SERVER_MESSAGE_BOX,
                                 UI_MSG_NOTICE_FLAG, UI_MSG_SUMMARY_REQUEST, UI_MSG_CREATE_FAILED},
                                Decode) {}
    // The outcome tests set up a party of the player's own, which is party state and not mission
    // state. It is reset here so that the next test does not start in that party.
    void TearDown() override {
        PartyCliReset();
        MissionChannelFixture::TearDown();
    }
    std::vector<u32> HeardIds() const {
        std::vector<u32> ids;
        for (const Heard &h : m_heard)
            ids.push_back(h.msgId);
        return ids;
    }
    // Folds the two results into one number: 0xFFFFFFFF means there is no clock. The start value
    // 0xDEAD would show up if the call reported success without writing a time.
    static u32 Clock() {
        u32 out = 0xDEAD;
        return MissionCliClockGetTime(&out) ? out : 0xFFFFFFFF;
    }
};

// Elapsed and limit are milliseconds. A limit of 0 makes a clock that counts up from elapsed; any
// limit above that counts down.
GameWire ClockStart(const std::u16string &caption, u32 flags, u32 elapsed, u32 limit) {
    return GameWire().U16(391).Text(caption).U8(flags).U32(elapsed).U32(limit);
}

TEST_F(MissionDisplay, TheClockCountsDownAndUp) {
    EXPECT_EQ(Clock(), 0xFFFFFFFFu) << "no clock";
    Receive(ClockStart(u"Defend", 0x2, 5000, 60000));
    ASSERT_EQ(m_heard.size(), 1u);
    // Flag byte 0x2 arrives as flag0 = 0 and flag1 = 1.
    EXPECT_EQ(m_heard[0].words, (std::vector<u32>{0, 1}));
    EXPECT_EQ(m_heard[0].text, u"Defend");
    EXPECT_EQ(Clock(), 55000u);
    TimeAdvance(55000);
    EXPECT_EQ(Clock(), 0u);
    TimeAdvance(3000);
    EXPECT_EQ(Clock(), 0u) << "never below 0";

    // 390: a start moved earlier (more time gone) is ignored, a later one taken.
    m_heard.clear();
    // By now 5000 + 55000 + 3000 = 63000 ms have gone. 70000 would put the start further back, so
    // the message is dropped without telling the windows. 20000 below moves it forward and leaves
    // 60000 - 20000 = 40000.
    Receive(GameWire().U16(390).U32(70000));
    EXPECT_EQ(Clock(), 0u);
    EXPECT_TRUE(m_heard.empty());
    Receive(GameWire().U16(390).U32(20000));
    EXPECT_EQ(Clock(), 40000u);
    EXPECT_EQ(HeardIds(), (std::vector<u32>{UI_MSG_CLOCK_CHANGED}));

    // 392 freezes it; 390 on a frozen clock sets the value; 393 the caption.
    Receive(GameWire().U16(392).U32(30000));
    // With the clock frozen at 30000 elapsed, stepping the time must not change the 60000 - 30000
    // that remain.
    TimeAdvance(5000);
    EXPECT_EQ(Clock(), 30000u);
    m_heard.clear();
    Receive(GameWire().U16(390).U32(30000));
    EXPECT_TRUE(m_heard.empty()) << "the same value changes nothing";
    // More elapsed time is taken here, though a running clock refused it: frozen, the clock simply
    // holds the new value, 60000 - 45000 = 15000.
    Receive(GameWire().U16(390).U32(45000));
    EXPECT_EQ(Clock(), 15000u);
    Receive(GameWire().U16(393).Text(u"Hold").U8(1));
    // Byte 1 of message 393 turns flag0 on, while flag1 is still set from the 0x2 the clock
    // started with.
    EXPECT_EQ(m_heard.back().words, (std::vector<u32>{1, 1}));
    EXPECT_EQ(m_heard.back().text, u"Hold");

    // A second clock replaces the first; 389 removes it.
    m_heard.clear();
    Receive(ClockStart(u"Up", 0, 1000, 0));
    // The removal is announced before the new clock, so a window that drops its clock on removal
    // does not lose the new one.
    EXPECT_EQ(HeardIds(), (std::vector<u32>{UI_MSG_CLOCK_REMOVED, UI_MSG_CLOCK_CHANGED}));
    TimeAdvance(2000);
    // 1000 ms elapsed at the start plus the 2000 stepped.
    EXPECT_EQ(Clock(), 3000u) << "limit 0 counts up";
    Receive(GameWire().U16(389));
    EXPECT_EQ(Clock(), 0xFFFFFFFFu);
    EXPECT_EQ(m_heard.back().msgId, UI_MSG_CLOCK_REMOVED);
}

// Builds one entry of a feat group. The byte 9 becomes the entry's value, 0xFFFFFFFE its signed
// value2 of -2, and a count byte goes ahead of the strings.
GameWire FeatAdd(u32 group, u32 key, u32 index, const std::u16string &text, std::vector<std::u16string> strings) {
    GameWire w;
    w.U16(408).U16(group).U8(9).U8(key).U8(index).U32(0xFFFFFFFE).Text(text).U8((u32)strings.size());
    for (const std::u16string &s : strings)
        w.Text(s);
    return w;
}

TEST_F(MissionDisplay, FeatGroupsAndTheirMinuteOfGrace) {
    // Slot 2 is filled first, so slots 0 and 1 exist without content and must be told apart from
    // slot 3, which lies past the end. Group 0x8001 has its top bit set, which shows that the
    // 16-bit id is not sign-extended.
    Receive(FeatAdd(0x8001, 3, 2, u"Slay", {u"a", u"bc"}));
    const MissionFeatEntry *entry = MissionCliFeatGetEntry(0x8001, 3, 2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Str(entry->text), u"Slay");
    ASSERT_EQ(entry->count, 2u);
    EXPECT_EQ(Str(entry->strings[0]), u"a");
    EXPECT_EQ(Str(entry->strings[1]), u"bc");
    // The slot after the last string is null, so the count is not the one sign of where the
    // strings end.
    EXPECT_EQ(entry->strings[2], nullptr);
    EXPECT_EQ(entry->value, 9u);
    EXPECT_EQ(entry->value2, -2);
    EXPECT_EQ(MissionCliFeatGetEntry(0x8001, 3, 1), nullptr) << "a slot never filled";
    EXPECT_EQ(MissionCliFeatGetEntry(0x8001, 3, 3), nullptr) << "past the entries";
    EXPECT_EQ(MissionCliFeatGetEntry(0x8001, 4, 2), nullptr) << "another key";

    // Not complete: the request goes to the server.
    MissionCliFeatRequest(0x8001, 3);
    EXPECT_EQ(Sent(), (std::vector<u8>{148, 0, 0x01, 0x80, 3}));

    // 409 marks the group as complete. From then on a request is answered from the kept entries
    // for a minute.
    Receive(GameWire().U16(409).U16(0x8001).U8(3));
    EXPECT_EQ(m_heard.back().msgId, UI_MSG_FEAT_GROUP_READY);
    EXPECT_EQ(m_heard.back().words, (std::vector<u32>{0x8001, 3}));
    m_heard.clear();
    MissionCliFeatRequest(0x8001, 3);
    TimeAdvance(59999);
    MissionCliFeatRequest(0x8001, 3);
    EXPECT_TRUE(Sent().empty()) << "twice within the minute";
    // Both requests, at 0 and at 59999 ms, told the windows at once that the group is ready. The
    // one at 60000 ms asks the server again.
    EXPECT_EQ(m_heard.size(), 2u);
    TimeAdvance(1);
    MissionCliFeatRequest(0x8001, 3);
    EXPECT_EQ(Sent(), (std::vector<u8>{148, 0, 0x01, 0x80, 3})) << "after 60 s";

    // A completed group's entries come anew.
    Receive(FeatAdd(0x8001, 3, 0, u"Again", {}));
    // The first entry after completion threw the old ones away: slot 2 is gone even though the new
    // entry went to slot 0.
    EXPECT_EQ(MissionCliFeatGetEntry(0x8001, 3, 2), nullptr);
    ASSERT_NE(MissionCliFeatGetEntry(0x8001, 3, 0), nullptr);
    EXPECT_EQ(MissionCliFeatGetEntry(0x8001, 3, 0)->count, 0u);
    MissionCliFeatRequest(0x8001, 3);
    EXPECT_EQ(Sent().size(), 5u) << "no longer complete";
}

// The value goes out as one byte, so 0xFE tests the sign. The second text, the description, is
// empty here, and the two floats travel as their bit patterns.
GameWire MeterAdd(u32 id, const std::u16string &name, u32 value, float rate, float position) {
    return GameWire().U16(422).U8(id).Text(name).Text(u"").U8(value).U32(0xFF112233).U32(0xFF445566)
        .U32(FloatBits(rate)).U32(FloatBits(position));
}

TEST_F(MissionDisplay, MetersMoveBetweenUpdatesAndBrokenOnesAreIgnored) {
    // Meter 4 rises by 0.5 a second from 0.8. Meter 31, the highest id there is room for, falls by
    // 1 a second from 0.5.
    Receive(MeterAdd(4, u"Capture", 0xFE, 0.5f, 0.8f));
    Receive(MeterAdd(31, u"", 1, -1.0f, 0.5f));
    MissionMeterInfo info;
    ASSERT_EQ(MissionCliProgressGet(4, &info), 1u);
    EXPECT_EQ(info.id, 4u);
    EXPECT_EQ(Str(info.name), u"Capture");
    EXPECT_EQ(info.description, nullptr) << "an empty text is none";
    EXPECT_EQ(info.value, -2) << "sign-extended";
    EXPECT_EQ(info.colour, 0xFF112233u);
    EXPECT_EQ(info.colour2, 0xFF445566u);
    EXPECT_FLOAT_EQ(info.position, 0.8f);

    // 0.8 + 0.5 * 0.2 = 0.9, and a second step of the same length gives 1.0. Meanwhile meter 31
    // goes from 0.5 to 0.1 and would pass below 0 in the long step that follows.
    MissionCliProgressAdvance(0.2f);
    MissionCliProgressGet(4, &info);
    EXPECT_FLOAT_EQ(info.position, 0.9f);
    MissionCliProgressAdvance(0.2f);
    MissionCliProgressGet(4, &info);
    EXPECT_FLOAT_EQ(info.position, 1.0f) << "reaches 1 after 0.4 s";
    MissionCliProgressAdvance(1.0f);
    MissionCliProgressGet(4, &info);
    EXPECT_FLOAT_EQ(info.position, 1.0f) << "and stays";
    MissionCliProgressGet(31, &info);
    EXPECT_FLOAT_EQ(info.position, 0.0f) << "clamped at 0";

    // An update replaces value, rate, position and both colours together; the new rate of 0 stops
    // the movement.
    Receive(GameWire().U16(424).U8(4).U8(5).U32(FloatBits(0.0f)).U32(FloatBits(0.25f)).U32(1).U32(2));
    MissionCliProgressGet(4, &info);
    EXPECT_EQ(info.value, 5);
    EXPECT_FLOAT_EQ(info.position, 0.25f);
    EXPECT_EQ(info.colour, 1u);
    // An empty text clears the name to null, just as it does when a meter is added.
    Receive(GameWire().U16(425).U8(4).Text(u"").Text(u"Hold it"));
    MissionCliProgressGet(4, &info);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(Str(info.description), u"Hold it");

    // Broken meter messages are logged and change nothing.
    struct Case {
        const char *name;
        GameWire wire;
        const char16_t *log;
    };
    const Case cases[] = {
        {"an id of 32", MeterAdd(32, u"x", 0, 0, 0), u"out of range"},
        {"an id in use", MeterAdd(4, u"x", 0, 0, 0), u"in use"},
        {"an update of a missing meter", GameWire().U16(424).U8(7).U8(0).U32(0).U32(0).U32(0).U32(0), u"No such meter"},
        {"a rename of a missing meter", GameWire().U16(425).U8(7).Text(u"a").Text(u"b"), u"No such meter"},
        {"a removal of a missing meter", GameWire().U16(423).U8(7), u"No such meter"},
        {"a removal past the meters", GameWire().U16(423).U8(200), u"out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the record of logged drops are both emptied for each row. Several rows share
        // message 422 or 423, and without the second reset the later ones would log nothing.
        mission_channel::Logged().clear();
        GcGameDropTestReset();
        m_heard.clear();
        Receive(c.wire);
        EXPECT_TRUE(LoggedContaining(c.log));
        EXPECT_TRUE(m_heard.empty());
    }
    // The row that added id 4 again must not have overwritten the meter already there.
    MissionCliProgressGet(4, &info);
    EXPECT_EQ(Str(info.description), u"Hold it");

    m_heard.clear();
    Receive(GameWire().U16(423).U8(4));
    EXPECT_EQ(HeardIds(), (std::vector<u32>{UI_MSG_METER_REMOVED}));
    EXPECT_EQ(MissionCliProgressGet(4, &info), 0u);
    EXPECT_EQ(info.name, nullptr);
    // The advance runs with meter 4 gone and must pass over it; meter 31 is still there and still
    // held at 0.
    MissionCliProgressAdvance(0.5f);
    MissionCliProgressGet(31, &info);
    EXPECT_FLOAT_EQ(info.position, 0.0f);
}

TEST_F(MissionDisplay, TheStatusTextComesInPiecesAndIsCapped) {
    // 437 adds a piece to a buffer that 384 or 385 then shows and empties. 384 sends it as a
    // server message, green for 1 and red for 0; 385 sends it as a plain notification without a
    // colour.
    Receive(GameWire().U16(437).Text(u"Well "));
    Receive(GameWire().U16(437).Text(u"done"));
    Receive(GameWire().U16(384).U8(1));
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].text, u"Well done|(null)");
    EXPECT_EQ(m_heard[0].words, (std::vector<u32>{NOTICE_GREEN, 0}));
    Receive(GameWire().U16(437).Text(u"Lost"));
    Receive(GameWire().U16(384).U8(0));
    EXPECT_EQ(m_heard.back().text, u"Lost|(null)") << "the buffer starts empty again";
    EXPECT_EQ(m_heard.back().words[0], NOTICE_RED);
    Receive(GameWire().U16(437).Text(u"Pass"));
    Receive(GameWire().U16(385));
    EXPECT_EQ(m_heard.back().msgId, UI_MSG_NOTIFY_TEXT);
    EXPECT_EQ(m_heard.back().text, u"Pass");

    // Beyond the cap the transfer is dropped whole and logged.
    const std::u16string piece(100, u'x');
    // 40 pieces make 4000 characters and still fit; the 41st would make 4100, past the cap of
    // 4096. It drops what had been collected, so "end" below stands alone.
    for (u32 i = 0; i < 41; ++i)
        Receive(GameWire().U16(437).Text(piece));
    EXPECT_TRUE(LoggedContaining(u"Status text beyond 4096"));
    Receive(GameWire().U16(437).Text(u"end"));
    Receive(GameWire().U16(385));
    EXPECT_EQ(m_heard.back().text, u"end");
}

TEST_F(MissionDisplay, ForwardedNotices) {
    Receive(GameWire().U16(401).U32(0xABCDEF));
    // Byte 2 gives flag 1 and byte 1 gives flag 0: the notice depends on the 0x2 bit, not on the
    // byte being nonzero.
    Receive(GameWire().U16(410).U8(2));
    Receive(GameWire().U16(410).U8(1));
    Receive(GameWire().U16(418).Text(u"Box"));
    Receive(GameWire().U16(439).U16(0xFFFF).U8(7).U32(9));
    Receive(GameWire().U16(474).Text(u"Party box")); // the party table's message box
    ASSERT_EQ(m_heard.size(), 6u);
    EXPECT_EQ(m_heard[0].words, (std::vector<u32>{0xABCDEF}));
    EXPECT_EQ(m_heard[1].words, (std::vector<u32>{0, 1}));
    EXPECT_EQ(m_heard[2].words, (std::vector<u32>{0, 0}));
    EXPECT_EQ(m_heard[3].text, u"Box");
    EXPECT_EQ(m_heard[4].words, (std::vector<u32>{0xFFFFFFFF, 7, 9})) << "the int16 sign-extended";
    EXPECT_EQ(m_heard[5].msgId, (u32)UI_MSG_SERVER_MESSAGE_BOX);
    EXPECT_EQ(m_heard[5].text, u"Party box");
    Receive(GameWire().U16(397).U32(77));
    EXPECT_EQ(MissionCliGetMissionValue(), 77u);
}

// The outcome notices: own team, other team and observing, by kind.
TEST_F(MissionDisplay, OutcomeNoticesFollowTheColourTable) {
    // Party 5 (the player's) and 6 of team 0xA, party 7 of team 0xB (colour 3).
    MissionStateAddTeamParty(0xA, 5, 2);
    MissionStateAddTeamParty(0xA, 6, 2);
    MissionStateAddTeamParty(0xB, 7, 3);
    // Makes party 5 the player's own and with it 0xA the own team; the choice between own and
    // other team in the table rests on this.
    PartyStateOwnParty(5, {1});
    u32 light3 = 0;
    ConstColorIdGetArgbLight(3, &light3);
    const std::u16string none = u"(null)";
    // Str copies the encoded text at once, so the expected strings do not depend on the encoder's
    // memory.
    auto T = [](u32 id) { return Str(TextEncodeId(id)); };
    auto Team = [](u32 colour) { return Str(TextEncodeId(ConstColorIdGetName(colour))); };
    struct Case {
        u32 kind;
        u32 token;
        bool observing;
        std::u16string text; // empty: nothing shown
        u32 colour;
    };
    // Kind 2 shows the pattern: the own team gets 2630 in green, another team 2631 in red, and an
    // observer 2632 with the team's name in its light colour. Token 0 names no team, so an
    // observer sees text id 3 in green instead; that T(3) is a text, not colour 3. Token 0xC
    // belongs to no team added above and shows nothing.
    const Case cases[] = {
        {0, 0xA, false, T(2628) + u"|" + none, NOTICE_RED},
        {0, 0xB, false, u"", 0},
        {0, 0xA, true, u"", 0},
        {2, 0xA, false, T(2630) + u"|" + none, NOTICE_GREEN},
        {2, 0xB, false, T(2631) + u"|" + none, NOTICE_RED},
        {2, 0xB, true, T(2632) + u"|" + Team(3), light3},
        {2, 0, true, T(2632) + u"|" + T(3), NOTICE_GREEN},
        {2, 0, false, T(2631) + u"|" + none, NOTICE_RED},
        {4, 0xB, false, T(2638) + u"|" + Team(3), NOTICE_RED},
        {4, 0xB, true, T(2638) + u"|" + Team(3), light3},
        {6, 0xA, false, T(2639) + u"|" + none, NOTICE_RED},
        {6, 0xB, true, T(2640) + u"|" + Team(3), light3},
        {7, 0xB, false, T(2641) + u"|" + none, NOTICE_WHITE},
        {11, 0xA, false, T(54746) + u"|" + none, NOTICE_RED},
        {11, 0xB, false, T(54745) + u"|" + none, NOTICE_GREEN},
        {12, 0xB, true, T(58608) + u"|" + none, NOTICE_WHITE},
        {13, 0xA, false, u"", 0},
        {14, 0xB, false, T(2646) + u"|" + T(2653), NOTICE_WHITE},
        {16, 0xB, false, u"", 0},
        {17, 0xB, true, T(2651) + u"|" + Team(3), light3},
        {18, 0xA, false, u"", 0},
        {2, 0xC, false, u"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " token " << c.token << " observing " << c.observing);
        // One context serves the whole table, so the observer bit has to be cleared as well as
        // set, or it would leak into the next row.
        if (c.observing)
            MissionCliGetContext()->m_playerFlags |= PLAYER_FLAG_OBSERVER;
        else
            MissionCliGetContext()->m_playerFlags &= ~PLAYER_FLAG_OBSERVER;
        m_heard.clear();
        Receive(GameWire().U16(406).U8(c.kind).U32(c.token));
        if (c.text.empty()) {
            EXPECT_TRUE(m_heard.empty());
            continue;
        }
        ASSERT_EQ(m_heard.size(), 1u);
        EXPECT_EQ(m_heard[0].text, c.text);
        EXPECT_EQ(m_heard[0].words[0], c.colour);
    }
}

// Kinds 16 and 17 for the own team name the mission value, except in maps
// of types 0, 3 and 16.
TEST_F(MissionDisplay, TheOwnTeamsOutcomeNamesTheMissionValue) {
    MissionStateAddTeamParty(0xA, 5, 2);
    PartyStateOwnParty(5, {1});
    // The value has to arrive before the outcome, because the notice is put together when 406
    // comes in.
    Receive(GameWire().U16(397).U32(42));
    const std::u16string value = Str(TextEncodeIdParams(2652, TEXT_PARAM_NUM1, 42u, 0));
    ASSERT_EQ(MissionCliGetMapType(), 2u) << "the fixture's map";
    // The own team gets 2648 for kind 16 and 2650 for kind 17, both with the value 42 in the
    // second text.
    Receive(GameWire().U16(406).U8(16).U32(0xA));
    Receive(GameWire().U16(406).U8(17).U32(0xA));
    // A map without a row has type 0.
    MissionStateSetMap(MISSIONS, MISSION_MAP_GAME);
    // The same message as the first one. The map's type alone has changed, so the missing second
    // text comes from that.
    Receive(GameWire().U16(406).U8(16).U32(0xA));
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[0].text, Str(TextEncodeId(2648)) + u"|" + value);
    EXPECT_EQ(m_heard[1].text, Str(TextEncodeId(2650)) + u"|" + value);
    EXPECT_EQ(m_heard[2].text, Str(TextEncodeId(2648)) + u"|(null)");
}

} // namespace missiondisplay_test
