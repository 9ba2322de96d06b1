// Agent sounds (see avsound.h).
#include "vx/agentview/avsound.h"

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/random.h"
#include "vx/agentview/avtrigger.h"

namespace {

// Sound flags: the low bits are the effect type; a forgotten sound has no
// handle; the controlled character's sounds rank above the others.
constexpr u32 FLAGS_SCRIPTED = SND_TYPE_EFFECT;
constexpr u32 FLAGS_FORGOTTEN = SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE;
constexpr u32 FLAG_OWN = SND_FLAG_PRIORITY;

// Adds the own-character flag to either base set, so callers keep the choice between a scripted
// and a forgotten sound apart from the question of whose sound it is.
u32 SoundFlags(u32 flags, bool own) {
    return own ? flags | FLAG_OWN : flags;
}

// Model sound ids of the sound events.
constexpr u32 EVENT_SOUND_IDS[AV_SOUND_EVENTS] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                                  0x4FA575C2, 0x7F99CF5D, 0x3282286F};

// --- Hits ---------------------------------------------------------------------------

// Weapon kinds 1..7 have a file per struck material; bit 0x200 sounds as
// 0x040.
constexpr u32 TABLE_KINDS = 7;
// Row k holds weapon kind k + 1, and the column is the material's bit number. There are nine
// columns for ten material bits, because bit number 9 borrows column 6 when the table is built.
constexpr u32 HIT_FILES[TABLE_KINDS][AV_SOUND_MATERIAL_BITS - 1] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320},
};
constexpr u32 MATERIAL_BIT_AS_0X040 = 9;
constexpr u32 MATERIAL_BIT_0X040 = 6;
// The file of a kind without a row for the material (0: none).
constexpr u32 DEFAULT_FILES[AV_SOUND_HIT_KINDS] = {0,      0,      0,      0,      0,      0,      0,      0,
                                                   111858, 107746, 111859, 107738, 111861, 107742, 111860, 230194};
// The crowd of a busy fight by kind (0: none).
constexpr u32 CROWD_FILES[AV_SOUND_HIT_KINDS] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
// Kind 0: the striking model's sounds for a material, in turn, then the
// generic one, then kind 3's file.
constexpr u32 MODEL_HIT_IDS[AV_SOUND_MATERIAL_BITS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
constexpr u32 MODEL_HIT_GENERIC = 0x371374D6;
constexpr u32 MODEL_HIT_FALLBACK_KIND = 3;

// Script values of a hit.
constexpr u32 KEY_HIT_CRITICAL = 0xD2064289;
constexpr u32 KEY_HIT_FINAL = 0xD204D98E;

// A row of the hit table, found by weapon kind and material bit.
struct HitRow {
    // The rows live in SoundState's own array and are chained through this link, so a row must not
    // be linked a second time while it is still in the table.
    CHashLink link;
    u32 key; // kind << 16 | bit
    u32 fileId;
};
// One row for each kind and material bit, 7 x 10 = 70, including the rows whose file is borrowed
// from another column.
constexpr u32 HIT_ROWS = TABLE_KINDS * AV_SOUND_MATERIAL_BITS;

// The bit is the mask value itself, not its number. The ten material bits stay below 1 << 16, so
// kind and material cannot overlap: kind 3 with bit 0x040 gives 0x30040.
u32 HitKey(u32 kind, u32 bit) {
    return kind << 16 | bit;
}

// The hit-rate window: four buckets of 1.5 s of hit counts on the trigger
// clock. More than 15 hits in it make the fight busy.
constexpr u32 RATE_BUCKETS = 4;
constexpr double RATE_BUCKET_SECONDS = 1.5;
// The reciprocal of RATE_BUCKET_SECONDS, kept as a constant so that CountHit can multiply; change
// the two together.
constexpr double RATE_BUCKETS_PER_SECOND = 0.6666667;
// 12 s, twice the window's length. After such a gap each bucket is stale, so CountHit clears them
// all at once, which also bounds how many steps its loop can take.
constexpr double RATE_RESET_SECONDS = RATE_BUCKETS * RATE_BUCKET_SECONDS * 2;
constexpr u32 RATE_BUSY = 15;
constexpr u32 CROWD_CHANCE = 6;

struct SoundState {
    CHashDecl<HitRow, &HitRow::link> hits;
    HitRow rows[HIT_ROWS];
    // The model sounds of one pick; empty between picks.
    CArray<const char16_t *> reusableFileArray;
    // A ring: bucketIndex is the oldest bucket, the one whose 1.5 s begin at bucketStart, and the
    // later ones follow it modulo RATE_BUCKETS. total stays the sum of the four, so each change to
    // a bucket must be matched there.
    u32 buckets[RATE_BUCKETS] = {};
    double bucketStart = 0;
    u32 bucketIndex = 0;
    u32 total = 0;
};

SoundState &Sounds() {
    static SoundState s_state;
    return s_state;
}

// --- Footsteps, rustle and the rest -------------------------------------------------

// Model sound ids of a foot on a tile type of a boot material: 240 keys,
// ((tile - 1) x 20 + (material - 1) x 2 + foot), running from the first in
// steps of 0x8A.
constexpr u32 FOOTSTEP_KEYS = AV_SOUND_TILE_TYPES * AV_SOUND_MATERIALS * 2;
// Tile 2, material 1, foot 1 is index 20 + 0 + 1 = 21, and its key is 0x3634ECB9 + 21 x 0x8A =
// 0x3634F80B.
constexpr u32 FOOTSTEP_FIRST_KEY = 0x3634ECB9;
constexpr u32 FOOTSTEP_KEY_STEP = 0x8A;
constexpr u32 FOOTSTEP_DEFAULT_MATERIAL = 2;

// Armour rustle by movement kind; the first armour bit that matches wins.
constexpr u32 RUSTLE_BITS[4] = {0x20, 0x02, 0x200, 0x40};
// Indexed by movement kind, then by the position of the matching bit in RUSTLE_BITS; the columns
// must keep that array's order.
constexpr u32 RUSTLE_FILES[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};

constexpr u32 FILE_WHOOSH = 301114;
constexpr u32 KEY_WHOOSH_DELAY = 0xF604410C;
constexpr float WHOOSH_AT = 0.9f;
constexpr float WHOOSH_LEAD = 0.22f;
constexpr i32 WHOOSH_MIN_MS = 100;

constexpr u32 FILE_CLASH = 276806;
constexpr u32 KEY_CLASH_WEAPON = 0x590BA63D;
constexpr u32 KEY_CLASH_RESULT = 0x590BC47E;
constexpr u32 KEY_CLASH_MATERIAL = 0x590BC668;

constexpr u32 EFFECT_FILES[SOUND_EFFECTS] = {230194};

HSound PlayNamed(const char16_t *name, u32 flags, const MathVec3 &position, float range) {
    return SoundPlay3d(name, flags, position, range);
}

HSound PlayFileId(u32 fileId, u32 flags, const MathVec3 &position, float range) {
    // The name is built on the stack and lasts only until this function returns.
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return PlayNamed(name, flags, position, range);
}

// The sound keeps playing on its own once its script has its values.
void DetachSound(HSound sound) {
    if (!sound)
        return;
    // Detaching needs the handle, so it comes before the release that gives it up.
    SoundDetach(sound);
    HandleRelease(sound);
}

// Counts a hit in the window at the trigger clock's time.
void CountHit() {
    SoundState &s = Sounds();
    const double t = AvTriggerGetClock();
    u32 passed = 0;
    if (t - s.bucketStart >= RATE_RESET_SECONDS) {
        for (u32 &bucket : s.buckets)
            bucket = 0;
        s.total = 0;
        s.bucketStart = t;
    } else {
        // Whole buckets between the oldest bucket's start and now; 0..3 still lies inside the
        // window.
        passed = (u32)(i32)((t - s.bucketStart) * RATE_BUCKETS_PER_SECOND);
        // Drops the oldest bucket until the hit fits. With bucketStart 0 and bucketIndex 0, a hit
        // at 7 s has passed = 4: one turn moves the start to 1.5 s and the index to 1, leaving
        // passed = 3, and the hit lands in slot (1 + 3) % 4 = 0, which was just emptied.
        for (; passed >= RATE_BUCKETS; --passed) {
            s.bucketStart += RATE_BUCKET_SECONDS;
            s.total -= s.buckets[s.bucketIndex];
            s.buckets[s.bucketIndex] = 0;
            s.bucketIndex = (s.bucketIndex + 1) % RATE_BUCKETS;
        }
    }
    ++s.buckets[(s.bucketIndex + passed) % RATE_BUCKETS];
    ++s.total;
}

u32 MaterialBitNumber(u32 bit) {
    u32 n = 0;
    // Counts the shifts down to 1: 0x040 gives 6. Both 1 and 0 give 0.
    while (bit > 1) {
        bit >>= 1;
        ++n;
    }
    return n;
}

// One set bit of the mask, each with the same chance.
u32 PickMaterialBit(u32 mask) {
    const u32 count = (u32)__builtin_popcount(mask);
    if (count > 1) {
        // Clears the r lowest set bits, so the return below isolates the next one. Mask 0x62 with
        // r = 1 loses 0x02 and yields 0x20. An empty mask yields 0.
        for (u32 r = RandomGet() % count; r; --r)
            mask &= mask - 1;
    }
    return mask & (~mask + 1);
}

u32 TableFile(u32 kind, u32 bit) {
    // Only kinds 1..7 have rows; any other kind, or a bit of 0, finds nothing and gives 0.
    const HitRow *row = Sounds().hits.HashFindDword(HitKey(kind, bit), &HitRow::key);
    return row ? row->fileId : 0;
}

} // namespace

void AvSoundInit() {
    SoundState &s = Sounds();
    // Linking the same rows again would corrupt the chains, so a second start needs a shutdown in
    // between.
    ASSERT(!s.hits.Head());
    // AvSoundPrepare may have given the table its slots already.
    if (!s.hits.SlotCount())
        s.hits.HashSetSlotCount(HASH_INITIAL_SLOTS);
    u32 n = 0;
    for (u32 k = 0; k < TABLE_KINDS; ++k) {
        for (u32 m = 0; m < AV_SOUND_MATERIAL_BITS; ++m) {
            HitRow &row = s.rows[n++];
            row.key = HitKey(k + 1, 1u << m);
            // Bit number 9 would run past the nine columns, so it reads column 6: kind 3 has file
            // 79008 for both 0x040 and 0x200.
            row.fileId = HIT_FILES[k][m == MATERIAL_BIT_AS_0X040 ? MATERIAL_BIT_0X040 : m];
            s.hits.HashAdd(&row, HashDword(row.key));
        }
    }
    for (u32 &bucket : s.buckets)
        bucket = 0;
    s.bucketStart = 0;
    s.bucketIndex = 0;
    s.total = 0;
}

void AvSoundShutdown() {
    SoundState &s = Sounds();
    s.hits.HashDestroy();
    ArrayClear(s.reusableFileArray);
}

void AvSoundPrepare() {
    SoundState &s = Sounds();
    if (!s.hits.SlotCount())
        s.hits.HashSetSlotCount(HASH_INITIAL_SLOTS);
}

void AvSoundExit() {
    SoundState &s = Sounds();
    if (s.hits.Head())
        AssertFail("!m_table.Head()", __FILE__, __LINE__);
    ArrayClear(s.reusableFileArray);
    s.hits.HashDestroy();
}

const char16_t *AvSoundPickModelSound(HModel model, u32 soundId) {
    if (!model)
        return nullptr;
    // The list is shared by all picks, so it must be empty on entry and emptied again before
    // returning; leftovers would mix another sound's files into the choice.
    CArray<const char16_t *> &files = Sounds().reusableFileArray;
    if (files.Count())
        AssertFail("!s_reusableFileArray.Count()", __FILE__, __LINE__);
    ModelGetFileIds(model, soundId, &files);
    const char16_t *file = nullptr;
    if (files.Count() == 1)
        file = files[0];
    else if (files.Count() > 1)
        file = files[RandomGet() % files.Count()];
    // The list held bare pointers, so emptying it leaves the chosen name as it was.
    ArraySetCount(files, 0);
    return file;
}

HSound AvSoundPlayModelSound(HModel model, u32 event, const MathVec3 &position, bool own) {
    ASSERT(event < AV_SOUND_EVENTS);
    const char16_t *file = AvSoundPickModelSound(model, EVENT_SOUND_IDS[event]);
    return file ? PlayNamed(file, SoundFlags(FLAGS_FORGOTTEN, own), position, 0) : nullptr;
}

void AvSoundPlayFile(u32 fileId, const MathVec3 &position, bool own) {
    PlayFileId(fileId, SoundFlags(FLAGS_FORGOTTEN, own), position, 0);
}

void AvSoundPlayEffect(u32 effect, const MathVec3 &position, bool own) {
    if (!(effect < SOUND_EFFECTS))
        AssertFail("effect < SOUND_EFFECTS", __FILE__, __LINE__);
    AvSoundPlayFile(EFFECT_FILES[effect], position, own);
}

void AvSoundPlayFootstep(HModel model, u32 foot, u32 material, u32 tileType, const MathVec3 &position, bool own) {
    if (!tileType)
        AssertFail("tileType", __FILE__, __LINE__);
    if (!material)
        material = FOOTSTEP_DEFAULT_MATERIAL;
    const u32 index = (tileType - 1) * AV_SOUND_MATERIALS * 2 + (material - 1) * 2 + foot;
    // The last valid step, tile 12, material 10, foot 1, is index 239. Tile 13 starts at 240 and
    // stays silent.
    if (index >= FOOTSTEP_KEYS)
        return;
    if (const char16_t *file = AvSoundPickModelSound(model, FOOTSTEP_FIRST_KEY + FOOTSTEP_KEY_STEP * index))
        PlayNamed(file, SoundFlags(FLAGS_FORGOTTEN, own), position, 0);
}

void AvSoundPlayRustle(u32 movementKind, u32 armourBits, const MathVec3 &position, bool own) {
    if (movementKind > 1)
        return;
    const u32 quality = SoundGetQuality();
    if (quality < 1 || (!own && quality < 2))
        return;
    for (u32 i = 0; i < 4; ++i) {
        // Armour bits 0x42 match 0x02 before 0x40, so movement kind 0 plays 230040. Armour with
        // none of the four bits makes no sound.
        if (armourBits & RUSTLE_BITS[i]) {
            AvSoundPlayFile(RUSTLE_FILES[movementKind][i], position, own);
            return;
        }
    }
}

void AvSoundPlayHit(HModel model, u32 kind, u32 materialMask, const MathVec3 &position, float value, bool critical,
                    bool final, bool own) {
    ASSERT(kind < AV_SOUND_HIT_KINDS);
    // Counted before the test below, so the hit that brings the total to 16 can already call the
    // crowd.
    CountHit();
    // The crowd plays in addition to the blow, one time in six, and without the own-character
    // flag. The random number is drawn only when the fight is busy and the kind has a crowd file.
    if (Sounds().total > RATE_BUSY && CROWD_FILES[kind] && RandomGet() % CROWD_CHANCE == 0)
        PlayFileId(CROWD_FILES[kind], FLAGS_FORGOTTEN, position, value);
    if (!materialMask)
        AssertFail("targets", __FILE__, __LINE__);
    // Masking to ten bits keeps the bit number within 0..9, the rows of MODEL_HIT_IDS.
    const u32 bit = PickMaterialBit(materialMask & ((1u << AV_SOUND_MATERIAL_BITS) - 1));
    u32 fileId = 0;
    const char16_t *name = nullptr;
    if (kind == 0) {
        const u32 m = MaterialBitNumber(bit);
        name = AvSoundPickModelSound(model, MODEL_HIT_IDS[m][0]);
        if (!name)
            name = AvSoundPickModelSound(model, MODEL_HIT_IDS[m][1]);
        if (!name)
            name = AvSoundPickModelSound(model, MODEL_HIT_GENERIC);
        if (!name)
            fileId = TableFile(MODEL_HIT_FALLBACK_KIND, bit);
    } else {
        // Kinds 1..7 have a row for each of the ten bits, so the default file serves kinds 8..15:
        // kind 8 plays 111858 whatever was struck.
        fileId = TableFile(kind, bit);
        if (!fileId)
            fileId = DEFAULT_FILES[kind];
    }
    if (!name && !fileId)
        return;
    // The scripted flags leave out SND_FLAG_NO_HANDLE, because the script values below need a
    // handle to the sound.
    const u32 flags = SoundFlags(FLAGS_SCRIPTED, own);
    HSound sound = name ? PlayNamed(name, flags, position, value) : PlayFileId(fileId, flags, position, value);
    if (!sound)
        return;
    if (critical)
        SoundSetScriptValue(sound, KEY_HIT_CRITICAL, 1);
    if (final)
        SoundSetScriptValue(sound, KEY_HIT_FINAL, 1);
    DetachSound(sound);
}

void AvSoundPlayClash(u32 a, u32 materialMask, u32 c, const MathVec3 &position, bool own) {
    HSound sound = PlayFileId(FILE_CLASH, SoundFlags(FLAGS_SCRIPTED, own), position, 0);
    if (!sound)
        return;
    // The number of the highest set bit, where AvSoundPlayHit picks one at random: mask 0x48 gives
    // 6.
    u32 highest = 0;
    for (u32 bits = materialMask; bits > 1; bits >>= 1)
        ++highest;
    SoundSetScriptValue(sound, KEY_CLASH_WEAPON, (i32)a);
    SoundSetScriptValue(sound, KEY_CLASH_RESULT, (i32)c);
    SoundSetScriptValue(sound, KEY_CLASH_MATERIAL, (i32)highest);
    DetachSound(sound);
}

void AvSoundPlayWhoosh(float flightSeconds, const MathVec3 &from, const MathVec3 &to, bool own) {
    const MathVec3 at = {from.x + WHOOSH_AT * (to.x - from.x), from.y + WHOOSH_AT * (to.y - from.y),
                         from.z + WHOOSH_AT * (to.z - from.z)};
    HSound sound = PlayFileId(FILE_WHOOSH, SoundFlags(FLAGS_SCRIPTED, own), at, 0);
    if (!sound)
        return;
    // A flight of 1.5 s gives about 1280 ms. Flights shorter than about 0.32 s would fall below
    // 100 ms, or even below zero, and are held at 100.
    const i32 ms = (i32)((flightSeconds - WHOOSH_LEAD) * 1000.0f);
    SoundSetScriptValue(sound, KEY_WHOOSH_DELAY, ms > WHOOSH_MIN_MS ? ms : WHOOSH_MIN_MS);
    DetachSound(sound);
}

// The listed types give kinds 8..14, which have no rows in the hit table and so sound the same on
// each material. The rest fall to kind 3, whose file follows the struck material.
u32 AvSoundKindOfItemType(u32 itemType) {
    switch (itemType) {
    case 3:
        return 9;
    case 4:
        return 12;
    case 5:
        return 13;
    case 6:
        return 8;
    case 7:
    case 13:
        return 10;
    case 8:
        return 14;
    case 11:
        return 11;
    default:
        return 3;
    }
}
