#include "engine/frame/framefont.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/frame/frame_font_fixture.h"
#include "vx/const/const.h"

namespace {

using frame_font_test::FrameFontFixture;
using frame_font_test::TEST_FONT_HEIGHT;

// The font's ranges as the renderer holds them: first and one past the last.
std::vector<std::pair<u32, u32>> RangesOf(HGrFont font) {
    std::vector<std::pair<u32, u32>> out;
    for (const FntRange *range : IGrFontFromHandle(font)->m_ranges)
        out.push_back({range->first, range->termChar});
    return out;
}

class FrameFontTest : public FrameFontFixture {
protected:
    struct Resolved {
        CIGrFont *font;
        float height;
        u32 flag;
    };
    Resolved Get(u32 fontId) {
        HGrFont font = nullptr;
        Resolved out{};
        FrameGetFont(fontId, &font, &out.height, &out.flag);
        EXPECT_NE(font, nullptr);
        out.font = IGrFontFromHandle(font);
        GrFontRelease(font); // the cache still holds the font
        return out;
    }
};

TEST_F(FrameFontTest, TheThirteenCharacterRangesReachTheRendererWithExclusiveEnds) {
    // Every slot of a start-up row gets its own file; the renderer takes
    // each range up to one past its last character.
    const std::pair<u32, u32> expected[FRAME_FONT_RANGES] = {
        {0x0021, 0x0080}, {0x00A1, 0x0100}, {0x0100, 0x0181}, {0x0391, 0x0461}, {0x2010, 0x266C},
        {0x3000, 0x3021}, {0x3041, 0x3101}, {0x3105, 0x312B}, {0x3131, 0x3190}, {0xAC00, 0xD7A5},
        {0x4E00, 0x9FA7}, {0xF900, 0xFA6C}, {0xFF01, 0xFFE8},
    };
    const ConstCharRange *table = ConstFontGetCharRanges();
    std::vector<std::u16string> names;
    std::vector<const char16_t *> pointers;
    std::vector<FrameCharRange> ranges;
    for (u32 r = 0; r < FRAME_FONT_RANGES; ++r) {
        names.push_back(frame_font_test::ArchiveName(0x500 + r));
        ranges.push_back({table[r].first, table[r].last});
    }
    for (const auto &name : names)
        pointers.push_back(name.c_str());
    // Font 1 has every file; font 2 lacks the files of ranges 1 and 9 (null
    // and empty names), which are left out.
    FrameRegisterFont(0, 0, 0, 0, {14, 12}, FRAME_FONT_RANGES, pointers.data(), ranges.data());
    pointers[1] = nullptr;
    pointers[9] = u"";
    FrameRegisterFont(0, 0, 1, 0, {14, 12}, FRAME_FONT_RANGES, pointers.data(), ranges.data());
    pointers[1] = names[1].c_str();
    pointers[9] = names[9].c_str();

    HGrFont full = nullptr, partial = nullptr;
    FrameGetFont(0, &full, nullptr, nullptr);
    FrameGetFont(1, &partial, nullptr, nullptr);
    std::vector<std::pair<u32, u32>> fullRanges = RangesOf(full), partialRanges = RangesOf(partial);
    ASSERT_EQ(fullRanges.size(), FRAME_FONT_RANGES);
    ASSERT_EQ(partialRanges.size(), FRAME_FONT_RANGES - 2);
    for (u32 r = 0, p = 0; r < FRAME_FONT_RANGES; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(fullRanges[r], expected[r]);
        EXPECT_EQ(std::u16string(IGrFontFromHandle(full)->m_ranges[r]->fileName.begin()), names[r]);
        if (r != 1 && r != 9) {
            EXPECT_EQ(partialRanges[p++], expected[r]);
        }
    }
    GrFontRelease(full);
    GrFontRelease(partial);
}

TEST_F(FrameFontTest, FontIdsResolveWithFallBacks) {
    RegisterTestSet();
    struct Case {
        u32 language;
        i32 size;
        u32 fontId;
        u32 servedBy; // the registered id whose font serves
        i32 servedSize;
        u32 flag;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 0, 7, 7, 0, 0},
        {0, 0, 12, 7, 0, 0},  // beyond the registered ids: the highest one, flag 0
        {0, 0, 4, 3, 0, 0},   // a gap falls to the id below
        {0, -1, 3, 3, 0, 0},  // size class -1 uses size class 0
        {0, 2, 5, 5, 2, 0},
        {0, 9, 5, 5, 2, 0},   // beyond the registered size classes: the last
        {1, 0, 2, 2, 0, 1},   // Korean font 2 carries its flag word
        {1, 0, 6, 2, 0, 0},   // ... a fall-back to it does not
        {1, 2, 1, 1, 0, 0},   // Korean has size class 0 only
        {5, 1, 3, 3, 1, 0},   // an unregistered language uses language 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << " size " << c.size << " font " << c.fontId);
        FrameFontSetUiLanguage(c.language);
        FrameFontSetUiSize(c.size);
        const Resolved got = Get(c.fontId);
        const Resolved served = Get(c.servedBy);
        EXPECT_EQ(got.font, served.font);
        EXPECT_EQ(got.flag, c.flag);
        const u32 height = TEST_FONT_HEIGHT[c.servedBy] + 2 * (u32)c.servedSize;
        EXPECT_EQ(got.height, (float)height);
        EXPECT_EQ(got.font->m_height, height);
        EXPECT_EQ(got.font->m_maxWidth, height + 2);
    }
}

TEST_F(FrameFontTest, WithoutRegistrationsEveryIdIsTheBuiltInFont) {
    for (u32 fontId : {0u, 3u, 40u}) {
        const Resolved got = Get(fontId);
        EXPECT_EQ(got.height, (float)FRAME_FONT_DEFAULT_HEIGHT);
        EXPECT_EQ(got.flag, 0u);
        EXPECT_EQ(got.font->m_height, 21u);
        EXPECT_EQ(got.font->m_maxWidth, 18u);
    }
    EXPECT_EQ(FrameGetUiScale(), 1.0f);
    // A registered font without files is also the built-in font, with the
    // registered line height.
    FrameRegisterFont(0, 0, 0, 5, {11, 9}, 0, nullptr, nullptr);
    FrameFontReset();
    const Resolved got = Get(0);
    EXPECT_EQ(got.height, 9.0f);
    EXPECT_EQ(got.flag, 5u);
    EXPECT_EQ(got.font->m_height, 21u);
}

TEST_F(FrameFontTest, TheCacheBuildsOnceAndEmptiesOnEveryUiChange) {
    RegisterTestSet();
    HGrFont held = nullptr;
    FrameGetFont(0, &held, nullptr, nullptr);
    EXPECT_EQ(Get(0).font, IGrFontFromHandle(held)) << "built once between UI changes";
    const std::function<void()> changes[] = {
        [] { FrameFontReset(); },
        [] { FrameFontSetUiLanguage(0); },
        [] { FrameFontSetUiSize(0); },
    };
    for (const auto &change : changes) {
        change();
        // The held handle keeps the old font alive, so a new one cannot
        // take its address.
        EXPECT_NE(Get(0).font, IGrFontFromHandle(held));
        GrFontRelease(held);
        FrameGetFont(0, &held, nullptr, nullptr);
    }
    GrFontRelease(held);
}

TEST_F(FrameFontTest, UiScaleFollowsTheSizeClass) {
    RegisterTestSet();
    struct Case {
        u32 language;
        i32 size;
        float scale;
    };
    const Case cases[] = {
        {0, -1, 0.9f}, {0, 0, 1.0f}, {0, 1, 14.0f / 12}, {0, 2, 16.0f / 12},
        {1, 0, 1.0f},  // Korean font 0 is as high as the base
        {1, 2, 1.0f},  // clamped to Korean size class 0
        {7, 2, 16.0f / 12}, // an unregistered language scales as language 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.size);
        FrameFontSetUiLanguage(c.language);
        FrameFontSetUiSize(c.size);
        EXPECT_EQ(FrameGetUiScale(), c.scale);
    }
}

TEST_F(FrameFontTest, StylesLookUpByIndexAndTag) {
    EXPECT_EQ(FrameGetTextStyle(3).color, 0u) << "no styles: a zero record";
    EXPECT_EQ(FrameFindTextStyleByTag(u"Body"), -1);
    for (u32 i = 0; i < CONST_TEXT_STYLES; ++i) {
        const ConstTextStyle *row = ConstTextStyleGet(i);
        if (i != 5) // a gap in the registered rows
            FrameRegisterTextStyle(row->style, row->fontId, row->flags,
                                   0xFF000000 | row->red << 16 | row->green << 8 | row->blue, row->tagName);
    }
    struct TagCase {
        const char16_t *tag;
        i32 style;
    };
    const TagCase tags[] = {{u"header1", 7}, {u"HEADER2", 8}, {u"Body", 0}, {u"bannersub", 9},
                            {u"Header", -1}, {u"Header1x", -1}};
    for (const TagCase &c : tags)
        EXPECT_EQ(FrameFindTextStyleByTag(c.tag), c.style) << c.style;

    const FrameTextStyle header = FrameGetTextStyle(7);
    EXPECT_EQ(header.font, 3u);
    EXPECT_EQ(header.flags, 0x40u);
    EXPECT_EQ(header.color, 0xFFFFF5DFu);
    // The unregistered gap is the growth record; indices past the end clamp.
    const FrameTextStyle gap = FrameGetTextStyle(5);
    EXPECT_EQ(gap.font, 0u);
    EXPECT_EQ(gap.color, 0xFFFFFFFFu);
    EXPECT_EQ(gap.tagName, nullptr);
    EXPECT_EQ(FrameGetTextStyle(200).color, FrameGetTextStyle(14).color);

    RegisterTestSet();
    EXPECT_EQ(FrameGetStyleFontHeight(7), 18.0f);
    EXPECT_EQ(FrameGetStyleFontHeight(9), 26.0f);
}

TEST_F(FrameFontTest, RegistrationErrorsAreFatal) {
    FrameRegisterFont(0, 0, 0, 0, {14, 12}, 0, nullptr, nullptr);
    const char16_t *name = u"x";
    const FrameCharRange range = {0x21, 0x7E};
    EXPECT_DEATH(FrameRegisterFont(0, 0, 0, 0, {14, 12}, 0, nullptr, nullptr), "data->fileCount == 0");
    EXPECT_DEATH(FrameRegisterFont(0, 1, 0, 0, {14, 0}, 0, nullptr, nullptr), "extents.y");
    EXPECT_DEATH(FrameRegisterFont(0, 1, 0, 0, {14, 12}, 1, nullptr, &range), "!fileCount \\|\\| filenames");
    EXPECT_DEATH(FrameRegisterFont(0, 1, 0, 0, {14, 12}, 1, &name, nullptr), "!fileCount \\|\\| charRange");
    EXPECT_DEATH(FrameRegisterTextStyle(0, 0, 0, 0x00FFFFFF, nullptr), "color.a != 0");
    EXPECT_DEATH(FrameGetStyleFontHeight(FRAME_TEXT_STYLE_DEFAULT), "style != FRAME_TEXT_STYLE_DEFAULT");
}

} // namespace
