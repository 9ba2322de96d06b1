// Character functions for UTF-16 text.
#include "base/services/charfunc.h"

#include <cstring>

namespace {

// Sorts UTF-16 characters by comparing them with inclusive ranges, and steps through packed
// strings. The script table is searched by halving, so its entries must stay ordered and must not
// overlap; the letter table is scanned from its start and may be in any order. Both StrMultiNext
// overloads share one template for the two character widths.
struct CharRange {
    char16_t first;
    char16_t last;
};

// Script ranges, ordered; the index is the range's number.
const CharRange s_ranges[CHAR_RANGES] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

// Letter ranges beyond ASCII.
const CharRange s_letters[] = {
    {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094}, {0x30A1, 0x30FE},
    {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

template <class CH>
const CH *MultiNext(const CH **cursor, const CH *end) {
    const CH *text = *cursor;
    for (const CH *p = text; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            // An empty string comes back as a pointer to its zero, which keeps it distinct from
            // the null at the end of the run.
            return text;
        }
    }
    return nullptr;
}

} // namespace

char16_t CharToLowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? (char16_t)(c + (u'a' - u'A')) : c;
}

char16_t CharToUpperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? (char16_t)(c - (u'a' - u'A')) : c;
}

bool CharIsLetter(char16_t c) {
    // ASCII letters are tested here because s_letters does not hold them.
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    for (const CharRange &range : s_letters) {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

int CharGetRangeIndex(char16_t c) {
    // First range whose upper bound is at least c.
    u32 low = 0;
    u32 high = CHAR_RANGES;
    // For 0x0100, mid runs 8, 4, 2, 1 and low ends at 2, the range 0x00A1 to 0x017F.
    while (low < high) {
        u32 mid = (low + high) / 2;
        if (s_ranges[mid].last < c)
            low = mid + 1;
        else
            high = mid;
    }
    // The range found may begin above c: 0x007F also ends at 2 but lies in the gap before it.
    // Above 0xFFE6, low reaches CHAR_RANGES.
    if (low < CHAR_RANGES && c >= s_ranges[low].first)
        return (int)low;
    return -1;
}

const char16_t *StrMultiNext(const char16_t **cursor, const char16_t *end) {
    return MultiNext(cursor, end);
}

const char *StrMultiNext(const char **cursor, const char *end) {
    return MultiNext(cursor, end);
}

void MemCopyWords(void *dest, const void *source, u32 n) {
    // memmove allows the two blocks to overlap.
    memmove(dest, source, (size_t)n * 4);
}
