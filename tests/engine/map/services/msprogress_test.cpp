/*
 * Checks that ending a nested progress task reports the fraction of the whole reached so far: half
 * of a half gives 0.25.
 */
#include "engine/map/services/msprogress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> s_reports;

void Record(u32 zero, u32 user, float fraction) {
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(user, 77u);
    s_reports.push_back(fraction);
}

TEST(MsProgress, NestedTasksReportTheFractionOfTheWhole) {
    s_reports.clear();
    MsProgress progress(Record, 77);
    progress.PushTask(0.5f);  // 0 .. 0.5
    progress.PushTask(0.5f);  // 0 .. 0.25
    progress.PopTask();
    progress.PushTask(0.5f);  // 0.25 .. 0.5
    progress.PopTask();
    progress.PopTask();
    progress.PushTask(0.25f); // 0.5 .. 0.75
    progress.PopTask();
    // The inner and the outer task end at the same point, so 0.5 is reported twice.
    EXPECT_EQ(s_reports, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.75f}));
    EXPECT_EQ(progress.GetDepth(), 1u);
    EXPECT_DEATH(progress.PopTask(), "m_tasks.Count\\(\\) > 1");
    EXPECT_DEATH(progress.PushTask(1.5f), "cost <= 1.0f");
}

} // namespace
