// Zone definitions, the model list of the clustered models and the shape
// information of the other models (see zones.h).
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/map/zones/zones.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlload.h"

using namespace IZones;

namespace {

// Keeps the table of zone definitions, the list of clustered models with their sizes, and a cache
// of shape data read from model files. A definition is created with no owner, counted by
// ZonesDefAddRef and ZonesDefRelease, and freed only by a purge that finds its count at 0, after
// which its id can be given out again. Each layer's spacing picks its level, and level, detail
// factor and fade kind together give the distance where its fade starts. Clearing the model list
// clears the shape cache with it.
constexpr u32 LEVEL_REACH[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
constexpr u32 FADE_MARGIN[3] = {500, 1000, 2000};
constexpr float DEFAULT_IMPOSTOR_DISTANCE = 3000.0f;
constexpr u32 MODEL_INFO_EXEMPT_FLAG = 0x40;

// Allocates at least one byte, so a count of 0 still gives a block that can be freed like the
// others.
template <class T>
T *Copy(const T *source, u32 count) {
    T *out = (T *)MEM_ALLOC(count ? count * sizeof(T) : 1, 2);
    if (count)
        memcpy(out, source, count * sizeof(T));
    return out;
}

// Relies on ZonesDefCreate pointing layer 0 at the start of each shared block; the other layers
// point into the same blocks and must not be freed on their own. The layers array goes last
// because the counts and pointers are read from it.
void DefFree(Def *def) {
    // The first layer's arrays hold the storage of all the models.
    if (def->layerCount) {
        Layer &first = def->layers[0];
        u32 total = 0;
        for (u32 j = 0; j < def->layerCount; ++j)
            total += def->layers[j].modelCount;
        for (u32 i = 0; i < total; ++i)
            MEM_FREE((void *)first.modelNames[i]);
        MEM_FREE(first.probabilities);
        MEM_FREE(first.modelFlags);
        MEM_FREE(first.modelNames);
        MEM_FREE(first.modelEntries);
        MEM_FREE(first.impostorDistances);
    }
    if (def->layers)
        MEM_FREE(def->layers);
    if (def->name)
        MEM_FREE(def->name);
    MEM_FREE(def);
}

} // namespace

// Level 0 reaches further than its table entry at high detail: factor 1 gives 1920, but factor 2
// gives 2 * 3840 = 7680 instead of 3840. The level must be below ZONE_LEVEL_COUNT.
u32 ZonesLevelReach(u32 detailFactor, u32 level) {
    if (level == 0 && detailFactor >= 2)
        return detailFactor * 3840;
    return detailFactor * LEVEL_REACH[level];
}

// The limits double from about 9.6 at level 0 to 19.2, 38.4 and so on, so a spacing of 20 falls in
// level 2. A spacing beyond the last limit, or a NaN, gets the last level.
u32 ZonesLayerLevel(float spacing) {
    for (u32 level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        if (spacing < 96.0f * (float)(1u << level) * 0.1f)
            return level;
    }
    return ZONE_LEVEL_COUNT - 1;
}

// The fade starts a margin before the reach, but not before half of it. With factor 1, level 1 and
// kind 0 it is 4416 - 500 = 3916; level 0 and kind 2 give 1920 - 2000 = -80, so 960 is used. The
// sums are signed for that reason. Kinds above 2 use the margin of kind 1.
float ZonesLayerFadeStart(u32 detailFactor, u32 level, u32 fadeKind) {
    const i32 reach = (i32)ZonesLevelReach(detailFactor, level);
    const i32 start = reach - (i32)FADE_MARGIN[fadeKind < 3 ? fadeKind : 1];
    return (float)(start > reach / 2 ? start : reach / 2);
}

// Copies the names and arrays it is given, so the caller may reuse its own at once. A definition
// without models is logged but still created.
Def *ZonesDefCreate(DefTable *table, u32 id, const char16_t *name, u32 layerCount, const u32 *fadeKinds,
                    const float *spacings, const float *exclusionRadii, const float *densities, const float *scales,
                    const u8 *patterns, const u32 *modelCounts, const float *probabilities,
                    const char16_t *const *names, const u32 *modelFlags) {
    ++table->changeCount;
    u32 total = 0;
    for (u32 j = 0; j < layerCount; ++j)
        total += modelCounts[j];
    if (!total) {
        if (name)
            LogMsg(1, u"Zones: Zone definition %s has zero models", name);
        else
            LogMsg(1, "Zones: Zone id #%d has zero models", (int)id);
    }
    // Slot 0 stays null because id 0 means "choose an id"; the loops over the table start at 1.
    if (!table->m_defArray.Count())
        ArrayAdd(table->m_defArray, (Def *)nullptr);
    if (!id) {
        if (table->freeIds.Count()) {
            id = table->freeIds.Top();
            ArrayTruncate(table->freeIds, table->freeIds.Count() - 1);
        } else {
            id = table->m_defArray.Count();
        }
    }
    // Fills up to the id with null slots. In a table of one slot, id 5 leaves 1 to 4 empty; they
    // are not put on freeIds, so the next chosen id is 6.
    while (table->m_defArray.Count() <= id)
        ArrayAdd(table->m_defArray, (Def *)nullptr);
    if (table->m_defArray[id])
        AssertFail("!m_defArray[id]", __FILE__, __LINE__);
    Def *def = (Def *)MEM_ALLOC(sizeof(Def), 2);
    table->m_defArray[id] = def;
    def->id = id;
    def->layerCount = layerCount;
    def->layers = layerCount ? (Layer *)MEM_ALLOC(layerCount * sizeof(Layer), 2) : nullptr;
    float *ownProbabilities = Copy(probabilities, total);
    u32 *ownFlags = Copy(modelFlags, total);
    const char16_t **ownNames = (const char16_t **)MEM_ALLOC(total ? total * sizeof(char16_t *) : 1, 2);
    for (u32 i = 0; i < total; ++i)
        ownNames[i] = StrDup(names[i]);
    void **entries = (void **)MEM_ALLOC(total ? total * sizeof(void *) : 1, 2);
    float *distances = (float *)MEM_ALLOC(total ? total * sizeof(float) : 1, 2);
    const u32 detail = ZonesGetDetailFactor();
    u32 first = 0;
    for (u32 j = 0; j < layerCount; ++j) {
        Layer &layer = def->layers[j];
        layer.spacing = spacings[j];
        layer.exclusionRadius = exclusionRadii[j];
        layer.density = densities[j];
        layer.scale = scales[j];
        layer.pattern = patterns[j];
        layer.modelCount = modelCounts[j];
        layer.level = ZonesLayerLevel(layer.spacing);
        layer.fadeKind = fadeKinds[j];
        // Needs the level set above, and uses the detail factor as it stands at creation.
        layer.fadeStart = ZonesLayerFadeStart(detail, layer.level, layer.fadeKind);
        // All layers share one block for each kind of data. With model counts 2 and 3, layer 1
        // starts at entry 2.
        layer.probabilities = ownProbabilities + first;
        layer.modelFlags = ownFlags + first;
        layer.modelNames = ownNames + first;
        layer.modelEntries = entries + first;
        layer.impostorDistances = distances + first;
        first += layer.modelCount;
        if (!(layer.scale >= 0 && layer.scale <= 0.5f))
            AssertFail("curr->scale >= 0 && curr->scale <= 0.5f", __FILE__, __LINE__);
    }
    // Without layers nothing points at the storage.
    if (!layerCount) {
        // DefFree reaches these blocks through layer 0, so with no layers they have to be freed
        // here. There are no name strings to free, as the total is 0.
        MEM_FREE(ownProbabilities);
        MEM_FREE(ownFlags);
        MEM_FREE(ownNames);
        MEM_FREE(entries);
        MEM_FREE(distances);
    }
    def->name = name ? StrDup(name) : nullptr;
    return def;
}

void ZonesDefAddRef(Def *def) {
    ++def->refCount;
}

// Reaching 0 frees nothing; the definition stays usable until the next ZonesDefPurge.
void ZonesDefRelease(Def *def) {
    if (!def->refCount)
        AssertFail("def->refCount", __FILE__, __LINE__);
    --def->refCount;
}

void ZonesDefPurge(DefTable *table) {
    if (!table->m_defArray.Count())
        return;
    for (u32 id = 1; id < table->m_defArray.Count(); ++id) {
        Def *def = table->m_defArray[id];
        if (!def || def->refCount)
            continue;
        DefFree(def);
        table->m_defArray[id] = nullptr;
        // Chosen ids are taken from the end of this list, so after a purge of ids 3 and 7 the next
        // definition gets 7.
        ArrayAdd(table->freeIds, id);
        ++table->changeCount;
    }
}

// Whatever survives the purge is still referenced, which the assert reports, so the zones must
// release their definitions first.
void ZonesDefTableFree(DefTable *table) {
    ZonesDefPurge(table);
    for (u32 id = 1; id < table->m_defArray.Count(); ++id) {
        if (table->m_defArray[id])
            AssertFail("!*ptr", __FILE__, __LINE__);
    }
    ArrayClear(table->m_defArray);
    ArrayClear(table->freeIds);
}

// Adds the model names of level 0 layers, skipping those already in the list whatever their case.
// The pointers belong to the definitions and last only as long as they do.
void ZonesDefCollectClusterNames(const DefTable *table, u32 referencedOnly, CArray<const char16_t *> *names) {
    for (u32 id = 1; id < table->m_defArray.Count(); ++id) {
        const Def *def = table->m_defArray[id];
        if (!def || (referencedOnly && !def->refCount))
            continue;
        for (u32 j = 0; j < def->layerCount; ++j) {
            const Layer &layer = def->layers[j];
            if (layer.level != 0)
                continue;
            for (u32 i = 0; i < layer.modelCount; ++i) {
                bool known = false;
                for (const char16_t *name : *names)
                    known = known || !StrCmpI(name, layer.modelNames[i]);
                if (!known)
                    ArrayAdd(*names, layer.modelNames[i]);
            }
        }
    }
}

// Replaces the list. The names must not be those of the current list, which is freed first. A
// repeated name keeps its first sizes, and clusterIndex is the place in the list counted from 1.
void ZonesModelListSet(ZonesData *zones, u32 count, const char16_t *const *names, const u32 (*sizes)[2]) {
    ZonesModelListFree(zones);
    for (u32 i = 0; i < count; ++i) {
        if (ZonesModelListFind(zones, names[i]))
            continue;
        Model *model = (Model *)MEM_ALLOC(sizeof(Model), 2);
        model->name = StrDup(names[i]);
        model->clusterIndex = zones->modelList.Count() + 1;
        model->width = sizes[i][0];
        model->height = sizes[i][1];
        ArrayAdd(zones->modelList, model);
    }
}

Model *ZonesModelListFind(const ZonesData *zones, const char16_t *name) {
    for (Model *model : zones->modelList) {
        if (!StrCmpI(model->name, name))
            return model;
    }
    return nullptr;
}

void ZonesModelListGetSizes(const ZonesData *zones, u32 count, const char16_t *const *names, u32 (*sizes)[2]) {
    for (u32 i = 0; i < count; ++i) {
        const Model *def = ZonesModelListFind(zones, names[i]);
        if (!def)
            AssertFail("def", __FILE__, __LINE__);
        sizes[i][0] = def->width;
        sizes[i][1] = def->height;
    }
}

void ZonesModelListFree(ZonesData *zones) {
    for (Model *model : zones->modelList) {
        MEM_FREE(model->name);
        MEM_FREE(model);
    }
    ArrayTruncate(zones->modelList, 0);
    for (ModelInfo *info : zones->modelInfo) {
        MEM_FREE(info->name);
        MEM_FREE(info);
    }
    ArrayTruncate(zones->modelInfo, 0);
}

// Scales the size by about 6.79 and holds the result within 3000 to 16000: size 100 gives 3000,
// 1000 about 6788 and 3000 gives 16000.
float ZonesImpostorDistance(float size) {
    const float d = size * 5.2083335f / 0.767327f;
    if (d <= DEFAULT_IMPOSTOR_DISTANCE)
        return DEFAULT_IMPOSTOR_DISTANCE;
    if (d >= 16000.0f)
        return 16000.0f;
    return d;
}

// Returns the cached entry for the name, read from the model's file on first use. The entry
// belongs to zones and is gone after ZonesModelListFree or ZonesModelListSet.
ModelInfo *ZonesModelInfoGet(ZonesData *zones, const char16_t *name) {
    for (ModelInfo *info : zones->modelInfo) {
        if (!StrCmpI(info->name, name))
            return info;
    }
    ModelInfo *info = (ModelInfo *)MEM_ALLOC(sizeof(ModelInfo), 2);
    info->name = StrDup(name);
    info->impostorDistance = DEFAULT_IMPOSTOR_DISTANCE;
    // Cached before the file is opened, so a model whose file cannot be opened keeps the default
    // distance and is not tried again on each call.
    ArrayAdd(zones->modelInfo, info);
    u32 error = 0;
    HFile file = ModelOpenCollisionData(name, &error);
    if (!file)
        return info;
    CArray<ModelFileRecord> shapes;
    u32 geometryFlags = 0;
    ModelReadFileLists(file, nullptr, &geometryFlags, nullptr, &shapes);
    FileClose(file);
    for (const ModelFileRecord &shape : shapes) {
        float r, h;
        // The words hold the bits of floats, so they are copied rather than converted.
        memcpy(&r, &shape.words[1], 4);
        memcpy(&h, &shape.words[2], 4);
        if (!std::isfinite(r) || !std::isfinite(h))
            continue;
        if (shape.words[0] == 0) {
            // A kind 0 shape sets the height only if none is set yet, while a kind 1 shape
            // overwrites it.
            if (info->height == 0.0f)
                info->height = h;
            // Uses the larger of height and diameter: r = 300 and h = 500 give 600, so about 4073.
            // With several such shapes the last one decides.
            info->impostorDistance = ZonesImpostorDistance(h > 2.0f * r ? h : 2.0f * r);
        } else if (shape.words[0] == 1) {
            info->radius = r;
            info->height = h;
        }
    }
    info->exempt = (geometryFlags & MODEL_INFO_EXEMPT_FLAG) ? 1 : 0;
    return info;
}
