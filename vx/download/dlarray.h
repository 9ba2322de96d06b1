// Ordered removal and insertion in the runtime's arrays, for the download
// module's short ordered lists (tasks, in-flight requests, servers).
#pragma once

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"

// Removes the element at `index`, moving the later ones down (order kept).
template <class T>
inline void DlArrayRemove(CArray<T> &arr, u32 index) {
    ASSERT(index < Count(arr));
    memmove(arr.begin() + index, arr.begin() + index + 1, (size_t)(Count(arr) - index - 1) * sizeof(T));
    ArrayTruncate(arr, Count(arr) - 1);
}

// Inserts a copy of `element` at `index` (at most the count), moving the
// later ones up.
template <class T>
inline void DlArrayInsert(CArray<T> &arr, u32 index, const T &element) {
    ASSERT(index <= Count(arr));
    const T copy = element;
    ArrayPush(arr);
    memmove(arr.begin() + index + 1, arr.begin() + index, (size_t)(Count(arr) - index - 1) * sizeof(T));
    arr[index] = copy;
}
