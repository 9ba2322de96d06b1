// The character client's messages of character data reach a character's
// view through the real decoder of a keyed connection: the level and the
// fractions at once in the view's shown data, the maximum, damage and the
// status as effects that the cached data takes at once and the shown data
// in the next frame. A second character without a view keeps its data in
// the cache alone. Monster names and name overrides that are not coded
// text are logged and dropped on their way, so the monster dies shown
// without them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "tests/support/game_channel.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avchareffect.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcgame.h"
#include "tests/support/mission_state.h"

namespace avcharforward_test {

using av_test::AvModelFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
constexpr u32 AWAY = 30; // an agent without a view
constexpr u32 MONSTER = 11;
constexpr u32 OTHER = 12;
constexpr u32 TEXT_NAME_DEAD = 2027;
const u8 KEY[MSG_SECRET_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
constexpr float FRAME = 1.0f / 60;

u32 Bits(float f) {
    u32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// A message as the server writes it: the u16 id, then every field a
// little-endian u32.
std::vector<u8> Wire(u32 id, std::initializer_list<u32> fields) {
    std::vector<u8> out = {(u8)id, (u8)(id >> 8)};
    for (u32 field : fields) {
        for (u32 i = 0; i < 4; ++i)
            out.push_back((u8)(field >> (8 * i)));
    }
    return out;
}

// A string field: its u16 length, then the units.
void PutText(std::vector<u8> *out, const std::u16string &text) {
    out->push_back((u8)text.size());
    out->push_back((u8)(text.size() >> 8));
    for (char16_t unit : text) {
        out->push_back((u8)unit);
        out->push_back((u8)(unit >> 8));
    }
}

// 86: monster class `index` with a zero appearance and the name.
std::vector<u8> MonsterClass(u32 index, const std::u16string &name) {
    std::vector<u8> out = Wire(86, {index, 0, 0, 0, 0, 0});
    out.push_back(0); // a
    out.push_back(0); // b
    PutText(&out, name);
    return out;
}

// 156: the agent's name override.
std::vector<u8> AgentName(u32 agent, const std::u16string &name) {
    std::vector<u8> out = Wire(156, {agent});
    PutText(&out, name);
    return out;
}

std::u16string Text(const char16_t *text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

void Discard(void *, const void *, u32) {}

class CharForward : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        // Channel 0 once for the whole program, shared with the other tests.
        RegisterGameChannel();
        StoreCharacter(MwCharacterAnimationSequences());
        m_conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
        ASSERT_NE(m_conn, nullptr);
        MsgCipherInit(&m_cipher, sizeof(KEY), KEY);
    }
    void TearDown() override {
        MsgCipherDestroy(&m_cipher);
        MsgConnDestroy(m_conn, false, 0);
        AvModelFixture::TearDown();
    }
    void Receive(u32 id, std::initializer_list<u32> fields) { Receive(Wire(id, fields)); }
    void Receive(std::vector<u8> bytes) {
        const u32 id = bytes[0] | bytes[1] << 8;
        MsgCipherApply(&m_cipher, (u32)bytes.size(), bytes.data(), bytes.data());
        u8 context[8] = {};
        ASSERT_EQ(MsgConnReceive(m_conn, bytes.data(), (u32)bytes.size(), context), 1u) << id;
    }
    static void Frame() {
        AvUpdate(FRAME);
        CArray<HGrModel> models;
        if (CCharView *view = View(AGENT))
            view->AnimateAndCollect(false, FRAME, &models);
    }
    static float Health(const IAgentView::CCharData &data) {
        return std::fmin(data.stats[AV_CHAR_STAT_HEALTH].current, data.stats[AV_CHAR_STAT_HEALTH].limit);
    }

    MsgConn *m_conn = nullptr;
    MsgCipher m_cipher;
};

TEST_F(CharForward, CharacterDataReachesTheViewOrTheCache) {
    MissionStateSetMap(7, MISSION_MAP_GAME);
    MissionStateSetPlayerId(PLAYER);
    WithWorld();
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    Frame();

    // The level and the energy's fraction: shown at once.
    Receive(160, {36, AGENT, 12});
    Receive(163, {33, AGENT, Bits(0.5f)});
    EXPECT_EQ(view->m_dataVisible.level, 12);
    EXPECT_EQ(view->m_data->level, 12);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].current, 0.5f);

    // The health's maximum, then a quarter of it lost: the cache holds the
    // true state at once, the shown data follows in the next frame.
    Receive(161, {42, AGENT, 0, 480});
    Receive(164, {16, AGENT, 0, Bits(-0.25f)});
    EXPECT_EQ(view->m_data->stats[AV_CHAR_STAT_HEALTH].max, 480u);
    EXPECT_FLOAT_EQ(Health(*view->m_data), 0.75f);
    EXPECT_FLOAT_EQ(Health(view->m_dataVisible), 1.0f);
    Frame();
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].max, 480u);
    EXPECT_FLOAT_EQ(Health(view->m_dataVisible), 0.75f);

    // Dead: the view lies down at once and dies when the frame plays it.
    Receive(241, {AGENT, CHAR_STATUS_DEAD});
    EXPECT_EQ(view->m_data->status, CHAR_STATUS_DEAD);
    EXPECT_TRUE(view->m_viewFlags & CHAR_VIEW_DEAD);
    Frame();
    EXPECT_EQ(view->m_dataVisible.status, CHAR_STATUS_DEAD);
    EXPECT_EQ(view->m_animation, (u32)CHAR_ANIM_DYING);

    // Without a view only the cache changes.
    Receive(160, {36, AWAY, 7});
    Receive(161, {41, AWAY, 0, 200});
    Receive(242, {AWAY, 0x1000});
    EXPECT_EQ(AvCharDataGetLevel(AWAY), 7);
    EXPECT_EQ(AvCharDataGet(AWAY)->stats[AV_CHAR_STAT_ENERGY].max, 200u);
    EXPECT_EQ(AvCharDataGetStatus(AWAY), 0x1000u);
}

TEST_F(CharForward, NamesThatAreNotCodedTextAreDroppedAndTheMonsterStillDies) {
    MissionStateSetMap(7, MISSION_MAP_GAME);
    WithWorld();
    // Class 0 named in plain words, class 1 in coded text.
    const std::u16string coded = TextEncodeId(555);
    Receive(MonsterClass(0, u"Wolf"));
    Receive(MonsterClass(1, coded));
    EXPECT_EQ(Logged(), std::vector<std::string>{"CharCliOnMonsterClass (class 0): Name is not coded text"});
    ASSERT_EQ(Create(MONSTER, CHAR_CLASS_MONSTER_BASE + 0, 120, 500), 1u);
    ASSERT_EQ(Create(OTHER, CHAR_CLASS_MONSTER_BASE + 1, 200, 500), 1u);
    CCharView *wolf = View(MONSTER);
    CCharView *other = View(OTHER);
    ASSERT_NE(wolf, nullptr);
    ASSERT_NE(other, nullptr);
    Frame();
    EXPECT_EQ(wolf->GetDisplayName(), nullptr) << "no name, no name tag";
    AvLabel label = {};
    wolf->GetLabels(&label, nullptr);
    EXPECT_EQ(label.text, nullptr);

    // An override in plain words is dropped: the class's name stays shown.
    Logged().clear();
    Receive(AgentName(OTHER, u"Rex"));
    EXPECT_EQ(Logged(), std::vector<std::string>{"CharCliOnAgentName (agent 12): Name is not coded text"});
    EXPECT_EQ(Text(other->GetDisplayName()), coded);

    // Both die: the dead monster's name is its name put into the text of
    // the dead, none without one.
    Receive(241, {MONSTER, CHAR_STATUS_DEAD});
    Receive(241, {OTHER, CHAR_STATUS_DEAD});
    Frame();
    ASSERT_TRUE(wolf->m_viewFlags & CHAR_VIEW_DEAD);
    ASSERT_TRUE(other->m_viewFlags & CHAR_VIEW_DEAD);
    EXPECT_EQ(wolf->GetDisplayName(), nullptr);
    EXPECT_EQ(Text(other->GetDisplayName()),
              Text(TextEncodeIdParams(TEXT_NAME_DEAD, TEXT_PARAM_CODED1, coded.c_str(), 0)));

    // An empty override is no text, yet it counts: the dead monster is shown
    // with an empty name.
    Logged().clear();
    Receive(AgentName(MONSTER, u""));
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(Text(wolf->GetDisplayName()), Text(TextEncodeIdParams(TEXT_NAME_DEAD, TEXT_PARAM_CODED1, u"", 0)));
}

} // namespace avcharforward_test
