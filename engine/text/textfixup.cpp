// The language fix-up pass at the end of every decode. String files carry
// small bracketed tags around parameters; this pass replaces each one by the
// right text for the decode's language, looking at the tags and words around
// it: articles before a noun that is itself a parameter, plural endings after
// a number, digit separators, Korean particles, feminine and plural
// replacement words.
//
// Tags are found by the case-insensitive hash of their key and then compared
// by name, so two keys with one hash cannot be taken for each other.
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// Turns tagged text into final text in three steps over one span array: the text is cut into word,
// markup, tag and other spans, tags are looked up in a sorted table, and the spans are written out
// in order. Tags hold no result of their own; when one is written, it walks to neighbouring spans
// for number, gender or the next word. All lookups must therefore be done before writing begins.
// The text may still contain the coded-text words around literal runs, which are dropped on
// output. The spans are indexes into the source, which must stay unchanged during the pass.
enum : u32 {
    LANG_ENGLISH = 0,
    LANG_KOREAN = 1,
    LANG_FRENCH = 2,
    LANG_GERMAN = 3,
    LANG_ITALIAN = 4,
    LANG_SPANISH = 5,
    LANG_ANY = 18,
};

// Walks along the spans stop at BREAK and ARTICLE tags, so these two types decide how far a marker
// reaches. The other types serve to group the table.
enum : u32 {
    FIXUP_TYPE_BREAK = 0,
    FIXUP_TYPE_ESCAPE = 1,
    FIXUP_TYPE_FEMININE = 2,
    FIXUP_TYPE_PLURAL = 3,
    FIXUP_TYPE_MARKER = 4,
    FIXUP_TYPE_ARTICLE = 5,
    FIXUP_TYPE_PARTICLE = 6,
};

// Lets one key mean two things. In German, "[n]" directly after a word is a plural ending, while
// at the start of a word it is the neuter marker.
enum : u32 {
    POS_AFTER_WORD = 0,
    POS_WORD_START = 1,
    POS_EITHER = 2,
};

// What a tag does; the entry's language picks the rules.
enum Tag : u32 {
    TAG_BREAK,
    TAG_SEP,
    TAG_LBRACKET,
    TAG_RBRACKET,
    TAG_NULL,
    TAG_FEMININE_REPLACE,
    TAG_PLURAL_REPLACE,
    TAG_ENDING, // a plural ending
    TAG_M,
    TAG_F,
    TAG_N,
    TAG_PM,
    TAG_PF,
    TAG_PN,
    TAG_P,
    TAG_U,
    TAG_PROPER,
    TAG_NOSEP,
    TAG_FEM,
    TAG_NOFEM,
    TAG_PLUR,
    TAG_SING,
    TAG_THE,
    TAG_AN,
    TAG_LE,
    TAG_UN,
    // The German code computes table rows from these values: TAG_DER to TAG_DES and TAG_EIN to
    // TAG_EINES must each stay consecutive and in the same case order.
    TAG_DER,
    TAG_DEN,
    TAG_DEM,
    TAG_DES,
    TAG_EIN,
    TAG_EINEN,
    TAG_EINEM,
    TAG_EINES,
    TAG_IL,
    TAG_EL,
    TAG_PARTICLE, // index in the particle table
    TAG_NONE,     // a span that is no tag
};

} // namespace

// One row per key and language. LANG_ANY rows match in each language, and index is used only by
// the particles.
struct TextFixupEntry {
    u32 language;
    u32 type;
    u32 hash;
    u32 position;
    const char16_t *key;
    Tag tag;
    u32 index; // the particle row
};

namespace {

// The 59 tags. Hashes are filled in and the table sorted by them on first use.
TextFixupEntry s_fixups[] = {
    {LANG_ANY, FIXUP_TYPE_BREAK, 0, POS_EITHER, u"b", TAG_BREAK, 0},
    {LANG_ANY, FIXUP_TYPE_ESCAPE, 0, POS_EITHER, u"sep", TAG_SEP, 0},
    {LANG_ANY, FIXUP_TYPE_ESCAPE, 0, POS_EITHER, u"lbracket", TAG_LBRACKET, 0},
    {LANG_ANY, FIXUP_TYPE_ESCAPE, 0, POS_EITHER, u"rbracket", TAG_RBRACKET, 0},
    {LANG_ANY, FIXUP_TYPE_ESCAPE, 0, POS_EITHER, u"null", TAG_NULL, 0},
    {LANG_ANY, FIXUP_TYPE_FEMININE, 0, POS_AFTER_WORD, u"f:\"", TAG_FEMININE_REPLACE, 0},
    {LANG_ANY, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"\"", TAG_PLURAL_REPLACE, 0},
    {LANG_ANY, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"pl:\"", TAG_PLURAL_REPLACE, 0},
    {LANG_ENGLISH, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"s", TAG_ENDING, 0},
    {LANG_FRENCH, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"s", TAG_ENDING, 0},
    {LANG_GERMAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"s", TAG_ENDING, 0},
    {LANG_SPANISH, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"s", TAG_ENDING, 0},
    {LANG_GERMAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"e", TAG_ENDING, 0},
    {LANG_ITALIAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"e", TAG_ENDING, 0},
    {LANG_GERMAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"en", TAG_ENDING, 0},
    {LANG_GERMAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"er", TAG_ENDING, 0},
    {LANG_GERMAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"n", TAG_ENDING, 0},
    {LANG_ITALIAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"a", TAG_ENDING, 0},
    {LANG_ITALIAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"i", TAG_ENDING, 0},
    {LANG_ITALIAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"hi", TAG_ENDING, 0},
    {LANG_ITALIAN, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"_", TAG_ENDING, 0},
    {LANG_SPANISH, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"es", TAG_ENDING, 0},
    {LANG_FRENCH, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"al", TAG_ENDING, 0},
    {LANG_FRENCH, FIXUP_TYPE_PLURAL, 0, POS_AFTER_WORD, u"x", TAG_ENDING, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"m", TAG_M, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"f", TAG_F, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"n", TAG_N, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"pm", TAG_PM, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"pf", TAG_PF, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"pn", TAG_PN, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"p", TAG_P, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"u", TAG_U, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"proper", TAG_PROPER, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, u"nosep", TAG_NOSEP, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, TEXT_FIXUP_FORCE_FEMININE, TAG_FEM, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_WORD_START, TEXT_FIXUP_FORBID_FEMININE, TAG_NOFEM, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_EITHER, u"plur", TAG_PLUR, 0},
    {LANG_ANY, FIXUP_TYPE_MARKER, 0, POS_EITHER, u"sing", TAG_SING, 0},
    {LANG_ENGLISH, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"the", TAG_THE, 0},
    {LANG_ENGLISH, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"an", TAG_AN, 0},
    {LANG_FRENCH, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"le", TAG_LE, 0},
    {LANG_FRENCH, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"un", TAG_UN, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"der", TAG_DER, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"den", TAG_DEN, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"dem", TAG_DEM, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"des", TAG_DES, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"ein", TAG_EIN, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"einen", TAG_EINEN, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"einem", TAG_EINEM, 0},
    {LANG_GERMAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"eines", TAG_EINES, 0},
    {LANG_ITALIAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"il", TAG_IL, 0},
    {LANG_ITALIAN, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"un", TAG_UN, 0},
    {LANG_SPANISH, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"el", TAG_EL, 0},
    {LANG_SPANISH, FIXUP_TYPE_ARTICLE, 0, POS_EITHER, u"un", TAG_UN, 0},
    {LANG_KOREAN, FIXUP_TYPE_PARTICLE, 0, POS_EITHER, u"은는", TAG_PARTICLE, 0},
    {LANG_KOREAN, FIXUP_TYPE_PARTICLE, 0, POS_EITHER, u"이가", TAG_PARTICLE, 1},
    {LANG_KOREAN, FIXUP_TYPE_PARTICLE, 0, POS_EITHER, u"을를", TAG_PARTICLE, 2},
    {LANG_KOREAN, FIXUP_TYPE_PARTICLE, 0, POS_EITHER, u"과와", TAG_PARTICLE, 3},
    {LANG_KOREAN, FIXUP_TYPE_PARTICLE, 0, POS_EITHER, u"으로로", TAG_PARTICLE, 4},
};
static_assert(arrsize(s_fixups) == 59);

// Korean particles by the class of the word before: final consonant (or a
// digit read with one), none, unknown.
const char16_t *const s_particle[5][3] = {
    {u"은", u"는", u"은(는)"}, {u"이", u"가", u"이(가)"}, {u"을", u"를", u"을(를)"},
    {u"과", u"와", u"과(와)"}, {u"으로", u"로", u"(으)로"},
};

// German articles by case (der, den, dem, des): plural, masculine,
// feminine, neuter; the indefinite ones have no plural.
const char16_t *const s_germanDefinite[4][4] = {
    {u"die", u"der", u"die", u"das"},
    {u"die", u"den", u"die", u"das"},
    {u"den", u"dem", u"der", u"dem"},
    {u"der", u"des", u"der", u"des"},
};
const char16_t *const s_germanIndefinite[4][3] = {
    {u"ein", u"eine", u"ein"},
    {u"einen", u"eine", u"ein"},
    {u"einem", u"einer", u"einem"},
    {u"eines", u"einer", u"eines"},
};

// Italian articles by the class of the next word (0 consonant, 1 vowel,
// 2 s + consonant, z, x, gn, pn, ps): masculine, feminine, masculine plural,
// feminine plural. A trailing apostrophe also drops the space after it.
const char16_t *const s_italianDefinite[3][4] = {
    {u"il", u"la", u"i", u"le"},
    {u"l'", u"l'", u"gli", u"le"},
    {u"lo", u"la", u"gli", u"le"},
};
const char16_t *const s_italianIndefinite[3][4] = {
    {u"un", u"una", u"dei", u"delle"},
    {u"un", u"un'", u"degli", u"delle"},
    {u"uno", u"una", u"degli", u"delle"},
};

// The values are column numbers: they index the French forms and the indefinite German articles
// directly, and the definite German ones after adding 1 for the plural column.
enum Gender : u32 { GENDER_MASCULINE, GENDER_FEMININE, GENDER_NEUTER };

u32 KeyLength(const char16_t *key) {
    u32 n = 0;
    while (key[n])
        ++n;
    return n;
}

// Folds only a to z, so keys with other letters, such as the Korean ones, must match exactly.
char16_t FoldAscii(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? (char16_t)(ch - 32) : ch;
}

// Hashes and sorts the table in place. A static inside FixupFind builds it, so this runs once,
// before the first search.
struct FixupTable {
    FixupTable() {
        for (TextFixupEntry &entry : s_fixups)
            entry.hash = StrHashI(entry.key);
        // Insertion sort by hash; equal hashes keep the table's order.
        for (u32 i = 1; i < arrsize(s_fixups); ++i) {
            // The shift stops at an equal hash, so rows sharing a key stay in table order.
            // FixupFind takes the first row that fits, which makes that order count.
            TextFixupEntry entry = s_fixups[i];
            u32 j = i;
            for (; j && s_fixups[j - 1].hash > entry.hash; --j)
                s_fixups[j] = s_fixups[j - 1];
            s_fixups[j] = entry;
        }
    }
};

const TextFixupEntry *FixupFind(const char16_t *key, u32 keyLength, u32 hash, u32 language, u32 position) {
    static FixupTable sorted;
    (void)sorted;
    // Finds the first row whose hash is not below the wanted one. The rows with that hash follow
    // it, and the loop after tries each against language, position, length and finally the
    // characters.
    u32 lo = 0, hi = arrsize(s_fixups);
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_fixups[mid].hash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < arrsize(s_fixups) && s_fixups[i].hash == hash; ++i) {
        const TextFixupEntry &entry = s_fixups[i];
        if (language != LANG_ANY && entry.language != language && entry.language != LANG_ANY)
            continue;
        if (position != POS_EITHER && entry.position != position && entry.position != POS_EITHER)
            continue;
        // The key lies inside the text and has no terminator of its own, so lengths are compared
        // before characters. Otherwise "s" could pass for the start of a longer key.
        if (KeyLength(entry.key) != keyLength)
            continue;
        u32 k = 0;
        while (k < keyLength && FoldAscii(entry.key[k]) == FoldAscii(key[k]))
            ++k;
        if (k == keyLength)
            return &entry;
    }
    return nullptr;
}

// Characters of no word: spaces, punctuation, symbols, the coded-text words.
bool IsOtherChar(char16_t ch) {
    // Leaves digits, ASCII letters and the characters from 192 up as word characters. Digits count
    // as words, so a number forms a word span of its own.
    return ch <= 47 || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) || (ch >= 123 && ch <= 191);
}

bool IsWordChar(char16_t ch) {
    return !IsOtherChar(ch);
}

bool IsItalianVowel(char16_t ch) {
    switch (CharToLower(ch)) {
    case u'a': case u'e': case u'i': case u'o': case u'u':
    case u'à': case u'ä': case u'è': case u'ë': case u'ì':
    case u'ï': case u'ò': case u'ö': case u'ù': case u'ü':
        return true;
    default:
        return false;
    }
}

// A French word starting with one of these takes "l'". The accented vowels
// are here as well, so an article before "épée" elides too.
bool IsFrenchElisionStart(char16_t ch) {
    switch (CharToLower(ch)) {
    case u'a': case u'e': case u'i': case u'o': case u'u': case u'y':
    case u'à': case u'â': case u'é': case u'è': case u'ê': case u'ë':
    case u'î': case u'ï': case u'ô': case u'ù': case u'û': case u'ü':
        return true;
    default:
        return false;
    }
}

// Holds the state of one run. It appends to the destination and also reads back and shortens what
// it has written there, for replacements and endings that change the word before them.
class FixupPass {
public:
    FixupPass(CArray<TextFixupSpan> *spans, const char16_t *source, CArray<char16_t> *dest, u32 language,
              u32 playerSex)
        : m_spans(*spans), m_s(source), m_dest(*dest), m_language(language), m_playerSex(playerSex) {}

    void Run() {
        // The order is fixed: Lookup needs the spans, and Write needs each tag's entry and the
        // feminine flags, which a marker near the end of the text can set for tags before it.
        Cut();
        Lookup();
        Write();
    }

private:
    CArray<TextFixupSpan> &m_spans;
    const char16_t *m_s;
    CArray<char16_t> &m_dest;
    u32 m_language;
    u32 m_playerSex;
    // Set during Lookup by a marker anywhere in the text. If both are present, forcing wins over
    // forbidding.
    bool m_forceFeminine = false;
    bool m_forbidFeminine = false;
    // Asks the next span to leave out one leading space. Write clears it at each span, so it
    // reaches no further than the one directly after the tag.
    bool m_dropSpace = false;

    void AddChars(u32 type, u32 first, u32 end) {
        if (m_spans.Count()) {
            TextFixupSpan &top = Top(m_spans);
            // Neighbouring characters of one type grow the last span, so a whole word becomes a
            // single span. Tags never merge: "[s][m]" must stay two spans with an entry each.
            if (top.type == type && type != TEXT_SPAN_FIXUP && top.end == first) {
                top.end = end;
                return;
            }
        }
        ArrayAdd(m_spans, TextFixupSpan{first, end, type, nullptr});
    }

    // Pass 1: spans. A '\' keeps the next character from opening or closing
    // anything; outside tags and markup the pair is an other span.
    void Cut() {
        // For "5 coin[s]" the spans are the word [0,1), other [1,2), the word [2,6) and the tag
        // [6,9).
        const char16_t *s = m_s;
        bool inMarkup = false;
        u32 i = 0;
        while (s[i]) {
            char16_t ch = s[i];
            if (ch == u'[') {
                u32 first = i++;
                while (s[i] && s[i] != u']') {
                    // Steps over an escaped character, so "\]" does not close the tag. The test
                    // for a following character keeps the index from passing the terminator.
                    if (s[i] == u'\\' && s[i + 1])
                        ++i;
                    ++i;
                }
                // A '[' never closed opens no tag: it is written as it stands.
                bool closed = s[i] != 0;
                if (closed)
                    ++i;
                AddChars(closed ? TEXT_SPAN_FIXUP : TEXT_SPAN_OTHER, first, i);
                continue;
            }
            // An escaped pair is taken as one step and, outside markup, counts as an other span
            // even if it is a letter. It therefore splits a word.
            u32 step = ch == u'\\' && s[i + 1] ? 2 : 1;
            if (inMarkup) {
                inMarkup = ch != u'>';
                AddChars(TEXT_SPAN_MARKUP, i, i + step);
            } else if (ch == u'<') {
                inMarkup = true;
                // Added directly instead of through AddChars, so that "<a><b>" gives two markup
                // spans rather than one.
                ArrayAdd(m_spans, TextFixupSpan{i, i + 1, TEXT_SPAN_MARKUP, nullptr});
            } else {
                AddChars(step == 2 || IsOtherChar(ch) ? TEXT_SPAN_OTHER : TEXT_SPAN_WORD, i, i + step);
            }
            i += step;
        }
    }

    // The tag text without brackets: [*first, *end).
    void TagText(const TextFixupSpan &span, u32 *first, u32 *end) const {
        *first = span.first + 1;
        *end = span.end;
        if (*end > *first && m_s[*end - 1] == u']')
            --*end;
    }

    // Pass 1, lookup with the position: after a word or at a word start.
    void Lookup() {
        // Tags leave the position as it is, so in "coin[s][s]" both tags come after a word. Other
        // and markup spans reset it to a word start.
        u32 position = POS_WORD_START;
        for (TextFixupSpan &span : m_spans) {
            if (span.type == TEXT_SPAN_WORD) {
                position = POS_AFTER_WORD;
                continue;
            }
            if (span.type != TEXT_SPAN_FIXUP) {
                position = POS_WORD_START;
                continue;
            }
            u32 first, end;
            TagText(span, &first, &end);
            u32 keyEnd = end;
            // In a tag with quoted text the key ends with the first quote: [f:"queen"] is looked
            // up as f:" and ["mice"] as a single quote. The tag ends in a quote here, so the
            // search for the first one cannot run out of the tag.
            if (end > first && m_s[end - 1] == u'"') {
                keyEnd = first;
                while (m_s[keyEnd] != u'"')
                    ++keyEnd;
                ++keyEnd;
            }
            u32 hash = StrHashI(m_s + first, keyEnd - first);
            span.entry = FixupFind(m_s + first, keyEnd - first, hash, m_language, position);
            // Other languages fall back to the English rows. The entry keeps LANG_ENGLISH, so the
            // English rules then write it, whatever the language of the decode.
            if (!span.entry && m_language != LANG_ENGLISH)
                span.entry = FixupFind(m_s + first, keyEnd - first, hash, LANG_ENGLISH, position);
            if (!span.entry) {
                LogUnknown(span, hash, position);
                // An unknown tag becomes ordinary text and is written out with its brackets, which
                // also means later walks see no tag there.
                span.type = TEXT_SPAN_OTHER;
                continue;
            }
            if (span.entry->tag == TAG_FEM)
                m_forceFeminine = true;
            else if (span.entry->tag == TAG_NOFEM)
                m_forbidFeminine = true;
        }
    }

    void LogUnknown(const TextFixupSpan &span, u32 hash, u32 position) const {
        // Shows at most 16 characters of the tag, with one place for the terminator. The whole
        // text follows on a line of its own, without the coded-text words.
        char16_t shown[17];
        u32 n = 0;
        for (u32 i = span.first; i < span.end && n < 16; ++i)
            shown[n++] = m_s[i];
        shown[n] = 0;
        LogMsg(2, "Invalid text fixup %S hash %u language %u position %u", shown, hash, m_language, position);
        CArray<char16_t> whole;
        for (const char16_t *p = m_s; *p; ++p) {
            if (*p != CONCAT_LITERAL && *p != TERM_INTERMEDIATE)
                ArrayAdd(whole, *p);
        }
        ArrayAdd(whole, (char16_t)0);
        LogMsg(2, "%S", whole.begin());
    }

    // Characters first .. end - 1 without the coded-text words and the
    // escaping backslashes.
    void Copy(u32 first, u32 end) {
        for (u32 i = first; i < end; ++i) {
            char16_t ch = m_s[i];
            if (ch == CONCAT_LITERAL || ch == TERM_INTERMEDIATE)
                continue;
            // Writes the escaped character and drops the backslash, so "\[" comes out as "[". A
            // backslash at the end of the range has nothing to escape and is kept.
            if (ch == u'\\' && i + 1 < end)
                ch = m_s[++i];
            ArrayAdd(m_dest, ch);
        }
    }

    void Put(const char16_t *text) {
        for (; *text; ++text)
            ArrayAdd(m_dest, *text);
    }

    // Writes an article; a trailing apostrophe joins it to the next word.
    void PutJoined(const char16_t *text) {
        Put(text);
        if (m_dest.Count() && Top(m_dest) == u'\'')
            m_dropSpace = true;
    }

    // Works on the output, so it removes the word as already written, back to the last space or
    // other non-word character.
    void DropPrecedingWord() {
        while (m_dest.Count() && IsWordChar(Top(m_dest)))
            ArrayTruncate(m_dest, m_dest.Count() - 1);
    }

    // Gives the tag of any tag span, not just of markers. Spans that are not tags give TAG_NONE,
    // so callers can switch on it without checking the span type.
    Tag MarkerAt(u32 k) const {
        const TextFixupSpan &span = m_spans[k];
        return span.type == TEXT_SPAN_FIXUP && span.entry ? span.entry->tag : TAG_NONE;
    }
    // Breaks and articles bound what belongs together: an article must not take the gender or
    // number of a noun that follows a later article.
    bool EndsWalk(u32 k) const {
        const TextFixupSpan &span = m_spans[k];
        return span.type == TEXT_SPAN_FIXUP && span.entry &&
               (span.entry->type == FIXUP_TYPE_BREAK || span.entry->type == FIXUP_TYPE_ARTICLE);
    }
    // A word span not starting with a digit.
    bool IsTextWord(u32 k) const {
        const TextFixupSpan &span = m_spans[k];
        return span.type == TEXT_SPAN_WORD && !(m_s[span.first] >= u'0' && m_s[span.first] <= u'9');
    }

    // The nearest number marker before the tag decides. In "5[plur] apple[s]" the walk from [s]
    // passes the word and the space and finds [plur]. With no marker before a break, an article or
    // the start of the text, the number is singular.
    bool PluralBackwards(u32 k) const {
        while (k--) {
            switch (MarkerAt(k)) {
            case TAG_PN: case TAG_PF: case TAG_PLUR: case TAG_P: case TAG_PM:
                return true;
            case TAG_SING:
                return false;
            default:
                if (EndsWalk(k))
                    return false;
            }
        }
        return false;
    }

    // Looks for the number of the noun after an article. A [plur] counts only if no word other
    // than a number stands before it: in "[le] 3[plur] ..." it applies to the article, but in
    // "[le] sac de 3[plur] ..." it belongs to a later noun and is passed over.
    bool PluralAhead(u32 k) const {
        bool wordBetween = false;
        for (u32 j = k + 1; j < m_spans.Count(); ++j) {
            wordBetween = wordBetween || IsTextWord(j);
            switch (MarkerAt(j)) {
            case TAG_PN: case TAG_PF: case TAG_P: case TAG_PM:
                return true;
            case TAG_PLUR:
                if (!wordBetween)
                    return true;
                break;
            case TAG_SING:
                return false;
            default:
                if (EndsWalk(j))
                    return false;
            }
        }
        return false;
    }

    // The first gender marker wins. Neuter is also the answer when there is none, and French uses
    // that column for its undecided forms.
    Gender GenderAhead(u32 k) const {
        for (u32 j = k + 1; j < m_spans.Count(); ++j) {
            switch (MarkerAt(j)) {
            case TAG_M: case TAG_PM:
                return GENDER_MASCULINE;
            case TAG_F: case TAG_PF:
                return GENDER_FEMININE;
            case TAG_N: case TAG_PN:
                return GENDER_NEUTER;
            default:
                if (EndsWalk(j))
                    return GENDER_NEUTER;
            }
        }
        return GENDER_NEUTER;
    }

    // Gender and number up to the next break or article. The plural gender
    // markers make the number plural too.
    void CombinedAhead(u32 k, Gender *gender, bool *plural) const {
        // Unlike GenderAhead and PluralAhead, this reads on to the end of the group. The first
        // gender marker is kept, but each later number marker replaces the one before, so a [sing]
        // after a [p] makes it singular again.
        bool haveGender = false, wordBetween = false;
        *gender = GENDER_NEUTER;
        *plural = false;
        for (u32 j = k + 1; j < m_spans.Count() && !EndsWalk(j); ++j) {
            wordBetween = wordBetween || IsTextWord(j);
            Tag tag = MarkerAt(j);
            Gender g = GENDER_NEUTER;
            bool isGender = true;
            switch (tag) {
            case TAG_M: case TAG_PM: g = GENDER_MASCULINE; break;
            case TAG_F: case TAG_PF: g = GENDER_FEMININE; break;
            case TAG_N: case TAG_PN: g = GENDER_NEUTER; break;
            default: isGender = false;
            }
            if (isGender && !haveGender) {
                haveGender = true;
                *gender = g;
            }
            if (tag == TAG_P || tag == TAG_PM || tag == TAG_PF || tag == TAG_PN)
                *plural = true;
            else if (tag == TAG_PLUR && !wordBetween)
                *plural = true;
            else if (tag == TAG_SING)
                *plural = false;
        }
    }

    bool MarkerAhead(u32 k, Tag marker) const {
        // The marker is tested before the end of the walk, and breaks or articles stop the search,
        // so a marker behind the next article has no effect on this one.
        for (u32 j = k + 1; j < m_spans.Count(); ++j) {
            if (MarkerAt(j) == marker)
                return true;
            if (EndsWalk(j))
                return false;
        }
        return false;
    }

    // The first word after the tag, or null.
    const TextFixupSpan *NextWord(u32 k) const {
        // Skips markers, spaces and markup but not numbers, and does not stop at breaks or
        // articles.
        for (u32 j = k + 1; j < m_spans.Count(); ++j) {
            if (m_spans[j].type == TEXT_SPAN_WORD)
                return &m_spans[j];
        }
        return nullptr;
    }

    bool NoSeparator(u32 k) const {
        // Looks back through the digits and tags of the same number for [nosep]. In
        // "[nosep]1[sep]234[sep]567" both separators find it; a space or other character in
        // between ends the search.
        while (k--) {
            const TextFixupSpan &span = m_spans[k];
            if (span.type == TEXT_SPAN_OTHER || (span.type == TEXT_SPAN_FIXUP && span.entry &&
                                                 span.entry->type == FIXUP_TYPE_BREAK))
                return false;
            if (MarkerAt(k) == TAG_NOSEP)
                return true;
        }
        return false;
    }

    // Pass 2.
    void Write() {
        for (u32 k = 0; k < m_spans.Count(); ++k) {
            const TextFixupSpan &span = m_spans[k];
            // The request is taken and cleared before the span is handled, so a tag can set it
            // anew for the span after it. A tag standing between an article and its space uses it
            // up.
            bool drop = m_dropSpace;
            m_dropSpace = false;
            if (span.type != TEXT_SPAN_FIXUP) {
                u32 first = span.first;
                if (drop && span.type == TEXT_SPAN_OTHER && m_s[first] == u' ')
                    ++first;
                Copy(first, span.end);
                continue;
            }
            WriteTag(k);
        }
    }

    void WriteReplacement(const TextFixupSpan &span) {
        u32 first, end;
        TagText(span, &first, &end);
        // Finds the opening quote; the lookup matched a key containing one, so it is there. The
        // text up to the closing quote then takes the place of the word before: mouse["mice"]
        // becomes "mice". With only one quote in the tag nothing is copied and the word just
        // disappears.
        while (m_s[first] != u'"')
            ++first;
        ++first;
        DropPrecedingWord();
        if (end > first)
            Copy(first, end - 1);
    }

    void WriteTag(u32 k) {
        const TextFixupSpan &span = m_spans[k];
        // The entry is set for each tag span here, since Lookup turned the unmatched ones into
        // other spans.
        const TextFixupEntry &entry = *span.entry;
        switch (entry.tag) {
        case TAG_RBRACKET:
            Put(u"]");
            return;
        case TAG_LBRACKET:
            Put(u"[");
            return;
        case TAG_SEP:
            if (!NoSeparator(k))
                Put(m_language >= LANG_FRENCH && m_language <= LANG_SPANISH ? u"." : u",");
            return;
        case TAG_FEMININE_REPLACE:
            // Sex 1 selects the feminine word unless a marker in the text forbids it; a forcing
            // marker applies for either sex.
            if (m_forceFeminine || (!m_forbidFeminine && m_playerSex == 1))
                WriteReplacement(span);
            return;
        case TAG_PLURAL_REPLACE:
            if (PluralBackwards(k))
                WriteReplacement(span);
            return;
        default:
            break;
        }
        // Uses the entry's language, not that of the decode, so a tag found through the English
        // fallback follows the English rules.
        switch (entry.language) {
        case LANG_ENGLISH: English(k, entry); break;
        case LANG_FRENCH: French(k, entry); break;
        case LANG_GERMAN: German(k, entry); break;
        case LANG_ITALIAN: Italian(k, entry); break;
        case LANG_SPANISH: Spanish(k, entry); break;
        case LANG_KOREAN: Korean(k, entry); break;
        default: break; // markers, breaks and "null" write nothing
        }
    }

    // Used when an article is left out: the space after it must go too, or "to [the] [proper]Ann"
    // would come out with two spaces.
    void Nothing() { m_dropSpace = true; }

    void English(u32 k, const TextFixupEntry &entry) {
        if (entry.tag == TAG_ENDING) {
            if (PluralBackwards(k))
                Put(entry.key);
            return;
        }
        // Both English articles vanish before names and nouns marked this way, so this comes
        // before the choice between them.
        if (MarkerAhead(k, TAG_PROPER) || MarkerAhead(k, TAG_U))
            return Nothing();
        if (entry.tag == TAG_THE)
            return Put(u"the");
        // The first character of the next word decides, with '8' treated like a vowel: "an 80". If
        // no word follows, the undecided form is written.
        const TextFixupSpan *word = NextWord(k);
        if (!word)
            return Put(u"a(n)");
        switch (CharToLower(m_s[word->first])) {
        case u'a': case u'e': case u'i': case u'o': case u'u': case u'8':
            return Put(u"an");
        default:
            return Put(u"a");
        }
    }

    void French(u32 k, const TextFixupEntry &entry) {
        if (entry.tag == TAG_ENDING) {
            if (!PluralBackwards(k))
                return;
            if (entry.key[0] != u'a')
                return Put(entry.key);
            // "al" becomes "aux": journal, journaux.
            if (m_dest.Count() && Top(m_dest) == u'l') {
                // Only the final 'l' is replaced, since the 'a' is already in the output.
                ArrayTruncate(m_dest, m_dest.Count() - 1);
                Put(u"ux");
            }
            return;
        }
        if (MarkerAhead(k, TAG_U))
            return Nothing();
        // A proper name takes the definite article even where the text asks for an indefinite one.
        bool definite = entry.tag == TAG_LE || MarkerAhead(k, TAG_PROPER);
        // Plural is settled first because "les" and "des" depend on neither gender nor elision.
        // Elision comes next, since "l'" serves both genders.
        if (PluralAhead(k))
            return Put(definite ? u"les" : u"des");
        if (definite) {
            const TextFixupSpan *word = NextWord(k);
            if (word && IsFrenchElisionStart(m_s[word->first]))
                return PutJoined(u"l'");
        }
        static const char16_t *const forms[2][3] = {{u"le", u"la", u"le(la)"}, {u"un", u"une", u"un(e)"}};
        // Without a gender marker GenderAhead gives the third column, so the text shows "le(la)"
        // or "un(e)".
        Put(forms[definite ? 0 : 1][GenderAhead(k)]);
    }

    void German(u32 k, const TextFixupEntry &entry) {
        if (entry.tag == TAG_ENDING) {
            if (PluralBackwards(k))
                Put(entry.key);
            return;
        }
        if (MarkerAhead(k, TAG_U))
            return Nothing();
        bool indefinite = entry.tag >= TAG_EIN && entry.tag <= TAG_EINES;
        // Gives rows 0 to 3 for either kind of article. It is computed before a proper name
        // switches to the definite table, so the case is kept: [einem] before a proper masculine
        // name uses row 2 and gives "dem".
        u32 grammaticalCase = indefinite ? entry.tag - TAG_EIN : entry.tag - TAG_DER;
        if (indefinite && MarkerAhead(k, TAG_PROPER))
            indefinite = false;
        if (PluralAhead(k)) {
            // There is no plural indefinite article, so the tag and the space after it are left
            // out.
            if (indefinite)
                return Nothing();
            return Put(s_germanDefinite[grammaticalCase][0]);
        }
        Gender gender = GenderAhead(k);
        // The definite table has the plural in column 0, hence the added 1. For [dem] before a
        // feminine noun this reads row 2, column 2: "der".
        Put(indefinite ? s_germanIndefinite[grammaticalCase][gender] : s_germanDefinite[grammaticalCase][1 + gender]);
    }

    void Italian(u32 k, const TextFixupEntry &entry) {
        if (entry.tag == TAG_ENDING) {
            // Italian plurals change the last vowel instead of adding to the word. "parco[hi]"
            // loses the 'o' and becomes "parchi", while "_" only removes the vowel. A word not
            // ending in a listed vowel is left alone.
            if (!PluralBackwards(k) || !m_dest.Count() || !IsItalianVowel(Top(m_dest)))
                return;
            ArrayTruncate(m_dest, m_dest.Count() - 1);
            if (entry.key[0] != u'_')
                Put(entry.key);
            return;
        }
        if (MarkerAhead(k, TAG_U))
            return Nothing();
        bool definite = entry.tag == TAG_IL || MarkerAhead(k, TAG_PROPER);
        const TextFixupSpan *word = NextWord(k);
        if (!word)
            return;
        char16_t c0 = CharToLower(m_s[word->first]);
        // A word of one character has no second one; 0 then fails each test below that needs it.
        char16_t c1 = word->end > word->first + 1 ? CharToLower(m_s[word->first + 1]) : 0;
        bool c1Consonant = c1 && !IsItalianVowel(c1) && !(c1 >= u'0' && c1 <= u'9');
        u32 wordClass = 0;
        // Tested before the plain vowels, because an 'i' followed by another vowel would otherwise
        // land in class 1 and elide.
        if ((c0 == u'i' || c0 == u'ì' || c0 == u'ï') && c1 && IsItalianVowel(c1))
            wordClass = 2;
        else if (IsItalianVowel(c0) || c0 == u'h' || c0 == u'y')
            wordClass = 1;
        else if ((c0 == u's' && c1Consonant) || c0 == u'z' || c0 == u'x' || (c0 == u'g' && c1 == u'n') ||
                 (c0 == u'p' && (c1 == u'n' || c1 == u's')))
            wordClass = 2;
        Gender gender;
        bool plural;
        CombinedAhead(k, &gender, &plural);
        // Column 0, the masculine singular, also serves nouns without a gender marker. For "[il]
        // [pm]studenti" the 's' and 't' give class 2, and [pm] gives masculine plural, column 2:
        // "gli".
        u32 column = 0;
        if (gender == GENDER_FEMININE)
            column = plural ? 3 : 1;
        else if (gender == GENDER_MASCULINE && plural)
            column = 2;
        PutJoined((definite ? s_italianDefinite : s_italianIndefinite)[wordClass][column]);
    }

    void Spanish(u32 k, const TextFixupEntry &entry) {
        if (entry.tag == TAG_ENDING) {
            if (PluralBackwards(k))
                Put(entry.key);
            return;
        }
        // The same order as in the other Romance languages: leave out, then definite for proper
        // names, then gender and number. Nouns with no gender marker get "el" or "un".
        if (MarkerAhead(k, TAG_U))
            return Nothing();
        bool definite = entry.tag == TAG_EL || MarkerAhead(k, TAG_PROPER);
        Gender gender;
        bool plural;
        CombinedAhead(k, &gender, &plural);
        if (gender == GENDER_FEMININE)
            Put(definite ? (plural ? u"las" : u"la") : (plural ? u"unas" : u"una"));
        else if (gender == GENDER_MASCULINE && plural)
            Put(definite ? u"los" : u"unos");
        else
            Put(definite ? u"el" : u"un");
    }

    void Korean(u32 k, const TextFixupEntry &entry) {
        u32 wordClass = 2;
        // The last character of the nearest word before the tag decides. With no word there, or
        // one ending in another script, class 2 stays and both particles are shown.
        for (u32 j = k; j--;) {
            if (m_spans[j].type != TEXT_SPAN_WORD)
                continue;
            char16_t last = m_s[m_spans[j].end - 1];
            if (last >= 0xAC00 && last <= 0xD7A3)
                wordClass = (last - 0xAC00) % 28 ? 0 : 1;
            else if (last >= u'0' && last <= u'9')
                wordClass = (last == u'2' || last == u'4' || last == u'5' || last == u'9') ? 1 : 0;
            break;
        }
        Put(s_particle[entry.index][wordClass]);
    }
};

} // namespace

void TextFixupRun(TextContext *context, const char16_t *source, CArray<char16_t> *dest, u32 language,
                  u32 playerSex) {
    // The span array is shared through the context to reuse its memory, so two passes cannot be
    // active at once. It is emptied after each run for the next one.
    if (context->spanArray.Count())
        AssertFail("!m_spanArray.Count()", __FILE__, __LINE__);
    FixupPass(&context->spanArray, source, dest, language, playerSex).Run();
    ArrayTruncate(context->spanArray, 0);
    // Added even when nothing was written, so the result always has a terminator, which FinishJob
    // checks for.
    ArrayAdd(*dest, (char16_t)0);
}
