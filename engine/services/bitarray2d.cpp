// Two-dimensional bit array (see bitarray2d.h).
#include "engine/services/bitarray2d.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

// Manages a singly linked chain of word rows whose head belongs to the caller, while the further
// rows are allocated and deleted here. Unlinking each row before its delete leaves the nested
// destructor nothing to follow.
BitArray2d::~BitArray2d() {
    // Released one by one so that a long chain does not recurse.
    BitArray2d *row = m_next;
    m_next = nullptr;
    while (row) {
        BitArray2d *next = row->m_next;
        row->m_next = nullptr;
        delete row;
        row = next;
    }
}

CArray<u32> *BitArray2dGetRow(BitArray2d *array, u32 n) {
    ASSERT(array);
    for (u32 i = 0; i < n; ++i) {
        array = array->m_next;
        ASSERT(array);
    }
    return array;
}

// `n` is the highest row index, not a count: 2 on a lone head appends two rows.
void BitArray2dAddRows(BitArray2d *array, u32 n) {
    ASSERT(array);
    const u32 width = array->Count();
    BitArray2d *row = array;
    for (u32 i = 0; i < n; ++i) {
        if (!row->m_next) {
            auto *added = new BitArray2d;
            ArraySetCount(*added, width);
            if (width)
                memset(added->m_data, 0, width * sizeof(u32));
            row->m_next = added;
        }
        row = row->m_next;
    }
}

void BitArray2dSetWidth(BitArray2d *array, u32 n) {
    ASSERT(array);
    const u32 words = n + 1;
    for (BitArray2d *row = array; row; row = row->m_next) {
        const u32 old = row->Count();
        if (old >= words)
            continue;
        ArraySetCount(*row, words);
        // Only the added words are cleared, so existing bits survive: growing from 2 words with n
        // = 4 zeroes words 2 to 4.
        memset(row->m_data + old, 0, (words - old) * sizeof(u32));
    }
}

CArray<u32> *BitArray2dNextRow(BitArray2d *array, BitArray2d **cursor) {
    ASSERT(array && cursor);
    *cursor = *cursor ? (*cursor)->m_next : array;
    // The cursor is null after the last row, so a further call starts again at row 0.
    return *cursor;
}
