// Map manifests from the game server: the phase messages, the manifest bytes
// and their completion, the version check, and the download layer's
// completion, in any order and with any values.
//
// Input: first the bytes of one manifest phase for the decoder alone, u16
// length first; then a sequence of messages, each a kind byte and its
// fields (phase; counted data; type, mission, version and map kind; a
// version list; a completion; the queue, a language change or leaving).
//
// Properties: a well-formed manifest decodes to ids that, encoded again,
// decode the same; nothing asserts; the buffers stay within their limits,
// the queue holds each mission once, and the state stays in its ranges.
// (Downloads are off, so a completion runs at once; there is no game
// connection or archive, so requests and saves are logged and dropped.)
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/manifest/manifest.h"
#include "vx/mission/missionmanifest.h"

namespace {

MissionManifest *s_manifest;
u32 s_mapKind;

u32 OnDone() {
    return MissionManifestOnDownloadsDone(s_manifest, s_mapKind);
}

// Ids encoded with the shortest step per gap (the manifest encoder the
// test peer sends with).
fuzz::Bytes Encode(const CArray<u32> &ids) {
    return ManifestEncode(std::vector<u32>(ids.begin(), ids.end()));
}

void PutManifest(fuzz::Bytes *out, u32 phase, const fuzz::Bytes &bytes) {
    fuzz::PutNumber(out, 0, 1);
    fuzz::PutNumber(out, phase, 1);
    fuzz::PutNumber(out, 1, 1);
    fuzz::PutNumber(out, (u32)bytes.size(), 2);
    fuzz::PutBytes(out, bytes);
}

void WriteSeeds(const std::string &dir) {
    const fuzz::Bytes files = {3, 0, 0xE8, 0x03, 0, 0, 253, 254, 0xFF, 0xFF, 255, 1, 0, 1, 0};
    const fuzz::Bytes items = {1, 0, 3, 0, 0, 0};
    fuzz::Bytes map;
    fuzz::PutNumber(&map, (u32)files.size(), 2);
    fuzz::PutBytes(&map, files);
    PutManifest(&map, 1, files);
    PutManifest(&map, 0, items);
    fuzz::PutBytes(&map, {2, 0, 12, 0, 7, 0, 0, 0, 1}); // type 0, mission 12, version 7, game map
    fuzz::PutBytes(&map, {4, 1});
    fuzz::WriteSeed(dir, "map_manifest", map);

    fuzz::Bytes versions = {0, 0};
    fuzz::PutBytes(&versions, {3, 3, 5, 0, 1, 0, 0, 0, 0x6C, 0x03, 2, 0, 0, 0, 9, 0, 0, 0, 0, 0});
    PutManifest(&versions, 1, files);
    fuzz::PutBytes(&versions, {2, 3, 0x6C, 0x03, 2, 0, 0, 0, 0}); // type 3 for mission 876 in an outpost
    fuzz::PutBytes(&versions, {5, 0, 5, 1, 5, 2, 3});
    fuzz::WriteSeed(dir, "versions_and_queue", versions);

    fuzz::Bytes breaks = {1, 0, 5};
    fuzz::PutBytes(&breaks, {0, 2, 1, 4, 0, 1, 2, 3, 4, 2, 4, 1, 0, 1, 0, 0, 0, 1});
    fuzz::PutBytes(&breaks, {2, 0, 0x6D, 0x03, 1, 0, 0, 0, 1, 2, 0, 1, 0, 1, 0, 0, 0, 2});
    fuzz::PutBytes(&breaks, {0, 1, 1, 0x01, 0x04});
    fuzz::PutBytes(&breaks, fuzz::SeedNoise(1025, 7));
    fuzz::WriteSeed(dir, "protocol_breaks", breaks);
}

void CheckState(const MissionManifest &m) {
    FUZZ_CHECK(m.phase[0].Count() <= MANIFEST_PHASE_MAX_BYTES);
    FUZZ_CHECK(m.phase[1].Count() <= MANIFEST_PHASE_MAX_BYTES);
    FUZZ_CHECK(m.phaseCurrent <= MANIFEST_PHASE_NONE);
    FUZZ_CHECK(m.typeInProgress <= MANIFEST_TYPES);
    FUZZ_CHECK(m.pendingMission <= MISSIONS);
    FUZZ_CHECK((m.typeInProgress == MANIFEST_TYPES) == (m.pendingMission == MISSIONS));
    FUZZ_CHECK(m.queue.Count() <= MISSIONS);
    for (u32 i = 0; i < m.queue.Count(); ++i) {
        FUZZ_CHECK(m.queue[i] < MISSIONS);
        for (u32 j = 0; j < i; ++j)
            FUZZ_CHECK(m.queue[j] != m.queue[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    // The decoder alone, and its round trip.
    const fuzz::Bytes phase = in.Take(in.Number(2));
    CArray<u32> ids;
    if (MissionManifestDecode(phase.data(), (u32)phase.size(), &ids) && ids.Count() && ids.Count() <= 0xFFFF) {
        const fuzz::Bytes again = Encode(ids);
        CArray<u32> decoded;
        FUZZ_CHECK(MissionManifestDecode(again.data(), (u32)again.size(), &decoded));
        FUZZ_CHECK(decoded.Count() == ids.Count());
        FUZZ_CHECK(!memcmp(decoded.m_data, ids.m_data, ids.Count() * sizeof(u32)));
    }

    static MissionManifest s_state;
    s_manifest = &s_state;
    s_mapKind = MISSION_MAP_GAME;
    MissionManifestInit(&s_state, OnDone);
    while (in.Left()) {
        switch (in.Byte() % 6) {
        case 0:
            MissionManifestOnPhase(&s_state, (i8)in.Byte());
            break;
        case 1: {
            // Counts above the message's limit too; the bytes the input has.
            const u32 count = in.Number(2) % (MANIFEST_DATA_MAX_BYTES + 64);
            fuzz::Bytes bytes = in.Take(count);
            bytes.resize(count);
            MissionManifestOnData(&s_state, count, bytes.data());
            break;
        }
        case 2: {
            const i32 type = (i8)in.Byte();
            const i32 mission = (i16)in.Number(2);
            const u32 version = in.Number(4);
            s_mapKind = in.Byte() % 3;
            MissionManifestOnComplete(&s_state, type, mission, version, s_mapKind);
            break;
        }
        case 3: {
            MissionManifestVersion entries[MANIFEST_VERSIONS_MAX + 2];
            const u32 count = in.Byte() % (MANIFEST_VERSIONS_MAX + 2);
            for (u32 i = 0; i < count; ++i) {
                entries[i].missionId = (i16)in.Number(2);
                entries[i].version = in.Number(4);
            }
            MissionManifestOnVersions(&s_state, count, entries);
            break;
        }
        case 4:
            s_mapKind = in.Byte() % 3;
            MissionManifestOnDownloadsDone(&s_state, s_mapKind);
            break;
        default:
            switch (in.Byte() % 4) {
            case 0:
                MissionManifestContinueQueue(&s_state);
                break;
            case 1:
                MissionManifestStop(&s_state);
                break;
            case 2:
                MissionManifestBuildSkillFiles(&s_state);
                break;
            default:
                MissionManifestSetLanguage(&s_state, in.Byte() & 1, in.Byte() % 16, in.Byte() & 1);
                break;
            }
            break;
        }
        CheckState(s_state);
    }
    MissionManifestFree(&s_state);
    return 0;
}
