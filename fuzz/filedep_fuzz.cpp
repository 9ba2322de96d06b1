// The dependency table as a file server might send it: load, parse and
// resolve arbitrary bytes.
//
// Input: a byte n, then n base ids (u32 each) to resolve, then the table.
//
// Properties: loading accepts exactly what parsing walks without a fault,
// and a refused table loads nothing; a loaded table lists the parsed
// records (first record of each base id); resolving any list ends, gives
// each base id at most once and only base ids the table holds, and with the
// listed-only flag gives no base id that was not listed.
#include <cstdint>
#include <set>

#include "fuzz/fuzz_support.h"
#include "vx/download/dldeps.h"

namespace {

fuzz::Bytes Table(std::initializer_list<uint32_t> words) {
    fuzz::Bytes out;
    for (uint32_t word : words)
        fuzz::PutNumber(&out, word, 4);
    return out;
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, std::initializer_list<uint32_t> bases, const fuzz::Bytes &table) {
        fuzz::Bytes out = {(uint8_t)bases.size()};
        for (uint32_t base : bases)
            fuzz::PutNumber(&out, base, 4);
        fuzz::PutBytes(&out, table);
        fuzz::WriteSeed(dir, name, out);
    };
    seed("empty_table", {4097}, Table({0}));
    seed("tree", {10, 70}, Table({0, 110, 10, 30, 40, 0, 130, 30, 50, 0, 140, 40, 60, 0, 150, 50, 0, 160, 60, 0, 170, 70, 0}));
    seed("cycle", {10}, Table({0, 110, 10, 20, 0, 120, 20, 10, 0}));
    seed("missing_dependency", {30}, Table({0, 130, 30, 99, 0}));
    seed("twice", {10}, Table({0, 110, 10, 0, 111, 10, 0}));
    seed("unterminated", {10}, Table({0, 110, 10, 20}));
    seed("format", {1}, Table({1, 110, 10, 0}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t count = reader.Byte();
    CArray<FileDepPair> asked;
    std::set<uint32_t> listed;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t base = reader.Number(4);
        ArrayAdd(asked, FileDepPair{0, base});
        listed.insert(base);
    }
    const fuzz::Bytes table = reader.Rest();

    CArray<FileDepPair> parsed;
    FileDepParse((u32)table.size(), table.data(), &parsed);
    FileDepDestroy();
    const u32 code = FileDepLoad((u32)table.size(), table.data());
    std::set<uint32_t> bases;
    if (code) {
        FUZZ_CHECK(FileDepGetCount() == 0);
        return 0;
    }
    for (const FileDepPair &pair : parsed) {
        FUZZ_CHECK(pair.fileId && pair.baseId);
        bases.insert(pair.baseId);
    }
    FUZZ_CHECK(FileDepGetCount() == bases.size());

    FileDepWorkspace *workspace = nullptr;
    for (bool listedOnly : {false, true}) {
        CArray<FileDepPair> pairs;
        ArrayAddRange(pairs, asked.begin(), Count(asked));
        FileDepResolve(&pairs, &workspace, listedOnly);
        std::set<uint32_t> seen;
        for (const FileDepPair &pair : pairs) {
            FUZZ_CHECK(seen.insert(pair.baseId).second);
            FUZZ_CHECK(bases.count(pair.baseId));
            FUZZ_CHECK(!listedOnly || listed.count(pair.baseId));
        }
    }
    FileDepFreeWorkspace(workspace);
    FileDepDestroy();
    return 0;
}
