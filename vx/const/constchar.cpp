// Characters (professions, appearance choices, conditions, damage, factions,
// creature kinds, medals, weekly rotations), countries and states, account
// features and promotions, licence agreements and credits.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/const/constrows.h"

namespace {

// Answers lookups from tables fixed at compile time, many of them giving a text id rather than
// text. Plain arrays are read by index behind an assertion, while the appearance, code and licence
// tables are first reshaped from flat rows by constexpr builders, with static_asserts on row
// ranges, counts or order. The appearance conversions all go through AppearanceToChapter and
// AppearanceFromChapter, which walk the same per-chapter counts and so undo each other. The tables
// never change at run time; the only state carried between calls is the credits cursor, which the
// caller owns.
constexpr u32 s_charProfession[CHAR_PROFESSIONS] = {2040, 2041, 2042, 2043, 2044, 2045,
                                                    2046, 2047, 2048, 31548, 31549};
constexpr u32 s_charProfessionAbbrev[CHAR_PROFESSIONS] = {2049, 2050, 2051, 2052, 2053, 2054,
                                                          2055, 2056, 2057, 31553, 31554};
constexpr u32 s_charProfessionText2[CHAR_PROFESSIONS] = {2058, 2059, 2060, 2061, 2062, 2063,
                                                         2064, 2065, 2066, 31556, 34524};
// These values go up to 3, so they cannot be used as the chapter index of the appearance tables,
// which ends at 2.
constexpr u32 s_profChapter[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
constexpr u32 s_charCondition[CHAR_CONDITIONS] = {24968, 24970, 24972, 24974, 24976,
                                                  24978, 24980, 24982, 24984};
// Types 7 and 13 share text 2009 here and 2022 in s_charDamage2, so a text id does not lead back
// to a single damage type.
constexpr u32 s_charDamage[CHAR_DAMAGE_TYPES] = {2001, 2002, 2003, 2004, 2006, 2007, 2008,
                                                 2009, 2010, 2012, 2013, 2005, 2011, 2009};
constexpr u32 s_charDamage2[CHAR_DAMAGE_TYPES] = {2014, 2015, 2016, 2017, 2019, 2020, 2021,
                                                  2022, 2023, 2025, 2026, 2018, 2024, 2022};
constexpr u32 s_charFaction[CHAR_FACTIONS] = {27709, 27710, 27711, 95122};
constexpr u32 s_charKind[CHAR_KINDS] = {2039, 2028, 2038, 2035, 2036, 2033, 2031, 2037, 2029, 2030, 2032, 2034};
constexpr u32 s_charKindSlaying[CHAR_KINDS] = {2408, 2397, 2407, 2404, 2405, 2402,
                                               2400, 2406, 2398, 2399, 2401, 2403};
// Entry 0 only keeps the medal numbers aligned with the array. The ids of medals 2 and 3 are not
// in ascending order, so a name has to be looked up and cannot be computed from the first.
constexpr u32 s_charMissionMedal[CHAR_MISSION_MEDALS] = {TEXT_ID_NONE, 33633, 33635, 33634};

// Appearance choices [attribute][chapter][sex][profession - 1].
constexpr u32 APPEARANCE_PROFESSIONS = CHAR_PROFESSIONS - 1;
// One data row covers an attribute, a chapter and a sex; count[p] belongs to profession p + 1,
// because profession 0 has no choices.
struct AppearanceRow {
    u32 appearance;
    u32 chapter;
    u32 sex;
    u32 count[APPEARANCE_PROFESSIONS];
};
constexpr AppearanceRow s_appearanceData[] = {
#include "vx/const/data/appearance.inc"
};
struct AppearanceTable {
    u32 count[CHAR_APPEARANCES][CHAR_CREATION_CHAPTERS][CHAR_APPEARANCE_SEXES][APPEARANCE_PROFESSIONS];
};
// MakeAppearance uses these three fields as array indexes, so they are checked during compilation
// and a bad row in the data stops the build. The counts themselves and repeated rows are not
// checked.
constexpr bool AppearanceRowsValid() {
    for (const AppearanceRow &row : s_appearanceData) {
        if (row.appearance >= CHAR_APPEARANCES || row.chapter >= CHAR_CREATION_CHAPTERS ||
            row.sex >= CHAR_APPEARANCE_SEXES)
            return false;
        // Attributes 3 to 6 have no choices.
        if (row.appearance >= 3 && row.appearance <= 6)
            return false;
    }
    return true;
}
static_assert(AppearanceRowsValid());
// Spreads the rows into a table that can be indexed directly. A combination without a row keeps
// the count 0, and if two rows name the same combination the later one wins.
constexpr AppearanceTable MakeAppearance() {
    AppearanceTable out{};
    for (const AppearanceRow &row : s_appearanceData) {
        for (u32 p = 0; p < APPEARANCE_PROFESSIONS; ++p)
            out.count[row.appearance][row.chapter][row.sex][p] = row.count[p];
    }
    return out;
}
constexpr AppearanceTable s_appearance = MakeAppearance();

constexpr u32 s_appearanceTotalA[APPEARANCE_PROFESSIONS] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
constexpr u32 s_appearanceTotalB[APPEARANCE_PROFESSIONS] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
// Indexed by sex first and then by profession - 1, the reverse of the parameter order of
// ConstCharGetAppearanceTotalC.
constexpr u32 s_appearanceTotalC[CHAR_APPEARANCE_SEXES][APPEARANCE_PROFESSIONS] = {
    {26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
    {29, 29, 26, 32, 29, 28, 10, 10, 13, 11},
};

// No entry of the total tables above exceeds 32, so an index below its total passes this limit
// unchanged.
constexpr u32 APPEARANCE_COMBINED_LIMIT = 32;
// Professions whose choices all belong to the last chapter, whatever index.
constexpr bool LastChapterOnly(u32 profession) {
    return profession == 9 || profession == 10;
}

// Takes the counts of the earlier chapters off the index until it falls inside one. If chapters 0
// and 1 had 10 and 8 choices, index 12 would give index 2 of chapter 1, and index 20 would give
// index 2 of chapter 2. A chapter with count 0 is passed over, since no index is below 0.
u32 AppearanceToChapter(u32 appearance, u32 profession, u32 sex, u32 index, u32 *chapter) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(chapter);
    // This comes before the profession test, so an index of 40 becomes 0 for professions 9 and 10
    // as well.
    if (index >= APPEARANCE_COMBINED_LIMIT)
        index = 0;
    if (LastChapterOnly(profession)) {
        *chapter = CHAR_CREATION_CHAPTERS - 1;
        return index;
    }
    const auto &counts = s_appearance.count[appearance];
    // The loop leaves out the last chapter: whatever remains after the first two belongs to it and
    // is not compared with its count.
    for (u32 c = 0; c < CHAR_CREATION_CHAPTERS - 1; ++c) {
        u32 count = counts[c][sex][profession - 1];
        if (index < count) {
            *chapter = c;
            return index;
        }
        index -= count;
    }
    *chapter = CHAR_CREATION_CHAPTERS - 1;
    return index;
}

// The reverse of AppearanceToChapter: adds the counts of the chapters before the given one. With
// counts of 10 and 8, index 2 of chapter 2 becomes 2 + 10 + 8 = 20. The index is not compared with
// its chapter's count, so one that is too large runs into the range of the next chapter.
u32 AppearanceFromChapter(u32 appearance, u32 profession, u32 sex, u32 index, u32 chapter) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(chapter < 3);
    // The chapter is ignored for these professions, matching the other direction, which returns
    // their index without subtracting anything.
    if (LastChapterOnly(profession))
        return index;
    for (u32 c = 0; c < chapter; ++c)
        index += s_appearance.count[appearance][c][sex][profession - 1];
    return index;
}

// The position in the list is the week within the rotation, so inserting or removing an entry
// shifts the weeks that follow. With nine entries here and six in s_weeklyB, the same pair comes
// round again after 18 weeks.
constexpr u32 s_weeklyA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr u32 s_weeklyB[] = {28, 9, 14, 92, 6, 30};
// 154 days and 15 hours after the starting point of the minute count given in const.h. That
// starting point is a Monday and 154 days are 22 whole weeks, so the rotations change on Mondays
// at 15:00 UTC.
constexpr u32 WEEKLY_ORIGIN_MINUTES = 222660;
constexpr u32 MINUTES_PER_WEEK = 10080;

// Earlier times count as week 0, because the unsigned subtraction would otherwise wrap to a huge
// week number. Minute 232739 is still week 0 and 232740 begins week 1.
constexpr u32 WeekOf(u32 minutes) {
    return minutes < WEEKLY_ORIGIN_MINUTES ? 0 : (minutes - WEEKLY_ORIGIN_MINUTES) / MINUTES_PER_WEEK;
}

// Two letters and a terminating zero, so that a code can be handed out directly as a string.
struct CodeRow {
    char16_t code[3];
};
// Some codes occur twice; the forms send a country by its place in the
// list, so the list stays as it is.
constexpr char s_countryCodes[] =
    "AFALDZADARAUATBYBEBABRBGCACLCNCOCRHRCYCZDKECEGSVEEFOFIFRDEGIGRGLHKHUISINIDIEILITJPJOKPKRLVLBLILTLUMKMYMT"
    "MXMDMCMANLNZNOPKPEPHPLPTPRRORUSMSARSSGSKSIZAESSECHTWTHTRUMUAAEGBUSVAVEMEAOAGAMAWAZBSBHBDBBBZBJBMBOBWBN"
    "BFBIKHCMCVKYTDCGCUDJDMDOETFKFJGFPFGAGMGHGDGPGTGNGYHTANHNIRIQCIJMKZKEKWKGLALSLYMOMGMWMVMQMRMUYTMNMZMMNA"
    "NPANNCNINENGOMPAPGPYQARWLCSVSNSCSKSOLKKNLCVCSDSRPFTJTZAUTGTOTTTNTMTVUGUYUZVUVNYEZMZW";
constexpr char s_stateCodes[] = "ALAKASAZARCACZCOCTDEDCFLGAGUHIIDILINIAKSKYLAMEMPMDMAMIMNMSMOMTNENVNHNJNMNYNCNDOH"
                                "OKORPAPRRISCSDTNTXUTVTVIVAWAWVWIWYAEAAAPOt";
// Two letters for each entry plus the literal's terminating zero: 2 * 196 + 1 = 393 for the
// countries. A letter lost or added in an edit stops the build instead of shifting the codes after
// it.
static_assert(sizeof(s_countryCodes) == 2 * CONST_COUNTRIES + 1);
static_assert(sizeof(s_stateCodes) == 2 * CONST_STATES + 1);
// Entry i takes the letters at 2 * i and 2 * i + 1, so country 1 is "AL". N has to match the
// length of the string, which the assertions above ensure for both lists.
template <u32 N> constexpr ConstTable<CodeRow, N> MakeCodes(const char *codes) {
    ConstTable<CodeRow, N> out{};
    for (u32 i = 0; i < N; ++i)
        out.row[i] = {{(char16_t)codes[2 * i], (char16_t)codes[2 * i + 1], 0}};
    return out;
}
constexpr auto s_countryCode = MakeCodes<CONST_COUNTRIES>(s_countryCodes);
constexpr auto s_stateCode = MakeCodes<CONST_STATES>(s_stateCodes);
constexpr u32 s_countryNameData[] = {
#include "vx/const/data/countryname.inc"
};
// Names and codes are matched by position alone, so both country lists must be changed together.
static_assert(arrsize(s_countryNameData) == CONST_COUNTRIES);
// State names have consecutive text ids in the order of s_stateCodes: index 2, "AS", is named by
// text 40402. Reordering the codes alone would give states the wrong names.
constexpr u32 STATE_NAME_TEXT_BASE = 40400;

struct PromotionRow {
    u32 text;
    u32 image;
    u32 text2;
};
constexpr PromotionRow s_promotionData[] = {
#include "vx/const/data/promotion.inc"
};
constexpr auto s_promotionTable =
    ConstListBuild<ACCOUNT_PROMOTIONS>(s_promotionData, PromotionRow{TEXT_ID_NONE, 0, TEXT_ID_NONE});
constexpr auto &s_promotion = s_promotionTable.row;
// Codes for which the promotion dialog shows fixed images and texts of its
// own, whatever the promotion.
struct PromotionAlternative {
    u32 code;
    u32 image;
    u32 text2;
};
constexpr PromotionAlternative s_promotionAlternative[] = {
    {79, 207101, 79301}, {81, 207102, 79302}, {82, 207103, 79303},
};

struct EulaRow {
    u32 territory;
    u32 version;
    u32 fileId[CONST_EULA_LANGUAGES];
};
constexpr EulaRow s_eulaData[] = {
#include "vx/const/data/eula.inc"
};
// This checks only the number of rows. That each row stands at the index of its own territory is
// asserted by ConstEulaGet at run time.
static_assert(arrsize(s_eulaData) == CONST_TERRITORIES);
struct EulaPaths {
    ConstFilePath path[CONST_TERRITORIES][CONST_EULA_LANGUAGES];
};
// First of two steps: turns each file id into a path kept at the same territory and language
// position.
constexpr EulaPaths MakeEulaPaths() {
    EulaPaths out{};
    for (u32 t = 0; t < CONST_TERRITORIES; ++t) {
        for (u32 l = 0; l < CONST_EULA_LANGUAGES; ++l)
            out.path[t][l] = ConstFilePathOf(s_eulaData[t].fileId[l]);
    }
    return out;
}
constexpr EulaPaths s_eulaPaths = MakeEulaPaths();
struct EulaTable {
    ConstEula row[CONST_TERRITORIES];
};
// Second step: joins territory and version with the names held in s_eulaPaths, which therefore has
// to be defined before this table.
constexpr EulaTable MakeEula() {
    EulaTable out{};
    for (u32 t = 0; t < CONST_TERRITORIES; ++t) {
        out.row[t].territory = s_eulaData[t].territory;
        out.row[t].version = s_eulaData[t].version;
        for (u32 l = 0; l < CONST_EULA_LANGUAGES; ++l)
            out.row[t].file[l] = s_eulaPaths.path[t][l].name;
    }
    return out;
}
constexpr EulaTable s_eulaTable = MakeEula();
constexpr auto &s_eula = s_eulaTable.row;

constexpr ConstCredit s_credits[] = {
#include "vx/const/data/credits.inc"
};
static_assert(arrsize(s_credits) == CONST_CREDITS);
// ConstCreditsNext finds a category by binary search and then reads on row by row, so the rows
// must ascend by category. Equal neighbours are allowed, as a category may have several rows.
constexpr bool CreditsSorted() {
    for (u32 i = 1; i < CONST_CREDITS; ++i) {
        if (s_credits[i - 1].category > s_credits[i].category)
            return false;
    }
    return true;
}
static_assert(CreditsSorted());

// Packs four characters with the first in the lowest byte. The array size of 5 admits only
// literals of four characters and their terminator, and the cast to u8 keeps a negative char from
// spreading its sign over the higher bytes.
constexpr u32 Tag(const char (&text)[5]) {
    return (u32)(u8)text[0] | (u32)(u8)text[1] << 8 | (u32)(u8)text[2] << 16 | (u32)(u8)text[3] << 24;
}

} // namespace

u32 ConstCharGetProfessionName(u32 profession) {
    ASSERT(profession < arrsize(s_charProfession));
    return s_charProfession[profession];
}

u32 ConstCharGetProfessionAbbrev(u32 profession) {
    ASSERT(profession < arrsize(s_charProfessionAbbrev));
    return s_charProfessionAbbrev[profession];
}

u32 ConstCharGetProfessionText2(u32 profession) {
    ASSERT(profession < arrsize(s_charProfessionText2));
    return s_charProfessionText2[profession];
}

u32 ConstCharGetProfessionChapter(u32 profession) {
    ASSERT(profession < arrsize(s_profChapter));
    return s_profChapter[profession];
}

u32 ConstCharGetConditionName(u32 condition) {
    ASSERT(condition < arrsize(s_charCondition));
    return s_charCondition[condition];
}

u32 ConstCharGetDamageName(u32 damage) {
    ASSERT(damage < arrsize(s_charDamage));
    return s_charDamage[damage];
}

u32 ConstCharGetDamageName2(u32 damage) {
    ASSERT(damage < arrsize(s_charDamage));
    return s_charDamage2[damage];
}

u32 ConstCharGetFactionName(u32 faction) {
    ASSERT(faction < arrsize(s_charFaction));
    return s_charFaction[faction];
}

u32 ConstCharGetKindName(u32 kind) {
    ASSERT(kind < arrsize(s_charKind));
    return s_charKind[kind];
}

u32 ConstCharGetKindSlayingName(u32 kind) {
    ASSERT(kind < arrsize(s_charKindSlaying));
    return s_charKindSlaying[kind];
}

u32 ConstCharGetMedalName(u32 missionMedal) {
    // The none medal has no name, so callers have to test for it before asking.
    ASSERT(missionMedal != CHAR_MISSION_MEDAL_NONE);
    ASSERT(missionMedal < arrsize(s_charMissionMedal));
    return s_charMissionMedal[missionMedal];
}

// The characters are written here from the high byte down, while Tag starts at the low byte; these
// are the same two values that ConstCharIsNoneTag accepts.
bool ConstTeamTokenIsNeutral(u32 token) {
    return token == 0x6E6F6E63 || token == 0x6E6F6E6E; // 'nonc', 'nonn'
}

u32 ConstCharGetAppearanceCount(u32 appearance, u32 chapter, u32 profession, u32 sex) {
    ASSERT(appearance < CHAR_APPEARANCES);
    ASSERT(chapter < 3);
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex <= 1);
    // Attributes 3 to 6 are valid arguments and give 0. Professions count from 1, hence the shift.
    return s_appearance.count[appearance][chapter][sex][profession - 1];
}

u32 ConstCharGetAppearanceTotalA(u32 profession) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_appearanceTotalA[profession - 1];
}

u32 ConstCharGetAppearanceTotalB(u32 profession) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_appearanceTotalB[profession - 1];
}

u32 ConstCharGetAppearanceTotalC(u32 profession, u32 sex) {
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex <= 1);
    return s_appearanceTotalC[sex][profession - 1];
}

// Attribute 1 is converted with the counts of sex 0 for every character.
// ConstCharAppearanceFromChapterA must use the same counts, or an index would not survive the trip
// there and back.
u32 ConstCharAppearanceToChapterA(u32 profession, u32 index, u32 *chapter) {
    return AppearanceToChapter(1, profession, 0, index, chapter);
}

u32 ConstCharAppearanceToChapterB(u32 profession, u32 sex, u32 index, u32 *chapter) {
    ASSERT(sex <= 1);
    return AppearanceToChapter(2, profession, sex, index, chapter);
}

u32 ConstCharAppearanceToChapterC(u32 profession, u32 index, u32 *chapter) {
    return AppearanceToChapter(7, profession, 0, index, chapter);
}

u32 ConstCharAppearanceFromChapterA(u32 profession, u32 index, u32 chapter) {
    return AppearanceFromChapter(1, profession, 0, index, chapter);
}

u32 ConstCharAppearanceFromChapterB(u32 profession, u32 sex, u32 index, u32 chapter) {
    ASSERT(sex <= 1);
    return AppearanceFromChapter(2, profession, sex, index, chapter);
}

u32 ConstCharAppearanceFromChapterC(u32 profession, u32 index, u32 chapter) {
    return AppearanceFromChapter(7, profession, 0, index, chapter);
}

bool ConstCharIsNoneTag(u32 tag) {
    return tag == Tag("cnon") || tag == Tag("nnon");
}

u32 ConstCharGetIdValue(u32 id) {
    if (id < 8)
        return 28 + id;
    // An unknown id is logged rather than asserted, so the caller goes on with 38, a value no
    // valid id yields.
    LogMsg(1, "ConstCharGetIdValue: id %u out of range", id);
    return 38;
}

// The remainder makes the list repeat: week 1 gives 130, week 8 the last entry 128, and week 9 is
// back at 12.
u32 ConstCharGetWeeklyAOf(u32 minutes) {
    return s_weeklyA[WeekOf(minutes) % arrsize(s_weeklyA)];
}

u32 ConstCharGetWeeklyBOf(u32 minutes) {
    return s_weeklyB[WeekOf(minutes) % arrsize(s_weeklyB)];
}

u32 ConstCharGetWeeklyA() {
    return ConstCharGetWeeklyAOf(TimeGetMinutes());
}

u32 ConstCharGetWeeklyB() {
    return ConstCharGetWeeklyBOf(TimeGetMinutes());
}

// The result points into the static table, so it stays valid and is not to be freed.
const char16_t *ConstCountryGetCode(u32 index) {
    return index < CONST_COUNTRIES ? s_countryCode.row[index].code : nullptr;
}

const char16_t *ConstCountryGetName(u32 index) {
    return index < CONST_COUNTRIES ? TextEncodeId(s_countryNameData[index]) : nullptr;
}

const char16_t *ConstStateGetCode(u32 index) {
    return index < CONST_STATES ? s_stateCode.row[index].code : nullptr;
}

const char16_t *ConstStateGetName(u32 index) {
    return index < CONST_STATES ? TextEncodeId(STATE_NAME_TEXT_BASE + index) : nullptr;
}

// Several features share a name: 2 with 44, and 3 with 45. The texts of 4 and 5 run against the
// order of the ids. Features that are not listed give TEXT_ID_NONE, which callers must be ready
// for.
u32 ConstAccountFeatureGetName(u32 accountFeature) {
    ASSERT(accountFeature < ACCOUNT_FEATURES);
    switch (accountFeature) {
    case 1:
        return 2073;
    case 2:
    case 44:
        return 2074;
    case 3:
    case 45:
        return 2075;
    case 4:
        return 2077;
    case 5:
        return 2076;
    case 36:
        return 78987;
    default:
        return TEXT_ID_NONE;
    }
}

u32 ConstAccountPromotionGetText(u32 promotion) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    return s_promotion[promotion].text;
}

u32 ConstAccountPromotionGetImage(u32 promotion, u32 code) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    // The code is tried before the promotion's own row: 81 gives image 207102 for promotions 0 and
    // 9 alike, while a code outside the list falls through to the row.
    for (const PromotionAlternative &alt : s_promotionAlternative) {
        if (alt.code == code)
            return alt.image;
    }
    return s_promotion[promotion].image;
}

// Searches the same list in the same order as ConstAccountPromotionGetImage, so the image and the
// text shown for a code belong together.
u32 ConstAccountPromotionGetText2(u32 promotion, u32 code) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    for (const PromotionAlternative &alt : s_promotionAlternative) {
        if (alt.code == code)
            return alt.text2;
    }
    return s_promotion[promotion].text2;
}

const ConstEula *ConstEulaGet(u32 territory) {
    u32 index = territory;
    ASSERT(index < arrsize(s_eula));
    // Catches data rows that are out of order, which would otherwise hand out another territory's
    // agreement.
    ASSERT(s_eula[index].territory == index);
    return &s_eula[index];
}

// Returns one row per call. If the categories were 0, 0, 2, 2, asking for 2 would set the cursor
// to 3, return row 2, then row 3, then null. The caller must keep the category unchanged while it
// uses one cursor.
const ConstCredit *ConstCreditsNext(u32 category, u32 *cursor) {
    ASSERT(cursor);
    // The cursor holds one more than the next row; 0 starts the category.
    if (!*cursor) {
        u32 lo = 0;
        u32 hi = CONST_CREDITS;
        // Finds the first row whose category is not below the wanted one. Rows before lo are
        // always smaller and rows from hi on are not, so lo ends at the start of the category, or
        // where it would stand if it has no rows.
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (s_credits[mid].category < category)
                lo = mid + 1;
            else
                hi = mid;
        }
        *cursor = lo + 1;
    }
    u32 row = *cursor - 1;
    // The bound is tested first because the search ends at CONST_CREDITS for a category above all
    // others. The cursor is left alone here, so further calls keep returning null.
    if (row >= CONST_CREDITS || s_credits[row].category != category)
        return nullptr;
    ++*cursor;
    return &s_credits[row];
}
