// Colour ids, guild, hair and skin colours, costume sets and the composite
// model tables.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "vx/const/const.h"
#include "vx/const/constcolorchoice.h"
#include "vx/const/constrows.h"

namespace {

// The colour id is the row's index in s_colorId and is not stored, so rows must stay in id order.
// Each ConstColorId getter hands out one field of the row that ColorIdRowOf picks.
struct ColorIdRow {
    u32 argb;
    u32 argbLight;
    u32 nameText;
    ConstColorAdjust tint;
};
// The fixed bound rejects an extra row at compile time, but a missing row would be zero-filled
// without any error. Row 0 is the only one whose argb has zero alpha.
constexpr ColorIdRow s_colorId[COLOR_IDS] = {
    {0x00000000, 0xff606060, 2173, {0, 0, 0, 0, 0}},
    {0xff0000ff, 0xff99ccff, 2174, {0, 1, 3.89f, 0.59f, 1}},
    {0xffff0000, 0xffff9999, 2175, {0, 1, 0, 1.01f, 1}},
    {0xffffff00, 0xffffff99, 2176, {0, 1, 1.05f, 1.18f, 1.08f}},
    {0xff00ffff, 0xff99ffff, 2177, {0, 1, 3.0f, 0.73f, 1}},
    {0xffff00ff, 0xffff99ff, 2178, {0, 1, 4.68f, 0.66f, 1.09f}},
    {0xff00ff00, 0xff99ff99, 2179, {0, 1, 1.89f, 0.73f, 1}},
    {0xff606060, 0xffcccccc, 2180, {0, 1, 0, 0, 1}},
};

// Colour ids arrive with agent and item data from the servers: id 0 is
// logged and yields row 0; ids above the table count as the last id.
const ColorIdRow &ColorIdRowOf(u32 colorId) {
    if (!colorId)
        LogMsg(2, "Colour id 0 has no colour");
    // colorId is unsigned, so this one comparison covers every id past the end and the index stays
    // inside the table.
    return s_colorId[colorId < COLOR_IDS ? colorId : COLOR_IDS - 1];
}

// lowest and highest are the ends of the range from which ConstColorGuildGetTint works out the
// offset by brightness. The other four values are copied to the result unchanged.
struct GuildColorRow {
    u32 colorId;
    float scale;
    float hue;
    float saturation;
    float lightness;
    float lowest;
    float highest;
};
constexpr GuildColorRow s_guildColorData[] = {
#include "vx/const/data/guildcolor.inc"
};
constexpr auto GuildColorKey = [](const GuildColorRow &row) { return row.colorId; };
static_assert(ConstRowsValid<COLOR_COUNT_GUILD>(s_guildColorData, GuildColorKey));
// The lambda makes a neutral row for id i: scale, saturation and lightness 1, hue 0. Its lowest
// and highest are both 0, so the offset comes out as 0 at every brightness.
constexpr auto s_guildColorTable = ConstRowsBuild<COLOR_COUNT_GUILD>(
    s_guildColorData, GuildColorKey, [](u32 i) { return GuildColorRow{i, 1, 0, 1, 1, 0, 0}; });
constexpr auto &s_guildColor = s_guildColorTable.row;

// A slice of a flat list: entries first to first + count - 1. One run serves the entry lists of
// both sexes and the flag list, so these three lists must stay parallel; inserting an entry in one
// of them alone shifts the others out of step.
struct ColorRun {
    u32 first;
    u32 count;
};
template <u32 ENTRIES> struct ColorChoices {
    ColorRun info[CHAR_RACES][CHAR_PROFESSIONS];
    ConstTable<ConstColorEntry, ENTRIES> entries[CHAR_APPEARANCE_SEXES];
    ConstTable<u32, ENTRIES> flags;
};
template <u32 ENTRIES> constexpr bool RunsValid(const ColorRun (&info)[CHAR_RACES][CHAR_PROFESSIONS]) {
    for (const auto &race : info) {
        for (const ColorRun &run : race) {
            // Testing first on its own keeps ENTRIES - first from wrapping, and the sum first +
            // count is never formed because it could overflow. With 100 entries, {90, 10} passes
            // and {90, 11} fails; {0xffffffff, 2}, whose sum wraps to 1, fails too. An empty run
            // at first == ENTRIES is allowed.
            if (run.first > ENTRIES || run.count > ENTRIES - run.first)
                return false;
        }
    }
    return true;
}
constexpr ConstColorEntry IDENTITY_ENTRY = {{128, 64, 0, 64, 128}};

constexpr ColorRun s_hairInfo[CHAR_RACES][CHAR_PROFESSIONS] = {
#include "vx/const/data/hairinfo.inc"
};
constexpr ConstColorEntry s_hair0[] = {
#include "vx/const/data/haircolor0.inc"
};
constexpr ConstColorEntry s_hair1[] = {
#include "vx/const/data/haircolor1.inc"
};
constexpr u32 s_hairFlagData[] = {
#include "vx/const/data/hairflags.inc"
};
// The choice lookups add run.first to a list pointer with no bounds check of their own against the
// list, so they depend on this check and on the lists being built with the same CONST_HAIR_COLORS
// size.
static_assert(RunsValid<CONST_HAIR_COLORS>(s_hairInfo));
constexpr auto s_hairEntries0 = ConstListBuild<CONST_HAIR_COLORS>(s_hair0, IDENTITY_ENTRY);
constexpr auto s_hairEntries1 = ConstListBuild<CONST_HAIR_COLORS>(s_hair1, IDENTITY_ENTRY);
constexpr auto s_hairFlags = ConstListBuild<CONST_HAIR_COLORS>(s_hairFlagData, 0u);

constexpr ColorRun s_skinInfo[CHAR_RACES][CHAR_PROFESSIONS] = {
#include "vx/const/data/skininfo.inc"
};
constexpr ConstColorEntry s_skin0[] = {
#include "vx/const/data/skincolor0.inc"
};
constexpr ConstColorEntry s_skin1[] = {
#include "vx/const/data/skincolor1.inc"
};
constexpr u32 s_skinFlagData[] = {
#include "vx/const/data/skinflags.inc"
};
// Ties the skin runs to CONST_SKIN_COLORS in the same way; the run table and the list size have to
// change together.
static_assert(RunsValid<CONST_SKIN_COLORS>(s_skinInfo));
constexpr auto s_skinEntries0 = ConstListBuild<CONST_SKIN_COLORS>(s_skin0, IDENTITY_ENTRY);
constexpr auto s_skinEntries1 = ConstListBuild<CONST_SKIN_COLORS>(s_skin1, IDENTITY_ENTRY);
constexpr auto s_skinFlags = ConstListBuild<CONST_SKIN_COLORS>(s_skinFlagData, 0u);

const ConstColorEntry *ColorChoicesOf(const ColorRun (&s_colorInfo)[CHAR_RACES][CHAR_PROFESSIONS],
                                      const ConstColorEntry *sex0, const ConstColorEntry *sex1, u32 race, u32 sex,
                                      u32 profession, u32 *count) {
    // The table is passed as a reference to an array, which keeps its dimensions in the type; as a
    // plain pointer, arrsize could not give the race and profession bounds.
    ASSERT(race < arrsize(s_colorInfo));
    ASSERT(profession < arrsize(s_colorInfo[0]));
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(count);
    const ColorRun &run = s_colorInfo[race][profession];
    *count = run.count;
    // The result points into a static table: the caller does not own it and may read only *count
    // entries. A run with count 0 still gives a pointer, but nothing may be read through it.
    return (sex ? sex1 : sex0) + run.first;
}

// One body costume: a key for each profession and slot. Only the slot 0 key is compared when
// ConstCostumeFindBody searches for a set.
struct BodySet {
    u32 set;
    u32 value;
    u32 key[COSTUME_PROFESSIONS][COSTUME_BODY_SLOTS];
};
struct HatSet {
    u32 set;
    u32 value;
    u32 key[COSTUME_PROFESSIONS];
};
constexpr BodySet s_bodyData[] = {
#include "vx/const/data/costumebody.inc"
};
constexpr HatSet s_hatData[] = {
#include "vx/const/data/costumehat.inc"
};
// Sets are numbered from 1; row 0 of the tables holds set 1.
constexpr auto BodyKey = [](const BodySet &row) { return row.set - 1; };
// The subtraction is unsigned, so a row with set 0 would get the key 0xffffffff rather than a
// negative one.
constexpr auto HatKey = [](const HatSet &row) { return row.set - 1; };
static_assert(ConstRowsValid<COSTUME_BODY_COUNT>(s_bodyData, BodyKey));
static_assert(ConstRowsValid<COSTUME_HAT_COUNT>(s_hatData, HatKey));
// The lambda builds the default row for index i. It must fill in set as i + 1, since
// ConstCostumeFindBody returns that field and not the index. BodySet row{} leaves all keys 0.
constexpr auto s_bodyTable = ConstRowsBuild<COSTUME_BODY_COUNT>(s_bodyData, BodyKey, [](u32 i) {
    BodySet row{};
    row.set = i + 1;
    row.value = 44;
    return row;
});
// Hat defaults follow the body defaults: index 0 becomes set 1, with value 44 and all keys 0.
constexpr auto s_hatTable = ConstRowsBuild<COSTUME_HAT_COUNT>(s_hatData, HatKey, [](u32 i) {
    HatSet row{};
    row.set = i + 1;
    row.value = 44;
    return row;
});
constexpr auto &s_body = s_bodyTable.row;
constexpr auto &s_hat = s_hatTable.row;

// Indexed by item type. Types 0 to 2 give 8, one past the last of the eight components (0 to 7),
// so callers must test for it before passing the result to ConstCompositeGetLayout, which asserts
// on it.
constexpr u32 s_components[COMPOSITE_ITEM_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
// Indexed by blit id. Blits 3 to 5 have zero width and height, so code that divides by these sizes
// must check first.
constexpr ConstCompositeDims s_dims[MODEL_NUM_TEX_BLITIDS] = {{512, 256}, {512, 512}, {256, 128},
                                                             {0, 0},     {0, 0},     {0, 0}};
constexpr u32 s_format[MODEL_NUM_TEX_BLITIDS] = {15, 19, 19, 23, 23, 23};

// One rectangle per component: the placeholder cut of every blit.
constexpr ConstCompositeRect s_compositeRectsDefault[COMPOSITE_COMPONENTS] = {
    {0, 0, 128, 128},   {128, 0, 256, 128},   {256, 0, 384, 128},   {384, 0, 512, 128},
    {0, 128, 128, 256}, {128, 128, 256, 256}, {256, 128, 384, 256}, {384, 128, 512, 256},
};
// The rectangles of all components for one profession, sex and blit lie end to end in rects, and
// offset cuts them into components. The extra last offset marks the end of the last component, so
// no component needs a special case.
struct CompositeLayout {
    u32 profession;
    u32 sex;
    u32 blit;
    const ConstCompositeRect *rects;
    u32 offset[COMPOSITE_COMPONENTS + 1]; // component c holds rects offset[c] to offset[c + 1] - 1
};
constexpr CompositeLayout s_compositeLayoutData[] = {
#include "vx/const/data/compositelayout.inc"
};
// Offsets rising by one give each component exactly one rectangle: component 3 spans offsets 3 to
// 4, so its count is 1 and its rectangle is {384, 0, 512, 128}. The zero profession, sex and blit
// are not read for this row.
constexpr CompositeLayout s_compositeLayoutDefault = {0, 0, 0, s_compositeRectsDefault, {0, 1, 2, 3, 4, 5, 6, 7, 8}};
struct CompositeLayouts {
    const CompositeLayout *layout[CHAR_PROFESSIONS][CHAR_APPEARANCE_SEXES][MODEL_NUM_TEX_BLITIDS];
};
constexpr bool CompositeLayoutsValid() {
    for (const CompositeLayout &row : s_compositeLayoutData) {
        // These three fields are used as array indices in MakeCompositeLayouts, so they have to be
        // in range before that table is built.
        if (row.profession >= CHAR_PROFESSIONS || row.sex >= CHAR_APPEARANCE_SEXES ||
            row.blit >= MODEL_NUM_TEX_BLITIDS || !row.rects)
            return false;
        for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
            // Offsets may repeat, which means an empty component, but must not fall, or the
            // unsigned count in ConstCompositeGetLayout would wrap to a huge number. rects is a
            // bare pointer, so the last offset cannot be compared with the array's length here and
            // the data must keep the two in step.
            if (row.offset[c] > row.offset[c + 1])
                return false;
        }
    }
    return true;
}
static_assert(CompositeLayoutsValid());
constexpr CompositeLayouts MakeCompositeLayouts() {
    CompositeLayouts out{};
    // Every slot gets the default first, so a lookup never meets a null pointer for a combination
    // without a data row.
    for (auto &profession : out.layout) {
        for (auto &sex : profession) {
            for (auto &blit : sex)
                blit = &s_compositeLayoutDefault;
        }
    }
    // Data rows replace the defaults afterwards; if two rows name the same profession, sex and
    // blit, the later one wins. The table keeps pointers to the rows, not copies.
    for (const CompositeLayout &row : s_compositeLayoutData)
        out.layout[row.profession][row.sex][row.blit] = &row;
    return out;
}
constexpr CompositeLayouts s_compositeLayout = MakeCompositeLayouts();

} // namespace

// These start as the size of blit 2, 256 by 128. They are writable globals, and changing them does
// not alter what ConstCompositeGetDims returns.
u32 g_compositeBlitWidth = s_dims[2].width;
u32 g_compositeBlitHeight = s_dims[2].height;

void ConstColorIdGetArgb(u32 id, u32 *out) {
    ASSERT(out);
    *out = ColorIdRowOf(id).argb;
}

void ConstColorIdGetArgbLight(u32 id, u32 *out) {
    ASSERT(out);
    *out = ColorIdRowOf(id).argbLight;
}

// Never null, even for id 0 or an id past the table, because ColorIdRowOf always yields a row. The
// pointer stays valid for the life of the program.
const ConstColorAdjust *ConstColorIdGetTint(u32 id) {
    return &ColorIdRowOf(id).tint;
}

u32 ConstColorIdGetName(u32 id) {
    return ColorIdRowOf(id).nameText;
}

void ConstColorGuildGetTint(const ConstGuildColor &color, ConstColorAdjust *adjustment) {
    ASSERT(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    ASSERT(color.colorId < COLOR_COUNT_GUILD);
    ASSERT(adjustment);
    const GuildColorRow &row = s_guildColor[color.colorId];
    // Linear interpolation: brightness 0 gives lowest and the top step gives highest. With lowest
    // -10 and highest 30, a quarter of the way up gives -10 + 0.25 * 40 = 0. The casts come before
    // the division because integer division would give 0 for every step but the top one.
    adjustment->offset =
        row.lowest + (float)color.brightness / (float)(COLOR_COUNT_GUILD_BRIGHTNESS - 1) * (row.highest - row.lowest);
    adjustment->scale = row.scale;
    adjustment->hue = row.hue;
    adjustment->saturation = row.saturation;
    adjustment->lightness = row.lightness;
}

void ConstColorGuildGetTintPacked(u32 packed, ConstColorAdjust *adjustment) {
    // The packed form fits in one byte. This alone does not prove the colour id valid;
    // ConstColorGuildGetTint checks that after unpacking.
    ASSERT(packed < 256);
    ConstColorGuildGetTint(ConstColorGuildUnpack(packed), adjustment);
}

u32 ConstColorGuildPack(const ConstGuildColor &color) {
    ASSERT(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    ASSERT(color.colorId < COLOR_COUNT_GUILD);
    // Brightness is the low digit in base COLOR_COUNT_GUILD_BRIGHTNESS, so it must be below that
    // base or it would spill into the colour id. With a base of 16, colour 3 and brightness 5 pack
    // to 53, and unpacking gives 53 / 16 = 3 and 53 % 16 = 5.
    return color.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + color.brightness;
}

ConstGuildColor ConstColorGuildUnpack(u32 packed) {
    ASSERT(packed < 256);
    return {packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

const ConstColorEntry *ConstColorHairGetChoices(u32 race, u32 sex, u32 profession, u32 *count) {
    return ColorChoicesOf(s_hairInfo, s_hairEntries0.row, s_hairEntries1.row, race, sex, profession, count);
}

const ConstColorEntry *ConstColorSkinGetChoices(u32 race, u32 sex, u32 profession, u32 *count) {
    return ColorChoicesOf(s_skinInfo, s_skinEntries0.row, s_skinEntries1.row, race, sex, profession, count);
}

// index is a position in the whole flag list, not within a race's and profession's run; for the
// latter use ConstColorHairGetChoiceFlags.
u32 ConstColorHairGetFlags(u32 index) {
    const auto &s_flags = s_hairFlags.row;
    ASSERT(index < arrsize(s_flags));
    return s_flags[index];
}

namespace {

u32 ChoiceFlagsOf(const ColorRun (&s_colorInfo)[CHAR_RACES][CHAR_PROFESSIONS], const u32 *flags, u32 race,
                  u32 profession, u32 index) {
    ASSERT(race < arrsize(s_colorInfo));
    ASSERT(profession < arrsize(s_colorInfo[0]));
    const ColorRun &run = s_colorInfo[race][profession];
    // Checked against the run, not the list: a larger index could still be inside the list but
    // would read a flag outside this run.
    ASSERT(index < run.count);
    // For a run with first 40 and count 6, index 2 reads flags[42], which belongs to the entry at
    // index 2 of the array that ColorChoicesOf returns.
    return flags[run.first + index];
}

} // namespace

u32 ConstColorHairGetChoiceFlags(u32 race, u32 profession, u32 index) {
    return ChoiceFlagsOf(s_hairInfo, s_hairFlags.row, race, profession, index);
}

u32 ConstColorSkinGetChoiceFlags(u32 race, u32 profession, u32 index) {
    return ChoiceFlagsOf(s_skinInfo, s_skinFlags.row, race, profession, index);
}

u32 ConstColorSkinGetFlags(u32 index) {
    const auto &s_flags = s_skinFlags.row;
    ASSERT(index < arrsize(s_flags));
    return s_flags[index];
}

u32 ConstCostumeGetBodyValue(u32 set) {
    // Set 0 wraps to 0xffffffff in the unsigned subtraction, so this single test rejects both 0
    // and numbers past the last set.
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    return s_body[set - 1].value;
}

u32 ConstCostumeGetHatValue(u32 set) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    return s_hat[set - 1].value;
}

u32 ConstCostumeGetBodyKey(u32 set, u32 slot, u32 profession) {
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    ASSERT(slot < COSTUME_BODY_SLOTS);
    ASSERT(profession < COSTUME_PROFESSIONS);
    // The table is laid out by profession and then slot, the reverse of the parameter order.
    return s_body[set - 1].key[profession][slot];
}

u32 ConstCostumeGetHatKey(u32 set, u32 profession) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    ASSERT(profession < COSTUME_PROFESSIONS);
    return s_hat[set - 1].key[profession];
}

u32 ConstCostumeFindBody(u32 key, u32 profession) {
    ASSERT(profession < COSTUME_PROFESSIONS);
    // Scans in set order and returns the first match, so a key shared by several sets gives the
    // lowest set number. A result of 0 means no match; it is not a set number, and the costume
    // getters assert on it.
    for (const BodySet &row : s_body) {
        if (row.key[profession][0] == key)
            return row.set;
    }
    return 0;
}

u32 ConstCostumeFindHat(u32 key, u32 profession) {
    ASSERT(profession < COSTUME_PROFESSIONS);
    // Same search and same 0 for no match as for bodies, but a hat has a single key per
    // profession.
    for (const HatSet &row : s_hat) {
        if (row.key[profession] == key)
            return row.set;
    }
    return 0;
}

const ConstCompositeRect *ConstCompositeGetLayout(u32 profession, u32 sex, u32 blitId, u32 component, u32 *count) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(count);
    const CompositeLayout &layout = *s_compositeLayout.layout[profession][sex][blitId];
    *count = layout.offset[component + 1] - layout.offset[component];
    // With offsets 4 and 7 for a component, the count is 3 and the result points at rects[4]. When
    // the count is 0 the pointer must not be read.
    return layout.rects + layout.offset[component];
}

u32 ConstCompositeGetComponent(u32 type) {
    ASSERT(type < arrsize(s_components));
    return s_components[type];
}

const ConstCompositeDims *ConstCompositeGetDims(u32 blitId) {
    ASSERT(blitId < arrsize(s_dims));
    return &s_dims[blitId];
}

u32 ConstCompositeGetFormat(u32 blitId) {
    ASSERT(blitId < arrsize(s_format));
    return s_format[blitId];
}
