// The language fix-up pass on arbitrary decoded text: string files are
// outside data, and their tags, brackets, quotes and escapes must never
// crash the pass or make it read or write out of bounds.
//
// Input: a language byte, a player-sex byte, then little-endian UTF-16 units
// up to the first 0 (an odd last byte is dropped).
//
// Properties: the output ends with its only 0 and is at most twice as long
// as the input plus one; the span array is left empty; text without '[' and
// '\' comes out unchanged, less the coded-text words 1 and 3.
#include <cstdint>
#include <string>

#include "engine/text/textint.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_UNITS = 4096;

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint32_t language, uint32_t sex, const std::u16string &text) {
        fuzz::Bytes out;
        fuzz::PutNumber(&out, language, 1);
        fuzz::PutNumber(&out, sex, 1);
        for (char16_t c : text)
            fuzz::PutNumber(&out, c, 2);
        fuzz::WriteSeed(dir, name, out);
    };
    seed("english", 0, 0, u"[an] apple, 12[sep]000[plur] sword[s], [the] [proper]Velmarch");
    seed("german", 3, 0, u"[einen] [f]Axt und [ein] [p]\u00C4xte, 2[plur] M\u00FCnze[n]");
    seed("french", 2, 0, u"[le] [m]arc, 2[plur] journal[al], [un] [f]hache");
    seed("italian", 4, 0, u"[il] [m]scudo, [un] [f]ascia, 2[plur] spada[e]");
    seed("spanish", 5, 0, u"[el] 2[plur] [m]escudo[s], [un] [pf]espadas");
    seed("korean", 1, 0, u"\uD558\uB098[\uC774\uAC00] \uCC45[\uC744\uB97C] 3[\uC73C\uB85C\uB85C]");
    seed("feminine", 0, 1, u"hero[f:\"heroine\"] [nofem]x knife[\"knives\"]");
    seed("escapes", 0, 0, u"\\[the\\] <c=\\>[sep]> [xyz] [unclosed \\");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const u32 language = reader.Byte() % LANGUAGES;
    const u32 playerSex = reader.Byte() & 1;
    std::u16string source;
    while (reader.Left() >= 2 && source.size() < MAX_UNITS) {
        const char16_t c = (char16_t)reader.Number(2);
        if (!c)
            break;
        source += c;
    }
    bool plain = true;
    std::u16string expected;
    for (char16_t c : source) {
        plain = plain && c != u'[' && c != u'\\';
        if (c != CONCAT_LITERAL && c != TERM_INTERMEDIATE)
            expected += c;
    }
    source = u"\x03" + source + u"\x01";

    TextContext context;
    CArray<char16_t> dest;
    TextFixupRun(&context, source.c_str(), &dest, language, playerSex);
    FUZZ_CHECK(context.spanArray.Count() == 0);
    FUZZ_CHECK(dest.Count() >= 1 && dest[dest.Count() - 1] == 0);
    FUZZ_CHECK(dest.Count() <= 2 * source.size() + 1);
    for (u32 i = 0; i + 1 < dest.Count(); ++i)
        FUZZ_CHECK(dest[i] != 0);
    if (plain)
        FUZZ_CHECK(std::u16string(dest.begin(), dest.Count() - 1) == expected);
    ArrayClear(dest);
    ArrayClear(context.spanArray);
    return 0;
}
