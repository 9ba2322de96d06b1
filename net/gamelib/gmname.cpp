// Name rules: modes by territory, the per-mode character classes and order
// rules, the end rules, normalisation and the e-mail check.
#include "net/gamelib/gmname.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/services/charfunc.h"

namespace {

// Checks names against the rules of a mode, normalises names and checks e-mail addresses. The
// three name validators choose limits, rule flags and options and pass them through ValidateKind,
// which asserts the arguments, to NameCheck. There ClassOf gives a character's class, PlacementOf
// judges it against the class before it, and a rejected character is written as '#'. EndRules then
// judges the whole name by its length and the classes gathered on the way. The e-mail check works
// alone, walking a small pattern. The tables are constant, so calls share no changing state.
struct ModeInfo {
    u32 ruleFlags;
    u32 min0, max0; // kind 0
    u32 min1, max1; // kind 1
};
// Indexed by mode, so the rows must follow the NAME_MODE values. GmNameValidateName uses the first
// pair of limits, GmNameValidateLongName the second; they differ for English and Korean, 19
// against 31.
constexpr ModeInfo s_mode[NAME_MODES] = {
    {0x77, 4, 16, 4, 16}, // Simplified Chinese
    {0x77, 3, 16, 3, 16}, // Traditional Chinese
    {0x3B, 3, 19, 3, 31}, // English
    {0x77, 4, 16, 4, 16}, // Japanese
    {0x17, 3, 19, 3, 31}, // Korean
};
// One set serves every mode, so it must contain the flags ValidateKind asserts for each of them.
constexpr u32 SHORT_RULE_FLAGS = 0x73;
constexpr u32 SHORT_MIN = 2;
constexpr u32 SHORT_MAX = 4;
// Any start lets a name begin with a small letter and have capitals inside a word. Counting
// natives once makes the maximum of 4 mean four characters, ideographs included.
constexpr u32 SHORT_OPTIONS = NAME_OPTION_ANY_START | NAME_OPTION_NATIVE_ONCE;

constexpr u32 TERRITORIES = 7;
constexpr u32 s_modesEnglish[] = {NAME_MODE_ENGLISH};
constexpr u32 s_modesKorean[] = {NAME_MODE_KOR, NAME_MODE_ENGLISH};
constexpr u32 s_modesCht[] = {NAME_MODE_CHT, NAME_MODE_ENGLISH};
constexpr u32 s_modesJpn[] = {NAME_MODE_JPN, NAME_MODE_ENGLISH};
constexpr u32 s_modesChs[] = {NAME_MODE_CHS, NAME_MODE_ENGLISH};
struct ModeList {
    const u32 *modes;
    u32 count;
};
// Where a territory has two modes, its native one comes first and English second.
constexpr ModeList s_territoryModes[TERRITORIES] = {
    {s_modesEnglish, 1}, {s_modesKorean, 2}, {s_modesEnglish, 1}, {s_modesCht, 2},
    {s_modesJpn, 2},     {s_modesChs, 2},    {s_modesChs, 2},
};
constexpr u32 s_territoryShortMode[TERRITORIES] = {
    NAME_MODE_ENGLISH, NAME_MODE_KOR, NAME_MODE_ENGLISH, NAME_MODE_CHT, NAME_MODE_JPN, NAME_MODE_CHS, NAME_MODE_CHS,
};

// Character classes.
enum : u32 {
    CLS_OTHER = 0x1,
    CLS_SPACE = 0x2,
    CLS_LOWER = 0x4,
    CLS_UPPER = 0x8,
    CLS_DIGIT = 0x10,
    CLS_HANGUL = 0x20,
    CLS_IDEOGRAPH = 0x40,
    CLS_KANA = 0x80,
    CLS_MIDDLE_DOT = 0x100,
    CLS_PROLONGED = 0x200,
    CLS_ORDER = 0x400, // added to a class found where it may not stand
};
constexpr u32 CLS_LETTERS = CLS_LOWER | CLS_UPPER;

// The classes each mode accepts in a name that passes.
constexpr u32 s_modeClasses[NAME_MODES] = {
    CLS_LETTERS | CLS_IDEOGRAPH,
    CLS_LETTERS | CLS_IDEOGRAPH,
    CLS_LETTERS | CLS_SPACE,
    CLS_LETTERS | CLS_IDEOGRAPH | CLS_KANA | CLS_MIDDLE_DOT | CLS_PROLONGED,
    CLS_LETTERS | CLS_SPACE | CLS_DIGIT | CLS_HANGUL,
};

constexpr char16_t NAME_HASH = u'#';
constexpr char16_t KATAKANA_MIDDLE_DOT = 0x30FB;
constexpr char16_t PROLONGED_SOUND_MARK = 0x30FC;

// The CJK class bit that makes an ideograph native in a mode.
u32 NativeCjkClass(u32 mode) {
    // Zero for the other modes switches the ideograph test in ClassOf off.
    switch (mode) {
    case NAME_MODE_CHS:
        return 0x40;
    case NAME_MODE_CHT:
        return 0x10;
    case NAME_MODE_JPN:
        return 0x04;
    default:
        return 0;
    }
}

u32 ClassOf(u32 mode, char16_t c) {
    if (c == u' ')
        return CLS_SPACE;
    if (c >= u'a' && c <= u'z')
        return CLS_LOWER;
    if (c >= u'A' && c <= u'Z')
        return CLS_UPPER;
    if (c >= u'0' && c <= u'9')
        return CLS_DIGIT;
    // An ideograph is native only to modes whose bit it carries: one with 0x10 alone is an
    // ideograph in Traditional Chinese but CLS_OTHER in Simplified Chinese.
    if (const u32 cjk = NativeCjkClass(mode); cjk && (CharGetCjkClass(c) & cjk))
        return CLS_IDEOGRAPH;
    if (mode == NAME_MODE_JPN) {
        if (c == KATAKANA_MIDDLE_DOT)
            return CLS_MIDDLE_DOT;
        if (c == PROLONGED_SOUND_MARK)
            return CLS_PROLONGED;
        // The second range stops at 0x30FA, just before the middle dot, because the dot and the
        // prolonged mark have classes and placement rules of their own.
        if ((c >= 0x3041 && c <= 0x3094) || (c >= 0x30A1 && c < KATAKANA_MIDDLE_DOT))
            return CLS_KANA;
    }
    // Whole syllables only; a single Hangul letter outside this block is CLS_OTHER.
    if (mode == NAME_MODE_KOR && c >= 0xAC00 && c <= 0xD7A3)
        return CLS_HANGUL;
    return CLS_OTHER;
}

// Characters that count twice toward the length unless the options say once.
bool IsNativeCounted(u32 mode, u32 cls) {
    // Hangul is absent here, so a Korean syllable counts once like a Latin letter.
    if (mode == NAME_MODE_JPN)
        return cls & (CLS_IDEOGRAPH | CLS_KANA | CLS_MIDDLE_DOT | CLS_PROLONGED);
    return (mode == NAME_MODE_CHS || mode == NAME_MODE_CHT) && (cls & CLS_IDEOGRAPH);
}

// Both rejections write '#'. PLACE_ORDER means a known character in the wrong place and adds
// CLS_ORDER; PLACE_HASH means one the mode does not take, which EndRules finds by its own class
// bit.
enum Placement { PLACE_OK, PLACE_ORDER, PLACE_HASH };

// Whether a character of class cls may follow one of class prev.
Placement PlacementOf(u32 mode, u32 cls, u32 prev, u32 ruleFlags, u32 options) {
    const bool anyStart = options & NAME_OPTION_ANY_START;
    // Classes are single bits, so one test compares prev with a whole set of allowed predecessors.
    auto after = [&](u32 allowed) { return prev & allowed ? PLACE_OK : PLACE_ORDER; };
    switch (mode) {
    case NAME_MODE_ENGLISH:
        // A digit, or a space where spaces are forbidden, has been written
        // as '#' and counts as any other character before the next one.
        if (prev == CLS_DIGIT || (prev == CLS_SPACE && (ruleFlags & NAME_RULE_FLAG_NO_SPACES)))
            prev = CLS_OTHER;
        // "John Smith" passes. In "john" the j fails, because a name starts as if after a space
        // and a small letter may not follow one. In "JohnSmith" the S fails unless any start is
        // set.
        switch (cls) {
        case CLS_UPPER:
            return anyStart ? PLACE_OK : after(CLS_OTHER | CLS_SPACE);
        case CLS_LOWER:
            return after(CLS_OTHER | CLS_LETTERS);
        case CLS_SPACE:
            if (ruleFlags & NAME_RULE_FLAG_NO_SPACES)
                return PLACE_HASH;
            return prev == CLS_SPACE ? PLACE_ORDER : PLACE_OK;
        default:
            return PLACE_HASH;
        }
    case NAME_MODE_CHS:
    case NAME_MODE_CHT:
        switch (cls) {
        // A capital may not follow an ideograph unless any start is set, while a small letter may.
        case CLS_UPPER:
            return after(CLS_OTHER | CLS_SPACE | (anyStart ? CLS_LETTERS | CLS_IDEOGRAPH : 0));
        case CLS_LOWER:
            return after(CLS_OTHER | CLS_LETTERS | CLS_IDEOGRAPH);
        case CLS_IDEOGRAPH:
            return PLACE_OK;
        default:
            return PLACE_HASH;
        }
    case NAME_MODE_JPN:
        switch (cls) {
        case CLS_UPPER:
            return after(CLS_OTHER | CLS_SPACE | (anyStart ? CLS_LETTERS | CLS_IDEOGRAPH | CLS_KANA : 0));
        case CLS_LOWER:
            return after(CLS_OTHER | CLS_LETTERS | CLS_IDEOGRAPH | CLS_KANA);
        case CLS_IDEOGRAPH:
        case CLS_KANA:
            return PLACE_OK;
        // The dot joins two parts, so it cannot come first or follow another dot; EndRules rejects
        // it at the end.
        case CLS_MIDDLE_DOT:
            return after(CLS_LETTERS | CLS_DIGIT | CLS_IDEOGRAPH | CLS_KANA);
        // The mark lengthens the sound before it, so it needs an ideograph or kana there, and two
        // in a row fail.
        case CLS_PROLONGED:
            return after(CLS_IDEOGRAPH | CLS_KANA);
        default:
            return PLACE_HASH;
        }
    case NAME_MODE_KOR:
        switch (cls) {
        case CLS_UPPER:
            return after(CLS_OTHER | CLS_SPACE | (anyStart ? CLS_LETTERS | CLS_HANGUL : 0));
        // A small letter may follow a digit, but a capital may not, even with any start.
        case CLS_LOWER:
            return after(CLS_OTHER | CLS_LETTERS | CLS_DIGIT | CLS_HANGUL);
        case CLS_SPACE:
            if (ruleFlags & NAME_RULE_FLAG_NO_SPACES)
                return PLACE_HASH;
            return prev == CLS_SPACE ? PLACE_ORDER : PLACE_OK;
        case CLS_DIGIT:
            return ruleFlags & NAME_RULE_FLAG_NO_DIGITS ? PLACE_HASH : PLACE_OK;
        case CLS_HANGUL:
            return PLACE_OK;
        default:
            return PLACE_HASH;
        }
    default:
        ASSERT_NO_VALID_CASE(mode);
    }
}

// The end rules of a mode. n counts the characters, w the native ones (0
// when they count once); last is the index of the last character and
// lastChar the source character there.
u32 EndRules(u32 mode, char16_t *dst, char16_t lastChar, u32 n, u32 w, u32 last, u32 allClasses, bool anyNative,
             u32 min, u32 max, u32 ruleFlags, u32 options) {
    u32 failures = 0;
    const bool wide = mode != NAME_MODE_ENGLISH && mode != NAME_MODE_KOR;
    // Two ideographs in Japanese give n = 2 and w = 2, so a length of 4, which just meets the
    // minimum of 4.
    const u32 length = wide ? n + w : n;
    if (length < min)
        failures |= NAME_FAIL_TOO_SHORT;
    // Returns before the rules that write to dst[last], since an empty name has no last character.
    if (!n)
        return failures | (mode == NAME_MODE_ENGLISH ? NAME_FAIL_ENGLISH_WORDS : NAME_FAIL_EMPTY_OR_NO_NATIVE);
    if (length > max)
        failures |= NAME_FAIL_TOO_LONG;
    if (allClasses & (CLS_OTHER | CLS_ORDER))
        failures |= NAME_FAIL_CHARACTER;
    if ((allClasses & CLS_DIGIT) && (mode != NAME_MODE_KOR || (ruleFlags & NAME_RULE_FLAG_NO_DIGITS)))
        failures |= NAME_FAIL_DIGITS;
    const bool spacesAllowed = (mode == NAME_MODE_ENGLISH || mode == NAME_MODE_KOR) &&
                               !(ruleFlags & NAME_RULE_FLAG_NO_SPACES);
    if (spacesAllowed) {
        // PlacementOf accepts a single space without knowing what follows, so one at the end is
        // caught here. The source character is tested because dst may already hold '#'.
        if (lastChar == u' ') {
            dst[last] = NAME_HASH;
            failures |= NAME_FAIL_CHARACTER;
        }
        // Without a space the name is a single word, which English accepts only with this option.
        if (mode == NAME_MODE_ENGLISH && !(allClasses & CLS_SPACE) && !(options & NAME_OPTION_ONE_WORD))
            failures |= NAME_FAIL_ENGLISH_WORDS;
    } else if (allClasses & CLS_SPACE) {
        failures |= NAME_FAIL_SPACES;
    }
    // The dot passed its placement check by what came before it, so the end needs this second
    // test.
    if (mode == NAME_MODE_JPN && (lastChar == u' ' || lastChar == KATAKANA_MIDDLE_DOT)) {
        dst[last] = NAME_HASH;
        failures |= NAME_FAIL_CHARACTER;
    }
    if ((ruleFlags & NAME_RULE_FLAG_NATIVE_CHARS) && mode != NAME_MODE_ENGLISH && !anyNative)
        failures |= NAME_FAIL_EMPTY_OR_NO_NATIVE;
    return failures;
}

void NameCheck(u32 mode, char16_t *dst, const char16_t *src, u32 maxDstChars, u32 min, u32 maxValidChars,
               u32 ruleFlags, u32 options, u32 *failedRuleFlags, u32 *vacantEnglishCount) {
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);
    const u32 max = maxValidChars;
    const bool nativeOnce = options & NAME_OPTION_NATIVE_ONCE;
    // Room left up to the maximum: one off per character, two per native one, stopping at zero.
    // With a maximum of 16, three ideographs leave 10.
    u32 vacant = max;
    // Starting as if after a space makes the first Latin letter a capital and rejects a leading
    // space. CLS_OTHER lifts both demands.
    u32 prev = options & NAME_OPTION_ANY_START ? CLS_OTHER : CLS_SPACE;
    u32 allClasses = 0;
    u32 natives = 0;      // counted twice unless the options say once
    bool anyNative = false; // an ideograph, kana or Hangul syllable
    u32 n = 0;
    bool ended = false;
    // If no terminator turns up within maxDstChars characters, ended stays false and the name is
    // too long: a buffer of 20 takes at most 19 characters.
    for (; n < maxDstChars; ++n) {
        const char16_t c = src[n];
        if (!c) {
            ended = true;
            break;
        }
        dst[n] = c;
        // The class comes from the source character, not from the '#' that may replace it, so the
        // next character is judged by what was typed.
        u32 cls = ClassOf(mode, c);
        switch (PlacementOf(mode, cls, prev, ruleFlags, options)) {
        case PLACE_OK:
            break;
        case PLACE_ORDER:
            dst[n] = NAME_HASH;
            allClasses |= CLS_ORDER;
            break;
        case PLACE_HASH:
            dst[n] = NAME_HASH;
            break;
        }
        if (vacant)
            --vacant;
        if (IsNativeCounted(mode, cls) && !nativeOnce) {
            ++natives;
            if (vacant)
                --vacant;
        }
        anyNative = anyNative || (cls & (CLS_IDEOGRAPH | CLS_KANA | CLS_HANGUL));
        allClasses |= cls;
        prev = cls;
    }
    u32 failures = 0;
    if (n) {
        // EndRules may still write '#' over the last character, so it runs before the terminator
        // is placed.
        failures =
            EndRules(mode, dst, src[n - 1], n, natives, n - 1, allClasses, anyNative, min, max, ruleFlags, options);
    } else {
        failures = EndRules(mode, dst, 0, 0, 0, 0, 0, false, min, max, ruleFlags, options);
    }
    if (!ended)
        failures |= NAME_FAIL_TOO_LONG;
    // When the buffer was filled, the terminator takes the place of the last character copied.
    u32 length = n < maxDstChars ? n : maxDstChars - 1;
    dst[length] = 0;
    if (failures & NAME_FAIL_TOO_LONG) {
        // Characters from the maximum on become '#': walking back from the
        // end, while the position (plus the native characters counted
        // before it) is at least the maximum.
        u32 nativesBefore = 0;
        for (u32 i = 0; i < length; ++i)
            nativesBefore += !nativeOnce && IsNativeCounted(mode, ClassOf(mode, src[i]));
        // Ten ideographs counted twice against a maximum of 16: index 9 gives 18 and index 8 gives
        // 16, so both become '#'; index 7 gives 14 and ends the walk, leaving eight.
        for (u32 i = length; i-- > 0;) {
            const bool native = !nativeOnce && IsNativeCounted(mode, ClassOf(mode, src[i]));
            nativesBefore -= native;
            if (i + nativesBefore < max)
                break;
            dst[i] = NAME_HASH;
        }
    }
    if (!failures) {
        // A name that passes may hold only the classes listed for its mode. A class newly accepted
        // in PlacementOf must therefore go into s_modeClasses too, or these asserts fire.
        const u32 MASK = s_modeClasses[mode];
        ASSERT(!(allClasses & ~MASK));
        ASSERT(allClasses & MASK);
    }
    *failedRuleFlags = failures;
    *vacantEnglishCount = vacant;
}

void ValidateKind(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode, u32 *failedRuleFlags,
                  u32 *vacantEnglishCount, u32 min, u32 max, u32 ruleFlags, u32 options) {
    ASSERT(dst);
    ASSERT(src);
    const u32 cchMaxDst = maxDstChars;
    ASSERT(cchMaxDst);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    ASSERT((unsigned)nameMode < NAME_MODES);
    // The forced flags differ by mode. Korean is the one mode left for the default case, and it
    // needs just one of the basic flags.
    switch (nameMode) {
    case NAME_MODE_ENGLISH: {
        const u32 nameRules = ruleFlags;
        ASSERT((nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE);
        break;
    }
    case NAME_MODE_CHS: {
        const u32 nameRules = ruleFlags;
        ASSERT((nameRules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE);
        break;
    }
    case NAME_MODE_CHT: {
        const u32 nameRules = ruleFlags;
        ASSERT((nameRules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE);
        break;
    }
    case NAME_MODE_JPN: {
        const u32 nameRules = ruleFlags;
        ASSERT((nameRules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE);
        break;
    }
    default: {
        const u32 nameRules = ruleFlags;
        ASSERT(nameRules & NAME_RULE_FLAGS_BASIC);
        break;
    }
    }
    NameCheck(nameMode, dst, src, maxDstChars, min, max, ruleFlags, options, failedRuleFlags, vacantEnglishCount);
}

// Space, and tab to carriage return. Other Unicode spaces count as ordinary characters in
// GmNameNormalize.
bool IsWhite(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

} // namespace

// Returns a pointer into a constant table, so the caller must not free it. An unknown territory
// gets the modes of territory 0.
const u32 *GmNameGetModes(u32 territory, u32 *nameModeCount) {
    ASSERT(nameModeCount);
    const ModeList &list = s_territoryModes[territory < TERRITORIES ? territory : 0];
    *nameModeCount = list.count;
    return list.modes;
}

const u32 *GmNameGetShortModes(u32 territory, u32 *nameModeCount) {
    ASSERT(nameModeCount);
    *nameModeCount = 1;
    return &s_territoryShortMode[territory < TERRITORIES ? territory : 0];
}

u32 GmNameGetRuleFlags(u32 nameMode) {
    return nameMode < NAME_MODES ? s_mode[nameMode].ruleFlags : 0;
}

u32 GmNameGetShortRuleFlags(u32) {
    return SHORT_RULE_FLAGS;
}

// An unknown mode gives 0 for both limits instead of an assert.
void GmNameGetLimits(u32 nameMode, u32 *cchMin, u32 *cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = nameMode < NAME_MODES ? s_mode[nameMode].min0 : 0;
    *cchMax = nameMode < NAME_MODES ? s_mode[nameMode].max0 : 0;
}

void GmNameGetLongLimits(u32 nameMode, u32 *cchMin, u32 *cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = nameMode < NAME_MODES ? s_mode[nameMode].min1 : 0;
    *cchMax = nameMode < NAME_MODES ? s_mode[nameMode].max1 : 0;
}

void GmNameGetShortLimits(u32 nameMode, u32 *cchMin, u32 *cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = nameMode < NAME_MODES ? SHORT_MIN : 0;
    *cchMax = nameMode < NAME_MODES ? SHORT_MAX : 0;
}

void GmNameValidateName(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode, u32 *failedRuleFlags,
                        u32 *vacantEnglishCount) {
    // Asserted here as well as in ValidateKind, because the mode indexes s_mode before that call.
    ASSERT((unsigned)nameMode < NAME_MODES);
    const ModeInfo &mode = s_mode[nameMode];
    ValidateKind(dst, src, maxDstChars, nameMode, failedRuleFlags, vacantEnglishCount, mode.min0, mode.max0,
                 mode.ruleFlags, 0);
}

void GmNameValidateLongName(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode,
                            u32 *failedRuleFlags, u32 *vacantEnglishCount) {
    ASSERT((unsigned)nameMode < NAME_MODES);
    const ModeInfo &mode = s_mode[nameMode];
    ValidateKind(dst, src, maxDstChars, nameMode, failedRuleFlags, vacantEnglishCount, mode.min1, mode.max1,
                 mode.ruleFlags, 0);
}

void GmNameValidateShortName(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode,
                             u32 *failedRuleFlags, u32 *vacantEnglishCount) {
    ValidateKind(dst, src, maxDstChars, nameMode, failedRuleFlags, vacantEnglishCount, SHORT_MIN, SHORT_MAX,
                 SHORT_RULE_FLAGS, SHORT_OPTIONS);
}

// Rewrites the name in place: "  jOHN   smith " becomes "John Smith". The write position cannot
// overtake the reading one, since a space is written only after at least one white character was
// skipped.
u32 GmNameNormalize(char16_t *name) {
    ASSERT(name);
    u32 out = 0;
    u32 letters = 0;
    bool wordStart = true;
    bool pendingSpace = false;
    for (const char16_t *in = name; *in; ++in) {
        const char16_t c = *in;
        if (IsWhite(c)) {
            // A space is only noted here and written before the next word, so white space at
            // either end disappears and a run becomes one space.
            pendingSpace = out > 0;
            wordStart = true;
            continue;
        }
        if (pendingSpace) {
            name[out++] = u' ';
            pendingSpace = false;
        }
        name[out++] = wordStart ? CharToUpperAscii(c) : CharToLowerAscii(c);
        wordStart = false;
        // Counts every character that is not white space, digits and signs included. With fewer
        // than two the result is invalid, though the name has been rewritten by then.
        ++letters;
    }
    name[out] = 0;
    return letters < 2 ? NAME_RESULT_INVALID : NAME_RESULT_OK;
}

// Accepts small letters only, so the caller has to lower-case first. As '*' is refused, it can
// serve as the wildcard of the pattern.
bool ValidateEmailChar(char16_t character, u32 options) {
    const char16_t c = character;
    if (c == u'+' || c == u'-' || c == u'.' || c == u'@' || c == u'_')
        return true;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))
        return true;
    return (options & EMAIL_OPTION_BACKSLASH) && (c == u';' || c == u'\\');
}

u32 GmNameValidateEmail(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 options) {
    ASSERT(dst);
    ASSERT(src);
    const u32 cchMaxDst = maxDstChars;
    ASSERT(cchMaxDst);
    // '*' is a non-empty run of address characters, anything else a literal.
    const char16_t *pattern = options & EMAIL_OPTION_NO_DOT ? u"*@*" : u"*@*.*";
    ASSERT(!ValidateEmailChar(*pattern, 0));
    // The address is checked lower-cased (A to Z only), as it is copied.
    const char16_t *state = pattern;
    u32 result = NAME_RESULT_OK;
    bool afterAt = false;
    char16_t previous = 0;
    u32 i = 0;
    for (;; ++i) {
        // Tested before the source is read, so an address of exactly maxDstChars characters is too
        // long as well. This result replaces whatever was found before.
        if (i == maxDstChars) {
            dst[maxDstChars - 1] = 0;
            return NAME_RESULT_TOO_LONG;
        }
        const char16_t original = src[i];
        if (!original)
            break;
        char16_t c = CharToLowerAscii(original);
        dst[i] = c;
        // With this option a backslash acts as the '@' in the rules below, while dst keeps the
        // backslash.
        const char16_t matched = (options & EMAIL_OPTION_BACKSLASH) && c == u'\\' ? u'@' : c;
        bool bad = !ValidateEmailChar(c, options);
        // True until the first '@' has been matched, which makes a second one bad. Testing
        // state[0] first avoids reading past the pattern's end.
        const bool atExpected = state[0] && state[1] == u'@';
        if (matched == u'@' && !atExpected)
            bad = true;
        if (c == u'+' && afterAt)
            bad = true;
        // Rejects "a..b", "a.@b" and "a@.b", and so also an empty run right after the '@'.
        if ((matched == u'.' || matched == u'@') && (previous == u'.' || previous == u'@'))
            bad = true;
        // The last character must be a letter or digit, so "a@b." fails at its dot.
        if (!src[i + 1] && !(c >= u'0' && c <= u'9') && !CharIsLetter(c))
            bad = true;
        if (state[0]) {
            ASSERT(state[0] == u'*');
            ASSERT(state[1]);
            if (matched == state[1]) {
                // A separator at index 0 means the first run is empty, as in "@b.c"; the rule on
                // neighbouring separators cannot see that.
                if (!i)
                    result = NAME_RESULT_INVALID;
                if (matched == u'@')
                    afterAt = true;
                state += 2;
                if (!state[1])
                    state += state[0] ? 1 : 0; // the final run has no literal after it
            }
        }
        if (bad) {
            dst[i] = u'#';
            // Replaces an earlier invalid result, so a bad character takes precedence over an
            // empty first run.
            result = NAME_RESULT_BAD_CHAR;
        }
        previous = matched;
    }
    dst[i] = 0;
    // A pattern not used up means a missing separator: "a@b" is invalid here unless no dot is
    // required, and so is an empty address. This outranks a bad character.
    if (*state)
        return NAME_RESULT_INVALID;
    return result;
}
