// The test peer as character creation's server: a log-in record without a
// character makes a creation connection, which says creation is connected,
// gives the creation character its starter equipment, answers a profession
// with its confirmation and a colour with a new item of it in the slot, and
// answers the new name with the created character, byte for byte as the
// client's field tables read it; the created name joins what the
// connections share, numbered after the account's list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "net/msg/msgconn.h"
#include "tests/support/composite_set.h"
#include "tools/assetpack/assets_composite.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_creation.h"
#include "tools/vxpeer/peer_world.h"

namespace peer_creation_test {
namespace {

using Bytes = std::vector<u8>;
const u8 KEY[20] = {9, 2, 9, 2, 9, 2, 9, 2, 9, 2, 9, 2, 9, 2, 9, 2, 9, 2, 9, 2};

struct Wire {
    Bytes bytes;
    Wire &U8(u32 v) { return Put(v, 1); }
    Wire &U16(u32 v) { return Put(v, 2); }
    Wire &U32(u32 v) { return Put(v, 4); }
    Wire &Text(const char *text) {
        U16((u32)strlen(text));
        for (const char *c = text; *c; ++c)
            U16((u8)*c);
        return *this;
    }
    Wire &Raw(const Bytes &raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    Wire &Put(u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            bytes.push_back((u8)(v >> (8 * i)));
        return *this;
    }
};

class PeerCreation : public testing::Test {
protected:
    void SetUp() override {
        PeerGameRegister();
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_server, nullptr);
        MsgCipherInit(&m_clientCipher, sizeof(KEY), KEY);
        m_link.log = [this](const std::string &line) { m_transcript.push_back(line); };
        m_link.onRequest = [this](u32 id, const void *msg) {
            PeerCreationOnRequest(m_server, m_world.get(), &m_state, m_link.log, &m_shared, LISTED, MAP, id, msg);
        };
        m_world = std::make_unique<PeerWorld>(PeerWorldScenario{}, m_server, m_link.log);
    }
    void TearDown() override {
        m_world.reset();
        MsgCipherDestroy(&m_clientCipher);
        MsgConnDestroy(m_server, false, 0);
    }
    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<Bytes *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }
    Bytes Plain() {
        MsgConnFlush(m_server);
        Bytes plain(m_toClient.size());
        MsgCipher cipher;
        MsgCipherInit(&cipher, sizeof(KEY), KEY);
        MsgCipherApply(&cipher, (u32)plain.size(), m_toClient.data(), plain.data());
        MsgCipherDestroy(&cipher);
        return plain;
    }
    // The client's bytes reach the peer enciphered by the client's running
    // cipher.
    void FromClient(const Bytes &plain) {
        Bytes cipherText(plain.size());
        MsgCipherApply(&m_clientCipher, (u32)plain.size(), plain.data(), cipherText.data());
        ASSERT_EQ(MsgConnReceive(m_server, cipherText.data(), (u32)cipherText.size(), &m_link), 1u);
    }

    static constexpr u32 LISTED = 3, MAP = 17;
    MsgConn *m_server = nullptr;
    Bytes m_toClient;
    MsgCipher m_clientCipher;
    PeerGameLink m_link;
    PeerWorldShared m_shared;
    std::unique_ptr<PeerWorld> m_world;
    PeerCreationState m_state;
    std::vector<std::string> m_transcript;
};

} // namespace

TEST(PeerCreationRecord, OnlyARecordWithoutACharacterIdMakesACreationConnection) {
    u8 record[PEER_GAME_RECORD_BYTES] = {};
    memset(record, 0xAB, 40); // the head and the account id
    memset(record + 56, 0xCD, 8);
    EXPECT_TRUE(PeerCreationNamesNoCharacter(record));
    for (u32 at : {40u, 47u, 55u}) {
        u8 named[PEER_GAME_RECORD_BYTES];
        memcpy(named, record, sizeof(named));
        named[at] = 1;
        EXPECT_FALSE(PeerCreationNamesNoCharacter(named)) << at;
    }
}

TEST_F(PeerCreation, TheNameIsAnsweredWithTheCreatedCharacter) {
    PeerCreationBegin(m_server, m_world.get(), &m_state, m_link.log);
    const Bytes begun = Plain();
    ASSERT_GE(begun.size(), 2u);
    EXPECT_EQ(Bytes(begun.begin(), begun.begin() + 2), Wire().U16(400).bytes);

    // The agent, the inventory with its equipment bag, then a starter item
    // placed in each of the seven equipment slots creation dyes.
    ASSERT_EQ(m_transcript.size(), 4u + 2 * 7);
    EXPECT_EQ(std::vector<std::string>(m_transcript.begin(), m_transcript.begin() + 4),
              std::vector<std::string>({"game S>C 400", "game S>C 160 64 90 1", "game S>C 327 1 0",
                                        "game S>C 322 1 2 21 2 9 0"}));
    for (u32 slot = 0; slot < 7; ++slot) {
        EXPECT_EQ(m_transcript[4 + 2 * slot].compare(0, 16, "game S>C 357 " + std::to_string(201 + slot)), 0)
            << slot;
        EXPECT_EQ(m_transcript[5 + 2 * slot],
                  "game S>C 321 1 " + std::to_string(201 + slot) + " 2 " + std::to_string(slot));
    }
    m_transcript.clear();

    FromClient(Wire().U16(145).bytes);
    FromClient(Wire().U16(103).U8(2).U8(7).bytes);
    FromClient(Wire().U16(139).U8(7).U8(10).bytes);
    FromClient(Wire().U16(139).U8(2).U8(10).bytes);
    const size_t answered = Plain().size();
    EXPECT_EQ(m_state.equipped[0], PEER_CREATION_FIRST_ITEM) << "the sword stays";
    EXPECT_EQ(m_state.equipped[2], PEER_CREATION_FIRST_ITEM + 7) << "a new vest";
    const u32 appearance = 1u << 30 | 7u << 20 | 5u << 15;
    FromClient(Wire().U16(146).Text("Nia Fenn").U32(appearance).U32(0).bytes);

    // Id: the fourth character (after the three listed), spelled out.
    Bytes id(16, 0);
    id[0] = 0xc4;
    id[1] = 4;
    // The version-6 summary: the map, the tag, the appearance, no location,
    // chapter 2 (race 1) at level 1, no components.
    const Bytes summary = Wire()
                              .U16(6)
                              .U16(MAP)
                              .U32(0x6E657762)
                              .U32(appearance)
                              .Raw(Bytes(16, 0))
                              .U32(2 | 1 << 4)
                              .U8(0)
                              .U32(0)
                              .bytes;
    const Bytes all = Plain();
    EXPECT_EQ(Bytes(all.begin() + (long)answered, all.end()),
              Wire().U16(398).Raw(id).Text("Nia Fenn").U16(MAP).U16((u32)summary.size()).Raw(summary).bytes);
    const std::vector<std::string> expected = {
        "game C>S 145",
        "game C>S 103 a=2 b=7",
        "game S>C 184 90 7 0 0",
        "game C>S 139 slot=7 color=10",
        "-- creation: no item in slot 7 to colour",
        "game C>S 139 slot=2 color=10",
        "game S>C 357 208 4103 0 0 10 0 0 536870916 80 0 1 \"\\u02f4\\u0107Starter Vest\\u0001\" []",
        "game S>C 336 1 203",
        "game S>C 321 1 208 2 2",
        "game S>C 353 208 203",
        "game C>S 146 name=\"Nia Fenn\" data=0080724000000000",
        "game S>C 398 [c4040000000000000000000000000000] \"Nia Fenn\" 17 [37 bytes]",
    };
    for (size_t i = 0; i < expected.size() && i < m_transcript.size(); ++i)
        EXPECT_EQ(m_transcript[i], expected[i]) << i;
    EXPECT_EQ(m_transcript.size(), expected.size());
    EXPECT_EQ(m_shared.created, std::vector<std::string>({"Nia Fenn"}));
}

// A character wears only pieces of its own profession: once the client
// chose the pack's other profession, every worn starter is a record of it in
// the pack's composite data, of its slot's kind, in the colour the slot had;
// the hands keep their items; back on the first profession the vest returns.
TEST_F(PeerCreation, AProfessionOfThePackWearsItsOwnPieces) {
    const std::vector<assetpack::PackFile> &set = composite_set::Files();
    const assetpack::PackFile *data = nullptr;
    for (const assetpack::PackFile &file : set)
        if (file.fileId == COMPOSITE_DATA_FILE_ID)
            data = &file;
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(CompositeDataLoadBytes(data->bytes.data(), (u32)data->bytes.size()));

    PeerCreationBegin(m_server, m_world.get(), &m_state, m_link.log);
    FromClient(Wire().U16(139).U8(3).U8(6).bytes);
    FromClient(Wire().U16(103).U8(1).U8(3).bytes);
    // The file and colour of each item the peer made, from its lines.
    std::map<u32, std::pair<u32, u32>> made;
    for (const std::string &line : m_transcript) {
        u32 id = 0, file = 0, type = 0, zero = 0, dye = 0;
        if (sscanf(line.c_str(), "game S>C 357 %u %u %u %u %u", &id, &file, &type, &zero, &dye) == 5)
            made[id] = {file, dye};
    }
    EXPECT_EQ(m_state.equipped[0], PEER_CREATION_FIRST_ITEM) << "the sword stays";
    EXPECT_EQ(m_state.equipped[1], PEER_CREATION_FIRST_ITEM + 1) << "the shield stays";
    const struct {
        u32 slot, compositeType, dye;
    } worn[] = {{2, 15, 0}, {3, 18, 6}, {4, 17, 0}, {5, 14, 0}, {6, 16, 0}};
    for (const auto &w : worn) {
        SCOPED_TRACE(w.slot);
        ASSERT_EQ(made.count(m_state.equipped[w.slot]), 1u);
        const auto [file, dye] = made[m_state.equipped[w.slot]];
        EXPECT_EQ(CompositeIsTypeOf(file, 3, w.compositeType), 1u) << file;
        EXPECT_EQ(dye, w.dye);
    }

    FromClient(Wire().U16(103).U8(1).U8(1).bytes);
    u32 vest = 0;
    for (const std::string &line : m_transcript) {
        u32 id = 0, file = 0;
        if (sscanf(line.c_str(), "game S>C 357 %u %u", &id, &file) == 2 && file == assetpack::COMPOSITE_SET_VEST)
            vest = id;
    }
    EXPECT_GT(vest, PEER_CREATION_FIRST_ITEM + 7) << "a new vest";
    EXPECT_EQ(m_state.equipped[2], vest);
    CompositeDataClear();
}

TEST(PeerCreationScenario, TheLineTurnsCreationOn) {
    char path[] = "/tmp/peer_creation_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *file = fdopen(fd, "w");
    fputs("characters\ngame-creation\n", file);
    fclose(file);
    PeerScenario scenario;
    std::string error;
    EXPECT_TRUE(PeerScenarioLoad(path, &scenario, &error)) << error;
    remove(path);
    EXPECT_TRUE(scenario.gameCreation);
    EXPECT_TRUE(scenario.characters.empty());
}

} // namespace peer_creation_test
