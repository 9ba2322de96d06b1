// The autocomplete edit's candidate sets from arbitrary blocks of texts (a
// friend list comes from the server): a block is read up to its end and no
// further, whether or not its last text is terminated; every non-empty text
// of a block has exactly one entry, equal to it without regard to case;
// entries that stay keep their codes; codes are never reused.
//
// Input: blocks one after the other, each a 16-bit character count and then
// that many UTF-16 characters (fewer when the input ends).
#include <cstdint>
#include <vector>

#include "base/rtl/str.h"
#include "engine/controls/ctlautocomplete.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr u32 MAX_BLOCKS = 16;

void Block(fuzz::Bytes *out, std::initializer_list<const char16_t *> texts, bool terminateLast = true) {
    std::vector<char16_t> chars;
    for (const char16_t *text : texts) {
        for (; *text; ++text)
            chars.push_back(*text);
        chars.push_back(0);
    }
    if (!terminateLast && !chars.empty())
        chars.pop_back();
    fuzz::PutNumber(out, (uint32_t)chars.size(), 2);
    for (char16_t ch : chars)
        fuzz::PutNumber(out, ch, 2);
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes friends;
    Block(&friends, {u"Bree", u"BREE", u"Calla", u""});
    Block(&friends, {u"calla", u"Dorran"});
    Block(&friends, {u"Calla", u"Dorran", u"Eshe"}, false);
    fuzz::WriteSeed(dir, "friends", friends);
    fuzz::Bytes empties;
    Block(&empties, {u"", u"", u"x"});
    Block(&empties, {});
    fuzz::WriteSeed(dir, "empties", empties);
}

struct Seen {
    u32 added = 0;
    u32 removed = 0;
};

void Added(CCtlEditAutoComplete *, CtlAutoCompleteEntry *, void *user) {
    ++((Seen *)user)->added;
}

void Removed(CCtlEditAutoComplete *, CtlAutoCompleteEntry *, void *user) {
    ++((Seen *)user)->removed;
}

// The block's non-empty texts, read independently.
std::vector<std::vector<char16_t>> Texts(const std::vector<char16_t> &block) {
    std::vector<std::vector<char16_t>> texts;
    std::vector<char16_t> text;
    for (size_t i = 0; i <= block.size(); ++i) {
        if (i == block.size() || !block[i]) {
            if (!text.empty()) {
                text.push_back(0);
                texts.push_back(text);
            }
            text.clear();
        } else {
            text.push_back(block[i]);
        }
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    CCtlEditAutoComplete autocomplete(0);
    for (u32 blocks = 0; blocks < MAX_BLOCKS && reader.Left() >= 2; ++blocks) {
        const u32 wanted = reader.Number(2);
        std::vector<char16_t> chars;
        while (chars.size() < wanted && reader.Left() >= 2)
            chars.push_back((char16_t)reader.Number(2));
        // Exactly the block's size on the heap: a read past it is reported.
        char16_t *block = new char16_t[chars.size() ? chars.size() : 1];
        for (size_t i = 0; i < chars.size(); ++i)
            block[i] = chars[i];
        std::vector<std::pair<const CtlAutoCompleteEntry *, u32>> before;
        for (const CtlAutoCompleteEntry *e = autocomplete.m_entries.Head(); e; e = autocomplete.m_entries.Next(e))
            before.push_back({e, e->code});
        const u32 nextCode = autocomplete.m_nextCode;
        Seen seen;
        autocomplete.MergeCandidates(block, (u32)chars.size(), Added, Removed, &seen);
        delete[] block;

        const std::vector<std::vector<char16_t>> texts = Texts(chars);
        u32 entries = 0;
        for (const CtlAutoCompleteEntry *e = autocomplete.m_entries.Head(); e; e = autocomplete.m_entries.Next(e)) {
            ++entries;
            FUZZ_CHECK(e->text.Count() >= 2 && e->text[e->text.Count() - 1] == 0);
            FUZZ_CHECK(StrLen(e->text.m_data) == e->text.Count() - 1);
            bool inBlock = false;
            for (const std::vector<char16_t> &text : texts)
                inBlock = inBlock || !StrCmpI(text.data(), e->text.m_data);
            FUZZ_CHECK(inBlock);
            for (const CtlAutoCompleteEntry *o = autocomplete.m_entries.Next(e); o; o = autocomplete.m_entries.Next(o))
                FUZZ_CHECK(StrCmpI(o->text.m_data, e->text.m_data) != 0 && o->code != e->code);
            FUZZ_CHECK(e->code < autocomplete.m_nextCode);
            for (const auto &old : before)
                if (old.first == e)
                    FUZZ_CHECK(old.second == e->code);
            if (e->code >= nextCode)
                FUZZ_CHECK(seen.added > 0);
        }
        for (const std::vector<char16_t> &text : texts) {
            bool found = false;
            for (const CtlAutoCompleteEntry *e = autocomplete.m_entries.Head(); e; e = autocomplete.m_entries.Next(e))
                found = found || !StrCmpI(text.data(), e->text.m_data);
            FUZZ_CHECK(found);
        }
        FUZZ_CHECK(autocomplete.m_nextCode == nextCode + seen.added);
        FUZZ_CHECK(entries == before.size() + seen.added - seen.removed);
    }
    return 0;
}
