// Item tables, packed item colours and dye mixing.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"
#include "base/services/color.h"
#include "vx/const/const.h"
#include "vx/const/constrows.h"

namespace {

// Turns item ids and packed colours into constant table rows and colour adjustments. The tables
// are built at compile time from included data, so the lookups need no set-up or call order, and
// the row pointers they return stay valid for the whole run. For colours, ConstItemColorUnpack
// branches on the dyed flag: an undyed value is split into five bit fields, a dyed one goes to
// ConstItemColorMix. That looks up a single dye directly or averages up to four of them as RGB,
// and either way ends in ConstColorEntryToAdjustment.
constexpr float PI = 3.14159265358979f;

constexpr u32 s_itemAttributeData[] = {
#include "vx/const/data/itemattrib.inc"
};
constexpr auto s_itemAttributeTable = ConstListBuild<ITEM_ATTRIBUTES>(s_itemAttributeData, TEXT_ID_NONE);
constexpr auto &s_itemAttribute = s_itemAttributeTable.row;

constexpr ConstItemBook s_itemBookData[] = {
#include "vx/const/data/itembook.inc"
};
// Book rows carry their own number, which this key reads for both the compile-time check and the
// table build.
constexpr auto BookKey = [](const ConstItemBook &row) { return row.book; };
static_assert(ConstRowsValid<ITEM_BOOKS>(s_itemBookData, BookKey));
constexpr auto s_itemBookTable = ConstRowsBuild<ITEM_BOOKS>(s_itemBookData, BookKey, [](u32 i) {
    return ConstItemBook{i, 0, 0, TEXT_ID_NONE, 0, nullptr, nullptr};
});
constexpr auto &s_itemBook = s_itemBookTable.row;

// The colours of one material, indexed by colour number. The five bytes of an entry are offset,
// scale, hue, saturation and lightness, in the order ConstColorEntryToAdjustment reads them.
struct MaterialColors {
    u32 material;
    ConstColorEntry color[ITEM_COLORS];
};
constexpr MaterialColors s_materialColorData[] = {
#include "vx/const/data/materialcolor.inc"
};
constexpr auto MaterialKey = [](const MaterialColors &row) { return row.material; };
static_assert(ConstRowsValid<ITEM_MATERIALS>(s_materialColorData, MaterialKey));
constexpr auto s_materialColorTable =
    ConstRowsBuild<ITEM_MATERIALS>(s_materialColorData, MaterialKey, [](u32 i) {
        MaterialColors row{i, {}};
        // These bytes are the neutral entry: ConstColorEntryToAdjustment turns them into offset 0,
        // scale 1, hue 0, saturation 1 and lightness 1, so a filler row leaves a colour unchanged.
        for (ConstColorEntry &entry : row.color)
            entry = {{128, 64, 0, 64, 128}};
        return row;
    });
constexpr auto &s_materialColor = s_materialColorTable.row;

// Indexed by the same colour number as MaterialColors::color, so the two must keep the same order.
constexpr u32 s_itemColorName[ITEM_COLORS] = {2156, 2157, 2158, 2159, 2160, 2161, 2162,
                                              2163, 2164, 2165, 2166, 53231, 53649, 92318};

constexpr u32 s_itemDescriptionData[] = {
#include "vx/const/data/itemdesc.inc"
};
constexpr auto s_itemDescriptionTable = ConstListBuild<ITEM_DESCRIPTIONS>(s_itemDescriptionData, TEXT_ID_NONE);
constexpr auto &s_itemDescription = s_itemDescriptionTable.row;

constexpr ConstItemElement s_itemElementData[] = {
#include "vx/const/data/itemelement.inc"
};
constexpr auto s_itemElementTable =
    ConstListBuild<ITEM_ELEMENTS>(s_itemElementData, ConstItemElement{TEXT_ID_NONE, 0, 0});
constexpr auto &s_itemElement = s_itemElementTable.row;

constexpr ConstItemFormula s_itemFormulaData[] = {
#include "vx/const/data/itemformula.inc"
};
constexpr auto s_itemFormulaTable =
    ConstListBuild<ITEM_FORMULAS>(s_itemFormulaData, ConstItemFormula{0, 0, 0, 0, nullptr});
constexpr auto &s_itemFormula = s_itemFormulaTable.row;

struct StarterRow {
    u32 chapter;
    u32 type;
    u32 profession;
    u32 item;
    u32 second;
};
constexpr StarterRow s_starterData[] = {
#include "vx/const/data/itemstarter.inc"
};
// Both arrays are indexed by chapter - 1, then type, then profession.
struct StarterTable {
    u32 item[MISSION_CHAPTER_COUNT][ITEM_STARTER_TYPES][CHAR_PROFESSIONS];
    u32 second[MISSION_CHAPTER_COUNT][ITEM_STARTER_TYPES][CHAR_PROFESSIONS];
};
// Chapters count from 1 in the data. A chapter of 0 would wrap around when MakeStarters subtracts
// 1, so it is rejected here along with the values above each range.
constexpr bool StarterRowsValid() {
    for (const StarterRow &row : s_starterData) {
        if (!row.chapter || row.chapter > MISSION_CHAPTER_COUNT || row.type >= ITEM_STARTER_TYPES ||
            row.profession >= CHAR_PROFESSIONS)
            return false;
    }
    return true;
}
static_assert(StarterRowsValid());
// Combinations without a data row keep item 0 and second 0 from the value initialisation. If two
// rows name the same combination, the later one wins.
constexpr StarterTable MakeStarters() {
    StarterTable out{};
    for (const StarterRow &row : s_starterData) {
        out.item[row.chapter - 1][row.type][row.profession] = row.item;
        out.second[row.chapter - 1][row.type][row.profession] = row.second;
    }
    return out;
}
constexpr StarterTable s_starter = MakeStarters();

// The code lists the PvP item rows point to. PLACEHOLDER: item 0 asks for
// attribute 17 at level 9 (kind 633, value10 17, value8 9), then names
// attribute 3 at level 5 in a kind-1 word.
constexpr u32 s_pvpItemCodes0[] = {0x27901109, 0x00100305, 0xC0000000};

constexpr ConstItemPvpItem s_pvpItemData[] = {
#include "vx/const/data/itempvpitem.inc"
};
constexpr auto s_pvpItemTable = ConstListBuild<ITEM_PVP_ITEM_COUNT>(s_pvpItemData, ConstItemPvpItem{});
constexpr auto &s_pvpItem = s_pvpItemTable.row;

constexpr ConstItemPvpUnlock s_pvpUnlockData[] = {
#include "vx/const/data/itempvpunlock.inc"
};
constexpr auto s_pvpUnlockTable = ConstListBuild<ITEM_PVP_UNLOCK_COUNT>(s_pvpUnlockData, ConstItemPvpUnlock{});
constexpr auto &s_pvpUnlock = s_pvpUnlockTable.row;

// The five fields of a packed (undyed) item colour: {lowest bit, bits,
// lowest value, highest value}, and the step of one field unit.
struct PackedField {
    u32 shift;
    u32 bits;
    float min;
    float max;
};
constexpr PackedField s_packedField[5] = {
    {14, 2, -0.25f, 0.0f},         // offset
    {12, 2, 0.5f, 1.25f},          // scale
    {7, 5, 0.0f, 2 * PI},          // hue
    {2, 5, 0.0f, 2.214f},          // saturation
    {0, 2, 1.0f, 1.3f},            // lightness
};
struct PackedScales {
    float step[5];
};
// The divisor is the largest value the field can hold, so all bits set lands on the maximum. Scale
// has 2 bits over 0.5 to 1.25, which makes a step of 0.75 / 3 = 0.25, and 2 units mean 1.0.
constexpr PackedScales MakePackedScales() {
    PackedScales out{};
    for (u32 i = 0; i < 5; ++i)
        out.step[i] = (s_packedField[i].max - s_packedField[i].min) / (float)((1u << s_packedField[i].bits) - 1);
    return out;
}
constexpr PackedScales s_packedScale = MakePackedScales();

constexpr u32 DYES_MAX = 4;
// The highest dye number. It indexes MaterialColors::color, so it must stay below ITEM_COLORS.
constexpr u32 DYE_LAST = 13;

u8 ClampByte(i32 value) {
    return (u8)(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

u32 ConstItemGetAttributeText(u32 attribute) {
    ASSERT(attribute < ITEM_ATTRIBUTES);
    return s_itemAttribute[attribute];
}

const ConstItemBook *ConstItemGetBook(u32 book) {
    ASSERT(book < ITEM_BOOKS);
    return &s_itemBook[book];
}

const ConstColorEntry *ConstItemGetMaterialColor(u32 color, u32 material) {
    ASSERT(color < ITEM_COLORS);
    ASSERT(material < ITEM_MATERIALS);
    return &s_materialColor[material].color[color];
}

u32 ConstItemGetColorName(u32 color) {
    ASSERT(color < ITEM_COLORS);
    return s_itemColorName[color];
}

u32 ConstItemGetDescriptionText(u32 description) {
    ASSERT(description < ITEM_DESCRIPTIONS);
    return s_itemDescription[description];
}

const ConstItemElement *ConstItemGetElement(u32 element) {
    ASSERT(element < ITEM_ELEMENTS);
    return &s_itemElement[element];
}

const ConstItemFormula *ConstItemGetFormula(u32 formula) {
    ASSERT(formula < ITEM_FORMULAS);
    return &s_itemFormula[formula];
}

// Chapter counts from 1 as in the data. The parameters put profession before type, but the tables
// are indexed by type first. A caller that does not need the second value may pass null.
u32 ConstItemGetStarter(u32 chapter, u32 profession, u32 type, u32 *second) {
    ASSERT(chapter);
    ASSERT(chapter <= MISSION_CHAPTER_COUNT);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(type < ITEM_STARTER_TYPES);
    if (second)
        *second = s_starter.second[chapter - 1][type][profession];
    return s_starter.item[chapter - 1][type][profession];
}

const ConstItemPvpItem *ConstItemPvpGetItem(u32 index) {
    ASSERT(index < ITEM_PVP_ITEM_COUNT);
    return &s_pvpItem[index];
}

const ConstItemPvpUnlock *ConstItemPvpGetUnlock(u32 unlockIndex) {
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    return &s_pvpUnlock[unlockIndex];
}

// The two packed forms have different identity values, so the dyed flag must come from the same
// item as the colour.
bool ConstItemColorIsIdentity(u32 packed, u32 flags) {
    return flags & ITEM_FLAG_DYED ? packed == ITEM_COLOR_IDENTITY : packed == ITEM_COLOR_PACKED_IDENTITY;
}

// The material matters only for dyed items. Undyed colours are decoded from the packed bits alone.
void ConstItemColorUnpack(u32 packed, u32 flags, u32 material, ConstColorAdjust *adjustment) {
    ASSERT(adjustment);
    if (flags & ITEM_FLAG_DYED) {
        // An item marked dyed without a dye (server data may say so) is undyed.
        if (packed == ITEM_COLOR_IDENTITY)
            *adjustment = {0, 1, 0, 1, 1};
        else
            ConstItemColorMix(packed, material, adjustment);
        return;
    }
    float value[5];
    for (u32 i = 0; i < 5; ++i) {
        const PackedField &field = s_packedField[i];
        // Moves the field to bit 0 and masks off its neighbours; bits 16 and above are ignored.
        // For 0xE038 the units are 3, 2, 0, 14 and 0, which give offset 0, scale 1, hue 0,
        // saturation about 1 and lightness 1.
        u32 units = (packed >> field.shift) & ((1u << field.bits) - 1);
        value[i] = (float)units * s_packedScale.step[i] + field.min;
    }
    *adjustment = {value[0], value[1], value[2], value[3], value[4]};
}

// The identity value must be filtered out first, as ConstItemColorUnpack does. A material out of
// range is treated as material 1 instead of asserting.
void ConstItemColorMix(u32 packed, u32 material, ConstColorAdjust *adjustment) {
    ASSERT(packed != ITEM_COLOR_IDENTITY);
    ASSERT(adjustment);
    if (material >= ITEM_MATERIALS)
        material = 1;
    // A value up to 13 is one dye in the lowest nibble, so its table entry is used exactly,
    // without the rounding and the boosts of the mixing path below.
    if (packed <= DYE_LAST) {
        ConstColorEntryToAdjustment(s_materialColor[material].color[packed], adjustment);
        return;
    }
    u8 colors[DYES_MAX][3];
    u32 colorCount = 0;
    u32 sum0 = 0;
    u32 sum1 = 0;
    // Each nibble is one dye, lowest first. Nibbles of 0, 14 or 15 are skipped without counting,
    // so 0x0942 mixes dyes 2, 4 and 9. The limit of four keeps the writes inside colors.
    for (u32 rest = packed; rest && colorCount < DYES_MAX; rest >>= 4) {
        u32 dye = rest & 0xF;
        if (!dye || dye > DYE_LAST)
            continue;
        const ConstColorEntry &entry = s_materialColor[material].color[dye];
        ConstColorEntryToRgb(entry, colors[colorCount]);
        sum0 += entry.b[0];
        sum1 += entry.b[1];
        ++colorCount;
    }
    // Reached when no nibble names a dye, as in 0xEE. Returning the neutral adjustment also avoids
    // dividing by zero below.
    if (!colorCount) {
        *adjustment = {0, 1, 0, 1, 1};
        return;
    }
    // Averaging works per channel, so the blue-green-red order carries over.
    u8 average[3];
    ColorAverage(colorCount, &colors[0][0], average);
    float h, s, l;
    // ConstColorEntryToRgb stores blue first, so red is read from index 2 and blue from index 0.
    ColorRgbToHsl(average[2] / 255.0f, average[1] / 255.0f, average[0] / 255.0f, &h, &s, &l);
    ConstColorEntry mixed;
    mixed.b[0] = ClampByte((i32)(sum0 / colorCount));
    // The added 10 raises the scale by 10 * 4 / 256, about 0.16: a mean of 64 becomes 74, or 1.16
    // instead of 1.
    mixed.b[1] = ClampByte(10 + (i32)(sum1 / colorCount));
    mixed.b[2] = ClampByte(MathRoundToInt(h * 255.0f));
    // A saturation byte of 64 stands for 1.0, hence the quarter. The extra 0.1 lifts the mixed
    // colour: s = 0.5 gives 38.25, stored as 38, which is an adjustment of about 0.59.
    mixed.b[3] = ClampByte(MathRoundToInt((s + 0.1f) * 255.0f * 0.25f));
    mixed.b[4] = ClampByte(MathRoundToInt(l * 255.0f));
    ConstColorEntryToAdjustment(mixed, adjustment);
}

// Index 0 gives dye 9, and 1 to 7 give 2 to 8. A larger index gives 0, which the mixing loop skips
// as an empty nibble.
u32 ConstItemColorFromIndex(u32 index) {
    static constexpr u32 s_dyeOfIndex[] = {9, 2, 3, 4, 5, 6, 7, 8};
    return index < arrsize(s_dyeOfIndex) ? s_dyeOfIndex[index] : 0;
}

// Bytes 128, 64, 0, 64 and 128 are the neutral point. Hue is in radians, so byte 64 is a quarter
// turn, and scale and saturation run from 0 to just under 4.
void ConstColorEntryToAdjustment(const ConstColorEntry &entry, ConstColorAdjust *adjustment) {
    ASSERT(adjustment);
    adjustment->offset = ((float)entry.b[0] - 128.0f) / 255.0f;
    adjustment->scale = (float)entry.b[1] * 4.0f / 256.0f;
    adjustment->hue = (float)entry.b[2] * 2.0f * PI / 256.0f;
    adjustment->saturation = (float)entry.b[3] * 4.0f / 256.0f;
    adjustment->lightness = (float)entry.b[4] * 2.0f / 256.0f;
}

// Writes three bytes in blue, green, red order. Saturation is full from byte 64 upwards, and
// lightness is squeezed into 0.25 to 0.75, so byte 0 is not black and byte 255 is not white.
// Offset and scale play no part, which is why the mixing code averages them separately.
void ConstColorEntryToRgb(const ConstColorEntry &entry, u8 *rgb) {
    ASSERT(rgb);
    float h = (float)entry.b[2] / 255.0f;
    float s = MathMin((float)entry.b[3] / 64.0f, 1.0f);
    float l = (float)entry.b[4] / 510.0f + 0.25f;
    float r, g, b;
    ColorHslToRgb(h, s, l, &r, &g, &b);
    rgb[0] = ClampByte(MathRoundToInt(b * 255.0f));
    rgb[1] = ClampByte(MathRoundToInt(g * 255.0f));
    rgb[2] = ClampByte(MathRoundToInt(r * 255.0f));
}
