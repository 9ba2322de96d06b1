// The chat filter: normalisation and a ring of match cursors walking the
// word trie.
#include "net/const/chatfilter.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"

namespace {

// Masks listed words in chat text by means of a trie held in one flat table, where a record points
// to its children by index and count. Compile-time functions find the roots, check the table's
// order and derive the longest word, which sizes the ring of cursors. At run time FilterChatText
// normalises the text, starts a cursor at each character that is not a space and moves the live
// cursors down the trie. A cursor that can go no further masks its longest counting match in the
// original text.
constexpr FilterRec s_filterRec[] = {
#include "net/const/data/filterwords.inc"
};
constexpr u32 FILTER_RECORDS = arrsize(s_filterRec);

constexpr char16_t s_halfWidthKana[] = {
#include "net/const/data/halfwidthkana.inc"
};
constexpr char16_t HALF_WIDTH_KANA_FIRST = 0xFF66;
static_assert(arrsize(s_halfWidthKana) == 0xFF9F - HALF_WIDTH_KANA_FIRST + 1);

// The words' first characters: the records before the first child of any
// record.
constexpr u32 RootRecords() {
    u32 roots = FILTER_RECORDS;
    for (const FilterRec &rec : s_filterRec) {
        // A leaf's firstChild is ignored, so it may hold anything. With children starting at 40
        // and 55, records 0 to 39 are the roots; if no record has children, all are roots.
        if (rec.childCount && rec.firstChild < roots)
            roots = rec.firstChild;
    }
    return roots;
}
constexpr u32 FILTER_ROOT_RECORDS = RootRecords();

// Proves at compile time what the matcher relies on. FindChild searches by halves, so roots and
// siblings must ascend strictly, which also rules out duplicates.
constexpr bool TrieValid() {
    if (!FILTER_ROOT_RECORDS)
        return false;
    for (u32 i = 1; i < FILTER_ROOT_RECORDS; ++i) {
        if (s_filterRec[i - 1].character >= s_filterRec[i].character)
            return false;
    }
    for (const FilterRec &rec : s_filterRec) {
        if (!rec.childCount)
            continue;
        if (rec.firstChild < FILTER_ROOT_RECORDS || rec.firstChild + rec.childCount > FILTER_RECORDS)
            return false;
        for (u32 i = rec.firstChild + 1; i < rec.firstChild + rec.childCount; ++i) {
            if (s_filterRec[i - 1].character >= s_filterRec[i].character)
                return false;
        }
    }
    for (const FilterRec &rec : s_filterRec) {
        // Zero is the text's terminator: as no record matches it, it stops every cursor still
        // alive at the end and so has its match masked.
        if (!rec.character)
            return false;
        for (u8 action : rec.level) {
            if (action > FILTER_ACTION_WHOLE_WORD)
                return false;
        }
    }
    return true;
}
static_assert(TrieValid(), "the filter word list breaks the trie's rules");

// The depth of the deepest record: the longest listed word.
constexpr u32 LongestWord() {
    u32 depth[FILTER_RECORDS] = {};
    u32 longest = 0;
    for (u32 i = 0; i < FILTER_ROOT_RECORDS; ++i)
        depth[i] = 1;
    // Children always lie after their parent, so one pass in order suffices
    // once every parent's depth is known; repeat until nothing changes to
    // allow any order.
    for (bool changed = true; changed;) {
        changed = false;
        for (u32 i = 0; i < FILTER_RECORDS; ++i) {
            const FilterRec &rec = s_filterRec[i];
            for (u32 c = rec.firstChild; c < rec.firstChild + rec.childCount; ++c) {
                if (depth[i] && depth[c] != depth[i] + 1) {
                    depth[c] = depth[i] + 1;
                    changed = true;
                }
            }
        }
    }
    for (u32 d : depth)
        longest = d > longest ? d : longest;
    return longest;
}
constexpr u32 FILTER_LONGEST_WORD = LongestWord();
// A cursor must live from its word's first character to the character after
// its last, while a new cursor starts at every one of them.
constexpr u32 FILTER_CURSORS = FILTER_LONGEST_WORD + 1;

struct Cursor {
    u32 start;
    u32 end; // past the longest counting match; 0: none
    u16 childCount;
    u16 firstChild;
    bool wordStart;
    bool sawSpace;
    bool active;
};

// Halves the range down to the first child not below c. A leaf has an empty range and gets null
// from the bound check.
const FilterRec *FindChild(const Cursor &cursor, char16_t c) {
    u32 lo = cursor.firstChild;
    u32 hi = cursor.firstChild + cursor.childCount;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_filterRec[mid].character < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < cursor.firstChild + cursor.childCount && s_filterRec[lo].character == c ? &s_filterRec[lo] : nullptr;
}

} // namespace

// Maps one character to exactly one, so indexes into the normalised copy also hold for the text.
// The full-width step comes first so that its result passes through the later ones: 0xFF21 becomes
// 'A', then 'a', and 0xFF01 becomes '!', then a space.
char16_t FilterNormalizeChar(char16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E)
        c = (char16_t)(c - 0xFEE0);
    if (c >= u'A' && c <= u'Z')
        return (char16_t)(c + 0x20);
    if ((c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
        (c >= 0x7B && c <= 0xBF))
        return u' ';
    if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65))
        return u' ';
    if (c >= 0x30A1 && c <= 0x30F6)
        return (char16_t)(c - 0x60);
    if (c >= HALF_WIDTH_KANA_FIRST && c <= 0xFF9F)
        return s_halfWidthKana[c - HALF_WIDTH_KANA_FIRST];
    return c;
}

u32 FilterLongestWord() {
    return FILTER_LONGEST_WORD;
}

void FilterChatText(char16_t *text, u32 level) {
    ASSERT(text);
    if (!level || level > FILTER_LEVELS)
        return;
    const u32 filterLevelIndex = level - 1;
    ASSERT(filterLevelIndex < marrsize(FilterRec, level));

    CArray<char16_t> normal;
    u32 length = 0;
    while (text[length])
        ++length;
    ArraySetCount(normal, length + 1);
    for (u32 i = 0; i < length; ++i)
        normal[i] = FilterNormalizeChar(text[i]);
    normal[length] = 0;

    Cursor ring[FILTER_CURSORS] = {};
    u32 nextSlot = 0;
    for (u32 i = 0; i <= length; ++i) {
        const char16_t c = normal[i];
        if (c != u' ') {
            // The oldest slot is free by now: a cursor begun at i fails by i +
            // FILTER_LONGEST_WORD. With a longest word of 3 there are 4 slots, so a cursor from
            // index 0 is done at 3 and replaced at 4 or later.
            ring[nextSlot] = {i, 0, (u16)FILTER_ROOT_RECORDS, 0, i == 0 || normal[i - 1] == u' ', false, true};
            nextSlot = (nextSlot + 1) % FILTER_CURSORS;
        }
        for (Cursor &cursor : ring) {
            if (!cursor.active)
                continue;
            const FilterRec *rec = FindChild(cursor, c);
            if (rec) {
                cursor.firstChild = rec->firstChild;
                cursor.childCount = rec->childCount;
                cursor.sawSpace = cursor.sawSpace || c == u' ';
                bool counts = false;
                switch (rec->level[filterLevelIndex]) {
                case FILTER_ACTION_NO_SPACE:
                    counts = !cursor.sawSpace;
                    break;
                case FILTER_ACTION_MATCH:
                    counts = true;
                    break;
                case FILTER_ACTION_WORD_START:
                    counts = !cursor.sawSpace && cursor.wordStart;
                    break;
                case FILTER_ACTION_WHOLE_WORD:
                    // Reading i + 1 stays in bounds: a found record means c is not the terminator,
                    // so i is below length.
                    counts = !cursor.sawSpace && cursor.wordStart && (!normal[i + 1] || normal[i + 1] == u' ');
                    break;
                default:
                    break;
                }
                // A deeper match replaces a shorter one. If "ab" and "abcd" both count, the text
                // "abcx" leaves end at 2 when x fails, and only "ab" is masked.
                if (counts)
                    cursor.end = i + 1;
                continue;
            }
            // Without a match end is 0 and nothing is written. Characters normalised to spaces
            // stay, so a match on "A!b" gives "-!-". The cursors read normal, not text, so
            // overlapping matches are still found.
            for (u32 k = cursor.start; k < cursor.end; ++k) {
                if (normal[k] != u' ')
                    text[k] = u'-';
            }
            cursor.active = false;
        }
    }
}
