/*
 * Checks text measuring with bitmap fonts, from the placing of a single glyph up to the loading,
 * failing and releasing of whole glyph ranges. The fixture writes small font files into a
 * temporary archive and makes it the default, and fonts refer to those files by name. A range
 * backed by a file is loaded when one of its characters is first measured, so tests measure before
 * they look at levels or range states. Log lines collect in one shared vector, and the clock runs
 * in replay mode so that the idle and call-rate tests can step it.
 */
#include "engine/gr/grfont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/font_writer.h"

namespace grfont_test {

namespace {

using file_test::TempDir;

std::vector<std::u16string> s_logged;

// The handler gets no user pointer, so lines go to a vector shared by the whole file. SetUp
// empties it, and a test that counts lines per case must clear it between cases.
void Collect(int, const char16_t *text) {
    s_logged.emplace_back(text);
}

// Counts lines, not occurrences: a line adds 0 or 1 however often the text appears in it. The
// match is on a substring, so anything logged around the message does not matter.
u32 Logged(const std::u16string &text) {
    u32 n = 0;
    for (const auto &line : s_logged)
        n += line.find(text) != std::u16string::npos;
    return n;
}

// Turns a file id into the name form that GrFontAddRange takes, so that a range can point at a
// file Store wrote by id.
std::u16string ArchiveName(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

constexpr u32 HEIGHT = 16;
constexpr u32 LATIN_FILE = 0x200, CJK_FILE = 0x201;

class GrFontTest : public testing::Test {
protected:
    // The archive has to be the default before Store runs, because Store opens files by id and
    // names no archive. The clock is set to fixed values before replay starts, so its readings do
    // not depend on when the test runs.
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetRealTime(TimeFromSeconds(1000), 5000);
        TimeSetReplay();
        s_logged.clear();
        LogHandlerAdd(Collect);
        Store(LATIN_FILE, fontw::RangeFile(0x21, 0x7F, HEIGHT));
        Store(CJK_FILE, fontw::RangeFile(0x4E00, 0x4E10, HEIGHT));
    }
    // Fonts go first, while the property context and archive they were created under still exist.
    // The wait on the path comes after the close and before m_dir is destroyed, since members
    // outlive TearDown.
    void TearDown() override {
        for (HGrFont font : m_fonts)
            GrFontRelease(font);
        LogHandlerRemove(Collect);
        TimeSetLive();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // A failed ASSERT leaves this helper but not its caller, which carries on with the failure
    // recorded.
    void Store(u32 id, const fontw::Bytes &bytes) {
        HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(FileWrite(file, bytes.data(), (u32)bytes.size()));
        FileClose(file);
    }
    // The end of a range is exclusive, so 0x21 to 0x7F covers up to 0x7E. The order of the two
    // calls makes m_ranges[0] the Latin range and m_ranges[1] the East Asian one, which the idle
    // test relies on. The handle is stored at once so that TearDown releases it.
    HGrFont Font(bool analyse = false) {
        HGrFont font = GrFontCreate(analyse, {HEIGHT, HEIGHT});
        m_fonts.push_back(font);
        GrFontAddRange(font, 0x21, 0x7F, ArchiveName(LATIN_FILE).c_str());
        GrFontAddRange(font, 0x4E00, 0x4E10, ArchiveName(CJK_FILE).c_str());
        return font;
    }
    // Width in pixels and characters consumed, measured at the font's height.
    std::pair<u32, u32> Measure(HGrFont font, const std::u16string &text, u32 flags = 0, float limit = 10000) {
        u32 chars = 0;
        float width = 0;
        // Passing the font's own height keeps the scale at 1, so the cases can state whole pixels;
        // the cast below drops any fraction.
        GrFontMeasureText(font, text.c_str(), (u32)text.size(), limit, (float)HEIGHT, flags, &chars, &width);
        return {(u32)width, chars};
    }

    TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    PropContext *m_context = nullptr;
    std::vector<HGrFont> m_fonts;
};

TEST(GrFontPlacement, PlaceAdvanceAndSpace) {
    // A letter inked at columns 2..7 in the top quarter and 0..9 below.
    FntGlyph a = {};
    a.left[0] = 2;
    a.width[0] = 6;
    for (u32 q = 1; q < 4; ++q)
        a.width[q] = 10;
    a.profiled = 1;
    FntAdvance s = {};
    EXPECT_EQ(FntAdvancePlace(&s, a, 0, 1), 0u);
    // Quarter 0 ends at 2 + 6 + 1 = 9 and the others at 0 + 10 + 1 = 11, the last 1 being the gap
    // passed in. The furthest edge is returned.
    EXPECT_EQ(FntAdvanceAdvance(&s, a, 1), 11u);
    const FntAdvance after = {1, {9, 11, 11, 11}};
    EXPECT_EQ(0, memcmp(&s, &after, sizeof(s)));
    // The next letter tucks its narrow top quarter under nothing: it starts
    // at the furthest edge of the quarters it inks, plus the gap.
    FntGlyph b = a;
    b.left[0] = 0;
    b.width[0] = 8;
    FntAdvance t = s;
    EXPECT_EQ(FntAdvancePlace(&t, b, 1, 0), 12u);
    // A glyph without a profile starts at the first edge.
    FntGlyph box = {};
    for (u32 q = 0; q < 4; ++q)
        box.width[q] = 15;
    t = s;
    EXPECT_EQ(FntAdvancePlace(&t, box, 0, 0), 9u);
    // Placed at 9, 15 wide and without a gap: 9 + 15 = 24.
    EXPECT_EQ(FntAdvanceAdvance(&t, box, 0), 24u);
    // A space starts from the furthest of pen and edges.
    t = s;
    EXPECT_EQ(FntAdvanceSpace(&t, 4), 11u);
    // The furthest of pen 1 and edges 9 and 11 is 11, and 11 + 4 = 15 becomes the pen and all four
    // edges. The outline of the letter before a space therefore no longer affects what follows.
    const FntAdvance spaced = {15, {15, 15, 15, 15}};
    EXPECT_EQ(0, memcmp(&t, &spaced, sizeof(t)));
}

TEST_F(GrFontTest, MeasuresWithHotkeysSpacesAndLimits) {
    HGrFont font = Font();
    // A ends at 11. After a letter the next glyph is placed as a first one
    // (no gap): B at 11, ending at 22. After the underscore glyph (no
    // profile) B takes the gap.
    struct Case {
        const char16_t *text;
        u32 flags;
        float limit;
        u32 width, chars;
    } cases[] = {
        {u"A", 0, 10000, 11, 1},
        {u"AB", 0, 10000, 22, 2},
        {u"A_B", GR_TEXT_HOTKEY, 10000, 22, 3},
        {u"A__B", GR_TEXT_HOTKEY, 10000, 33, 4}, // an underscore glyph drawn between
        {u"A B", 0, 10000, 26, 3},
        {u"A\u3000B", 0, 10000, 26, 3}, // covered by no range: a space
        {u"AB", 0, 5, 0, 0},
        {u"AB", 0, 21, 11, 1},
        {u"AB", 0, 22, 22, 2},
        {u"\u4E00\u4E01", 0, 10000, 30, 2}, // boxes of the East Asian range
    };
    // "A B" is 11 + 4 + 11 = 26. The limit is inclusive: "AB" needs 22, so 22 takes both letters
    // while 21 stops after A, and the width is that of the consumed characters alone. In "A_B" the
    // hotkey underscore counts as a character but adds no width.
    for (const Case &c : cases) {
        // Building the string narrows each UTF-16 unit to a char, which is enough for a label on
        // failures.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const auto [width, chars] = Measure(font, c.text, c.flags, c.limit);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(chars, c.chars);
    }
    // Measuring at twice the size doubles the width.
    float width = 0;
    // The character count is optional, hence the null pointer; the width is 22 * 2 = 44.
    GrFontMeasureText(font, u"AB", 2, 1000, 2.0f * HEIGHT, 0, nullptr, &width);
    EXPECT_EQ(width, 44.0f);
    GrFontMetrics metrics;
    GrFontGetMetrics(&metrics, font);
    EXPECT_EQ(metrics.height, HEIGHT);
}

TEST_F(GrFontTest, LevelsOfPlainAndAnalysedFonts) {
    CIGrFont *plain = IGrFontFromHandle(Font());
    Measure((HGrFont)m_fonts.back(), u"A");
    EXPECT_EQ(plain->m_threshold, 127u);
    EXPECT_EQ(plain->m_spacing, 1u);
    EXPECT_EQ(plain->m_spaceWidth, 4u);
    const u8 plainLevels[4] = {0, 255, 255, 255};
    EXPECT_EQ(0, memcmp(plain->m_levels, plainLevels, 4));

    // Anti-aliased glyphs of coverage 0, 141 and 255: the shade level is the
    // common edge coverage, full alpha comes at once, the bright end at 255.
    const u32 AA_FILE = 0x202;
    Store(AA_FILE, fontw::RangeFile(0x41, 0x43, HEIGHT, true));
    // A font with this range alone, so that the analysis does not also see the glyphs Font() would
    // add.
    HGrFont font = GrFontCreate(true, {HEIGHT, HEIGHT});
    m_fonts.push_back(font);
    GrFontAddRange(font, 0x41, 0x43, ArchiveName(AA_FILE).c_str());
    Measure(font, u"AB");
    const u8 analysed[4] = {0, 1, 141, 255};
    EXPECT_EQ(0, memcmp(IGrFontFromHandle(font)->m_levels, analysed, 4));
    EXPECT_EQ(IGrFontFromHandle(font)->m_threshold, 0u);
}

TEST_F(GrFontTest, DefaultFontIsBuiltIn) {
    HGrFont font = GrFontCreateDefault();
    m_fonts.push_back(font);
    const CIGrFont *ptr = IGrFontFromHandle(font);
    ASSERT_EQ(ptr->m_ranges.Count(), 1u);
    EXPECT_EQ(ptr->m_ranges[0]->state, (u32)FNT_RANGE_BUILT_IN);
    EXPECT_EQ(ptr->m_ranges[0]->first, 0x21u);
    EXPECT_EQ(ptr->m_ranges[0]->termChar, 0x7Fu);
    GrFontMetrics metrics;
    GrFontGetMetrics(&metrics, font);
    EXPECT_EQ(metrics.maxWidth, 18u);
    EXPECT_EQ(metrics.height, 21u);
    // Every printable character has a glyph: none measures as a space (6).
    for (char16_t ch = 0x20; ch < 0x7F; ++ch) {
        float width = 0;
        GrFontMeasureText(font, &ch, 1, 1000, 21.0f, 0, nullptr, &width);
        // Tests both directions: 0x20, just below the range, must take the space width of 6, and
        // the characters after it must not.
        EXPECT_EQ(width == 6.0f, ch == 0x20) << (u32)ch << ": " << width;
    }
    // A built-in range keeps its state here, unlike one loaded from a file, which becomes
    // FNT_RANGE_RELEASED once idle.
    GrFontReleaseIdleRanges();
    EXPECT_EQ(ptr->m_ranges[0]->state, (u32)FNT_RANGE_BUILT_IN);
}

TEST_F(GrFontTest, BadRangesFailOnceAndMeasureAsSpaces) {
    const u32 SHORT_FILE = 0x203, LOW_FILE = 0x204, LONG_FILE = 0x205;
    fontw::Bytes cut = fontw::RangeFile(0x100, 0x103, HEIGHT);
    // Removes the last three bytes so that the glyph data ends early.
    cut.erase(cut.end() - 3, cut.end());
    Store(SHORT_FILE, cut);
    // A glyph reaching below the line height.
    Store(LOW_FILE, fontw::EncodeAll({{HEIGHT - 2, 2, 3, std::vector<uint8_t>(6, 255)}}));
    // More glyphs than the range has characters.
    Store(LONG_FILE, fontw::RangeFile(0x200, 0x203, HEIGHT));
    // The low glyph starts at row 14 and is 3 rows high, so it ends at 17, past the height of 16.
    // LONG_FILE holds three glyphs for a range of two characters.
    HGrFont font = Font();
    GrFontAddRange(font, 0x100, 0x103, ArchiveName(SHORT_FILE).c_str());
    GrFontAddRange(font, 0x180, 0x181, ArchiveName(LOW_FILE).c_str());
    GrFontAddRange(font, 0x200, 0x202, ArchiveName(LONG_FILE).c_str());
    GrFontAddRange(font, 0x300, 0x310, u"missing.fnt");
    // 0x300 and 0x301 share the missing range, so the last text shows that a failed range is not
    // logged a second time. A character of a bad range measures as a space: 11 + 4 + 11 = 26.
    for (const char16_t *text : {u"A\u0100B", u"A\u0180B", u"A\u0201B", u"A\u0300B", u"A\u0301B"}) {
        SCOPED_TRACE((u32)text[1]);
        EXPECT_EQ(Measure(font, text).first, 26u);
    }
    EXPECT_EQ(Logged(u"Font range 0x100 - 0x103 is corrupt"), 1u);
    EXPECT_EQ(Logged(u"Font range 0x180 - 0x181 is corrupt"), 1u);
    EXPECT_EQ(Logged(u"Font range 0x200 - 0x202 is corrupt"), 1u);
    EXPECT_EQ(Logged(u"Failed to load font range 0x300 - 0x310"), 1u);
}

TEST_F(GrFontTest, IdleRangesAreReleasedAndReloaded) {
    HGrFont font = Font();
    CIGrFont *ptr = IGrFontFromHandle(font);
    GrFontEndFrame();
    Measure(font, u"A");
    FntRange *latin = ptr->m_ranges[0];
    ASSERT_EQ(latin->state, (u32)FNT_RANGE_LOADED);
    // The idle limit is strict: after exactly FNT_RANGE_IDLE_MS the range stays, and one more
    // millisecond releases it. GrFontEndFrame follows each clock step before the release is asked
    // for.
    TimeAdvance(FNT_RANGE_IDLE_MS);
    GrFontEndFrame();
    GrFontReleaseIdleRanges();
    EXPECT_EQ(latin->state, (u32)FNT_RANGE_LOADED) << "not idle for more than the limit yet";
    TimeAdvance(1);
    GrFontEndFrame();
    GrFontReleaseIdleRanges();
    EXPECT_EQ(latin->state, (u32)FNT_RANGE_RELEASED);
    // Releasing empties the glyph data but keeps the FntRange object, so the pointer stays valid
    // for the reload below.
    EXPECT_EQ(latin->data.Count(), 0u);
    // No character of this range was measured, so it is still unloaded, a state distinct from
    // released.
    EXPECT_EQ(ptr->m_ranges[1]->state, (u32)FNT_RANGE_NOT_LOADED);
    EXPECT_EQ(Measure(font, u"AB").first, 22u);
    EXPECT_EQ(latin->state, (u32)FNT_RANGE_LOADED);
}

TEST_F(GrFontTest, BuildRateWatch) {
    struct Case {
        // A traceFrame of 0 means that no trace appears within the 40 frames.
        u32 callsPerFrame, traceFrame;
    } cases[] = {{1, 0}, {50, 17}, {51, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.callsPerFrame);
        TimeAdvance(1000); // a long gap clears the score
        GrFontEndFrame();
        s_logged.clear();
        u32 traced = 0;
        // Stops at the first trace. Frames last 16 ms, so frame 17 ends 17 * 16 = 272 ms after the
        // score was cleared.
        for (u32 frame = 1; frame <= 40 && !traced; ++frame) {
            for (u32 i = 0; i < c.callsPerFrame; ++i)
                IGrFontNoteBuildModel();
            TimeAdvance(16);
            GrFontEndFrame();
            if (Logged(u"GrFontBuildModel(): Extremely frequent calls. 0 pages allocated."))
                traced = frame;
        }
        EXPECT_EQ(traced, c.traceFrame);
    }
}

} // namespace

} // namespace grfont_test
