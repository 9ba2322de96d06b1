// Sealed decks: which skills a seeded deck holds. The server makes the same
// selection from the same seed, so the draws and their order must stay
// exactly as they are.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/random.h"
#include "vx/const/const.h"

namespace {

#include "vx/const/data/sealeddeck.inc"

// One row per profession. The first two primary pools each supply a sure pick, while the third
// only adds candidates. The fixed skills go into the primary selection only. The two sizes need
// not add up to 20: row 2 has 19 and 4.
struct DeckRule {
    u32 primarySize;   // of a deck of 20
    u32 secondarySize; // of a deck of 20
    u32 primaryDraw;   // the draw (1 to 20) that seeds the primary selection
    u32 secondaryDraw;
    ConstSealedPool primary[3];
    ConstSealedPool secondary;
    ConstSealedPool fixed;
};

// Takes the count from the array type, so it cannot drift from the data. Only a pointer is kept,
// so the array must outlive the pool.
template <u32 N> constexpr ConstSealedPool Pool(const u32 (&values)[N]) {
    return {values, N};
}
constexpr ConstSealedPool NONE = {nullptr, 0};

// Each draw number from 1 to 20 is used once: 1 to 10 for the primaries, and the secondary is the
// primary's number plus 10. No two selections of a deck share a draw.
constexpr DeckRule s_deckRule[CHAR_PROFESSIONS] = {
    {0, 0, 0, 0, {NONE, NONE, NONE}, NONE, NONE},
    {17, 3, 6, 16, {Pool(s_deckPrimary1a), NONE, NONE}, Pool(s_deckSecondary1), Pool(s_deckFixed1)},
    {19, 4, 7, 17, {Pool(s_deckPrimary2a), NONE, NONE}, Pool(s_deckSecondary2), Pool(s_deckFixed2)},
    {16, 4, 5, 15, {Pool(s_deckPrimary3a), NONE, NONE}, Pool(s_deckSecondary3), Pool(s_deckFixed3)},
    {20, 5, 3, 13, {Pool(s_deckPrimary4a), Pool(s_deckPrimary4b), NONE}, Pool(s_deckSecondary4), Pool(s_deckFixed4)},
    {20, 5, 2, 12, {Pool(s_deckPrimary5a), NONE, NONE}, Pool(s_deckSecondary5), Pool(s_deckFixed5)},
    {20, 5, 4, 14, {Pool(s_deckPrimary6a), NONE, NONE}, Pool(s_deckSecondary6), Pool(s_deckFixed6)},
    {17, 3, 1, 11, {Pool(s_deckPrimary7a), Pool(s_deckPrimary7b), Pool(s_deckPrimary7c)}, Pool(s_deckSecondary7),
     Pool(s_deckFixed7)},
    {16, 4, 9, 19, {Pool(s_deckPrimary8a), Pool(s_deckPrimary8b), NONE}, Pool(s_deckSecondary8), Pool(s_deckFixed8)},
    {17, 3, 10, 20, {Pool(s_deckPrimary9a), NONE, NONE}, Pool(s_deckSecondary9), Pool(s_deckFixed9)},
    {17, 3, 8, 18, {Pool(s_deckPrimary10a), NONE, NONE}, Pool(s_deckSecondary10), Pool(s_deckFixed10)},
};

// The pool sizes both sides agree on.
constexpr bool PoolSizesAgree() {
    // Pool sizes are divisors in ConstSealedDeckSelect, so adding or removing one skill changes
    // the picks for existing seeds. This compares sizes only; a reordered or replaced skill passes
    // unnoticed.
    constexpr u32 primary[CHAR_PROFESSIONS][3] = {{0, 0, 0},   {102, 0, 0}, {102, 0, 0}, {104, 0, 0},
                                                  {100, 5, 0}, {101, 0, 0}, {107, 0, 0}, {69, 9, 5},
                                                  {65, 19, 0}, {68, 0, 0},  {67, 0, 0}};
    constexpr u32 secondary[CHAR_PROFESSIONS] = {0, 36, 35, 35, 34, 32, 35, 24, 25, 15, 15};
    for (u32 p = 0; p < CHAR_PROFESSIONS; ++p) {
        for (u32 i = 0; i < 3; ++i) {
            if (s_deckRule[p].primary[i].count != primary[p][i])
                return false;
        }
        if (s_deckRule[p].secondary.count != secondary[p])
            return false;
    }
    return true;
}
static_assert(PoolSizesAgree());

// Candidates of one selection: every pool element but the sure picks.
constexpr u32 CANDIDATES_MAX = 256;
// The sums are written out by hand and do not follow the pools, so a larger pool needs a new term
// here. The limit also sizes the skill buffer in ConstSealedDeckHasSkill.
static_assert(102 + 5 < CANDIDATES_MAX && 69 + 9 + 5 < CANDIDATES_MAX && 107 < CANDIDATES_MAX);

// Picks a profession's primary selection makes: one is its sure pick.
u32 PrimaryPicks(u32 profession, u32 size) {
    if (profession == 3 || profession == 8)
        return size;
    // Size 19 for profession 2 gives 17 picks, while size 20 for profession 4 gives 19. The
    // subtraction is unsigned, so size must not be smaller than what is taken off.
    if (profession == 2)
        return size - 2;
    return size - 1;
}

// The seed of each of the 20 draws of a deck seed, in draw order (1 to 20).
void DeckDraws(u32 seed, u32 draws[SEALED_DECK_DRAWS + 1]) {
    RandomLcg lcg;
    RandomLcgSeed(&lcg, seed);
    // Slot 0 is a filler that lets the draw numbers in s_deckRule index the array directly.
    draws[0] = 0;
    for (u32 i = 1; i <= SEALED_DECK_DRAWS; ++i)
        draws[i] = RandomLcgNext(&lcg);
}

// The deck's selection (and, primary, its fixed skills) for a profession.
u32 DeckSkills(u32 seed, u32 profession, bool secondary, u32 *skills, u32 maxSkills) {
    ASSERT(profession != CHAR_PROFESSION_NONE);
    ASSERT(profession < CHAR_PROFESSIONS);
    const DeckRule &rule = s_deckRule[profession];
    u32 draws[SEALED_DECK_DRAWS + 1];
    DeckDraws(seed, draws);
    // The secondary selection has one pool and returns here, before any fixed skills are added.
    if (secondary)
        return ConstSealedDeckSelect(draws[rule.secondaryDraw], rule.secondary, NONE, NONE,
                                     ConstSealedDeckCountSecondary(20, profession), skills, maxSkills);
    u32 count = ConstSealedDeckSelect(draws[rule.primaryDraw], rule.primary[0], rule.primary[1], rule.primary[2],
                                      PrimaryPicks(profession, ConstSealedDeckCountPrimary(20, profession)), skills,
                                      maxSkills);
    // Fixed skills follow the drawn ones, so a small buffer loses them first.
    for (u32 i = 0; i < rule.fixed.count && count < maxSkills; ++i)
        skills[count++] = rule.fixed.values[i];
    return count;
}

} // namespace

u32 ConstSealedDeckCountSecondary(u32 total, u32 profession) {
    ASSERT(profession != CHAR_PROFESSION_NONE);
    ASSERT(profession < CHAR_PROFESSIONS);
    // Only a total of 20 uses the table. Otherwise the quarter is rounded down and the primary
    // gets the rest: a total of 30 splits into 7 and 23.
    return total == 20 ? s_deckRule[profession].secondarySize : total / 4;
}

u32 ConstSealedDeckCountPrimary(u32 total, u32 profession) {
    ASSERT(profession != CHAR_PROFESSION_NONE);
    ASSERT(profession < CHAR_PROFESSIONS);
    return total == 20 ? s_deckRule[profession].primarySize : total - total / 4;
}

// Draws without replacement from up to three pools, using a generator of its own, and returns the
// number of skills written. That is less than picks when the candidates or the room in out run
// out.
u32 ConstSealedDeckSelect(u32 seed, const ConstSealedPool &p1, const ConstSealedPool &p2, const ConstSealedPool &p3,
                          u32 picks, u32 *out, u32 maxOut) {
    ASSERT(out || !maxOut);
    ASSERT(p1.count + p2.count + p3.count <= CANDIDATES_MAX);
    RandomLcg lcg;
    RandomLcgSeed(&lcg, seed);
    u32 candidates[CANDIDATES_MAX];
    u32 candidateCount = 0;
    u32 written = 0;
    auto take = [&](u32 skill) {
        // A full buffer drops the skill but does not stop the drawing, so a smaller maxOut gives
        // the leading part of the same selection.
        if (written < maxOut)
            out[written++] = skill;
    };
    const ConstSealedPool *surePools[2] = {&p1, &p2};
    for (const ConstSealedPool *pool : surePools) {
        // An empty pool must be skipped before the draw: the modulo would divide by zero, and an
        // extra draw would shift all later ones.
        if (!pool->count)
            continue;
        const u32 sure = RandomLcgNext(&lcg) % pool->count;
        // The draw above happens even when no picks are left, and the drawn skill is kept out of
        // the candidates either way.
        if (picks) {
            take(pool->values[sure]);
            --picks;
        }
        for (u32 i = 0; i < pool->count; ++i) {
            if (i != sure)
                candidates[candidateCount++] = pool->values[i];
        }
    }
    for (u32 i = 0; i < p3.count; ++i)
        candidates[candidateCount++] = p3.values[i];
    for (; picks && candidateCount; --picks) {
        // Closing the gap keeps the candidates in order, and later draws depend on that order.
        // Taking index 1 from {5, 6, 7, 8} leaves {5, 7, 8}; moving the last one into the gap
        // would leave {5, 8, 7}, and the next draw of index 1 would give 8 instead of 7.
        const u32 index = RandomLcgNext(&lcg) % candidateCount;
        take(candidates[index]);
        // Later candidates move down one place.
        for (u32 i = index + 1; i < candidateCount; ++i)
            candidates[i - 1] = candidates[i];
        --candidateCount;
    }
    return written;
}

bool ConstSealedDeckHasSkill(u32 seed, u32 profession, u32 skill, bool secondary) {
    // Seed 0 means no sealed deck limits the skills, so every skill passes, whatever the
    // profession.
    if (!seed)
        return true;
    if (profession == CHAR_PROFESSION_NONE) {
        for (u32 common : s_deckCommon) {
            if (common == skill)
                return true;
        }
        return false;
    }
    u32 skills[CANDIDATES_MAX];
    // The whole selection is rebuilt on each call and nothing is cached; to test many skills
    // against one deck, call ConstSealedDeckBuild once and search its result.
    const u32 count = DeckSkills(seed, profession, secondary, skills, CANDIDATES_MAX);
    for (u32 i = 0; i < count; ++i) {
        if (skills[i] == skill)
            return true;
    }
    return false;
}

// Unlike the membership tests, this gives seed 0 no special meaning and builds a selection from
// it. Without a profession, the seed and secondary are ignored and the common skills are returned,
// cut off at maxSkills.
u32 ConstSealedDeckBuild(u32 seed, u32 profession, bool secondary, u32 *skills, u32 maxSkills) {
    ASSERT(skills || !maxSkills);
    if (profession == CHAR_PROFESSION_NONE) {
        u32 count = 0;
        for (u32 common : s_deckCommon) {
            if (count < maxSkills)
                skills[count++] = common;
        }
        return count;
    }
    return DeckSkills(seed, profession, secondary, skills, maxSkills);
}

bool ConstSealedDeckContains(u32 skill, u32 seed, u32 profession, bool elite) {
    if (!seed)
        return true;
    // Returns false for a profession out of range, which would otherwise hit the assert in
    // DeckSkills.
    if (profession >= CHAR_PROFESSIONS)
        return false;
    if (ConstSealedDeckHasSkill(seed, profession, skill, false))
        return true;
    // An elite skill counts only through the primary selection. Without a profession, a second
    // search would just go through the same common list again.
    return profession != CHAR_PROFESSION_NONE && !elite && ConstSealedDeckHasSkill(seed, profession, skill, true);
}

bool ConstMapTestSetA(u32 map) {
    // Both ends of the range count, so 823 and 836 match while 822 and 837 do not.
    return map == 796 || (map >= 823 && map <= 836);
}

bool ConstMapTestSetB(u32 map) {
    return map >= 721 && map <= 725;
}
