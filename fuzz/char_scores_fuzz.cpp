// The match's score history under any sequence of whole histories and
// added slices, with any slice counts, masks and word counts. Whatever the
// values, nothing may crash, fail an assertion or take memory the words do
// not pay for (the history's slice limit aside); a refused message leaves
// the history as it was; no column holds more records than the history has
// slices, and the readers give back every record.
//
// Input: records of an operation byte (even: a whole history, odd: one
// more slice), a slice count or index (4 bytes), a mask (4 bytes), a word
// count (2 bytes); the words are the input's next bytes, as many as there
// are (the words beyond them are zeros). An input ends after its first
// history of more than 65536 records.
#include "fuzz/fuzz_support.h"

#include <vector>

#include "base/rtl/prop.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliscore.h"

namespace {

// Every record of every column, with the slice count.
std::vector<u32> Snapshot(const CScoreHistory &history) {
    std::vector<u32> out = {history.GetTimeSliceCount(), history.GetColumnCount()};
    for (u32 column = 0; column < history.GetColumnCount(); ++column) {
        for (u32 k = 0; k < CHAR_SCORE_VALUES; ++k) {
            CArray<u32> values;
            history.GetColumnValues(column, k, &values);
            FUZZ_CHECK(values.Count() <= history.GetTimeSliceCount());
            out.push_back(values.Count());
            out.insert(out.end(), values.begin(), values.end());
        }
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes seed;
    // A history of two slices for columns 0 and 2, then slice 2 for column 1.
    fuzz::PutNumber(&seed, 0, 1);
    fuzz::PutNumber(&seed, 2, 4);
    fuzz::PutNumber(&seed, 0b101, 4);
    fuzz::PutNumber(&seed, 12, 2);
    for (u32 i = 1; i <= 12; ++i)
        fuzz::PutNumber(&seed, i, 4);
    fuzz::PutNumber(&seed, 1, 1);
    fuzz::PutNumber(&seed, 2, 4);
    fuzz::PutNumber(&seed, 0b10, 4);
    fuzz::PutNumber(&seed, 3, 2);
    for (u32 i = 1; i <= 3; ++i)
        fuzz::PutNumber(&seed, i, 4);
    fuzz::WriteSeed(dir, "load_and_slice", seed);
    // A history of no columns and many slices, then a slice after it.
    seed.clear();
    fuzz::PutNumber(&seed, 0, 1);
    fuzz::PutNumber(&seed, 65535, 4);
    fuzz::PutNumber(&seed, 0, 4);
    fuzz::PutNumber(&seed, 0, 2);
    fuzz::PutNumber(&seed, 1, 1);
    fuzz::PutNumber(&seed, 65535, 4);
    fuzz::PutNumber(&seed, 0x80000001, 4);
    fuzz::PutNumber(&seed, 6, 2);
    for (u32 i = 1; i <= 6; ++i)
        fuzz::PutNumber(&seed, i, 4);
    fuzz::WriteSeed(dir, "long_empty_history", seed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CScoreHistory &history = CharCliGetContext()->scoreHistory;
    while (reader.Left()) {
        const bool load = !(reader.Byte() & 1);
        const u32 count = reader.Number(4), mask = reader.Number(4), wordCount = reader.Number(2);
        const fuzz::Bytes bytes = reader.Take((size_t)wordCount * 4);
        std::vector<u32> words(wordCount);
        for (size_t i = 0; i < bytes.size(); ++i)
            words[i / 4] |= (u32)bytes[i] << (8 * (i % 4));
        const std::vector<u32> before = Snapshot(history);
        const bool taken = load ? history.Load(count, mask, wordCount, words.data())
                                : history.AddSlice(count, mask, wordCount, words.data());
        const std::vector<u32> after = Snapshot(history);
        if (!taken)
            FUZZ_CHECK(after == before);
        else
            FUZZ_CHECK(history.GetTimeSliceCount() == (load ? count : before[0] + 1));
        // Long histories are the slow ones to compare; one per input does.
        if ((u64)history.GetTimeSliceCount() * history.GetColumnCount() > 0x10000)
            break;
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
