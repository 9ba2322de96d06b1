// Skills, attributes, titles, heroes, effects, auras, glows, markers, feats
// and streaks: the rows, and the few functions that compute with them.
#include <cstddef>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "vx/const/const.h"
#include "vx/const/constrows.h"

// Serves the compiled-in game tables and the few calculations made on them. Most tables start as a
// data file included as a list of rows, which is checked for bad keys and then expanded so that
// the row for id i sits at position i. The lookup functions can therefore index directly with an
// id, and they hand out pointers into constant data that live as long as the program. The
// attribute list adds a sorted index, which the profession iterator searches. The asserts that
// follow stop the build when a struct size or a listed offset shifts.
static_assert(sizeof(ConstSkill) == 160);
static_assert(offsetof(ConstSkill, flags) == 16);
static_assert(offsetof(ConstSkill, profession) == 40);
static_assert(offsetof(ConstSkill, relatedSkill) == 44);
static_assert(offsetof(ConstSkill, small52) == 52);
static_assert(offsetof(ConstSkill, energyIndex) == 53);
static_assert(offsetof(ConstSkill, adrenaline) == 56);
static_assert(offsetof(ConstSkill, recharge) == 76);
static_assert(offsetof(ConstSkill, value88) == 88);
static_assert(offsetof(ConstSkill, scale1) == 92);
static_assert(offsetof(ConstSkill, scale2) == 100);
static_assert(offsetof(ConstSkill, distance) == 108);
static_assert(offsetof(ConstSkill, effect) == 116);
static_assert(offsetof(ConstSkill, iconFileId) == 140);
static_assert(offsetof(ConstSkill, conciseText) == 156);
static_assert(sizeof(ConstAttrib) == 20 && sizeof(ConstHeroClientData) == 24 && sizeof(ConstEffect) == 16);
static_assert(sizeof(ConstAura) == 12 && sizeof(ConstGlow) == 8 && sizeof(ConstNpcBang) == 16);
static_assert(sizeof(ConstFeat) == 16 && sizeof(ConstStreakClass) == 16);

namespace {

// Carries no key field, unlike the rows of the other data files, so its position in the list is
// its streak index.
struct StreakPair {
    u32 first;
    u32 id;
};

constexpr ConstSkill s_skillData[] = {
#include "vx/const/data/skill.inc"
};
// The check and the build below share this one function, so the key that was validated is the key
// a row is stored under.
constexpr auto SkillKey = [](const ConstSkill &row) { return row.skillId; };
// ConstRowsBuild stores rows without looking for repeats; without this check the later of two rows
// with the same id would silently replace the earlier one.
static_assert(ConstRowsValid<CONST_SKILLS>(s_skillData, SkillKey));
// A skill absent from the data file gets a row that is zero except for its id, so skillId equals
// the position in every row.
constexpr auto s_skillTable = ConstRowsBuild<CONST_SKILLS>(s_skillData, SkillKey, [](u32 i) {
    ConstSkill row{};
    row.skillId = i;
    return row;
});
// A reference to the array itself keeps its length in the type, which the arrsize bounds checks
// below depend on.
constexpr auto &s_skill = s_skillTable.row;

// Indexed by cost index, not by cost: indexes 0 to 10 give the same number, but 11 gives 15 and 12
// gives 25. The last entry is -1, so the element type has to be signed and callers must expect a
// negative value.
constexpr i32 s_energyTable[CONST_ENERGY_COSTS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};

constexpr ConstAttrib s_attribData[] = {
#include "vx/const/data/attrib.inc"
};
constexpr auto AttribKey = [](const ConstAttrib &row) { return row.attribute; };
static_assert(ConstRowsValid<CHAR_ATTRIBS>(s_attribData, AttribKey));
// Placeholder attributes get the profession CHAR_PROFESSION_NONE_ATTRIB. They still take part in
// the sorted index below, grouped under that value.
constexpr auto s_attribTable = ConstRowsBuild<CHAR_ATTRIBS>(s_attribData, AttribKey, [](u32 i) {
    return ConstAttrib{CHAR_PROFESSION_NONE_ATTRIB, i, TEXT_ID_NONE, TEXT_ID_NONE, 0};
});
constexpr auto &s_attrib = s_attribTable.row;

// The attribute ids ordered by profession, and by attribute id within one
// profession: a stable order the attribute lists of the interface rely on.
constexpr ConstTable<u8, CHAR_ATTRIBS> MakeAttribIndex() {
    // An insertion sort evaluated by the compiler. With professions 2, 1, 2 for attributes 0, 1,
    // 2, attribute 1 moves ahead of 0 and attribute 2 stays last, giving 1, 0, 2.
    ConstTable<u8, CHAR_ATTRIBS> out{};
    for (u32 i = 0; i < CHAR_ATTRIBS; ++i) {
        u32 j = i;
        for (; j > 0; --j) {
            const ConstAttrib &prev = s_attrib[out.row[j - 1]];
            // Stops at the first entry that belongs before attribute i. Within one profession the
            // earlier entries have lower ids, so equal professions never swap.
            if (prev.profession < s_attrib[i].profession ||
                (prev.profession == s_attrib[i].profession && prev.attribute < s_attrib[i].attribute))
                break;
            out.row[j] = out.row[j - 1];
        }
        // Ids are stored in a byte, so CHAR_ATTRIBS must not exceed 256.
        out.row[j] = (u8)i;
    }
    return out;
}
constexpr auto s_attribIndex = MakeAttribIndex();

constexpr ConstTitleClientData s_titleData[] = {
#include "vx/const/data/title.inc"
};
constexpr auto TitleKey = [](const ConstTitleClientData &row) { return row.title; };
static_assert(ConstRowsValid<CONST_TITLES>(s_titleData, TitleKey));
constexpr auto s_titleTable = ConstRowsBuild<CONST_TITLES>(
    s_titleData, TitleKey, [](u32 i) { return ConstTitleClientData{i, TEXT_ID_NONE}; });
constexpr auto &s_titleClientData = s_titleTable.row;

constexpr ConstHeroClientData s_heroData[] = {
#include "vx/const/data/hero.inc"
};
constexpr auto HeroKey = [](const ConstHeroClientData &row) { return row.hero; };
static_assert(ConstRowsValid<CONST_HEROES>(s_heroData, HeroKey));
constexpr auto s_heroTable = ConstRowsBuild<CONST_HEROES>(
    s_heroData, HeroKey, [](u32 i) { return ConstHeroClientData{i, 0, 0, TEXT_ID_NONE, 0, 0}; });
constexpr auto &s_heroClientData = s_heroTable.row;

constexpr ConstEffect s_effectData[] = {
#include "vx/const/data/effect.inc"
};
constexpr auto EffectKey = [](const ConstEffect &row) { return row.effect; };
static_assert(ConstRowsValid<CONST_EFFECTS>(s_effectData, EffectKey));
// The placeholder's last field holds 100 in its top byte and zero below, that is 0x64000000; the
// aura placeholder does the same.
constexpr auto s_effectTable = ConstRowsBuild<CONST_EFFECTS>(
    s_effectData, EffectKey, [](u32 i) { return ConstEffect{i, 0, 0, 100u << 24}; });
constexpr auto &s_effect = s_effectTable.row;

constexpr ConstAura s_auraData[] = {
#include "vx/const/data/aura.inc"
};
constexpr auto AuraKey = [](const ConstAura &row) { return row.aura; };
static_assert(ConstRowsValid<CONST_AURAS>(s_auraData, AuraKey));
constexpr auto s_auraTable =
    ConstRowsBuild<CONST_AURAS>(s_auraData, AuraKey, [](u32 i) { return ConstAura{i, 0, 100u << 24}; });
constexpr auto &s_aura = s_auraTable.row;

// Written out in place without a key check. ConstGlowGet goes by position, so each row's first
// value must be kept equal to its position by hand.
constexpr ConstGlow s_glow[CONST_GLOWS] = {
    {0, {148, 94, 0}, 0},    {1, {0, 148, 64}, 0},    {2, {0, 0, 192}, 0},   {3, {0, 128, 0}, 0},
    {4, {128, 0, 128}, 0},   {5, {192, 0, 0}, 0},     {6, {167, 135, 233}, 0}, {7, {0, 200, 200}, 0},
    {8, {181, 142, 132}, 0}, {9, {247, 247, 140}, 0}, {10, {0, 96, 96}, 0},
};

constexpr ConstNpcBang s_npcBangData[] = {
#include "vx/const/data/npcbang.inc"
};
constexpr auto NpcBangKey = [](const ConstNpcBang &row) { return row.index; };
static_assert(ConstRowsValid<CONST_NPC_BANGS>(s_npcBangData, NpcBangKey));
constexpr auto s_npcBangTable = ConstRowsBuild<CONST_NPC_BANGS>(
    s_npcBangData, NpcBangKey, [](u32 i) { return ConstNpcBang{i, {0, 0, 0}}; });
constexpr auto &s_npcBang = s_npcBangTable.row;

constexpr ConstFeat s_featDataRows[] = {
#include "vx/const/data/feat.inc"
};
constexpr auto FeatKey = [](const ConstFeat &row) { return row.feat; };
static_assert(ConstRowsValid<CONST_FEATS>(s_featDataRows, FeatKey));
constexpr auto s_featTable = ConstRowsBuild<CONST_FEATS>(
    s_featDataRows, FeatKey, [](u32 i) { return ConstFeat{i, 0, TEXT_ID_NONE, 10}; });
constexpr auto &s_featData = s_featTable.row;

constexpr ConstStreakClass s_streakData[] = {
#include "vx/const/data/streak.inc"
};
// Streak classes have no key, so the order in the data file is the index, and inserting a row in
// the middle renumbers those after it. A short list is padded with the fill row; a list that is
// too long stops the build.
constexpr auto s_streakTable =
    ConstListBuild<CONST_STREAK_CLASSES>(s_streakData, ConstStreakClass{0x80, 1.0f, 0, 0xFF000000});
constexpr auto &s_streakClass = s_streakTable.row;

constexpr StreakPair s_streakPairData[] = {
#include "vx/const/data/streakpair.inc"
};
// An index past the listed pairs but below CONST_STREAK_PAIRS reads the fill pair, so
// ConstStreakGetPair succeeds there with 4 and 0.
constexpr auto s_streakPairTable = ConstListBuild<CONST_STREAK_PAIRS>(s_streakPairData, StreakPair{4, 0});
constexpr auto &s_streakPair = s_streakPairTable.row;

} // namespace

const ConstSkill *ConstSkillGetData(u32 skill) {
    u32 index = skill;
    ASSERT(index < arrsize(s_skill));
    return &s_skill[index];
}

const i32 *ConstSkillGetEnergy(u32 index) {
    ASSERT(index < arrsize(s_energyTable));
    return &s_energyTable[index];
}

// Draws a straight line through value0 at level 0 and value15 at level 15, and continues it past
// 15. From 10 to 40, level 5 gives 10 + 150 / 15 = 20 and level 20 gives 50. From 10 down to 0,
// level 18 gives -2, which is returned as 0.
u32 ConstSkillScaleValue(u32 level, i32 value0, i32 value15) {
    // The cast keeps the product signed; with an unsigned level a falling value would wrap to a
    // huge number.
    i32 product = (value15 - value0) * (i32)level;
    i32 value = value0 + MathRoundToInt((float)product / 15.0f);
    return value < 0 ? 0 : (u32)value;
}

// Returns a mask in which bit n is set when the skill in bar position n conflicts with placing the
// given skill at slot. The caller's array must hold CONST_SKILL_BAR_SLOTS ids.
u32 ConstSkillGetBarConflicts(u32 skill, u32 slot, const u32 *hotkeySkills) {
    ASSERT(skill < arrsize(s_skill));
    const ConstSkill &placed = s_skill[skill];
    u32 mask = 0;
    u32 limited = 0;
    // Walks from the last position down to 0. The direction decides which limited skills are
    // marked below.
    for (u32 hotkey = CONST_SKILL_BAR_SLOTS; hotkey-- > 0;) {
        // An empty slot holds the skill id that means none.
        if (hotkeySkills[hotkey] == CONST_SKILL_NONE)
            continue;
        ASSERT(hotkeySkills[hotkey] < arrsize(s_skill));
        const ConstSkill &other = s_skill[hotkeySkills[hotkey]];
        const u32 bit = 1u << hotkey;
        // A second copy of a skill without the duplicate flag conflicts wherever it sits, slot
        // included. The continue also keeps that copy out of the limited count.
        if (hotkeySkills[hotkey] == skill && !(placed.flags & SKILL_FLAG_DUPLICATE)) {
            mask |= bit;
            continue;
        }
        if ((placed.flags & other.flags & SKILLFLAG_ELITE) && hotkey != slot)
            mask |= bit;
        // Two other limited skills may stay; from the third on they are marked. With limited
        // skills at 1, 4, 6 and 7 and the new one going to 0, positions 7 and 6 stay and 4 and 1
        // are marked, giving 0x12. The increment comes last so that only limited skills outside
        // slot are counted.
        if ((placed.flags & other.flags & SKILL_FLAG_LIMITED) && hotkey != slot && ++limited >= 3)
            mask |= bit;
        // The two exclusive classes rule each other out in both directions, while two skills of
        // the same class do not conflict here.
        if ((placed.skillClass == SKILL_CLASS_EXCLUSIVE_A && other.skillClass == SKILL_CLASS_EXCLUSIVE_B) ||
            (placed.skillClass == SKILL_CLASS_EXCLUSIVE_B && other.skillClass == SKILL_CLASS_EXCLUSIVE_A))
            mask |= bit;
    }
    return mask;
}

bool ConstSkillTypeTest(u32 type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

u32 ConstAttribGetProfession(u32 attribute) {
    u32 index = attribute;
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].profession;
}

// The value returned is the text id of the attribute's name, TEXT_ID_NONE for a placeholder row.
u32 ConstAttribGetValue(u32 attribute) {
    u32 index = attribute;
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].nameText;
}

u32 ConstAttribGetDescription(u32 attribute) {
    u32 index = attribute;
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].descText;
}

// Only the exact value 1 counts as primary; another nonzero value gives false.
bool ConstAttribIsPrimary(u32 attribute) {
    u32 index = attribute;
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].primary == 1;
}

// Lists one profession's attributes in ascending id order, one per call. Start with a cursor of 0,
// pass the same profession each time and stop at CHAR_ATTRIBS. The cursor does not move at the
// end, so further calls keep returning CHAR_ATTRIBS.
u32 ConstAttribNextOfProfession(u32 profession, u32 *cursor) {
    ASSERT(cursor);
    // The cursor holds one more than the next index position; 0 starts.
    if (!*cursor) {
        u32 lo = 0;
        u32 hi = CHAR_ATTRIBS;
        // Finds the first position whose profession is not below the wanted one, which works only
        // because the index is sorted by profession. For professions 0, 0, 1, 1, 3 and a wanted 1,
        // the search ends at position 2 and the cursor becomes 3.
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (s_attrib[s_attribIndex.row[mid]].profession < profession)
                lo = mid + 1;
            else
                hi = mid;
        }
        *cursor = lo + 1;
    }
    u32 position = *cursor - 1;
    // Covers the end of the table, the end of the profession's run and a profession without
    // attributes, where the search stopped at a higher one. The bound is tested first because the
    // position may equal CHAR_ATTRIBS.
    if (position >= CHAR_ATTRIBS || s_attrib[s_attribIndex.row[position]].profession != profession)
        return CHAR_ATTRIBS;
    ++*cursor;
    return s_attribIndex.row[position];
}

const ConstTitleClientData *ConstTitleGetClientData(u32 index) {
    ASSERT(index < arrsize(s_titleClientData));
    return &s_titleClientData[index];
}

const ConstHeroClientData *ConstHeroGetClientData(u32 index) {
    ASSERT(index < arrsize(s_heroClientData));
    return &s_heroClientData[index];
}

const ConstEffect *ConstEffectGetData(u32 index) {
    ASSERT(index < arrsize(s_effect));
    return &s_effect[index];
}

const ConstAura *ConstAuraGetData(u32 index) {
    ASSERT(index < arrsize(s_aura));
    return &s_aura[index];
}

const ConstGlow *ConstGlowGet(u32 index) {
    ASSERT(index < arrsize(s_glow));
    return &s_glow[index];
}

const ConstNpcBang *ConstNpcBangGet(u32 index) {
    ASSERT(index < arrsize(s_npcBang));
    return &s_npcBang[index];
}

const ConstFeat *ConstFeatGet(u32 index) {
    ASSERT(index < arrsize(s_featData));
    return &s_featData[index];
}

const ConstStreakClass *ConstStreakGet(u32 index) {
    ASSERT(index < arrsize(s_streakClass));
    return &s_streakClass[index];
}

bool ConstStreakGetPair(u32 index, u32 *out1, u32 *out2) {
    ASSERT(out1 && out2);
    // Unlike the other lookups, a bad index here is logged and reported through the return value,
    // with both outputs set to 0 so the caller never reads stale values.
    if (index >= arrsize(s_streakPair)) {
        LogMsg(2, "ConstStreakGetPair: streak index %u out of range", index);
        *out1 = 0;
        *out2 = 0;
        return false;
    }
    *out1 = s_streakPair[index].first;
    *out2 = s_streakPair[index].id;
    return true;
}
