// Chat text rules: the ranges of each territory.
#include "net/gamelib/gmchat.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/services/charfunc.h"

namespace {

// Copies chat text and puts '#' in place of characters that a territory's masks do not allow.
// GmChatTextValidate picks the mask row, gets each character's range through a one-entry cache per
// thread, tests the matching bit and gathers failure flags. The two getters hand out the same
// rows, with the same fall-back to row 0.
struct TerritoryMask {
    u32 ranges;   // bit n allows range n
    u32 cjkClass; // CJK unified ideographs are allowed by their class byte instead
};
// Indexed by territory. A mask of 0x1E has bits 1 to 4 set and so allows ranges 1 to 4.
constexpr TerritoryMask s_territoryMask[CHAT_TERRITORIES] = {
    {0x1E, 0},       {0x17C76, 0x03}, {0x1E, 0},       {0x16A76, 0x10},
    {0x1E9FE, 0x0C}, {0x16856, 0xC0}, {0x16856, 0xC0}, {0xFFFFFFFF, 0xFFFFFFFF},
};
constexpr int RANGE_CONTROL = 0;
constexpr int RANGE_CJK = 11;

// The last character looked up and its range: chat lines repeat characters.
// Kept per thread, so any thread may check text.
struct RangeCache {
    char16_t character;
    int range;
    bool valid;
};
thread_local RangeCache t_rangeCache;

int RangeOf(char16_t c) {
    if (t_rangeCache.valid && t_rangeCache.character == c)
        return t_rangeCache.range;
    const int range = CharGetRangeIndex(c);
    t_rangeCache = {c, range, true};
    return range;
}

} // namespace

u32 GmChatGetRangeMask(u32 territory) {
    return s_territoryMask[territory < CHAT_TERRITORIES ? territory : 0].ranges;
}

u32 GmChatGetCjkClassMask(u32 territory) {
    return s_territoryMask[territory < CHAT_TERRITORIES ? territory : 0].cjkClass;
}

u32 GmChatTextValidate(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 territory, u32 unrestricted,
                       u32 *failureFlags) {
    ASSERT(dst);
    ASSERT(maxDstChars);
    ASSERT(src);
    ASSERT(failureFlags);
    const TerritoryMask &mask = s_territoryMask[territory < CHAT_TERRITORIES ? territory : 0];
    u32 failures = 0;
    u32 i = 0;
    for (; i < maxDstChars && src[i]; ++i) {
        const char16_t c = src[i];
        dst[i] = c;
        const int range = RangeOf(c);
        // Checked before unrestricted, so these characters fail even then; it also keeps a
        // negative range out of the shift below.
        if (range < 0 || range == RANGE_CONTROL) {
            dst[i] = u'#';
            failures |= CHAT_FAIL_CHARACTER;
            continue;
        }
        if (unrestricted)
            continue;
        const bool allowed = range == RANGE_CJK ? (CharGetCjkClass(c) & mask.cjkClass) != 0
                                                : ((mask.ranges >> range) & 1) != 0;
        if (!allowed) {
            dst[i] = u'#';
            failures |= CHAT_FAIL_TERRITORY;
        }
    }
    // A text that exactly fills the buffer fails too, as the terminator needs the last place: with
    // room for 4, "abcd" becomes "abc".
    if (i == maxDstChars) {
        dst[maxDstChars - 1] = 0;
        failures |= CHAT_FAIL_TOO_LONG;
    } else {
        dst[i] = 0;
    }
    *failureFlags = failures;
    return failures ? CHAT_RESULT_FAILED : 0;
}
