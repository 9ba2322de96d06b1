// The timer queues and the notification queue: firing order against a
// sorted list, clock steps and resets, and the double buffer of
// notifications around an agent's removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "tests/engine/agent/agent_fixture.h"

namespace agent_test {
namespace {

using IAgent::CAgentTimerQueue;

// A timer that notes when it fired and leaves its queue, or sets itself a
// new target a given time later.
struct Fired {
    u32 id;
    u32 time;
};

class CTestTimer : public CAgentTimer {
public:
    CTestTimer(u32 id, u32 key, std::vector<Fired> *log) : CAgentTimer(key), m_id(id), m_log(log) {}
    void OnTimer() override {
        const u32 now = GetTargetMs();
        m_log->push_back({m_id, now});
        if (m_again) {
            const u32 again = m_again;
            m_again = 0;
            AgentTimerSetTarget(this, now + again);
        } else {
            Unlink();
        }
    }
    u32 m_id;
    u32 m_again = 0;
    std::vector<Fired> *m_log;
};

class AgentTimers : public AgentFixture {
protected:
    CAgentTimerQueue &SyncQueue() { return IAgent::IAgentGetContext()->world[WORLD_SYNC].timerQueue; }
};

// Random targets and keys, some timers re-targeted before the clock moves
// and some firing again later: the queue fires them in the order of a list
// sorted by time, then key, then the order they were (last) set in.
TEST_F(AgentTimers, FiringOrderMatchesASortedList) {
    std::mt19937 random(87);
    for (int round = 0; round < 20; ++round) {
        std::vector<Fired> log;
        std::vector<std::unique_ptr<CTestTimer>> timers;
        // The oracle: pending firings (time, key, order set, id), kept sorted.
        std::vector<std::tuple<u32, u32, u32, u32>> pending;
        std::vector<u32> again;
        u32 setting = 0;
        const u32 start = SyncQueue().GetTime();
        auto set = [&](u32 i, u32 target) {
            AgentTimerSetTarget(timers[i].get(), target);
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                                         [&](const auto &p) { return std::get<3>(p) == i; }),
                          pending.end());
            pending.emplace_back(target, timers[i]->GetOrderKey(), setting++, i);
        };
        for (u32 i = 0; i < 60; ++i) {
            timers.push_back(std::make_unique<CTestTimer>(i, random() % 4, &log));
            again.push_back(i % 5 == 0 ? 1 + random() % 30 : 0);
            timers[i]->m_again = again[i];
            set(i, start + random() % 50);
        }
        // Re-targeting a queued timer moves it and makes it the latest set.
        for (u32 i = 0; i < timers.size(); i += 7)
            set(i, start + random() % 50);
        std::vector<Fired> expected;
        while (!pending.empty()) {
            std::sort(pending.begin(), pending.end());
            const auto first = pending.front();
            pending.erase(pending.begin());
            const u32 id = std::get<3>(first);
            expected.push_back({id, std::get<0>(first)});
            if (again[id]) {
                pending.emplace_back(std::get<0>(first) + again[id], std::get<1>(first), setting++, id);
                again[id] = 0;
            }
        }
        u32 left = 100;
        while (left) {
            const u32 step = std::min<u32>(left, 1 + random() % 13);
            SyncQueue().Advance(step);
            left -= step;
        }
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].id, expected[i].id) << "firing " << i;
            EXPECT_EQ(log[i].time, expected[i].time) << "firing " << i;
        }
        EXPECT_EQ(SyncQueue().GetTime(), start + 100);
        EXPECT_EQ(SyncQueue().Count(), 0u);
    }
}

TEST_F(AgentTimers, ClockStepsAndResets) {
    std::vector<Fired> log;
    CTestTimer a(1, 0, &log), b(2, 0, &log), now(3, 0, &log);
    CAgentTimerQueue &queue = SyncQueue();
    // An empty queue moves by the whole step.
    EXPECT_EQ(queue.Advance(250), 0xFFFFFFFFu);
    EXPECT_EQ(queue.GetTime(), 250u);
    // Advancing by 0 fires what is due now.
    AgentTimerSetTarget(&now, 250);
    EXPECT_EQ(queue.Advance(0), 0xFFFFFFFFu);
    ASSERT_EQ(log.size(), 1u);
    // +30 and +80 in a step of 100 fire at their times; the next one is 20
    // beyond the step's end.
    AgentTimerSetTarget(&a, 280);
    AgentTimerSetTarget(&b, 330);
    AgentTimerSetTarget(&now, 370);
    now.m_id = 4;
    EXPECT_EQ(queue.Advance(100), 20u);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].time, 280u);
    EXPECT_EQ(log[2].time, 330u);
    EXPECT_EQ(queue.GetTime(), 350u);
    // A reset keeps every delay.
    queue.ResetClock(5000);
    AgentTimerSetTarget(&a, 5200);
    queue.ResetClock(9000);
    EXPECT_EQ(a.GetTargetMs(), 9200u);
    EXPECT_EQ(now.GetTargetMs(), 9020u);
    EXPECT_EQ(queue.Advance(1000), 0xFFFFFFFFu);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3].time, 9020u);
    EXPECT_EQ(log[4].time, 9200u);
}

// Two agents due at the same time fire lower id first; a timer's
// destruction takes it out of its queue.
TEST_F(AgentTimers, AgentsDueTogetherFireLowerIdFirstAndDestructionUnlinks) {
    ASSERT_TRUE(Create(9, {.x = 1000, .y = 1000, .flags = 0}));
    ASSERT_TRUE(Create(4, {.x = 1000, .y = 2000, .flags = 0}));
    Move(9, 1100, 1000, 1.0f, 9);
    Move(4, 1100, 2000, 1.0f, 4);
    Frame(1000);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 2u);
    EXPECT_EQ(NotesOf(NOTIFY_MOVE_DONE)[0].agent, 4u);
    EXPECT_EQ(NotesOf(NOTIFY_MOVE_DONE)[1].agent, 9u);

    std::vector<Fired> log;
    const u32 queued = SyncQueue().Count(); // the sync agents' own timers
    {
        CTestTimer gone(1, 0, &log);
        AgentTimerSetTarget(&gone, AgentGetTime() + 10);
        EXPECT_EQ(SyncQueue().Count(), queued + 1);
    }
    EXPECT_EQ(SyncQueue().Count(), queued);
    SyncQueue().Advance(20);
    EXPECT_TRUE(log.empty());
}

// A notification raised while notifications are delivered waits for the
// next dispatch.
TEST_F(AgentTimers, ANotificationRaisedDuringDispatchWaitsForTheNext) {
    ASSERT_TRUE(Create(1));
    static u32 s_raised;
    s_raised = 0;
    IAgent::IAgentGetContext()->notifyQueue.Register(1, [](const AgentNotification *n) {
        if (n->code == NOTIFY_TEAM && !s_raised++)
            IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, Sync(1), Sync(1), 5);
        Notify(n);
    }, ClassData(1));
    Async(1)->SetTeamToken(3);
    IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    EXPECT_EQ(NotesOf(NOTIFY_TEAM).size(), 1u);
    EXPECT_TRUE(NotesOf(NOTIFY_VALUE).empty());
    EXPECT_FALSE(IAgent::IAgentGetContext()->notifyQueue.IsEmpty());
    IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    ASSERT_EQ(NotesOf(NOTIFY_VALUE).size(), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_VALUE)[0].other, 1u);
    EXPECT_EQ(NotesOf(NOTIFY_VALUE)[0].cookie, 5u);
    EXPECT_EQ(NotesOf(NOTIFY_VALUE)[0].classData, ClassData(1));
}

// After a removal nothing more is said about the agent (a stop in the same
// step is dropped), nor about another agent that names it; the destroy
// notification is delivered, with both objects still there, and they go
// right after it.
TEST_F(AgentTimers, RemovalDropsLaterNotificationsAndDeletesAfterTheDestroy) {
    ASSERT_TRUE(Create(1));
    ASSERT_TRUE(Create(2, {.x = 2000}));
    static bool s_objectsAtDestroy;
    s_objectsAtDestroy = false;
    IAgent::IAgentGetContext()->notifyQueue.Register(1, [](const AgentNotification *n) {
        if (n->code == NOTIFY_DESTROY)
            s_objectsAtDestroy = Sync(1) && Async(1);
        Notify(n);
    }, ClassData(1));
    Move(1, 1500, 1000);
    Frame(0);
    Notes().clear();
    IAgent::IAgentRemoveFromWorlds(1);
    AgentStopMove(2, 0);
    IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, Sync(2), Sync(1), 0);
    Frame(0);
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[0].code, NOTIFY_DESTROY);
    EXPECT_EQ(Notes()[0].agent, 1u);
    EXPECT_EQ(Notes()[1].code, NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(Notes()[1].agent, 2u);
    EXPECT_TRUE(s_objectsAtDestroy);
    EXPECT_EQ(Sync(1), nullptr);
    EXPECT_EQ(Async(1), nullptr);
}

} // namespace
} // namespace agent_test
