// The match's score history: how the words of a whole history and of one
// more time slice are laid out in columns, what the score windows read
// back through the accessors, and the server's word counts and slice
// orders that do not fit refused before anything grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/cli/chcliscore.h"

namespace chcliscore_test {

using char_test::CharFrameFixture;

class CharScore : public CharFrameFixture {
protected:
    static CScoreHistory &History() { return CharCliGetContext()->scoreHistory; }
    static bool Load(u32 slices, u32 mask, const std::vector<u32> &words) {
        return History().Load(slices, mask, (u32)words.size(), words.data());
    }
    static bool AddSlice(u32 slice, u32 mask, const std::vector<u32> &words) {
        return History().AddSlice(slice, mask, (u32)words.size(), words.data());
    }
    static u32 ColumnLength(u32 column) {
        if (column >= History().GetColumnCount())
            return 0;
        CArray<u32> values;
        CharCliGetScoreColumnValues(column, 0, &values);
        return values.Count();
    }
    // The history as the windows read it: "column: (a b c) (a b c) ..." for
    // every column the accessors enumerate, then the slice count.
    static std::vector<std::string> Read() {
        std::vector<std::string> lines;
        u32 cursor = 0;
        for (;;) {
            // A 0 is the end, unless it is column 0 found from cursor 0.
            const u32 before = cursor;
            const u32 column = CharCliGetScoreEntry(&cursor);
            if (column == 0 && (before > 0 || !ColumnLength(0))) {
                EXPECT_EQ(cursor, History().GetColumnCount()) << "the end leaves the cursor at the count";
                break;
            }
            EXPECT_EQ(cursor, column + 1);
            CArray<u32> values[CHAR_SCORE_VALUES];
            for (u32 k = 0; k < CHAR_SCORE_VALUES; ++k) {
                ArraySetCount(values[k], 1);
                values[k][0] = 0xDEAD; // the values are appended after what the array held
                CharCliGetScoreColumnValues(column, k, &values[k]);
                EXPECT_EQ(values[k][0], 0xDEADu);
            }
            std::string line = std::to_string(column) + ":";
            for (u32 i = 1; i < values[0].Count(); ++i) {
                line += " (" + std::to_string(values[0][i]) + " " + std::to_string(values[1][i]) + " " +
                        std::to_string(values[2][i]) + ")";
            }
            lines.push_back(line);
        }
        lines.push_back("slices " + std::to_string(History().GetTimeSliceCount()));
        return lines;
    }
};

TEST_F(CharScore, TheColumnsOfAMaskTakeTheWordsLowestBitFirst) {
    // Mask 0b101, two slices: column 0's slices, then column 2's.
    ASSERT_TRUE(Load(2, 0b101, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(History().GetColumnCount(), 3u) << "column 1 is there, empty";
    u32 cursor = 0;
    EXPECT_EQ(CharCliGetScoreEntry(&cursor), 0u);
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(CharCliGetScoreEntry(&cursor), 2u);
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(CharCliGetScoreEntry(&cursor), 0u);
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(Read(), (std::vector<std::string>{"0: (1 2 3) (4 5 6)", "2: (7 8 9) (10 11 12)", "slices 2"}));
}

TEST_F(CharScore, LoadsAndSlicesBuildTheHistory) {
    const struct {
        const char *name;
        std::vector<std::vector<u32>> messages; // {194 or 195, n or t, mask, words...}
        std::vector<std::string> read;
    } rows[] = {
        {"slices add at the end of their columns",
         {{194, 1, 0b1, 1, 2, 3}, {195, 1, 0b1, 4, 5, 6}, {195, 2, 0b1, 7, 8, 9}},
         {"0: (1 2 3) (4 5 6) (7 8 9)", "slices 3"}},
        {"a column that missed slices gets zero records for them",
         {{194, 2, 0b1, 1, 1, 1, 2, 2, 2}, {195, 2, 0b1001, 3, 3, 3, 9, 9, 9}},
         {"0: (1 1 1) (2 2 2) (3 3 3)", "3: (0 0 0) (0 0 0) (9 9 9)", "slices 3"}},
        {"a column that skips a slice has a zero record there",
         {{194, 1, 0b11, 1, 1, 1, 2, 2, 2}, {195, 1, 0b1, 3, 3, 3}, {195, 2, 0b11, 4, 4, 4, 5, 5, 5}},
         {"0: (1 1 1) (3 3 3) (4 4 4)", "1: (2 2 2) (0 0 0) (5 5 5)", "slices 3"}},
        {"a shorter history after a longer one keeps no old record",
         {{194, 3, 0b11, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}, {194, 1, 0b10, 7, 8, 9}},
         {"1: (7 8 9)", "slices 1"}},
        {"a history of no slices, then the first",
         {{194, 0, 0b1}, {195, 0, 0b1, 1, 2, 3}},
         {"0: (1 2 3)", "slices 1"}},
        {"a slice of no columns only counts",
         {{195, 0, 0}, {195, 1, 1u << 29, 5, 6, 7}},
         {"29: (0 0 0) (5 6 7)", "slices 2"}},
        {"the highest column",
         {{194, 1, 0x80000000u, 1, 2, 3}},
         {"31: (1 2 3)", "slices 1"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        History().Clear();
        for (const std::vector<u32> &m : row.messages) {
            const std::vector<u32> words(m.begin() + 3, m.end());
            EXPECT_TRUE(m[0] == 194 ? Load(m[1], m[2], words) : AddSlice(m[1], m[2], words));
        }
        EXPECT_EQ(Read(), row.read);
        EXPECT_TRUE(Logged().empty());
    }
    CharCliLeaveGame();
    EXPECT_EQ(Read(), std::vector<std::string>{"slices 0"}) << "leaving the game frees the history";
}

// Word counts that do not match the mask and the slice count, slices out
// of order and histories longer than the client keeps: each is refused
// before any column grows, logged, and the history stays as it was.
TEST_F(CharScore, MessagesThatDoNotFitAreRefusedBeforeAnythingGrows) {
    const struct {
        bool load;
        u32 count, mask;
        std::vector<u32> words;
        std::string logged;
    } rows[] = {
        {true, 4, 0b101, {1, 2, 3}, "CScoreHistory::Load (slices 4, mask 0x5, words 3): Word count does not match"},
        {true, 1, 0b1, {1, 2, 3, 4}, "CScoreHistory::Load (slices 1, mask 0x1, words 4): Word count does not match"},
        // 3 words for each of a billion slices: the count must not wrap.
        {true, 0x55555556, 0b1, {1, 2},
         "CScoreHistory::Load (slices 1431655766, mask 0x1, words 2): Word count does not match"},
        {true, 70000, 0, {}, "CScoreHistory::Load (slices 70000, mask 0, words 0): Too many time slices"},
        {false, 2, 0b11, {1, 2, 3},
         "CScoreHistory::AddSlice (slice 2, mask 0x3, words 3): Word count does not match"},
        {false, 1000000, 0b1, {1, 2, 3},
         "CScoreHistory::AddSlice (slice 1000000, mask 0x1, words 3): Slice is not the next one (2)"},
        {false, 1, 0b1, {1, 2, 3},
         "CScoreHistory::AddSlice (slice 1, mask 0x1, words 3): Slice is not the next one (2)"},
    };
    const std::vector<std::string> before = {"0: (1 2 3) (4 5 6)", "2: (7 8 9) (10 11 12)", "slices 2"};
    ASSERT_TRUE(Load(2, 0b101, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.logged);
        Logged().clear();
        const u32 *words = row.words.data();
        const u32 count = (u32)row.words.size();
        EXPECT_FALSE(row.load ? History().Load(row.count, row.mask, count, words)
                              : History().AddSlice(row.count, row.mask, count, words));
        EXPECT_EQ(Logged(), std::vector<std::string>{row.logged});
        EXPECT_EQ(Read(), before);
    }
}

// A history of no columns can name the most slices the client keeps; the
// slice after it is refused instead of growing a column that long.
TEST_F(CharScore, TheSliceCountStopsAtTheLimit) {
    ASSERT_TRUE(Load(CHAR_SCORE_SLICE_MAX, 0, {}));
    EXPECT_FALSE(AddSlice(CHAR_SCORE_SLICE_MAX, 0b1, {1, 2, 3}));
    EXPECT_EQ(Logged(), std::vector<std::string>{"CScoreHistory::AddSlice (slice 65536, mask 0x1, words 3): Too "
                                                 "many time slices"});
    EXPECT_EQ(Read(), std::vector<std::string>{"slices 65536"});
    ASSERT_TRUE(Load(CHAR_SCORE_SLICE_MAX - 1, 0, {}));
    EXPECT_TRUE(AddSlice(CHAR_SCORE_SLICE_MAX - 1, 0b1, {1, 2, 3}));
    u32 cursor = 0;
    EXPECT_EQ(CharCliGetScoreEntry(&cursor), 0u);
    CArray<u32> values;
    CharCliGetScoreColumnValues(0, 2, &values);
    ASSERT_EQ(values.Count(), CHAR_SCORE_SLICE_MAX);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[CHAR_SCORE_SLICE_MAX - 1], 3u);
}

} // namespace chcliscore_test
