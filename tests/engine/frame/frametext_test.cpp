#include "engine/frame/frametext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/framefont.h"
#include "tests/engine/frame/frame_font_fixture.h"

namespace {

using frame_font_test::FrameFontFixture;

MathRect RectOf(const float r[4]) {
    return {r[0], r[1], r[2], r[3]};
}

TEST(FrameTextRules, ExclusiveFontFlagsKeepTheStrongest) {
    const std::pair<u32, u32> cases[] = {
        {0x0, 0x0},     {0x1 | 0x8 | 0x40 | 0x10, 0x1}, {0x8 | 0x10, 0x8}, {0x40 | 0x10, 0x40},
        {0x10, 0x10},   {0x8 | 0x40, 0x8},               {0x1 | 0x10, 0x1}, {0x102 | 0x8 | 0x40, 0x10A},
        {0x80 | 0x40, 0xC0},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(FrameTextResolveFontFlags(in), out) << std::hex << in;
}

TEST(FrameTextRules, TheEastAsianSetsAreCompleteAndSorted) {
    const std::u16string noLineStart =
        u"\u0021\u0022\u0025\u0027\u0029\u002C\u002E\u003A\u003B\u003F\u005D\u007D\u00B0\u00B7\u2013\u2014"
        u"\u2019\u201D\u2022\u2025\u2026\u2027\u2032\u2033\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015"
        u"\u301E\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9"
        u"\u30C3\u30E3\u30E5\u30E7\u30EE\u30FB\u30FC\uFF01\uFF05\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D"
        u"\uFF5D\uFF61\uFF64\uFF70\uFF9E\uFF9F\uFFE0";
    const std::u16string noLineEnd = u"\u0028\u005B\u005C\u007B\u00A5\u2018\u2019\u201C\u2035\u3008\u300A\u300C"
                                     u"\u300E\u3010\u3014\u301D\uFF04\uFF08\uFF3B\uFF5B\uFFE1\uFFE5\uFFE6";
    u32 count;
    const char16_t *set = IFrameTextNoLineStartSet(&count);
    EXPECT_EQ(std::u16string(set, count), noLineStart);
    set = IFrameTextNoLineEndSet(&count);
    EXPECT_EQ(std::u16string(set, count), noLineEnd);
    // The searches find every member and nothing between or beside them.
    for (u32 ch = 0; ch <= 0xFFFF; ++ch) {
        EXPECT_EQ(FrameTextIsNoLineStart(ch), noLineStart.find((char16_t)ch) != std::u16string::npos) << ch;
        EXPECT_EQ(FrameTextIsNoLineEnd(ch), noLineEnd.find((char16_t)ch) != std::u16string::npos) << ch;
    }
}

TEST(FrameTextRules, CjkRangesAndBreakPlaces) {
    const std::pair<u32, bool> cjk[] = {
        {0x2FFF, false}, {0x3000, true}, {0x9FAF, true}, {0x9FB0, false}, {0xABFF, false}, {0xAC00, true},
        {0xD7A3, true},  {0xD7A4, false}, {0xF8FF, false}, {0xF900, true}, {0xFAFF, true}, {0xFB00, false},
        {0xFEFF, false}, {0xFF00, true},  {0xFFDC, true},  {0xFFDD, false}, {'A', false},
    };
    for (const auto &[ch, is] : cjk)
        EXPECT_EQ(FrameTextIsCjk(ch), is) << std::hex << ch;

    struct Case {
        const char16_t *text;
        u32 p;
        bool allowed;
    };
    const Case cases[] = {
        {u" ab", 0, true},             // the line start only before a blank
        {u"ab", 0, false},
        {u"ab cd", 2, true},           // before the blank
        {u"ab cd", 3, false},          // Latin text breaks before its blanks, not after them
        {u"abcd", 2, false},           // inside a Latin word
        {u"\u4E00\u4E01", 1, true},    // between ideographs
        {u"\u4E00a", 1, true},         // after an ideograph
        {u"a\u4E00", 1, true},         // before one
        {u"\u4E00\u3001", 1, false},   // before an ideographic comma
        {u"\u4E00\u3002", 1, false},   // before a full stop
        {u"\u4E00\u3041", 1, false},   // before a small kana
        {u"\u4E00\u30FC", 1, false},   // before the prolonged sound mark
        {u"\u300C\u4E00", 1, false},   // after an opening corner bracket
        {u"\uFF08\u4E00", 1, false},   // after a full-width parenthesis
        {u"\u4E00\u300C", 1, true},    // before the opening bracket
        {u"\u3002\u4E00", 1, true},    // after the full stop
        {u"a(", 1, false},
        {u"( a", 1, false},            // a blank after an opening mark is no break either
        {u"\u4E00!", 1, false},        // nor before a closing mark
    };
    for (const Case &c : cases)
        EXPECT_EQ(IFrameTextBreakAllowed(c.text, c.p), c.allowed)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " at " << c.p;
}

class FrameTextLayoutTest : public FrameFontFixture {
protected:
    static constexpr u32 HEIGHT = 16;

    void SetUp() override {
        FrameFontFixture::SetUp();
        Register(0, 0, 0, 0, HEIGHT);
        FrameGetFont(0, &m_font.font, &m_font.height, nullptr);
        m_font.flags = 0;
        m_font.color = 0xFFF0F0F0;
    }
    void TearDown() override {
        GrFontRelease(m_font.font);
        FrameFontFixture::TearDown();
    }
    float Width(const std::u16string &text) {
        float width = 0;
        u32 chars = 0;
        GrFontMeasureText(m_font.font, text.c_str(), (u32)text.size(), 1e6f, (float)HEIGHT, 0, &chars, &width);
        EXPECT_EQ(chars, text.size());
        return width;
    }
    struct Line {
        std::u16string drawn;
        u32 advance;
    };
    std::vector<Line> Lines(const std::u16string &text, const MathRect &rect, u32 align = 0,
                            FrameTextCursor *cursor = nullptr, u32 *chars = nullptr) {
        CArray<FrameTextLine> lines;
        u32 consumed = 0;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CHARS, nullptr, &consumed, &lines,
                                  cursor};
        if (cursor)
            params.flags |= FRAME_TEXT_PARAM_CURSOR;
        IFrameTextLayout(m_font, m_pixel, text.c_str(), 0xFFFFFFFF, rect, align, 0, 0, &params, nullptr);
        std::vector<Line> out;
        u32 at = 0;
        for (const FrameTextLine &line : lines) {
            EXPECT_EQ(line.text, text.c_str() + at);
            out.push_back({std::u16string(line.text, line.drawnChars), line.advanceChars});
            at += line.advanceChars;
        }
        EXPECT_EQ(consumed, at);
        if (chars)
            *chars = consumed;
        return out;
    }

    FrameTextFont m_font = {};
    float m_pixel = 1.0f;
};

TEST_F(FrameTextLayoutTest, WrappingAtWordsNewlinesAndCuts) {
    struct Case {
        std::u16string text;
        std::u16string fits; // the box is as wide as this text
        u32 align;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        // A blank at the break is swallowed.
        {u"Hello world", u"Hello wor", 0, {{u"Hello", 6}, {u"world", 5}}},
        // Blanks before the break are not drawn, all but the last are on the line.
        {u"Hello   world", u"Hello   wo", 0, {{u"Hello", 8}, {u"world", 5}}},
        // A newline ends the line and is consumed; blanks before it are not drawn.
        {u"ab  \ncd", u"ab  \ncd ", 0, {{u"ab", 5}, {u"cd", 2}}},
        {u"ab\n\ncd", u"ab  cd", 0, {{u"ab", 3}, {u"", 1}, {u"cd", 2}}},
        // A word wider than the box is cut where it stops fitting.
        {u"ABCDEFGHIJ", u"ABCD", 0, {{u"ABCD", 4}, {u"EFGH", 4}, {u"IJ", 2}}},
        // One line only: newlines are not special, nothing wraps.
        {u"ab\ncd efgh", u"ab\ncd ", FRAME_TEXT_SINGLE_LINE, {{u"ab\ncd ", 6}}},
        // Ideographs break anywhere but before the comma, the full stop and
        // small kana, and after the opening bracket and parenthesis.
        {u"\u4E00\u4E01\u4E02\u4E03\u4E04", u"\u4E00\u4E01\u4E02", 0,
         {{u"\u4E00\u4E01\u4E02", 3}, {u"\u4E03\u4E04", 2}}},
        {u"\u4E00\u4E01\u4E02\u3001\u4E04", u"\u4E00\u4E01\u4E02", 0,
         {{u"\u4E00\u4E01", 2}, {u"\u4E02\u3001\u4E04", 3}}},
        {u"\u4E00\u4E01\u4E02\u3002", u"\u4E00\u4E01\u4E02", 0, {{u"\u4E00\u4E01", 2}, {u"\u4E02\u3002", 2}}},
        {u"\u4E00\u4E01\u4E02\u3041\u4E04", u"\u4E00\u4E01\u4E02", 0,
         {{u"\u4E00\u4E01", 2}, {u"\u4E02\u3041\u4E04", 3}}},
        {u"\u4E00\u4E01\u300C\u4E03\u4E04", u"\u4E00\u4E01\u4E02", 0,
         {{u"\u4E00\u4E01", 2}, {u"\u300C\u4E03\u4E04", 3}}},
        {u"\u4E00\u4E01\uFF08\u4E03\u4E04", u"\u4E00\u4E01\u4E02", 0,
         {{u"\u4E00\u4E01", 2}, {u"\uFF08\u4E03\u4E04", 3}}},
        // A Latin word after ideographs moves whole.
        {u"\u4E00\u4E01ABC", u"\u4E00\u4E01AB", 0, {{u"\u4E00\u4E01", 2}, {u"ABC", 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const float width = Width(c.fits);
        const std::vector<Line> lines = Lines(c.text, {0, 0, width, 1000}, c.align);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (u32 i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(std::string(lines[i].drawn.begin(), lines[i].drawn.end()),
                      std::string(c.lines[i].drawn.begin(), c.lines[i].drawn.end()))
                << "line " << i;
            EXPECT_EQ(lines[i].advance, c.lines[i].advance) << "line " << i;
        }
    }
}

TEST_F(FrameTextLayoutTest, AnIndentedWordThatDoesNotFitMovesWhole) {
    const float width = Width(u"ABCDEF");
    FrameTextCursor cursor = {Width(u"ABC"), 0};
    const std::vector<Line> indented = Lines(u"ABCDE F", {0, 0, width, 1000}, 0, &cursor);
    ASSERT_EQ(indented.size(), 3u);
    EXPECT_EQ(indented[0].drawn, u"");
    EXPECT_EQ(indented[0].advance, 0u);
    EXPECT_EQ(indented[1].drawn, u"ABCDE");
    EXPECT_EQ(indented[1].advance, 6u);
    EXPECT_EQ(indented[2].drawn, u"F");
}

TEST_F(FrameTextLayoutTest, LineCountFollowsTheHeight) {
    struct Case {
        float height;
        u32 align;
        u32 lines;
    };
    // Lines are 16 high with 2 between: round((h + 2) / 18), at least 1.
    const Case cases[] = {
        {0, 0, 1},    {10, 0, 1},   {34, 0, 2}, {52, 0, 3}, {60, 0, 3},
        {62, 0, 4},   {500, FRAME_TEXT_SINGLE_LINE, 1}, {5e6f, 0, 150}, // unbounded: every line
    };
    std::u16string text;
    for (u32 i = 0; i < 150; ++i)
        text += u"a\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        u32 chars;
        const std::vector<Line> lines = Lines(text, {0, 0, 100, c.height}, c.align, nullptr, &chars);
        EXPECT_EQ(lines.size(), c.lines);
        if (!c.align) {
            EXPECT_EQ(chars, 2 * c.lines);
        }
    }
}

TEST_F(FrameTextLayoutTest, AlignmentAndPixelSnapping) {
    // "Hello" is 52 units wide, "world" 66; lines are 16 high and, at a
    // pixel of 0.75, 17.5 apart. Each line is snapped to the nearest pixel.
    m_pixel = 0.75f;
    struct Case {
        u32 align;
        float x[2], y[2];
    };
    const Case cases[] = {
        {0, {9.75f, 9.75f}, {104.25f, 86.25f}},
        {FRAME_TEXT_RIGHT, {158.25f, 144.0f}, {104.25f, 86.25f}},
        {FRAME_TEXT_RIGHT | FRAME_TEXT_CENTER, {158.25f, 144.0f}, {104.25f, 86.25f}},
        {FRAME_TEXT_CENTER, {84.0f, 77.25f}, {104.25f, 86.25f}},
        {FRAME_TEXT_BOTTOM, {9.75f, 9.75f}, {38.25f, 20.25f}},
        {FRAME_TEXT_BOTTOM | FRAME_TEXT_VCENTER, {9.75f, 9.75f}, {38.25f, 20.25f}},
        {FRAME_TEXT_VCENTER, {9.75f, 9.75f}, {71.25f, 53.25f}},
    };
    const float width[2] = {52, 66};
    const std::u16string text = u"Hello\nworld";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align);
        CArray<FrameTextLine> lines;
        float b[4];
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_BOUNDS, b, nullptr, &lines, nullptr};
        IFrameTextLayout(m_font, m_pixel, text.c_str(), 100, {10, 20, 210, 120}, c.align, 0, 0, &params, nullptr);
        const MathRect bounds = RectOf(b);
        ASSERT_EQ(lines.Count(), 2u);
        for (u32 i = 0; i < 2; ++i) {
            const MathRect &r = RectOf(lines[i].rect);
            EXPECT_EQ(r.x0, c.x[i]);
            EXPECT_EQ(r.y0, c.y[i]);
            EXPECT_EQ(r.x1, c.x[i] + width[i]);
            EXPECT_EQ(r.y1, c.y[i] + 16);
        }
        EXPECT_EQ(bounds.x0, std::min(c.x[0], c.x[1]));
        EXPECT_EQ(bounds.y0, c.y[1]);
        EXPECT_EQ(bounds.x1, std::max(c.x[0] + width[0], c.x[1] + width[1]));
        EXPECT_EQ(bounds.y1, c.y[0] + 16);
    }
}

TEST_F(FrameTextLayoutTest, ACursorContinuesTextFromRunToRun) {
    struct Case {
        u32 align;
        MathRect first, second; // line rectangles
        float boundsX0;
        FrameTextCursor out;
    };
    const Case cases[] = {
        // The first line starts after the 30 units used; the bounds start
        // at the line's own left edge.
        {0, {30, 66, 82, 82}, {0, 48, 66, 64}, 0, {66, -36}},
        // Centred lines move by half the used width.
        {FRAME_TEXT_CENTER, {89, 66, 141, 82}, {67, 48, 133, 64}, 67, {133, -36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align);
        FrameTextCursor cursor = {30, -18}; // one line down, 30 units used
        CArray<FrameTextLine> lines;
        float b[4];
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CURSOR, b,
                                  nullptr, &lines, &cursor};
        IFrameTextLayout(m_font, m_pixel, u"Hello\nworld", 100, {0, 0, 200, 100}, c.align, 0, 0, &params, nullptr);
        const MathRect bounds = RectOf(b);
        ASSERT_EQ(lines.Count(), 2u);
        EXPECT_EQ(memcmp(lines[0].rect, &c.first, sizeof(MathRect)), 0) << lines[0].rect[0] << " " << lines[0].rect[1];
        EXPECT_EQ(memcmp(lines[1].rect, &c.second, sizeof(MathRect)), 0) << lines[1].rect[0] << " " << lines[1].rect[1];
        EXPECT_EQ(bounds.x0, c.boundsX0);
        EXPECT_EQ(bounds.y1, 82.0f);
        EXPECT_EQ(cursor.x, c.out.x);
        EXPECT_EQ(cursor.y, c.out.y);
    }
    // The next run goes on where the last line ended, on the same line.
    FrameTextCursor cursor = {66, -36};
    CArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CURSOR, nullptr, nullptr, &lines, &cursor};
    IFrameTextLayout(m_font, m_pixel, u"Hi", 100, {0, 0, 200, 100}, 0, 0, 0, &params, nullptr);
    ASSERT_EQ(lines.Count(), 1u);
    EXPECT_EQ(lines[0].rect[0], 66.0f);
    EXPECT_EQ(lines[0].rect[1], 48.0f);
    EXPECT_EQ(cursor.x, 66.0f + 27);
    EXPECT_EQ(cursor.y, -36.0f);
}

TEST_F(FrameTextLayoutTest, MeasuringGivesTheSizeOfTheBounds) {
    struct Case {
        std::u16string text;
        u32 count;
        MathVec2 size;
    };
    const Case cases[] = {
        {u"", 100, {0, 0}},
        {u"Hello", 0, {0, 0}},
        {u"Hello", 100, {52, 16}},
        {u"Hello\nworld", 100, {66, 34}},
        {u"Hello\nworld", 5, {52, 16}}, // the count ends the text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const MathVec2 size = IFrameTextMeasure(m_font, 1.0f, c.text.c_str(), c.count, {0, 0, 200, 100}, 0, 0, nullptr);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
    }
    // The caller's own requests are served as well; its bounds receive the
    // same rectangle.
    u32 chars = 0;
    float bounds[4];
    FrameTextParams params = {FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_BOUNDS, bounds, &chars, nullptr, nullptr};
    const MathVec2 size = IFrameTextMeasure(m_font, 1.0f, u"Hello world", 100, {0, 0, 70, 100}, 0, 0, &params);
    EXPECT_EQ(chars, 11u);
    EXPECT_EQ(size.x, 66.0f);
    EXPECT_EQ(bounds[2] - bounds[0], 66.0f);
    // A style without a colour still measures.
    FrameTextFont colourless = m_font;
    colourless.color = 0;
    EXPECT_EQ(IFrameTextMeasure(colourless, 1.0f, u"Hi", 100, {0, 0, 60, 100}, 0, 0, nullptr).x, 27.0f);
}

TEST_F(FrameTextLayoutTest, EveryDrawnLineBecomesOneTextModel) {
    FrameModelList models(FRAME_MODEL_LIST_GROWTH);
    IFrameTextLayout(m_font, 1.0f, u"ab\n\ncd", 100, {0, 0, 200, 100}, 0, 0, 0, nullptr, &models);
    ASSERT_EQ(models.Count(), 2u) << "the empty line has no model";
    for (HGrModel model : models) {
        EXPECT_NE(IGrModelFromHandle(model), nullptr);
        GrModelRelease(model);
    }
}

TEST_F(FrameTextLayoutTest, LayoutPreconditionsAreFatal) {
    FrameModelList models;
    FrameTextCursor cursor = {0, 0};
    FrameTextParams params = {FRAME_TEXT_PARAM_CURSOR, nullptr, nullptr, nullptr, &cursor};
    FrameTextFont noHeight = m_font, noColour = m_font;
    noHeight.height = 0;
    noColour.color = 0x00FFFFFF;
    const MathRect rect = {0, 0, 100, 100};
    EXPECT_DEATH(IFrameTextLayout(m_font, 1, nullptr, 5, rect, 0, 0, 0, nullptr, &models), "text");
    EXPECT_DEATH(IFrameTextLayout(m_font, 1, u"a", 5, rect, 0, 0, 0, nullptr, nullptr), "params \\|\\| models");
    EXPECT_DEATH(IFrameTextLayout(noHeight, 1, u"a", 5, rect, 0, 0, 0, nullptr, &models), "fontHeight");
    EXPECT_DEATH(IFrameTextLayout(noColour, 1, u"a", 5, rect, 0, 0, 0, nullptr, &models), "color.a");
    // A cursor below an upside-down rectangle leaves it upside down.
    EXPECT_DEATH(IFrameTextLayout(m_font, 1, u"a", 5, {0, 10, 100, 0}, 0, 0, 0, &params, nullptr),
                 "MathRectIsValid\\(rect\\)");
}

} // namespace
