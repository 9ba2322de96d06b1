// The gadget views: what their type row makes of them, their activation
// and the items it reveals, the shots from their launch point and the
// strikes the interface mannequin waits for, the flush, and the server's
// requests that must not end the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map/path/path.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "tests/engine/map/props/props_fixture.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avgadget.h"
#include "vx/agentview/avitem.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chcliupdate.h"
#include "engine/text/text.h"
#include "vx/gadget/gadgetcli.h"
#include "tests/support/item_records.h"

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
        item_test::Reset();
        StoreGadget(MODEL_FULL, {Seq(GADGET_SEQ_IDLE, 1), Seq(GADGET_SEQ_ACTIVATE, 1, ACTIVATE_EVENT),
                                 Seq(GADGET_SEQ_LAUNCH, 1, LAUNCH_EVENT)});
        StoreGadget(MODEL_IDLE_ONLY, {Seq(GADGET_SEQ_IDLE, 1)});
        StoreGadget(MODEL_LAUNCH_UNTIMED, {Seq(GADGET_SEQ_IDLE, 1), Seq(GADGET_SEQ_LAUNCH, 1)});
        StoreGadget(ITEM_MODEL, {Seq(ITEM_SEQ_REST, 1)});
        item_test::Set(ITEM_ID, ItemData{ITEM_MODEL, 0, 0, 0, 0, 0});
        WithWorld();
        s_seen.clear();
        AvTriggerObserve(Observe);
    }
    void TearDown() override {
        AvTriggerObserve(nullptr);
        AvModelFixture::TearDown();
        item_test::Reset();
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
    // A gadget agent at (x, y) of a type (numbered as the agent) announced
    // with the row; the gadget client makes its view.
    CGadgetView *MakeGadget(u32 agent, float x, float y, GadgetType row) {
        if (!GadgetCliSetType(agent, row.modelFileId, row.flags, row.scale, u"Chest"))
            return nullptr;
        if (!CreateAgent(agent, x, y, {1, 0}, VX_AGENTDEF_GADGET, agent))
            return nullptr;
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
    const Row rows[] = {{0x2, 100, true}, {0x4, 150, true}, {0x8, 100, false}};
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

// --- The gadget client through the game channel ---------------------------------------

class GadgetChannel : public Gadget {
protected:
    void SetUp() override {
        Gadget::SetUp();
        m_conn.Open(false);
        s_dialogs.clear();
        m_dialogListener = FrameCreate(0, 0, 1, ListenDialog, nullptr, nullptr);
        FrameSubscribe(m_dialogListener, UI_MSG_OPEN_NPC_INTERACT);
        FrameSubscribe(m_dialogListener, UI_MSG_NOTICE);
        FrameSubscribe(m_dialogListener, UI_MSG_GADGET_SPEECH);
    }
    void TearDown() override {
        FrameDestroy(m_dialogListener);
        m_conn.Close();
        Gadget::TearDown();
    }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u) << "the connection stays"; }
    static GameWire Type(u32 index, u32 model, u32 flags, u32 scale, const std::u16string &name) {
        return GameWire().U16(266).U32(index).U32(model).U32(flags).U8(scale).Text(name);
    }
    // A gadget agent of a type, made by the agent system.
    static bool Spawn(u32 agent, u32 type) { return CreateAgent(agent, 300, 400, {1, 0}, VX_AGENTDEF_GADGET, type); }

    struct Dialog {
        u32 msgId, agent;
        std::u16string text;
    };
    static int ListenDialog(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == UI_MSG_OPEN_NPC_INTERACT) {
            const CharUiNpcInteract *d = static_cast<const CharUiNpcInteract *>(msg);
            s_dialogs.push_back({hdr.msgId, d->agent, d->text ? d->text : u"(null)"});
        } else if (hdr.msgId == UI_MSG_NOTICE) {
            const CharNoticeRecord *n = static_cast<const CharNoticeRecord *>(msg);
            s_dialogs.push_back({hdr.msgId, n->value * 1000 + n->b, n->text});
        } else if (hdr.msgId == UI_MSG_GADGET_SPEECH) {
            const UiGadgetText *t = static_cast<const UiGadgetText *>(msg);
            s_dialogs.push_back({hdr.msgId, t->agent, t->text});
        }
        return 0;
    }
    static std::vector<Dialog> s_dialogs;
    FrameId m_dialogListener = 0;
    GameChannelDouble m_conn;
};
std::vector<GadgetChannel::Dialog> GadgetChannel::s_dialogs;

// A gadget's name as the server sends it: coded text (its name tag decodes it).
std::u16string GadgetNameText(u32 text) {
    return TextEncodeId(text);
}

// Types come by index; a gadget agent takes its type's row and name, its
// own name overrides it, and a type past the bound or never announced is
// refused or empty, logged. A name that is not coded text is logged and
// not kept, for a type as for a gadget.
TEST_F(GadgetChannel, TypesNamesAndTheirBounds) {
    const std::u16string lever = GadgetNameText(901), oldLever = GadgetNameText(902);
    Receive(Type(5, MODEL_FULL, 0x2, 150, lever));
    ASSERT_NE(GadgetCliGetContext(), nullptr);
    ASSERT_EQ(GadgetCliGetContext()->types.Count(), 6u) << "grown to the index";
    EXPECT_EQ(GadgetCliGetType(2)->modelFileId, 0u) << "the types between are empty";
    EXPECT_EQ(GadgetCliGetType(2)->name, nullptr);
    ASSERT_TRUE(Spawn(20, 5));
    const GadgetType *row = GadgetCliGetData(20);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->modelFileId, (u32)MODEL_FULL);
    EXPECT_EQ(row->scale, 150u);
    EXPECT_EQ(std::u16string(GadgetCliGetName(20)), lever);
    CGadgetView *view = static_cast<CGadgetView *>(ManagerFindGadgetAgent(20));
    ASSERT_NE(view, nullptr) << "the agent's entry made its view";
    EXPECT_FLOAT_EQ(view->m_scale, 1.5f);

    Receive(GameWire().U16(278).U32(20).Text(oldLever));
    EXPECT_EQ(std::u16string(GadgetCliGetName(20)), oldLever);
    Receive(GameWire().U16(278).U32(20).Text(u""));
    EXPECT_EQ(std::u16string(GadgetCliGetName(20)), oldLever) << "an empty name changes nothing";
    Receive(Type(5, MODEL_FULL, 0x2, 150, u""));
    EXPECT_EQ(std::u16string(GadgetCliGetType(5)->name), lever) << "an empty name keeps the type's";
    Logged().clear();
    Receive(GameWire().U16(278).U32(20).Text(u"Plain lever"));
    EXPECT_TRUE(LoggedLine("GadgetCliOnName (agent 20): Name is not coded text"));
    EXPECT_EQ(std::u16string(GadgetCliGetName(20)), oldLever);
    Receive(Type(5, MODEL_FULL, 0x2, 150, u"Plain"));
    EXPECT_TRUE(LoggedLine("GadgetCliOnType (type 5): Name is not coded text"));
    EXPECT_EQ(std::u16string(GadgetCliGetType(5)->name), lever);

    Logged().clear();
    Receive(Type(4096, MODEL_FULL, 0x2, 100, u"Far"));
    Receive(GameWire().U16(267).U32(0xFFFFFFFF));
    EXPECT_TRUE(LoggedLine("Type index out of range"));
    EXPECT_EQ(GadgetCliGetContext()->types.Count(), 6u);

    ASSERT_TRUE(Spawn(21, 300));
    EXPECT_TRUE(LoggedLine("Type 300 never announced"));
    ASSERT_NE(GadgetCliGetData(21), nullptr);
    EXPECT_EQ(GadgetCliGetData(21)->modelFileId, 0u) << "an empty type";
    EXPECT_EQ(GadgetCliGetName(21), nullptr);
    EXPECT_EQ(GadgetCliGetName(30), nullptr) << "no gadget";
}

// A gadget whose type has no view ignores the view commands but keeps its
// state and name; a gadget with a view gets them.
TEST_F(GadgetChannel, StateValueAndTriggerReachTheView) {
    Receive(Type(1, MODEL_FULL, 0x2, 100, GadgetNameText(903)));
    Receive(GameWire().U16(267).U32(2));
    ASSERT_TRUE(Spawn(20, 1));
    ASSERT_TRUE(Spawn(21, 2));
    EXPECT_NE(ManagerFindGadgetAgent(20), nullptr);
    EXPECT_EQ(ManagerFindAgent(21), nullptr) << "no view for a type without one";

    for (u32 agent : {20u, 21u}) {
        Receive(GameWire().U16(280).U32(agent).U32(0x21));
        Receive(GameWire().U16(277).U32(agent).U8(9));
        Receive(GameWire().U16(278).U32(agent).Text(GadgetNameText(904)));
        EXPECT_EQ(GadgetCliGetState(agent), 0x21u);
        EXPECT_EQ(std::u16string(GadgetCliGetName(agent)), GadgetNameText(904));
    }
    EXPECT_EQ(AvGadgetGetValue(20), 9u);
    EXPECT_EQ(CountSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_ADDED), 1u) << "the active state played the activation";
    EXPECT_EQ(AvMatches(20, AV_KIND_GADGET), 0u) << "bit 5 took it out of targeting";

    // A state that keeps bit 5 does not touch the flag.
    AvGadgetSetDisabled(20, false);
    Receive(GameWire().U16(280).U32(20).U32(0x20));
    EXPECT_EQ(AvMatches(20, AV_KIND_GADGET), 1u);
    Receive(GameWire().U16(280).U32(20).U32(0x0));
    EXPECT_EQ(AvMatches(20, AV_KIND_GADGET), 1u);
    AvGadgetSetDisabled(20, true);
    Receive(GameWire().U16(280).U32(20).U32(0x0));
    EXPECT_EQ(AvMatches(20, AV_KIND_GADGET), 0u) << "bit 5 unchanged: the flag stays as it is";

    // 272 triggers the view and clears state bit 0.
    Receive(GameWire().U16(280).U32(20).U32(0x3));
    const u32 before = CountSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_ADDED);
    Receive(GameWire().U16(272).U32(20));
    Receive(GameWire().U16(272).U32(21));
    EXPECT_GT(CountSeen(GADGET_TRIGGER_EVENT, AV_TRIGGER_ADDED), before);
    EXPECT_EQ(GadgetCliGetState(20), 0x2u);
    EXPECT_EQ(GadgetCliGetState(21), 0x21u) << "no view: 272 changes nothing";

    // Commands for agents that are no gadgets are ignored.
    ASSERT_NE(AddTestView(30, 500, 400), nullptr);
    Receive(GameWire().U16(280).U32(30).U32(1));
    Receive(GameWire().U16(277).U32(30).U8(1));
    Receive(GameWire().U16(272).U32(99));
    EXPECT_EQ(GadgetCliGetState(30), 0u);
}

TEST_F(GadgetChannel, DialogTextsAndNotices) {
    Receive(GameWire().U16(271).U32(20));
    Receive(GameWire().U16(270).Text(u"Pull "));
    Receive(GameWire().U16(270).Text(u"the lever"));
    Receive(GameWire().U16(271).U32(21));
    Receive(GameWire().U16(271).U32(22));
    Receive(GameWire().U16(268).U32(23).Text(u"Creak"));
    Receive(GameWire().U16(269).U8(4).Text(u"Opened").U32(6).U16(0xFFFF));
    ASSERT_EQ(s_dialogs.size(), 5u);
    EXPECT_EQ(s_dialogs[0].text, u"(null)") << "no text came";
    EXPECT_EQ(s_dialogs[1].agent, 21u);
    EXPECT_EQ(s_dialogs[1].text, u"Pull the lever");
    EXPECT_EQ(s_dialogs[2].text, u"(null)") << "the buffer is empty again";
    EXPECT_EQ(s_dialogs[3].msgId, (u32)UI_MSG_GADGET_SPEECH);
    EXPECT_EQ(s_dialogs[3].agent, 23u);
    EXPECT_EQ(s_dialogs[3].text, u"Creak");
    EXPECT_EQ(s_dialogs[4].msgId, (u32)UI_MSG_NOTICE);
    EXPECT_EQ(s_dialogs[4].agent, 4u * 1000 + 0xFFFF);
    EXPECT_EQ(s_dialogs[4].text, u"Opened");

    // Beyond the cap the text is dropped whole.
    s_dialogs.clear();
    const std::u16string piece(120, u'y');
    for (u32 i = 0; i < 35; ++i)
        Receive(GameWire().U16(270).Text(piece));
    EXPECT_TRUE(LoggedLine("Dialog text beyond 4096"));
    Receive(GameWire().U16(270).Text(u"short"));
    Receive(GameWire().U16(271).U32(20));
    ASSERT_EQ(s_dialogs.size(), 1u);
    EXPECT_EQ(s_dialogs[0].text, u"short");
}

// Team colours: a token the team table does not know is logged and gives
// no tint; a known one colours the gadget (outside a game map the table
// answers none).
TEST_F(GadgetChannel, TeamColoursNeedAKnownTeam) {
    Receive(Type(1, MODEL_FULL, 0x2, 100, GadgetNameText(905)));
    ASSERT_TRUE(Spawn(20, 1));
    Receive(GameWire().U16(279).U32(20).U32(0xA));
    EXPECT_TRUE(LoggedLine("Team not in the team table"));
    MissionStateSetMap(7, MISSION_MAP_GAME);
    MissionStateAddTeamParty(0xA, 17, 2);
    Logged().clear();
    Receive(GameWire().U16(279).U32(20).U32(0xA));
    EXPECT_FALSE(LoggedLine("No party"));
    EXPECT_FALSE(LoggedLine("Team not in"));
    // The props' painter: an unknown token leaves the texture alone.
    GadgetCliTeamColorProps(nullptr, 0xB, 1);
    EXPECT_TRUE(LoggedLine("(team 11): Team not in the team table; no tint"));
}

// Prop commands go to the map's props by their id: 273 plays its numbered
// sequence with the play flags its flag bits ask, 276 opens or closes the
// prop's path layers it names as changed and sets the prop's line-of-sight
// state; out-of-range sequences are refused and an unknown prop changes
// nothing.
TEST_F(GadgetChannel, PropCommandsOnTheMap) {
    constexpr u32 PROP_MODEL = 302120, MAP_FILE = 302121, PROP_ID = 3;
    auto name = [](u32 id) {
        char16_t text[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(id, text);
        return std::u16string(text);
    };
    // A box with a collision layer, which the line of sight takes as a
    // blocker of its own id.
    MwModel box = props_test::BoxModel(200);
    box.geometry.collisionGeosets.push_back(
        {{0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {{-100, -100, 0}, {100, -100, 0}, {-100, 100, 0}, {100, 100, 0}}});
    Store(PROP_MODEL, MDL_STREAM_LOADABLE, MwWriteLoadable(box));
    Store(PROP_MODEL, MDL_STREAM_COLLISION, MwWriteCollision(box));
    MapwMap written;
    written.fileName = name(MAP_FILE);
    written.props.present = true;
    written.props.names = {name(PROP_MODEL)};
    MapwProp placed;
    placed.position[0] = placed.position[1] = 500;
    written.props.props = {placed};
    written.props.ids = {{PROP_ID, 0}};
    written.sight = true;
    written.terrain = terrain_test::Written(2, 2, [](u32, u32) { return 0.0f; });
    Store(MAP_FILE, 0, MapwWriteStripped(written));
    ASSERT_EQ(MapCreate(name(MAP_FILE).c_str(), 0, nullptr, 0), 1u);
    MapData *map = MapGetCurrent();
    // The ground, then three walkable layers of the prop.
    path_test::GiveMapPath(map, path_test::PropPlanes(map->params.rect, {0, 0, 0, 0}));
    const Props *props = (const Props *)map->props;
    ASSERT_NE(props, nullptr);
    const IProps::Prop *prop = props->propArray[0];
    Sight *sight = (Sight *)map->sight;
    ASSERT_NE(sight, nullptr);
    const SightIdEntry *seen = sight->data->m_idHash.HashFindDword(PROP_ID, &SightIdEntry::id);
    ASSERT_NE(seen, nullptr);
    u32 planes[3];
    for (u32 layer = 0; layer < 3; ++layer) {
        planes[layer] = PathFindPropNode(map->path, 0, layer);
        ASSERT_NE(planes[layer], 0u) << "layer " << layer;
    }
    auto closed = [&](u32 layer) { return (map->path->nodeFlags[planes[layer]] & IPath::NODE_FLAG_DISABLED) != 0; };

    Receive(GameWire().U16(273).U16(PROP_ID).U8(26).U32(1));
    EXPECT_TRUE(LoggedLine("(sequence 26): No such sequence"));
    EXPECT_EQ(prop->sequenceId, 0u);
    Logged().clear();
    const struct {
        u32 number, flags;
        u32 sequence, play;
    } plays[] = {
        {14, 0x3, 0x3036B0EC, 7}, {15, 0x1, 0x3036B0EC, 3}, {9, 0x2, 0x36F05E31, 4}, {1, 0, 0x35E6AE29, 0},
    };
    for (const auto &p : plays) {
        SCOPED_TRACE(p.number);
        Receive(GameWire().U16(273).U16(PROP_ID).U8(p.number).U32(p.flags));
        EXPECT_EQ(prop->sequenceId, p.sequence);
        EXPECT_EQ(prop->sequenceFlags, p.play);
    }
    Receive(GameWire().U16(273).U16(PROP_ID + 1).U8(9).U32(3));
    EXPECT_EQ(prop->sequenceId, 0x35E6AE29u) << "another prop's command";

    // Layers 0 and 2 change, 2 to blocked; layer 1 is left as it is.
    Receive(GameWire().U16(276).U16(PROP_ID).U32(0x4).U32(0x5));
    EXPECT_FALSE(closed(0));
    EXPECT_FALSE(closed(1));
    EXPECT_TRUE(closed(2));
    EXPECT_EQ(sight->states[seen->placementIndex], 2u) << "blocked from sight";
    Receive(GameWire().U16(276).U16(PROP_ID).U32(0x3).U32(0x2));
    EXPECT_TRUE(closed(1));
    EXPECT_TRUE(closed(2)) << "not named as changed";
    Receive(GameWire().U16(276).U16(PROP_ID).U32(0).U32(0x6));
    EXPECT_FALSE(closed(1));
    EXPECT_FALSE(closed(2));
    EXPECT_EQ(sight->states[seen->placementIndex], 1u) << "open to sight";
    Receive(GameWire().U16(276).U16(PROP_ID).U32(0x7).U32(0));
    EXPECT_FALSE(closed(0)) << "nothing changed";
    Receive(GameWire().U16(276).U16(PROP_ID + 1).U32(0x7).U32(0x7));
    EXPECT_FALSE(closed(2)) << "another prop's layers";
    EXPECT_EQ(sight->states[seen->placementIndex], 1u);
    EXPECT_FALSE(LoggedLine("ignored"));
}

} // namespace avgadget_test
