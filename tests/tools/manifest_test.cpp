// The manifest encoder (tools/manifest) against the client's reader: the
// encoding's steps on the fixtures that matter (gaps 1, 254, 255, 65790,
// 65791, a one-entry manifest, an empty list), lists decoded back by
// MissionManifestDecode, and whole manifests and version checks sent
// through the real message layer, on definitions written by hand from the
// messages' field lists, into the client's manifest handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/msg/msgconn.h"
#include "tools/manifest/manifest.h"
#include "vx/mission/missionmanifest.h"

namespace manifest_test {
namespace {

using Bytes = std::vector<u8>;

// The ids come back as a plain vector so tests can compare whole lists, while the reader's verdict
// goes out through wellFormed. Callers check both, since a list may look right and still be
// reported as malformed.
std::vector<u32> Decoded(const Bytes &bytes, u32 *wellFormed) {
    CArray<u32> ids;
    *wellFormed = MissionManifestDecode(bytes.data(), (u32)bytes.size(), &ids);
    return std::vector<u32>(ids.begin(), ids.end());
}

// The gap is added to a first id of 1000, and step holds just the bytes that must follow that id.
struct StepCase {
    const char *name;
    u32 gap;
    Bytes step;
};

// Each gap after a first id of 1000 takes the shortest step that reaches it.
TEST(ManifestEncode, EachGapTakesTheShortestStep) {
    // Gaps 1 to 254 are one byte holding gap - 1, and gaps 255 to 65790 are 254 and a u16 holding
    // gap - 255, so 65790 gives 65535, the last value that fits. The rest are 255 and the gap
    // itself as a u32. Gap 0 needs that long form because the byte 0 already means a gap of 1.
    const StepCase cases[] = {
        {"gap 1: byte 0", 1, {0}},
        {"gap 254: byte 253", 254, {253}},
        {"gap 255: 254, u16 0", 255, {254, 0, 0}},
        {"gap 65790: 254, u16 65535", 65790, {254, 0xFF, 0xFF}},
        {"gap 65791: 255, u32", 65791, {255, 0xFF, 0x00, 0x01, 0x00}},
        {"gap 0: 255, u32 0", 0, {255, 0, 0, 0, 0}},
        {"a gap that wraps: 255, u32", 0xFFFFFFFF, {255, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A u16 count of 2, then the first id whole in four bytes: 1000 is 0x03E8, so E8 03 0 0.
        Bytes expected = {2, 0, 0xE8, 0x03, 0, 0};
        expected.insert(expected.end(), c.step.begin(), c.step.end());
        // The sum wraps in 32 bits: gap 0xFFFFFFFF gives second id 999, which is how a list can
        // step downwards.
        const Bytes bytes = ManifestEncode({1000, 1000 + c.gap});
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(ManifestStepBytes(c.gap), (u32)c.step.size());
        u32 wellFormed = 0;
        EXPECT_EQ(Decoded(bytes, &wellFormed), (std::vector<u32>{1000, 1000 + c.gap}));
        EXPECT_EQ(wellFormed, 1u);
    }
}

// The first id is stored whole rather than as a gap, which makes 2 + 4 bytes for one entry. With
// no ids there is no first id either, and the two count bytes alone must still decode as well
// formed.
TEST(ManifestEncode, OneEntryIsSixBytesAndAnEmptyListItsCountAlone) {
    EXPECT_EQ(ManifestEncode({0x12345678}), (Bytes{1, 0, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(ManifestEncode({}), (Bytes{0, 0}));
    u32 wellFormed = 0;
    EXPECT_EQ(Decoded(ManifestEncode({}), &wellFormed), std::vector<u32>{});
    EXPECT_EQ(wellFormed, 1u);
}

// Lists of every kind of gap, in any order and with repeats, decode as
// they were; the count is the ids', cut to 16 bits.
TEST(ManifestEncode, ListsDecodeBackThroughTheClientsReader) {
    std::vector<std::vector<u32>> lists = {
        {300001},
        {300101, 300102, 300103, 300111, 300112, 300113, 300114, 300115},
        {5, 5, 4, 0xFFFFFFFF, 0, 300, 66090, 66091, 200000, 7},
    };
    // A list longer than a 16-bit count can express. The product wraps in 32 bits before the
    // remainder is taken, which scatters the gaps over 0 to 69999 and so over the three step
    // sizes. Each fifth gap also gets 0x10000000, forcing the five-byte form and driving the ids
    // round past 2^32 many times.
    std::vector<u32> many;
    u32 id = 17;
    for (u32 i = 0; i < 70000; ++i) {
        many.push_back(id);
        id += (i * 2654435761u) % 70000 + (i % 5 == 0 ? 0x10000000u : 0u);
    }
    lists.push_back(many);
    for (const std::vector<u32> &ids : lists) {
        SCOPED_TRACE(ids.size());
        const Bytes bytes = ManifestEncode(ids);
        // For the 70000 ids the stored count is 70000 - 65536 = 4464, yet the whole list is
        // expected back below. The reader therefore cannot take the stored count as the full
        // number of ids.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, (int)(ids.size() & 0xFFFF));
        u32 wellFormed = 0;
        EXPECT_EQ(Decoded(bytes, &wellFormed), ids);
        EXPECT_EQ(wellFormed, 1u);
        // The count and the first id take six bytes; after them the size is the sum of the steps,
        // which ties ManifestStepBytes to what the encoder really writes.
        size_t size = 6;
        for (size_t i = 1; i < ids.size(); ++i)
            size += ManifestStepBytes(ids[i] - ids[i - 1]);
        EXPECT_EQ(bytes.size(), size);
    }
}

// --- Messages ------------------------------------------------------------------------

TEST(ManifestMessages, AManifestIsItsPhasesInPiecesThenItsCompletion) {
    std::vector<u32> files;
    for (u32 i = 0; i < 3000; ++i)
        files.push_back(1000 + 300 * i); // 3-byte steps: 6 + 2999 * 3 bytes
    // The last three arguments come back unchanged, in this order, as the values of the closing
    // 413. The file list goes out as phase 1 before the items as phase 0.
    const std::vector<ManifestMessage> messages = ManifestMessages(files, {7, 8}, 0, 12, 5);
    const Bytes encoded = ManifestEncode(files);
    ASSERT_EQ(encoded.size(), 9003u);
    // 414 {1}, nine pieces (eight of 1024 bytes and one of 811), 414 {0},
    // one piece of the two items, 413.
    ASSERT_EQ(messages.size(), 1u + 9u + 1u + 1u + 1u);
    EXPECT_EQ(messages[0].id, 414u);
    EXPECT_EQ(messages[0].values, std::vector<u32>{1});
    Bytes joined;
    // The cut into pieces ignores step boundaries. The first 1024 bytes hold the 6-byte head, 339
    // whole steps (1017 bytes) and one byte of the next step, so a piece cannot be decoded by
    // itself and the receiver has to join them first.
    for (size_t i = 1; i <= 9; ++i) {
        EXPECT_EQ(messages[i].id, 412u);
        EXPECT_EQ(messages[i].values, std::vector<u32>{(u32)messages[i].data.size()});
        EXPECT_EQ(messages[i].data.size(), i < 9 ? 1024u : 811u);
        joined.insert(joined.end(), messages[i].data.begin(), messages[i].data.end());
    }
    EXPECT_EQ(joined, encoded);
    EXPECT_EQ(messages[10].id, 414u);
    EXPECT_EQ(messages[10].values, std::vector<u32>{0});
    // The items are a list of their own with a fresh count and first id, not a continuation of the
    // files' gaps.
    EXPECT_EQ(messages[11].data, ManifestEncode({7, 8}));
    EXPECT_EQ(messages[12].id, 413u);
    EXPECT_EQ(messages[12].values, (std::vector<u32>{0, 12, 5}));

    // Without items no phase 0; an empty file list is its count alone.
    const std::vector<ManifestMessage> bare = ManifestMessages({}, {}, 3, 876, 1);
    // The three messages are the 414 for phase 1, one 412 and the 413. An empty file list still
    // sends its piece, so the receiver gets a count of zero instead of no data.
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[1].data, (Bytes{0, 0}));
    EXPECT_EQ(bare[2].values, (std::vector<u32>{3, 876, 1}));
}

// 33 entries split into 16, 16 and 1. The values are the entry count followed by a mission and
// version pair per entry, so a full message has 1 + 16 * 2 = 33 values, equal to the number of
// versions here only by chance.
TEST(ManifestMessages, VersionChecksHoldSixteenEntriesEach) {
    std::vector<ManifestVersion> versions;
    for (u32 i = 0; i < 33; ++i)
        versions.push_back({i, 100 + i});
    const std::vector<ManifestMessage> messages = ManifestVersionMessages(versions);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].values.size(), 33u);
    EXPECT_EQ(messages[0].values[0], 16u);
    EXPECT_EQ(messages[1].values[0], 16u);
    EXPECT_EQ(messages[2].values, (std::vector<u32>{1, 32, 132}));
    // An empty list still yields one message, holding a count of zero.
    const std::vector<ManifestMessage> none = ManifestVersionMessages({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].values, std::vector<u32>{0});
    EXPECT_EQ(ManifestMessageWire(none[0]), (Bytes{0xA5, 0x01, 0}));
}

// The wire bytes written by hand from the messages' field lists.
TEST(ManifestMessages, WireBytesAreTheFieldListsBytes) {
    // 300101 is 0x00049445, stored as 45 94 04 0, and the next id is a gap of 1, stored as byte 0.
    // With the two count bytes that makes the 7 that stands as a u16 before the data.
    const std::vector<ManifestMessage> messages = ManifestMessages({300101, 300102}, {}, 0, 1, 7);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(ManifestMessageWire(messages[0]), (Bytes{0x9E, 0x01, 1}));
    EXPECT_EQ(ManifestMessageWire(messages[1]), (Bytes{0x9C, 0x01, 7, 0, 2, 0, 0x45, 0x94, 0x04, 0, 0}));
    EXPECT_EQ(ManifestMessageWire(messages[2]), (Bytes{0x9D, 0x01, 0, 1, 0, 7, 0, 0, 0}));
    // On the wire each message starts with its id as a u16, so 421 is A5 01. The entry count is
    // one byte, the mission a u16 (876 is 0x036C) and the version a u32.
    const std::vector<ManifestMessage> check = ManifestVersionMessages({{876, 0x01020304}});
    EXPECT_EQ(ManifestMessageWire(check[0]), (Bytes{0xA5, 0x01, 1, 0x6C, 0x03, 4, 3, 2, 1}));
}

// --- Through the message layer into the client's handlers --------------------------------

constexpr u32 TEST_CHANNEL = 0x3E;
// Both connections and the separate cipher in SendAll must use this same key, or the bytes will
// not decrypt to the expected ones.
const u8 KEY[20] = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
// Its address picks the server's side of the channel, at registration and again when the
// connection is created; the client's side passes null in both places.
const int s_serverKey = 0;

// The four messages' fields, written here apart from every other table.
const u32 DEF_412[] = {412, MSG_VAR_COUNT(0, 1024), MSG_VAR_BLOB};
// The first word is the message id and the rest describe its fields. The lengths given at
// registration count the id too, hence 4 for this one.
const u32 DEF_413[] = {413, MSG_U8, MSG_U16, MSG_U32};
const u32 DEF_414[] = {414, MSG_U8};
const u32 DEF_421[] = {421, MSG_STRUCT(16), MSG_U16, MSG_U32};

// What the client's side received.
struct Received {
    MissionManifest manifest;
    std::vector<u32> completion; // type, mission, version
    std::vector<u32> files, items;
    std::vector<MissionManifestVersion> versions;
};
// The handlers ignore their context argument, so they find the running test's record here. SetUp
// points it at the fixture's member and TearDown clears it.
Received *s_received;

// The layer hands over each field widened to 32 bits after the id word, so the phase byte is in
// record[1]. Going through i8 restores its sign: a byte 0xFF becomes -1, not 255.
u32 OnPhase(const void *msg, void *) {
    u32 record[2];
    memcpy(record, msg, sizeof(record));
    MissionManifestOnPhase(&s_received->manifest, (i32)(i8)record[1]);
    return 1;
}
// The blob follows the id and its length directly, at byte 8. The length is a full word here
// although it takes two bytes on the wire.
u32 OnData(const void *msg, void *) {
    u32 count;
    memcpy(&count, (const u8 *)msg + 4, 4);
    MissionManifestOnData(&s_received->manifest, count, (const u8 *)msg + 8);
    return 1;
}
// The completion's fields, and the phases as the client's reader decodes
// them (the download request that follows is the mission tests').
u32 OnComplete(const void *msg, void *) {
    u32 record[4];
    memcpy(record, msg, sizeof(record));
    Received *r = s_received;
    r->completion = {record[1], record[2], record[3]};
    // Both phases are decoded only now, because the pieces have just been joined by the time the
    // completion arrives.
    for (u32 phase : {MANIFEST_PHASE_FILES, MANIFEST_PHASE_ITEMS}) {
        CArray<u32> ids;
        EXPECT_EQ(MissionManifestDecode(r->manifest.phase[phase].m_data, r->manifest.phase[phase].Count(), &ids), 1u);
        (phase == MANIFEST_PHASE_FILES ? r->files : r->items).assign(ids.begin(), ids.end());
    }
    return 1;
}
// An entry takes six bytes on the wire but two whole words here, hence the stride of 8. The
// entries are appended, so a check split over several messages ends up as one list in sending
// order.
u32 OnVersions(const void *msg, void *) {
    u32 count;
    memcpy(&count, (const u8 *)msg + 4, 4);
    for (u32 i = 0; i < count; ++i) {
        u32 entry[2];
        memcpy(entry, (const u8 *)msg + 8 + 8 * i, sizeof(entry));
        s_received->versions.push_back({(i32)(i16)entry[0], entry[1]});
    }
    return 1;
}

// A callback for MissionManifestInit that starts nothing and returns 0, which keeps these tests to
// the transfer itself.
u32 NoDownload() {
    return 0;
}

class ManifestWire : public testing::Test {
protected:
    void SetUp() override {
        // The registration outlives a single test, while SetUp runs before each one; the static
        // initialiser makes it happen once per process. The server's side gets only the send table
        // and the client's only the receive table.
        static const bool s_registered = [] {
            static const MsgSendEntry send[] = {{DEF_412, 3}, {DEF_413, 4}, {DEF_414, 2}, {DEF_421, 4}};
            static const MsgRecvEntry recv[] = {
                {DEF_412, 3, OnData}, {DEF_413, 4, OnComplete}, {DEF_414, 2, OnPhase}, {DEF_421, 4, OnVersions},
            };
            MsgChannelRegister(TEST_CHANNEL, &s_serverKey, send, 4, nullptr, 0);
            MsgChannelRegister(TEST_CHANNEL, nullptr, nullptr, 0, recv, 4);
            return true;
        }();
        (void)s_registered;
        // Both ends are made by the same call and differ in the side they name and in their output
        // buffer. What the server sends gathers in m_wire, which SendAll then feeds to the client
        // by hand.
        m_server = MsgConnCreateServer(TEST_CHANNEL, &s_serverKey, KEY, Collect, &m_wire);
        m_client = MsgConnCreateServer(TEST_CHANNEL, nullptr, KEY, Collect, &m_back);
        ASSERT_NE(m_server, nullptr);
        ASSERT_NE(m_client, nullptr);
        // The manifest is initialised before s_received makes it reachable from the handlers.
        MissionManifestInit(&m_received.manifest, NoDownload);
        s_received = &m_received;
    }
    void TearDown() override {
        s_received = nullptr;
        MissionManifestFree(&m_received.manifest);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
    }
    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<Bytes *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    // Sends the messages by their words; the plain bytes must be their wire
    // bytes, and the client's side takes them in.
    void SendAll(const std::vector<ManifestMessage> &messages) {
        // Call SendAll once per test. m_wire is not emptied and the cipher below starts from the
        // beginning of the key stream, so a second call would compare old and new bytes together
        // against the new messages only.
        Bytes expected;
        for (const ManifestMessage &message : messages) {
            const std::vector<unsigned_ptr> words = ManifestMessageWords(message);
            MsgConnSendDwords(m_server, words.data(), (u32)words.size());
            const Bytes wire = ManifestMessageWire(message);
            expected.insert(expected.end(), wire.begin(), wire.end());
        }
        // The flush comes before m_wire is read, so that messages still held by the connection are
        // in it.
        MsgConnFlush(m_server);
        Bytes plain(m_wire.size());
        MsgCipher cipher;
        // A fresh cipher with the same key, apart from the connection's own, turns the sent bytes
        // back into plain ones without moving the state of either end.
        MsgCipherInit(&cipher, sizeof(KEY), KEY);
        MsgCipherApply(&cipher, (u32)m_wire.size(), m_wire.data(), plain.data());
        MsgCipherDestroy(&cipher);
        EXPECT_EQ(plain, expected);
        // The client gets the bytes still encrypted. Its handlers have filled m_received by the
        // time this returns, and the tests look there straight afterwards.
        ASSERT_EQ(MsgConnReceive(m_client, m_wire.data(), (u32)m_wire.size(), nullptr), 1u);
    }

    MsgConn *m_server = nullptr;
    MsgConn *m_client = nullptr;
    Bytes m_wire, m_back;
    Received m_received;
};

TEST_F(ManifestWire, AManifestReachesTheClientsPhasesWhole) {
    // The ids begin 300000, 370000, 440000, 300003: they climb twice and then fall back, and each
    // fall is a gap that wraps in 32 bits. The encoded list is well over 1024 bytes, so the client
    // must join several pieces.
    std::vector<u32> files;
    for (u32 i = 0; i < 1500; ++i)
        files.push_back(300000 + i * (i % 3 == 0 ? 1 : 70000)); // a mix of 1-, 3- and 5-byte steps
    SendAll(ManifestMessages(files, {4, 9, 300}, 0, 12, 7));
    EXPECT_EQ(m_received.completion, (std::vector<u32>{0, 12, 7}));
    EXPECT_EQ(m_received.files, files);
    EXPECT_EQ(m_received.items, (std::vector<u32>{4, 9, 300}));
}

TEST_F(ManifestWire, AVersionCheckReachesTheClientEntryByEntry) {
    std::vector<ManifestVersion> versions;
    // Twenty entries need two messages, of 16 and 4. The missions run from 860 to 876 and then
    // repeat from 860, so an entry must not replace an earlier one for the same mission. The
    // versions have their top bit set and must arrive unsigned.
    for (u32 i = 0; i < 20; ++i)
        versions.push_back({860 + i % 17, 0xFFFF0000u + i});
    SendAll(ManifestVersionMessages(versions));
    ASSERT_EQ(m_received.versions.size(), 20u);
    for (u32 i = 0; i < 20; ++i) {
        EXPECT_EQ(m_received.versions[i].missionId, (i32)versions[i].mission);
        EXPECT_EQ(m_received.versions[i].version, versions[i].version);
    }
}

} // namespace
} // namespace manifest_test
