// The line-of-sight object and its data: creation, release, prop states.
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/sight/sight.h"

// Manages the lifetime of a Sight and the reference-counted SightData behind it. SightCreate takes
// the first reference, SightDestroy gives it back, and the last Release destroys the data.
SightData::SightData() = default;

SightData::~SightData() {
    if (m_refCount)
        AssertFail("!m_refCount", __FILE__, __LINE__);
    // The links are members of the entries in m_ids, so the hash lets go of them before they are
    // destroyed and freed.
    m_idHash.HashDestroy();
    for (u32 i = 0; i < m_idCount; ++i)
        m_ids[i].~SightIdEntry();
    if (m_ids)
        MEM_FREE(m_ids);
}

void SightData::Release() {
    ASSERT(m_refCount);
    if (--m_refCount)
        return;
    // The block came from MEM_ALLOC with placement new, so it is destructed by hand and returned
    // with MEM_FREE.
    this->~SightData();
    MEM_FREE(this);
}

Sight *SightCreate(const u32 words[4], const MathRect &mapRect) {
    auto *data = new (MEM_ALLOC(sizeof(SightData), 2)) SightData();
    data->AddRef();
    for (u32 i = 0; i < 4; ++i)
        data->m_words[i] = words ? words[i] : 0;
    data->m_rect = mapRect;
    auto *sight = new (MEM_ALLOC(sizeof(Sight), 2)) Sight();
    sight->data = data;
    sight->queryStamp = 0;
    return sight;
}

void SightDestroy(Sight *sight) {
    if (!sight)
        return;
    if (sight->data)
        sight->data->Release();
    sight->~Sight();
    MEM_FREE(sight);
}

void SightSetPropState(Sight *sight, u32 propId, u32 state) {
    if (!sight)
        AssertFail("sight", __FILE__, __LINE__);
    const SightIdEntry *entry = sight->data->m_idHash.HashFindDword(propId, &SightIdEntry::id);
    // Relies on states having an element for each placement the hash can name.
    if (entry)
        sight->states[entry->placementIndex] = state;
}
