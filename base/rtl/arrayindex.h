// Arrays indexed by ids that someone else chooses (a server's party,
// listing or guild ids): the array grows to hold the id it is given.
#pragma once

#include <cstring>

#include "base/rtl/array.h"

// Makes `index` a valid index: the array grows to index + 1 elements when it
// is shorter, the new elements zero-filled (null for an array of pointers);
// a longer array is left as it is. The caller bounds `index`.
template <class T>
inline void ArrayEnsureIndex(CArray<T> &arr, u32 index) {
    if (!(index < 0xFFFFFFFFu))
        AssertFail("index < 0xFFFFFFFF", __FILE__, __LINE__);
    if (index < arr.m_count)
        return;
    const u32 old = arr.m_count;
    ArraySetCount(arr, index + 1);
    memset((void *)(arr.m_data + old), 0, (size_t)(index + 1 - old) * sizeof(T));
}
