// The match's score history (see chcliscore.h).
#include "vx/char/cli/chcliscore.h"

#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/mem.h"
#include "vx/char/cli/chclicontext.h"

namespace {

// Keeps the score chart's data as one growing array of records per column, with the slice count
// beside it. Load replaces the whole history and AddSlice appends one slice; both test the message
// completely before they touch a column, so a refused message leaves the old state. Both walk the
// column mask from its lowest bit and use GrowColumns to reach a column, which may leave empty
// columns in between. NextColumn skips those empty columns, and GetColumnValues then reads one
// value series. The two free functions at the end do the same on the character context's history.
constexpr u32 SCORE_RECORD_CHUNK = 21;

} // namespace

CArray<ScoreRecord> *CScoreHistory::GrowColumns(u32 column) {
    if (column >= m_columns.Count()) {
        const u32 old = m_columns.Count();
        ArraySetCount(m_columns, column + 1);
        // Only the added columns are constructed, so existing records stay as they are. Growing to
        // column 4 from a count of 2 makes columns 2, 3 and 4.
        for (u32 c = old; c <= column; ++c)
            new (&m_columns[c]) CArray<ScoreRecord>(SCORE_RECORD_CHUNK);
    }
    // The pointer leads into m_columns, so it is good only until the next call that grows or
    // clears the columns.
    return &m_columns[column];
}

bool CScoreHistory::Load(u32 sliceCount, u32 columnMask, u32 wordCount, const u32 *words) {
    // The words are checked before any column grows: the counts are the
    // server's, the memory they would take is ours.
    const u64 needed = (u64)CHAR_SCORE_VALUES * sliceCount * MathBitCount(columnMask);
    // The product is taken in 64 bits, so a huge slice count cannot wrap round to a matching word
    // count. Two slices with mask 0b101 need 3 * 2 * 2 = 12 words: the first six for column 0, the
    // other six for column 2.
    if (needed != wordCount) {
        LogMsg(2, "CScoreHistory::Load (slices %u, mask %#x, words %u): Word count does not match", sliceCount,
               columnMask, wordCount);
        return false;
    }
    // Still needed after the word count: an empty mask needs 0 words whatever the slice count
    // says.
    if (sliceCount > CHAR_SCORE_SLICE_MAX) {
        LogMsg(2, "CScoreHistory::Load (slices %u, mask %#x, words %u): Too many time slices", sliceCount, columnMask,
               wordCount);
        return false;
    }
    Clear();
    const u32 *word = words;
    for (u32 mask = columnMask; mask; mask &= mask - 1) {
        CArray<ScoreRecord> *records = GrowColumns(MathLowBitPos(mask));
        ArraySetCount(*records, sliceCount);
        for (ScoreRecord &record : *records) {
            MemCopy(record.value, word, sizeof(record.value));
            word += CHAR_SCORE_VALUES;
        }
    }
    ASSERT(word == words + wordCount);
    m_timeSliceCount = sliceCount;
    return true;
}

bool CScoreHistory::AddSlice(u32 timeSlice, u32 columnMask, u32 wordCount, const u32 *words) {
    if (CHAR_SCORE_VALUES * MathBitCount(columnMask) != wordCount) {
        LogMsg(2, "CScoreHistory::AddSlice (slice %u, mask %#x, words %u): Word count does not match", timeSlice,
               columnMask, wordCount);
        return false;
    }
    // Slices count from 0, so the next one's number equals the count held so far.
    if (timeSlice != m_timeSliceCount) {
        LogMsg(2, "CScoreHistory::AddSlice (slice %u, mask %#x, words %u): Slice is not the next one (%u)", timeSlice,
               columnMask, wordCount, m_timeSliceCount);
        return false;
    }
    if (timeSlice >= CHAR_SCORE_SLICE_MAX) {
        LogMsg(2, "CScoreHistory::AddSlice (slice %u, mask %#x, words %u): Too many time slices", timeSlice,
               columnMask, wordCount);
        return false;
    }
    const u32 *word = words;
    for (u32 mask = columnMask; mask; mask &= mask - 1) {
        CArray<ScoreRecord> *records = GrowColumns(MathLowBitPos(mask));
        // Slices the column missed read as zeros. No column holds more
        // records than the history has slices, so the new one is the last.
        const u32 old = records->Count();
        ASSERT(old <= timeSlice);
        ArraySetCount(*records, timeSlice + 1);
        // A column with 2 records that gets slice 5 has records 2, 3 and 4 zeroed, and record 5 is
        // copied from the words.
        MemZero(records->m_data + old, (size_t)(timeSlice - old) * sizeof(ScoreRecord));
        MemCopy((*records)[timeSlice].value, word, sizeof(ScoreRecord::value));
        word += CHAR_SCORE_VALUES;
    }
    ASSERT(word == words + wordCount);
    // The count rises even for an empty mask. Columns left out of the mask stay short until a
    // later slice names them.
    ++m_timeSliceCount;
    return true;
}

u32 CScoreHistory::NextColumn(u32 *cursor) const {
    ASSERT(cursor);
    while (*cursor < m_columns.Count()) {
        // The cursor moves on before the test, so the next call starts behind the column returned.
        const u32 column = (*cursor)++;
        if (m_columns[column].Count())
            return column;
    }
    *cursor = m_columns.Count();
    return 0;
}

void CScoreHistory::GetColumnValues(u32 column, u32 valueIndex, CArray<u32> *values) const {
    ASSERT(valueIndex < CHAR_SCORE_VALUES);
    const CArray<ScoreRecord> &records = m_columns[column];
    // A column that missed the latest slices adds fewer values than GetTimeSliceCount() says.
    u32 *value = ArrayAddCount(*values, records.Count());
    for (const ScoreRecord &record : records)
        *value++ = record.value[valueIndex];
    ASSERT(value == values->end());
}

void CScoreHistory::Clear() {
    // The records are freed while the outer array still holds their columns.
    for (CArray<ScoreRecord> &records : m_columns)
        ArrayClear(records);
    ArrayClear(m_columns);
    m_timeSliceCount = 0;
}

u32 CharCliGetScoreEntry(u32 *cursor) {
    return CharCliGetContext()->scoreHistory.NextColumn(cursor);
}

void CharCliGetScoreColumnValues(u32 column, u32 valueIndex, CArray<u32> *values) {
    CharCliGetContext()->scoreHistory.GetColumnValues(column, valueIndex, values);
}
