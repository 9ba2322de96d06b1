#include "engine/gr/grtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/font_writer.h"

namespace {

using file_test::TempDir;

constexpr FntRect NO_CLIP = {-1e6f, -1e6f, 1e6f, 1e6f};

struct BandCase {
    u32 width;
    std::vector<FntBandClip> clips;
    std::vector<u32> bufferWidths;
    FntDims bandDims, pageDims;
    u32 pages;
};

TEST(GrTextBands, LayoutOfBandsAndPages) {
    const BandCase cases[] = {
        {100, {{-1, 0, 101, 16}}, {128}, {128, 32}, {128, 32}, 1},
        {600, {{-1, 0, 255, 16}, {254, 0, 510, 16}, {509, 0, 601, 16}}, {256, 256, 128}, {256, 32}, {256, 128}, 1},
        // 2000 columns: 8 bands, one page of 256 x 256.
        {2000, {}, {}, {256, 32}, {256, 256}, 1},
    };
    for (const BandCase &c : cases) {
        SCOPED_TRACE(c.width);
        CFntBand bands;
        bands.Init(16.0f, {0, 0, 0}, NO_CLIP, {c.width, 16});
        EXPECT_EQ(bands.m_bandDims.w, c.bandDims.w);
        EXPECT_EQ(bands.m_bandDims.h, c.bandDims.h);
        FntDims dims;
        FntBandClip clip;
        i32 next;
        for (u32 i = 0; i < c.clips.size(); ++i) {
            ASSERT_TRUE(bands.GetBand(i, &dims, &clip, &next));
            EXPECT_EQ(memcmp(&clip, &c.clips[i], sizeof(clip)), 0) << "band " << i << ": " << clip.x0 << ".." << clip.x1;
            EXPECT_EQ(dims.w, c.bufferWidths[i]);
            EXPECT_EQ(next, clip.x1 - 1);
        }
        if (!c.clips.empty()) {
            EXPECT_FALSE(bands.GetBand((u32)c.clips.size(), &dims, &clip, &next));
        }
        FntPageInfo pages;
        bands.GetPages(&pages);
        EXPECT_EQ(pages.pageCount, c.pages);
        EXPECT_EQ(pages.lastDims.w, c.pageDims.w);
        EXPECT_EQ(pages.lastDims.h, c.pageDims.h);
    }
    // 3000 columns: 12 bands of 32 rows, 8 a page: a full page and a last
    // page of 4 bands (256 x 128).
    CFntBand wide;
    wide.Init(16.0f, {0, 0, 0}, NO_CLIP, {3000, 16});
    FntPageInfo pages;
    wide.GetPages(&pages);
    EXPECT_EQ(pages.pageCount, 2u);
    EXPECT_EQ(pages.fullDims.h, 256u);
    EXPECT_EQ(pages.lastDims.h, 128u);
    u32 page;
    FntPos pos;
    wide.GetBandPos(9, &page, &pos);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(pos.y, 32u);
}

TEST(GrTextBands, ClippingKeepsTheVisibleRegion) {
    // 100 x 16 pixels drawn 16 high at (10, 20): one world unit a pixel.
    CFntBand bands;
    bands.Init(16.0f, {10, 20, 0}, {30, 24, 60, 30}, {100, 16});
    EXPECT_EQ(bands.m_left, 20u);
    EXPECT_EQ(bands.m_right, 50u);
    EXPECT_EQ(bands.m_top, 6u);   // 36 - 30 rows above the clip's top
    EXPECT_EQ(bands.m_bottom, 12u); // 4 rows below the clip's bottom
    // Entirely outside: one band of zero rows.
    CFntBand out;
    out.Init(16.0f, {10, 20, 0}, {200, 200, 300, 300}, {100, 16});
    FntDims dims;
    FntBandClip clip;
    i32 next;
    ASSERT_TRUE(out.GetBand(0, &dims, &clip, &next));
    EXPECT_EQ(clip.y1 - clip.y0, 0);
    EXPECT_FALSE(out.GetBand(1, &dims, &clip, &next));
}

TEST(GrTextBands, GeometryOfBands) {
    CFntBand bands;
    bands.Init(32.0f, {5, 7, 0.5f}, NO_CLIP, {600, 16}); // 2 world units a pixel
    CArray<FntVertex> vertices;
    CArray<u16> indices;
    CArray<u32> starts;
    FntBuildGeometry(32.0f, {5, 7, 0.5f}, NO_CLIP, {600, 16}, bands, 3, &vertices, &indices, &starts);
    ASSERT_EQ(vertices.Count(), 12u);
    ASSERT_EQ(starts.Count(), 2u);
    EXPECT_EQ(starts[1], 12u);
    // Band 0: 256 columns at page row 0; band 1 starts where band 0 ends.
    const FntVertex &a = vertices[0], &b = vertices[3];
    EXPECT_EQ(a.x, 5.0f);
    EXPECT_EQ(a.y, 7.0f + 32.0f);
    EXPECT_EQ(b.x, 5.0f + 2.0f * 255);
    EXPECT_EQ(b.v, 16.0f / 128);
    EXPECT_EQ(b.u, 1.0f);
    EXPECT_EQ(vertices[4].x, b.x);
    EXPECT_EQ(vertices[4].v, 32.0f / 128);
    const u16 second[6] = {4, 5, 6, 6, 5, 7};
    EXPECT_EQ(memcmp(indices.begin() + 6, second, sizeof(second)), 0);
}

class GrTextRenderTest : public testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        const fontw::Bytes file = fontw::RangeFile(0x21, 0x7F, 16);
        HFile out = FileOpenById(0x300, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, file.data(), (u32)file.size()));
        FileClose(out);
        m_font = GrFontCreate(false, {16, 16});
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(0x300, name);
        GrFontAddRange(m_font, 0x21, 0x7F, name);
    }
    void TearDown() override {
        GrFontRelease(m_font);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }
    // Renders the one band of text; returns the band's level 0.
    std::vector<u8> Render(const std::u16string &text, u32 flags, FntDims *dims) {
        CIGrFont *font = IGrFontFromHandle(m_font);
        GrFontMetrics size;
        u32 count;
        IGrFontMeasure(font, &size, text.c_str(), text.c_str() + text.size(), 0xFFFFFFFF, flags, &count);
        m_bands.Init(16.0f, {0, 0, 0}, NO_CLIP, {size.maxWidth, size.height});
        const char16_t *pos = text.c_str();
        u32 pen = 0, minTop = 256, maxBottom = 0;
        EXPECT_TRUE(IGrFontRenderBand(font, &m_bands, 0, dims, text.c_str() + text.size(), &pos, &pen, flags,
                                      &minTop, &maxBottom));
        EXPECT_EQ(minTop, 0u);
        EXPECT_EQ(maxBottom, 16u);
        return std::vector<u8>(m_bands.GetLevels()[0], m_bands.GetLevels()[0] + dims->w * dims->h);
    }

    TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    PropContext *m_context = nullptr;
    HGrFont m_font = nullptr;
    CFntBand m_bands;
};

TEST_F(GrTextRenderTest, GlyphsAndLines) {
    FntDims dims;
    // "IL": I (columns 2..7 of its 10) at pen 0, buffer column 1 = text column 0.
    std::vector<u8> plain = Render(u"IL", 0, &dims);
    ASSERT_EQ(dims.w, 32u);
    EXPECT_EQ(plain[2 * dims.w + 1 + 2], 255) << "I's top bar";
    EXPECT_EQ(plain[2 * dims.w + 1 + 1], 0);
    // The hotkey underline covers exactly the glyph after the marker: T's
    // bottom row inks only its middle, so the line shows at both its ends.
    plain = Render(u"IT", 0, &dims);
    std::vector<u8> hot = Render(u"I_T", GR_TEXT_HOTKEY, &dims);
    u32 first = dims.w, last = 0;
    for (u32 x = 0; x < dims.w; ++x)
        if (hot[15 * dims.w + x] != plain[15 * dims.w + x]) {
            first = std::min(first, x);
            last = x;
        }
    EXPECT_EQ(last - first + 1, 10u) << "T's coded width";
    EXPECT_EQ(memcmp(hot.data(), plain.data(), 15 * dims.w), 0) << "only the bottom row differs";
    EXPECT_GT(first, 1u + 8);
    // Underline: the whole band row; strike-through: the middle row.
    // Underline and strike-through run to the band's last text column.
    std::vector<u8> under = Render(u"IL", GR_TEXT_UNDERLINE | GR_TEXT_STRIKE, &dims);
    FntDims bandDims;
    FntBandClip clip;
    i32 next;
    ASSERT_TRUE(m_bands.GetBand(0, &bandDims, &clip, &next));
    for (u32 x = 0; x < dims.w; ++x) {
        const u8 line = (i32)x < clip.x1 ? 255 : 0;
        EXPECT_EQ(under[15 * dims.w + x], line) << x;
        EXPECT_EQ(under[8 * dims.w + x], line) << x;
    }
}

TEST_F(GrTextRenderTest, ModelsOfOneAndSeveralBands) {
    CGrFontPageCache *cache = IGrFontFromHandle(m_font)->m_pageCache;
    struct Case {
        std::u16string text;
        u32 vertices, usedTexels;
    } cases[] = {
        // 1 band: a 128 x 32 page of which (16 + 4) AND NOT 3 rows are placed.
        {u"IL", 4, 32 * 20},
        // 25 box glyphs of 15 columns: 2 bands, placed as a whole 256 x 64 page.
        {std::u16string(25, u'\x4E00'), 8, 256 * 64},
    };
    // East Asian boxes from the font's second range.
    {
        const fontw::Bytes boxes = fontw::RangeFile(0x4E00, 0x4E01, 16);
        HFile out = FileOpenById(0x301, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(FileWrite(out, boxes.data(), (u32)boxes.size()));
        FileClose(out);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(0x301, name);
        GrFontAddRange(m_font, 0x4E00, 0x4E01, name);
    }
    for (const Case &c : cases) {
        const u32 freeBefore = cache->m_sheets.Count() ? cache->m_sheets[0]->m_alloc.m_freeTexels : 65536;
        HGrModel model = GrFontBuildModel(m_font, c.text.c_str(), (u32)c.text.size(), 16.0f, {0, 0, 0}, NO_CLIP,
                                          0xFFFFFFFF, 0);
        CIGrModel *ptr = IGrModelFromHandle(model);
        ASSERT_EQ(ptr->m_submodel.Count(), 1u);
        const CIGrGeoset *geoset = static_cast<const CIGrGeoset *>(IGrModelGetGeometry(ptr, 0));
        EXPECT_EQ(IGrGeosetGetVertexCount(geoset), c.vertices);
        EXPECT_EQ(IGrGeosetGetIndexCount(geoset), c.vertices * 3 / 2);
        ASSERT_EQ(cache->m_sheets.Count(), 1u);
        EXPECT_EQ(freeBefore - cache->m_sheets[0]->m_alloc.m_freeTexels, c.usedTexels);
        GrModelRelease(model);
        EXPECT_EQ(cache->m_sheets[0]->m_alloc.m_freeTexels, 65536u) << "the page returns to its sheet";
    }
}

TEST_F(GrTextRenderTest, EachEndOfFrameCountsTheSheetsTheFontPagesHold) {
    TimeSetLive();
    auto added = [] {
        const u32 before = GrPerfGetCounter(GR_COUNTER_FONT_PAGES, GR_PERIOD_CURRENT);
        GrFontEndFrame();
        return GrPerfGetCounter(GR_COUNTER_FONT_PAGES, GR_PERIOD_CURRENT) - before;
    };
    EXPECT_EQ(added(), 0u) << "no page yet";
    HGrModel model = GrFontBuildModel(m_font, u"IL", 2, 16.0f, {0, 0, 0}, NO_CLIP, 0xFFFFFFFF, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(added(), 1u);
    EXPECT_EQ(added(), 1u) << "counted again every frame";
    GrModelRelease(model);
    EXPECT_EQ(added(), IGrFontPageCacheSheetCount()) << "the sheet stays with the cache";
}

// Leaving a game trims the font caches by age: a glyph-page sheet that a
// text still shows stays however old; one no text has used for more than
// five minutes goes, and so does a range no text has looked up for as
// long. Text built afterwards gets a new sheet and loads its range again.
TEST_F(GrTextRenderTest, TrimmingDropsSheetsAndRangesUnusedForFiveMinutes) {
    TimeSetRealTime(TimeFromSeconds(1000), 5000);
    TimeSetReplay();
    GrFontEndFrame();
    const FntRange *range = IGrFontFromHandle(m_font)->m_ranges[0];
    HGrModel model = GrFontBuildModel(m_font, u"IL", 2, 16.0f, {0, 0, 0}, NO_CLIP, 0xFFFFFFFF, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(IGrFontPageCacheSheetCount(), 1u);
    TimeAdvance(FNT_RANGE_IDLE_MS + 1);
    GrFontEndFrame();
    GrFontTrimCaches();
    EXPECT_EQ(IGrFontPageCacheSheetCount(), 1u) << "the text still shows its page";
    EXPECT_EQ(range->state, (u32)FNT_RANGE_RELEASED) << "its glyphs are on the page; the range idles";
    GrModelRelease(model);
    TimeAdvance(FNT_RANGE_IDLE_MS);
    GrFontEndFrame();
    GrFontTrimCaches();
    EXPECT_EQ(IGrFontPageCacheSheetCount(), 1u) << "unused for exactly five minutes";
    TimeAdvance(1);
    GrFontEndFrame();
    GrFontTrimCaches();
    EXPECT_EQ(IGrFontPageCacheSheetCount(), 0u);
    model = GrFontBuildModel(m_font, u"IL", 2, 16.0f, {0, 0, 0}, NO_CLIP, 0xFFFFFFFF, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(IGrFontPageCacheSheetCount(), 1u);
    EXPECT_EQ(range->state, (u32)FNT_RANGE_LOADED);
    GrModelRelease(model);
    TimeSetLive();
}

} // namespace
