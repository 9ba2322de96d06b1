// Character summaries as a server's character records carry them, of any
// length and content: the record codec and the character screens' summary
// (with its two short forms, the single zero byte and the appearance word
// alone). Nothing may crash or fail an assertion; whatever decodes must
// encode to bytes that decode to the same record, and the screens' summary
// must pack to a blob that reads back the same.
//
// Input: the summary bytes themselves.
#include "fuzz/fuzz_support.h"

#include "vx/mission/missionsummary.h"
#include "vx/ui/char/uichsummary.h"

namespace {

fuzz::Bytes Header(uint32_t version, uint32_t count, uint32_t componentBytes, uint32_t start) {
    fuzz::Bytes b(start + count * componentBytes, 0);
    b[0] = (uint8_t)version;
    b[2] = 0x23; // map
    b[8] = 0x45;
    b[10] = 0x70; // campaign bits of the appearance
    b[12] = 1;    // location
    b[28] = 0x13; // packed word
    b[32] = (uint8_t)count;
    for (size_t i = start; i < b.size(); ++i)
        b[i] = (uint8_t)(i * 7);
    return b;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "v3", Header(3, 2, 4, 33));
    fuzz::WriteSeed(dir, "v4", Header(4, 1, 4, 37));
    fuzz::WriteSeed(dir, "v5", Header(5, 5, 4, 37));
    fuzz::WriteSeed(dir, "v6", Header(6, 3, 5, 37));
    fuzz::WriteSeed(dir, "empty", {0});
    fuzz::WriteSeed(dir, "appearance", {1, 2, 3, 4, 5, 6, 7, 8});
}

bool SameRecord(const MissionCliSummary &a, const MissionCliSummary &b) {
    return memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const fuzz::Bytes bytes = reader.Rest();
    const uint8_t *data = bytes.empty() ? nullptr : bytes.data();

    MissionCliSummary record;
    u32 upgraded = 9;
    if (MissionCliSummaryDecode((u32)bytes.size(), data, &record, &upgraded)) {
        FUZZ_CHECK(record.count <= MISSION_SUMMARY_COMPONENTS);
        FUZZ_CHECK(upgraded <= 1);
        CArray<u8> encoded;
        MissionCliSummaryEncode(record, &encoded);
        FUZZ_CHECK(encoded.Count() == MISSION_SUMMARY_HEADER_BYTES + MISSION_SUMMARY_COMPONENT_BYTES * record.count);
        MissionCliSummary again;
        u32 upgradedAgain = 9;
        FUZZ_CHECK(MissionCliSummaryDecode(encoded.Count(), encoded.m_data, &again, &upgradedAgain));
        FUZZ_CHECK(upgradedAgain == 0);
        FUZZ_CHECK(SameRecord(record, again));
    } else {
        FUZZ_CHECK(upgraded == 0);
    }

    UiChSummary summary;
    u32 converted = 9;
    const bool read = summary.Update((u32)bytes.size(), data, &converted);
    FUZZ_CHECK(converted <= 1);
    FUZZ_CHECK(summary.m_components.Count() <= UI_CH_SUMMARY_COMPONENTS);
    if (read) {
        CArray<u8> packed;
        summary.Pack(&packed);
        UiChSummary back;
        FUZZ_CHECK(back.Update(packed.Count(), packed.m_data, nullptr));
        FUZZ_CHECK(back.m_appearance == summary.m_appearance && back.m_mapId == (summary.m_mapId & 0xFFFF) &&
                   back.m_tag == summary.m_tag && back.m_components.Count() == summary.m_components.Count() &&
                   !memcmp(back.m_location, summary.m_location, sizeof(back.m_location)));
    }
    return 0;
}
