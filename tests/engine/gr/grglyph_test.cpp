/*
 * Tests the run-length glyph coding and what is built on it: parsing, drawing, hashing and
 * histograms, on glyphs spelled out in nibbles or made by the font writer. CFntRle gets its bounds
 * from Init before spans or pixels are read, and its End is compared with the data after a glyph
 * has been read to the last pixel. Damaged data has to fail by return value. The later tests hold
 * the writer to the sizes the coding can carry and read the sample font with the same reader.
 */
#include "engine/gr/grglyph.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/font_writer.h"
#include "tests/support/sample_font.h"

namespace {

// Every pixel of the glyph at data[0], read pixel by pixel.
std::vector<u8> Decode(const fontw::Bytes &data, CFntRle *out = nullptr) {
    CFntRle rle;
    EXPECT_TRUE(rle.Init(data.data(), data.data() + data.size()));
    std::vector<u8> pixels;
    u8 value;
    while (rle.NextPixel(&value))
        pixels.push_back(value);
    // The reader is handed back after its last pixel, so that callers can check where End stands.
    if (out)
        *out = rle;
    return pixels;
}

fontw::Bytes Nibbles(std::initializer_list<u32> nibbles) {
    fontw::NibbleWriter w;
    for (u32 n : nibbles)
        w.Nibble(n);
    return w.Out();
}

// A glyph is top, width - 1, height - 1, a type and its spans. A header number above 7 takes two
// nibbles, with its low three bits in the first: 10, 2 is 2 + 2 * 8 = 18, so width 19. Types 0 and
// 15 are runs that alternate between 0 and 255, starting with 0 or 255, and a run nibble n below
// 15 stands for n + 1 pixels. Type 1 gives levels, 3 being 141, and its level 15 is followed by a
// run.
TEST(GrGlyph, DecodesCodingTypes) {
    struct Case {
        const char *name;
        fontw::Bytes data;
        std::vector<u8> pixels;
    } cases[] = {
        // top 0, width 1, height 1, type, spans
        {"type 15 one pixel", Nibbles({0, 0, 0, 15, 0}), {255}},
        {"type 0 one pixel", Nibbles({0, 0, 0, 0, 0}), {0}},
        {"levels and run", Nibbles({0, 3, 0, 1, 3, 3, 15, 1}), {141, 141, 255, 255}},
        {"alternating runs", Nibbles({0, 4, 0, 0, 1, 2}), {0, 0, 255, 255, 255}},
        // width 19 as the small number [11, 2]; one run [15, 3] of 19
        {"long run", Nibbles({0, 10, 2, 0, 15, 15, 3}), std::vector<u8>(19, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.data), c.pixels);
    }
    // Run [15, 15, 0] is 31 pixels.
    CFntRle rle;
    // A run nibble of 15 adds 15 and goes on to the next one: 15 + 15 + 0 + 1 = 31.
    const fontw::Bytes run31 = Nibbles({0, 14, 3, 0, 15, 15, 15, 0});
    ASSERT_TRUE(rle.Init(run31.data(), run31.data() + run31.size()));
    EXPECT_EQ(rle.m_width, 31u);
    // Init has already loaded the first span, so its count is there before anything is read.
    EXPECT_EQ(rle.m_spanCount, 31u);
}

TEST(GrGlyph, RoundTripsWriterGlyphsAndAlignsToBytes) {
    for (bool antialias : {false, true})
        for (u32 ch : {u32('A'), u32('_'), 0x4E00u}) {
            SCOPED_TRACE(ch);
            const fontw::Glyph g = fontw::MakeGlyph(ch, 16, antialias);
            const fontw::Bytes data = fontw::EncodeAll({g});
            CFntRle rle;
            EXPECT_EQ(Decode(data, &rle), g.pixels);
            EXPECT_EQ(rle.m_top, g.top);
            EXPECT_EQ((u32)(rle.End() - data.data()), (u32)data.size());
        }
    // Two 1 x 1 glyphs of five nibbles each: the second starts on byte 3.
    const fontw::Bytes two = fontw::EncodeAll({{0, 1, 1, {255}}, {2, 1, 1, {0}}});
    ASSERT_EQ(two.size(), 6u);
    FntGlyph glyph;
    // Parse returns the bytes the glyph takes up, here five nibbles rounded up to 3, which gives
    // the offset of the next glyph. A return of 0 means failure.
    EXPECT_EQ(FntGlyphParse(two.data(), 6, 0, 7, &glyph), 3u);
    EXPECT_EQ(glyph.rangeIndex, 7u);
    EXPECT_EQ(FntGlyphParse(two.data(), 6, 3, 7, &glyph), 3u);
    EXPECT_EQ(FntGlyphGetTop(glyph, two.data(), 6), 2u);
    const FntGlyphSize size = FntGlyphGetSize(glyph, two.data(), 6);
    EXPECT_EQ(size.width, 1u);
    EXPECT_EQ(size.height, 1u);
}

TEST(GrGlyph, SpansAndSkip) {
    const fontw::Bytes data = Nibbles({0, 4, 0, 0, 1, 2}); // 0 0 255 255 255
    CFntRle rle;
    ASSERT_TRUE(rle.Init(data.data(), data.data() + data.size()));
    u8 value;
    u32 count;
    // The skip stops inside the first run of two, so the next span is the one pixel left of it.
    ASSERT_TRUE(rle.Skip(1));
    ASSERT_TRUE(rle.NextSpan(&value, &count));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(rle.NextSpan(&value, &count));
    EXPECT_EQ(value, 255);
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(rle.NextSpan(&value, &count));
    ASSERT_TRUE(rle.Init(data.data(), data.data() + data.size()));
    // Six is one more than the glyph's five pixels: the skip fails and leaves nothing to read.
    EXPECT_FALSE(rle.Skip(6));
    EXPECT_EQ(rle.m_remaining, 0u);
}

TEST(GrGlyph, CorruptGlyphsFailWithinBounds) {
    struct Case {
        const char *name;
        fontw::Bytes data;
    } cases[] = {
        {"empty", {}},
        {"header cut", Nibbles({0, 3})},
        {"unknown type", Nibbles({0, 0, 0, 7, 0})},
        {"spans cut", Nibbles({0, 4, 0, 0, 1})},
        {"run overruns glyph", Nibbles({0, 1, 0, 15, 5})},
        {"long run cut", Nibbles({0, 14, 3, 15, 15, 15})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of just the bytes, so ASan sees any read past them.
        std::vector<u8> bytes(c.data);
        FntGlyph glyph;
        if (bytes.empty()) {
            CFntRle rle;
            EXPECT_FALSE(rle.Init(bytes.data(), bytes.data()));
            continue;
        }
        EXPECT_EQ(FntGlyphParse(bytes.data(), (u32)bytes.size(), 0, 0, &glyph), 0u);
        CFntHist hist;
        EXPECT_FALSE(hist.Build(bytes.data(), bytes.data() + bytes.size()));
    }
}

TEST(GrGlyph, DrawClipsAndUnites) {
    // 3 x 2 glyph at top 1: rows {255 0 255} {0 255 0}.
    const fontw::Bytes data = fontw::EncodeAll({{1, 3, 2, {255, 0, 255, 0, 255, 0}}});
    FntGlyph glyph = {};
    u8 buffer[4 * 4];
    memset(buffer, 0, sizeof(buffer));
    buffer[0] = 100; // union keeps the larger value
    // Top 1 places the glyph on buffer rows 1 and 2, and row 0 keeps its 100.
    FntGlyphDraw(glyph, data.data(), (u32)data.size(), buffer, 4, {0, 0, 4, 4});
    const u8 whole[16] = {100, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(buffer, whole, 16));
    // Columns 1..2 of line rows 2..3: dest addresses column 1 on row 2.
    memset(buffer, 7, sizeof(buffer));
    // The rectangle is left, top, right, bottom, the last two excluded. Of the glyph only its
    // second row, 0 255 0, falls inside: column 1 raises buffer[0] to 255, and column 2, a 0,
    // leaves the 7 next to it.
    FntGlyphDraw(glyph, data.data(), (u32)data.size(), buffer, 4, {1, 2, 3, 4});
    const u8 clipped[16] = {255, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(0, memcmp(buffer, clipped, 16));
}

TEST(GrGlyph, HashChainsCollisions) {
    CFntHash hash;
    // Sizes round up to a power of two so that a mask can pick the bucket: 100 gives 128 buckets
    // and mask 127.
    hash.SetSize(100);
    EXPECT_EQ(hash.m_mask, 127u);
    EXPECT_EQ(hash.Find(0x41), nullptr);
    FntGlyph proto = {};
    proto.offset = 10;
    hash.Insert(0x41, proto);
    proto.offset = 20;
    hash.Insert(0x41 + 128, proto);
    // Both characters fall in bucket 0x41. The newcomer takes the bucket's own slot, and the older
    // entry moves to the first slot behind the 128 buckets, index 128, linked through next.
    ASSERT_EQ(hash.Count(), 129u);
    EXPECT_EQ(hash.m_entries[0x41].ch, 0x41u + 128);
    EXPECT_EQ(hash.m_entries[0x41].next, 128u);
    EXPECT_EQ(hash.m_entries[128].ch, 0x41u);
    EXPECT_EQ(hash.Find(0x41)->offset, 10u);
    EXPECT_EQ(hash.Find(0x41 + 128)->offset, 20u);
    EXPECT_EQ(hash.Find(0x42), nullptr);
    EXPECT_EQ(hash.Find(0x41 + 256), nullptr);
    // Character 0 falls in an empty bucket, which must not pass for an entry of that character.
    EXPECT_EQ(hash.Find(0), nullptr);
    u32 ch = 0, seen = 0;
    for (FntGlyph *e = hash.Next(nullptr, &ch); e; e = hash.Next(e, &ch))
        seen += ch;
    EXPECT_EQ(seen, 0x41u + 0x41 + 128);
    hash.SetSize(64);
    EXPECT_EQ(hash.m_mask, 63u);
}

TEST(GrGlyph, HistogramPercentileAndMode) {
    CFntHist hist;
    const fontw::Bytes data = fontw::EncodeAll({{0, 4, 1, {0, 141, 141, 255}}, {0, 2, 1, {255, 255}}});
    ASSERT_TRUE(hist.Build(data.data(), data.data() + data.size()));
    EXPECT_EQ(hist.m_counts[0], 1u);
    EXPECT_EQ(hist.m_counts[141], 2u);
    EXPECT_EQ(hist.m_counts[255], 3u);
    EXPECT_EQ(hist.Mode(0, 255), 255u);
    EXPECT_EQ(hist.Mode(142, 254), 142u); // all equal (zero): the lowest
    // No pixel has a value from 2 to 100, so the low bound comes back.
    EXPECT_EQ(hist.Percentile(2, 100, 50), 2u);
    // Six pixels: 50% is 3, past 0 (1) and 141 (2): the value 255.
    EXPECT_EQ(hist.Percentile(0, 255, 50), 255u);
    // 40% of six is 2.4; value 0 covers 1 pixel and 141 brings the total to 3, so 141 is the
    // answer.
    EXPECT_EQ(hist.Percentile(0, 255, 40), 141u);
    memset(hist.m_counts, 0, sizeof(hist.m_counts));
    hist.m_counts[10] = 50000000;
    hist.m_counts[20] = 50000000;
    // 60% of 100 million pixels is 60 million, past the 50 million at value 10. The product 100
    // million * 60 doesn't fit in 32 bits: wrapped, it would ask for about 17 million and give 10.
    EXPECT_EQ(hist.Percentile(0, 255, 60), 20u);
}

} // namespace

// The glyph coding holds top, width - 1 and height - 1 up to 127 each: the
// writer makes glyphs up to 128 rows and columns that read back whole, and
// refuses larger ones rather than writing a size cut to its low bits.
namespace {

TEST(FontWriter, RefusesGlyphsTheCodingCannotHold) {
    const fontw::Glyph largest{127, 128, 128, std::vector<uint8_t>(128 * 128, 255)};
    const fontw::Bytes data = fontw::EncodeAll({largest});
    ASSERT_FALSE(data.empty());
    CFntRle rle;
    EXPECT_EQ(Decode(data, &rle), largest.pixels);
    EXPECT_EQ(rle.m_top, 127u);
    EXPECT_EQ(rle.m_width, 128u);
    EXPECT_EQ(rle.m_height, 128u);

    // Each glyph is one past a single limit: 129 rows, 129 columns, top 128.
    const fontw::Glyph refused[] = {
        {0, 2, 129, std::vector<uint8_t>(2 * 129, 255)},
        {0, 129, 2, std::vector<uint8_t>(129 * 2, 255)},
        {128, 2, 2, std::vector<uint8_t>(4, 255)},
    };
    for (const fontw::Glyph &g : refused) {
        SCOPED_TRACE(g.top * 1000000 + g.width * 1000 + g.height);
        EXPECT_TRUE(fontw::EncodeAll({g}).empty());
        EXPECT_TRUE(fontw::EncodeAll({largest, g}).empty()) << "no file with a glyph left out";
    }
    // Whole range files: boxes as high as the line.
    EXPECT_FALSE(fontw::RangeFile(0x4E00, 0x4E02, 128).empty());
    EXPECT_TRUE(fontw::RangeFile(0x4E00, 0x4E02, 129).empty());
}

} // namespace

// The committed sample font, read glyph by glyph with the engine's reader:
// every glyph whole, inside its line, and the ranges the pictures rely on
// there (ASCII and Latin-1 whole, most of the East Asian sample), with ink.
TEST(GrGlyph, TheSampleFontReadsWholeAndCoversItsRanges) {
    const fontw::SampleGlyphs &font = fontw::SampleFont();
    // With no glyphs the loop below would check nothing and pass, so an empty font stops the test
    // here.
    ASSERT_FALSE(font.empty()) << "the sample font file";
    for (const auto &[height, glyphs] : font) {
        SCOPED_TRACE(testing::Message() << "line height " << height);
        for (const fontw::SampleRange &range : fontw::SAMPLE_FONT_RANGES) {
            u32 present = 0, inked = 0;
            for (u32 ch = range.first; ch <= range.last; ++ch) {
                const auto glyph = glyphs.find(ch);
                if (glyph == glyphs.end())
                    continue;
                ++present;
                SCOPED_TRACE(testing::Message() << "U+" << std::hex << ch);
                CFntRle rle;
                const std::vector<u8> pixels = Decode(glyph->second, &rle);
                EXPECT_EQ(pixels.size(), (size_t)rle.m_width * rle.m_height);
                EXPECT_EQ(rle.End(), glyph->second.data() + glyph->second.size()) << "bytes after the glyph";
                EXPECT_LE(rle.m_top + rle.m_height, height) << "ink outside the line";
                bool ink = false; // a pixel at least half covered
                for (u8 p : pixels)
                    ink = ink || p >= 141;
                inked += ink;
            }
            const u32 count = range.last - range.first + 1;
            if (range.first < 0x100) {
                EXPECT_EQ(present, count) << "Latin range from U+" << std::hex << range.first;
                EXPECT_GE(inked, count - 1) << "one faint mark at most: the no-break space, the grave accent";
            } else {
                // Doubling the left side keeps the half in whole numbers: at least half the range
                // is present, and at least half of those glyphs have ink.
                EXPECT_GE(present * 2, count) << "East Asian range from U+" << std::hex << range.first;
                EXPECT_GE(inked * 2, present);
            }
        }
    }
}
