// A growable two-dimensional bit array: a chain of rows of 32-bit words, all
// equally wide, whose first row is the array itself, embedded in its owner.
// Bits are addressed by the caller. The array releases its further rows
// when it is destroyed.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class BitArray2d : public CArray<u32> {
public:
    BitArray2d() : CArray<u32>(64) {}
    ~BitArray2d();
    BitArray2d(const BitArray2d &) = delete;
    BitArray2d &operator=(const BitArray2d &) = delete;

    BitArray2d *m_next = nullptr;
};

// The words of row n, which must exist.
CArray<u32> *BitArray2dGetRow(BitArray2d *array, u32 n);
// Makes sure rows 0 to n exist; new rows are as wide as row 0, all zero.
void BitArray2dAddRows(BitArray2d *array, u32 n);
// Makes every row at least n + 1 words wide, the new words zero; never
// shrinks a row.
void BitArray2dSetWidth(BitArray2d *array, u32 n);
// Walks the rows: with an empty cursor gives row 0 and sets the cursor to
// it; otherwise moves the cursor to the next row and gives its words, or
// null after the last row.
CArray<u32> *BitArray2dNextRow(BitArray2d *array, BitArray2d **cursor);
