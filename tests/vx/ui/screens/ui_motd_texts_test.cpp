// The log-in screen's announcements of the yearly event windows and of the
// weekly rotations name texts of the string files: every one the panel can
// choose in a year shows a title and a body from the asset pack's files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/os/win32/ostime.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "platform/control/platform_control.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/ui/account/actmotd.h"

namespace {

class MotdTexts : public ui_screen::ScreenFixture {
protected:
    static std::u16string Decoded(FrameId text) {
        CArray<char16_t> decoded;
        FrameSendMessage(text, CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
        return decoded.Count() ? std::u16string(decoded.m_data) : u"";
    }
    // The announcements the panel chooses at noon UTC of a day, `weeks`
    // weeks on, by header id.
    static void Collect(u32 year, u32 month, u32 day, u32 weeks, std::map<u32, u32> *ids) {
        TimeDesc desc = {year, month, day, 0, 12, 0, 0};
        PlatformClockManualSystemTime(OsTimeFromDesc(&desc) + weeks * 7 * OS_TIME_UNITS_PER_DAY);
        MotdList list;
        MotdCollect(nullptr, MotdPlayerMask(0, 0), &list);
        for (const MotdAnnouncement &a : list.items)
            (*ids)[a.headerId] = a.bodyId;
    }
};

TEST_F(MotdTexts, EveryCalendarAndWeeklyAnnouncementHasATitleAndABody) {
    std::map<u32, u32> ids;
    // The days are the system clock's; the event context keeps a clock of its own.
    Leave();
    // A day inside each of the calendar's windows.
    const std::pair<u32, u32> days[] = {{2, 1},  {3, 14}, {4, 1},  {4, 10}, {5, 1},  {6, 27}, {7, 24},
                                        {8, 25}, {9, 13}, {10, 5}, {10, 20}, {11, 20}, {12, 20}};
    for (const auto &[month, day] : days)
        Collect(2026, month, day, 0, &ids);
    // A year of weeks brings every value of both rotations round.
    for (u32 week = 0; week < 52; ++week)
        Collect(2027, 3, 1, week, &ids);
    Enter();
    ASSERT_EQ(ids.size(), 13u + 9u + 6u) << "the calendar's windows and both rotations' rows";

    // All at once: the string files are read once for them all.
    std::vector<std::pair<u32, FrameId>> items;
    for (const auto &[headerId, bodyId] : ids) {
        MotdItemParam param = {nullptr, nullptr, headerId, bodyId, 1};
        const FrameId item = FrameCreate(0, 0, 91, MotdItemProc, &param, nullptr);
        ASSERT_NE(item, 0u);
        FrameSetRect(item, MathVec2{0, 0}, MathVec2{400, 200});
        items.emplace_back(headerId, item);
    }
    auto shows = [](FrameId item, i32 child) { return !Decoded(FrameGetChild(item, child)).empty(); };
    SettleUntil([&] {
        for (const auto &[headerId, item] : items)
            if (!shows(item, MOTD_ITEM_CHILD_HEADER) || !shows(item, MOTD_ITEM_CHILD_BODY))
                return false;
        return true;
    });
    for (const auto &[headerId, item] : items) {
        EXPECT_TRUE(shows(item, MOTD_ITEM_CHILD_HEADER)) << "announcement " << headerId << " has no title";
        EXPECT_TRUE(shows(item, MOTD_ITEM_CHILD_BODY)) << "announcement " << headerId << " has no body";
        FrameDestroy(item);
    }
}

} // namespace
