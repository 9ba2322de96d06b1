// Length, copying, comparison, search, hashing, tokens and number parsing.
// Each operation is one template over the character type; the narrow
// overloads compare and hash bytes as signed values.
#include "base/rtl/str.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Character value as compared and hashed: UTF-16 units unsigned, bytes signed.
inline i32 CharValue(char16_t ch) {
    return (i32)(u16)ch;
}
// The cast fixes the sign whatever the platform's plain char is: byte 0xE9 becomes -23 and sorts
// before 'A' (65).
inline i32 CharValue(char ch) {
    return (i32)(i8)ch;
}

// Folds ASCII letters only; accented letters keep their case in comparisons, searches and
// StrCopyLower.
template <class T>
inline T FoldLower(T ch) {
    return (ch >= 'A' && ch <= 'Z') ? (T)(ch + ('a' - 'A')) : ch;
}

template <class T>
inline T FoldUpper(T ch) {
    return (ch >= 'a' && ch <= 'z') ? (T)(ch - ('a' - 'A')) : ch;
}

template <class T>
u32 TLen(const T *text) {
    const T *p = text;
    while (*p)
        ++p;
    return (u32)(p - text);
}

// Returns the characters written without the terminator. With `chars` 4, "hello" becomes "hel"
// plus the terminator and 3 is returned.
template <class T, bool LOWER>
u32 TCopy(T *dest, const T *source, u32 chars) {
    // With no room even for a terminator nothing is written; without this test `chars - 1` would
    // wrap to 0xFFFFFFFF and lift the limit.
    if (!chars)
        return 0;
    u32 i = 0;
    for (; i < chars - 1; ++i) {
        T ch = source[i];
        if (LOWER)
            ch = FoldLower(ch);
        dest[i] = ch;
        if (!ch)
            return i;
    }
    dest[i] = 0;
    return i;
}

// `chars` is the full size of `dest`, not the room left. Appending "cdef" to "ab" with `chars` 5
// passes 3 to TCopy, which gives "abcd".
template <class T>
void TCat(T *dest, const T *source, u32 chars) {
    if (!chars)
        return;
    u32 i = 0;
    while (i < chars - 1 && dest[i])
        ++i;
    // The scan reached the last position without meeting a terminator, so `dest` is cut there and
    // nothing is appended.
    if (dest[i]) {
        dest[chars - 1] = 0;
        return;
    }
    TCopy<T, false>(dest + i, source, chars - i);
}

// Returns exactly -1, 0 or 1, and 0 when `limit` is 0.
template <class T, bool FOLD>
int TCmp(const T *a, const T *b, u32 limit) {
    for (u32 i = 0; i < limit; ++i) {
        T ca = a[i];
        T cb = b[i];
        // Folding to lower case also decides the order against the characters between the cases:
        // '_' (95) sorts before every letter here.
        if (FOLD) {
            ca = FoldLower(ca);
            cb = FoldLower(cb);
        }
        i32 va = CharValue(ca);
        i32 vb = CharValue(cb);
        if (va != vb)
            return va > vb ? 1 : -1;
        // Both characters are equal at this point, so one test finds the end of both texts.
        if (!ca)
            return 0;
    }
    return 0;
}

template <class T>
const T *TChr(const T *text, T ch, u32 limit) {
    for (u32 i = 0; i < limit; ++i) {
        // The match is tested before the end of text, so searching for 0 returns the terminator's
        // address.
        if (text[i] == ch)
            return text + i;
        if (!text[i])
            return nullptr;
    }
    return nullptr;
}

// Remembers the latest match in one forward pass. Unlike TChr, a search for 0 gives null.
template <class T>
const T *TChrR(const T *text, T ch) {
    if (!ch)
        return nullptr;
    const T *found = nullptr;
    for (const T *p = text; *p; ++p) {
        if (*p == ch)
            found = p;
    }
    return found;
}

// Tries the pattern at each position of the text in turn. An empty pattern matches at the start,
// even in an empty text.
template <class T, bool FOLD>
const T *TStr(const T *text, const T *pattern) {
    if (!*pattern)
        return text;
    for (; *text; ++text) {
        u32 i = 0;
        for (;; ++i) {
            T cp = pattern[i];
            if (!cp)
                return text;
            // This read stays within the text: its terminator differs from the nonzero pattern
            // character, so the loop breaks there.
            T ct = text[i];
            if (FOLD ? FoldLower(ct) != FoldLower(cp) : ct != cp)
                break;
        }
    }
    return nullptr;
}

// The count includes the terminator. The caller owns the copy, which comes from MEM_ALLOC.
template <class T>
T *TDup(const T *text) {
    u32 chars = TLen(text) + 1;
    T *copy = (T *)MEM_ALLOC(ArrayBytes(chars, (u32)sizeof(T)), 0);
    memcpy(copy, text, (size_t)chars * sizeof(T));
    return copy;
}

// THash picks an entry with `h & 15`, so the table needs exactly 16 entries; changing one changes
// hash results.
const u32 HASH_TABLE[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// An empty text or a zero `limit` returns STR_HASH_EMPTY. Folding to upper here and to lower in
// TCmp covers the same ASCII letters, so texts equal under StrCmpI also have equal StrHashI
// values.
template <class T, bool FOLD>
u32 THash(const T *text, u32 limit) {
    u32 h = 0xE2C15C9D;
    u32 acc = 0x2170A28A;
    u32 result = STR_HASH_EMPTY;
    for (u32 i = 0; i < limit && text[i]; ++i) {
        T ch = FOLD ? FoldUpper(text[i]) : text[i];
        // A byte above 0x7F is sign-extended and flips the high bits too, so narrow and UTF-16
        // hashes of one text agree only for ASCII. For a first character 'a' (0x61), the shifted
        // seed ends in hex 8 and the table index is 8 ^ 1 = 9.
        h = (h << 3) ^ (u32)CharValue(ch);
        acc += HASH_TABLE[h & 15];
        result ^= acc + h;
    }
    return result;
}

} // namespace

u32 StrLen(const char16_t *text) {
    return TLen(text);
}
u32 StrLen(const char *text) {
    return TLen(text);
}

// Size including the terminator: three characters take 8 bytes here and 4 in the narrow form.
u32 StrBytes(const char16_t *text) {
    return 2 * TLen(text) + 2;
}
u32 StrBytes(const char *text) {
    return TLen(text) + 1;
}

void StrCopy(char16_t *dest, const char16_t *source, u32 chars) {
    TCopy<char16_t, false>(dest, source, chars);
}
void StrCopy(char *dest, const char *source, u32 chars) {
    TCopy<char, false>(dest, source, chars);
}

// Counts what was copied, not the source's length, so a result of `chars - 1` means either an
// exact fit or a cut.
u32 StrCopyCount(char16_t *dest, const char16_t *source, u32 chars) {
    return TCopy<char16_t, false>(dest, source, chars);
}

void StrCopyLower(char16_t *dest, const char16_t *source, u32 chars) {
    TCopy<char16_t, true>(dest, source, chars);
}

void StrCat(char16_t *dest, const char16_t *source, u32 chars) {
    TCat(dest, source, chars);
}
void StrCat(char *dest, const char *source, u32 chars) {
    TCat(dest, source, chars);
}

void StrToLower(char16_t *text, u32 chars) {
    // Written as `i + 1 < chars` so that a `chars` of 0 does nothing instead of wrapping.
    for (u32 i = 0; i + 1 < chars && text[i]; ++i)
        text[i] = FoldLower(text[i]);
}

char16_t *StrDup(const char16_t *text) {
    return TDup(text);
}
char *StrDup(const char *text) {
    return TDup(text);
}

int StrCmp(const char16_t *a, const char16_t *b, u32 limit) {
    return TCmp<char16_t, false>(a, b, limit);
}
int StrCmp(const char *a, const char *b, u32 limit) {
    return TCmp<char, false>(a, b, limit);
}
int StrCmpI(const char16_t *a, const char16_t *b, u32 limit) {
    return TCmp<char16_t, true>(a, b, limit);
}
int StrCmpI(const char *a, const char *b, u32 limit) {
    return TCmp<char, true>(a, b, limit);
}

const char16_t *StrChr(const char16_t *text, char16_t ch, u32 limit) {
    return TChr(text, ch, limit);
}
const char *StrChr(const char *text, char ch, u32 limit) {
    return TChr(text, ch, limit);
}

const char16_t *StrChrR(const char16_t *text, char16_t ch) {
    return TChrR(text, ch);
}
const char *StrChrR(const char *text, char ch) {
    return TChrR(text, ch);
}

const char16_t *StrStr(const char16_t *text, const char16_t *pattern) {
    return TStr<char16_t, false>(text, pattern);
}
const char *StrStr(const char *text, const char *pattern) {
    return TStr<char, false>(text, pattern);
}
const char16_t *StrStrI(const char16_t *text, const char16_t *pattern) {
    return TStr<char16_t, true>(text, pattern);
}
const char *StrStrI(const char *text, const char *pattern) {
    return TStr<char, true>(text, pattern);
}

u32 StrHash(const char16_t *text, u32 limit) {
    return THash<char16_t, false>(text, limit);
}
u32 StrHash(const char *text, u32 limit) {
    return THash<char, false>(text, limit);
}
u32 StrHashI(const char16_t *text, u32 limit) {
    return THash<char16_t, true>(text, limit);
}

// ---------------------------------------------------------------------------
// Tokens

namespace {

// The test of `ch` is needed because StrChr finds the terminator of `separators` when asked for 0;
// the end of the text would then count as a separator and TokenScan would run past it.
inline bool IsSeparator(char16_t ch, const char16_t *separators) {
    return ch && StrChr(separators, ch) != nullptr;
}

// Finds the next token: skips separators, notes whether it is quoted, and
// returns the token's start and length; *cursor is left after the token.
bool TokenScan(const char16_t **cursor, const char16_t *separators, const char16_t **start,
               u32 *length) {
    const char16_t *p = *cursor;
    bool quoted = false;
    while (IsSeparator(*p, separators)) {
        // A quote opens a quoted token only when it is one of the separators. Skipping stops right
        // behind it, so blanks after the quote belong to the token.
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    *start = p;
    while (*p) {
        // Inside quotes only another quote ends the token. Outside, any separator does: with space
        // and quote as separators, ab"c d" gives ab, then c d.
        if ((!quoted || *p == u'"') && IsSeparator(*p, separators))
            break;
        ++p;
    }
    *length = (u32)(p - *start);
    // The closing quote is consumed, or the next call would take it for an opening one. An
    // unclosed token runs to the end of the text.
    if (quoted && *p == u'"')
        ++p;
    *cursor = p;
    // A quoted empty token still counts as found.
    return *length || quoted;
}

} // namespace

bool StrGetToken(const char16_t **cursor, char16_t *dest, u32 chars, const char16_t *separators) {
    const char16_t *start;
    u32 length;
    bool found = TokenScan(cursor, separators, &start, &length);
    // The cursor has already passed the whole token, so characters that do not fit are dropped,
    // not returned by the next call. With `chars` 0 the token is skipped and `dest` is not
    // touched.
    if (chars) {
        u32 offset = length < chars - 1 ? length : chars - 1;
        memcpy(dest, start, (size_t)offset * sizeof(char16_t));
        ASSERT(offset < chars);
        dest[offset] = 0;
    }
    return found;
}

// The array must be empty on entry. Its count includes the terminator, so even when no token is
// found it ends with one element, 0.
bool StrGetToken(const char16_t **cursor, CArray<char16_t> *destArray,
                 const char16_t *separators) {
    ASSERT(!destArray->Count());
    const char16_t *start;
    u32 length;
    bool found = TokenScan(cursor, separators, &start, &length);
    ArraySetCount(*destArray, length + 1);
    memcpy(destArray->m_data, start, (size_t)length * sizeof(char16_t));
    destArray->m_data[length] = 0;
    return found;
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// The classic "C" locale, independent of whatever the process has set.
locale_t ClassicLocale() {
    // Created once, on the first call, and kept for the life of the process.
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return s_locale;
}

// Letters are let in for digits of bases up to 36, the 0x prefix and exponents. The copy may hold
// more than the number: "12abc" is copied whole and a base 10 parse stops after 12.
inline bool IsNumberChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
           ch == u'+' || ch == u'-' || ch == u'.';
}
inline bool IsBlank(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

// Narrow copy of the part of a UTF-16 text that can belong to a number:
// leading blanks, then ASCII letters, digits, signs and points. Narrow
// offsets equal UTF-16 offsets.
class CNarrowNumber {
public:
    explicit CNarrowNumber(const char16_t *text) {
        u32 n = 0;
        while (IsBlank(text[n]))
            ++n;
        while (IsNumberChar(text[n]))
            ++n;
        // Up to 127 characters fit the local buffer with their terminator; longer texts go to the
        // heap.
        m_text = n < sizeof(m_local) ? m_local : (char *)MEM_ALLOC(n + 1, 0);
        for (u32 i = 0; i < n; ++i)
            m_text[i] = (char)text[i];
        m_text[n] = 0;
    }
    ~CNarrowNumber() {
        if (m_text != m_local)
            MEM_FREE(m_text);
    }
    // A copied object's `m_text` would point into the other object's local buffer, or both would
    // free the same heap block.
    CNarrowNumber(const CNarrowNumber &) = delete;
    CNarrowNumber &operator=(const CNarrowNumber &) = delete;

    const char *Text() const { return m_text; }

private:
    char m_local[128];
    char *m_text;
};

// A 32-bit strtol: the result clamps to the 32-bit range.
int ParseInt(const char *text, char **end, int base) {
    // The C function sets errno only on failure, so it is cleared first; the caller's value is put
    // back when no error occurred.
    int savedErrno = errno;
    errno = 0;
    long long value = strtoll_l(text, end, base, ClassicLocale());
    int result;
    // Text beyond even 64 bits arrives here already clamped to the 64-bit limit, so it lands in
    // the same branches. "3000000000" gives 2147483647 with ERANGE.
    if (value > INT_MAX) {
        result = INT_MAX;
        errno = ERANGE;
    } else if (value < INT_MIN) {
        result = INT_MIN;
        errno = ERANGE;
    } else {
        result = (int)value;
    }
    if (!errno)
        errno = savedErrno;
    return result;
}

// A 32-bit strtoul: a magnitude beyond 32 bits gives 0xFFFFFFFF whatever the
// sign; a minus sign negates the magnitude modulo 2^32.
unsigned ParseUnsigned(const char *text, char **end, int base) {
    int savedErrno = errno;
    errno = 0;
    const char *p = text;
    while (IsBlank((u8)*p))
        ++p;
    bool negative = *p == '-';
    unsigned long long value = strtoull_l(text, end, base, ClassicLocale());
    // The C function negates in 64 bits, so this undoes it to test the size: "-5" arrives as 2^64
    // - 5, has magnitude 5 and returns 4294967291.
    unsigned long long magnitude = negative ? 0ull - value : value;
    unsigned result;
    // errno must be tested as well: a 64-bit overflow returns 2^64 - 1, which behind a minus sign
    // would look like magnitude 1.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) {
        result = 0xFFFFFFFFu;
        errno = ERANGE;
    } else {
        result = (unsigned)value;
    }
    if (!errno)
        errno = savedErrno;
    return result;
}

// Carries the end position over as an offset, one narrow character per source character. When no
// number was found the C functions report the start, so `*end` becomes `text`.
template <class T>
inline void SetEnd(const T *text, const T **end, const char *narrow, const char *narrowEnd) {
    if (end)
        *end = text + (narrowEnd - narrow);
}

} // namespace

int StrToInt(const char16_t *text, const char16_t **end, int base) {
    CNarrowNumber narrow(text);
    char *narrowEnd;
    int result = ParseInt(narrow.Text(), &narrowEnd, base);
    // `narrowEnd` points into `narrow`, so it must be converted before that object is destroyed.
    SetEnd(text, end, narrow.Text(), narrowEnd);
    return result;
}

int StrToInt(const char *text, const char **end, int base) {
    char *narrowEnd;
    int result = ParseInt(text, &narrowEnd, base);
    SetEnd(text, end, text, narrowEnd);
    return result;
}

unsigned StrToUnsigned(const char16_t *text, const char16_t **end, int base) {
    CNarrowNumber narrow(text);
    char *narrowEnd;
    unsigned result = ParseUnsigned(narrow.Text(), &narrowEnd, base);
    SetEnd(text, end, narrow.Text(), narrowEnd);
    return result;
}

unsigned StrToUnsigned(const char *text, const char **end, int base) {
    char *narrowEnd;
    unsigned result = ParseUnsigned(text, &narrowEnd, base);
    SetEnd(text, end, text, narrowEnd);
    return result;
}

float StrToFloat(const char16_t *text, const char16_t **end) {
    CNarrowNumber narrow(text);
    char *narrowEnd;
    // Parsed as a double and then narrowed. The point is the decimal sign in any process locale:
    // "1,5" gives 1 and `*end` stays at the comma.
    double value = strtod_l(narrow.Text(), &narrowEnd, ClassicLocale());
    SetEnd(text, end, narrow.Text(), narrowEnd);
    return (float)value;
}

// ---------------------------------------------------------------------------
// Characters

char16_t CharToLower(char16_t ch) {
    if (ch >= u'A' && ch <= u'Z')
        return (char16_t)(ch + 0x20);
    // Latin-1 capitals, which FoldLower leaves alone, also lie 0x20 below their small letters:
    // 0xC9 becomes 0xE9. 0xD7 is the multiplication sign, and adding 0x20 would turn it into the
    // division sign.
    if (ch >= 0xC0 && ch <= 0xDD && ch != 0xD7 && ch != 0xD8)
        return (char16_t)(ch + 0x20);
    return ch;
}

// Uses only the low four bits, so 0x2F gives F; the caller shifts higher digits down first.
char16_t CharToHex(u32 value) {
    return (char16_t)"0123456789ABCDEF"[value & 15];
}
