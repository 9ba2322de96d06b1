// The conversion tables shared by every converter of the image library, and
// their start-up checks.
#include "base/rtl/initorder.h"
#include "engine/gr/img/imgconv.h"

namespace {

// Computes the channel precision and alpha blend tables at compile time from their rounding rules,
// then spreads the results into the plain global arrays that the texel helpers index. One section
// list drives both the building and the checking of the precision table, so the two share a layout
// and a rule. The blend formula is written out separately in its builder and its check, and a
// change must reach both. A static object runs the checks before main and reports a mismatch
// through AssertFail.
struct PrecSection {
    u32 first;
    u32 out;
    u32 in;
};

// In table order; a section has 2^in entries.
constexpr PrecSection PREC_SECTIONS[] = {
    {IMG_PREC_4_TO_5, 5, 4}, {IMG_PREC_4_TO_6, 6, 4}, {IMG_PREC_4_TO_8, 8, 4}, {IMG_PREC_5_TO_4, 4, 5},
    {IMG_PREC_5_TO_6, 6, 5}, {IMG_PREC_5_TO_8, 8, 5}, {IMG_PREC_6_TO_4, 4, 6}, {IMG_PREC_6_TO_5, 5, 6},
    {IMG_PREC_6_TO_8, 8, 6}, {IMG_PREC_8_TO_4, 4, 8}, {IMG_PREC_8_TO_5, 5, 8}, {IMG_PREC_8_TO_6, 6, 8},
};

// The widths must differ: equal ones would reach ImgEqDn, whose rounding shift in - out - 1 would
// wrap. Widening 15 from 4 to 5 bits gives 30 + 1 = 31; narrowing 255 from 8 to 5 bits gives (255
// - 7 + 4) >> 3 = 31, so full scale stays full scale.
constexpr u32 PrecRule(u32 out, u32 in, u32 a) {
    return out > in ? ImgEqUp(out, in, a) : ImgEqDn(out, in, a);
}

// The struct wrapper lets a constexpr function return the array by value.
struct PrecTable {
    u32 entries[IMG_PREC_ENTRIES];
};

constexpr PrecTable BuildPrecTable() {
    PrecTable table = {};
    for (const PrecSection &section : PREC_SECTIONS) {
        for (u32 a = 0; a < (1u << section.in); ++a)
            table.entries[section.first + a] = PrecRule(section.out, section.in, a);
    }
    return table;
}

struct BlendTable {
    u32 rows[16][256];
};

constexpr BlendTable BuildBlendTable() {
    BlendTable table = {};
    for (u32 alpha = 0; alpha < 8; ++alpha) {
        for (u32 value = 0; value < 256; ++value) {
            table.rows[alpha][value] = (value * alpha + 8) / 15;
            // The upper row is the remainder, not its own rounding, so a pair of rows cannot
            // exceed the value. For value 1, row 7 holds (7 + 8) / 15 = 1 and row 8 holds 0; the
            // formula applied to row 8 would also give 1. ImgBlendTexel relies on this when it
            // adds packed channels without clamping: a sum above 255 would carry into the next
            // channel.
            table.rows[15 - alpha][value] = value - table.rows[alpha][value];
        }
    }
    return table;
}

constexpr PrecTable PREC_TABLE = BuildPrecTable();
constexpr BlendTable BLEND_TABLE = BuildBlendTable();

// Ties the last section, with its 256 entries, to the table size; gaps or overlaps between earlier
// sections are not detected here.
static_assert(PREC_SECTIONS[arrsize(PREC_SECTIONS) - 1].first + 256 == IMG_PREC_ENTRIES);

// The assertion text of each section's rule.
const char *PrecRuleText(u32 out, u32 in) {
    // The key puts the input width in the tens and the output width in the units, so 8 to 5 bits
    // is 85. A new section needs a case here too.
    switch (in * 10 + out) {
    case 45:
        return "g_imgPrecTable[offset] == EQ_UP(5, 4, a)";
    case 46:
        return "g_imgPrecTable[offset] == EQ_UP(6, 4, a)";
    case 48:
        return "g_imgPrecTable[offset] == EQ_UP(8, 4, a)";
    case 54:
        return "g_imgPrecTable[offset] == EQ_DN(4, 5, a)";
    case 56:
        return "g_imgPrecTable[offset] == EQ_UP(6, 5, a)";
    case 58:
        return "g_imgPrecTable[offset] == EQ_UP(8, 5, a)";
    case 64:
        return "g_imgPrecTable[offset] == EQ_DN(4, 6, a)";
    case 65:
        return "g_imgPrecTable[offset] == EQ_DN(5, 6, a)";
    case 68:
        return "g_imgPrecTable[offset] == EQ_UP(8, 6, a)";
    case 84:
        return "g_imgPrecTable[offset] == EQ_DN(4, 8, a)";
    case 85:
        return "g_imgPrecTable[offset] == EQ_DN(5, 8, a)";
    case 86:
        return "g_imgPrecTable[offset] == EQ_DN(6, 8, a)";
    }
    AssertFail("No valid case for switch variable 'section'", __FILE__, __LINE__);
}

} // namespace

// An array cannot be initialised from another array, so the macros list each element: 5 * 64 + 6 *
// 8 = 368 per group, and three groups make 1104.
const u32 g_imgPrecTable[IMG_PREC_ENTRIES] = {
#define E(i) PREC_TABLE.entries[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
#define E368(i) E64(i), E64(i + 64), E64(i + 128), E64(i + 192), E64(i + 256), E8(i + 320), E8(i + 328), \
    E8(i + 336), E8(i + 344), E8(i + 352), E8(i + 360)
    E368(0), E368(368), E368(736),
#undef E368
#undef E64
#undef E8
#undef E
};

const u32 g_alphaBlendTable[16][256] = {
#define ROW(r) {ROW64(r, 0), ROW64(r, 64), ROW64(r, 128), ROW64(r, 192)}
#define ROW64(r, i) ROW8(r, i), ROW8(r, i + 8), ROW8(r, i + 16), ROW8(r, i + 24), ROW8(r, i + 32), \
    ROW8(r, i + 40), ROW8(r, i + 48), ROW8(r, i + 56)
#define ROW8(r, i) V(r, i), V(r, i + 1), V(r, i + 2), V(r, i + 3), V(r, i + 4), V(r, i + 5), V(r, i + 6), V(r, i + 7)
#define V(r, i) BLEND_TABLE.rows[r][i]
    ROW(0), ROW(1), ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),
    ROW(8), ROW(9), ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15),
#undef V
#undef ROW8
#undef ROW64
#undef ROW
};

const u32 g_alphaExpandTable[16] = {
    0x00000000, 0x11000000, 0x22000000, 0x33000000, 0x44000000, 0x55000000, 0x66000000, 0x77000000,
    0x88000000, 0x99000000, 0xAA000000, 0xBB000000, 0xCC000000, 0xDD000000, 0xEE000000, 0xFF000000,
};

void ImgAlphaCheckTables(const u32 (*blendTable)[256], const u32 *expandTable) {
    for (u32 alpha = 0; alpha < 8; ++alpha) {
        for (u32 value = 0; value < 256; ++value) {
            if (blendTable[alpha][value] != (value * alpha + 0x8) / 0xf)
                AssertFail("g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf", __FILE__, __LINE__);
            // The lower row was compared with the formula just above, so it can serve as the
            // reference for its complement; eight passes cover all sixteen rows.
            if (blendTable[0xf - alpha][value] != value - blendTable[alpha][value])
                AssertFail("g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]",
                           __FILE__, __LINE__);
        }
    }
    for (u32 alpha = 0; alpha < 16; ++alpha) {
        if (expandTable[alpha] != 0x11000000 * alpha)
            AssertFail("g_alphaExpandTable[alpha] == 0x11000000 * alpha", __FILE__, __LINE__);
    }
}

void ImgPrecCheckTable(const u32 *precTable) {
    for (const PrecSection &section : PREC_SECTIONS) {
        for (u32 a = 0; a < (1u << section.in); ++a) {
            u32 offset = section.first + a;
            if (precTable[offset] != PrecRule(section.out, section.in, a))
                AssertFail(PrecRuleText(section.out, section.in), __FILE__, __LINE__);
        }
    }
}

namespace {

// Runs the table checks once before main, after every converter registered.
struct CImgTableCheck {
    CImgTableCheck() {
        ImgAlphaCheckTables();
        ImgPrecCheckTable();
    }
};

// The tables are constant-initialised, so they are already filled when this constructor runs.
CImgTableCheck s_tableCheck VX_INIT_PRIORITY(VX_INIT_ENGINE + 1);

} // namespace
