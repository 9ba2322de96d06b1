// Dynamic arrays of plain elements kept in one heap block.
//
// CArrayExact<T> {m_data, m_alloc, m_count} is sized exactly by its user;
// CArray<T> adds m_chunk and an amortised growth policy. Elements are plain
// data: they are moved by copying bytes and never constructed or destroyed.
#pragma once

#include <cstring>
#include <new>
#include <utility>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/types.h"

// New capacity for `requested` elements when the current capacity `alloc`
// is too small; may double `*chunk`.
u32 ArrayGrowCapacity(u32 requested, u32 alloc, u32 *chunk);

// Storage for a new capacity of `bytes`: the same block when the heap could
// resize it in place, otherwise a new block (the caller copies the live
// elements and frees the old one); null when `bytes` is 0.
void *ArrayRealloc(void *storage, u32 bytes);

// Byte size of `count` elements, saturated so that an oversized request
// reaches the heap as a failing request instead of wrapping to a small one.
inline u32 ArrayBytes(u64 count, u32 elementSize) {
    u64 bytes = count * elementSize;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)bytes;
}

// Copies between two element ranges that must not overlap.
template <class T>
inline void ArrayCopy(T *dest, const T *source, u32 count) {
    ASSERT((dest + count <= source) || (source + count <= dest));
    if (count)
        memcpy((void *)dest, (const void *)source, (size_t)count * sizeof(T));
}

template <class T>
class CArrayExact {
public:
    T *m_data = nullptr;
    u32 m_alloc = 0;
    u32 m_count = 0;

    CArrayExact() = default;
    CArrayExact(const CArrayExact &) = delete;
    CArrayExact &operator=(const CArrayExact &) = delete;
    CArrayExact(CArrayExact &&other) noexcept { Steal(other); }
    CArrayExact &operator=(CArrayExact &&other) noexcept {
        if (this != &other) {
            FreeStorage();
            Steal(other);
        }
        return *this;
    }
    ~CArrayExact() { FreeStorage(); }

    u32 Count() const { return m_count; }
    u32 Bytes() const { return m_count * (u32)sizeof(T); }

    T &operator[](u32 index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T &operator[](u32 index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    T &At(u32 index) { return (*this)[index]; }
    const T &At(u32 index) const { return (*this)[index]; }

    T &Top() {
        ASSERT(m_count);
        return m_data[m_count - 1];
    }
    const T &Top() const {
        ASSERT(m_count);
        return m_data[m_count - 1];
    }

    T *begin() { return m_data; }
    T *end() { return m_data + m_count; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_count; }

    // Changes the capacity to exactly `alloc` elements, keeping the first
    // m_count (already lowered by the caller to fit) elements.
    void SetCapacity(u32 alloc) {
        T *old = m_data;
        T *data = (T *)ArrayRealloc(old, ArrayBytes(alloc, (u32)sizeof(T)));
        if (data != old) {
            if (data)
                ArrayCopy(data, old, m_count);
            if (old)
                MEM_FREE(old);
        }
        m_data = data;
        m_alloc = alloc;
    }

protected:
    void FreeStorage() {
        if (m_data)
            MEM_FREE(m_data);
        m_data = nullptr;
        m_alloc = 0;
        m_count = 0;
    }

private:
    void Steal(CArrayExact &other) {
        m_data = other.m_data;
        m_alloc = other.m_alloc;
        m_count = other.m_count;
        other.m_data = nullptr;
        other.m_alloc = 0;
        other.m_count = 0;
    }
};

// Default growth chunk: 256 bytes' worth of elements, at least one.
template <class T>
constexpr u32 ArrayDefaultChunk() {
    return sizeof(T) >= 256 ? 1u : (u32)(256 / sizeof(T));
}

template <class T>
class CArray : public CArrayExact<T> {
public:
    u32 m_chunk = ArrayDefaultChunk<T>();

    CArray() = default;
    explicit CArray(u32 chunk) : m_chunk(chunk ? chunk : 1) {}
    CArray(CArray &&other) noexcept : CArrayExact<T>(std::move(other)), m_chunk(other.m_chunk) {}
    CArray &operator=(CArray &&other) noexcept {
        CArrayExact<T>::operator=(std::move(other));
        m_chunk = other.m_chunk;
        return *this;
    }

    // Makes room for `count` elements in total, by the growth policy.
    void Grow(u32 count) {
        if (this->m_alloc < count)
            this->SetCapacity(ArrayGrowCapacity(count, this->m_alloc, &m_chunk));
    }
    // Same for m_count + n, saturating instead of wrapping.
    void GrowBy(u32 n) {
        u64 want = (u64)this->m_count + n;
        Grow(want > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)want);
    }
};

// ---------------------------------------------------------------------------
// Operations

template <class T>
inline u32 Count(const CArrayExact<T> &arr) {
    return arr.m_count;
}

template <class T>
inline T &ArrayAt(CArrayExact<T> &arr, u32 index) {
    return arr[index];
}
template <class T>
inline const T &ArrayAt(const CArrayExact<T> &arr, u32 index) {
    return arr[index];
}

template <class T>
inline T &Top(CArrayExact<T> &arr) {
    return arr.Top();
}

// Capacity exactly `alloc`, count `count` (new elements uninitialised).
template <class T>
inline void ArraySetCountExact(CArrayExact<T> &arr, u32 alloc, u32 count) {
    ASSERT(count <= alloc);
    if (count < arr.m_count)
        arr.m_count = count;
    if (alloc != arr.m_alloc)
        arr.SetCapacity(alloc);
    arr.m_count = count;
}

template <class T>
inline void ArraySetCountExact(CArrayExact<T> &arr, u32 count) {
    ArraySetCountExact(arr, count, count);
}

// Frees the storage; a CArray keeps its chunk.
template <class T>
inline void ArrayClear(CArrayExact<T> &arr) {
    ArraySetCountExact(arr, 0, 0);
}

template <class T>
inline void ArraySetCount(CArray<T> &arr, u32 count) {
    if (count < arr.m_count)
        arr.m_count = count;
    arr.Grow(count);
    arr.m_count = count;
}

template <class T>
inline void ArrayReserve(CArray<T> &arr, u32 n) {
    arr.GrowBy(n);
}

template <class T>
inline void ArrayTruncate(CArrayExact<T> &arr, u32 count) {
    if (!(count <= arr.m_count))
        AssertFail("count <= this->m_count", __FILE__, __LINE__);
    arr.m_count = count;
}

// Appends n uninitialised elements; returns the first.
template <class T>
inline T *ArrayAddCount(CArray<T> &arr, u32 n) {
    arr.GrowBy(n);
    T *first = arr.m_data + arr.m_count;
    arr.m_count += n;
    return first;
}

template <class T>
inline T *ArrayPush(CArray<T> &arr) {
    return ArrayAddCount(arr, 1);
}

template <class T>
inline u32 ArrayAdd(CArray<T> &arr, const T &element) {
    // Copy first: the element may live in the storage that is about to move.
    T copy = element;
    u32 index = arr.m_count;
    *ArrayAddCount(arr, 1) = copy;
    return index;
}

template <class T>
inline u32 ArrayAddRange(CArray<T> &arr, const T *source, u32 n) {
    u32 index = arr.m_count;
    if (arr.m_data && source >= arr.m_data && source < arr.m_data + arr.m_alloc && n)
        AssertFail("(dest + count <= source) || (source + count <= dest)", __FILE__, __LINE__);
    arr.GrowBy(n);
    ArrayCopy(arr.m_data + index, source, n);
    arr.m_count = index + n;
    return index;
}

template <class T>
inline u32 ArrayAssign(CArray<T> &arr, const T *source, u32 n) {
    // A source inside the storage would be read after a move or copied onto
    // itself; refuse it before the storage can change.
    if (arr.m_data && source >= arr.m_data && source < arr.m_data + arr.m_alloc && n)
        AssertFail("(dest + count <= source) || (source + count <= dest)", __FILE__, __LINE__);
    arr.m_count = 0;
    arr.Grow(n);
    ArrayCopy(arr.m_data, source, n);
    arr.m_count = n;
    return n;
}

// Removes the element at `index`, moving the later ones down so that the
// order stays.
template <class T>
inline void ArrayRemoveOrdered(CArrayExact<T> &arr, u32 index) {
    if (!(index < arr.m_count))
        AssertFail("index < m_count", __FILE__, __LINE__);
    memmove((void *)(arr.m_data + index), (const void *)(arr.m_data + index + 1),
            (size_t)(arr.m_count - index - 1) * sizeof(T));
    --arr.m_count;
}

// Inserts a copy of `element` at `index` (at most the count), moving the
// later ones up; returns the index.
template <class T>
inline u32 ArrayInsert(CArray<T> &arr, u32 index, const T &element) {
    if (!(index <= arr.m_count))
        AssertFail("index <= m_count", __FILE__, __LINE__);
    // Copy first: the element may live in the storage that is about to move.
    T copy = element;
    ArrayAddCount(arr, 1);
    memmove((void *)(arr.m_data + index + 1), (const void *)(arr.m_data + index),
            (size_t)(arr.m_count - index - 1) * sizeof(T));
    arr.m_data[index] = copy;
    return index;
}

// In an array of 8-byte records kept sorted by their first 32-bit word: true
// when a record with `key` is there, with its index in `index`; otherwise
// false, with the index where such a record belongs.
template <class T>
inline bool ArrayBinarySearch8(const CArrayExact<T> &arr, u32 key, u32 *index) {
    static_assert(sizeof(T) == 8, "an array of 8-byte records");
    ASSERT(index);
    u32 low = 0, high = arr.m_count;
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        u32 midKey;
        memcpy(&midKey, &arr.m_data[mid], sizeof(midKey));
        if (midKey < key)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    if (low == arr.m_count)
        return false;
    u32 found;
    memcpy(&found, &arr.m_data[low], sizeof(found));
    return found == key;
}

// Inserts a record into an array of 8-byte records sorted by their first
// 32-bit word, after any records of the same key; returns its index.
template <class T>
inline u32 ArrayInsert8(CArray<T> &arr, const T &record) {
    static_assert(sizeof(T) == 8, "an array of 8-byte records");
    u32 key;
    memcpy(&key, &record, sizeof(key));
    u32 index = 0;
    ArrayBinarySearch8(arr, key, &index);
    for (;;) {
        if (index == arr.m_count)
            break;
        u32 next;
        memcpy(&next, &arr.m_data[index], sizeof(next));
        if (next != key)
            break;
        ++index;
    }
    return ArrayInsert(arr, index, record);
}

// In an array of 8-byte records kept sorted by their second 32-bit word: the
// record whose second word is `key`, or null; `position` gets the index of
// the first record whose second word is not below the key.
template <class T>
inline T *SortedPairFind(CArrayExact<T> &arr, u32 key, u32 *position) {
    static_assert(sizeof(T) == 8, "an array of 8-byte records");
    ASSERT(position);
    u32 low = 0, high = arr.m_count;
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        u32 midKey;
        memcpy(&midKey, (const u8 *)&arr.m_data[mid] + 4, sizeof(midKey));
        if (midKey < key)
            low = mid + 1;
        else
            high = mid;
    }
    *position = low;
    if (low == arr.m_count)
        return nullptr;
    u32 found;
    memcpy(&found, (const u8 *)&arr.m_data[low] + 4, sizeof(found));
    return found == key ? &arr.m_data[low] : nullptr;
}

// A new zero-filled record at `position` (at most the count; the later ones
// move up) with its second word set to `key`.
template <class T>
inline T *SortedPairInsert(CArray<T> &arr, u32 key, u32 position) {
    static_assert(sizeof(T) == 8, "an array of 8-byte records");
    T record;
    memset(&record, 0, sizeof(record));
    memcpy((u8 *)&record + 4, &key, sizeof(key));
    return &arr[ArrayInsert(arr, position, record)];
}

// Adopts a block from MemAlloc as the storage; the old storage is freed.
template <class T>
inline void ArrayAttach(CArrayExact<T> &arr, T *block, u32 count) {
    if (arr.m_data && arr.m_data != block)
        MEM_FREE(arr.m_data);
    arr.m_data = block;
    arr.m_alloc = block ? MemSize(block) / (u32)sizeof(T) : 0;
    arr.m_count = count;
    if (!(arr.m_alloc >= arr.m_count))
        AssertFail("m_alloc >= m_count", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Instances that other modules call under names of their own.

// Makes dest a copy of source: capacity exactly the source's count (no
// storage for none), the elements copied, the growth chunk taken over.
template <class T>
inline void ArrayCopyExact(CArray<T> &dest, const CArray<T> &source) {
    if (&dest == &source)
        return;
    dest.m_count = 0;
    dest.SetCapacity(source.m_count);
    ArrayCopy(dest.m_data, source.m_data, source.m_count);
    dest.m_count = source.m_count;
    dest.m_chunk = source.m_chunk;
}
inline void ArrayCopy4(CArray<u32> &dest, const CArray<u32> &source) {
    ArrayCopyExact(dest, source);
}

// For an array whose elements are arrays: frees the storage of the elements
// removed by a smaller count (last first), then moves the elements into new
// storage of exactly `capacity`, each inner array copied into storage of
// exactly its count.
template <class T>
inline void ArrayResizeDestroy(CArrayExact<CArray<T>> &arr, u32 capacity, u32 count) {
    ASSERT(count <= capacity);
    while (arr.m_count > count)
        ArrayClear(arr.m_data[--arr.m_count]);
    if (capacity == arr.m_alloc)
        return;
    CArray<T> *old = arr.m_data;
    u32 kept = arr.m_count;
    CArray<T> *data = capacity ? (CArray<T> *)MEM_ALLOC(ArrayBytes(capacity, (u32)sizeof(CArray<T>)), 0) : nullptr;
    for (u32 i = 0; i < kept; ++i) {
        new (&data[i]) CArray<T>(old[i].m_chunk);
        data[i].SetCapacity(old[i].m_count);
        ArrayCopy(data[i].m_data, old[i].m_data, old[i].m_count);
        data[i].m_count = old[i].m_count;
        ArrayClear(old[i]);
    }
    if (old)
        MEM_FREE(old);
    arr.m_data = data;
    arr.m_alloc = capacity;
    arr.m_count = kept;
}
inline void ArrayResize16Destroy(CArrayExact<CArray<u32>> &arr, u32 capacity, u32 count) {
    ArrayResizeDestroy(arr, capacity, count);
}

// Constructs n empty array headers with growth chunk 64.
template <class T>
inline void ArrayInitHeaders(CArray<T> *headers, u32 n) {
    for (u32 i = 0; i < n; ++i)
        new (&headers[i]) CArray<T>(64);
}

// Capacity exactly `capacity`, keeping min(count, capacity) elements.
template <class T>
inline void ArraySetCapacity(CArrayExact<T> &arr, u32 capacity) {
    if (arr.m_count > capacity)
        arr.m_count = capacity;
    arr.SetCapacity(capacity);
}
template <class T>
inline void ArraySetCapacity132(CArrayExact<T> &arr, u32 capacity) {
    ArraySetCapacity(arr, capacity);
}
template <class T>
inline void ArraySetCapacity2(CArrayExact<T> &arr, u32 capacity) {
    static_assert(sizeof(T) == 2, "an array of 2-byte elements");
    ArraySetCapacity(arr, capacity);
}

// For elements that own their storage: frees it from the last element to the
// first, leaving each one empty.
template <class A>
inline void ArrayClearOwned(A *elements, u32 count) {
    while (count)
        ArrayClear(elements[--count]);
}
template <class A>
inline void ArrayClearOwned16(A *elements, u32 count) {
    ArrayClearOwned(elements, count);
}

// Address of an element of an array of 4-byte elements.
template <class T>
inline T *ArrayAt4(CArrayExact<T> &arr, u32 index) {
    static_assert(sizeof(T) == 4, "an array of 4-byte elements");
    return &arr[index];
}
