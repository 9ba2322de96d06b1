// Map sound sources: the interned names, the chunk reader, the per-frame
// mixing and the two sound source lists.
#include "engine/map/sound/mapsound.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"

namespace {

// Reads a map's sound sources and turns the listener's position into playing sounds each frame.
// Every source within reach adds its weight to the mix list, while a contest picks one source for
// the single list; default names fill in where sources are weak or absent. The lists keep entries
// from frame to frame, so a sound plays on while its key keeps being added, and updating a list
// starts, fades and balances its sounds. Sources, defaults and list entries each hold their own
// reference to a name in the shared s_names table.
struct NameNode {
    CHashLink link;
    char16_t *name;
    u32 refs;
};

CHashDecl<NameNode, &NameNode::link> s_names VX_INIT_PRIORITY(VX_INIT_ENGINE);

u32 ReadU16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}

u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// A name the sound system may open: a file of the data archive, or a path
// relative to the working folder that does not climb out of it. A map file
// from the servers could otherwise make the client open any local file.
bool NameSafe(const char16_t *name) {
    if (ExtractArchiveFileId(name))
        return true;
    if (name[0] == u'/' || name[0] == u'\\')
        return false;
    for (const char16_t *c = name; *c; ++c) {
        if (*c == u':')
            return false;
        // Only a whole component of two dots is refused: "sfx/../a" fails, while "sfx/..x/a"
        // passes.
        const bool start = c == name || c[-1] == u'/' || c[-1] == u'\\';
        if (start && c[0] == u'.' && c[1] == u'.' && (!c[2] || c[2] == u'/' || c[2] == u'\\'))
            return false;
    }
    return true;
}

// Interns list entry `index` into `*out`; false for an index beyond the list.
// An unsafe name counts as none.
bool InternIndex(u32 index, const CArray<const char16_t *> &list, const char16_t **out) {
    *out = nullptr;
    if (index == MAP_SOUND_NO_NAME)
        return true;
    if (index >= list.Count())
        return false;
    if (NameSafe(list[index]))
        *out = MapSoundNameIntern(list[index]);
    return true;
}

// Clearing the pointers afterwards makes a second call harmless.
void ReleaseNames(MapSoundSource *source) {
    if (source->mixName)
        MapSoundNameRelease(source->mixName);
    if (source->singleName)
        MapSoundNameRelease(source->singleName);
    source->mixName = source->singleName = nullptr;
}

bool ReadChunk(MapSound *sound, const u8 *p, u32 bytes, const char16_t *names) {
    CArray<const char16_t *> list(16);
    // The names lie back to back, each with its terminator, and an empty name ends the list.
    // Indices in the chunk count from 0 in this order.
    if (names)
        for (const char16_t *name = names; *name; name += StrLen(name) + 1)
            ArrayAdd(list, name);
    if (!p || bytes < 8 || ReadU32(p) != MAP_SOUND_MAGIC || ReadU32(p + 4) != MAP_SOUND_VERSION)
        return false;
    const u8 *cursor = p + 8;
    const u8 *end = p + bytes;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 0) || end - cursor < 4)
        return false;
    // A default interned before a later failure is not lost: MapSoundLoad destroys the whole
    // object, which releases it.
    if (!InternIndex(ReadU16(cursor), list, &sound->defaults.mixName) ||
        !InternIndex(ReadU16(cursor + 2), list, &sound->defaults.singleName))
        return false;
    cursor += 4;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 1) || end - cursor < 2)
        return false;
    const u32 count = ReadU16(cursor);
    cursor += 2;
    for (u32 i = 0; i < count; ++i, cursor += MAP_SOUND_SOURCE_BYTES) {
        // The step sits in the loop header, so a source skipped below still advances the cursor by
        // one full record.
        if ((u32)(end - cursor) < MAP_SOUND_SOURCE_BYTES)
            return false;
        const float inner = (float)ReadU32(cursor + 12);
        const float outer = (float)ReadU32(cursor + 16);
        const float middle = (float)ReadU32(cursor + 20);
        // Sources kept have 0 < inner <= middle <= outer. The weight divisions in MapSoundUpdate
        // rely on this order. A source that breaks it is dropped without failing the chunk.
        if (inner == 0.0f || middle < inner || middle > outer)
            continue;
        MapSoundSource source = {};
        if (!InternIndex(ReadU16(cursor), list, &source.mixName) ||
            !InternIndex(ReadU16(cursor + 2), list, &source.singleName)) {
            // The source is not in sound->sources yet, so MapSoundDestroy would not find a name it
            // already holds.
            ReleaseNames(&source);
            return false;
        }
        source.x = (float)(i32)ReadU32(cursor + 4);
        source.y = (float)(i32)ReadU32(cursor + 8);
        // Radii are stored squared so that the update can compare squared distances without a
        // root.
        source.inner2 = inner * inner;
        source.middle2 = middle * middle;
        source.outer2 = outer * outer;
        ArrayAdd(sound->sources, source);
    }
    return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 255) != 0;
}

// Stops the sound of an entry with a fade and releases its handle.
void StopEntry(MapSoundSourceEntry *entry, u32 fadeMs) {
    if (!entry->sound)
        return;
    SoundStop(entry->sound, fadeMs);
    HandleRelease(entry->sound);
    entry->sound = nullptr;
}

// Stops and forgets every entry; the storage stays for the next frames.
void SourceListClear(MapSoundSourceList *list, u32 fadeMs) {
    for (MapSoundSourceEntry &entry : list->entries) {
        StopEntry(&entry, fadeMs);
        MapSoundNameRelease(entry.name);
    }
    ArrayTruncate(list->entries, 0);
}

// The key identifies an entry across frames: a source index or MAP_SOUND_DEFAULT_KEY. A known key
// keeps its entry, its playing sound and its single name reference; only a new key interns the
// name.
void SourceListAdd(MapSoundSourceList *list, i32 key, const char16_t *name, float weight) {
    if (!list->active)
        return;
    for (MapSoundSourceEntry &entry : list->entries) {
        if (entry.key != key)
            continue;
        // Weights add up within one frame; the first add of a new frame replaces the old weight.
        entry.weight = entry.frame == list->frame ? entry.weight + weight : weight;
        entry.frame = list->frame;
        return;
    }
    const MapSoundSourceEntry entry = {0, list->frame, key, MapSoundNameIntern(name), nullptr, weight};
    ArrayAdd(list->entries, entry);
}

// Older requests first, then the stronger.
bool EntryBefore(const MapSoundSourceEntry &a, const MapSoundSourceEntry &b) {
    if (a.frame != b.frame)
        return a.frame < b.frame;
    return a.weight > b.weight;
}

void SourceListUpdate(MapSoundSourceList *list, u32 flags) {
    if (!list->active || !list->entries.Count())
        return;
    CArray<MapSoundSourceEntry> &entries = list->entries;
    // Insertion sort: a layer holds a handful of entries.
    for (u32 i = 1; i < entries.Count(); ++i) {
        const MapSoundSourceEntry moving = entries[i];
        u32 k = i;
        for (; k > 0 && EntryBefore(moving, entries[k - 1]); --k)
            entries[k] = entries[k - 1];
        entries[k] = moving;
    }
    float sum = 0.0f;
    u32 kept = 0;
    for (u32 i = 0; i < entries.Count();) {
        MapSoundSourceEntry &entry = entries[i];
        if (entry.frame != list->frame || kept > MAP_SOUND_LAYER_SOUNDS - 1) {
            StopEntry(&entry, MAP_SOUND_FADE_MS);
            // The name must be released before the last entry overwrites this slot. The index
            // stays put so that the moved entry is examined next.
            MapSoundNameRelease(entry.name);
            entry = entries.Top();
            --entries.m_count;
            continue;
        }
        sum += entry.weight;
        // An entry that failed to start is not tried again while it stays in the list, though its
        // weight still counts in the sum.
        if (!entry.sound && !entry.failed) {
            entry.sound = SoundPlay(entry.name, flags);
            if (!entry.sound)
                entry.failed = 1;
        }
        ++kept;
        ++i;
    }
    // Volumes are scaled down only when the weights exceed 1 together: 0.5 and 1.5 become 0.25 and
    // 0.75, while a lone 0.6 stays 0.6.
    const float total = sum > 1.0f ? sum : 1.0f;
    for (MapSoundSourceEntry &entry : entries)
        if (entry.sound)
            SoundSetVolume(entry.sound, entry.weight / total);
}

// Zones of the single-layer contest: 0 inner, 1 middle, 2 outer.
u32 Zone(const MapSoundSource &s, float d2) {
    return d2 <= s.inner2 ? 0 : d2 <= s.middle2 ? 1 : 2;
}

// A nearer zone always wins, and within the same zone the smaller distance does. Ties go to the
// later source, since the comparisons accept equality.
bool Replaces(const MapSoundSource &best, float bestD2, const MapSoundSource &s, float d2) {
    const u32 bz = Zone(best, bestD2), sz = Zone(s, d2);
    if (bz == 2)
        return sz < 2 || d2 <= bestD2;
    if (bz == 1)
        return sz < 2 && (sz == 0 || d2 <= bestD2);
    return sz == 0 && d2 <= bestD2;
}

} // namespace

// Lookup ignores case, so names differing only in case share one node and the first spelling is
// returned. Each call adds a reference that needs one MapSoundNameRelease.
const char16_t *MapSoundNameIntern(const char16_t *name) {
    ASSERT(name);
    NameNode *node = s_names.HashFindStringI(name, &NameNode::name);
    if (!node) {
        node = new (MEM_ALLOC(sizeof(NameNode), 0)) NameNode;
        node->name = StrDup(name);
        node->refs = 0;
        s_names.HashAdd(node, StrHashI(name));
    }
    ++node->refs;
    return node->name;
}

void MapSoundNameRelease(const char16_t *name) {
    ASSERT(name);
    NameNode *node = s_names.HashFindStringI(name, &NameNode::name);
    if (!node)
        AssertFail("node", __FILE__, __LINE__);
    // The last release frees the text, so a pointer got from MapSoundNameIntern is dead after it.
    if (--node->refs)
        return;
    MEM_FREE(node->name);
    node->~NameNode();
    MEM_FREE(node);
}

u32 MapSoundNameRefs(const char16_t *name) {
    const NameNode *node = s_names.HashFindStringI(name, &NameNode::name);
    return node ? node->refs : 0;
}

MapSoundSourceList *MapSoundSourceInit(MapSoundSourceList *list) {
    list->active = 1;
    list->frame = 0;
    list->entries.m_data = nullptr;
    list->entries.m_alloc = 0;
    list->entries.m_count = 0;
    list->entries.m_chunk = MAP_SOUND_LIST_CHUNK;
    return list;
}

MapSound *MapSoundCreate() {
    auto *sound = new (MEM_ALLOC(sizeof(MapSound), 0)) MapSound;
    sound->defaults = {};
    MapSoundSourceInit(&sound->mix);
    MapSoundSourceInit(&sound->single);
    return sound;
}

// Returns null for a null, short or malformed chunk, after releasing all that was read up to the
// failure.
MapSound *MapSoundLoad(const void *data, u32 bytes, const char16_t *names) {
    MapSound *sound = MapSoundCreate();
    if (ReadChunk(sound, (const u8 *)data, bytes, names))
        return sound;
    MapSoundDestroy(sound);
    return nullptr;
}

void MapSoundDestroy(MapSound *sound) {
    if (!sound)
        return;
    SourceListClear(&sound->mix, 0);
    SourceListClear(&sound->single, 0);
    ReleaseNames(&sound->defaults);
    for (MapSoundSource &source : sound->sources)
        ReleaseNames(&source);
    sound->~MapSound();
    MEM_FREE(sound);
}

void MapSoundUpdate(MapSound *sound, const MathVec3 &point) {
    CallTraceNote("MapSoundUpdate");
    if (!sound)
        return;
    // The frame must advance before any add: SourceListUpdate takes entries still carrying an
    // older number as no longer wanted and fades them out.
    ++sound->mix.frame;
    ++sound->single.frame;
    float sum = 0.0f;
    i32 best = -1;
    float bestD2 = 0.0f;
    for (u32 i = 0; i < sound->sources.Count(); ++i) {
        const MapSoundSource &s = sound->sources[i];
        const float dx = point.x - s.x, dy = point.y - s.y;
        const float d2 = dx * dx + dy * dy;
        // Written as a negation so that a distance that is not a number is skipped too.
        if (!(d2 <= s.outer2))
            continue;
        // Equal inner and outer radii give full weight on the rim too.
        const float w = d2 < s.inner2 || s.outer2 <= s.inner2 ? 1.0f : (s.outer2 - d2) / (s.outer2 - s.inner2);
        // The weight is linear in squared distance: with radii 10 and 20, a listener 15 away gets
        // (400 - 225) / (400 - 100), about 0.58.
        if (s.mixName) {
            SourceListAdd(&sound->mix, (i32)i, s.mixName, w);
            sum += w;
        }
        if (s.singleName && (best < 0 || Replaces(sound->sources[(u32)best], bestD2, s, d2))) {
            best = (i32)i;
            bestD2 = d2;
        }
    }
    // The default tops the mix up to a full weight: sources summing to 0.3 leave it 0.7.
    if (sum < 1.0f && sound->defaults.mixName)
        SourceListAdd(&sound->mix, MAP_SOUND_DEFAULT_KEY, sound->defaults.mixName, 1.0f - sum);
    if (best >= 0) {
        const MapSoundSource &b = sound->sources[(u32)best];
        // Past the middle radius the default replaces the winner and grows towards the rim: with
        // middle 20 and outer 30, distance 25 gives (625 - 400) / (900 - 400) = 0.45. With equal
        // radii this branch cannot be reached, so the divisor is never 0.
        if (bestD2 > b.middle2) {
            if (sound->defaults.singleName)
                SourceListAdd(&sound->single, MAP_SOUND_DEFAULT_KEY, sound->defaults.singleName,
                              (bestD2 - b.middle2) / (b.outer2 - b.middle2));
        } else {
            // The winner fades from 1 at the inner radius to 0 at the middle one, where the
            // default starts from 0.
            const float w = bestD2 > b.inner2 ? (b.middle2 - bestD2) / (b.middle2 - b.inner2) : 1.0f;
            SourceListAdd(&sound->single, best, b.singleName, w);
        }
    } else if (sound->defaults.singleName) {
        SourceListAdd(&sound->single, MAP_SOUND_DEFAULT_KEY, sound->defaults.singleName, 1.0f);
    }
    // Both updates come after all adds, since the volumes depend on the complete weights of the
    // frame.
    SourceListUpdate(&sound->mix, MAP_SOUND_MIX_FLAGS);
    SourceListUpdate(&sound->single, MAP_SOUND_SINGLE_FLAGS);
}

void MapSoundSetActive(MapSound *sound, u32 singleActive, u32 mixActive) {
    if (!sound)
        return;
    MapSoundSourceList *lists[2] = {&sound->single, &sound->mix};
    const u32 active[2] = {singleActive, mixActive};
    for (u32 i = 0; i < 2; ++i) {
        // An inactive list ignores adds and updates, so its sounds must be stopped here. Once
        // active again, it starts them afresh.
        if (!active[i])
            SourceListClear(lists[i], MAP_SOUND_SUSPEND_FADE_MS);
        lists[i]->active = active[i] ? 1 : 0;
    }
}
