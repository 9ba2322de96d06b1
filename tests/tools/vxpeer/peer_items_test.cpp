// The peer's world-items line: the demo character's inventory, sent with the
// peer's own copy of the item rows, which must be the client's rows word for
// word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgdef.h"
#include "vx/char/charproto.h"
#include "vx/mission/missioncli.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemmsg.h"

namespace {

PeerScenario Load(const char *text, bool *loaded) {
    char path[] = "/tmp/peer_items_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE *file = fdopen(fd, "w");
    fputs(text, file);
    fclose(file);
    PeerScenario scenario;
    std::string error;
    *loaded = PeerScenarioLoad(path, &scenario, &error);
    remove(path);
    return scenario;
}

// Every item row the peer sends is the client's definition.
TEST(PeerItems, TheItemRowsAreTheClientsRows) {
    u32 count = 0;
    const MsgRecvEntry *rows = ItemMsgGetRecvRows(&count);
    for (u32 id : {321u, 322u, 323u, 327u, 330u, 357u}) {
        const PeerWorldRow *peer = PeerWorldFindServerRow(id);
        ASSERT_NE(peer, nullptr) << id;
        const MsgRecvEntry *client = nullptr;
        for (u32 i = 0; i < count; ++i)
            client = rows[i].cmds[0] == id ? &rows[i] : client;
        ASSERT_NE(client, nullptr) << id;
        EXPECT_EQ(peer->cmds, std::vector<u32>(client->cmds, client->cmds + client->count)) << id;
    }
}

// The line stands for the inventory, its bags, the four items with their
// details, their places, the gold and the first weapon set.
TEST(PeerItems, TheWorldItemsLineGivesTheDemoInventory) {
    bool loaded = false;
    PeerScenario scenario = Load("world-clock 100\nworld-items\n", &loaded);
    ASSERT_TRUE(loaded);
    const std::vector<PeerWorldLine> &lines = scenario.world.lines;
    std::vector<u32> ids;
    for (const PeerWorldLine &line : lines) {
        ASSERT_EQ(line.kind, PeerWorldLine::SEND);
        ids.push_back(line.words[0]);
    }
    EXPECT_EQ(ids, (std::vector<u32>{327, 357, 322, 322, 357, 357, 357, 321, 321, 321, 323, 330}));
    EXPECT_EQ(lines[0].words, (std::vector<u32>{327, PEER_WORLD_ITEMS_INVENTORY, 0})) << "the player's own";

    // Field words of 357 after its id: item, file, type, variant, dye,
    // formula, level, flags, value, detail, quantity, name, code count.
    struct Row {
        size_t line;
        u32 item, type, quantity, flags;
        std::vector<u32> kinds;
    };
    const Row rows[] = {
        {1, PEER_WORLD_ITEM_BAG, ITEM_TYPE_BAG, 1, 0, {}},
        {4, PEER_WORLD_ITEM_SWORD, 2, 1, 0x2000001, {ITEM_KIND_DAMAGE_TYPE, 1, 1}},
        {5, PEER_WORLD_ITEM_STACK, 11, 25, 0x1, {}},
        {6, PEER_WORLD_ITEM_ARMOUR, 0, 1, ITEM_FLAG_COMPOSITE | 0x20000000u, {ITEM_KIND_DYE}},
    };
    for (const Row &row : rows) {
        const PeerWorldLine &line = lines[row.line];
        ASSERT_EQ(line.words.size(), 14u) << row.item;
        EXPECT_EQ(line.words[1], row.item);
        EXPECT_NE(line.words[2], 0u) << "a file id";
        EXPECT_EQ(line.words[3], row.type) << row.item;
        EXPECT_EQ(line.words[8], row.flags) << row.item;
        EXPECT_EQ(line.words[11], row.quantity) << row.item;
        EXPECT_EQ(line.words[13], (u32)line.block.size()) << row.item;
        std::vector<u32> kinds;
        for (u32 code : line.block) {
            kinds.push_back(ItemCodeKind(code));
            EXPECT_FALSE(ItemCodeIsSkipped(code)) << row.item;
        }
        EXPECT_EQ(kinds, row.kinds) << row.item;
        ASSERT_EQ(line.texts.size(), 1u);
        EXPECT_LT(line.texts[0].size() + 1, 64u) << "fits the name field";
    }
    // The sword and the armour go into the equipment bag (bag 2), the stack
    // into the carried bag (bag 1, the bag item's).
    EXPECT_EQ(lines[2].words, (std::vector<u32>{322, PEER_WORLD_ITEMS_INVENTORY, ITEM_BAG_CARRIED, 0, 1, 20,
                                                PEER_WORLD_ITEM_BAG}));
    EXPECT_EQ(lines[3].words[2], ITEM_BAG_EQUIPMENT);
    EXPECT_EQ(lines[7].words, (std::vector<u32>{321, PEER_WORLD_ITEMS_INVENTORY, PEER_WORLD_ITEM_SWORD, 2, 0}));

    Load("world-clock 100\nworld-items extra\n", &loaded);
    EXPECT_FALSE(loaded) << "the line takes no words";
}

const u8 KEY[20] = {5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1};

void Collect(void *param, const void *data, u32 bytes) {
    auto *out = static_cast<std::vector<u8> *>(param);
    out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
}

// The bytes the peer sends for the line are what the client's own item rows
// decode: a message the rows disagreed with would fail the connection.
TEST(PeerItems, TheClientDecodesTheInventoryTheLineSends) {
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1000), 1000);
    AgentSetWorldBounds({0, 0, 4096, 4096});
    AgentMsgRegister();
    CharProtoRegister();
    MissionCliRegister();
    ItemMsgRegister();
    PeerGameRegister();
    std::vector<u8> toClient, toPeer;
    MsgConn *client = MsgConnCreateServer(0, nullptr, KEY, Collect, &toPeer);
    MsgConn *server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &toClient);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);

    bool loaded = false;
    PeerScenario scenario = Load("world-clock 100\nworld-items\n", &loaded);
    ASSERT_TRUE(loaded);
    std::vector<std::string> transcript;
    {
        PeerWorld world(scenario.world, server, [&](const std::string &line) { transcript.push_back(line); });
        world.Advance(0);
        MsgConnFlush(server);
    }
    ASSERT_FALSE(toClient.empty());
    u8 param[8] = {};
    EXPECT_EQ(MsgConnReceive(client, toClient.data(), (u32)toClient.size(), param), 1u);
    u32 items = 0;
    for (const std::string &line : transcript)
        items += line.rfind("game S>C 357 ", 0) == 0;
    EXPECT_EQ(items, 4u);

    MsgConnDestroy(client, false, 0);
    MsgConnDestroy(server, false, 0);
    MsgChannelUnregister(0, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

} // namespace
