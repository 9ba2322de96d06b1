// The guild client through the in-memory game channel: the server's guild
// messages written as wire bytes and decoded by the real codec, the
// client's requests read back, and the UI messages the guild client
// broadcasts, one line each.
#include "vx/guild/guildcli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "tests/support/chat_posts.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/guild/guildmsg.h"
#include "vx/net/cli/gcgamedrop.h"

namespace {

// The unlisted bytes are zero. The first bytes all differ, so a check of byte 0 is enough to tell
// which key came back.
const u8 KEY_A[16] = {0xA1, 1, 2, 3};
const u8 KEY_B[16] = {0xB2, 4, 5, 6};
const u8 KEY_C[16] = {0xC3, 7, 8, 9};
const u8 KEY_D[16] = {0xD4, 1};
// The emblem is 300 so that it needs both bytes of its 16-bit field; read as one byte it would
// come back as 44.
constexpr GuildEmblem CAPE = {{0x12, 0x34, 0x56}, 1, 2, 300, 4};

// Each helper writes one server message as bytes and passes it through the channel to the real
// decoder. Broadcasts gather in s_heard as text lines until Heard() takes them, so a test drains
// the lines of its preparation before the step it wants to check.
class GuildCli : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        // Subscribes to the whole run of guild messages by number. A message added between the
        // first and last names is heard without a change here, and falls into the default case of
        // Listen until it gets its own.
        for (u32 msgId = UI_MSG_GUILD_ALLIANCE_ENTRY; msgId <= UI_MSG_GUILD_NOTICE; ++msgId)
            FrameSubscribe(m_listener, msgId);
        m_chat.Start();
        m_conn.Open(false);
        // The drop counts are shared across tests; starting from zero is what lets a test expect
        // exactly 1 after one refused message.
        GcGameDropTestReset();
    }
    // The reset broadcasts too, and runs while the listener and the channel still exist. The lines
    // it leaves in s_heard are cleared by the next SetUp.
    void TearDown() override {
        GuildCliReset();
        m_conn.Close();
        m_chat.Stop();
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }

    // The result 1 says that one message was taken from the wire, not that the guild client
    // accepted it: messages about unknown guilds or with bad ranks pass here too. Those are told
    // apart by GcGameDropGetCount.
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }
    static GameWire Msg(u32 id) { return GameWire().U16(id); }
    // Appends to the caller's wire and returns the same object, so calls can be chained. The wire
    // must be a named variable, since a temporary cannot bind to this parameter.
    static GameWire &Key(GameWire &wire, const u8 *key) {
        for (u32 i = 0; i < 16; ++i)
            wire.U8(key[i]);
        return wire;
    }
    // The order on the wire is the three colour bytes, shape, pattern, the 16-bit emblem and then
    // style, eight bytes in all.
    static GameWire &Cape(GameWire &wire, const GuildEmblem &cape) {
        return wire.U8(cape.color[0]).U8(cape.color[1]).U8(cape.color[2]).U8(cape.shape).U8(cape.pattern)
            .U16(cape.emblem).U8(cape.style);
    }

    // 291: a guild's short form.
    void Guild(u32 id, const u8 *key, const std::u16string &name, u32 status, u32 faction = 4, u32 factionValue = 0,
               u32 wireFlags = 0) {
        // The tag and the cape are the same for all guilds made here, so tests tell them apart by
        // id, key, name and faction.
        GameWire wire = Msg(291).U16(id);
        Key(wire, key).Text(name).Text(u"TG").U8(status);
        Cape(wire, CAPE).U8(faction).U32(factionValue).U8(wireFlags);
        Receive(wire);
    }
    // 292: a guild's full form.
    void GuildFull(u32 id, const u8 *key, u32 status, u32 region, u32 standingC, u32 standingB, u32 standingA) {
        GameWire wire = Msg(292).U16(id);
        Key(wire, key).Text(u"Full").Text(u"FULL").U8(status).U8(region);
        // The standings go out in the order C, B, A, which is also the order of the parameters.
        // Distinct values such as 31, 32 and 33 show up a swap.
        Cape(wire, CAPE).U8(1).U32(10).U32(standingC).U32(standingB).U32(standingA).U8(0);
        Receive(wire);
    }
    // Makes a guild the player's own with the given rank. The table should hold the guild already,
    // which is why OwnGuild sends 291 first.
    void Own(u32 id, const u8 *key, u32 rank) {
        GameWire wire = Msg(283).U16(id);
        Key(wire, key).U8(rank);
        Receive(wire);
    }
    void Alliance(u32 id, const u8 *key, u32 state, u32 value = 0) {
        GameWire wire = Msg(281).U16(id);
        Key(wire, key).U8(state).U32(value);
        Receive(wire);
    }
    // Carries a key and no id, so the client has to find the guild by key.
    void AllianceRemoved(const u8 *key) {
        GameWire wire = Msg(282);
        Receive(Key(wire, key));
    }
    // The rank is the last field and one byte, after a 32-bit status. An empty character name
    // makes the client use the member name in its place.
    void Member(const std::u16string &name, u32 rank, u32 status = 1, const std::u16string &character = u"") {
        Receive(Msg(298).Text(name).Text(character).Text(u"").Text(u"note").U32(0).U32(11).U32(12).U32(status).U8(
            rank));
    }
    void Invitation(const u8 *key, u32 kind) {
        GameWire wire = Msg(294);
        Receive(Key(wire, key).Text(u"Inviters").Text(u"INV").Text(u"Kit").U32(1).U32(2).U8(kind));
    }
    // The own guild 7 (key A) at a status and rank.
    void OwnGuild(u32 rank, u32 status = 40) {
        Guild(7, KEY_A, u"Own", status);
        Own(7, KEY_A, rank);
        // Drains the lines of the two messages above, so a test that starts with OwnGuild sees
        // just what it does next. It also discards anything heard before the call.
        Heard();
    }
    std::vector<u8> Sent() { return m_conn.Sent(); }

    // The UI messages since the last call ("0x100000dd 4 25": the id, then
    // the payload's values; texts are left out).
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        // The swap hands over the lines and leaves the list empty, so consecutive checks do not
        // see each other's messages.
        out.swap(s_heard);
        return out;
    }
    static std::string Line(u32 msgId, std::initializer_list<u32> values = {}) {
        // Room for "0x", eight hex digits and the terminator, 11 characters.
        char head[16];
        snprintf(head, sizeof(head), "0x%08x", msgId);
        std::string line = head;
        for (u32 v : values)
            line += " " + std::to_string(v);
        return line;
    }
    using Lines = std::vector<std::string>;

    GameChannelDouble m_conn;
    ChatPosts m_chat;

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const u32 id = hdr.msgId;
        if (id < UI_MSG_GUILD_ALLIANCE_ENTRY || id > UI_MSG_GUILD_NOTICE)
            return 0;
        // Read as plain numbers just in the cases whose payload is one or two of them. The
        // structured payloads are cast to their own type, and the default case does not look at
        // msg at all.
        const u32 *words = static_cast<const u32 *>(msg);
        switch (id) {
        case UI_MSG_GUILD_ALLIANCE_ENTRY: {
            const GuildAllianceEntry *entry = static_cast<const GuildAllianceEntry *>(msg);
            s_heard.push_back(Line(id, {entry->guildId, entry->state}));
            break;
        }
        case UI_MSG_GUILD_INFO:
        case UI_MSG_GUILD_INFO_FULL:
            s_heard.push_back(Line(id, {static_cast<const GuildUiInfo *>(msg)->guildId}));
            break;
        case UI_MSG_GUILD_EVENT_ADDED:
            s_heard.push_back(Line(id, {static_cast<const GuildEvent *>(msg)->index}));
            break;
        case UI_MSG_GUILD_INVITE_ADDED: {
            const GuildInvitation *invitation = static_cast<const GuildInvitation *>(msg);
            s_heard.push_back(Line(id, {invitation->index, invitation->kind}));
            break;
        }
        case UI_MSG_GUILD_MEMBER_ADDED: {
            const GuildMember *member = static_cast<const GuildMember *>(msg);
            s_heard.push_back(Line(id, {member->index, member->rank}));
            break;
        }
        case UI_MSG_GUILD_MEMBER_UPDATED: {
            const GuildUiMemberUpdate *update = static_cast<const GuildUiMemberUpdate *>(msg);
            s_heard.push_back(Line(id, {update->member->index, update->previousStatus}));
            break;
        }
        case UI_MSG_GUILD_ANNOUNCEMENT: {
            const GuildUiAnnouncement *a = static_cast<const GuildUiAnnouncement *>(msg);
            // The lengths stand in for the texts: 16 and 3 for "Meet at the hall" by "Ada". This
            // is enough to show that an empty announcement also loses its author.
            s_heard.push_back(Line(id, {(u32)std::u16string(a->announcement).size(),
                                        (u32)std::u16string(a->author).size()}));
            break;
        }
        case UI_MSG_GUILD_OWN_CHANGED:
            s_heard.push_back(Line(id, {static_cast<const GuildUiOwn *>(msg)->cape.emblem}));
            break;
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
        case UI_MSG_GUILD_RANK_CHANGED:
        case UI_MSG_GUILD_STANDING_A:
        case UI_MSG_GUILD_STANDING_B:
        case UI_MSG_GUILD_STANDING_C:
        case UI_MSG_GUILD_INVITE_REMOVED:
        case UI_MSG_GUILD_MEMBER_REMOVED:
        case UI_MSG_GUILD_HALL_MAP:
            s_heard.push_back(Line(id, {words[0]}));
            break;
        case UI_MSG_GUILD_FACTION_CHANGED:
        case UI_MSG_GUILD_STATUS_CHANGED:
        case UI_MSG_GUILD_RESULT:
            s_heard.push_back(Line(id, {words[0], words[1]}));
            break;
        default:
            s_heard.push_back(Line(id));
            break;
        }
        return 0;
    }

    static inline std::vector<std::string> s_heard;
    FrameId m_listener = 0;
};

TEST_F(GuildCli, GuildTableKeepsTheServersGuildsForTheConnection) {
    // Nothing held: the defaults.
    u32 faction = 0, value = 9;
    // value starts as 9 so that the 0 checked below must have been written by the call.
    GuildCliGetGuildFaction(3, &faction, &value);
    EXPECT_EQ(faction, GUILD_FACTION_NONE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(GuildCliGetRegion(3), GUILD_REGION_NONE);
    EXPECT_EQ(GuildCliGetGuildName(3), nullptr);

    // Short form: the cape counts from status 20 up.
    Guild(3, KEY_B, u"Herons", 19, 2, 55, 0x1);
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_INFO, {3})});
    EXPECT_EQ(std::u16string(GuildCliGetGuildName(3)), u"Herons");
    EXPECT_EQ(std::u16string(GuildCliGetGuildTag(3)), u"TG");
    // Status 19 is one short of the limit: the name and tag are known, but the cape is withheld
    // although the message carried it. At status 20 the same cape appears.
    EXPECT_EQ(GuildCliGetGuildEmblem(3), nullptr);
    EXPECT_EQ(GuildCliGetWireFlag0(3), (u32)GUILD_FLAG_WIRE0);
    EXPECT_EQ(GuildCliGetMapGuildId(), 0u);
    GuildCliGetGuildFaction(3, &faction, &value);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(value, 55u);
    Guild(3, KEY_B, u"Herons", 20, 2, 55, 0x2);
    ASSERT_NE(GuildCliGetGuildEmblem(3), nullptr);
    EXPECT_EQ(GuildCliGetGuildEmblem(3)->emblem, 300u);
    EXPECT_EQ(GuildCliGetGuildEmblem(3)->style, 4u);
    EXPECT_EQ(GuildCliGetMapGuildId(), 3u);

    // Full form: region and standings; a later short form of the same guild
    // zeroes standing C only, one of another guild under the id A and B too.
    GuildFull(3, KEY_B, 30, 2, 31, 32, 33);
    // The first line belongs to the second short form above, which had not been drained yet. The
    // full form adds a line of its own kind.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_INFO, {3}), Line(UI_MSG_GUILD_INFO_FULL, {3})}));
    EXPECT_EQ(GuildCliGetRegion(3), 2u);
    EXPECT_EQ(GuildCliGetWireFlag0(3), 0u) << "the full form starts the flags afresh";
    EXPECT_EQ(GuildCliGetStandingC(3), 31u);
    Guild(3, KEY_B, u"Herons", 30);
    EXPECT_EQ(GuildCliGetStandingC(3), 0u);
    EXPECT_EQ(GuildCliGetStandingB(3), 32u);
    EXPECT_EQ(GuildCliGetStandingA(3), 33u);
    EXPECT_EQ(GuildCliGetRegion(3), 2u);
    // The same id with another key counts as a different guild, so what the short form does not
    // carry is cleared: standings A and B and the region. With the same key they were kept.
    Guild(3, KEY_C, u"Crows", 30);
    EXPECT_EQ(GuildCliGetStandingB(3), 0u);
    EXPECT_EQ(GuildCliGetStandingA(3), 0u);
    EXPECT_EQ(GuildCliGetRegion(3), GUILD_REGION_NONE);

    // Standings and status of held guilds; the own guild's are announced.
    OwnGuild(3);
    Receive(Msg(296).U16(3).U32(5));
    Receive(Msg(307).U16(7).U32(6));
    Receive(Msg(289).U16(7).U32(8));
    Receive(Msg(293).U16(7).U8(1).U32(70));
    Receive(Msg(297).U16(3).U8(41));
    // Four lines from five messages. Standing A went to guild 3, which is not the own one, and is
    // stored without a broadcast; the status of guild 3 is announced all the same, which is why
    // that line carries the guild's id.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_STANDING_B, {6}), Line(UI_MSG_GUILD_STANDING_C, {8}),
                              Line(UI_MSG_GUILD_FACTION_CHANGED, {1, 70}), Line(UI_MSG_GUILD_STATUS_CHANGED, {3, 41})}));
    EXPECT_EQ(GuildCliGetStandingA(3), 5u);
    // Id 0 stands for the own guild, here 7, whose B and C were set to 6 and 8 above.
    EXPECT_EQ(GuildCliGetStandingB(0), 6u);
    EXPECT_EQ(GuildCliGetStandingC(0), 8u);
    EXPECT_EQ(GuildCliGetGuildStatus(3), 41u);

    // Guilds not held: logged once per id, nothing changed.
    for (u32 id : {289u, 293u, 296u, 297u, 307u}) {
        // The bodies differ: 293 has a faction byte before its number, and 297 ends in a single
        // status byte where the others have 32 bits. A wrong length would fail in decoding and not
        // reach the lookup of guild 9.
        GameWire wire = Msg(id).U16(9);
        if (id == 293)
            wire.U8(1);
        if (id == 297)
            wire.U8(50);
        else
            wire.U32(77);
        Receive(wire);
        EXPECT_EQ(GcGameDropGetCount(id), 1u) << id;
    }
    EXPECT_TRUE(Heard().empty());

    // The hall map from status 40 up only.
    Receive(Msg(305).U16(12));
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_HALL_MAP, {12})});
    EXPECT_EQ(GuildCliGetHallMap(), 12u);
    // The own guild falls from status 40 to 39, and the map 12 received before is no longer given
    // out.
    Receive(Msg(297).U16(7).U8(39));
    EXPECT_EQ(GuildCliGetHallMap(), GUILD_NO_MAP);

    // Leaving the game forgets the ids and the table.
    GuildCliOnGameEnd();
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_EQ(GuildCliGetGuildName(3), nullptr);
    EXPECT_EQ(GuildCliGetMapGuildId(), 0u);
}

TEST_F(GuildCli, AllianceOrdersItsEntriesAndCountsFactionPoints) {
    // Factions and points are chosen so that each wrong sum is different: 100 and 40 in faction 1,
    // 1000 in faction 2, and the own guild in faction 4 with 0.
    Guild(2, KEY_B, u"Two", 30, 1, 100);
    Guild(3, KEY_C, u"Three", 30, 1, 40);
    Guild(4, KEY_D, u"Four", 30, 2, 1000);
    OwnGuild(5);
    // With no alliance message received, the own guild forms an alliance of one, and leads it.
    EXPECT_EQ(GuildCliNextAlliance(nullptr)->guildId, 7u) << "the own entry alone";
    EXPECT_EQ(GuildCliGetAllianceState(0), GUILD_ALLIANCE_LEADER);
    EXPECT_TRUE(GuildCliIsAllianceLeader());

    // An update for a guild not held is logged and ignored.
    Alliance(9, KEY_A, 2);
    EXPECT_EQ(GcGameDropGetCount(281), 1u);
    EXPECT_TRUE(Heard().empty());

    Alliance(3, KEY_C, 2, 1);
    Alliance(4, KEY_D, 2);
    Alliance(2, KEY_B, GUILD_ALLIANCE_LEADER);
    // When another guild arrives as leader, the own entry that stood in as leader is removed
    // first, and then guild 2 is announced with state 3. The own guild is not in the list from
    // then on.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_ALLIANCE_ENTRY, {3, 2}), Line(UI_MSG_GUILD_ALLIANCE_ENTRY, {4, 2}),
                              Line(UI_MSG_GUILD_ALLIANCE_REMOVED, {7}), Line(UI_MSG_GUILD_ALLIANCE_ENTRY, {2, 3})}));
    // The leading guild comes first.
    std::vector<u32> order;
    for (const GuildAllianceEntry *e = GuildCliNextAlliance(nullptr); e; e = GuildCliNextAlliance(e))
        order.push_back(e->guildId);
    // Guild 2 arrived last but leads the walk; the order of arrival does not decide the first
    // place.
    EXPECT_EQ(order, (std::vector<u32>{2, 3, 4}));
    EXPECT_EQ(GuildCliGetAllianceLeader(), 2u);
    EXPECT_FALSE(GuildCliIsAllianceLeader());
    EXPECT_NE(GuildCliIsAllied(3), 0u);
    EXPECT_EQ(GuildCliGetGuildValue(3), 2u);
    // Faction 1 of the leading guild: its points and guild 3's, not guild
    // 4's of another faction.
    u32 faction = 0, points = 0;
    GuildCliGetFactionPoints(&faction, &points);
    EXPECT_EQ(faction, 1u);
    // 100 of the leading guild 2 plus 40 of guild 3. The 1000 of guild 4 would show at once if its
    // faction were not checked.
    EXPECT_EQ(points, 140u);
    // An invited guild (state 1) counts no points.
    Alliance(3, KEY_C, 1);
    // An update of an entry already held is told as a removal followed by an addition. A window
    // therefore gets two messages for one change of state.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_ALLIANCE_REMOVED, {3}), Line(UI_MSG_GUILD_ALLIANCE_ENTRY, {3, 1})}));
    GuildCliGetFactionPoints(&faction, &points);
    EXPECT_EQ(points, 100u);

    // A member guild leaves; then the own guild leaves: the alliance is gone.
    AllianceRemoved(KEY_D);
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_ALLIANCE_REMOVED, {4})});
    EXPECT_EQ(GuildCliIsAllied(4), 0u);
    // KEY_A is the own guild's key. Its own entry was taken out earlier, yet this message still
    // ends the alliance, and the own guild comes back as sole leader with state 3.
    AllianceRemoved(KEY_A);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_ALLIANCE_CLEARED), Line(UI_MSG_GUILD_ALLIANCE_ENTRY, {7, 3})}));
    EXPECT_EQ(GuildCliNextAlliance(nullptr)->guildId, 7u);
    EXPECT_EQ(GuildCliNextAlliance(GuildCliNextAlliance(nullptr)), nullptr);
    EXPECT_TRUE(GuildCliIsAllianceLeader());
}

TEST_F(GuildCli, MembersAreReplacedUpdatedAndCountedByRank) {
    OwnGuild(5);
    Member(u"Ada", 3);
    Member(u"Bo", 2);
    Member(u"Cy", 4, 1, u"Cyrus");
    // The lines hold index and rank. Indexes start at 1 and follow the order of arrival while no
    // freed one is waiting.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_MEMBER_ADDED, {1, 3}), Line(UI_MSG_GUILD_MEMBER_ADDED, {2, 2}),
                              Line(UI_MSG_GUILD_MEMBER_ADDED, {3, 4})}));
    EXPECT_EQ(GuildCliFindMember(0), nullptr) << "index 0 is never used";
    EXPECT_EQ(std::u16string(GuildCliFindMember(1)->characterName), u"Ada") << "the member name stands in";
    EXPECT_EQ(std::u16string(GuildCliFindMember(3)->characterName), u"Cyrus");
    // Ada at 3 and Cy at 4 count, Bo at 2 does not. When Bo returns with rank 3 the count becomes
    // 3.
    EXPECT_EQ(GuildCliGetMemberCount(), 2u) << "ranks 3-5 only";

    // The same name again: removed, then added under the last freed index.
    Member(u"Bo", 3);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_MEMBER_REMOVED, {2}), Line(UI_MSG_GUILD_MEMBER_ADDED, {2, 3})}));
    EXPECT_EQ(GuildCliGetMemberCount(), 3u);
    Receive(Msg(299).Text(u"Ada"));
    Receive(Msg(299).Text(u"Cy"));
    Member(u"Di", 3);
    // Ada frees index 1 and then Cy frees 3. Di takes 3, the one freed last, and 1 stays empty,
    // which the enumeration below depends on.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_MEMBER_REMOVED, {1}), Line(UI_MSG_GUILD_MEMBER_REMOVED, {3}),
                              Line(UI_MSG_GUILD_MEMBER_ADDED, {3, 3})}));
    Receive(Msg(299).Text(u"Nobody"));
    EXPECT_EQ(GcGameDropGetCount(299), 1u);

    // An update in parts, for a member not held: kept for the next 301.
    Receive(Msg(304).U8(5));
    // The parts are separate messages: 304 gives the rank, 302 the text, 303 a first value and the
    // status, and 300 the character name. None names a member or broadcasts; 301 does both and
    // applies what has gathered.
    Receive(Msg(302).U32(0).Text(u"officer now"));
    Receive(Msg(303).U32(99).U32(2));
    Receive(Msg(300).Text(u"Bobby"));
    // A name not held neither uses up the gathered parts nor broadcasts, so they are still there
    // for Bo.
    Receive(Msg(301).Text(u"Nobody"));
    EXPECT_TRUE(Heard().empty());
    const u32 before = GuildCliGetMemberCount();
    Receive(Msg(301).Text(u"Bo"));
    // Index 2 and the previous status 1. The new status 2 is read from the member itself.
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_MEMBER_UPDATED, {2, 1})});
    const GuildMember *bo = GuildCliFindMember(2);
    EXPECT_EQ(bo->rank, 5u);
    EXPECT_EQ(bo->status, 2u);
    EXPECT_EQ(bo->firstValue, 99u);
    EXPECT_EQ(std::u16string(bo->characterName), u"Bobby");
    EXPECT_EQ(std::u16string(bo->text), u"officer now");
    // Bo goes from rank 3 to 5, both inside the counted range, so the total must not move.
    EXPECT_EQ(GuildCliGetMemberCount(), before);
    // The update was used up: a rank change alone moves a member out of 3-5.
    Receive(Msg(304).U8(2));
    Receive(Msg(301).Text(u"Bo"));
    // The second value is the previous status again, now 2 from the update before. This time only
    // a rank was sent, so the status and the text stay as they were.
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_MEMBER_UPDATED, {2, 2})});
    EXPECT_EQ(GuildCliGetMemberCount(), before - 1);
    EXPECT_EQ(std::u16string(GuildCliFindMember(2)->text), u"officer now");

    // Enumeration skips the empty slots.
    std::vector<std::u16string> names;
    u32 cursor = 0;
    while (const GuildMember *m = GuildCliEnumMembers(&cursor))
        names.push_back(m->name);
    // Index 1 is empty since Ada left, so the walk gives Bo at 2 and Di at 3 and then ends.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Bo", u"Di"}));

    // A rank out of range is refused.
    Member(u"Ed", 6);
    Receive(Msg(288).U8(9));
    EXPECT_EQ(GcGameDropGetCount(298), 1u);
    EXPECT_EQ(GcGameDropGetCount(288), 1u);
    // The refused 288 leaves the own rank at 5, and the refused member leaves no broadcast.
    EXPECT_EQ(GuildCliGetPlayerRank(), 5u);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(GuildCli, InvitationsReuseIndexesAndDropByKind) {
    Invitation(KEY_B, 0);
    Invitation(KEY_C, 2);
    Invitation(KEY_D, 0);
    // The lines hold index and kind. Indexes run from 1 across the kinds, so the one of kind 2
    // sits between the two of kind 0.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_INVITE_ADDED, {1, 0}), Line(UI_MSG_GUILD_INVITE_ADDED, {2, 2}),
                              Line(UI_MSG_GUILD_INVITE_ADDED, {3, 0})}));
    EXPECT_EQ(GuildCliGetInvitationCount(0), 2u);
    EXPECT_EQ(std::u16string(GuildCliGetInvitation(2)->characterName), u"Kit");
    EXPECT_EQ(GuildCliGetInvitationKey(3)[0], 0xD4);
    // 295 names key and kind: the wrong kind removes nothing.
    GameWire wrong = Msg(295);
    Receive(Key(wrong, KEY_B).U8(2));
    GameWire right = Msg(295);
    Receive(Key(right, KEY_B).U8(0));
    // One line for two messages: the key matched both times, but the first asked for kind 2 while
    // the held invitation is kind 0.
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_INVITE_REMOVED, {1})});
    Invitation(KEY_B, 1);
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_INVITE_ADDED, {1, 1})}) << "the freed index again";
    Invitation(KEY_B, 3);
    // Kind 3 is out of range and is dropped before it takes an index; kinds 0, 1 and 2 are the
    // ones accepted here.
    EXPECT_EQ(GcGameDropGetCount(294), 1u);

    // Joining a guild drops the guild invitations without a word; joining an
    // alliance as a member drops the alliance invitations, each announced.
    Guild(7, KEY_A, u"Own", 40);
    Heard();
    Own(7, KEY_A, 3);
    // The invitation of kind 2 at index 2 vanishes here, but no INVITE_REMOVED is sent. A window
    // has to take the change from OWN_CHANGED.
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_OWN_CHANGED, {CAPE.emblem})});
    EXPECT_EQ(GuildCliGetInvitationCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvitation(2), nullptr);
    Guild(4, KEY_D, u"Four", 30);
    Heard();
    Alliance(4, KEY_D, 2);
    // The removal of index 3, the remaining one of kind 0, is announced before the new alliance
    // entry. The invitation of kind 1 is untouched and is the single one the walk below finds.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_INVITE_REMOVED, {3}), Line(UI_MSG_GUILD_ALLIANCE_ENTRY, {4, 2})}));
    EXPECT_EQ(GuildCliGetInvitationCount(0), 0u);
    EXPECT_EQ(GuildCliGetInvitationCount(1), 1u);
    u32 cursor = 0;
    EXPECT_EQ(GuildCliNextInvitation(&cursor)->index, 1u);
    EXPECT_EQ(GuildCliNextInvitation(&cursor), nullptr);
}

TEST_F(GuildCli, GuildWideMessages) {
    OwnGuild(4);
    // The announcement goes to the guild's chat channel with its author.
    Receive(Msg(306).Text(u"Meet at the hall").Text(u"Ada"));
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_ANNOUNCEMENT, {16, 3})});
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, GUILD_CHAT_CHANNEL);
    // The chat text is an encoded text id with its parameters: the author in the first string
    // slot, the announcement in the next, and a 0 to end the list.
    EXPECT_EQ(ChatPosts::Last().text,
              std::u16string(TextEncodeIdParams(GUILD_TEXT_ANNOUNCEMENT, TEXT_PARAM_STR1, u"Ada", TEXT_PARAM_STR1 + 1,
                                                u"Meet at the hall", 0)));
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncementAuthor()), u"Ada");
    // An empty one posts nothing and carries no author.
    Receive(Msg(306).Text(u"").Text(u"Ada"));
    // The message did name Ada, but with an empty announcement the author is dropped too, and the
    // chat still holds one post.
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_ANNOUNCEMENT, {0, 0})});
    EXPECT_EQ(ChatPosts::Count(), 1u);

    // History events take the next index.
    Receive(Msg(290).U32(5).Text(u"founded"));
    Receive(Msg(290).U32(6).Text(u"grew"));
    // Event indexes start at 0, unlike those of members and invitations, which start at 1.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_EVENT_ADDED, {0}), Line(UI_MSG_GUILD_EVENT_ADDED, {1})}));
    EXPECT_EQ(std::u16string(GuildCliGetEvent(1)->text), u"grew");

    // The highest value: the larger one, and 0 resets it.
    for (u32 v : {30u, 10u})
        Receive(Msg(310).U32(v));
    // 30 came first and the later 10 did not lower it. Just a 0 brings the value down.
    EXPECT_EQ(GuildCliGetHighestValue(), 30u);
    Receive(Msg(310).U32(0));
    EXPECT_EQ(GuildCliGetHighestValue(), 0u);

    // The map guild table: a batch, sorted on completion; the next batch
    // starts a new table.
    for (u32 location : {40u, 10u, 30u}) {
        // The locations come unsorted, as 40, 10, 30, and the number is twice the location so that
        // a lookup that lands on the wrong entry is noticed. Location 30 also carries the second
        // accepted kind, 1.
        GameWire wire = Msg(285).U16(location).U8(1).U8(location == 30 ? 1 : 0).U32(location * 2);
        Receive(Cape(wire.Text(u"Owners").Text(u"OWN"), CAPE));
    }
    // Closes the batch; the first number matches the three entries sent, and the second is kept as
    // the batch value. A single READY line follows, with none for the entries.
    Receive(Msg(286).U32(3).U8(9));
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_MAP_TABLE_READY)});
    EXPECT_EQ(GuildCliGetMapBatchValue(), 9u);
    ASSERT_NE(GuildCliFindMapGuild(30), nullptr);
    EXPECT_EQ(GuildCliFindMapGuild(30)->number, 60u);
    EXPECT_EQ(GuildCliFindMapGuild(10)->number, 20u);
    // A location between two held ones gives null, not its neighbour.
    EXPECT_EQ(GuildCliFindMapGuild(20), nullptr);
    GameWire next = Msg(285).U16(20).U8(1).U8(0).U32(1);
    Receive(Cape(next.Text(u"Next").Text(u"NX"), CAPE));
    Receive(Msg(286).U32(1).U8(2));
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_MAP_TABLE_READY)});
    // Location 30 belonged to the first batch, so the new batch replaced the table and did not add
    // to it.
    EXPECT_EQ(GuildCliFindMapGuild(30), nullptr);
    ASSERT_NE(GuildCliFindMapGuild(20), nullptr);
    GameWire badKind = Msg(285).U16(20).U8(1).U8(2).U32(1);
    Receive(Cape(badKind.Text(u"Bad").Text(u"BD"), CAPE));
    EXPECT_EQ(GcGameDropGetCount(285), 1u);

    // Ready, the server's answer, the notice and the rank.
    Receive(Msg(287));
    Receive(Msg(309).U32(4).U8(0));
    Receive(Msg(311));
    Receive(Msg(288).U8(5));
    // The result line gives 4 and then 0, the same cookie and code pair that the client sends
    // itself when it refuses a request.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_READY), Line(UI_MSG_GUILD_RESULT, {4, 0}), Line(UI_MSG_GUILD_NOTICE),
                              Line(UI_MSG_GUILD_RANK_CHANGED, {5})}));
    EXPECT_EQ(GuildCliIsReady(), 1u);

    // 284 forgets the own guild but keeps the invitations; 308 both.
    Invitation(KEY_B, 1);
    Member(u"Ada", 3);
    Heard();
    Receive(Msg(284));
    // The member, the events and the announcement go without lines of their own; these two
    // messages tell the windows to drop everything about the own guild.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_ALLIANCE_CLEARED), Line(UI_MSG_GUILD_OWN_CLEARED)}));
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_EQ(GuildCliGetMemberCount(), 0u);
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
    EXPECT_EQ(GuildCliNextAlliance(nullptr), nullptr);
    EXPECT_EQ(GuildCliGetInvitationCount(1), 1u);
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncement()), u"");
    Receive(Msg(308));
    // The invitation that outlived 284 goes with 308, while the table still knows guild 7 by name.
    EXPECT_EQ(GuildCliGetInvitationCount(1), 0u);
    EXPECT_NE(GuildCliGetGuildName(7), nullptr) << "the guild table stays";
}

// Sent request bytes: the id, the cookie, then the fields.
GameWire Request(u32 id, u32 cookie) {
    return GameWire().U16(id).U32(cookie);
}

TEST_F(GuildCli, RequestsCheckTheRankFirst) {
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas in the table capture nothing and get the cookie
        // as their argument.
        void (*send)(u32 cookie);
        // With 0 there is no rank to fail, and the loop leaves out the refusal half.
        u32 rank; // the lowest rank that sends
        GameWire wire;
    };
    // The field order differs between requests: 189 puts the kind byte after the text, 199 before
    // it. 193 sends a 16-bit number where the others send a name, and 195 sends nothing after the
    // cookie.
    const Case cases[] = {
        {"187", [](u32 c) { GuildCliSend187(u"Bo", c); }, 5, Request(187, 1).Text(u"Bo")},
        {"188", [](u32 c) { GuildCliSend188(u"Bo", c); }, 5, Request(188, 2).Text(u"Bo")},
        {"189/0", [](u32 c) { GuildCliSend189Kind0(u"Crows", c); }, 5, Request(189, 6).Text(u"Crows").U8(0)},
        {"189/1", [](u32 c) { GuildCliSend189Kind1(u"Kit", c); }, 4, Request(189, 9).Text(u"Kit").U8(1)},
        {"189/2", [](u32 c) { GuildCliSend189Kind2(u"Kit", c); }, 4, Request(189, 10).Text(u"Kit").U8(2)},
        {"192", [](u32 c) { GuildCliSend192(u"Bo", c); }, 4, Request(192, 11).Text(u"Bo")},
        {"193", [](u32 c) { GuildCliSend193(3, c); }, 5, Request(193, 12).U16(3)},
        {"194", [](u32 c) { GuildCliSend194(u"Bo", c); }, 4, Request(194, 13).Text(u"Bo")},
        {"195", [](u32 c) { GuildCliSend195(c); }, 0, Request(195, 3)},
        {"197", [](u32 c) { GuildCliSend197(u"Bo", c); }, 4, Request(197, 16).Text(u"Bo")},
        {"198", [](u32 c) { GuildCliSetAnnouncement(u"Hello", c); }, 4, Request(198, 20).Text(u"Hello")},
        {"199/0", [](u32 c) { GuildCliSend199Kind0(u"Crows", c); }, 4, Request(199, 17).U8(0).Text(u"Crows")},
        {"199/2", [](u32 c) { GuildCliSend199Kind2(u"Kit", c); }, 4, Request(199, 18).U8(2).Text(u"Kit")},
    };
    for (const Case &c : cases) {
        u32 cookie;
        // The cookie is read back out of the expected bytes, just past the 16-bit id, so the table
        // does not have to state it twice.
        memcpy(&cookie, c.wire.bytes.data() + 2, sizeof(cookie));
        if (c.rank) {
            // One rank below the limit: nothing may go to the server, and the refusal comes from
            // the client itself as a RESULT with the caller's cookie.
            OwnGuild(c.rank - 1);
            c.send(cookie);
            EXPECT_TRUE(Sent().empty()) << c.name;
            EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_RESULT, {cookie, GUILD_RESULT_RANK_TOO_LOW})}) << c.name;
        }
        // The same request at exactly the lowest rank. It must send the bytes and broadcast
        // nothing, as the answer is the server's to give.
        OwnGuild(c.rank);
        c.send(cookie);
        EXPECT_EQ(Sent(), c.wire.bytes) << c.name;
        EXPECT_TRUE(Heard().empty()) << c.name;
    }

    // Accepting and declining name an invitation held.
    GuildCliSend190(1, 4);
    GuildCliSend191(1, 7);
    // No invitation is held yet, so index 1 leads nowhere and both calls are refused locally with
    // their cookies, 4 and 7.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_RESULT, {4, GUILD_RESULT_NO_INVITATION}),
                              Line(UI_MSG_GUILD_RESULT, {7, GUILD_RESULT_NO_INVITATION})}));
    Invitation(KEY_B, 0);
    Heard();
    GuildCliSend190(1, 4);
    GuildCliSend191(1, 7);
    GameWire accept = Request(190, 4), decline = Request(191, 7);
    // The caller names an invitation by index, but the request carries its key and kind, since the
    // index is the client's own numbering.
    Key(accept, KEY_B).U8(0);
    Key(decline, KEY_B).U8(0);
    // Sent() gives the bytes since it was last called, so both requests come back as one run, in
    // the order they were made.
    std::vector<u8> both = accept.bytes;
    both.insert(both.end(), decline.bytes.begin(), decline.bytes.end());
    EXPECT_EQ(Sent(), both);

    // Leaving the alliance: not from the leading guild, which hears nothing.
    OwnGuild(5);
    // The own guild is alone and so leads its alliance. Unlike a rank that is too low, this
    // refusal sends no RESULT, and a caller waiting for the cookie gets none.
    GuildCliLeaveAlliance(14);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Heard().empty());
    Guild(2, KEY_B, u"Two", 30);
    // With guild 2 as leader the own guild is no longer the leading one, and the same call now
    // sends 196.
    Alliance(2, KEY_B, GUILD_ALLIANCE_LEADER);
    Heard();
    GuildCliLeaveAlliance(14);
    EXPECT_EQ(Sent(), Request(196, 14).bytes);
}

TEST_F(GuildCli, ResetForgetsEverythingAndTellsTheWindows) {
    OwnGuild(5);
    Member(u"Ada", 5);
    Invitation(KEY_B, 1);
    Receive(Msg(287));
    // Half an update, left without the 301 that would apply it, so there is something for the
    // reset to forget.
    Receive(Msg(300).Text(u"Pending"));
    Heard();
    GuildCliReset();
    // The member and the invitation go without lines of their own. Unlike after 308, the guild
    // table is emptied as well, so the name of guild 7 is gone.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_GUILD_ALLIANCE_CLEARED), Line(UI_MSG_GUILD_OWN_CLEARED)}));
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_EQ(GuildCliGetGuildName(7), nullptr);
    EXPECT_EQ(GuildCliGetInvitationCount(1), 0u);
    EXPECT_EQ(GuildCliIsReady(), 0u);
    EXPECT_EQ(GuildCliGetOwnName(), nullptr);
    // The pending update went with it: a member named now gets no update.
    Guild(7, KEY_A, u"Own", 40);
    Own(7, KEY_A, 5);
    Member(u"Ada", 5);
    Heard();
    Receive(Msg(301).Text(u"Ada"));
    // The 301 still gives an update line, though no parts had gathered. Index 1 shows that the
    // numbering began again.
    EXPECT_EQ(Heard(), Lines{Line(UI_MSG_GUILD_MEMBER_UPDATED, {1, 1})});
    // Had the part sent before the reset survived, the name here would be "Pending".
    EXPECT_EQ(std::u16string(GuildCliFindMember(1)->characterName), u"Ada");
}

} // namespace
