// Arrays whose elements own something: a buffer of their own, or a place in
// an intrusive list. Resizing and destroying such arrays must release or
// move what each element owns.
#pragma once

#include <new>

#include "base/rtl/array.h"
#include "base/rtl/list.h"

// For an array of elements each owning a buffer of 32-bit words (16 bytes
// an element in the 32-bit layout): drops the elements beyond `count` with
// their buffers and, when the capacity changes, moves the storage, copying
// each element's buffer.
inline void ArraySetCountOwned16(CArrayExact<CArray<u32>> &arr, u32 capacity, u32 count) {
    ArrayResizeDestroy(arr, capacity, count);
}

// Destroys, last first, the elements of an array whose elements carry an
// intrusive list link (each one's destructor takes it out of its list),
// then frees the storage.
template <class T>
inline void ArrayDestroyLinked(CArrayExact<T> &arr) {
    while (arr.m_count)
        arr.m_data[--arr.m_count].~T();
    ArrayClear(arr);
}

// Constructs, in raw storage, an empty list head whose nodes carry their
// link at offset 0 (temporary lists of plain records).
inline void ListInitOffset0(CListBase *list) {
    new (list) CListBase(0);
}
