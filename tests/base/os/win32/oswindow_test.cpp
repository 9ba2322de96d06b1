// Plain windows driven through the headless window system: their pictures
// are read back from the window, input and timers arrive through the pump.
#include "base/os/win32/oswindow.h"

#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Equal in all three channels, so comparisons with it hold in either channel order.
constexpr u8 FACE = 240; // the button face of the stand-in, grey 240

// A window that records what the pump and the painter deliver to it. It owns its window
// registration from construction to destruction, and tests read the counters and m_inputs after
// pumping.
class TestWindow final : public OsWindow {
public:
    TestWindow(u32 width, u32 height, bool closeBox = true, const char *title = "Test") {
        OsWindowCreate(this, title, width, height, closeBox);
        // OsWindowGetCurrent names the window created last, so the handle must be fetched before
        // another one is created.
        m_handle = OsWindowGetCurrent();
    }
    ~TestWindow() {
        // Guards against a second OsWindowDestroy after Destroy. OsWindowClose does not set the
        // flag: it ends the window but not the object's record, which still has to be given back
        // here.
        if (!m_destroyed)
            OsWindowDestroy(this);
    }
    void Destroy() {
        OsWindowDestroy(this);
        m_destroyed = true;
    }
    HWND Handle() const { return m_handle; }

    void OnIdle() override { ++m_idles; }
    void OnInput(const OsMsg &msg) override { m_inputs.push_back(msg); }
    void OnPaint(u8 *pixels, u32 width) override {
        ++m_paints;
        m_paintWidth = width;
        if (m_paint)
            m_paint(pixels, width);
    }

    u32 Count(u32 type) const {
        u32 n = 0;
        for (const OsMsg &m : m_inputs)
            n += m.type == type;
        // Each comparison adds 0 or 1, so the sum is the number of messages of that type.
        return n;
    }

    // Drawing for the current paint; empty except while a test wants to draw, so unrelated paints
    // just count.
    std::function<void(u8 *, u32)> m_paint;
    std::vector<OsMsg> m_inputs;
    u32 m_idles = 0;
    u32 m_paints = 0;
    u32 m_paintWidth = 0;
    HWND m_handle = nullptr;
    bool m_destroyed = false;
};

// Handles every waiting message without idle calls.
void PumpPending() {
    MSG msg;
    // Peeking with PM_NOREMOVE leaves the message for the pump and skips the call on an empty
    // queue, where the pump would give idle time. The limit of 1000 keeps a message that renews
    // itself from hanging the test.
    for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i)
        OsWindowPumpMessages(false);
}

// A copy of the window's pixels, three bytes each in the order red, green, blue, top row first and
// without gaps between the rows.
struct Picture {
    std::vector<u8> rgb;
    int width = 0;
    int height = 0;

    // Has no range check, so callers stay within the picture. At width 304, pixel (0, 1) is at
    // byte 304 * 3 = 912.
    const u8 *At(int x, int y) const { return &rgb[(size_t)(y * width + x) * 3]; }
    // Green alone is enough here, since the background is grey 240 and the text measured this way
    // is black.
    bool Dark(int x, int y) const { return At(x, y)[1] < 128; }
    // '#' for dark pixels, '.' for the rest, one string a row.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Dark(x, y))
                    rows[y][x] = '#';
        return rows;
    }
    // Bounding box of the dark pixels {left, top, right, bottom}, exclusive.
    RECT DarkBox() const {
        // Starts inverted so that the first dark pixel sets all four edges. A picture without dark
        // pixels keeps left at the width and right at 0, which callers can recognise by left not
        // being below right.
        RECT box = {width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Dark(x, y)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
    u32 DarkCount() const {
        u32 n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += Dark(x, y);
        return n;
    }
};

Picture Read(HWND window) {
    Picture p;
    // If reading fails the expectation is recorded and the picture stays empty with size 0.
    EXPECT_TRUE(WindowControlReadPixels(window, &p.rgb, &p.width, &p.height));
    return p;
}

// Paints the window once with `draw` and reads its picture back.
Picture PaintWith(TestWindow &w, std::function<void(u8 *, u32)> draw) {
    // The drawing function usually refers to locals of the caller, so it is installed for this
    // single redraw and removed right after. The picture can be read at once because the redraw
    // paints before it returns.
    w.m_paint = std::move(draw);
    OsWindowRedraw(&w);
    w.m_paint = nullptr;
    return Read(w.Handle());
}

// The order of the members is blue, green, red, as the test with a red text shows.
constexpr OsWindowColor BLACK = {0, 0, 0};

class OsWindowTest : public testing::Test {
protected:
    // The window system is shared by the whole process, so screen size and input left by another
    // test are dropped both before and after.
    void SetUp() override { WindowControlReset(); }
    void TearDown() override {
        PlatformClockLive();
        WindowControlReset();
    }
};

TEST_F(OsWindowTest, SizesRoundUpToFourAndRowsArePacked) {
    // 301 rounds up to 304 and 97 to 100.
    TestWindow w(301, 97);
    ASSERT_NE(w.Handle(), nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(w.Handle(), &client));
    EXPECT_EQ(client.right, 304);
    EXPECT_EQ(client.bottom, 100);
    // The client area is centred on the screen.
    POINT origin = {0, 0};
    ASSERT_TRUE(ClientToScreen(w.Handle(), &origin));
    EXPECT_EQ(origin.x, (GetSystemMetrics(SM_CXSCREEN) - 304) / 2);
    EXPECT_EQ(origin.y, (GetSystemMetrics(SM_CYSCREEN) - 100) / 2);

    // Rows are 912 bytes: a pixel written at byte 912 is the first of row 1.
    Picture p = PaintWith(w, [](u8 *pixels, u32 width) {
        // A row is 304 * 3 = 912 bytes with no filling, which the rounding of the width to a
        // multiple of four makes possible.
        u8 *second = pixels + 912;
        second[0] = 10, second[1] = 20, second[2] = 30;
        // The last three bytes of the buffer belong to the bottom right pixel, so the buffer runs
        // from the top row down.
        u8 *last = pixels + 912 * 100 - 3;
        last[0] = 1, last[1] = 2, last[2] = 3;
    });
    EXPECT_EQ(w.m_paintWidth, 304u);
    ASSERT_EQ(p.width, 304);
    ASSERT_EQ(p.height, 100);
    // The buffer holds blue first and the picture red first, hence the reversed triple.
    EXPECT_EQ(std::vector<u8>(p.At(0, 1), p.At(0, 1) + 3), (std::vector<u8>{30, 20, 10}));
    EXPECT_EQ(std::vector<u8>(p.At(303, 99), p.At(303, 99) + 3), (std::vector<u8>{3, 2, 1}));
    EXPECT_EQ(std::vector<u8>(p.At(303, 0), p.At(303, 0) + 3),
              (std::vector<u8>{FACE, FACE, FACE}));
}

TEST_F(OsWindowTest, EveryPaintStartsFromTheButtonFace) {
    TestWindow w(40, 20);
    // Consumes the paint caused by creation, so the count below starts from a known 1.
    PumpPending(); // the first paint comes as a paint message
    EXPECT_EQ(w.m_paints, 1u);
    // Leaves the picture entirely black, so the next paint would find zeros if the buffer were not
    // filled anew.
    PaintWith(w, [](u8 *pixels, u32 width) { memset(pixels, 0, width * 20 * 3); });
    bool allFace = false;
    PaintWith(w, [&](u8 *pixels, u32 width) {
        allFace = true;
        for (u32 i = 0; i < width * 20 * 3; ++i)
            allFace &= pixels[i] == FACE;
    });
    EXPECT_TRUE(allFace);
    // One paint from creation and two from PaintWith; reading pixels must not cause a further one.
    EXPECT_EQ(w.m_paints, 3u);
}

// "one two three" in a rectangle 9 characters wide: the first line ends
// after the second word, the second holds the third; the paragraph advances
// by the font height plus the line gap.
TEST_F(OsWindowTest, WrappedParagraphSnapshot) {
    TestWindow w(64, 24);
    u32 font = OsWindowAddFont(&w, -10, false, false);
    std::vector<std::string> rests;
    Picture p = PaintWith(w, [&](u8 *, u32) {
        const char *text = "one two three";
        // Characters of this font are 6 pixels wide, so 9 of them make 54. Nine characters reach
        // into the third word, and the line is cut before it.
        RECT rect = {2, 2, 2 + 9 * 6, 24};
        while (*text) {
            // Each call hands back where the next line starts, and the loop ends when that is the
            // empty string.
            const char *rest = nullptr;
            OsWindowDrawText(&w, font, BLACK, rect, OS_WINDOW_TEXT_WRAP, text, &rest);
            rests.push_back(rest);
            text = rest;
            // The font height is 10 and the gap here 0, so the second line stands exactly ten rows
            // below the first in the table.
            rect.top += (LONG)(OsWindowGetFontHeight(&w, font) + OsWindowGetLineGap(&w, font));
        }
    });
    EXPECT_EQ(rests, (std::vector<std::string>{"three", ""}));
    const std::vector<std::string> expected = {
        "................................................................",
        "................................................................",
        "................................................................",
        "...........................#....................................",
        "...........................#....................................",
        "...###..#.##...###........###...#...#..###......................",
        "..#...#.##..#.#...#........#....#...#.#...#.....................",
        "..#...#.#...#.#####........#....#.#.#.#...#.....................",
        "..#...#.#...#.#............#..#.#.#.#.#...#.....................",
        "...###..#...#..###..........##...#.#...###......................",
        "................................................................",
        "................................................................",
        "................................................................",
        "...#....#.......................................................",
        "...#....#.......................................................",
        "..###...#.##..#.##...###...###..................................",
        "...#....##..#.##..#.#...#.#...#.................................",
        "...#....#...#.#.....#####.#####.................................",
        "...#..#.#...#.#.....#.....#.....................................",
        "....##..#...#.#......###...###..................................",
        "................................................................",
        "................................................................",
        "................................................................",
        "................................................................",
    };
    // On a mismatch this prints the actual rows in the quoted form of the table above, which makes
    // them easy to compare.
    EXPECT_EQ(p.Rows(), expected) << [&] {
        std::string s;
        for (const std::string &row : p.Rows())
            s += "        \"" + row + "\",\n";
        return s;
    }();
}


// Placement by the flags, as shifts of the left- and top-aligned drawing of
// the same text: "abcd" is 24 pixels wide, its cell 10 high.
TEST_F(OsWindowTest, FlagsPlaceTheLine) {
    TestWindow w(64, 40);
    u32 font = OsWindowAddFont(&w, -10, false, false);
    // The rectangle is 56 wide and 20 high, which leaves 32 pixels beside the text and 10 below
    // it.
    const RECT rect = {4, 4, 60, 24};
    // Draws the same text with the given flags and returns the box of its dark pixels.
    auto boxOf = [&](u32 flags) {
        return PaintWith(w, [&](u8 *, u32) {
                   EXPECT_EQ(OsWindowMeasureText(&w, font, "abcd"), 24u);
                   OsWindowDrawText(&w, font, BLACK, rect, flags, "abcd", nullptr);
               })
            .DarkBox();
    };
    const RECT base = boxOf(0);
    // An empty drawing would give an inverted box, and the differences below would then mean
    // nothing.
    ASSERT_LT(base.left, base.right);
    struct Case {
        u32 flags;
        LONG dx, dy;
    } cases[] = {
        {OS_WINDOW_TEXT_CENTER, 16, 0},                         // starts at 32 - 12
        {OS_WINDOW_TEXT_RIGHT, 32, 0},                          // ends at 60
        {OS_WINDOW_TEXT_RIGHT | OS_WINDOW_TEXT_CENTER, 32, 0},  // right wins
        {OS_WINDOW_TEXT_VCENTER, 0, 5},                         // (20 - 10) / 2
        {OS_WINDOW_TEXT_BOTTOM, 0, 10},                         // cell ends at 24
        {OS_WINDOW_TEXT_BOTTOM | OS_WINDOW_TEXT_VCENTER, 0, 10}, // bottom wins
        {OS_WINDOW_TEXT_WRAP, 0, 0},
    };
    // Comparing boxes with the unflagged drawing removes the blank margin inside the character
    // cells. Centring moves the text by (56 - 24) / 2 = 16, right alignment by 32.
    for (const Case &c : cases) {
        RECT box = boxOf(c.flags);
        EXPECT_EQ(box.left - base.left, c.dx) << "flags " << c.flags;
        EXPECT_EQ(box.top - base.top, c.dy) << "flags " << c.flags;
        EXPECT_EQ(box.right - box.left, base.right - base.left) << "flags " << c.flags;
    }
    // A font higher than the rectangle is not centred vertically.
    u32 tall = OsWindowAddFont(&w, -30, false, false);
    RECT top = PaintWith(w, [&](u8 *, u32) {
                   OsWindowDrawText(&w, tall, BLACK, rect, 0, "ab", nullptr);
               }).DarkBox();
    RECT centred = PaintWith(w, [&](u8 *, u32) {
                       OsWindowDrawText(&w, tall, BLACK, rect, OS_WINDOW_TEXT_VCENTER, "ab",
                                        nullptr);
                   }).DarkBox();
    EXPECT_EQ(centred.top, top.top);
}

TEST_F(OsWindowTest, LinesEndAtLineFeedsAndClipUnlessWrapped) {
    TestWindow w(64, 20);
    u32 font = OsWindowAddFont(&w, -10, false, false);
    const char *rest = nullptr;
    Picture p = PaintWith(w, [&](u8 *, u32) {
        OsWindowDrawText(&w, font, BLACK, RECT{0, 0, 64, 20}, 0, "ab  \n  cd", &rest);
    });
    EXPECT_STREQ(rest, "  cd"); // spaces and one line feed skipped, not what follows
    // Two characters of 6 pixels; anything further right would mean that text behind the line feed
    // was drawn.
    EXPECT_LE(p.DarkBox().right, 12);

    // Without wrapping a long line is cut off at the rectangle's edge.
    p = PaintWith(w, [&](u8 *, u32) {
        OsWindowDrawText(&w, font, BLACK, RECT{0, 0, 20, 20}, 0, "abcdefghij", &rest);
    });
    EXPECT_EQ(p.DarkBox().right, 20);
    // Characters cut off at the edge count as drawn, so nothing is left for a next line.
    EXPECT_STREQ(rest, "");

    // A single word wider than the rectangle is cut at the last whole
    // character that fits.
    p = PaintWith(w, [&](u8 *, u32) {
        OsWindowDrawText(&w, font, BLACK, RECT{0, 0, 20, 20}, OS_WINDOW_TEXT_WRAP, "abcdefghij",
                         &rest);
    });
    // 20 / 6 leaves room for three whole characters, so the line ends at pixel 18 and the rest
    // starts with the fourth.
    EXPECT_STREQ(rest, "defghij");
    EXPECT_LE(p.DarkBox().right, 18);
}

// The cut is the number of bytes that stay on the line, given how many would fit. Word breaking
// applies unless code page and language both belong to the same one of the listed Asian languages;
// the Japanese code page with a Korean user still breaks at words.
TEST(OsWindowWrap, CutFollowsWordsUnlessTheLanguageBreaksAnywhere) {
    struct Case {
        const char *line;
        u32 fit, codePageKind, language, cut;
    } cases[] = {
        {"one two three", 9, 1, 0, 8},  // before the third word
        {"one two three", 9, 5, 8, 9},  // Japanese: after the letter that fits
        {"one two three", 9, 2, 1, 9},  // Korean
        {"one two three", 9, 3, 6, 9},  // Traditional Chinese
        {"one two three", 9, 4, 7, 9},  // Simplified Chinese
        {"one two three", 9, 5, 1, 8},  // Japanese code page, Korean user
        {"one two three", 9, 0, 8, 8},
        {"one two three", 7, 1, 0, 7},  // the cut is a space already
        {"one two three", 13, 1, 0, 13},
        {"abcdefgh", 5, 1, 0, 5},       // one long word
        {"a bcdefgh", 5, 1, 0, 2},
        {" abcdefgh", 5, 1, 0, 5},      // a break right after the start is no break
        {"ab\xC3\xA9" "cd", 3, 5, 8, 2}, // a two-byte character stays whole
        {"ab\xC3\xA9" "cd", 4, 5, 8, 4},
        {"abc", 0, 1, 0, 0},
    };
    // In "a bcdefgh" with 5 fitting, the break after the space gives 2. A fit of 3 in the text
    // with C3 A9 would split that pair, so the cut drops to 2. That literal is written in two
    // pieces because a hex escape would otherwise swallow the following c and d.
    for (const Case &c : cases) {
        EXPECT_EQ(OsWindowWrapCut(c.line, (u32)strlen(c.line), c.fit, c.codePageKind, c.language),
                  c.cut)
            << c.line << " fit " << c.fit << " locale " << c.codePageKind << "/" << c.language;
    }
}

TEST(OsWindowLineGap, ByLocaleAndFontHeight) {
    struct Case {
        u32 height, codePageKind, language, gap;
    } cases[] = {
        {11, 1, 0, 0}, {30, 1, 0, 0}, // English: none whatever the font
        {18, 0, 2, 0},                // unknown code page
        {1, 1, 2, 1},  {11, 1, 2, 1}, // French, Western code page
        {12, 1, 2, 2}, {17, 1, 2, 2}, {18, 1, 2, 3}, {40, 6, 9, 3},
    };
    // Where a gap applies, it grows with the font: 1 up to a height of 11, 2 from 12 to 17 and 3
    // from 18. Language 0 or code page kind 0 gives no gap at all.
    for (const Case &c : cases)
        EXPECT_EQ(OsWindowLineGapFor(c.height, c.codePageKind, c.language), c.gap)
            << c.height << " " << c.codePageKind << "/" << c.language;
}

TEST_F(OsWindowTest, FontsKeepTheirHeightsAndLooks) {
    TestWindow w(64, 20);
    const u32 normal = OsWindowAddFont(&w, -10, false, false);
    const u32 bold = OsWindowAddFont(&w, -10, true, false);
    // A positive height gives the same result as the negative one; both report 10 below.
    const u32 underline = OsWindowAddFont(&w, 10, false, true);
    // Indexes are handed out in order of adding, per window, and are what the drawing calls take.
    EXPECT_EQ(normal, 0u);
    EXPECT_EQ(bold, 1u);
    EXPECT_EQ(underline, 2u);
    EXPECT_EQ(OsWindowGetFontHeight(&w, bold), 10u);
    EXPECT_EQ(OsWindowGetFontHeight(&w, underline), 10u);
    EXPECT_EQ(OsWindowGetFontHeight(&w, OsWindowAddFont(&w, -22, false, false)), 22u);

    auto draw = [&](u32 font) {
        return PaintWith(w, [&](u8 *, u32) {
            OsWindowDrawText(&w, font, BLACK, RECT{0, 0, 64, 20}, 0, "lil", nullptr);
        });
    };
    Picture plain = draw(normal), heavy = draw(bold), lined = draw(underline);
    // Bold must add dark pixels without moving the top of the glyphs.
    EXPECT_GT(heavy.DarkCount(), plain.DarkCount());
    EXPECT_EQ(heavy.DarkBox().top, plain.DarkBox().top);
    // The underline is a full row below the glyphs.
    RECT box = lined.DarkBox();
    EXPECT_GT(box.bottom, plain.DarkBox().bottom);
    // Takes the bottom row of the underlined text between its edges; a gap in the line would leave
    // a dot in it.
    std::string lastRow = lined.Rows()[box.bottom - 1].substr(box.left, box.right - box.left);
    EXPECT_EQ(lastRow, std::string(lastRow.size(), '#'));

    // The colour reaches the pixels as given.
    Picture red = PaintWith(w, [&](u8 *, u32) {
        // The third member is red, so the search below expects 200 in the first byte of a pixel.
        OsWindowDrawText(&w, normal, OsWindowColor{0, 0, 200}, RECT{0, 0, 64, 20}, 0, "l",
                         nullptr);
    });
    bool found = false;
    for (int i = 0; i + 2 < (int)red.rgb.size(); i += 3)
        found |= red.rgb[i] == 200 && red.rgb[i + 1] == 0 && red.rgb[i + 2] == 0;
    EXPECT_TRUE(found);
}

TEST_F(OsWindowTest, TextCallsOutsideAPaintOrWithAnUnknownFontDoNothing) {
    TestWindow w(64, 20);
    u32 font = OsWindowAddFont(&w, -10, false, false);
    const char *rest = "untouched";
    // Measuring needs the drawing context that exists during a paint, so outside of one the width
    // is 0 although the font is known.
    EXPECT_EQ(OsWindowMeasureText(&w, font, "abc"), 0u);
    OsWindowDrawText(&w, font, BLACK, RECT{0, 0, 64, 20}, 0, "abc", &rest);
    EXPECT_STREQ(rest, "untouched");
    // Only index 0 exists in this window, so font + 1 is unknown. It must neither draw nor touch
    // the rest pointer.
    Picture p = PaintWith(w, [&](u8 *, u32) {
        EXPECT_EQ(OsWindowMeasureText(&w, font + 1, "abc"), 0u);
        OsWindowDrawText(&w, font + 1, BLACK, RECT{0, 0, 64, 20}, 0, "abc", &rest);
        // Five characters of 6 pixels: measuring does not stop at the line feed as drawing does,
        // and counts it like a letter.
        EXPECT_EQ(OsWindowMeasureText(&w, font, "abc\nd"), 30u); // the whole text
    });
    EXPECT_EQ(p.DarkCount(), 0u);
    EXPECT_STREQ(rest, "untouched");
}

TEST_F(OsWindowTest, PumpGivesIdleTimeOnlyToLiveWindows) {
    // The return value tells whether a window is still open, which is what a main loop would run
    // on.
    EXPECT_EQ(OsWindowPumpMessages(false), 0); // no window at all
    TestWindow a(40, 20), b(40, 20);
    PumpPending();
    // With an empty queue and no waiting, each open window gets one idle call.
    EXPECT_EQ(OsWindowPumpMessages(false), 1); // empty queue: returns without waiting
    EXPECT_EQ(a.m_idles, 1u);
    EXPECT_EQ(b.m_idles, 1u);

    // Closing ends the window but leaves the object registered. A second close finds no window and
    // returns 0, and a redraw has no effect.
    EXPECT_EQ(OsWindowClose(&a), TRUE);
    EXPECT_FALSE(IsWindow(a.Handle()));
    EXPECT_EQ(OsWindowClose(&a), 0);
    OsWindowRedraw(&a); // nothing to paint into
    PumpPending();
    EXPECT_EQ(OsWindowPumpMessages(false), 1);
    EXPECT_EQ(a.m_idles, 1u);
    EXPECT_EQ(b.m_idles, 2u);

    OsWindowClose(&b);
    // Both objects are still alive here, so the result depends on open windows and not on
    // registered objects.
    EXPECT_EQ(OsWindowPumpMessages(false), 0); // objects remain, windows do not
    EXPECT_EQ(b.m_idles, 2u);
}

TEST_F(OsWindowTest, TimerArrivesAsTimerInput) {
    // A manual clock makes the moment of the timer exact: nothing after 499 ms, one message at
    // 500.
    PlatformClockManual(1000, 0);
    TestWindow w(40, 20);
    PumpPending();
    OsWindowSetTimer(&w, 500);
    PlatformClockAdvance(499);
    PumpPending();
    EXPECT_EQ(w.Count(OS_MSG_TIMER), 0u);
    PlatformClockAdvance(1);
    // Waiting is allowed here because the timer is already due, so the call has a message to
    // return with.
    EXPECT_EQ(OsWindowPumpMessages(true), 1);
    EXPECT_EQ(w.Count(OS_MSG_TIMER), 1u);
    PlatformClockAdvance(500);
    PumpPending();
    EXPECT_EQ(w.Count(OS_MSG_TIMER), 2u);

    // After four further periods without a message the timer is known to be gone, not merely late.
    OsWindowKillTimer(&w);
    PlatformClockAdvance(2000);
    PumpPending();
    EXPECT_EQ(w.Count(OS_MSG_TIMER), 2u);
}

TEST_F(OsWindowTest, InputReachesTheWindowAndTheLeftButtonCapturesTheMouse) {
    TestWindow w(100, 40);
    PumpPending();
    // Drops what creation and the first activation may have sent, so the messages found below come
    // from this test.
    w.m_inputs.clear();
    // Keys go to the window with the focus, so it is set before the key is sent.
    SetFocus(w.Handle());
    WindowControlKey('A', true);
    WindowControlMouseButton(w.Handle(), 10, 12, 0, true);
    PumpPending();
    // The capture lasts from the press to the release of the left button, so the window also gets
    // a release that happens outside of it.
    EXPECT_EQ(GetCapture(), w.Handle());
    WindowControlMouseButton(w.Handle(), 10, 12, 0, false);
    PumpPending();
    EXPECT_EQ(GetCapture(), nullptr);

    ASSERT_GE(w.Count(OS_MSG_KEY_DOWN), 1u);
    // Points into m_inputs, which stays valid because nothing is pumped from here on.
    const OsMsg *down = nullptr;
    for (const OsMsg &m : w.m_inputs)
        if (m.type == OS_MSG_BUTTON_DOWN)
            down = &m;
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->x, 10);
    EXPECT_EQ(down->y, 12);
    EXPECT_EQ(down->value, OS_BUTTON_LEFT);
    EXPECT_EQ(w.Count(OS_MSG_BUTTON_UP), 1u);
}

TEST_F(OsWindowTest, CloseRequestsDestroyTheWindow) {
    TestWindow a(40, 20), b(40, 20);
    PumpPending();
    ASSERT_EQ(OsWindowGetCurrent(), b.Handle());
    // The close box (a system command other than the keyboard menu) goes on
    // to the system and ends as a close request.
    SendMessageA(b.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(b.Handle()));
    // Destroying the current window leaves none; the window a is still open but does not take its
    // place.
    EXPECT_EQ(OsWindowGetCurrent(), nullptr);

    PostMessageA(a.Handle(), WM_CLOSE, 0, 0);
    // The posted request is handled within this call, which still returns 1. The next call finds
    // no window and returns 0.
    EXPECT_EQ(OsWindowPumpMessages(false), 1);
    EXPECT_FALSE(IsWindow(a.Handle()));
    EXPECT_EQ(OsWindowPumpMessages(false), 0);
}

TEST_F(OsWindowTest, CurrentWindowFollowsCreationAndDestruction) {
    EXPECT_EQ(OsWindowGetCurrent(), nullptr);
    TestWindow a(40, 20);
    HWND first = OsWindowGetCurrent();
    EXPECT_NE(first, nullptr);
    {
        TestWindow b(40, 20);
        EXPECT_NE(OsWindowGetCurrent(), first);
        // Destroying a window that is not current must leave the current handle alone.
        a.Destroy(); // not the current one
        EXPECT_EQ(OsWindowGetCurrent(), b.Handle());
    }
    EXPECT_EQ(OsWindowGetCurrent(), nullptr);
}

TEST_F(OsWindowTest, RecordsAreReusedLastFreedFirstAndFreedWithTheLast) {
    {
        auto a = std::make_unique<TestWindow>(40, 20);
        auto b = std::make_unique<TestWindow>(40, 20);
        auto c = std::make_unique<TestWindow>(40, 20);
        EXPECT_EQ(a->m_index, 0u);
        EXPECT_EQ(c->m_index, 2u);
        OsWindowAddFont(a.get(), -10, false, false);
        // Frees record 0 and then record 2 while b keeps record 1. The last one freed is reused
        // first, so d gets 2 and e gets 0; f finds no free record and gets the new index 3.
        a.reset();
        c.reset();
        TestWindow d(40, 20), e(40, 20), f(40, 20);
        EXPECT_EQ(d.m_index, 2u);
        EXPECT_EQ(e.m_index, 0u);
        EXPECT_EQ(f.m_index, 3u);
        // A reused record starts with no fonts.
        EXPECT_EQ(OsWindowAddFont(&e, -10, false, false), 0u);
    }
    // Locals go in reverse order, so b with record 1 was the last to be freed. Plain reuse would
    // hand out 1; index 0 shows that the records were dropped together with the last window.
    TestWindow g(40, 20);
    EXPECT_EQ(g.m_index, 0u);
    EXPECT_EQ(OsWindowPumpMessages(false), 1);
}

// Each block runs in a child that must exit with code 1 and print the condition that failed. The
// first destroys the window from within its own paint, the second uses an index out of range, and
// the third asks for a font when none was added.
TEST_F(OsWindowTest, MisuseFailsItsAssertions) {
    EXPECT_EXIT(
        {
            TestWindow w(40, 20);
            w.m_paint = [&](u8 *, u32) { OsWindowDestroy(&w); };
            OsWindowRedraw(&w);
        },
        testing::ExitedWithCode(1), "!data->memDc");
    EXPECT_EXIT(
        {
            TestWindow w(40, 20);
            u32 index = w.m_index;
            w.m_index = index + 5;
            OsWindowDestroy(&w);
        },
        testing::ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT(
        {
            TestWindow w(40, 20);
            OsWindowGetFontHeight(&w, 0);
        },
        testing::ExitedWithCode(1), "index < m_count");
}

TEST_F(OsWindowTest, CenteringKeepsTheWindowOnScreen) {
    WindowControlSetScreenSize(1024, 768);
    // 1100 pixels are wider than the screen of 1024, so plain centring would give a negative left
    // edge.
    TestWindow w(1100, 100);
    RECT before;
    ASSERT_TRUE(GetWindowRect(w.Handle(), &before));
    OsWindowCenter(w.Handle());
    RECT after;
    ASSERT_TRUE(GetWindowRect(w.Handle(), &after));
    EXPECT_EQ(after.left, 0); // wider than the screen
    // Taken from the real window rectangle, which includes the frame and is therefore not just the
    // client height of 100.
    LONG height = before.bottom - before.top;
    EXPECT_EQ(after.top, (768 - height) / 2);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, height);

    // Now the height is the one that does not fit, which covers the same limit for the top edge.
    WindowControlSetScreenSize(1600, 50); // lower than the window now
    OsWindowCenter(w.Handle());
    ASSERT_TRUE(GetWindowRect(w.Handle(), &after));
    EXPECT_EQ(after.left, (1600 - (before.right - before.left)) / 2);
    EXPECT_EQ(after.top, 0);
}

TEST_F(OsWindowTest, MinimizeAndRestore) {
    TestWindow w(40, 20);
    EXPECT_EQ(OsWindowMinimize(w.Handle()), 1);
    EXPECT_TRUE(IsIconic(w.Handle()));
    // A repeated minimise is not an error and leaves the window iconic.
    EXPECT_EQ(OsWindowMinimize(w.Handle()), 1); // already iconic
    EXPECT_TRUE(IsIconic(w.Handle()));
    EXPECT_EQ(OsWindowRestore(w.Handle()), 1);
    EXPECT_FALSE(IsIconic(w.Handle()));
    // The handle is kept past the close to show that both calls report 0 for a window that no
    // longer exists.
    HWND gone = w.Handle();
    OsWindowClose(&w);
    EXPECT_EQ(OsWindowMinimize(gone), 0);
    EXPECT_EQ(OsWindowRestore(gone), 0);
}

TEST(OsAppInfo, NameIsCutToItsBufferAndFlagsKept) {
    // The default holds until the first OsSetAppInfo in the process, so no code that runs earlier
    // may set a name.
    EXPECT_STREQ(OsGetAppName(), "The application");
    EXPECT_EQ(OsGetAppFlags(), 0u);
    std::string longName(300, 'n');
    OsSetAppInfo(longName.c_str(), 0x81);
    // The name is cut to 255 characters, which leaves room for the terminator in a buffer of 256.
    EXPECT_EQ(std::string(OsGetAppName()), std::string(255, 'n'));
    EXPECT_EQ(OsGetAppFlags(), 0x81u);
    // A shorter name must replace the long one completely, and the flags are set anew rather than
    // combined with the old ones.
    OsSetAppInfo("Client", 0);
    EXPECT_STREQ(OsGetAppName(), "Client");
    EXPECT_EQ(OsGetAppFlags(), 0u);
}

} // namespace
