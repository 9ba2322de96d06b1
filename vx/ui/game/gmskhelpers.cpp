// Skill texts, levels, usability and hot-key use (see gmskhelpers.h).
#include "vx/ui/game/gmskhelpers.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chclirelation.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chclistats.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/hud/gmwalk_standin.h"

namespace {

// Severity of the lines that report missing texts and refused server values.
constexpr int LOG_WARNING = 2;

// The text id of a type line that cannot be (an assertion when asked for).
constexpr u32 REFUSED = 0;

// A type line's text ids: the plain one and its elite, touch and half-range
// variants (REFUSED where the variant cannot be).
struct TypeText {
    u32 plain;
    u32 elite;
    u32 touch;
    u32 touchElite;
    u32 half;
    u32 halfElite;
};

// A type whose elite line is the next text id, without other variants.
constexpr TypeText PlusElite(u32 plain) {
    return {plain, plain + 1, REFUSED, REFUSED, REFUSED, REFUSED};
}
constexpr TypeText PlainOnly(u32 plain) {
    return {plain, REFUSED, REFUSED, REFUSED, REFUSED, REFUSED};
}

struct TypeRow {
    u32 type;
    TypeText text;
};

constexpr u32 TYPE_ATTACK = 14;
constexpr u32 TYPE_NO_LINE_A = 17;
constexpr u32 TYPE_NO_LINE_B = 18;
constexpr u32 TYPE_GLOBAL = 22;
constexpr u32 TYPE_NO_LINE_IN_CHAPTER_5 = 29;
// A type whose skills show no attribute line.
constexpr u32 TYPE_NO_ATTRIBUTE_LINE = 8;
// Type 6 with this flag has lines of its own.
constexpr u32 SKILL_FLAG_TYPE6_ALTERNATE = 0x800000;
constexpr TypeText TYPE6_ALTERNATE = {92313, 92312, 92313, 92312, REFUSED, REFUSED};

constexpr TypeRow TYPE_TEXTS[] = {
    {1, PlainOnly(34036)},
    {2, PlainOnly(931)},
    {3, PlusElite(956)},
    {4, {948, 949, 64891, 64889, 64890, 71977}},
    {5, {946, 947, 64888, 64886, 64887, 71976}},
    {6, {950, 951, 950, 951, REFUSED, REFUSED}},
    {7, {936, 937, 64885, 64884, 82819, 82818}},
    {8, PlusElite(940)},
    {9, PlusElite(32224)},
    {10, {960, 961, 64895, 64894, 71979, 71978}},
    {11, PlusElite(32222)},
    {12, PlusElite(952)},
    {13, PlainOnly(52243)},
    {15, PlusElite(944)},
    {16, PlusElite(942)},
    {19, PlusElite(923)},
    {20, PlusElite(938)},
    {21, PlusElite(958)},
    {23, PlainOnly(32219)},
    {24, PlusElite(32220)},
    {25, PlusElite(954)},
    {26, {38863, 39729, REFUSED, REFUSED, REFUSED, REFUSED}},
    {27, PlusElite(36382)},
    {28, PlusElite(18450)},
    {29, PlainOnly(51773)},
};

// Attack skills' lines by the combo state they leave and the weapons they
// need; every one has an elite line (the next id).
struct AttackRow {
    u32 comboState;
    u32 weapons;
    TypeText text;
};

constexpr AttackRow ATTACK_TEXTS[] = {
    {0, 255, PlusElite(911)},
    {0, 1, PlusElite(913)},
    {0, 2, {915, 916, REFUSED, REFUSED, 64883, 71973}},
    {0, 16, PlusElite(917)},
    {0, 185, {919, 920, 919, 920, REFUSED, REFUSED}},
    {0, 128, PlusElite(921)},
    {0, 32, PlusElite(36630)},
    {0, 64, {36632, 36633, 71975, 71974, REFUSED, REFUSED}},
    {0, 70, PlusElite(40705)},
    {1, 8, PlusElite(927)},
    {2, 8, PlusElite(929)},
    {3, 8, PlusElite(925)},
    {1, 185, {919, 920, 919, 920, REFUSED, REFUSED}},
    {2, 185, {919, 920, 919, 920, REFUSED, REFUSED}},
    {3, 185, {919, 920, 919, 920, REFUSED, REFUSED}},
};

// Global skills: by title, else by profession.
constexpr u32 GLOBAL_TITLE = 40;
constexpr TypeText GLOBAL_TITLE_TEXT = PlusElite(73526);
struct GlobalRow {
    u32 profession;
    TypeText text;
};
constexpr GlobalRow GLOBAL_TEXTS[] = {
    {2, PlusElite(932)},
    {8, PlusElite(934)},
};

// Skill row flags that limit where a skill may be used.
constexpr u32 SKILL_FLAG_MAP_LIMITED_A = SKILL_FLAG_LIMITED; // 0x80000
constexpr u32 SKILL_FLAG_MAP_LIMITED_B = 0x2000000;
// The skill tested in a sealed deck is its related skill.
constexpr u32 SKILL_FLAG_DECK_RELATED = 0x400000;
// Map rows: the flag that bars the limited skills, and the display type and
// field that bar elite skills unless the field is 20.
constexpr u32 MAP_FLAG_NO_LIMITED = 0x40000;
constexpr u32 MAP_DISPLAY_NO_ELITE = 1;
constexpr u32 MAP_ELITE_ALLOWED = 20;

// The colour of a number that grows with the attribute.
constexpr char16_t NUMBER_MARKUP_OPEN[] = u"<c=#8fff8f>";
constexpr char16_t NUMBER_MARKUP_CLOSE[] = u"</c>";

// The glyphs of no, one, two and three quarters.
constexpr char16_t FRACTION_WCHAR_LUT[4][2] = {{0}, {0x00BC, 0}, {0x00BD, 0}, {0x00BE, 0}};

// Title ranks: the tier's value times this, divided by the title's
// seventh word, is the level (at most 15).
constexpr u32 TITLE_LEVEL_SCALE = 30;
constexpr u32 TITLE_WORD_CURRENT_TIER = 2;
constexpr u32 TITLE_WORD_DIVISOR = 6;
constexpr u32 TITLE_TIER_FLAG_DECIMAL = 0x1;

// The skill row, or null (logged once per caller) for an id the server sent
// beyond the table.
const ConstSkill *SkillRow(u32 skill, const char *caller) {
    if (skill < CONST_SKILLS)
        return ConstSkillGetData(skill);
    LOG_MSG_ONCE(LOG_WARNING, "%s (skill %u): Not a skill; nothing shown", caller, skill);
    return nullptr;
}

// Picks the variant of a type line for the flags; refused variants of the
// compiled-in data are assertions.
u32 PickVariant(const TypeText &text, u32 skillFlags) {
    const bool elite = (skillFlags & SKILLFLAG_ELITE) != 0;
    if ((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))
        AssertFail("!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))", __FILE__, __LINE__);
    if (elite && text.elite == REFUSED)
        AssertFail("!(skillFlags & SKILLFLAG_ELITE)", __FILE__, __LINE__);
    if (skillFlags & SKILLFLAG_TOUCH) {
        if (text.touch == REFUSED)
            AssertFail("!(skillFlags & SKILLFLAG_TOUCH)", __FILE__, __LINE__);
        return elite ? text.touchElite : text.touch;
    }
    if (skillFlags & SKILLFLAG_HALF_RANGE) {
        if (text.half == REFUSED)
            AssertFail("!(skillFlags & SKILLFLAG_HALF_RANGE)", __FILE__, __LINE__);
        return elite ? text.halfElite : text.half;
    }
    return elite ? text.elite : text.plain;
}

u32 AttackTypeTextId(u32 skill, const ConstSkill &row, u32 skillFlags) {
    for (const AttackRow &attack : ATTACK_TEXTS) {
        if (attack.comboState == row.comboState && attack.weapons == row.weaponRequired)
            return PickVariant(attack.text, skillFlags);
    }
    if (!row.comboState)
        LogMsg(LOG_WARNING,
               "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
               row.weaponRequired, skill);
    else
        LogMsg(LOG_WARNING,
               "There is no string to describe an attack skill that provides combo state %u and has attackCompat "
               "flags of 0x%04x. (skill %u)",
               row.comboState, row.weaponRequired, skill);
    return GM_SKILL_TEXT_NO_TYPE;
}

u32 GlobalTypeTextId(u32 skill, const ConstSkill &row, u32 skillFlags) {
    // Global skills have no touch or half-range lines.
    skillFlags &= SKILLFLAG_ELITE;
    if (row.skillClass == GLOBAL_TITLE)
        return PickVariant(GLOBAL_TITLE_TEXT, skillFlags);
    for (const GlobalRow &global : GLOBAL_TEXTS) {
        if (global.profession == row.profession)
            return PickVariant(global.text, skillFlags);
    }
    LogMsg(LOG_WARNING,
           "There is no string to describe a global skill that is associated with profession %u and title %u. "
           "(skill %u)",
           (u32)row.profession, (u32)row.skillClass, skill);
    return GM_SKILL_TEXT_NO_TYPE;
}

// Coded text that shows `markup` as it stands: the empty text followed by a
// literal piece (a literal parameter would escape the tags).
const char16_t *Markup(const char16_t *markup) {
    CArray<char16_t> coded;
    for (const char16_t *p = TextEncodeId(GM_SKILL_TEXT_EMPTY); *p; ++p)
        ArrayAdd(coded, *p);
    ArrayAdd(coded, CONCAT_LITERAL);
    for (const char16_t *p = markup; *p; ++p)
        ArrayAdd(coded, *p);
    ArrayAdd(coded, TERM_INTERMEDIATE);
    ArrayAdd(coded, TERM_FINAL);
    return TextConcatCoded(u"", coded.m_data);
}

// One of the description's numbers between the two levels: one number when
// both levels give the same, else the range; coloured when it grows with the
// attribute at all.
const char16_t *ScaledNumber(const i32 pair[2], u32 lowLevel, u32 highLevel) {
    const u32 low = ConstSkillScaleValue(lowLevel, pair[0], pair[1]);
    const u32 high = ConstSkillScaleValue(highLevel, pair[0], pair[1]);
    const char16_t *number = low == high
                                 ? TextEncodeIdParams(GM_SKILL_TEXT_NUMBER, TEXT_PARAM_NUM1, low, 0)
                                 : TextEncodeIdParams(GM_SKILL_TEXT_RANGE, TEXT_PARAM_NUM1, low, TEXT_PARAM_NUM1 + 1,
                                                      high, 0);
    if (pair[0] == pair[1])
        return number;
    return TextConcatCoded(TextConcatCoded(Markup(NUMBER_MARKUP_OPEN), number), Markup(NUMBER_MARKUP_CLOSE));
}

// The line under the body: the title's or the attribute's name.
const char16_t *AttributeLine(u32 skill, const ConstSkill &row) {
    if (row.skillClass != SKILL_CLASS_NONE) {
        if (row.skillClass >= CONST_TITLES) {
            LOG_MSG_ONCE(LOG_WARNING, "GmSkillGetDescription (skill %u): Title %u beyond the table", skill,
                         (u32)row.skillClass);
            return TextEncodeId(GM_SKILL_TEXT_EMPTY);
        }
        return TextEncodeIdParams(GM_SKILL_TEXT_TITLE, TEXT_PARAM_CODED1,
                                  TextEncodeId(ConstTitleGetClientData(row.skillClass)->nameText), 0);
    }
    if (row.attribute == CHAR_ATTRIBS || row.type == TYPE_NO_ATTRIBUTE_LINE)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    return TextEncodeIdParams(GM_SKILL_TEXT_ATTRIBUTE, TEXT_PARAM_CODED1, GmSkillGetAttributeName(skill), 0);
}

// Whether the row's attribute can be read; a value beyond the table is
// logged once.
bool AttributeValid(u32 skill, const ConstSkill &row, const char *caller) {
    if (row.attribute <= CHAR_ATTRIBS)
        return true;
    LOG_MSG_ONCE(LOG_WARNING, "%s (skill %u): Attribute %u beyond the table; nothing shown", caller, skill,
                 (u32)row.attribute);
    return false;
}

u32 ConciseByPreference() {
    return PrefGetFlag(GM_SKILL_PREF_CONCISE) ? 1 : 0;
}

// The controlled character's title rank scaled to 0..15; 0 when the title
// is not held. Tier records come from the server: a decimal tier or a title
// without a divisor is logged and gives 0.
u32 TitleLevel(u32 title) {
    u32 cursor = 0;
    for (u32 index = CharCliEnumTitles(&cursor); index != (u32)-1; index = CharCliEnumTitles(&cursor)) {
        if (index != title)
            continue;
        const CharTitle *record = CharCliGetTitle(index);
        const CharTitleTier *tier = record ? CharCliGetTitleTier(record->words[TITLE_WORD_CURRENT_TIER]) : nullptr;
        const u32 divisor = record ? record->words[TITLE_WORD_DIVISOR] : 0;
        const u32 tierIndex = record ? record->words[TITLE_WORD_CURRENT_TIER] : 0;
        if (!tier || (tier->flags & TITLE_TIER_FLAG_DECIMAL) || !divisor) {
            LOG_MSG_ONCE(LOG_WARNING,
                         "GmSkillGetLevel (title %u, tier %u, divisor %u): No whole tier value or no divisor; level 0",
                         title, tierIndex, divisor);
            return 0;
        }
        const u32 level = (u32)(((u64)tier->value * TITLE_LEVEL_SCALE) / divisor);
        return level < GM_SKILL_LEVEL_MAX_TITLE ? level : GM_SKILL_LEVEL_MAX_TITLE;
    }
    return 0;
}

// Whether the current map's sealed deck lets the skill be used.
bool SealedDeckAllows(const ConstSkill &row, u32 seed) {
    u32 tested = row.skillId;
    if ((row.flags & SKILL_FLAG_DECK_RELATED) && row.relatedSkill < CONST_SKILLS)
        tested = row.relatedSkill;
    const ConstSkill &testedRow = *ConstSkillGetData(tested);
    const u32 controlled = CharCliAgentGetControlled();
    if ((testedRow.flags & SKILLFLAG_ELITE) &&
        (!controlled || CharCliGetPrimaryProfession(controlled) != testedRow.profession))
        return false;
    return ConstSealedDeckHasSkill(seed, testedRow.profession, tested, false) ||
           ConstSealedDeckHasSkill(seed, CHAR_PROFESSION_NONE, tested, false);
}

// Whether the agent is there and a target of the kind.
bool TargetFits(u32 targetKind, u32 agent) {
    return agent && AvValidate(agent) && CharCliAgentIsValidTarget(targetKind, agent);
}

} // namespace

const char16_t *GmSkillGetDescription(u32 skill, u32 lowLevel, u32 highLevel, u32 concise) {
    const ConstSkill *row = SkillRow(skill, "GmSkillGetDescription");
    if (!row || !AttributeValid(skill, *row, "GmSkillGetDescription"))
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    const char16_t *first = ScaledNumber(row->scale1, lowLevel, highLevel);
    const char16_t *second = ScaledNumber(row->scale2, lowLevel, highLevel);
    const char16_t *third = ScaledNumber(row->scale3, lowLevel, highLevel);
    const char16_t *attributeLine = AttributeLine(skill, *row);
    // A skill without a concise text reads in full.
    const u32 bodyText = concise && row->conciseText != TEXT_ID_NONE ? row->conciseText : row->descText;
    const char16_t *body = TextEncodeIdParams(bodyText, TEXT_PARAM_CODED1, first,
                                              TEXT_PARAM_CODED1 + 1, second, TEXT_PARAM_CODED1 + 2, third, 0);
    const u32 typeLine = GmSkillGetTypeTextId(skill, 0);
    if (typeLine == GM_SKILL_TEXT_EMPTY)
        return TextEncodeIdParams(GM_SKILL_TEXT_UNTYPED, TEXT_PARAM_CODED1, body, TEXT_PARAM_CODED1 + 1,
                                  attributeLine, 0);
    return TextEncodeIdParams(GM_SKILL_TEXT_TYPED, TEXT_PARAM_CODED1, TextEncodeId(typeLine), TEXT_PARAM_CODED1 + 1,
                              body, TEXT_PARAM_CODED1 + 2, attributeLine, 0);
}

const char16_t *GmSkillGetDescriptionPref(u32 skill) {
    const ConstSkill *row = SkillRow(skill, "GmSkillGetDescriptionPref");
    if (!row)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    const u32 high = row->skillClass != SKILL_CLASS_NONE ? GM_SKILL_LEVEL_MAX_TITLE : GM_SKILL_LEVEL_MAX;
    return GmSkillGetDescription(skill, 0, high, ConciseByPreference());
}

const char16_t *GmSkillGetDescriptionAt(u32 skill, u32 level) {
    return GmSkillGetDescription(skill, level, level, ConciseByPreference());
}

u32 GmSkillGetTypeTextId(u32 skill, u32 plain) {
    const ConstSkill *row = SkillRow(skill, "GmSkillGetTypeTextId");
    if (!row)
        return GM_SKILL_TEXT_EMPTY;
    if (row->type == TYPE_NO_LINE_A || row->type == TYPE_NO_LINE_B ||
        (row->type == TYPE_NO_LINE_IN_CHAPTER_5 && MissionCliMapIsChapter5()))
        return GM_SKILL_TEXT_EMPTY;
    u32 skillFlags = row->flags;
    if (plain)
        skillFlags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    else if (!PrefGetFlag(GM_SKILL_PREF_CONCISE))
        skillFlags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    if (row->type == TYPE_ATTACK)
        return AttackTypeTextId(skill, *row, skillFlags);
    if (row->type == TYPE_GLOBAL)
        return GlobalTypeTextId(skill, *row, skillFlags);
    for (const TypeRow &type : TYPE_TEXTS) {
        if (type.type != row->type)
            continue;
        if (row->type == 6 && (row->flags & SKILL_FLAG_TYPE6_ALTERNATE))
            return PickVariant(TYPE6_ALTERNATE, skillFlags);
        return PickVariant(type.text, skillFlags);
    }
    LogMsg(LOG_WARNING, "There is no string to describe skill %u's type.", skill);
    return GM_SKILL_TEXT_NO_TYPE;
}

const char16_t *GmSkillGetTypeName(u32 skill) {
    return TextEncodeId(GmSkillGetTypeTextId(skill, 1));
}

const char16_t *GmSkillGetAttributeName(u32 skill) {
    const ConstSkill *row = SkillRow(skill, "GmSkillGetAttributeName");
    if (!row || !AttributeValid(skill, *row, "GmSkillGetAttributeName") || row->attribute == CHAR_ATTRIBS)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    return TextEncodeId(ConstAttribGetValue(row->attribute));
}

u32 GmSkillGetLevel(u32 skill, u32 agent) {
    if (!skill)
        AssertFail("skillId", __FILE__, __LINE__);
    if (!agent)
        AssertFail("agentId", __FILE__, __LINE__);
    const ConstSkill *row = SkillRow(skill, "GmSkillGetLevel");
    if (!row || !AttributeValid(skill, *row, "GmSkillGetLevel"))
        return 0;
    if (row->skillClass == SKILL_CLASS_NONE) {
        if (row->attribute == CHAR_ATTRIBS)
            return 0;
        // The server may not have described the agent's attributes yet.
        if (!CharAttribHasState(agent))
            return 0;
        const AttribEntry *entry = CharCliGetAttribute(agent, row->attribute);
        return entry && entry->value > 0 ? (u32)entry->value : 0;
    }
    if (CharCliFindHero(agent))
        return 0;
    // Titles are the controlled character's own. Another agent can show a
    // title skill (an effect the server put on it): it has no title rank.
    if (CharCliAgentGetControlled() != agent) {
        LOG_MSG_ONCE(LOG_WARNING, "GmSkillGetLevel (skill %u, agent %u): Not the controlled character; level 0",
                     skill, agent);
        return 0;
    }
    return TitleLevel(row->skillClass);
}

u32 GmSkillIsUsable(u32 skill) {
    if (!skill)
        return 1;
    const ConstSkill *row = SkillRow(skill, "GmSkillIsUsable");
    if (!row)
        return 0;
    const u32 mapId = MissionCliGetMapId();
    if (mapId < CONST_MAPS) {
        const ConstMissionClientData *map = ConstMissionGetClientData(mapId);
        if ((row->flags & (SKILL_FLAG_MAP_LIMITED_A | SKILL_FLAG_MAP_LIMITED_B)) && (map->mapFlags & MAP_FLAG_NO_LIMITED))
            return 0;
        if ((row->flags & SKILLFLAG_ELITE) && map->displayType == MAP_DISPLAY_NO_ELITE &&
            map->further13 != MAP_ELITE_ALLOWED)
            return 0;
    }
    if (ConstMapTestSetB(mapId))
        return 1;
    if (ConstMapTestSetA(mapId)) {
        if (const u32 seed = PrefGetValue(PREF_VALUE_SEALED_SEED))
            return SealedDeckAllows(*row, seed) ? 1 : 0;
    }
    if (!row->chapter)
        return 1;
    const bool pvp = MissionCliIsPvp() || CharCliIsPvpCharacter();
    const u32 chapters = pvp ? MissionCliGetChaptersPvp() : MissionCliGetChapters();
    return (chapters & (1u << (row->chapter % 32))) ? 1 : 0;
}

float GmSkillGetActivation(u32 skill) {
    const ConstSkill *row = SkillRow(skill, "GmSkillGetActivation");
    return row ? row->activation : 0.0f;
}

const char16_t *GmSkillFormatFraction(float value) {
    if (!(value >= 0))
        AssertFail("value >= 0", __FILE__, __LINE__);
    u32 quarters = (u32)MathRoundToInt(value * 4.0f);
    if (value > 0 && !quarters)
        quarters = 1;
    const char16_t *whole = quarters < 4 ? TextEncodeId(GM_SKILL_TEXT_EMPTY)
                                         : TextEncodeIdParams(GM_SKILL_TEXT_NUMBER, TEXT_PARAM_NUM1, quarters / 4, 0);
    const u32 fractionIndex = quarters % 4;
    if (!fractionIndex)
        return whole;
    if (!(fractionIndex < arrsize(FRACTION_WCHAR_LUT)))
        AssertFail("fractionIndex < arrsize(FRACTION_WCHAR_LUT)", __FILE__, __LINE__);
    return TextConcatIdParams(whole, GM_SKILL_TEXT_LITERAL, TEXT_PARAM_STR1, FRACTION_WCHAR_LUT[fractionIndex], 0);
}

u32 GmSkillUseHotkey(u32 agentId, u32 hotkeyIndex) {
    if (!agentId)
        AssertFail("agentId", __FILE__, __LINE__);
    if (!(hotkeyIndex < CHAR_SKILL_HOTKEYS))
        AssertFail("hotkeyIndex < CHAR_SKILL_HOTKEYS", __FILE__, __LINE__);
    if (CharCliAgentGetControlled() != agentId)
        AssertFail("CharCliAgentGetControlled() == agentId", __FILE__, __LINE__);
    u32 skill = 0, copy = 0;
    CharCliGetSkillBarSkill(agentId, hotkeyIndex, &skill, &copy);
    if (!skill)
        return 0;
    const u32 callout = GmIsCalloutKeyHeld() ? 1 : 0;
    // The request itself refuses (and logs) a skill beyond the table.
    const u32 targetKind = skill < CONST_SKILLS ? ConstSkillGetData(skill)->targetKind : 0;
    if (!targetKind)
        return CharCliRequestUseSkill(agentId, hotkeyIndex, 0, callout);
    const u32 manual = AvSelectGetManualTarget();
    if (TargetFits(targetKind, manual))
        return CharCliRequestUseSkill(agentId, hotkeyIndex, manual, callout);
    if (TargetFits(targetKind, agentId))
        return CharCliRequestUseSkill(agentId, hotkeyIndex, agentId, callout);
    const u32 automatic = AvSelectGetAutoTarget();
    if (TargetFits(targetKind, automatic)) {
        const u32 result = CharCliRequestUseSkill(agentId, hotkeyIndex, automatic, callout);
        AvSelectSetManualTarget(automatic);
        return result;
    }
    const u32 fallback = manual && AvValidate(manual) ? manual : 0;
    return CharCliRequestUseSkill(agentId, hotkeyIndex, fallback, callout);
}
