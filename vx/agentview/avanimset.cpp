// Animation sets (see avanimset.h).
#include "vx/agentview/avanimset.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avutil.h"

namespace IAgentView {

// A run of neighbouring sequences that share an id. Sequence ids 5, 5, 9 give {5, 0, 2} and {9, 2,
// 1}; first is an index into the model's sequence list.
struct CAnimSetEntry {
    u32 id;
    u32 first;
    u32 count;
};

// A set stays in the cache's hash from its building to its destruction, and is on the unused list
// only while nobody but the cache holds it. Deleting it has to take it out of both through its
// link members, as Destroy does nothing else.
struct CAnimSet {
    CHashLink m_hashLink;
    CLink m_unusedLink;
    char16_t m_name[261] = {};
    CArray<CAnimSetEntry> m_entries;
    // Per (animation, style): 0 not looked up, CHOICE_MISSING, else entry + 1.
    u32 m_choices[CHAR_ANIMATIONS * CHAR_WEAPON_STYLES] = {};
    CArray<u32> m_idleEmotes;
    CArray<u32> m_attachPoints;
    // Set when the last user lets go; Age reads it only for sets on the unused list.
    u32 m_lastRelease = 0;
    // Includes the cache's own reference, so 1 means unused.
    u32 m_refCount = 0;
};

} // namespace IAgentView

using IAgentView::CAnimSet;
using IAgentView::CAnimSetEntry;

namespace {

constexpr u32 CHOICE_MISSING = 0xFFFFFFFF;
constexpr u32 NAME_CHARS = 260;

// The fallback numbers index STYLES itself, so the order of its rows matters. Each row begins with
// its own index: SearchKey relies on that when it may try one style only, and AnimSetLookupSkill
// takes entries 1 and 2 as the nearest substitutes.
struct StyleRow {
    char letter;
    u8 fallback[CHAR_STYLE_FALLBACKS];
};
constexpr StyleRow STYLES[CHAR_WEAPON_STYLES] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}}, {'s', {1, 9, 5, 0, 3, 4, 8, 7}}, {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}}, {'b', {4, 1, 2, 9, 0, 3, 8, 7}}, {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}}, {'r', {7, 1, 2, 8, 9, 0, 4, 3}}, {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}}, {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// The idle emotes the client allows, sorted.
constexpr u32 IDLE_EMOTES[] = {0x3036f616, 0x313ac9d1, 0x358f8a7b, 0x48a1b171, 0x5e4178ff, 0xbec590c6};

struct Cache {
    CHashDecl<CAnimSet, &CAnimSet::m_hashLink> hash;
    CList<CAnimSet> unused{&CAnimSet::m_unusedLink};
    u32 lastAgeing = 0;
};

Cache &TheCache() {
    static Cache s_cache;
    return s_cache;
}

void Destroy(CAnimSet *set) {
    delete set;
}

// Runs from AnimSetGet and AnimSetRelease, with no timer of its own, so unused sets stay while
// neither is called.
void Age() {
    Cache &cache = TheCache();
    const u32 now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps.
    if (!cache.unused.Head() || now - cache.lastAgeing < ANIM_SET_AGEING_MS)
        return;
    cache.lastAgeing = now;
    for (CAnimSet *set = cache.unused.Head(); set;) {
        // Fetched first, since Destroy frees the set that holds the link.
        CAnimSet *next = cache.unused.Next(set);
        if (now - set->m_lastRelease > ANIM_SET_KEEP_MS)
            Destroy(set);
        set = next;
    }
}

bool IsIdleEmote(u32 id) {
    // Each id in IDLE_EMOTES passes this test: 0x3036f616 - 0x30000000 is 3601942, or 23 * 156606
    // + 4. An id added to the table with another remainder would be refused before the table is
    // read.
    if ((id - 0x30000000u) % 23 != 4)
        return false;
    for (u32 allowed : IDLE_EMOTES) {
        if (allowed == id)
            return true;
    }
    return false;
}

CAnimSet *Build(HModel model, bool withIdleEmotes, const char16_t *name) {
    CAnimSet *set = new CAnimSet;
    StrCopy(set->m_name, name, NAME_CHARS + 1);
    CArray<u32> ids;
    ModelEnumSequenceIds(model, &ids);
    ModelEnumActionPointIds(model, &set->m_attachPoints);
    // Few points: an insertion sort.
    for (u32 i = 1; i < set->m_attachPoints.Count(); ++i) {
        const u32 v = set->m_attachPoints[i];
        u32 j = i;
        for (; j && set->m_attachPoints[j - 1] > v; --j)
            set->m_attachPoints[j] = set->m_attachPoints[j - 1];
        set->m_attachPoints[j] = v;
    }
    for (u32 i = 0; i < ids.Count(); ++i) {
        // Only neighbours are merged and nothing is sorted here, so the model has to list its ids
        // in ascending order; FindEntry's binary search needs that too.
        if (set->m_entries.Count() && set->m_entries[set->m_entries.Count() - 1].id == ids[i]) {
            ++set->m_entries[set->m_entries.Count() - 1].count;
            continue;
        }
        ArrayAdd(set->m_entries, CAnimSetEntry{ids[i], i, 1});
    }
    if (withIdleEmotes) {
        for (const CAnimSetEntry &entry : set->m_entries) {
            if (IsIdleEmote(entry.id))
                ArrayAdd(set->m_idleEmotes, entry.id);
        }
    }
    if (set->m_entries.Count() >= ANIM_SET_ENTRY_LIMIT)
        AssertFail("m_dataArray.Count() < (1 << 16)", __FILE__, __LINE__);
    return set;
}

// The entry of the id, or -1 (the entries ascend by id).
i32 FindEntry(const CAnimSet *set, u32 id) {
    u32 lo = 0, hi = set->m_entries.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const u32 v = set->m_entries[mid].id;
        if (v == id)
            return (i32)mid;
        if (v < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// The first entry of the key in the style's order of styles.
i32 SearchKey(const CAnimSet *set, u32 style, u32 key, u32 styles) {
    bool tried[CHAR_WEAPON_STYLES] = {};
    for (u32 n = 0; n < styles; ++n) {
        const u32 s = STYLES[style].fallback[n];
        tried[s] = true;
        const i32 entry = FindEntry(set, AvSequenceLetteredId(key, STYLES[s].letter));
        if (entry >= 0)
            return entry;
    }
    if (styles < CHAR_STYLE_FALLBACKS)
        return -1;
    // The styles missing from the row come last, in table order: for style 0 these are 2, 6, 10
    // and 11.
    for (u32 s = 0; s < CHAR_WEAPON_STYLES; ++s) {
        if (tried[s])
            continue;
        const i32 entry = FindEntry(set, AvSequenceLetteredId(key, STYLES[s].letter));
        if (entry >= 0)
            return entry;
    }
    return -1;
}

// All substitutes of keyA, in all styles, are tried before keyB, so keyB counts only when keyA
// leads nowhere.
i32 Search(const CAnimSet *set, u32 style, u32 anim) {
    const CharAnimation &row = CharAnimGetRow(anim);
    const u32 keys[2] = {row.keyA, row.keyB};
    for (u32 key : keys) {
        if (key == SEQ_KEY_NONE || CharAnimIsCallerKey(key))
            continue;
        for (u32 attempt = 0; attempt <= SEQ_FALLBACKS; ++attempt) {
            const u32 k = SequenceFallback(key, attempt);
            if (k == SEQ_KEY_NONE)
                continue;
            // A styleOnly row is held to its own style for attempt 0 only; later attempts may
            // borrow from any style.
            const u32 styles = attempt == 0 && row.styleOnly ? 1 : CHAR_STYLE_FALLBACKS;
            const i32 entry = SearchKey(set, style, k, styles);
            if (entry >= 0)
                return entry;
        }
    }
    return -1;
}

} // namespace

char AnimSetStyleLetter(u32 style) {
    ASSERT(style < CHAR_WEAPON_STYLES);
    return STYLES[style].letter;
}

u32 AnimSetStyleFallback(u32 style, u32 n) {
    ASSERT(style < CHAR_WEAPON_STYLES && n < CHAR_STYLE_FALLBACKS);
    return STYLES[style].fallback[n];
}

void AnimSetCacheInit() {
    TheCache().lastAgeing = TimeGetMs();
}

// The caller owes one AnimSetRelease for each call. withIdleEmotes takes effect only when the set
// is built; a cached set comes back as it is.
CAnimSet *AnimSetGet(HModel model, bool withIdleEmotes) {
    ASSERT(model);
    Age();
    Cache &cache = TheCache();
    char16_t name[NAME_CHARS + 1] = {};
    ModelGetFileName(model, NAME_CHARS, name);
    CAnimSet *set = cache.hash.HashFindStringI(name, &CAnimSet::m_name);
    if (set) {
        // Off the unused list before use, or Age could destroy a set that is held.
        set->m_unusedLink.Unlink();
    } else {
        set = Build(model, withIdleEmotes, name);
        // The hash must ignore case as HashFindStringI does, or the set would not be found again.
        cache.hash.HashAdd(set, StrHashI(name));
        set->m_refCount = 1; // the cache's own
    }
    // A new set leaves with 2: the cache's reference and the caller's.
    ++set->m_refCount;
    return set;
}

void AnimSetRelease(CAnimSet *set) {
    ASSERT(set && set->m_refCount > 1);
    // The set being released still has a user here and is not on the unused list, so this pass
    // cannot destroy it.
    Age();
    if (--set->m_refCount == 1) {
        TheCache().unused.ListAddTail(set);
        set->m_lastRelease = TimeGetMs();
    }
}

// The search result is remembered for each animation and style, misses included, but the variant
// is drawn anew on each call.
bool AnimSetLookup(CAnimSet *set, u32 style, u32 anim, u32 *seqId, i32 *seqIndex) {
    ASSERT(set && style < CHAR_WEAPON_STYLES && anim < CHAR_ANIMATIONS);
    u32 &choice = set->m_choices[anim * CHAR_WEAPON_STYLES + style];
    if (!choice) {
        const i32 found = Search(set, style, anim);
        // Shifted by one so that entry 0 is stored as 1 and differs from "not looked up".
        choice = found < 0 ? CHOICE_MISSING : (u32)found + 1;
    }
    const i32 entry = choice == CHOICE_MISSING ? -1 : (i32)(choice - 1);
    if (entry < 0) {
        *seqId = SEQ_KEY_NONE;
        *seqIndex = 0;
        return false;
    }
    // With several variants one is drawn from the run: first 7 and count 3 give 7, 8 or 9.
    const CAnimSetEntry &e = set->m_entries[(u32)entry];
    *seqId = e.id;
    *seqIndex = (i32)(e.count < 2 ? e.first : e.first + RandomGet() % e.count);
    return true;
}

// Tries the style, its two nearest substitutes and then 'u': style 2 tries w, s, d, u. Takes the
// first variant of the run, and leaves *seqIndex untouched on failure, unlike AnimSetLookup.
bool AnimSetLookupSkill(CAnimSet *set, u32 style, u32 key, i32 *seqIndex) {
    ASSERT(set && style < CHAR_WEAPON_STYLES);
    const char letters[4] = {STYLES[style].letter, STYLES[STYLES[style].fallback[1]].letter,
                             STYLES[STYLES[style].fallback[2]].letter, 'u'};
    for (char letter : letters) {
        const i32 entry = FindEntry(set, AvSequenceLetteredId(key, letter));
        if (entry >= 0) {
            *seqIndex = (i32)set->m_entries[(u32)entry].first;
            return true;
        }
    }
    return false;
}

u32 AnimSetRandomIdleEmote(CAnimSet *set) {
    ASSERT(set);
    // Also the case for a set built without idle emotes; it keeps the modulo below from dividing
    // by 0.
    if (!set->m_idleEmotes.Count())
        return ANIM_SET_NO_EMOTE;
    return set->m_idleEmotes[RandomGet() % set->m_idleEmotes.Count()];
}

// The binary search depends on the sort in Build.
bool AnimSetHasAttachPoint(CAnimSet *set, u32 id) {
    ASSERT(set);
    u32 lo = 0, hi = set->m_attachPoints.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (set->m_attachPoints[mid] == id)
            return true;
        if (set->m_attachPoints[mid] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

bool AnimSetHasSequences(CAnimSet *set) {
    ASSERT(set);
    return set->m_entries.Count() != 0;
}

// Destroys unused sets only, so users must release theirs first. The head is read again each time,
// and the loop ends because deletion unlinks the set.
void AnimSetShutdown() {
    Cache &cache = TheCache();
    while (CAnimSet *set = cache.unused.Head()) {
        if (set->m_refCount != 1)
            AssertFail("ptr->GetRefCount() == 1", __FILE__, __LINE__);
        Destroy(set);
    }
}

// Counts held and unused sets alike, as both stay in the hash.
u32 AnimSetCount() {
    u32 n = 0;
    for (CAnimSet *set = TheCache().hash.Head(); set; set = TheCache().hash.Next(set))
        ++n;
    return n;
}
