// The speech bubble's text preparation on arbitrary text: links, paragraph
// tags, the chat filter and shortening never read or write out of bounds.
//
// Input: one byte of options (bit 0 shorten, bit 1 a chat filter, bits 2-3
// its level), then the text as little-endian 16-bit words (a last odd byte
// is dropped).
//
// Properties: the prepared text is never longer than the text; shortened, it
// is at most 31 characters and a cut one ends in "..."; a text without
// brackets or angle brackets, unfiltered and short, comes out unchanged;
// preparing again with a filter that rewrites nothing gives the same text
// as without a filter.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vx/ui/game/atmonolog.h"

namespace {

using Words = std::vector<char16_t>;

// A filter as the chat client's: level 1 masks "bad" with '*', level 2 and
// up also drops it.
u32 Filter(char16_t *text, u32 count, u32 level) {
    u32 out = 0;
    for (u32 i = 0; i < count;) {
        if (level && i + 3 <= count && text[i] == u'b' && text[i + 1] == u'a' && text[i + 2] == u'd') {
            if (level == 1) {
                text[out++] = u'*';
                text[out++] = u'*';
                text[out++] = u'*';
            }
            i += 3;
            continue;
        }
        text[out++] = text[i++];
    }
    return out;
}

u32 Identity(char16_t *, u32 count, u32) {
    return count;
}

Words Prepare(const Words &text, bool shorten, u32 level) {
    CArray<char16_t> out;
    AtMonologPrepare(text.data(), (u32)text.size(), shorten, level, &out);
    return Words(out.m_data, out.m_data + out.Count());
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint8_t options, const char16_t *text) {
        fuzz::Bytes out;
        out.push_back(options);
        for (const char16_t *c = text; *c; ++c)
            fuzz::PutNumber(&out, *c, 2);
        fuzz::WriteSeed(dir, name, out);
    };
    seed("link", 0, u"look at [Sword;12345] here");
    seed("empty_link", 0, u"[;1] and [Name;] and [a;b]");
    seed("paragraph", 0, u"one<p>two<<p>p>three");
    seed("filter", 0x6, u"a bad word, bad");
    seed("long", 0x1, u"This text is a good deal longer than thirty-one characters.");
    seed("exact", 0x1, u"0123456789012345678901234567890");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size)
        return 0;
    const uint8_t options = data[0];
    Words text((size - 1) / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (char16_t)(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    const bool shorten = options & 1;
    const u32 level = (options >> 2) & 3;

    AtMonologSetChatFilter((options & 2) ? Filter : nullptr);
    const Words out = Prepare(text, shorten, level);
    FUZZ_CHECK(out.size() <= text.size());
    if (shorten) {
        FUZZ_CHECK(out.size() <= AT_MONOLOG_SHORTEN_ABOVE);
    }
    bool plain = true;
    for (char16_t c : text)
        plain = plain && c != u'[' && c != u'<';
    if (plain && !(options & 2) && text.size() <= AT_MONOLOG_SHORTEN_ABOVE)
        FUZZ_CHECK(out == text);

    AtMonologSetChatFilter(nullptr);
    const Words unfiltered = Prepare(text, shorten, level);
    AtMonologSetChatFilter(Identity);
    FUZZ_CHECK(Prepare(text, shorten, level) == unfiltered);
    if (shorten && unfiltered.size() == AT_MONOLOG_SHORTEN_KEEP + 3 && Prepare(text, false, level).size() > AT_MONOLOG_SHORTEN_ABOVE) {
        FUZZ_CHECK(unfiltered[AT_MONOLOG_SHORTEN_KEEP] == u'.' && unfiltered.back() == u'.');
    }
    AtMonologSetChatFilter(nullptr);
    return 0;
}
