// Decoding server text: coded text that the validator accepts, decoded with
// the strings of a string file: templates filled with the pieces'
// parameters, nested segments resolved innermost first, string keys, the
// numbers a callback resolves into segments, strings that are missing or
// beyond the language's files, and the language fix-up pass over the result.
//
// Input: a language byte, a flag byte (bit 0 the player's sex, bit 1
// resolve parameters 13 to 15 first), a 2-byte size and that many bytes of
// the language's first string file (the second never arrives), then the
// coded text as 16-bit words.
//
// Properties: text the validator refuses is left alone, as callers do; the
// rest decodes to exactly one result, at once or once the missing file has
// failed, which ends with its only 0 and holds no control character but the
// line break.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "engine/text/textint.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_INPUT_BYTES = 16384;
constexpr u32 FILE_IDS[2] = {3001, 3002};
constexpr u32 FLAG_FEMALE = 1;
constexpr u32 FLAG_RESOLVE = 2;

struct Results {
    u32 count = 0;
    bool sound = true;
};

void Take(void *param, const char16_t *text) {
    Results *results = (Results *)param;
    ++results->count;
    for (const char16_t *p = text; *p; ++p)
        results->sound = results->sound && (*p == u'\n' || *p >= 0x20);
}

void Download(u32) {}

void Quiet(int, const char16_t *) {}

// Keeps a record of the file as the cache keeps those it read.
void Store(void *param, u32 textId, const u8 *record) {
    TextCache *cache = (TextCache *)param;
    StringHeader header;
    memcpy(&header, record, sizeof(header));
    TextStringEntry *entry = new (MEM_ALLOC(sizeof(TextStringEntry), 0)) TextStringEntry();
    entry->textId = textId;
    entry->language = TextGetLanguage();
    entry->data = (u8 *)MEM_DUP(record, header.bytes, 0);
    cache->stringHash.HashAdd(entry, textId);
}

// Parameters 13 to 15: some numbers become segments, the others stay
// literal runs.
const char16_t *Resolve(u32 value) {
    switch (value % 4) {
    case 0:
        return nullptr;
    case 1:
        return TextEncodeId(value % 8);
    case 2:
        return TextEncodeIdParams(value % 8, 7u, u"resolved", 1u, value, 0u);
    default:
        return TextEncodeIdParams(1500, 10u, TextEncodeId(2), 0u);
    }
}

// --- Seeds ------------------------------------------------------------------------

void PutRecord(fuzz::Bytes *out, const std::u16string &text) {
    fuzz::PutNumber(out, 6 + 2 * (uint32_t)text.size(), 2);
    fuzz::PutNumber(out, 0, 2);
    out->push_back(16);
    out->push_back(0);
    for (char16_t c : text)
        fuzz::PutNumber(out, c, 2);
}

fuzz::Bytes Input(uint8_t language, uint8_t flags, const fuzz::Bytes &file, const char16_t *coded) {
    fuzz::Bytes out = {language, flags};
    fuzz::PutNumber(&out, (uint32_t)file.size(), 2);
    fuzz::PutBytes(&out, file);
    for (const char16_t *p = coded; *p; ++p)
        fuzz::PutNumber(&out, *p, 2);
    return out;
}

void WriteSeeds(const std::string &dir) {
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const std::u16string templates[] = {
        u"Hello, %str1%!",
        u"%num1% coin[s] for %str2%",
        u"(%str1%) %NUM2% 100%% %str3",
        u"[a] %str1% [fem]found[nofem] %num1% stone[s]",
        u"%str1%%str1%%str1% [sep] <b>bold</b>",
        u"\t\x1F odd %nun1% %str9%",
        u"%num1%,%num2%,%num3%,%num4%,%num5%,%num6%",
        u"%str1%/%str2%/%str3%",
    };
    fuzz::Bytes file;
    for (const std::u16string &t : templates)
        PutRecord(&file, t);
    struct Seed {
        const char *name;
        uint8_t language, flags;
        const char16_t *coded;
    } seeds[] = {
        {"greeting", 0, 0, TextEncodeIdParams(0, 7u, u"Bob", 0u)},
        {"numbers", 0, 1, TextEncodeIdParams(6, 1u, 1u, 2u, 1234567u, 3u, 0u, 4u, 99u, 5u, 1000u, 6u, 7u, 0u)},
        {"nested", 1, 0,
         TextEncodeIdParams(2, 10u, TextEncodeIdParams(0, 7u, u"a[b]\\<c>", 0u), 1u, 2u, 0u)},
        {"joined", 2, 0, TextConcatIdParams(TextEncodeIdParams(1, 1u, 5u, 0u), 3, 1u, 1u, 10u, TextEncodeId(4), 0u)},
        {"missing_file", 0, 0, TextEncodeIdParams(1030, 10u, TextEncodeId(5), 0u)},
        {"beyond_files", 0, 0, TextEncodeIdParams(7, 10u, TextEncodeId(70000), 0u)},
        {"resolved", 3, 2, TextEncodeIdParams(7, 13u, 1u, 14u, 2u, 15u, 3u, 0u)},
        {"fixups", 4, 1, TextEncodeIdParams(3, 7u, u"journal", 1u, 2u, 0u)},
    };
    for (const Seed &seed : seeds)
        fuzz::WriteSeed(dir, seed.name, Input(seed.language, seed.flags, file, seed.coded));
    // A keyed string: read with a key from the coded text.
    std::vector<char16_t> keyed = {(char16_t)WORD_VALUE_BASE, (char16_t)(WORD_BIT_MORE | 0x102), 0x345, 0};
    fuzz::WriteSeed(dir, "keyed", Input(0, 0, file, keyed.data()));
    fuzz::Bytes broken = file;
    broken[2 * 6] = 3; // a record shorter than its header
    fuzz::WriteSeed(dir, "broken_file", Input(0, 0, broken, TextEncodeIdParams(0, 7u, u"x", 0u)));
    TextBufferReleaseAll();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    LogHandlerAdd(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_INPUT_BYTES)
        return 0;
    fuzz::Reader reader(data, size);
    const u32 language = reader.Byte() % LANGUAGES;
    const u32 flags = reader.Byte();
    const fuzz::Bytes file = reader.Take(reader.Number(2));
    const fuzz::Bytes rest = reader.Rest();
    std::vector<char16_t> words;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        words.push_back((char16_t)(rest[i] | rest[i + 1] << 8));
    words.push_back(0);
    if (!TextValidateCoded(words.data()))
        return 0;

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TextSetDownloadFunc(Download, TEXT_STRINGS_PER_FILE);
    TextSetLanguageFiles(language, 2, FILE_IDS);
    TextSetLanguage(language);
    TextSetPlayerSex(flags & FLAG_FEMALE);
    u32 badId = 0;
    TextFileWalk(file.data(), (u32)file.size(), 0, TEXT_STRINGS_PER_FILE, Store, &TextGetContext()->cache, &badId);

    const char16_t *coded = words.data();
    if (flags & FLAG_RESOLVE) {
        coded = TextSubstituteParams(coded, TEXT_PARAM_RESOLVE1, TEXT_PARAM_LAST, Resolve);
        FUZZ_CHECK(TextValidateCoded(coded));
    }
    Results results;
    TextDecode(coded, Take, &results);
    // Strings of files that never arrive keep their decode waiting until the
    // download has failed for good; then it ends with what it has.
    // A string served empty can lead to a request of the other file, so this
    // takes a round for each.
    TextUpdate(TEXT_FILE_WAIT_MS);
    for (u32 round = 0; round < 4 && !results.count; ++round) {
        for (u32 fileId : FILE_IDS)
            TextDownloadFailed(fileId);
        TextUpdate(TEXT_FILE_WAIT_MS);
    }
    FUZZ_CHECK(results.count == 1);
    FUZZ_CHECK(results.sound);

    TextBufferReleaseAll();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
