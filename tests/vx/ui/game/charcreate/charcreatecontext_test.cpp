// The character creation context: what it sends on the game channel (the
// real codec) as the player's choices come in bursts on the stepped clock,
// what it tells the pages, the readiness that gates the create button, the
// choice mapping of the pickers and the seeded default appearance.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/random.h"
#include "engine/text/text.h"
#include "tests/support/item_records.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"

namespace charcreate_context_test {

constexpr u32 INVENTORY = 9;
// The equipment-set window's check boxes that creation sets.
constexpr u32 EQUIP_SET_BOX_1 = 13, EQUIP_SET_BOX_2 = 14, EQUIP_SET_BOX_3 = 15;
constexpr u32 HEAD_ITEM = 70, TORSO_ITEM = 71, LOOSE_ITEM = 72;
// Dye colours the random slot colours never take (those are 2 to 9).
constexpr u32 RED = 10, BLUE = 11, GREEN = 12, GREY = 13;

struct Heard {
    u32 msgId;
    u32 param;
    bool operator==(const Heard &o) const { return msgId == o.msgId && param == o.param; }
};
std::vector<Heard> s_heard;

int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId >= CR_MSG_APPEARANCE_CHANGED && hdr.msgId <= CR_MSG_STATE_CHANGED)
        s_heard.push_back({hdr.msgId, *(const u32 *)msg});
    return 0;
}

class CreationContext : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 id = CR_MSG_APPEARANCE_CHANGED; id <= CR_MSG_STATE_CHANGED; ++id)
            FrameSubscribe(m_listener, id);
        item_test::Inventory(INVENTORY);
        for (u32 id : {HEAD_ITEM, TORSO_ITEM, LOOSE_ITEM})
            item_test::Set(id, ItemData{1000, 2, 0, 0, 1, 0});
        Pass(1000);
        m_context = CrContextCreate(5);
        s_heard.clear();
    }
    void TearDown() override {
        CreationFixture::TearDown();
    }
    void AfterContext() override {
        FrameDestroy(m_listener);
        item_test::Reset();
    }

    // The requests sent since the last call, each as its id and the two
    // byte fields of messages 103 and 139.
    std::vector<std::vector<u32>> Requests() {
        const std::vector<u8> bytes = m_server.Sent();
        std::vector<std::vector<u32>> out;
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
            out.push_back({(u32)(bytes[at] | bytes[at + 1] << 8), bytes[at + 2], bytes[at + 3]});
        EXPECT_EQ(bytes.size() % 4, 0u);
        return out;
    }
    std::vector<Heard> HeardNow() {
        std::vector<Heard> out;
        out.swap(s_heard);
        return out;
    }
    // Chapter 1 chosen and the server's answer to it: no request outstanding.
    void StartRolePlay() {
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
        CrContextOnProfessionConfirmed(m_context, 1);
        Requests();
        HeardNow();
    }

    static std::vector<u32> Profession(u32 chapter, u32 profession) { return {103, chapter, profession}; }
    static std::vector<u32> Color(u32 equipSlot, u32 color) { return {139, equipSlot, color}; }

    FrameId m_listener = 0;
};

TEST_F(CreationContext, StartsInTheChapterStateWithThePreferencesOfANewCharacter) {
    EXPECT_EQ(CrContextGetState(m_context), (u32)CR_STATE_NONE);
    CrContextStart(m_context, 1);
    EXPECT_EQ(CrContextGetState(m_context), (u32)CR_STATE_CHAPTER);
    EXPECT_TRUE(CrContextIsPvp(m_context));
    EXPECT_EQ(PrefGetFlag(EQUIP_SET_BOX_1), 1u);
    EXPECT_EQ(PrefGetFlag(EQUIP_SET_BOX_2), 1u);
    EXPECT_EQ(PrefGetFlag(EQUIP_SET_BOX_3), 0u);
    CrContextStart(m_context, 0);
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_STATE_CHANGED, 0}})) << "a second start changes no state";
    EXPECT_FALSE(CrContextIsPvp(m_context));
    EXPECT_EQ(PrefGetFlag(EQUIP_SET_BOX_2), 0u);
    EXPECT_EQ(CrContextGetProfession(m_context), 1u);
    EXPECT_EQ(CrContextGetModelFrame(m_context), 5u);
    EXPECT_TRUE(Requests().empty());
}

// A profession request goes with every slot's colour; the choices made
// while it is outstanding wait, and only the last of them is sent once the
// server answered and 50 ms passed since the request.
TEST_F(CreationContext, ProfessionChoicesWaitForTheAnswerAndOnlyTheLastIsSent) {
    CrContextStart(m_context, 0);
    CrContextSetChapter(m_context, 2);
    // Head, torso, legs, hands, feet, main and off hand go to equipment
    // slots 4, 2, 3, 6, 5, 0 and 1; the last two creation slots to none.
    std::vector<std::vector<u32>> expected = {Profession(2, 1)};
    const u32 equipSlot[] = {4, 2, 3, 6, 5, 0, 1};
    for (u32 slot = 0; slot < 7; ++slot)
        expected.push_back(Color(equipSlot[slot], CrContextGetSlotColor(m_context, slot)));
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(CrContextGetRace(m_context), 1u);
    EXPECT_EQ(CrContextGetAppearance(m_context, CR_APPEARANCE_RACE), 1u);

    CrContextSetProfession(m_context, 7);
    Pass(20);
    CrContextSetProfession(m_context, 8);
    CrContextSetProfession(m_context, 3);
    for (int frame = 0; frame < 10; ++frame) {
        Pass(20);
        CrContextUpdate(m_context);
    }
    EXPECT_TRUE(Requests().empty()) << "the first request is still outstanding";

    CrContextOnProfessionConfirmed(m_context, 1);
    CrContextUpdate(m_context);
    expected[0] = Profession(2, 3);
    EXPECT_EQ(Requests(), expected) << "the last choice, with the slots' colours";
    CrContextUpdate(m_context);
    CrContextOnProfessionConfirmed(m_context, 3);
    EXPECT_EQ(CrContextGetProfession(m_context), 3u);
    // Sooner than 50 ms after the last request a choice waits, and leaves
    // 50 ms after the last such choice.
    Pass(10);
    CrContextSetProfession(m_context, 4);
    CrContextUpdate(m_context);
    Pass(40);
    CrContextUpdate(m_context);
    EXPECT_TRUE(Requests().empty());
    Pass(10);
    CrContextUpdate(m_context);
    const auto sent = Requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], Profession(2, 4));
    CrContextUpdate(m_context);
    EXPECT_EQ(Requests().size(), 0u) << "never sent twice";
}

TEST_F(CreationContext, APvpCharacterSendsChapterZero) {
    CrContextStart(m_context, 1);
    CrContextSetChapter(m_context, 3);
    const auto sent = Requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], Profession(0, 1));
}

// Colour changes sooner than 500 ms after a colour request are sent one
// request per slot, 500 ms after the last change, one slot a frame, each
// once the previous answer came; two changes of one slot send the second.
TEST_F(CreationContext, ColourBurstsLeaveHalfASecondAfterTheLastChange) {
    StartRolePlay();
    item_test::Equip(INVENTORY, 4, HEAD_ITEM);
    Pass(600);
    CrContextSetSlotColor(m_context, 0, RED);
    EXPECT_EQ(Requests(), std::vector<std::vector<u32>>({Color(4, RED)}));
    EXPECT_TRUE(CrContextIsSlotBusy(m_context, 0));
    CrContextOnItemArrived(m_context, HEAD_ITEM);
    EXPECT_FALSE(CrContextIsSlotBusy(m_context, 0));
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_SLOT_ITEM_CHANGED, 0}}));

    Pass(100);
    CrContextSetSlotColor(m_context, 1, BLUE);
    Pass(300);
    CrContextSetSlotColor(m_context, 1, GREEN);
    CrContextSetSlotColor(m_context, 2, GREY);
    CrContextSetSlotColor(m_context, 2, CrContextGetSlotColor(m_context, 2)); // no change
    EXPECT_TRUE(CrContextIsSlotBusy(m_context, 1) && CrContextIsSlotBusy(m_context, 2));
    for (u32 ms = 20; ms < 500; ms += 20) {
        Pass(20);
        CrContextUpdate(m_context);
        EXPECT_TRUE(Requests().empty()) << "nothing before 500 ms after the last change: " << ms;
    }
    Pass(20);
    CrContextUpdate(m_context);
    EXPECT_EQ(Requests(), std::vector<std::vector<u32>>({Color(2, GREEN)}))
        << "the lowest slot first, with its second colour";
    CrContextUpdate(m_context);
    EXPECT_TRUE(Requests().empty()) << "one request outstanding at a time";
    // An answer with an item outside the equipment ends the request and
    // fills no slot.
    CrContextOnItemArrived(m_context, LOOSE_ITEM);
    EXPECT_TRUE(HeardNow().empty());
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        EXPECT_NE(m_context->slotItem[slot], LOOSE_ITEM) << slot;
    Pass(500);
    CrContextUpdate(m_context);
    EXPECT_EQ(Requests(), std::vector<std::vector<u32>>({Color(3, GREY)}));
    CrContextUpdate(m_context);
    EXPECT_TRUE(Requests().empty());
    // The head item gone: its slot empties and the request ends.
    HeardNow();
    CrContextOnItemGone(m_context, HEAD_ITEM);
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_SLOT_ITEM_CHANGED, 0}}));
    EXPECT_EQ(m_context->slotItem[0], 0u);
    EXPECT_FALSE(m_context->m_netRequestPending);
}

// The create button's readiness: a valid name and nothing outstanding,
// pending or waiting; the pages hear each change once.
TEST_F(CreationContext, ReadinessFollowsNameRequestsAndWaitingChoices) {
    StartRolePlay();
    item_test::Equip(INVENTORY, 2, TORSO_ITEM);
    CrContextSetNameValid(m_context, 1);
    EXPECT_TRUE(CrContextIsReady(m_context));
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_READY_CHANGED, 0}}));

    Pass(600);
    CrContextSetSlotColor(m_context, 1, RED);
    EXPECT_FALSE(CrContextIsReady(m_context)) << "an item answer is awaited";
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_READY_CHANGED, 0}}));
    CrContextSetSlotColor(m_context, 1, BLUE);
    EXPECT_TRUE(HeardNow().empty());
    CrContextOnItemArrived(m_context, TORSO_ITEM);
    EXPECT_FALSE(CrContextIsReady(m_context)) << "a colour change waits";
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_SLOT_ITEM_CHANGED, 1}}));
    Pass(500);
    CrContextUpdate(m_context);
    CrContextOnItemArrived(m_context, TORSO_ITEM);
    EXPECT_TRUE(CrContextIsReady(m_context));
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_SLOT_ITEM_CHANGED, 1}, {CR_MSG_READY_CHANGED, 0}}));
    EXPECT_EQ(CrContextGetSlotItem(m_context, 1), TORSO_ITEM);
    EXPECT_EQ(CrContextGetSlotItem(m_context, 7), 0u) << "a slot without an equipment slot";

    // Frozen: the character is created and nothing leaves any more.
    CrContextFreeze(m_context);
    Requests();
    CrContextSetProfession(m_context, 2);
    CrContextSetSlotColor(m_context, 0, GREY);
    Pass(1000);
    CrContextUpdate(m_context);
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(CrContextIsReady(m_context));
}

// An empty slot of a PvP character takes a colour without a request.
TEST_F(CreationContext, APvpCharactersEmptySlotSendsNoColour) {
    CrContextStart(m_context, 1);
    CrContextSetChapter(m_context, 1);
    CrContextOnProfessionConfirmed(m_context, 1);
    Requests();
    Pass(600);
    CrContextSetSlotColor(m_context, 3, RED);
    CrContextUpdate(m_context);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(CrContextGetSlotColor(m_context, 3), RED);
    EXPECT_FALSE(CrContextIsSlotBusy(m_context, 3));
}

TEST_F(CreationContext, ChapterKeepsItsOwnProfessionAndResetsAnother) {
    StartRolePlay();
    CrContextSetChapter(m_context, 2);
    CrContextOnProfessionConfirmed(m_context, 7);
    Requests();
    Pass(100);
    CrContextSetChapter(m_context, 2);
    ASSERT_FALSE(Requests().empty());
    CrContextOnProfessionConfirmed(m_context, 7);
    EXPECT_EQ(CrContextGetProfession(m_context), 7u) << "a chapter-2 profession stays with chapter 2";
    EXPECT_TRUE(CrContextIsProfessionAvailable(m_context, 7));
    CrContextSetChapter(m_context, 3);
    const auto sent = Requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], Profession(3, 1));
    EXPECT_FALSE(CrContextIsProfessionAvailable(m_context, 7));
    EXPECT_TRUE(CrContextIsProfessionAvailable(m_context, 9));
    EXPECT_TRUE(CrContextIsProfessionAvailable(m_context, 2));
    // No chapter: the waiting profession is dropped.
    CrContextSetProfession(m_context, 2);
    CrContextSetChapter(m_context, 0);
    CrContextOnProfessionConfirmed(m_context, 1);
    Pass(100);
    CrContextUpdate(m_context);
    EXPECT_TRUE(Requests().empty());
    EXPECT_DEATH(CrContextSetChapter(m_context, CHAPTER_4), "chapter != CHAPTER_4");
}

TEST_F(CreationContext, AppearanceChoicesMapToStoredValues) {
    StartRolePlay();
    CrContextSetSex(m_context, 0);
    HeardNow();
    // A race-1 face: the index after all race-0 faces.
    CrContextSetChapter(m_context, 2);
    CrContextOnProfessionConfirmed(m_context, 1);
    HeardNow();
    const u32 race0Faces = ConstCharGetAppearanceCount(CR_APPEARANCE_FACE, 0, 1, 0);
    CrContextSetAppearance(m_context, CR_APPEARANCE_FACE, 2);
    EXPECT_EQ(CrContextGetAppearance(m_context, CR_APPEARANCE_FACE), race0Faces + 2);
    EXPECT_EQ(HeardNow(), (std::vector<Heard>{{CR_MSG_APPEARANCE_CHANGED, CR_APPEARANCE_FACE}}));
    CrContextSetAppearance(m_context, CR_APPEARANCE_FACE, 2);
    EXPECT_TRUE(HeardNow().empty()) << "an unchanged word says nothing";
    CrContextSetAppearance(m_context, CR_APPEARANCE_HEIGHT, (u32)-3);
    EXPECT_EQ((i32)CrContextGetAppearance(m_context, CR_APPEARANCE_HEIGHT), -3);

    const struct {
        u32 property, race, sex, profession, index, value;
    } rows[] = {
        {CR_APPEARANCE_FACE, 0, 0, 1, 4, 4},
        {CR_APPEARANCE_FACE, 1, 0, 1, 2, race0Faces + 2},
        {CR_APPEARANCE_FACE, 2, 1, 3, 1,
         1 + ConstCharGetAppearanceCount(0, 0, 3, 1) + ConstCharGetAppearanceCount(0, 1, 3, 1)},
        {CR_APPEARANCE_HAIR_COLOR, 0, 0, 2, 3, 3},
        {CR_APPEARANCE_HAIR_COLOR, 1, 0, 2, 1, ConstCharAppearanceFromChapterA(2, 1, 1)},
        {CR_APPEARANCE_HAIR_STYLE, 2, 1, 4, 2, ConstCharAppearanceFromChapterB(4, 1, 2, 2)},
        {CR_APPEARANCE_SKIN_COLOR, 1, 0, 5, 0, ConstCharAppearanceFromChapterC(5, 0, 1)},
        {CR_APPEARANCE_HEIGHT, 1, 0, 5, 6, 6},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "property " << r.property << " race " << r.race);
        EXPECT_EQ(CrChoiceToValue(r.property, r.race, r.sex, r.profession, r.index), r.value);
    }
    // Back from values: faces by subtraction, the colour and style tables by
    // a search over the race's choices; a value no choice gives comes back
    // as itself.
    EXPECT_EQ(CrValueToChoice(CR_APPEARANCE_FACE, 1, 0, 1, race0Faces + 2), 2u);
    EXPECT_EQ(CrValueToChoice(CR_APPEARANCE_HAIR_COLOR, 1, 0, 2, ConstCharAppearanceFromChapterA(2, 1, 1)), 1u);
    EXPECT_EQ(CrValueToChoice(CR_APPEARANCE_HAIR_COLOR, 1, 0, 2, 200), 200u);

    EXPECT_DEATH(CrContextSetAppearance(m_context, CHAR_APPEARANCE_SLOT_PROFESSION, 1),
                 "property != CHAR_APPEARANCE_PROFESSION");
    EXPECT_DEATH(CrContextSetAppearance(m_context, CR_APPEARANCE_RACE, 1), "property != CHAR_APPEARANCE_RACE");
    EXPECT_DEATH(CrContextSetSlotColor(m_context, EQUIPMENT_SLOTS, 1), "slot < EQUIPMENT_SLOTS");
    EXPECT_DEATH(CrContextSetState(m_context, CREATE_STATES), "state < CREATE_STATES");
}

// The default appearance: from one seed the same words, each of them within
// the race's choices and carrying the race, profession and sex; a race
// without faces gets 0.
TEST_F(CreationContext, DefaultAppearanceIsDrawnFromTheSeededGenerator) {
    CwData data;
    data.raceCount = 2;
    u32 id = 1;
    for (u32 race = 0; race < 2; ++race)
        for (u32 type : {10u, 11u, 12u, 13u}) {
            CwList list{race, 3, type, {}};
            for (u32 n = 0; n < 4; ++n) {
                CwRecord record;
                record.flags = CwFlags(type, 3);
                record.files[0] = 500 + id;
                CwSetRecord(&data, id, record);
                list.ids.push_back((uint16_t)id++);
            }
            data.lists.push_back(list);
        }
    const std::vector<uint8_t> bytes = CwWrite(data);
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));

    std::vector<u32> first, second;
    for (auto *words : {&first, &second}) {
        RandomSeed(99, 3);
        for (u32 race = 0; race < 2; ++race)
            for (u32 sex = 0; sex < 2; ++sex)
                words->push_back(CrDefaultAppearance(race, 3, sex));
    }
    EXPECT_EQ(first, second);
    for (u32 race = 0; race < 2; ++race)
        for (u32 sex = 0; sex < 2; ++sex) {
            SCOPED_TRACE(testing::Message() << "race " << race << " sex " << sex);
            const u32 word = first[race * 2 + sex];
            ASSERT_NE(word, 0u);
            EXPECT_EQ(CharDataAppearanceUnpack(CR_APPEARANCE_RACE, word), race);
            EXPECT_EQ(CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, word), 3u);
            EXPECT_EQ(CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, word), sex);
            EXPECT_LT(CrValueToChoice(CR_APPEARANCE_FACE, race, sex, 3,
                                      CharDataAppearanceUnpack(CR_APPEARANCE_FACE, word)),
                      4u);
            EXPECT_LT(CrValueToChoice(CR_APPEARANCE_HAIR_STYLE, race, sex, 3,
                                      CharDataAppearanceUnpack(CR_APPEARANCE_HAIR_STYLE, word)),
                      4u);
        }
    EXPECT_EQ(CrDefaultAppearance(2, 3, 0), 0u) << "a race the composite data lacks";
    EXPECT_EQ(CrDefaultAppearance(0, 5, 0), 0u) << "a profession without faces";
    CompositeDataClear();
}

} // namespace charcreate_context_test
