// The input method's records as the edit box and its candidate and reading
// windows read them (the operating system's input-method layer fills them):
// page strings are walked only inside their block, the text taken from the
// text service always ends with one terminator and no more characters than
// it was given, indices and clause ranges end up inside that text, and the
// drawing indices built from them do too.
//
// Input: bytes 0..3 the cursor, 4..7 the selection term, byte 8 the target
// flag, byte 9 the clause count, then that many 12-byte clauses, bytes
// 10..11 (after the clauses) the text's count in characters, then the block
// that holds the text and, read again, the page strings.
#include <cstdint>
#include <string>

#include "engine/controls/ctleditime.h"
#include "engine/controls/ctlimewnd.h"
#include "fuzz/fuzz_support.h"

namespace {

fuzz::Bytes Input(uint32_t cursor, uint32_t term, uint8_t target, const std::vector<uint32_t> &clauses,
                  uint16_t chars, const std::u16string &block) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, cursor, 4);
    fuzz::PutNumber(&out, term, 4);
    out.push_back(target);
    out.push_back((uint8_t)(clauses.size() / 3));
    for (uint32_t v : clauses)
        fuzz::PutNumber(&out, v, 4);
    fuzz::PutNumber(&out, chars, 2);
    for (char16_t c : block)
        fuzz::PutNumber(&out, c, 2);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "composition", Input(1, 4, 0, {1, 3, 1, 3, 4, 0}, 6, std::u16string(u"aXYZb\0", 6)));
    fuzz::WriteSeed(dir, "korean_block", Input(2, 3, 1, {}, 4, std::u16string(u"xy\uD55C\0", 4)));
    fuzz::WriteSeed(dir, "indices_past_text", Input(99, 0xFFFFFFF0, 0, {1, 40, 1}, 3, u"xyz"));
    fuzz::WriteSeed(dir, "page_strings", Input(0, 0, 0, {}, 9, std::u16string(u"ab\0cd\0e\0fgh", 11)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    const u32 cursor = reader.Number(4);
    const u32 term = reader.Number(4);
    const bool target = reader.Byte() & 1;
    const u32 clauseCount = reader.Byte();
    const fuzz::Bytes clauses = reader.Take((size_t)clauseCount * sizeof(CtlEditClause));
    const u32 chars = reader.Number(2);
    const fuzz::Bytes block = reader.Rest();
    const char16_t *text = (const char16_t *)block.data();
    const u32 blockChars = (u32)(block.size() / sizeof(char16_t));

    // The text service's text, never read past the characters it holds.
    CArray<char16_t> taken;
    CtlEditImeTakeText(&taken, text, chars < blockChars ? chars : blockChars);
    FUZZ_CHECK(taken.Count() >= 1);
    const u32 length = taken.Count() - 1;
    FUZZ_CHECK(taken.m_data[length] == 0);
    for (u32 i = 0; i < length; ++i)
        FUZZ_CHECK(taken.m_data[i] != 0);
    FUZZ_CHECK(length <= chars);

    const u32 c = CtlEditImeClampIndex(cursor, length);
    const u32 t = CtlEditImeClampIndex(term, length);
    FUZZ_CHECK(c <= length && t <= length);
    CArray<CtlEditClause> ranges;
    CtlEditImeTakeClauses(&ranges, clauses.data(), (u32)(clauses.size() / sizeof(CtlEditClause)), length);
    for (const CtlEditClause &r : ranges)
        FUZZ_CHECK(r.min <= r.max && r.max <= length);
    CtlEditDrawIndices ind = {};
    CtlEditImeComputeDrawIndices(c, t, target, ranges.m_data, ranges.Count(), &ind);
    FUZZ_CHECK(ind.caret <= length && ind.selection <= length);
    FUZZ_CHECK(ind.primary == ind.caret && ind.secondary == ind.selection);

    // The same block as page strings: each string lies inside it and the
    // walk ends at its end.
    const char16_t *end = text + blockChars;
    const char16_t *at = blockChars ? text : nullptr;
    CArray<char16_t> string;
    u32 strings = 0;
    while (at) {
        const char16_t *next = CtlImeNextString(at, end, &string);
        FUZZ_CHECK(string.Count() >= 1 && string.m_data[string.Count() - 1] == 0);
        if (!next)
            break;
        FUZZ_CHECK(next > at && next <= end);
        FUZZ_CHECK(string.Count() - 1 <= (u32)(next - at));
        at = next;
        FUZZ_CHECK(++strings <= blockChars);
    }
    return 0;
}
