// Sound categories and the two configuration files of the sound system: the
// category file and the reverb file.
#include "engine/sound/sndcategory.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "engine/sound/sndint.h"

// Reads the category and reverb profiles, turns a category name into a numeric id and hands out
// both kinds of record. SoundLoadCategories and SoundLoadEax each run their file through
// ReadSections, which passes one section at a time to LoadCategory or LoadEnvironment. Categories
// live in a hash table keyed by id and are made on first request, so a lookup may add one.
// Environments sit in an array in file order. Limits depend on the shared solo flag and on the
// load factor, so SoundUpdateCategoryLimits has to run for later changes of either to reach every
// category.
const SndEnvironment SND_ENVIRONMENT_GENERIC = {
    -1000, -100, 0, 0.0f, 1.49f, 0.83f, 1.0f, -2602, 0.007f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f,
    0.25f, 0.0f,  200, 0.011f, {1.0f, 0.0f, 0.0f}, 0.0f, -5.0f,
};

namespace {

constexpr u32 SND_CATEGORY_ID_BASE = 0x30000000;
constexpr u32 SND_CATEGORY_ID_CHARS = 7;
// One more than the highest digit in the table below, which is 22 for y.
constexpr u32 SND_CATEGORY_RADIX = 23;
// Digits of the lowercase letters a..z.
constexpr u8 SND_CATEGORY_DIGITS[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                        12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
// A category made when no category file was read.
constexpr i32 SND_MISSING_MINIMUM = 4;
constexpr i32 SND_MISSING_LIMIT = 8;
constexpr i32 SND_MISSING_MAXIMUM = 12;
// Defaults of the category file's keys.
constexpr i32 SND_DEFAULT_EFFECTS = -10000;
constexpr i32 SND_DEFAULT_MIN_SOUNDS = 4;
constexpr i32 SND_DEFAULT_MAX_SOUNDS = 8;
// The ranges a category's values are kept in: millibels, and sound counts
// up to the number of sounds that can play at all.
constexpr i32 SND_CATEGORY_MILLIBELS = 10000;
constexpr i32 SND_CATEGORY_MAX_SOUNDS = 256;
constexpr u32 SND_NUM_3D_MODES = 3;

// Owns the categories; pointers from SoundCategoryGet and SoundCategoryFind hold until
// SoundDestroyCategories deletes the entries.
CHashDecl<SndCategory, &SndCategory::m_link> s_categories;
// No category file was read: categories come with the limits of a missing one.
bool s_missingFile;
// Some category is solo: only solo categories play.
bool s_solo;
CArray<SndEnvironment> s_environments;

// The failure to read a configuration file, naming an archive file by its id.
void LogReadFailure(const char *what, const char16_t *fileName) {
    if (const u32 fileId = ExtractArchiveFileId(fileName))
        LogMsg(2, "Sound: Failed to load %s init file %#08x", what, fileId);
    else
        LogMsg(2, "Sound: Failed to load %s init file %S", what, fileName);
}

// A key of a category's section, kept within [low, high]: a value outside is
// logged and becomes `outside` (its default), or the nearest bound when
// `outside` is 0 and there is a bound to take.
i32 CategoryValue(HProfile profile, const char16_t *section, const char *name, const char16_t *key, i32 def,
                  i32 low, i32 high, bool toDefault) {
    const i32 value = ProfileGetInt(profile, section, key, def, 0);
    if (value >= low && value <= high)
        return value;
    LogMsg(2, "Sound: Category '%s' has %S %d outside %d..%d", name, key, value, low, high);
    // A type or mode is a choice, not an amount, so the nearest bound would pick an arbitrary one:
    // SoundType 9 becomes 0, while MinSounds 300 becomes 256.
    if (toDefault)
        return def;
    return value < low ? low : high;
}

void LoadCategory(HProfile profile, const char16_t *section) {
    // The limit counts the terminator: seven characters pass, eight are refused, and the section
    // then makes no category.
    if (StrLen(section) >= SND_CATEGORY_NAME_CHARS) {
        LogMsg(2, "Sound: Category name '%S' is longer than seven characters", section);
        return;
    }
    char name[SND_CATEGORY_NAME_CHARS] = {};
    OsStrToAnsi(name, section, SND_CATEGORY_NAME_CHARS);
    const i32 volume = CategoryValue(profile, section, name, u"Volume", 0, -SND_CATEGORY_MILLIBELS,
                                     SND_CATEGORY_MILLIBELS, false);
    const i32 effects = CategoryValue(profile, section, name, u"Effects", SND_DEFAULT_EFFECTS,
                                      -SND_CATEGORY_MILLIBELS, SND_CATEGORY_MILLIBELS, false);
    const i32 minimum = CategoryValue(profile, section, name, u"MinSounds", SND_DEFAULT_MIN_SOUNDS, 0,
                                      SND_CATEGORY_MAX_SOUNDS, false);
    const i32 maximum = CategoryValue(profile, section, name, u"MaxSounds", SND_DEFAULT_MAX_SOUNDS, 0,
                                      SND_CATEGORY_MAX_SOUNDS, false);
    // Sounds take the type, scripts index a three-entry table with the mode.
    const i32 soundType =
        CategoryValue(profile, section, name, u"SoundType", 0, 0, (i32)SND_NUM_TYPES - 1, true);
    const i32 mode = CategoryValue(profile, section, name, u"3DMode", 0, 0, (i32)SND_NUM_3D_MODES - 1, true);
    const i32 solo = ProfileGetInt(profile, section, u"Solo", 0, 0);
    const i32 mute = ProfileGetInt(profile, section, u"Mute", 0, 0);

    const u32 id = SoundCategoryMakeId(name);
    // Names with the same id share one category, and the later section replaces its values: j and
    // k are both digit 9, so "jo" and "ko" meet here. The playing count is left as it was.
    SndCategory *category = SoundCategoryGet(id);
    category->m_volume = volume;
    category->m_effects = effects;
    category->m_minimum = minimum;
    category->m_maximum = maximum;
    // Starts from the maximum, because SoundCategoryUpdateLimit below compares with the limit in
    // force and leaves it alone when the difference is one or less.
    category->m_limit = maximum;
    category->m_soundType = (u32)soundType;
    category->m_3dMode = (u32)mode;
    category->m_solo = solo;
    // Set before this category's own limit is worked out. Categories read from earlier sections
    // keep their limits until SoundUpdateCategoryLimits runs.
    if (solo)
        s_solo = true;
    category->m_mute = mute;
    StrCopy(category->m_name, name, SND_CATEGORY_NAME_CHARS);
    SoundCategoryUpdateLimit(category);
    LogMsg(1, "Sound: Category '%s' is %#08x", name, id);
}

void LoadEnvironment(HProfile profile, const char16_t *section) {
    const SndEnvironment &g = SND_ENVIRONMENT_GENERIC;
    // The section's name is not stored: an environment is known only by its index, which is its
    // place in the array.
    SndEnvironment *env = ArrayPush(s_environments);
    auto i = [&](const char16_t *key, i32 def) { return ProfileGetInt(profile, section, key, def, 0); };
    // The index picks one value of a key that holds several, as the two pan vectors do; each
    // component has its own default.
    auto f = [&](const char16_t *key, float def, u32 index = 0) {
        return ProfileGetFloat(profile, section, key, def, index);
    };
    env->m_room = i(u"RoomEffect", g.m_room);
    env->m_roomHf = i(u"RoomEffectHF", g.m_roomHf);
    env->m_roomLf = i(u"RoomEffectLF", g.m_roomLf);
    env->m_roomRolloffFactor = f(u"RoomRolloffFactor", g.m_roomRolloffFactor);
    env->m_decayTime = f(u"DecayTime", g.m_decayTime);
    env->m_decayHfRatio = f(u"DecayHFRatio", g.m_decayHfRatio);
    env->m_decayLfRatio = f(u"DecayLFRatio", g.m_decayLfRatio);
    env->m_reflections = i(u"Reflections", g.m_reflections);
    env->m_reflectionsDelay = f(u"ReflectionsDelay", g.m_reflectionsDelay);
    for (u32 k = 0; k < 3; ++k)
        env->m_reflectionsPan[k] = f(u"ReflectionsPan", g.m_reflectionsPan[k], k);
    env->m_echoTime = f(u"EchoTime", g.m_echoTime);
    env->m_echoDepth = f(u"EchoDepth", g.m_echoDepth);
    env->m_modulationDepth = f(u"ModulationDepth", g.m_modulationDepth);
    env->m_modulationTime = f(u"ModulationTime", g.m_modulationTime);
    env->m_reverb = i(u"Reverb", g.m_reverb);
    env->m_reverbDelay = f(u"ReverbDelay", g.m_reverbDelay);
    for (u32 k = 0; k < 3; ++k)
        env->m_reverbPan[k] = f(u"ReverbPan", g.m_reverbPan[k], k);
    env->m_environmentDiffusion = f(u"EnvironmentDiffusion", g.m_environmentDiffusion);
    env->m_airAbsorptionHf = f(u"AirAbsorptionHF", g.m_airAbsorptionHf);
}

// Calls `load` for every section of the file, in file order; false when the
// file cannot be read.
template <class LOAD>
bool ReadSections(const char16_t *fileName, LOAD load) {
    HProfile profile = ProfileCreate();
    // Failure is reported before any section has been passed to `load`, so a file that can't be
    // read changes no category or environment. A readable file without sections counts as success.
    if (!ProfileAddFile(profile, fileName)) {
        HandleRelease(profile);
        return false;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections))
        load(profile, section);
    HandleRelease(sections);
    HandleRelease(profile);
    return true;
}

} // namespace

// Works from the last character down, so the first ends as the lowest digit. For "ab" the digits
// are 0 and 1: 1 * 23 + 0 = 23, giving 0x30000017. Seven letters reach at most 23^7 - 1, which
// still fits 32 bits with the base added.
u32 SoundCategoryMakeId(const char *name) {
    ASSERT(name);
    u32 digits[SND_CATEGORY_ID_CHARS] = {};
    u32 radices[SND_CATEGORY_ID_CHARS];
    bool ended = false;
    for (u32 i = 0; i < SND_CATEGORY_ID_CHARS; ++i) {
        // Once the terminator is seen nothing further is read, so a short name is not overrun.
        const char ch = ended ? 0 : name[i];
        ended = ended || !ch;
        const bool lower = ch >= 'a' && ch <= 'z';
        digits[i] = lower ? SND_CATEGORY_DIGITS[ch - 'a'] : 0;
        // Radix 1 with digit 0 leaves the id unchanged, so other characters and the unused tail
        // drop out: "Ab" has the id of "b".
        radices[i] = lower ? SND_CATEGORY_RADIX : 1;
    }
    u32 id = digits[SND_CATEGORY_ID_CHARS - 1];
    for (u32 i = SND_CATEGORY_ID_CHARS - 1; i-- > 0;)
        id = id * radices[i] + digits[i];
    return id + SND_CATEGORY_ID_BASE;
}

SndCategory *SoundCategoryGet(u32 id) {
    if (SndCategory *category = s_categories.HashFindDword(id, &SndCategory::m_id))
        return category;
    SndCategory *category = new SndCategory;
    category->m_id = id;
    // Applies only to categories made from now on; those already in the table keep their values.
    if (s_missingFile) {
        category->m_minimum = SND_MISSING_MINIMUM;
        category->m_limit = SND_MISSING_LIMIT;
        category->m_maximum = SND_MISSING_MAXIMUM;
    }
    s_categories.HashAdd(category, HashDword(id));
    return category;
}

SndCategory *SoundCategoryFind(u32 id) {
    if (SndCategory *category = s_categories.HashFindDword(id, &SndCategory::m_id))
        return category;
    // Goes through SoundCategoryGet, so the default category is made if needed and the result is
    // never null.
    return SoundCategoryGet(SND_CATEGORY_DEFAULT);
}

u32 SoundGetDefaultCategory() {
    return SND_CATEGORY_DEFAULT;
}

u32 SoundGetMusicCategory() {
    return SND_CATEGORY_MUSIC;
}

void SoundCategoryUpdateLimit(SndCategory *category) {
    if (category->m_mute || (s_solo && !category->m_solo)) {
        category->m_limit = 0;
        return;
    }
    // A load factor of 0 gives the minimum and 1 the maximum.
    const float share = (float)(category->m_maximum - category->m_minimum) * SoundGetLoadFactor();
    const i32 limit = MathRoundToInt((float)category->m_minimum + share);
    const i32 change = limit - category->m_limit;
    // Small moves are ignored so that the limit doesn't flicker with the load. With 4, 8 and a
    // limit of 8, a factor of 0.5 gives 6 and is taken, while 0.75 gives 7 and the limit stays 8.
    if (change > 1 || change < -1)
        category->m_limit = limit;
}

void SoundUpdateCategoryLimits() {
    for (SndCategory *category = s_categories.Head(); category; category = s_categories.Next(category))
        SoundCategoryUpdateLimit(category);
}

void SoundDestroyCategories() {
    // The loop relies on deletion taking the category out of the table, which brings up a new head
    // each time.
    while (SndCategory *category = s_categories.Head())
        delete category;
    s_missingFile = false;
    s_solo = false;
}

void SoundLoadCategories(const char16_t *fileName) {
    CallTraceNote("SoundLoadCategories");
    s_missingFile = false;
    if (!fileName || !fileName[0]) {
        s_missingFile = true;
        return;
    }
    if (!ReadSections(fileName, LoadCategory)) {
        LogReadFailure("category", fileName);
        s_missingFile = true;
    }
}

i32 SoundLoadEax(const char16_t *fileName) {
    CallTraceNote("SoundLoadEax");
    SoundFadeReverb(1.0f, 0);
    // An absent or empty name is not a failure; the result then depends on the environments
    // already held. A file's sections are added after those, until SoundFreeEnvironments empties
    // the array.
    if (fileName && fileName[0] && !ReadSections(fileName, LoadEnvironment)) {
        LogReadFailure("eax", fileName);
        return 0;
    }
    return s_environments.Count() ? 1 : 0;
}

u32 SoundGetEnvironmentCount() {
    return s_environments.Count();
}

// The index must be below SoundGetEnvironmentCount. The reference points into the array, so it
// must not be kept past SoundFreeEnvironments.
const SndEnvironment &SoundGetEnvironment(u32 index) {
    ASSERT(index < s_environments.Count());
    return s_environments[index];
}

void SoundFreeEnvironments() {
    ArrayClear(s_environments);
}
