// Character functions for UTF-16 text: ASCII case mapping, the letter test,
// the script range of a character and the class byte of CJK ideographs; the
// name and chat-text rules build on them. Also stepping through a run of
// zero-terminated strings and copying 32-bit words.
#pragma once

#include "base/rtl/types.h"

// Number of script ranges known to CharGetRangeIndex.
constexpr u32 CHAR_RANGES = 17;
// The CJK unified ideographs that have a class byte.
constexpr char16_t CHAR_CJK_FIRST = 0x4E00;
constexpr char16_t CHAR_CJK_LAST = 0x9FA5;

// Map only 'A'..'Z' and 'a'..'z'; every other code is returned unchanged.
char16_t CharToLowerAscii(char16_t c);
char16_t CharToUpperAscii(char16_t c);

// Letters of the ASCII, Latin-1 and Latin Extended-A, Greek and Cyrillic,
// Hangul, Bopomofo, kana, CJK and full-width Latin ranges.
bool CharIsLetter(char16_t c);

// Index 0..16 of the script range that holds c, or -1.
int CharGetRangeIndex(char16_t c);

// Class bits of a CJK unified ideograph U+4E00..U+9FA5, 0 for every other
// character. Bits: 0x01 Korean hanja (KS X 1001), 0x04 and 0x08 Japanese
// kanji of JIS X 0208 levels 1 and 2, 0x10 Traditional Chinese of the common
// Big5 set, 0x20 Hong Kong supplement, 0x40 Simplified Chinese of GB 2312,
// 0x80 the rest of the GBK set; 0x02 is reserved for Korean use.
u8 CharGetCjkClass(char16_t c);

// The string at *cursor, moving the cursor past its terminating zero; null
// (cursor unchanged) when no terminator lies before `end`.
const char16_t *StrMultiNext(const char16_t **cursor, const char16_t *end);
const char *StrMultiNext(const char **cursor, const char *end);

// Copies n 32-bit words.
void MemCopyWords(void *dest, const void *source, u32 n);
