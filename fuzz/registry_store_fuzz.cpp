// The registry's store-file reader on arbitrary text.
//
// Input: a flag byte, then text. With bit 0 of the flag clear the text is the
// whole store file; with it set the text is the body between the header line
// and the closing checksum line, which the target adds (a fuzzer would
// otherwise never get past the checksum). A file the store takes is written
// back in the store's form; that text must be taken again and written back
// unchanged (the writer's output is a fixed point of reading and writing).
// Key chains of any depth are taken as they come: the store refuses those
// deeper than it keeps, and writes the others without recursion, a chain as
// one line.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win32/registry.h"

namespace {

constexpr size_t MAX_INPUT_BYTES = 16384;
constexpr uint32_t FLAG_ADD_FRAME = 0x1;
const char HEADER[] = "kestrane-registry 1\n";

// The checksum of the closing line: 64-bit FNV-1a of everything before it.
uint64_t Checksum(const std::string &text) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (char c : text) {
        hash ^= (unsigned char)c;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

std::string Frame(const std::string &body) {
    std::string text = HEADER + body;
    if (!body.empty() && body.back() != '\n')
        text += '\n';
    char end[40];
    snprintf(end, sizeof(end), "end %016llx\n", (unsigned long long)Checksum(text));
    return text + end;
}

fuzz::Bytes Compose(uint32_t flags, const std::string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, flags, 1);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    const std::string body = "v Top 4 2a000000\n"
                             "k Software\n"
                             "k Software Kestrane\n"
                             "v % 1 -\n"
                             "v Install%0020Path 1 43003a005c000000\n"
                             "k Software Kestrane Sound%0009Card\n"
                             "v Rate 4 44ac0000\n"
                             "v Blob 3 00ff10\n"
                             "k Software%00e9 x\n";
    fuzz::WriteSeed(dir, "body", Compose(FLAG_ADD_FRAME, body));
    fuzz::WriteSeed(dir, "whole_file", Compose(0, Frame(body)));
    fuzz::WriteSeed(dir, "empty_store", Compose(0, Frame("")));
    fuzz::WriteSeed(dir, "case_merge", Compose(FLAG_ADD_FRAME, "k Key\nv a 1 00\nk KEY sub\nk key\nv B 3 -\n"));
    fuzz::WriteSeed(dir, "bad_checksum", Compose(0, std::string(HEADER) + "k a\nend 0000000000000000\n"));
    // Chains of 200 levels, of the most the store keeps (512), and of one
    // level more, which it refuses.
    auto chain = [](int levels) {
        std::string line = "k";
        for (int i = 0; i < levels; ++i)
            line += " l" + std::to_string(i % 7);
        return Compose(FLAG_ADD_FRAME, line + "\nv deep 4 01000000\n");
    };
    fuzz::WriteSeed(dir, "deep_chain", chain(200));
    fuzz::WriteSeed(dir, "deepest_chain", chain(512));
    fuzz::WriteSeed(dir, "too_deep_chain", chain(513));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_INPUT_BYTES)
        return 0;
    const std::string rest((const char *)data + 1, size - 1);
    const std::string file = (data[0] & FLAG_ADD_FRAME) ? Frame(rest) : rest;

    std::string written;
    if (!PlatformRegistryStoreReformat(file.data(), file.size(), &written)) {
        FUZZ_CHECK(written.empty());
        return 0;
    }
    FUZZ_CHECK(written.size() >= sizeof(HEADER) - 1 && written.compare(0, sizeof(HEADER) - 1, HEADER) == 0);
    std::string again;
    FUZZ_CHECK(PlatformRegistryStoreReformat(written.data(), written.size(), &again));
    FUZZ_CHECK(again == written);
    return 0;
}
