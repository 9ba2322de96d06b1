// The match's score history: for each column (a score series) one record
// of three values per time slice, for the score chart windows. The server
// fills the character context's score data buffer first and then says how
// its words are laid out: the whole history at once (Load) or one more
// time slice (AddSlice). The columns of a mask are taken lowest bit first.
//
// The words must be exactly three per column and slice, slices come in
// order, and a history holds at most CHAR_SCORE_SLICE_MAX slices; a message
// that breaks this is logged at severity 2 and changes nothing.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The values of one column in one time slice.
constexpr u32 CHAR_SCORE_VALUES = 3;
// The most time slices a history holds.
constexpr u32 CHAR_SCORE_SLICE_MAX = 65536;

struct ScoreRecord {
    u32 value[CHAR_SCORE_VALUES];
};

class CScoreHistory {
public:
    CScoreHistory() = default;
    CScoreHistory(const CScoreHistory &) = delete;
    CScoreHistory &operator=(const CScoreHistory &) = delete;
    ~CScoreHistory() { Clear(); }

    // The history of sliceCount slices for the columns of columnMask, from
    // 3 words per column and slice, slice by slice within each column. Every
    // old column goes first. False, changing nothing, when the words do not
    // fit.
    bool Load(u32 sliceCount, u32 columnMask, u32 wordCount, const u32 *words);
    // Time slice `timeSlice`, which must be the next one, for the columns of
    // columnMask (3 words each); a column that missed earlier slices gets
    // zero records for them. False, changing nothing, when the words do not
    // fit or the slice is out of order.
    bool AddSlice(u32 timeSlice, u32 columnMask, u32 wordCount, const u32 *words);
    // The next column from *cursor on that has records, the cursor moved
    // past it; 0 when none remains (the cursor then equals the column
    // count).
    u32 NextColumn(u32 *cursor) const;
    // Appends value `valueIndex` (below CHAR_SCORE_VALUES) of every record
    // of the column, in slice order, to `values`.
    void GetColumnValues(u32 column, u32 valueIndex, CArray<u32> *values) const;

    u32 GetColumnCount() const { return m_columns.Count(); }
    u32 GetTimeSliceCount() const { return m_timeSliceCount; }
    // Frees every column (leaving the game).
    void Clear();

private:
    // Column c, with the columns before it made (empty) when missing.
    CArray<ScoreRecord> *GrowColumns(u32 column);

    CArray<CArray<ScoreRecord>> m_columns{16};
    u32 m_timeSliceCount = 0;
};

// The interface's accessors of the character context's history.
u32 CharCliGetScoreEntry(u32 *cursor);
void CharCliGetScoreColumnValues(u32 column, u32 valueIndex, CArray<u32> *values);
