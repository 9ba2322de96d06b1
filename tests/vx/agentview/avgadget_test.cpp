// The gadget views: what their type row makes of them, their activation
// and the items it reveals, the shots from their launch point and the
// strikes the interface mannequin waits for, the flush, and the server's
// requests that must not end the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avgadget.h"
#include "vx/agentview/avitem.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/item/gadgetcli_standin.h"
#include "vx/item/itemcli_standin.h"

namespace avgadget_test {

using av_test::AvModelFixture;
using IAgentView::CTrigger;

// The gadgets' models: one with every sequence (its activation's execute
// event at 0.5 s, its launch's at 0.25 s), one with the idle alone, one
// whose launch has no execute event.
constexpr u32 MODEL_FULL = 302100;
constexpr u32 MODEL_IDLE_ONLY = 302101;
constexpr u32 MODEL_LAUNCH_UNTIMED = 302102;
constexpr float ACTIVATE_EVENT = 0.5f;
constexpr float LAUNCH_EVENT = 0.25f;
constexpr u32 ITEM_ID = 900;
constexpr u32 ITEM_MODEL = 302110;

// A trigger made, fired or cancelled for a view.
struct Seen {
    u32 agent, type, event;
    float due;
};
std::vector<Seen> s_seen;

class Gadget : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        GadgetStandinReset();
        ItemStandinReset();
        StoreGadget(MODEL_FULL, {Seq(GADGET_SEQ_IDLE, 1), Seq(GADGET_SEQ_ACTIVATE, 1, ACTIVATE_EVENT),
                                 Seq(GADGET_SEQ_LAUNCH, 1, LAUNCH_EVENT)});
        StoreGadget(MODEL_IDLE_ONLY, {Seq(GADGET_SEQ_IDLE, 1)});
        StoreGadget(MODEL_LAUNCH_UNTIMED, {Seq(GADGET_SEQ_IDLE, 1), Seq(GADGET_SEQ_LAUNCH, 1)});
        StoreGadget(ITEM_MODEL, {Seq(ITEM_SEQ_REST, 1)});
        ItemStandinSet(ITEM_ID, ItemData{ITEM_MODEL, 0, 0, 0, 0, 0});
        WithWorld();
        s_seen.clear();
        AvTriggerObserve(Observe);
    }
    void TearDown() override {
        AvTriggerObserve(nullptr);
        AvModelFixture::TearDown();
        GadgetStandinReset();
        ItemStandinReset();
    }

    static MwCharSequence Seq(u32 id, float seconds, float executeAt = -1) {
        MwCharSequence s = Raw(id, seconds);
        if (executeAt >= 0)
            s.events = {{executeAt, 1}};
        return s;
    }
    void StoreGadget(u32 fileId, const std::vector<MwCharSequence> &sequences) {
        MwCharacterDesc desc = Figure(sequences);
        desc.points = {{GADGET_POINT_LAUNCH, {0, 0, -60}}};
        const MwModel model = MwCharacterModel(desc);
        Store(fileId, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
    }
    // A gadget agent at (x, y) with its type row and view.
    CGadgetView *MakeGadget(u32 agent, float x, float y, GadgetData row) {
        if (!CreateAgent(agent, x, y))
            return nullptr;
        GadgetStandinSet(agent, row, u"Chest");
        AvCreateGadgetView(agent, 7);
        return static_cast<CGadgetView *>(ManagerFindGadgetAgent(agent));
    }
    static void Observe(const CTrigger *trigger, u32 event) {
        s_seen.push_back({trigger->m_agentId, trigger->m_type, event, trigger->Time()});
    }
    static u32 CountSeen(u32 type, u32 event) {
        u32 n = 0;
        for (const Seen &s : s_seen)
            n += s.type == type && s.event == event;
        return n;
    }
    static const Seen *FirstSeen(u32 type, u32 event) {
        for (const Seen &s : s_seen)
            if (s.type == type && s.event == event)
                return &s;
        return nullptr;
    }
    // The interface mannequin's landing actions of the key.
    static u32 Landings(u32 key) {
        CCharView *mannequin = static_cast<CCharView *>(AvGetMannequin());
        u32 n = 0;
        for (CList<IAgentView::ActionChar> *list : {&mannequin->m_actionQueue, &mannequin->m_actionSidelineQueue})
            for (IAgentView::ActionChar *a = list->Head(); a; a = list->Next(a))
                n += a->m_code == CHAR_ACTION_LANDING && CharActionParam(a, 0) == key;
        return n;
    }
    static u32 ActionCount(CGadgetView *view) {
        u32 n = 0;
        for (IAgentView::ActionChar *a = view->m_actionList.Head(); a; a = view->m_actionList.Next(a))
            ++n;
        return n;
    }
};

// The type row gives the model, its scale and whether the gadget can be
// selected; a disabled gadget never can.
TEST_F(Gadget, TheTypeRowGivesScaleAndSelection) {
    struct Row {
        u32 flags, scale;
        bool selectable;
    };
    const Row rows[] = {{0x2, 100, true}, {0x4, 150, true}, {0x1, 100, false}};
    u32 agent = 20;
    float radius100 = 0, height100 = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        CGadgetView *view = MakeGadget(++agent, 300, 400, {MODEL_FULL, row.flags, row.scale});
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->m_model, nullptr);
        EXPECT_EQ(AvGadgetGetFlags(agent), row.flags);
        EXPECT_EQ(AvMatches(agent, AV_KIND_GADGET), row.selectable ? 1u : 0u);
        EXPECT_EQ(AvMatches(agent, AV_KIND_ITEM), 0u);
        if (row.scale == 100) {
            EXPECT_FLOAT_EQ(view->m_scale, 1.0f);
            radius100 = view->GetRadius();
            height100 = view->GetHeight();
        } else {
            EXPECT_FLOAT_EQ(view->GetRadius(), radius100 * 1.5f);
            EXPECT_FLOAT_EQ(view->GetHeight(), height100 * 1.5f);
        }
        AvGadgetSetDisabled(agent, true);
        EXPECT_EQ(AvMatches(agent, AV_KIND_GADGET), 0u);
        AvGadgetSetDisabled(agent, false);
        EXPECT_EQ(AvMatches(agent, AV_KIND_GADGET), row.selectable ? 1u : 0u);
    }
    AvRemoveGadgetView(agent);
    EXPECT_EQ(ManagerFindAgent(agent), nullptr);
}

// The activation's execute event reveals the items spawned from the
// gadget (not those of another), out of the drop effect; a gadget without
// the sequence fires its event at once.
TEST_F(Gadget, TheActivationEventRevealsItsItems) {
    ASSERT_NE(MakeGadget(20, 300, 400, {MODEL_FULL, 0x2, 100}), nullptr);
    ASSERT_NE(MakeGadget(21, 600, 400, {MODEL_IDLE_ONLY, 0x2, 100}), nullptr);
    AvItemSpawnFrom(30, 20);
    AvItemSpawnFrom(31, 21);
    ASSERT_NE(AddItemView(30, 310, 400, ITEM_ID), nullptr);
    ASSERT_NE(AddItemView(31, 610, 400, ITEM_ID), nullptr);
    EXPECT_EQ(AvItemGadgetSpawnCount(), 2u);
    for (u32 item : {30u, 31u})
        EXPECT_FALSE(ManagerFindItemAgent(item)->m_flags & AV_FLAG_ITEM_SHOWN);

    AvGadgetPlayActivate(20, 0);
    const Seen *event = FirstSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_ADDED);
    ASSERT_NE(event, nullptr);
    EXPECT_FLOAT_EQ(event->due, ACTIVATE_EVENT);
    AvTriggerUpdate(ACTIVATE_EVENT - 0.01f);
    EXPECT_FALSE(ManagerFindItemAgent(30)->m_flags & AV_FLAG_ITEM_SHOWN);
    AvTriggerUpdate(0.01f);
    EXPECT_TRUE(ManagerFindItemAgent(30)->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_FALSE(ManagerFindItemAgent(31)->m_flags & AV_FLAG_ITEM_SHOWN) << "another gadget's item";
    EXPECT_EQ(AvItemGadgetSpawnCount(), 1u);

    s_seen.clear();
    AvGadgetPlayActivate(21, 0);
    ASSERT_NE(FirstSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_ADDED), nullptr);
    EXPECT_FLOAT_EQ(FirstSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_ADDED)->due, (float)AvTriggerGetClock());
    AvTriggerUpdate(0.001f);
    EXPECT_TRUE(ManagerFindItemAgent(31)->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(AvItemGadgetSpawnCount(), 0u);
}

// Two shots that find the same launch both wait on it; the launch sends the
// first, whose strike completes the mannequin's landings of its key, and
// the second waits until the next flush frees it unlaunched.
TEST_F(Gadget, ShotsWaitForTheLaunchAndStrikesCompleteTheirLandings) {
    CGadgetView *view = MakeGadget(20, 300, 400, {MODEL_FULL, 0x2, 100});
    ASSERT_NE(view, nullptr);
    AvGadgetLaunch(20);
    const AgentPoint target = {{500, 400}, 0, 0};
    AvGadgetPointAction(20, target, 0.75f, 1, 5);
    AvGadgetPointAction(20, target, 0.75f, 1, 6);
    AvGadgetHitAction(20, 5, 40);
    AvGadgetHitAction(20, 6, 41);
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_ADDED), 1u) << "the shots hang on the launch";
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_STRIKE, AV_TRIGGER_ADDED), 1u) << "one strike trigger of delay 0";
    EXPECT_EQ(ActionCount(view), 4u);
    EXPECT_EQ(Landings(5), 1u);
    EXPECT_EQ(Landings(6), 1u);

    // The strike of delay 0 takes its first action now: key 5 lands.
    AvTriggerUpdate(0.01f);
    EXPECT_EQ(Landings(5), 0u);
    EXPECT_EQ(Landings(6), 1u);
    AvTriggerUpdate(LAUNCH_EVENT);
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_FIRED), 1u);
    const Seen *strike = nullptr;
    for (const Seen &s : s_seen)
        if (s.type == GADGET_TRIGGER_STRIKE && s.event == AV_TRIGGER_ADDED)
            strike = &s;
    ASSERT_NE(strike, nullptr);
    EXPECT_FLOAT_EQ(strike->due, (float)AvTriggerGetClock() + 0.75f) << "the strike comes after the flight";
    EXPECT_EQ(ActionCount(view), 2u) << "the second shot and the second strike's action wait";

    AvGadgetPlayIdle(20, 0);
    view->FlushQueues();
    EXPECT_EQ(ActionCount(view), 0u);
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_FIRED), 1u) << "no launch is left to send the second";
    EXPECT_EQ(view->m_triggerList.Head(), nullptr);
}

// A flush cancels a pending activation (its items stay hidden) and fires
// the pending launches and strikes at once.
TEST_F(Gadget, AFlushCancelsTheActivationAndFiresLaunchesAndStrikes) {
    CGadgetView *view = MakeGadget(20, 300, 400, {MODEL_FULL, 0x2, 100});
    ASSERT_NE(view, nullptr);
    AvItemSpawnFrom(30, 20);
    ASSERT_NE(AddItemView(30, 310, 400, ITEM_ID), nullptr);
    AvGadgetPlayActivate(20, 0);
    AvGadgetLaunch(20);
    AvGadgetPointAction(20, {{500, 400}, 0, 0}, 0.5f, 1, 5);
    AvGadgetHitAction(20, 5, 40);
    view->FlushQueues();
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_CANCELLED), 1u);
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_FIRED), 1u);
    EXPECT_GE(CountSeen(GADGET_TRIGGER_STRIKE, AV_TRIGGER_FIRED), 1u);
    EXPECT_EQ(Landings(5), 0u) << "the strike's landing completed";
    EXPECT_FALSE(ManagerFindItemAgent(30)->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(AvItemGadgetSpawnCount(), 1u) << "waiting for an activation that may come again";
    EXPECT_EQ(view->m_triggerList.Head(), nullptr);
    EXPECT_EQ(ActionCount(view), 0u);
}

// A model without a launch sequence, or whose launch has no execute event,
// launches at once and says so.
TEST_F(Gadget, LaunchesWithoutTheirSequenceOrEventGoAtOnce) {
    struct Row {
        u32 model;
        const char *logged;
    };
    const Row rows[] = {{MODEL_IDLE_ONLY, "Gadget lacks launch animation"},
                        {MODEL_LAUNCH_UNTIMED, "Gadget launch animation lacks execute trigger"}};
    u32 agent = 20;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.logged);
        ASSERT_NE(MakeGadget(++agent, 300, 400, {row.model, 0x2, 100}), nullptr);
        s_seen.clear();
        Logged().clear();
        AvGadgetLaunch(agent);
        EXPECT_TRUE(LoggedLine(row.logged));
        ASSERT_NE(FirstSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_ADDED), nullptr);
        EXPECT_FLOAT_EQ(FirstSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_ADDED)->due, (float)AvTriggerGetClock());
    }
    // The server's shots for an agent without a gadget view change nothing.
    AvGadgetLaunch(99);
    AvGadgetPointAction(99, {{0, 0}, 0, 0}, 1, 1, 1);
    AvGadgetHitAction(99, 1, 1);
    EXPECT_EQ(Landings(1), 0u);
}

// The server's gadget messages must not end the client: a gadget view for
// an agent that has a view replaces it, with a log line, and a team colour
// for a team without a party leaves the gadget as it is.
TEST_F(Gadget, AReplacedViewAndATeamWithoutAPartyAreLogged) {
    ASSERT_NE(AddItemView(20, 300, 400, ITEM_ID), nullptr);
    GadgetStandinSet(20, {MODEL_FULL, 0x2, 100}, u"Door");
    AvCreateGadgetView(20, 7);
    EXPECT_TRUE(LoggedLine("Agentview type 1024 replaced by gadget"));
    ASSERT_NE(ManagerFindGadgetAgent(20), nullptr);
    EXPECT_EQ(ManagerFindItemAgent(20), nullptr);

    Logged().clear();
    AvGadgetSetTeamColor(20, 3);
    EXPECT_TRUE(LoggedLine("(agent 20, team 3): No party"));
    MissionStateSetMap(7, MISSION_MAP_GAME);
    MissionStateAddTeamParty(3, 17, 2);
    Logged().clear();
    AvGadgetSetTeamColor(20, 3);
    AvGadgetSetTint(20, 0);
    EXPECT_FALSE(LoggedLine("No party"));
}

// The views stop while a gadget still holds shots and strikes (its client
// has not removed it): nothing it holds outlives the records it points at.
// The game server's shot and hit of a gadget (messages 165 and 168) reach
// its view through the character client.
TEST_F(Gadget, TheServersShotsAndHitsReachTheGadgetsView) {
    CGadgetView *view = MakeGadget(20, 300, 400, {MODEL_FULL, 0x2, 100});
    ASSERT_NE(view, nullptr);
    AvGadgetLaunch(20);
    const CharMapPosition target = {500, 400, 0, 0};
    CharCliOnMsg165(20, &target, 0.75f, 1, 5, 0);
    CharCliOnMsg168(20, 5, 40);
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_LAUNCH, AV_TRIGGER_ADDED), 1u);
    EXPECT_EQ(ActionCount(view), 2u);
    EXPECT_EQ(Landings(5), 1u);
}

TEST_F(Gadget, StoppingWithQueuedShotsFreesThemFirst) {
    ASSERT_NE(MakeGadget(20, 300, 400, {MODEL_FULL, 0x2, 100}), nullptr);
    AvGadgetLaunch(20);
    AvGadgetPointAction(20, {{500, 400}, 0, 0}, 0.5f, 1, 5);
    AvGadgetHitAction(20, 5, 40);
    AvShutdown();
    EXPECT_FALSE(AvIsStarted());
}

} // namespace avgadget_test
