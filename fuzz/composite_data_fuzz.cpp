// The composite data file over arbitrary bytes.
//
// Input: the whole file. The parse either fills the tables or leaves them
// empty; then every id list of every race, profession and type answers ids
// inside the pool, every record id answers its record (ids beyond answer
// none), and both download file lists come out; the composite data
// writer's reader and check agree with the parse.
#include "fuzz/fuzz_support.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/composite/compositedata.h"

namespace {

void WriteSeeds(const std::string &dir) {
    CwData data;
    std::string error;
    FUZZ_CHECK(CwParseDescription("races 2\n"
                                  "list 0 1 10 1 2\nlist 1 7 10 1\nlist 0 1 14 3\nlist 1 3 3 4\n"
                                  "item 1 10 1 0:100 1:110 2:120\n"
                                  "item 2 10 1 dev 0:200\n"
                                  "item 3 14 0 masked overlay 0:300 1:310 3:330 10:390\n"
                                  "item 4 3 3 0:400 5:450 6:460 9:490\n",
                                  &data, &error));
    const fuzz::Bytes whole = CwWrite(data);
    fuzz::WriteSeed(dir, "two_races", whole);
    fuzz::Bytes stray = whole;
    stray.push_back(0xAB), stray.push_back(0xCD);
    fuzz::WriteSeed(dir, "stray_bytes", stray);
    fuzz::WriteSeed(dir, "truncated_record", fuzz::Bytes(whole.begin(), whole.end() - 5));
    fuzz::WriteSeed(dir, "no_races", {0, 0x01, 0, 0, 0, 7, 0, 0, 0});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Bytes copy(data, data + size);
    const u32 parsed = CompositeDataLoadBytes(copy.data(), (u32)copy.size());
    u32 records = 0;
    const CompositeItemData *items = CompositeDataGetItems(&records);
    FUZZ_CHECK(parsed || records == 0);
    const u32 races = size ? data[0] : 0;
    for (u32 race = 0; race <= races; ++race)
        for (u32 profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
            for (u32 type = 0; type < COMPOSITE_TYPES; ++type) {
                u32 count = 0;
                const u16 *ids = CompositeDataGetIds(type, race, profession, &count);
                FUZZ_CHECK((ids == nullptr) == (count == 0));
                // Every id read, so that the sanitizer sees a list running past the pool.
                volatile u32 sink = 0;
                for (u32 i = 0; i < count; ++i)
                    sink = sink + ids[i];
            }
    for (u32 id = 0; id <= records; ++id) {
        const CompositeItemData *item = CompositeDataGetItem(id);
        FUZZ_CHECK((item != nullptr) == (id != 0 && id < records));
        if (item)
            FUZZ_CHECK(item == items + id);
    }
    CArray<u32> files;
    CompositeGetAllFiles(&files);
    CArray<u32> manifest;
    u32 ids[4] = {0, 1, records ? records - 1 : 0, records};
    CompositeGetManifestFiles(4, ids, &manifest);
    // The composite data writer's reader and check agree with the client:
    // both read the same files, the same records; a file the check passes
    // the client reads.
    CwData read;
    FUZZ_CHECK(CwRead(copy, &read) == (parsed != 0));
    FUZZ_CHECK(!parsed || read.records.size() == records);
    std::vector<std::string> problems, notes;
    FUZZ_CHECK(!CwCheck(copy, &problems, &notes) || parsed);
    CompositeDataClear();
    return 0;
}
