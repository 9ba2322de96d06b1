// The message of the day: flag tokens, who sees which section, the calendar
// windows on the stepped clock (a year's edges, a window's start second),
// the rotations, the panel's wait for the territory and the items' toggle
// and links.
#include "vx/ui/account/actmotd.h"

#include <string>
#include <vector>

#include "base/os/win32/ostime.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "platform/control/platform_control.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/ui.h"

namespace ui_skin {
namespace {

std::vector<std::u16string> Logged(LogQueue *queue) {
    std::vector<std::u16string> lines;
    int severity;
    while (const char16_t *line = LogQueueNext(queue, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        lines.push_back(line);
    }
    return lines;
}

TEST(MotdFlags, TokensByTheirBeginning) {
    struct Row {
        const char16_t *text;
        bool ok;
        u32 flags;
    } rows[] = {
        {u"", true, 0},
        {u"  \t ", true, 0},
        {u"LocEurope LangGerman", true, 0x40008},
        {u"lockorea\tLOCJPN", true, 0x120000},
        {u"LangFrenchCanadian", true, 0x4},
        {u"LocCHN LocCHS LocCHT LangCHT LangCHS", true, 0x6800C0},
        {u"Lang", false, 0},
        {u"LocEurope Nowhere", false, 0},
    };
    for (const Row &row : rows) {
        LogQueue *queue = LogQueueCreate(0);
        u32 flags = 0xDEAD;
        EXPECT_EQ(MotdParseFlags(row.text, &flags), row.ok);
        if (row.ok)
            EXPECT_EQ(flags, row.flags);
        EXPECT_EQ(Logged(queue).size(), row.ok ? 0u : 1u);
        LogQueueDestroy(queue);
    }
}

TEST(MotdFlags, PlayerMask) {
    EXPECT_EQ(MotdPlayerMask(-1, 0), 0x10001u) << "an unknown territory counts as the first";
    EXPECT_EQ(MotdPlayerMask(2, 3), 0x40008u);
    EXPECT_EQ(MotdPlayerMask(4, 8), 0x100100u);
}

// The fixture file: sections for everyone, for German players in Europe,
// for Korea or Japan, one with a bare token, one named ChatFilter in lower
// case.
const char16_t FILE_TEXT[] = u"\xFEFF"
                             u"[Everyone]\r\nheader = For all\r\ntext = Hello\r\n"
                             u"[German]\r\nexact = LocEurope LangGerman\r\nheader = Hallo\r\ntext = x\r\n"
                             u"[EastAsia]\r\npartial = LocKorea LocJPN\r\nheader = East\r\ntext = y\r\n"
                             u"[Broken]\r\nexact = Lang\r\nheader = Broken\r\n"
                             u"[chatfilter]\r\nheader = Filter\r\n";

// The system's clock, stepped by the test.
class MotdCollectTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 0);
        m_profile = ProfileCreate();
        ProfileAddText(m_profile, FILE_TEXT, (u32)std::char_traits<char16_t>::length(FILE_TEXT));
    }
    void TearDown() override {
        HandleRelease(m_profile);
        PlatformClockLive();
    }
    // The clock at a UTC time.
    static void SetClock(u32 year, u32 month, u32 day, u32 hour, u32 minute, u32 second) {
        TimeDesc desc = {year, month, day, 0, hour, minute, second};
        PlatformClockManualSystemTime(OsTimeFromDesc(&desc));
    }
    static std::vector<std::u16string> Headers(const MotdList &list) {
        std::vector<std::u16string> headers;
        for (const MotdAnnouncement &a : list.items)
            if (a.headerId == MOTD_TEXT_PLAIN)
                headers.push_back(&list.texts[a.headerAt]);
        return headers;
    }
    // The calendar rows' header ids, in order.
    static std::vector<u32> Calendar(const MotdList &list) {
        std::vector<u32> ids;
        for (const MotdAnnouncement &a : list.items)
            if (a.headerId >= 99835 && a.headerId <= 99860)
                ids.push_back(a.headerId);
        return ids;
    }
    HProfile m_profile = nullptr;
};

TEST_F(MotdCollectTest, SectionsByTerritoryAndLanguage) {
    SetClock(2026, 3, 1, 12, 0, 0);
    struct Row {
        i32 territory;
        u32 language;
        std::vector<std::u16string> headers;
    } rows[] = {
        {2, 3, {u"For all", u"Hallo"}},
        {2, 0, {u"For all"}},
        {0, 3, {u"For all"}},
        {1, 0, {u"For all", u"East"}},
        {4, 3, {u"For all", u"East"}},
        {-1, 0, {u"For all"}},
    };
    for (const Row &row : rows) {
        LogQueue *queue = LogQueueCreate(0);
        MotdList list;
        MotdCollect(m_profile, MotdPlayerMask(row.territory, row.language), &list);
        EXPECT_EQ(Headers(list), row.headers) << row.territory << " " << row.language;
        const std::vector<std::u16string> lines = Logged(queue);
        ASSERT_EQ(lines.size(), 1u) << "one line for the section with the bare token";
        EXPECT_NE(lines[0].find(u"'Lang'"), std::u16string::npos);
        LogQueueDestroy(queue);
    }
}

// Calendar windows of the current UTC year, strictly inside their bounds;
// without a file the two rotations still give one item each.
TEST_F(MotdCollectTest, CalendarWindowsOnTheSteppedClock) {
    struct Row {
        u32 year, month, day, hour, minute, second;
        std::vector<u32> ids;
    } rows[] = {
        {2026, 1, 1, 12, 0, 0, {99859}},      // New Year: the row of the year's first days
        {2025, 12, 31, 12, 0, 0, {99859}},    // the year's last days: the window into the next year
        {2026, 1, 1, 0, 0, 0, {}},            // the start second itself belongs to no window
        {2026, 1, 24, 20, 0, 0, {}},
        {2026, 1, 24, 20, 0, 1, {99835}},
        {2026, 2, 7, 19, 59, 59, {99835}},
        {2026, 2, 7, 20, 0, 0, {}},
        {2026, 4, 16, 12, 0, 0, {99841, 99843}}, // two windows at once, in table order
        {2026, 10, 20, 12, 0, 0, {99855, 99853}},
        {2026, 3, 1, 12, 0, 0, {}},
    };
    for (const Row &row : rows) {
        SetClock(row.year, row.month, row.day, row.hour, row.minute, row.second);
        MotdList list;
        MotdCollect(nullptr, MotdPlayerMask(0, 0), &list);
        EXPECT_EQ(Calendar(list), row.ids) << row.year << "-" << row.month << "-" << row.day << " " << row.hour
                                           << ":" << row.minute << ":" << row.second;
        ASSERT_GE(list.items.Count(), 2u);
        const MotdAnnouncement &a = list.items[list.items.Count() - 2];
        const MotdAnnouncement &b = list.items[list.items.Count() - 1];
        EXPECT_TRUE(a.headerId >= 100069 && a.headerId <= 100085) << a.headerId;
        EXPECT_TRUE(b.headerId >= 100057 && b.headerId <= 100067) << b.headerId;
        EXPECT_EQ(a.bodyId, a.headerId + 1);
        EXPECT_EQ(b.bodyId, b.headerId + 1);
    }
}

// A week later the rotations show the next values' rows.
TEST_F(MotdCollectTest, RotationsChangeWeekly) {
    SetClock(2026, 2, 20, 12, 0, 0);
    MotdList first;
    MotdCollect(nullptr, 0, &first);
    SetClock(2026, 2, 27, 12, 0, 0);
    MotdList second;
    MotdCollect(nullptr, 0, &second);
    ASSERT_EQ(first.items.Count(), 2u);
    ASSERT_EQ(second.items.Count(), 2u);
    EXPECT_NE(first.items[0].headerId, second.items[0].headerId);
    EXPECT_NE(first.items[1].headerId, second.items[1].headerId);
}

// --- The panel and its items ---------------------------------------------------------------

std::vector<std::string> s_opened;

int OpenListener(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSubscribe(hdr.frameId, UI_MSG_OPEN_URL);
    else if (hdr.msgId == UI_MSG_OPEN_URL)
        s_opened.push_back((const char *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

class MotdPanelTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        s_opened.clear();
        m_listener = FrameCreate(0, 0, 90, OpenListener, nullptr, nullptr);
    }
    FrameId Item(const char16_t *body, u32 expanded) {
        MotdItemParam param = {u"Header", body, MOTD_TEXT_PLAIN, MOTD_TEXT_PLAIN, expanded};
        const FrameId item = FrameCreate(0, 0, 91, MotdItemProc, &param, nullptr);
        FrameSetRect(item, MathVec2{0, 0}, MathVec2{400, 200});
        return item;
    }
    static void Notify(FrameId item, i32 child, u32 notifyId, unsigned_ptr param1) {
        FrameMsgNotify notify = {FrameGetChild(item, child), child, notifyId, param1, 0};
        IFrameSendMessage(IFrameFromId(item), FRAME_MSG_NOTIFY, &notify, nullptr);
    }
    static bool Checked(FrameId item) {
        u32 checked = 0;
        FrameSendMessage(FrameGetChild(item, MOTD_ITEM_CHILD_BUTTON), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    FrameId m_listener = 0;
};

// Until the server reports its territory the panel builds no list and
// stays transparent.
TEST_F(MotdPanelTest, PanelWaitsForTheTerritory) {
    const FrameId panel = FrameCreate(0, 0, 4, MotdProc, nullptr, u"Motd");
    ASSERT_NE(panel, 0u);
    Pass(500);
    const FrameId view = FrameGetChild(panel, MOTD_CHILD_LIST);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(CtlViewGetPage(view), 0u);
    EXPECT_EQ(FrameGetOpacity(panel), 0.0f);
    EXPECT_NE(FrameGetChild(panel, MOTD_CHILD_ANNOUNCE), 0u);
}

TEST_F(MotdPanelTest, ItemsToggleFromButtonAndHeader) {
    const FrameId open = Item(u"body", 1);
    const FrameId closed = Item(u"body", 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(open, MOTD_ITEM_CHILD_BODY)));
    EXPECT_TRUE(Checked(open));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(closed, MOTD_ITEM_CHILD_BODY)));
    EXPECT_FALSE(Checked(closed));
    Notify(open, MOTD_ITEM_CHILD_BUTTON, 5, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(open, MOTD_ITEM_CHILD_BODY)));
    EXPECT_FALSE(Checked(open));
    Notify(open, MOTD_ITEM_CHILD_HEADER, 7, 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(open, MOTD_ITEM_CHILD_BODY)));
    Notify(open, MOTD_ITEM_CHILD_HEADER, 5, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(open, MOTD_ITEM_CHILD_BODY)));
    // The expanded item measures taller by the body and its gap.
    MathVec2 a, b;
    FrameMeasure(&a, closed, MathVec2{400, 0});
    Arrive(FrameGetChild(open, MOTD_ITEM_CHILD_BODY), 0, u"line");
    Notify(open, MOTD_ITEM_CHILD_BUTTON, 5, 0);
    FrameMeasure(&b, open, MathVec2{400, 0});
    EXPECT_GT(b.y, a.y);
}

// A link opens its address, else its text; a link with neither (server
// data can send one) opens nothing and says so.
TEST_F(MotdPanelTest, LinksOpenTheirAddressOrTextAndEmptyOnesNothing) {
    const FrameId item = Item(u"", 1);
    const FrameId body = FrameGetChild(item, MOTD_ITEM_CHILD_BODY);
    Arrive(body,
           0, u"<a=1 text=https://www.kestrane.test/news>news</a> <a=2>https://www.kestrane.test/text</a> <a=3></a>");
    Pass(20);
    Notify(item, MOTD_ITEM_CHILD_BODY, CTLTEXT_ML_NOTIFY_LINK, 1);
    Notify(item, MOTD_ITEM_CHILD_BODY, CTLTEXT_ML_NOTIFY_LINK, 2);
    EXPECT_EQ(s_opened, (std::vector<std::string>{"https://www.kestrane.test/news", "https://www.kestrane.test/text"}));
    s_opened.clear();
    LogQueue *queue = LogQueueCreate(0);
    Notify(item, MOTD_ITEM_CHILD_BODY, CTLTEXT_ML_NOTIFY_LINK, 3);
    Notify(item, MOTD_ITEM_CHILD_BODY, CTLTEXT_ML_NOTIFY_LINK, 99);
    EXPECT_TRUE(s_opened.empty());
    EXPECT_EQ(Logged(queue).size(), 2u);
    LogQueueDestroy(queue);
}

} // namespace
} // namespace ui_skin
