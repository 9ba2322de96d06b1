// Loading a bloated line-of-sight chunk. The queries follow the tree's
// child offsets, placement indices and the model and solid offsets without
// further checks, so every one of them is checked here: a node must lie
// inside the tree bytes, after its parent's end, be reached once and no deeper
// than SIGHT_MAX_DEPTH; indices must name placements; a model and each of
// its solids must lie inside the model bytes. Anything else refuses the
// chunk.
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/sight/sight.h"

namespace {

u32 Word(const u8 *p) {
    u32 value;
    memcpy(&value, p, 4);
    return value;
}

bool CheckNode(const SightData *data, u32 offset, u32 depth, CArray<u8> *reached) {
    const u32 size = data->m_tree.Count();
    if (depth >= SIGHT_MAX_DEPTH || (u64)offset + sizeof(StNode) > size || (*reached)[offset])
        return false;
    (*reached)[offset] = 1;
    StNode node;
    memcpy(&node, data->m_tree.m_data + offset, sizeof(node));
    if ((u64)offset + sizeof(StNode) + 4ull * node.count > size)
        return false;
    for (u32 i = 0; i < node.count; ++i)
        if (Word(data->m_tree.m_data + offset + sizeof(StNode) + 4 * i) >= data->m_placements.Count())
            return false;
    const u64 nodeEnd = (u64)offset + sizeof(StNode) + 4ull * node.count;
    for (u32 child : node.children)
        if (child && (child < nodeEnd || !CheckNode(data, child, depth + 1, reached)))
            return false;
    return true;
}

// A model at `offset`: {u32 s, s solid offsets}, each solid {u32 flags,
// u32 p, p planes} inside the model bytes. `checked` marks models found
// sound before.
bool CheckModel(const SightData *data, u32 offset, CArray<u8> *checked) {
    const u32 size = data->m_models.Count();
    const u8 *bytes = data->m_models.m_data;
    if ((u64)offset + 4 > size)
        return false;
    if ((*checked)[offset])
        return true;
    const u32 solids = Word(bytes + offset);
    if ((u64)offset + 4 + 4ull * solids > size)
        return false;
    for (u32 s = 0; s < solids; ++s) {
        const u32 solid = Word(bytes + offset + 4 + 4 * s);
        if ((u64)solid + 8 > size || (u64)solid + 8 + 16ull * Word(bytes + solid + 4) > size)
            return false;
    }
    (*checked)[offset] = 1;
    return true;
}

bool CheckData(const SightData *data) {
    CArray<u8> checked;
    if (data->m_models.Count())
        memset(ArrayAddCount(checked, data->m_models.Count()), 0, data->m_models.Count());
    for (const StPlacement &placement : data->m_placements)
        if (!CheckModel(data, placement.model, &checked))
            return false;
    if (!data->m_tree.Count())
        return true;
    CArray<u8> reached;
    memset(ArrayAddCount(reached, data->m_tree.Count()), 0, data->m_tree.Count());
    return CheckNode(data, 0, 0, &reached);
}

bool ReadSection(const u8 **cursor, const u8 *end, u32 tag, const u8 **body, u32 *bytes) {
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, bytes))
        return false;
    *body = *cursor;
    *cursor += *bytes;
    return true;
}

bool Import(SightData *data, const u8 *cursor, const u8 *end) {
    if (end - cursor < 8 || Word(cursor) != SIGHT_CHUNK_MAGIC || Word(cursor + 4) != SIGHT_CHUNK_VERSION)
        return false;
    cursor += 8;
    const u8 *body;
    u32 bytes;
    if (!ReadSection(&cursor, end, 0, &body, &bytes))
        return false;
    ArrayAddRange(data->m_tree, body, bytes);
    if (!ReadSection(&cursor, end, 1, &body, &bytes) || bytes % sizeof(StPlacement))
        return false;
    if (bytes)
        memcpy((void *)ArrayAddCount(data->m_placements, bytes / (u32)sizeof(StPlacement)), body, bytes);
    if (!ReadSection(&cursor, end, 2, &body, &bytes))
        return false;
    ArrayAddRange(data->m_models, body, bytes);
    if (!ReadSection(&cursor, end, 255, &body, &bytes))
        return false;
    if (!CheckData(data))
        return false;
    u32 ids = 0;
    for (const StPlacement &placement : data->m_placements)
        ids += placement.propId != (u32)-1;
    if (ids) {
        data->m_ids = (SightIdEntry *)MEM_ALLOC(ids * sizeof(SightIdEntry), 2);
        for (u32 i = 0; i < data->m_placements.Count(); ++i) {
            if (data->m_placements[i].propId == (u32)-1)
                continue;
            SightIdEntry *entry = new (&data->m_ids[data->m_idCount++]) SightIdEntry();
            entry->id = data->m_placements[i].propId;
            entry->placementIndex = i;
            data->m_idHash.HashAdd(entry, HashDword(entry->id));
        }
    }
    return true;
}

} // namespace

Sight *SightLoad(const u32 words[4], const MathRect &mapRect, u32 bloatDataLength, const void *bloatData) {
    if (!bloatData && bloatDataLength)
        AssertFail("bloatData || !bloatDataLength", __FILE__, __LINE__);
    Sight *sight = SightCreate(words, mapRect);
    const u8 *begin = (const u8 *)bloatData;
    if (!begin || !Import(sight->data, begin, begin + bloatDataLength)) {
        SightDestroy(sight);
        return nullptr;
    }
    const u32 count = sight->data->m_placements.Count();
    if (count) {
        memset(ArrayAddCount(sight->stamps, count), 0, count * sizeof(u32));
        memset(ArrayAddCount(sight->states, count), 0, count * sizeof(u32));
    }
    return sight;
}
