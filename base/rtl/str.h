// The system's string functions: free functions on terminated character
// buffers. Text is UTF-16 (`char16_t`, one code unit = one character) with
// narrow 8-bit overloads under the same names where they make sense.
//
// Bounded operations take the destination size in characters, terminator
// included. Comparisons, searches and hashes take a character limit;
// STR_NO_LIMIT means none.
#pragma once

#include <cstdarg>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 STR_NO_LIMIT = (u32)-1;

// --- Length and copying ----------------------------------------------------

u32 StrLen(const char16_t *text);
u32 StrLen(const char *text);

// Bytes including the terminator.
u32 StrBytes(const char16_t *text);
u32 StrBytes(const char *text);

// Copies at most chars - 1 characters; the result is terminated whenever
// chars > 0. chars = 0 writes nothing.
void StrCopy(char16_t *dest, const char16_t *source, u32 chars);
void StrCopy(char *dest, const char *source, u32 chars);

// As StrCopy; returns the characters copied, terminator not counted.
u32 StrCopyCount(char16_t *dest, const char16_t *source, u32 chars);

// As StrCopy, folding A-Z to a-z.
void StrCopyLower(char16_t *dest, const char16_t *source, u32 chars);

// Appends source to the text in dest within chars characters in total. When
// dest holds no terminator within chars - 1 characters it is cut there.
void StrCat(char16_t *dest, const char16_t *source, u32 chars);
void StrCat(char *dest, const char *source, u32 chars);

// Folds A-Z to a-z in place within chars - 1 characters.
void StrToLower(char16_t *text, u32 chars);

// Allocated copy (MemAlloc); the caller frees it with MemFree.
char16_t *StrDup(const char16_t *text);
char *StrDup(const char *text);

// --- Comparison and search ---------------------------------------------------

// -1, 0 or 1. UTF-16 units compare unsigned, narrow bytes signed.
int StrCmp(const char16_t *a, const char16_t *b, u32 limit = STR_NO_LIMIT);
int StrCmp(const char *a, const char *b, u32 limit = STR_NO_LIMIT);
// As StrCmp with A-Z folded to a-z on both sides.
int StrCmpI(const char16_t *a, const char16_t *b, u32 limit = STR_NO_LIMIT);
int StrCmpI(const char *a, const char *b, u32 limit = STR_NO_LIMIT);

// First occurrence within limit characters; searching for 0 finds the
// terminator.
const char16_t *StrChr(const char16_t *text, char16_t ch, u32 limit = STR_NO_LIMIT);
const char *StrChr(const char *text, char ch, u32 limit = STR_NO_LIMIT);
inline char16_t *StrChr(char16_t *text, char16_t ch, u32 limit = STR_NO_LIMIT) {
    return const_cast<char16_t *>(StrChr((const char16_t *)text, ch, limit));
}
inline char *StrChr(char *text, char ch, u32 limit = STR_NO_LIMIT) {
    return const_cast<char *>(StrChr((const char *)text, ch, limit));
}

// Last occurrence; the terminator is never matched.
const char16_t *StrChrR(const char16_t *text, char16_t ch);
const char *StrChrR(const char *text, char ch);
inline char16_t *StrChrR(char16_t *text, char16_t ch) {
    return const_cast<char16_t *>(StrChrR((const char16_t *)text, ch));
}
inline char *StrChrR(char *text, char ch) {
    return const_cast<char *>(StrChrR((const char *)text, ch));
}

// First occurrence of pattern; an empty pattern gives text.
const char16_t *StrStr(const char16_t *text, const char16_t *pattern);
const char *StrStr(const char *text, const char *pattern);
const char16_t *StrStrI(const char16_t *text, const char16_t *pattern);
const char *StrStrI(const char *text, const char *pattern);
inline char16_t *StrStr(char16_t *text, const char16_t *pattern) {
    return const_cast<char16_t *>(StrStr((const char16_t *)text, pattern));
}
inline char *StrStr(char *text, const char *pattern) {
    return const_cast<char *>(StrStr((const char *)text, pattern));
}
inline char16_t *StrStrI(char16_t *text, const char16_t *pattern) {
    return const_cast<char16_t *>(StrStrI((const char16_t *)text, pattern));
}
inline char *StrStrI(char *text, const char *pattern) {
    return const_cast<char *>(StrStrI((const char *)text, pattern));
}

// --- Hashing -------------------------------------------------------------------

constexpr u32 STR_HASH_EMPTY = 0x325D1EAE;

u32 StrHash(const char16_t *text, u32 limit = STR_NO_LIMIT);
u32 StrHash(const char *text, u32 limit = STR_NO_LIMIT);
// StrHash with a-z folded to A-Z.
u32 StrHashI(const char16_t *text, u32 limit = STR_NO_LIMIT);

// --- Formatting ------------------------------------------------------------------
//
// printf conventions with the platform's string rule: in a narrow format %s
// and %c take narrow text, %S and %C UTF-16; in a UTF-16 format the other way
// round; an `l` modifier always means UTF-16, `h` narrow. Narrow text is
// UTF-8. `l` on integers is 32 bits (the platform's long); I64 and ll are 64.

// Formats into dest (chars characters, terminator included). Returns the
// characters written, terminator not counted; output that does not fit is
// cut and terminated. chars = 0 returns 0.
int StrPrintf(char16_t *dest, u32 chars, const char16_t *format, ...);
int StrPrintf(char *dest, u32 chars, const char *format, ...);
int StrVPrintf(char16_t *dest, u32 count, const char16_t *format, va_list args);
int StrVPrintf(char *dest, u32 count, const char *format, va_list args);

// Appends formatted text to the terminated string held in the array.
void StrArrayPrintf(CArray<char16_t> *dest, const char16_t *format, ...);
void StrArrayPrintf(CArray<char> *dest, const char *format, ...);
void StrArrayVPrintf(CArray<char> *dest, const char *format, va_list args);

// The bounded primitive beneath the above: writes at most chars characters,
// returns the full output length when it is at most chars (terminated only
// when shorter), -1 when it does not fit.
int StrFormat(char16_t *dest, u32 chars, const char16_t *format, va_list args);
int StrFormat(char *dest, u32 chars, const char *format, va_list args);

// --- Tokens and numbers --------------------------------------------------------------

// Next token of *cursor into dest (chars characters, longer tokens cut). A
// double quote quotes only when it is one of the separators. Returns false at
// the end of the text.
bool StrGetToken(const char16_t **cursor, char16_t *dest, u32 chars, const char16_t *separators);
// The same, appending the token and a terminator to an empty array.
bool StrGetToken(const char16_t **cursor, CArray<char16_t> *destArray, const char16_t *separators);

// strtol / strtoul in the classic locale with 32-bit results (out-of-range
// values clamp as a 32-bit long would). `end` may be null.
int StrToInt(const char16_t *text, const char16_t **end, int base);
int StrToInt(const char *text, const char **end, int base);
unsigned StrToUnsigned(const char16_t *text, const char16_t **end, int base);
unsigned StrToUnsigned(const char *text, const char **end, int base);
// Parsed as a double in the classic locale, then narrowed.
float StrToFloat(const char16_t *text, const char16_t **end);

// --- UTF-8 -----------------------------------------------------------------------------

// Encodes UTF-16 text as UTF-8 into destBytes bytes. A surrogate pair becomes
// one four-byte sequence and a lone surrogate U+FFFD; a character is never
// cut and the terminator always fits. Returns bytes written, terminator not
// counted.
int StrToUtf8(char *dest, const char16_t *source, u32 destBytes);

// Bytes StrToUtf8 needs for the characters within limit, terminator included.
int StrUtf8Bytes(const char16_t *source, u32 limit = STR_NO_LIMIT);

// Decodes UTF-8 into destChars UTF-16 characters. Each invalid sequence
// (overlong forms, encoded surrogates, values above U+10FFFF, bad or missing
// continuation bytes) becomes U+FFFD; characters above U+FFFF become a
// surrogate pair, written only when both units fit. Returns characters
// written, terminator not counted.
int StrFromUtf8(char16_t *dest, const char *source, u32 destChars);

// One UTF-8 character at source: stores its code point (U+FFFD for an
// invalid sequence) and returns the bytes it took; 0 at the terminator.
// Never reads past the terminator.
u32 StrUtf8Decode(const char *source, u32 *codePoint);

// Encodes one code point (surrogates and values above U+10FFFF as U+FFFD)
// into dest; returns the bytes written, 1 to 4.
u32 StrUtf8Encode(u32 codePoint, char *dest);

// --- Characters ----------------------------------------------------------------------------

// Lower case for A-Z and the Latin-1 capitals 0xC0-0xDD except 0xD7, 0xD8.
char16_t CharToLower(char16_t ch);

// "0123456789ABCDEF"[value & 15]
char16_t CharToHex(u32 value);
