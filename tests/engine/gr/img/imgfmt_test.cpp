/*
 * Checks the image format queries against hand-written expectations: names, sizes, flags, block
 * dims, channel masks, lookup by masks and single-colour conversion. One table row per format
 * number fixes the properties, and separate case lists fix masks and converted values. Two sweeps
 * then feed the functions into each other: masks that were read out must find their format again,
 * and packed values must survive a trip through ARGB 8888. The death tests cover the argument
 * checks, which end the process with exit code 1 and a message naming the failed condition.
 */
#include "engine/gr/img/imgfmt.h"

#include <gtest/gtest.h>

#include "base/rtl/str.h"

namespace {

// Expected properties of one format. The flags are compared as a whole word, so an extra or
// missing classification bit fails as well.
struct FormatRow {
    u32 format;
    const char16_t *name;
    // Bits per pixel, averaged over the block for DXT formats: an 8-byte DXT1 block holds 16
    // texels, 64 / 16 = 4, and a 16-byte DXT5 block gives 128 / 16 = 8.
    u32 bits;
    // Not derived from the alpha mask: XRGB 8888 expects 8 here, although the mask test below
    // expects its alpha mask to be 0.
    u32 alphaBits;
    u32 flags;
};

// Rows stand in the order of the format constants, since the test uses the row index as the format
// number. A new format needs its row at the matching place.
const FormatRow s_table[] = {
    {GR_FORMAT_ARGB8888, u"ARGB 8888", 32, 8, 0x0B2}, {GR_FORMAT_XRGB8888, u"XRGB 8888", 32, 8, 0x012},
    {GR_FORMAT_ARGB4444, u"ARGB 4444", 16, 4, 0x0B2}, {GR_FORMAT_ARGB1555, u"ARGB 1555", 16, 1, 0x072},
    {GR_FORMAT_RGB888, u"RGB 888", 24, 0, 0x012},     {GR_FORMAT_RGB565, u"RGB 565", 16, 0, 0x012},
    {GR_FORMAT_RGB555, u"RGB 555", 16, 0, 0x012},     {GR_FORMAT_R32F, u"R 32F", 32, 0, 0x100},
    {GR_FORMAT_AL88, u"AL 88", 16, 8, 0x1A4},         {GR_FORMAT_AL44, u"AL 44", 8, 4, 0x1A4},
    {GR_FORMAT_AL8, u"AL 8", 8, 8, 0x1A4},            {GR_FORMAT_L8, u"L 8", 8, 0, 0x104},
    {GR_FORMAT_A8, u"A 8", 8, 8, 0x0A2},              {GR_FORMAT_P8, u"P 8", 8, 1, 0x078},
    {GR_FORMAT_VU88, u"VU 88", 16, 0, 0x400},         {GR_FORMAT_DXT1, u"DXT1", 4, 1, 0x071},
    {GR_FORMAT_DXT2, u"DXT2", 8, 4, 0x0B1},           {GR_FORMAT_DXT3, u"DXT3", 8, 4, 0x0B1},
    {GR_FORMAT_DXT4, u"DXT4", 8, 4, 0x0B1},           {GR_FORMAT_DXT5, u"DXT5", 8, 4, 0x0B1},
    {GR_FORMAT_DXTA, u"DXTA", 4, 4, 0x0A1},           {GR_FORMAT_DXTL, u"DXTL", 8, 0, 0x011},
    {GR_FORMAT_DXTN, u"DXTN", 8, 0, 0x201},
};

TEST(ImgFmt, TableOfFormats) {
    // Fatal on purpose: the loop below indexes the table up to GR_FORMATS and would read past its
    // end if a row were missing.
    ASSERT_EQ(arrsize(s_table), (size_t)GR_FORMATS);
    for (u32 i = 0; i < GR_FORMATS; ++i) {
        const FormatRow &row = s_table[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.format, i);
        EXPECT_EQ(StrCmp(ImgFmtGetName(i), row.name), 0);
        EXPECT_EQ(ImgFmtGetBitsPerPixel(i), row.bits);
        EXPECT_EQ(ImgFmtGetAlphaBits(i), row.alphaBits);
        EXPECT_EQ(ImgFmtClassify(i), row.flags);
        ImgDims block;
        u32 size = (row.flags & IMG_FMT_COMPRESSED) ? 4 : 1;
        // The function fills the caller's struct and returns a reference to that same object, so
        // the addresses are compared as well as the contents.
        EXPECT_EQ(&ImgFmtGetBlockDims(block, i), &block);
        EXPECT_EQ(block.x, size);
        EXPECT_EQ(block.y, size);
    }
}

// Luminance formats carry their luminance mask in the red field, and AL 8 uses the same 0xFF for
// red and alpha because both share one byte. Formats without integer channels, such as R 32F, P 8
// and DXT5, give four zero masks.
TEST(ImgFmt, Masks) {
    struct Case {
        u32 format;
        ImgFmtMasks masks;
    } cases[] = {
        {GR_FORMAT_ARGB8888, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {GR_FORMAT_XRGB8888, {0xFF, 0xFF00, 0xFF0000, 0}},
        {GR_FORMAT_ARGB4444, {0xF, 0xF0, 0xF00, 0xF000}},
        {GR_FORMAT_ARGB1555, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {GR_FORMAT_RGB888, {0xFF, 0xFF00, 0xFF0000, 0}},
        {GR_FORMAT_RGB565, {0x1F, 0x7E0, 0xF800, 0}},
        {GR_FORMAT_RGB555, {0x1F, 0x3E0, 0x7C00, 0}},
        {GR_FORMAT_R32F, {0, 0, 0, 0}},
        {GR_FORMAT_AL88, {0, 0, 0xFF, 0xFF00}},
        {GR_FORMAT_AL44, {0, 0, 0xF, 0xF0}},
        {GR_FORMAT_AL8, {0, 0, 0xFF, 0xFF}},
        {GR_FORMAT_L8, {0, 0, 0xFF, 0}},
        {GR_FORMAT_A8, {0, 0, 0, 0xFF}},
        {GR_FORMAT_P8, {0, 0, 0, 0}},
        {GR_FORMAT_VU88, {0, 0xFF00, 0xFF, 0}},
        {GR_FORMAT_DXT5, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        ImgFmtMasks m;
        EXPECT_EQ(&ImgFmtGetMasks(m, c.format), &m);
        EXPECT_EQ(m.blue, c.masks.blue);
        EXPECT_EQ(m.green, c.masks.green);
        EXPECT_EQ(m.red, c.masks.red);
        EXPECT_EQ(m.alpha, c.masks.alpha);
    }
}

// The second argument chooses between luminance and colour formats, so the RGB 565 masks find
// nothing when it is true. GR_FORMATS means no match. All-zero masks also give it, although
// several formats report such masks.
TEST(ImgFmt, FindByMasks) {
    EXPECT_EQ(ImgFmtFindByMasks({0x1F, 0x7E0, 0xF800, 0}, false), GR_FORMAT_RGB565);
    EXPECT_EQ(ImgFmtFindByMasks({0x1F, 0x7E0, 0xF800, 0}, true), GR_FORMATS);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0xFF, 0xFF}, true), GR_FORMAT_AL8);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0xFF, 0}, true), GR_FORMAT_L8);
    // Table order: XRGB 8888 comes before RGB 888, which has the same masks.
    EXPECT_EQ(ImgFmtFindByMasks({0xFF, 0xFF00, 0xFF0000, 0}, false), GR_FORMAT_XRGB8888);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0, 0xFF}, false), GR_FORMAT_A8);
    EXPECT_EQ(ImgFmtFindByMasks({0xFF, 0xFF00, 0xFF0000, 0xFF000000}, true), GR_FORMATS);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0, 0}, false), GR_FORMATS);

    // Every packed format is found from its own masks, except RGB 888.
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        u32 flags = ImgFmtClassify(f);
        // RGB 888 is left out because its masks lead to XRGB 8888, as checked above.
        if (!(flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) || f == GR_FORMAT_RGB888)
            continue;
        ImgFmtMasks m;
        ImgFmtGetMasks(m, f);
        EXPECT_EQ(ImgFmtFindByMasks(m, (flags & IMG_FMT_PACKED_LUMINANCE) != 0), f) << f;
    }
}

// Narrowing keeps the top bits of a channel: alpha 0x80 becomes 1 in ARGB 1555, but 0x7F becomes
// 0. Widening repeats the bits, so 0x8F84 in ARGB 4444 becomes 0x88FF8844. A missing alpha reads
// as opaque and a missing colour as white. Luminance is the mean of the three colours: 0x30, 0x60
// and 0x90 give 0x60, which with alpha 0x80 makes 0x86 in AL 44.
TEST(ImgFmt, ConvertColorExamples) {
    struct Case {
        // Destination comes before source, as in the call.
        u32 dest, source, value, expected;
    } cases[] = {
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80FF0000, 0xFC00},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7FFF0000, 0x7C00},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xFF808080, 0x8410},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFF102030, 0x20},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFF000001, 0x00}, // mean truncated
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0, 0xFF000000},
        {GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0x40, 0x40FFFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0xF800, 0xFFFF0000},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0x07E0, 0xFF00FF00},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0x7FFF, 0x00FFFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0x8F84, 0x88FF8844},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0x80FF8040, 0x8F84},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x5A, 0x5A5A5A5A},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL88, 0x805A, 0x805A5A5A},
        {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x5A, 0xFF5A5A5A},
        {GR_FORMAT_AL44, GR_FORMAT_ARGB8888, 0x80306090, 0x86},
        {GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0x80306090, 0x60},
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0x80306090, 0x80},
        {GR_FORMAT_AL88, GR_FORMAT_AL44, 0x3C, 0x33CC},
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x12345678, 0x345678},
        {GR_FORMAT_RGB555, GR_FORMAT_RGB565, 0xFFFF, 0x7FFF},
        {GR_FORMAT_RGB565, GR_FORMAT_RGB555, 0x8000, 0x0000}, // the unused bit is ignored
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImgFmtConvertColor(c.dest, c.source, c.value), c.expected)
            << c.dest << " <- " << c.source << " " << std::hex << c.value;
}

// Through ARGB 8888 and back, every value of a packed format of up to 16 bits
// comes back unchanged (bits outside the fields aside).
TEST(ImgFmt, ConvertColorRoundTrips) {
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        // The 16-bit limit keeps the sweep to at most 65536 values and the shift for the count
        // below 32.
        if (!(ImgFmtClassify(f) & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) ||
            ImgFmtGetBitsPerPixel(f) > 16)
            continue;
        ImgFmtMasks m;
        ImgFmtGetMasks(m, f);
        // Bits outside the masks cannot come back: in RGB 555 the fields are 0x7FFF, so 0x8000 is
        // expected to return as 0.
        u32 fields = m.blue | m.green | m.red | m.alpha;
        u32 count = 1u << ImgFmtGetBitsPerPixel(f);
        // Counted and checked once per format, so that a broken conversion gives one failure
        // instead of thousands.
        u32 failures = 0;
        for (u32 v = 0; v < count; ++v) {
            u32 argb = ImgFmtConvertColor(GR_FORMAT_ARGB8888, f, v);
            if (ImgFmtConvertColor(f, GR_FORMAT_ARGB8888, argb) != (v & fields))
                ++failures;
        }
        EXPECT_EQ(failures, 0u) << ImgFmtGetBitsPerPixel(f) << "-bit format " << f;
    }
}

// GR_FORMATS is the first invalid number, so these calls test the exact bound. Conversion checks
// its two arguments separately, and the message tells which one was rejected.
TEST(ImgFmtDeathTest, FormatOutOfRange) {
    ImgDims dims;
    ImgFmtMasks masks;
    EXPECT_EXIT(ImgFmtClassify(GR_FORMATS), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtGetBitsPerPixel(99), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtGetAlphaBits(GR_FORMATS), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtGetBlockDims(dims, GR_FORMATS), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtGetMasks(masks, GR_FORMATS), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtGetName(GR_FORMATS), testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(ImgFmtConvertColor(GR_FORMATS, GR_FORMAT_ARGB8888, 0), testing::ExitedWithCode(1),
                "destFormat < GR_FORMATS");
    EXPECT_EXIT(ImgFmtConvertColor(GR_FORMAT_ARGB8888, GR_FORMATS, 0), testing::ExitedWithCode(1),
                "sourceFormat < GR_FORMATS");
}

// DXT1 and P 8 are valid format numbers but carry neither packed flag, so they pass the range
// check and fail the next one. The expected text is a regular expression, hence the escaped
// brackets and bar.
TEST(ImgFmtDeathTest, ConvertColorNeedsPackedFormats) {
    EXPECT_EXIT(ImgFmtConvertColor(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0), testing::ExitedWithCode(1),
                "s_flags\\[destFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
    EXPECT_EXIT(ImgFmtConvertColor(GR_FORMAT_ARGB8888, GR_FORMAT_P8, 0), testing::ExitedWithCode(1),
                "s_flags\\[sourceFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
}

} // namespace
