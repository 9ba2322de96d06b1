// View triggers: due when the clock reaches their time, earliest first,
// delivered to a view or a callback, dropped when the view is gone, freed
// once when cancelled inside their own delivery, and never delivered after
// shut-down.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vx/agentview/av_fixture.h"

namespace avtrigger_test {

using av_test::AvFixture;
using av_test::TestView;
using IAgentView::CTrigger;

std::vector<u32> s_called;

void Note(CTrigger *trigger) {
    s_called.push_back(trigger->m_value);
}

void CancelSelf(CTrigger *trigger) {
    s_called.push_back(trigger->m_value);
    AvTriggerCancel(trigger);
    // Still alive: the delivery frees it when this returns.
    s_called.push_back(trigger->m_fired);
}

class ViewTriggers : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        s_called.clear();
    }
};

TEST_F(ViewTriggers, ATriggerIsDueOnceTheClockReachesItsTime) {
    AvTriggerUpdate(0.25f); // the clock at 0.25
    AvTriggerCreateCallback(0, 0.5f, 1, nullptr, Note);
    AvTriggerUpdate(0.49f);
    EXPECT_TRUE(s_called.empty()) << "0.74: not yet";
    AvTriggerUpdate(0.01f);
    EXPECT_EQ(s_called, std::vector<u32>{1}) << "0.75: due";
    AvTriggerUpdate(1.0f);
    EXPECT_EQ(s_called.size(), 1u) << "delivered once";
}

TEST_F(ViewTriggers, TriggersDueInOneFrameComeEarliestFirst) {
    AvTriggerCreateCallback(0, 0.3f, 3, nullptr, Note);
    AvTriggerCreateCallback(0, 0.1f, 1, nullptr, Note);
    AvTriggerCreateCallback(0, 0.2f, 2, nullptr, Note);
    AvTriggerCreateCallback(0, 0.9f, 9, nullptr, Note);
    AvTriggerUpdate(0.5f);
    EXPECT_EQ(s_called, (std::vector<u32>{1, 2, 3}));
}

TEST_F(ViewTriggers, ATriggerGoesToItsViewAndIsDroppedWhenTheViewIsGone) {
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    AvTriggerCreate(7, 0.1f, 70, nullptr, 5);
    AvTriggerCreate(7, 0.2f, 71, nullptr, 5);
    AvTriggerUpdate(0.15f);
    EXPECT_EQ(view->m_triggers, std::vector<u32>{70});
    ManagerRemoveAgent(view);
    AvTriggerUpdate(0.15f); // due for a view no longer there: dropped without a call
    EXPECT_TRUE(s_called.empty());
}

TEST_F(ViewTriggers, CancellingInsideItsOwnDeliveryFreesItOnce) {
    CTrigger *trigger = AvTriggerCreateCallback(0, 0.1f, 4, nullptr, CancelSelf);
    CList<CTrigger> owner(&CTrigger::m_ownerLink);
    owner.ListAddTail(trigger);
    AvTriggerUpdate(0.2f);
    EXPECT_EQ(s_called, (std::vector<u32>{4, 1})) << "fired and still alive inside the delivery";
    EXPECT_TRUE(owner.IsEmpty()) << "out of its owner's list";
    // A cancel before it is due frees it at once; it is never delivered.
    CTrigger *later = AvTriggerCreateCallback(0, 0.1f, 5, nullptr, Note);
    AvTriggerCancel(later);
    AvTriggerUpdate(1.0f);
    EXPECT_EQ(s_called.size(), 2u);
}

TEST_F(ViewTriggers, ShutDownDeliversNone) {
    AvTriggerCreateCallback(0, 0.1f, 1, nullptr, Note);
    AvTriggerCreateCallback(0, 0.2f, 2, nullptr, Note);
    AvShutdown();
    EXPECT_TRUE(s_called.empty());
    AvInit();
    AvTriggerUpdate(1.0f);
    EXPECT_TRUE(s_called.empty());
}

} // namespace avtrigger_test
