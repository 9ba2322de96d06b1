// The hero state under any order of the server's hero messages and the
// client's own appearance requests, with any values: heroes activated,
// deactivated, levelled and renamed before or without their pool entry,
// twice, for agents that come and go. Whatever the order, nothing may
// crash or fail an assertion, the tables stay sorted and every activated
// hero has its pool entry, and the name of every agent can be shown.
//
// Input: a profession byte for the controlled character, then operations:
// one byte selects the operation, the fields follow (hero ids in 16 bits as
// the messages carry them, agents in 8 bits so that they meet).
#include "fuzz/fuzz_support.h"

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"

namespace {

constexpr u32 PLAYER = 1;
constexpr u32 CONTROLLED = 10;
constexpr u32 INVENTORY = 3;

// The local player on agent 10, dressed in slots 2 to 8, a costume body and
// hat among them, showing both.
void Populate(u32 profession) {
    MissionStateSetPlayerId(PLAYER);
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, CONTROLLED, appearance, u"Ama");
    CharCliOnStatVisibility(0xFF, 0xFF);
    CharProfOnSet(CONTROLLED, profession, CHAR_PROFESSIONS, 0);
    item_test::Inventory(INVENTORY);
    for (u32 slot = 2; slot <= 8; ++slot) {
        const u32 fileId = slot == 7   ? ConstCostumeGetBodyKey(1, 0, 0)
                           : slot == 8 ? ConstCostumeGetHatKey(1, 0)
                                       : 1000 + slot;
        item_test::Set(40 + slot, ItemData{fileId, 5, (u8)slot, (u16)(0x100 * slot), 0, 0});
        item_test::Equip(INVENTORY, slot, 40 + slot);
    }
}

void CheckTables() {
    u32 cursor = 0, lastAgent = 0;
    while (const CharHeroActive *active = CharCliEnumHeroes(&cursor)) {
        FUZZ_CHECK(cursor == 1 || active->agent > lastAgent);
        lastAgent = active->agent;
        FUZZ_CHECK(CharCliFindHeroById(active->hero));
        FUZZ_CHECK(CharCliGetName(active->agent));
    }
    cursor = 0;
    u32 lastHero = 0;
    while (const CharHeroPoolEntry *entry = CharCliEnumHeroPool(&cursor)) {
        FUZZ_CHECK(entry->hero > lastHero);
        lastHero = entry->hero;
        bool terminated = false;
        for (char16_t unit : entry->name)
            terminated = terminated || !unit;
        FUZZ_CHECK(terminated);
    }
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes seed = {3};
    // Add hero 1 (115), hero 2 with custom data (116), activate both, move,
    // level, rename, deactivate, and the same again out of order.
    const uint8_t ops[] = {
        1, 1, 0, 5, 1, 2, 0,                          // add 1
        2, 2, 0, 7, 1, 1, 65, 66, 67, 0,              // add 2, custom, "ABC"
        0, 1, 0, 20, 2,                               // activate 1 on 20
        0, 2, 0, 21, 2,                               // activate 2 on 21
        0, 2, 0, 21, 2,                               // again
        4, 20, 1, 2, 0,                               // command point
        5, 20, 9,                                     // level
        6, 2, 0, 1,                                   // appearance
        3, 20,                                        // deactivate
        7, 21,                                        // agent gone
        0, 9, 0, 22, 1, 5, 22, 4, 3, 22,              // hero 9 before its entry
        8, 1, 0, 9, 1, 0, 10, 1, 0, 11, 1, 0, 0x55,   // disable, enable, composite
    };
    seed.insert(seed.end(), ops, ops + sizeof(ops));
    fuzz::WriteSeed(dir, "hero_messages", seed);
    fuzz::WriteSeed(dir, "ids_out_of_range", {0, 1, 0, 0, 1, 1, 0, 1, 0x26, 0, 1, 1, 0, 1, 0xFF, 0xFF, 1, 1, 0});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    Populate(reader.Byte());
    while (reader.Left()) {
        switch (reader.Byte() % 12) {
        case 0: {
            const u32 hero = reader.Number(2), agent = reader.Byte();
            HeroActivate(hero, agent, agent, reader.Byte());
            break;
        }
        case 1: {
            const u32 hero = reader.Number(2), level = reader.Byte();
            HeroDataAdd(hero, level, reader.Byte(), reader.Byte(), 1, 2, 0, reader.Byte(), 0, nullptr, nullptr);
            break;
        }
        case 2: {
            const u32 hero = reader.Number(2), level = reader.Byte(), custom = reader.Byte();
            u32 words[2 * CHAR_HERO_APPEARANCE_SLOTS] = {};
            words[0] = reader.Byte();
            char16_t name[40] = {};
            for (u32 i = 0; i + 1 < 40; ++i) {
                name[i] = (char16_t)reader.Byte();
                if (!name[i])
                    break;
            }
            HeroDataAdd(hero, level, 1, 2, 1, 2, 0, 0, custom, words, name);
            break;
        }
        case 3:
            HeroDeactivate(reader.Byte());
            break;
        case 4: {
            const u32 agent = reader.Byte();
            const float x = (float)(i32)reader.Byte(), y = (float)(i32)reader.Byte();
            CommandMoveToPoint(agent, x, y, reader.Byte());
            break;
        }
        case 5: {
            const u32 agent = reader.Byte();
            CharCliOnAgentValue(37, agent, 0, reader.Byte());
            break;
        }
        case 6: {
            const u32 hero = reader.Number(2);
            CharHeroSetAppearance(hero, reader.Byte());
            break;
        }
        case 7:
            CharCliOnCharacterGone(reader.Byte());
            break;
        case 8:
            HeroDisable(reader.Number(2));
            break;
        case 9:
            HeroEnable(reader.Number(2));
            break;
        case 10: {
            const u32 hero = reader.Number(2);
            CharHeroOnComposite(hero, reader.Number(4));
            break;
        }
        default: {
            const u32 agent = reader.Byte();
            CharHeroOnAiMode(agent, reader.Byte());
            CharHeroOnTarget(agent, reader.Byte());
            break;
        }
        }
        CheckTables();
    }
    CharCliLeaveGame();
    FUZZ_CHECK(CharCliGetHeroCount() == 0 && CharCliGetHeroPoolCount() == 0);
    item_test::Reset();
    MissionStateResetTeams();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
