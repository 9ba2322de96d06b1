// The coded-text validator on arbitrary words: it never asserts when told not
// to, and what it accepts holds up.
//
// Input: little-endian 16-bit words (a last odd byte is dropped).
//
// Properties: Validate without assertions returns the end or null; an
// accepted string ends with its only 0 word, validates again with assertions
// on, and every strict prefix of it (closed with a 0) is refused or, when the
// cut falls right after a whole piece, accepted as a shorter string;
// TextValidateCoded agrees with Validate on a string that starts with a
// text id.
#include <cstdint>
#include <vector>

#include "engine/text/text.h"
#include "fuzz/fuzz_support.h"

namespace {

using Words = std::vector<char16_t>;

bool Accepts(const Words &words) {
    const char16_t *end = words.data() + words.size();
    const char16_t *result = CParser::Validate(words.data(), end, false);
    FUZZ_CHECK(result == nullptr || result == end);
    return result && !words.empty();
}

Words Seed(std::initializer_list<char16_t> words) {
    return Words(words);
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, const Words &words) {
        fuzz::Bytes out;
        for (char16_t w : words)
            fuzz::PutNumber(&out, w, 2);
        fuzz::WriteSeed(dir, name, out);
    };
    seed("id", Seed({0x0105, 0x0000}));
    seed("big_id", Seed({0x8104, 0x8908, 0x08FF, 0x0000}));
    seed("number", Seed({0x05D2, 0x0101, 0x012A, 0x0000}));
    seed("literal", Seed({0x0105, 0x0107, 0x0061, 0x005C, 0x005B, 0x0062, 0x005C, 0x005D, 0x0001, 0x0000}));
    seed("nested", Seed({0x0105, 0x010A, 0x0106, 0x0102, 0x0103, 0x0001, 0x0000}));
    seed("joined", Seed({0x0105, 0x0002, 0x0106, 0x0000}));
    seed("literal_piece", Seed({0x0003, 0x006F, 0x006B, 0x0001, 0x0106, 0x0000}));
    seed("keyed", Seed({0x0108, 0x8102, 0x0345, 0x0107, 0x0078, 0x0001, 0x0000}));
    seed("tab_in_literal", Seed({0x0105, 0x0107, 0x0009, 0x0001, 0x0000}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Words words(size / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = (char16_t)(data[2 * i] | data[2 * i + 1] << 8);
    bool valid = Accepts(words);
    if (valid) {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            FUZZ_CHECK(words[i] != 0);
        FUZZ_CHECK(words.back() == 0);
        const char16_t *end = words.data() + words.size();
        FUZZ_CHECK(CParser::Validate(words.data(), end, true) == end);
        for (size_t cut = 1; cut + 1 < words.size(); ++cut) {
            Words prefix(words.begin(), words.begin() + (long)cut);
            prefix.push_back(0);
            Accepts(prefix);
        }
    }
    // The server-side check on the text up to its first 0.
    Words terminated = words;
    terminated.push_back(0);
    size_t length = 0;
    while (terminated[length])
        ++length;
    Words upToZero(terminated.begin(), terminated.begin() + (long)length + 1);
    bool startsWithId = (terminated[0] & 0x7FFF) >= WORD_VALUE_BASE;
    FUZZ_CHECK(TextValidateCoded(terminated.data()) == (startsWithId && Accepts(upToZero)));
    return 0;
}
