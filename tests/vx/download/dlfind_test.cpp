// The server-choice rules and the fixed groups of the server names.
#include "vx/download/dlfind.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(FileSrvChoiceTest, NamesFallIntoTheirGroups) {
    // A number outside the groups would index past this array, so FileSrvGroupOf must return 0 to
    // FILESRV_GROUPS - 1 for each name.
    std::vector<u32> groups[FILESRV_GROUPS];
    // Names count from 1, and FILESRV_NAMES itself is included.
    for (u32 n = 1; n <= FILESRV_NAMES; ++n)
        groups[FileSrvGroupOf(n)].push_back(n);
    // The whole list is compared, so a missing, extra or misplaced name fails. The groups follow
    // no simple modulo: 1, 2 and 3 open one group each, then 4-6 join group 0, 7-9 group 2 and
    // 10-12 group 1.
    EXPECT_EQ(groups[0], (std::vector<u32>{1, 4, 5, 6}));
    EXPECT_EQ(groups[1], (std::vector<u32>{2, 10, 11, 12}));
    EXPECT_EQ(groups[2], (std::vector<u32>{3, 7, 8, 9}));
}

TEST(FileSrvChoiceTest, PickFollowsTheRules) {
    // Ages: just tried (0), in the settled window (5000), long ago (20000).
    struct Case {
        const char *what;
        // Each entry gives the group, whether the server is ready, its round trip in ms and its
        // age in ms.
        std::vector<FileSrvCandidate> servers;
        // -1 means no server is in use yet. With 0, the first entry is in use and a rival must
        // beat it by 50 ms: 100 against 50 switches, 99 against 50 does not.
        i32 chosen;
        // An index into servers, not a group: the tie inside group 1 expects 0. -1 means wait, or
        // keep the current server.
        i32 expect;
    } cases[] = {
        {"nothing ready", {{0, false, 0, 0}, {1, false, 0, 0}}, -1, -1},
        {"199 ms is taken at once", {{0, true, 199, 0}, {1, false, 0, 0}, {2, false, 0, 0}}, -1, 0},
        {"200 ms waits for the other groups", {{0, true, 200, 0}, {1, false, 0, 0}, {2, false, 0, 0}}, -1, -1},
        {"200 ms once every group settled", {{0, true, 200, 0}, {1, false, 0, 5000}, {2, false, 0, 3001}}, -1, 0},
        {"an empty group is settled", {{0, true, 250, 0}, {2, false, 0, 9999}}, -1, 0},
        {"a group needs two aged servers of several",
         {{0, true, 250, 0}, {1, false, 0, 5000}, {1, false, 0, 0}, {2, false, 0, 5000}}, -1, -1},
        {"aged past the window does not settle", {{0, true, 250, 0}, {1, false, 0, 10000}}, -1, -1},
        {"the smallest round trip wins", {{0, true, 90, 0}, {1, true, 30, 0}, {2, true, 60, 0}}, -1, 1},
        {"a tie keeps the earlier group", {{0, true, 30, 0}, {1, true, 30, 0}}, -1, 0},
        {"a tie in a group keeps list order", {{1, true, 30, 0}, {1, true, 30, 0}}, -1, 0},
        {"already chosen", {{0, true, 30, 0}, {1, true, 90, 0}}, 0, -1},
        {"49 ms faster does not switch", {{0, true, 99, 0}, {1, true, 50, 0}}, 0, -1},
        {"50 ms faster switches", {{0, true, 100, 0}, {1, true, 50, 0}}, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileSrvPick(c.servers.data(), (u32)c.servers.size(), c.chosen), c.expect) << c.what;
}

} // namespace
