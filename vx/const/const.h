// The game's fixed tables compiled into the client: what it needs before or
// without asking a server. Other modules reach a table only through its
// accessors, which check the row key (a failed check is a fatal assertion
// naming the table) and return the row, a field of it, or coded text built
// from the row's text ids, so the result decodes in the player's language.
// Tables are read-only; accessors never copy.
//
// Choices of this implementation:
// - Narrow text is UTF-8 on this platform, so every compiled-in text
//   (TEXTEMBS) stores its language variants in Unicode, and the variant is
//   chosen by the user's language alone (OsGetUserLanguage): languages 1 to
//   10 get their own variant, every other language the English one. A
//   language without a translation of a row repeats the English text.
// - Durations write every digit of the hours, where a three-digit field
//   would cut 1000 hours and more.
// - The string-file ids, the security bits, the font rows beyond row 0, the
//   key-name and key-command text ids, the default bindings and the time
//   text ids stand for the data archive this client ships with; each table
//   says where its numbers come from.
#pragma once

#include "base/rtl/clock.h"
#include "base/rtl/types.h"
#include "engine/model/model.h" // MODEL_NUM_TEX_BLITIDS

// --- Text and font tables -----------------------------------------------------

// Declared text ids; TEXT_ID_NONE also means "no text" in any table.
constexpr u32 TEXT_IDS = 100298;
constexpr u32 TEXT_ID_NONE = 100298;
// Rows of the string-file table (one per language id) and files per row.
constexpr u32 CONST_TEXT_LANGUAGES = 18;
constexpr u32 CONST_STRING_FILES = 99;

// The language's string files in file order (file k holds text ids
// k * 1024 to k * 1024 + 1023) as archive file-id paths; a row of nulls for
// a language the client has no text for.
const char16_t *const *ConstTextGetFileIds(u32 language);
// TEXT_IDS bits, least significant first within 32-bit words: a set bit
// marks a text id whose record is enciphered and that only a server can name.
const u32 *ConstTextGetSecureBits();

// Compiled-in texts, shown before the string files are there (installer,
// archive repair, download windows, crash report, graphics start-up errors,
// network diagnostics).
constexpr u32 TEXTEMBS = 72;
constexpr u32 TEXTEMB_VARIANTS = 11; // English, then the languages 1 to 10
// The row's text in the user's language (UTF-8).
const char *ConstTextEmbGet(u32 textEmb);

// A font: the cell extents in pixels and up to 13 files, one per character
// range (null: none).
constexpr u32 CONST_FONT_FILES = 13;
struct ConstFont {
    u32 language;
    u32 sizeClass;
    u32 fontId;
    u32 flags;
    u32 extentX;
    u32 extentY;
    const char16_t *file[CONST_FONT_FILES];
};
struct ConstCharRange {
    u32 first;
    u32 last;
};
constexpr u32 CONST_FONTS = 120;
const ConstFont *ConstFontGet(u32 index);
// The character ranges of the 13 font-file slots, inclusive.
const ConstCharRange *ConstFontGetCharRanges();

struct ConstTextStyle {
    u32 style;
    u32 fontId;
    u32 flags;
    u32 red;
    u32 green;
    u32 blue;
    const char16_t *tagName; // markup tag, empty for none
};
constexpr u32 CONST_TEXT_STYLES = 15;
const ConstTextStyle *ConstTextStyleGet(u32 index);

// --- Keys ----------------------------------------------------------------------

// Engine key codes are 0 to CONST_KEY_UNBOUND; extra key codes (commands a
// key can be bound to) are CONST_KEY_FIRST to CONST_KEY_TERM - 1.
constexpr u32 CONST_ENGINE_KEYS = 117;
constexpr u32 CONST_KEY_UNBOUND = 116;
constexpr u32 CONST_KEY_FIRST = 128;
constexpr u32 CONST_KEY_TERM = 298;
// The text that names a key by the character it types (literal parameter 7).
constexpr u32 CONST_TEXT_KEY_CHAR = 8;

// CONST_ENGINE_KEYS entries indexed by engine key code: the code the key
// produces by default (a command, its own code, or CONST_KEY_UNBOUND).
const u32 *ConstKeyGetDefaultBindings();
// Coded name of a key or command code.
const char16_t *ConstKeyGetName(u32 key);
// Coded description of a command code.
const char16_t *ConstKeyGetInfo(u32 key);

// --- Time ----------------------------------------------------------------------

// ConstTimeFormatTimeOfDay flags.
enum : u32 {
    CONST_TIME_24_HOUR = 0x1,
    CONST_TIME_AM_PM = 0x2,
    CONST_TIME_TWO_DIGIT_HOUR = 0x4,
    CONST_TIME_NO_LOCAL = 0x8, // the time is shown as it is, not as local time
};

// Text ids of the time texts.
enum : u32 {
    CONST_TEXT_DATE_NUMERIC = 1630,       // %num2% day, %num3% month, %num4% year (flag set)
    CONST_TEXT_DATE_LONG = 1631,          // weekday, day, month name, year
    CONST_TEXT_TIME_AM = 1632,
    CONST_TEXT_TIME_PM = 1633,
    CONST_TEXT_TIME_AM_PM = 1634,         // hours, minutes, am/pm
    CONST_TEXT_ELAPSED = 1635,            // count, unit
    CONST_TEXT_MINUTES_UNIT = 1637,
    CONST_TEXT_HOURS_UNIT = 1638,
    CONST_TEXT_DURATION_HOURS = 31895,    // hours, minutes, seconds
    CONST_TEXT_DURATION = 31896,          // minutes, seconds
    CONST_TEXT_HOURS_MINUTES = 59835,
    CONST_TEXT_DATE_NUMERIC_ALT = 61774,  // as CONST_TEXT_DATE_NUMERIC (flag clear)
    CONST_TEXT_TIME = 100275,             // hours, minutes
};

// Local calendar date of a real time (base/rtl/clock.h) with the weekday
// and month names.
const char16_t *ConstTimeFormatDateLong(u64 time);
// Local date in numbers; the flag picks the text.
const char16_t *ConstTimeFormatDate(u64 time, bool flag);
// Minutes and seconds, with hours from one hour on.
const char16_t *ConstTimeFormatDuration(u32 seconds);
// An elapsed time as its largest whole unit ("3 days").
const char16_t *ConstTimeFormatElapsedDesc(const TimeElapsed &desc);
const char16_t *ConstTimeFormatElapsed(u32 milliseconds);
const char16_t *ConstTimeFormatHoursMinutes(u32 seconds);
// A month's name (1 to 12); the flag picks the second set of names.
const char16_t *ConstTimeGetMonthName(u32 month, bool flag);
// Clock time of a real time with CONST_TIME_* flags.
const char16_t *ConstTimeFormatTimeOfDay(u64 time, u32 flags);

// --- Skills, attributes, titles, heroes and effects ------------------------------

constexpr u32 CONST_SKILLS = 3422;
constexpr u32 CONST_SKILL_NONE = 3422;
constexpr u32 CHAR_ATTRIBS = 51;
constexpr u32 CONST_EFFECTS = 2077;
constexpr u32 CONST_EFFECT_NONE = 2077;
constexpr u32 CONST_SKILL_BAR_SLOTS = 8;

// Skill flags.
enum : u32 {
    SKILLFLAG_TOUCH = 0x2,          // used by touching the target
    SKILLFLAG_ELITE = 0x4,          // at most one on a skill bar
    SKILLFLAG_HALF_RANGE = 0x8,     // reaches half the ordinary range
    SKILL_FLAG_DUPLICATE = 0x10,    // may stand on a bar twice
    SKILL_FLAG_LIMITED = 0x80000,   // a bar holds at most three of these
};
// The level-0 value of a skill's third scaled number that marks a skill
// whose energy is kept up while it lasts.
constexpr i32 SKILL_VALUE_ENERGY_UPKEEP = 0x20000;
// A recharge that never ends.
constexpr u32 SKILL_RECHARGE_NEVER = 0x7FFFFFFF;
// Skill classes (the skill's title, whose rank sets the level the skill is
// used at; skills of classes 5 and 6 exclude each other on a bar); 48 is none.
constexpr u8 SKILL_CLASS_NONE = 48;
constexpr u8 SKILL_CLASS_EXCLUSIVE_A = 5;
constexpr u8 SKILL_CLASS_EXCLUSIVE_B = 6;

// A skill row (160 bytes). Defaults are those of most skills, so a data row
// names only what differs.
struct ConstSkill {
    u32 skillId = 0;
    u32 shared = 1;
    u32 chapter = 0;
    u32 type = 0;
    u32 flags = 0;
    u32 comboRequired = 0;  // combo states the skill follows (low 5 bits)
    u32 weaponRequired = 0; // weapon kinds an attack skill is used with
    u32 flagWords[3] = {};
    u8 profession = 0;
    u8 attribute = CHAR_ATTRIBS;
    u8 skillClass = SKILL_CLASS_NONE;
    u8 reserved = 0;
    u32 relatedSkill = CONST_SKILL_NONE;
    u8 comboState = 0;   // the combo state an attack skill leaves (0 none)
    u8 targetKind = 0;   // the agents the skill is used on (0: used without a target)
    u8 statValue = 0;    // a further statistic shown with skill flag 0x1
    u8 templateFlag = 1; // 1: the skill may stand in a skill template
    u8 small52 = 99;
    u8 energyIndex = 0;
    u8 streak = 0; // the streak class of an attack skill's weapon (0 none)
    u8 healthSacrifice = 0;
    u32 adrenaline = 0;
    float activation = 0;
    float afterCast = 0.75f;
    u32 animation[2] = {}; // the skill's own animation keys, tried in order (0 none)
    u32 recharge = 0;
    i32 scale3[2] = {}; // third scaled number (SKILL_VALUE_ENERGY_UPKEEP at level 0: upkeep)
    u32 value88 = 0;
    i32 scale1[2] = {}; // first scaled number at attribute level 0 and 15
    i32 scale2[2] = {}; // second scaled number
    float distance[2] = {};
    u32 effect[6] = {CONST_EFFECT_NONE, CONST_EFFECT_NONE, CONST_EFFECT_NONE,
                     CONST_EFFECT_NONE, CONST_EFFECT_NONE, CONST_EFFECT_NONE};
    u32 iconFileId = 0;
    u32 fileId2 = 0;
    u32 nameText = TEXT_ID_NONE;
    u32 descText = TEXT_ID_NONE;
    u32 conciseText = TEXT_ID_NONE; // takes the first scaled number as parameter 1
};

const ConstSkill *ConstSkillGetData(u32 skill);
// Address of an energy-cost entry (CONST_ENERGY_COSTS entries; -1 is the last).
constexpr u32 CONST_ENERGY_COSTS = 19;
const i32 *ConstSkillGetEnergy(u32 index);
// value0 + round((value15 - value0) * level / 15); negative results give 0.
u32 ConstSkillScaleValue(u32 level, i32 value0, i32 value15);
// Mask of the bar slots (bit i: slot i) that conflict with putting skill in
// slot; hotkeySkills holds the bar's eight skills (CONST_SKILL_NONE: empty).
u32 ConstSkillGetBarConflicts(u32 skill, u32 slot, const u32 *hotkeySkills);
bool ConstSkillTypeTest(u32 type);

struct ConstAttrib {
    u32 profession; // CHAR_PROFESSION_NONE_ATTRIB: none
    u32 attribute;
    u32 nameText;
    u32 descText;
    u32 primary;
};
constexpr u32 CHAR_PROFESSION_NONE_ATTRIB = 11;
u32 ConstAttribGetProfession(u32 attribute);
u32 ConstAttribGetValue(u32 attribute); // name text id
u32 ConstAttribGetDescription(u32 attribute);
bool ConstAttribIsPrimary(u32 attribute);
// The attributes of a profession in attribute-id order: start with *cursor
// 0 and call until CHAR_ATTRIBS.
u32 ConstAttribNextOfProfession(u32 profession, u32 *cursor);

struct ConstTitleClientData {
    u32 title;
    u32 nameText;
};
struct ConstHeroClientData {
    u32 hero;
    u32 accountValue; // compared with a value of the account
    u32 shared;
    u32 nameText;
    u32 id1;
    u32 id2;
};
struct ConstEffect {
    u32 effect;
    u32 fileId;
    u32 altFileId; // used in the alternate display mode when not 0
    u32 value;     // high byte 100
};
struct ConstAura {
    u32 aura;
    u32 fileId;
    u32 value; // high byte 100
};
struct ConstGlow {
    u32 index;
    u8 color[3];
    u8 zero;
};
struct ConstNpcBang {
    u32 index;
    u32 fileId[3]; // by the character's flags 0x80, 0x40, or neither
};
struct ConstFeat {
    u32 feat;
    u32 value;
    u32 nameText;
    u32 points;
};
struct ConstStreakClass {
    u32 flags;
    float factor;
    u32 fileId;
    u32 packedColor; // the agent view reads the top byte
};
constexpr u32 CONST_TITLES = 48;
constexpr u32 CONST_HEROES = 38;
constexpr u32 CONST_AURAS = 44;
constexpr u32 CONST_GLOWS = 11;
constexpr u32 CONST_NPC_BANGS = 8;
constexpr u32 CONST_FEATS = 13;
constexpr u32 CONST_STREAK_CLASSES = 12;
constexpr u32 CONST_STREAK_PAIRS = 12;
const ConstTitleClientData *ConstTitleGetClientData(u32 index);
const ConstHeroClientData *ConstHeroGetClientData(u32 index);
const ConstEffect *ConstEffectGetData(u32 index);
const ConstAura *ConstAuraGetData(u32 index);
const ConstGlow *ConstGlowGet(u32 index);
const ConstNpcBang *ConstNpcBangGet(u32 index);
const ConstFeat *ConstFeatGet(u32 index);
const ConstStreakClass *ConstStreakGet(u32 index);
// The pair {4, identifier} of a streak entry. The index comes from agent data
// a server sends: an index out of range is logged and gives false and zeros.
bool ConstStreakGetPair(u32 index, u32 *out1, u32 *out2);

// --- Items, colours, costumes and composites -------------------------------------

// Professions 1 to 10 (0 none); character sexes 0 and 1.
constexpr u32 CHAR_PROFESSIONS = 11;
constexpr u32 CHAR_PROFESSION_NONE = 0;
constexpr u32 CHAR_APPEARANCE_SEXES = 2;

// The five values a tinted model receives; the identity is {0, 1, 0, 1, 1}.
struct ConstColorAdjust {
    float offset;
    float scale;
    float hue; // radians
    float saturation;
    float lightness;
};
// A colour entry codes an adjustment in five bytes: offset (128 is 0), scale
// (64 is 1), hue (256 is a full turn), saturation (64 is 1), lightness (128
// is 1). {128, 64, 0, 64, 128} is the identity.
struct ConstColorEntry {
    u8 b[5];
};

constexpr u32 ITEM_ATTRIBUTES = 549;
constexpr u32 ITEM_BOOKS = 33;
constexpr u32 ITEM_MATERIALS = 50;
constexpr u32 ITEM_COLORS = 14;
constexpr u32 ITEM_DESCRIPTIONS = 354;
constexpr u32 ITEM_ELEMENTS = 41;
constexpr u32 ITEM_FORMULAS = 1498;
constexpr u32 ITEM_STARTER_TYPES = 6;
constexpr u32 MISSION_CHAPTER_COUNT = 5;
constexpr u32 ITEM_PVP_ITEM_COUNT = 340;
constexpr u32 ITEM_PVP_UNLOCK_COUNT = 390;

struct ConstItemBook {
    u32 book;
    u32 value1;
    u32 value2;
    u32 nameText;
    u32 value4;
    const u32 *first; // the book's list, first and past the last entry
    const u32 *last;
};
struct ConstItemElement {
    u32 text;
    u32 value;
    u32 small;
};
struct ConstItemFormula {
    float cost;
    u32 quantity;
    u32 value;
    u32 ingredientCount;
    const u32 *ingredients;
};
// Item flags of the item tables.
enum : u32 {
    ITEM_FLAG_COMPOSITE = 0x4, // drawn as a part of a composite model
    ITEM_FLAG_DYED = 0x20000000,
};
struct ConstItemPvpItem {
    u32 modelFileId;
    u32 nameText;
    u32 itemType;
    u32 values[3];
    u32 itemFlags;
    u32 value;
    // The item's code words as an item's own (its requirement, its
    // properties), ending with the item code terminator 0xC0000000; null
    // for none.
    const u32 *codes;
};
struct ConstItemPvpUnlock {
    u32 modelFileId;
    u32 nameText;
    u32 value;
    u32 chapter;
    u32 itemFlags;
    u32 flagBits;
    u32 type;
    u32 sortValue;
    u32 count;
    const void *data;
};

u32 ConstItemGetAttributeText(u32 attribute);
const ConstItemBook *ConstItemGetBook(u32 book);
const ConstColorEntry *ConstItemGetMaterialColor(u32 color, u32 material);
u32 ConstItemGetColorName(u32 color);
u32 ConstItemGetDescriptionText(u32 description);
const ConstItemElement *ConstItemGetElement(u32 element);
const ConstItemFormula *ConstItemGetFormula(u32 formula);
// The item of a starting character (chapter 1 to 5); writes the parallel
// value when second is not null.
u32 ConstItemGetStarter(u32 chapter, u32 profession, u32 type, u32 *second);
const ConstItemPvpItem *ConstItemPvpGetItem(u32 index);
const ConstItemPvpUnlock *ConstItemPvpGetUnlock(u32 unlockIndex);

// A packed item colour: with ITEM_FLAG_DYED up to four dye colours (1 to 13)
// in 4-bit fields from the low end, ITEM_COLOR_IDENTITY for none; otherwise
// five fields of an adjustment in the low 16 bits, ITEM_COLOR_PACKED_IDENTITY
// for the identity.
constexpr u32 ITEM_COLOR_IDENTITY = 0;
constexpr u32 ITEM_COLOR_PACKED_IDENTITY = 57400;
bool ConstItemColorIsIdentity(u32 packed, u32 flags);
void ConstItemColorUnpack(u32 packed, u32 flags, u32 material, ConstColorAdjust *adjustment);
// Mixes the dyes of a packed dye value on a material. Fields of 14 and 15 and
// fields past the fourth dye are ignored (server data may hold them).
void ConstItemColorMix(u32 packed, u32 material, ConstColorAdjust *adjustment);
// The dye colour of index 0 to 7, 0 for others.
u32 ConstItemColorFromIndex(u32 index);
void ConstColorEntryToAdjustment(const ConstColorEntry &entry, ConstColorAdjust *adjustment);
// The entry as a displayable colour, written blue, green, red.
void ConstColorEntryToRgb(const ConstColorEntry &entry, u8 *rgb);

// Colour ids 1 to 7 (0 none; above 7 count as 7). Id 0 comes from data and is
// logged; it yields entry 0.
constexpr u32 COLOR_IDS = 8;
void ConstColorIdGetArgb(u32 id, u32 *out);
void ConstColorIdGetArgbLight(u32 id, u32 *out);
const ConstColorAdjust *ConstColorIdGetTint(u32 id);
u32 ConstColorIdGetName(u32 id);

// Guild colours: a colour id and a brightness step, packed in one byte.
constexpr u32 COLOR_COUNT_GUILD = 16;
constexpr u32 COLOR_COUNT_GUILD_BRIGHTNESS = 16;
struct ConstGuildColor {
    u32 colorId;
    u32 brightness;
};
void ConstColorGuildGetTint(const ConstGuildColor &color, ConstColorAdjust *adjustment);
void ConstColorGuildGetTintPacked(u32 packed, ConstColorAdjust *adjustment);
u32 ConstColorGuildPack(const ConstGuildColor &color);
ConstGuildColor ConstColorGuildUnpack(u32 packed);

// Hair and skin colour choices of a race (0 to 3), sex and profession: the
// first entry of the run and its length.
constexpr u32 CHAR_RACES = 4;
constexpr u32 CONST_HAIR_COLORS = 243;
constexpr u32 CONST_SKIN_COLORS = 161;
const ConstColorEntry *ConstColorHairGetChoices(u32 race, u32 sex, u32 profession, u32 *count);
const ConstColorEntry *ConstColorSkinGetChoices(u32 race, u32 sex, u32 profession, u32 *count);
u32 ConstColorHairGetFlags(u32 index);
u32 ConstColorSkinGetFlags(u32 index);

// Costume sets, numbered from 1. Keys are read by profession index 0 to 9
// (profession - 1) and, for bodies, a slot 0 to 3.
constexpr u32 COSTUME_BODY_COUNT = 23;
constexpr u32 COSTUME_HAT_COUNT = 59;
constexpr u32 COSTUME_PROFESSIONS = 10;
constexpr u32 COSTUME_BODY_SLOTS = 4;
u32 ConstCostumeGetBodyValue(u32 set);
u32 ConstCostumeGetHatValue(u32 set);
u32 ConstCostumeGetBodyKey(u32 set, u32 slot, u32 profession);
u32 ConstCostumeGetHatKey(u32 set, u32 profession);
// The first set whose key for the profession index equals key, else 0.
u32 ConstCostumeFindBody(u32 key, u32 profession);
u32 ConstCostumeFindHat(u32 key, u32 profession);

// Composite models: the texture blits and the rectangles of their components.
constexpr u32 COMPOSITE_COMPONENTS = 8;
constexpr u32 COMPOSITE_ITEM_TYPES = 20;
struct ConstCompositeRect {
    u32 left;
    u32 top;
    u32 right;
    u32 bottom;
};
struct ConstCompositeDims {
    u32 width;
    u32 height;
};
const ConstCompositeRect *ConstCompositeGetLayout(u32 profession, u32 sex, u32 blitId, u32 component, u32 *count);
u32 ConstCompositeGetComponent(u32 type);
const ConstCompositeDims *ConstCompositeGetDims(u32 blitId);
u32 ConstCompositeGetFormat(u32 blitId);
// The third blit's size, set before main for the composite code.
extern u32 g_compositeBlitWidth;
extern u32 g_compositeBlitHeight;

// --- Characters, countries, account and credits ----------------------------------

constexpr u32 CHAR_CONDITIONS = 9;
constexpr u32 CHAR_DAMAGE_TYPES = 14;
constexpr u32 CHAR_FACTIONS = 4;
constexpr u32 CHAR_KINDS = 12;
constexpr u32 CHAR_MISSION_MEDALS = 4;
constexpr u32 CHAR_MISSION_MEDAL_NONE = 0;
constexpr u32 CHAR_CREATION_CHAPTERS = 3;

// Text ids.
u32 ConstCharGetProfessionName(u32 profession);
u32 ConstCharGetProfessionAbbrev(u32 profession);
u32 ConstCharGetProfessionText2(u32 profession);
u32 ConstCharGetProfessionChapter(u32 profession); // the chapter that introduced it
u32 ConstCharGetConditionName(u32 condition);
u32 ConstCharGetDamageName(u32 damage);
u32 ConstCharGetDamageName2(u32 damage);
u32 ConstCharGetFactionName(u32 faction);
u32 ConstCharGetKindName(u32 kind);
u32 ConstCharGetKindSlayingName(u32 kind);
u32 ConstCharGetMedalName(u32 missionMedal);
// Whether a team token is one of the neutral teams, 'nonc' and 'nonn'.
bool ConstTeamTokenIsNeutral(u32 token);

// Appearance attributes and the number of choices of each.
constexpr u32 CHAR_APPEARANCES = 8;
u32 ConstCharGetAppearanceCount(u32 appearance, u32 chapter, u32 profession, u32 sex);
u32 ConstCharGetAppearanceTotalA(u32 profession);
u32 ConstCharGetAppearanceTotalB(u32 profession);
u32 ConstCharGetAppearanceTotalC(u32 profession, u32 sex);
// A combined choice index of appearance attribute 1 (A), 2 (B, by sex) or 7
// (C) split into the index within one chapter's list and the chapter, and
// back. Combined indexes from 32 count as 0.
u32 ConstCharAppearanceToChapterA(u32 profession, u32 index, u32 *chapter);
u32 ConstCharAppearanceToChapterB(u32 profession, u32 sex, u32 index, u32 *chapter);
u32 ConstCharAppearanceToChapterC(u32 profession, u32 index, u32 *chapter);
u32 ConstCharAppearanceFromChapterA(u32 profession, u32 index, u32 chapter);
u32 ConstCharAppearanceFromChapterB(u32 profession, u32 sex, u32 index, u32 chapter);
u32 ConstCharAppearanceFromChapterC(u32 profession, u32 index, u32 chapter);

// The four-character tags 'cnon' and 'nnon'.
bool ConstCharIsNoneTag(u32 tag);
// Ids 0 to 7 give 28 to 35; any other id (logged) gives 38.
u32 ConstCharGetIdValue(u32 id);
// The entries of the two weekly rotations for the current week, and for the
// week holding a time in minutes since 2001-01-01 00:00 UTC.
u32 ConstCharGetWeeklyA();
u32 ConstCharGetWeeklyB();
u32 ConstCharGetWeeklyAOf(u32 minutes);
u32 ConstCharGetWeeklyBOf(u32 minutes);

// Countries and states of the account forms: the two-letter code (null past
// the list) and the coded name (null past the list).
constexpr u32 CONST_COUNTRIES = 196;
constexpr u32 CONST_STATES = 61;
const char16_t *ConstCountryGetCode(u32 index);
const char16_t *ConstCountryGetName(u32 index);
const char16_t *ConstStateGetCode(u32 index);
const char16_t *ConstStateGetName(u32 index);

constexpr u32 ACCOUNT_FEATURES = 132;
constexpr u32 ACCOUNT_PROMOTIONS = 10;
u32 ConstAccountFeatureGetName(u32 accountFeature);
u32 ConstAccountPromotionGetText(u32 promotion);
u32 ConstAccountPromotionGetImage(u32 promotion, u32 code);
u32 ConstAccountPromotionGetText2(u32 promotion, u32 code);

// Licence agreement of a territory: the version an account must have
// accepted (0: none to accept) and its text files, one per language 0 to 10.
constexpr u32 CONST_TERRITORIES = 7;
constexpr u32 CONST_EULA_LANGUAGES = 11;
struct ConstEula {
    u32 territory;
    u32 version;
    const char16_t *file[CONST_EULA_LANGUAGES];
};
const ConstEula *ConstEulaGet(u32 territory);

struct ConstCredit {
    u32 category;
    u32 text[4]; // TEXT_ID_NONE: none
};
constexpr u32 CONST_CREDITS = 209;
// The rows of a category: start with *cursor 0 and call until null.
const ConstCredit *ConstCreditsNext(u32 category, u32 *cursor);

// --- Maps, worlds, store, guilds and sealed decks --------------------------------

constexpr u32 CONST_MAPS = 877;
constexpr u32 CONST_MAP_NONE = 877;
constexpr u32 CONST_MAP_NO_LOCATION_TAG = 1440;
constexpr u32 CHAPTERS = 6;
constexpr u32 WORLDS = 9;
// Worlds with world-map files.
constexpr u32 WORLD_MAP_WORLDS = 7;

// A map row (124 bytes).
struct ConstMissionClientData {
    u32 chapter; // 0 to 5
    u32 region;  // 0 to 9
    u32 area;    // 0 to 27
    u32 mapType; // 0 to 21
    u32 mapFlags;
    u32 fileId;
    u32 partyLimit[4];
    u32 further[2];
    u32 displayType; // how the map's name label and location mark show it
    u32 further13;
    u32 locationTag; // the challenge bit that uncovers the map's location mark; CONST_MAP_NO_LOCATION_TAG: none
    u32 guildHall;   // non-zero: a guild's hall
    u32 further16;
    u32 relatedMap; // CONST_MAP_NONE: none
    u32 worldMapRect[8]; // two rectangles, 0 when the map has no place on the world map
    u32 fileId2;
    u32 small[2];
    u32 nameText;
    u32 descText; // TEXT_ID_NONE: none
};
struct ConstMissionChapterData {
    u32 map[3];
    u32 count;
    const u32 *list;
};
const ConstMissionClientData *ConstMissionGetClientData(u32 index);
const ConstMissionChapterData *ConstMissionGetChapterData(u32 index);
const u32 *ConstMissionGetWorldMissions(u32 index, u32 *count);
u32 ConstChapterGetValue(u32 chapter);
u32 ConstChapterGetValueA(u32 chapter);
u32 ConstChapterGetValueB(u32 chapter);

struct ConstWorldData {
    u32 value;
    u32 chunkCX;
    u32 chunkCY;
    u32 parchmentCX;
    u32 parchmentCY;
    u32 value512;
    u32 satelliteCX;
    u32 satelliteCY;
    u32 originX;
    u32 originY;
    u32 width;
    u32 height;
};
const ConstWorldData *ConstWorldGetData(u32 index);
// The file-id path of a world-map cell; worlds 7 and 8 have none (null).
const char16_t *ConstWorldMapGetChunkFile(u32 world, u32 x, u32 y);
const char16_t *ConstWorldMapGetParchmentFile(u32 world, u32 x, u32 y);
const char16_t *ConstWorldMapGetSatelliteFile(u32 world, u32 x, u32 y);

// Guilds: emblems, tabards and services. Indexes past a list give entry 0.
constexpr u32 GUILD_EMBLEMS = 174;
constexpr u32 GUILD_TABARD_LAYOUTS = 9;
constexpr u32 GUILD_TABARD_IMAGES = 32;
constexpr u32 GUILD_SERVICES = 15;
struct ConstGuildTabardLayout {
    u32 fileId[2];
};
struct ConstGuildService {
    u32 service;
    u32 cost;
    u32 nameText;
};
u32 ConstGuildEmblemCount();
u32 ConstGuildEmblemGetValue(u32 index);
u32 ConstGuildGetValidEmblemCount();
u32 ConstGuildTabardLayoutCount();
const ConstGuildTabardLayout *ConstGuildTabardLayoutGet(u32 index);
u32 ConstGuildTabardImageCount();
u32 ConstGuildTabardImageGet(u32 index);
void ConstGuildGetService(u32 service, const ConstGuildService **record, u32 *extra);

// The store catalogue (44-byte rows) and its categories.
constexpr u32 CONST_STORE_ITEMS = 100;
struct ConstStoreItem {
    u32 itemIndex;
    u8 category;
    u8 value5;
    u16 value6;
    u32 value8;
    u32 nameText;
    u32 text;
    u32 value20;
    u32 text2;
    u32 fileId;
    u32 value32;
    u32 value36[2];
};
// The rows of a category, in the start-up index: first and past the last.
struct ConstStoreCategory {
    const ConstStoreItem *const *first;
    const ConstStoreItem *const *last;
};
const ConstStoreItem *ConstStoreGetItem(u32 index);
const ConstStoreCategory *ConstStoreGetCategory(u32 category);
u32 ConstStoreGetCategoryCount();
u32 ConstStoreMapType(u32 mode, u32 type);

// Observer and tournament names.
constexpr u32 CONST_OBSERVE_CATEGORIES = 10;
constexpr u32 CONST_TOURNAMENT_TICKETS = 32;
// The fields of an observed match that name it.
struct ConstObserveMatch {
    u32 kind;
    u32 value1; // parameter 1 of the name
    u32 value2; // parameter 2
};
u32 ConstObserveGetCategoryName(u32 category);
u32 ConstObserveGetKindText(u32 kind);
const char16_t *ConstObserveGetTypeName(const ConstObserveMatch &match);
u32 ConstTournamentGetTicketName(u32 ticketType);

// The data-file manifests the download front end fetches first (0 to 2), and
// the build they belong to.
const u32 *ConstManifestGet(u32 manifest, u32 *count);
u32 ConstManifestGetBuild();

// Sealed decks: a seeded skill selection that client and server make alike.
constexpr u32 SEALED_DECK_DRAWS = 20;
u32 ConstSealedDeckCountSecondary(u32 total, u32 profession);
u32 ConstSealedDeckCountPrimary(u32 total, u32 profession);
// Whether the deck of a seed holds the skill (seed 0: no deck, always true).
bool ConstSealedDeckHasSkill(u32 seed, u32 profession, u32 skill, bool secondary);
// The skills of a profession's deck for the skill windows: the selection,
// then (primary) the profession's fixed skills; returns the count written.
u32 ConstSealedDeckBuild(u32 seed, u32 profession, bool secondary, u32 *skills, u32 maxSkills);
// Whether the deck of a seed lets a character place a skill of the
// profession: profession 0 asks the list every deck holds; any other its
// primary selection and fixed skills or, unless the skill is elite (an
// elite skill is its primary profession's alone), its secondary selection.
// Seed 0: no deck, always true. A profession past the table: false.
bool ConstSealedDeckContains(u32 skill, u32 seed, u32 profession, bool elite);
// The selection itself: from up to three pools (null or empty: none), with
// a sure pick from each of the first two, then picks drawn from the
// candidates; writes up to maxOut selected values and returns their count.
struct ConstSealedPool {
    const u32 *values;
    u32 count;
};
u32 ConstSealedDeckSelect(u32 seed, const ConstSealedPool &p1, const ConstSealedPool &p2, const ConstSealedPool &p3,
                          u32 picks, u32 *out, u32 maxOut);
bool ConstMapTestSetA(u32 map);
bool ConstMapTestSetB(u32 map);

// --- Music -----------------------------------------------------------------------

// The music situations of the areas: the context and value the sound
// system's music takes for each. Situations 0 to 21 are context 4 with the
// situation as value, 22 the normal context; the values stand for the
// music scripts this client ships with.
constexpr u32 CONST_MUSIC_SITUATIONS = 23;
struct ConstMusicSituation {
    i32 context;
    i32 value;
};
const ConstMusicSituation &ConstMusicSituationGet(u32 situation);
