// Map manifests and the manifest cache: the decoder on hand-built bytes, the
// server's messages through to the download front end's tasks and the
// requests' wire bytes, the types' priorities, the cache file in the data
// archive on the stepped clock, and the protocol breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "tools/compositewrite/compositewrite.h"
#include "tools/manifest/manifest.h"
#include "tests/vx/download/download_fixture.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"
#include "vx/mission/missionmanifest.h"
#include "vx/net/cli/gcgame.h"

namespace {

using Bytes = std::vector<u8>;

// --- Decoder -------------------------------------------------------------------------

struct DecodeCase {
    const char *name;
    Bytes bytes;
    u32 wellFormed;
    std::vector<u32> ids;
};

// A manifest of first id 1000 and one step.
Bytes Step(std::initializer_list<u8> step) {
    Bytes b = {2, 0, 0xE8, 0x03, 0, 0};
    b.insert(b.end(), step);
    return b;
}

TEST(MissionManifestDecode, StepsCountsAndMalformedManifests) {
    const DecodeCase cases[] = {
        {"empty", {}, 1, {}},
        {"count 0 alone", {0, 0}, 1, {}},
        {"count 0 ignores what follows", {0, 0, 9, 9}, 1, {}},
        {"one entry in six bytes", {1, 0, 0x78, 0x56, 0x34, 0x12}, 1, {0x12345678}},
        {"gap 1 (byte 0)", Step({0}), 1, {1000, 1001}},
        {"gap 254 (byte 253)", Step({253}), 1, {1000, 1254}},
        {"gap 255 (254, u16 0)", Step({254, 0, 0}), 1, {1000, 1255}},
        {"gap 65790 (254, u16 65535)", Step({254, 0xFF, 0xFF}), 1, {1000, 66790}},
        {"gap 65791 (255, u32)", Step({255, 0xFF, 0x00, 0x01, 0x00}), 1, {1000, 66791}},
        {"the end of the bytes, not the count, ends the list", {1, 0, 5, 0, 0, 0, 0, 0, 0}, 1, {5, 6, 7, 8}},
        {"ids wrap", {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}, 1, {0xFFFFFFFF, 1}},
        {"one byte", {5}, 0, {}},
        {"count without a first id", {1, 0, 1, 2, 3}, 0, {}},
        {"u16 step past the end", Step({254, 1}), 0, {1000}},
        {"u32 step past the end", Step({255, 1, 2, 3}), 0, {1000}},
    };
    for (const DecodeCase &c : cases) {
        CArray<u32> ids;
        EXPECT_EQ(MissionManifestDecode(c.bytes.data(), (u32)c.bytes.size(), &ids), c.wellFormed) << c.name;
        EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), c.ids) << c.name;
    }
}

// Encodes ids with the shortest step for each gap, as the test peer does.
Bytes Encode(const std::vector<u32> &ids) {
    return ManifestEncode(ids);
}

// --- The world: downloads, archive, clock, game connection -------------------------------

constexpr u32 TEST_CHANNEL = 0x3D;
constexpr u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
// 2026-01-01 in 100 ns units since 1601, and an hour of them.
constexpr u64 T0 = 134116992000000000ull;
constexpr u64 HOUR = 36000000000ull;

MissionManifest *s_manifest;
u32 s_mapKind;
u32 OnDone() {
    return MissionManifestOnDownloadsDone(s_manifest, s_mapKind);
}

std::vector<std::u16string> &Logged() {
    static std::vector<std::u16string> s_logged;
    return s_logged;
}
void Collect(int, const char16_t *text) {
    Logged().push_back(text);
}

class Manifests : public download_test::DownloadWorld {
public:
    void SetUp() override {
        DownloadWorld::SetUp();
        PlatformClockManualSystemTime(T0);
        Logged().clear();
        LogHandlerAdd(Collect);
        // The requests' rows on a channel of the test's own, encoded and
        // enciphered by the real message layer.
        static const bool s_registered =
            (MsgChannelRegister(TEST_CHANNEL, nullptr, MISSION_MANIFEST_SEND_ROWS, MISSION_MANIFEST_SEND_ROW_COUNT,
                                nullptr, 0),
             true);
        (void)s_registered;
        m_conn = MsgConnCreateServer(TEST_CHANNEL, nullptr, KEY, Write, &m_sent);
        ASSERT_NE(m_conn, nullptr);
        GcGameTestAdopt(m_conn);
        MsgCipherInit(&m_reader, sizeof(KEY), KEY);
        s_manifest = &m;
        s_mapKind = MISSION_MAP_GAME;
        MissionManifestInit(&m, OnDone);
    }
    void TearDown() override {
        MissionManifestFree(&m);
        GcGameTestAdopt(nullptr);
        MsgConnDestroy(m_conn, false, 0);
        MsgCipherDestroy(&m_reader);
        LogHandlerRemove(Collect);
        DownloadCancelAll();
        DownloadRemoveCallback(OnDone);
        DownloadWorld::TearDown();
    }

    // The plain bytes sent since the last call.
    Bytes Sent() {
        MsgConnFlush(m_conn);
        Bytes out;
        out.swap(m_sent);
        if (!out.empty())
            MsgCipherApply(&m_reader, (u32)out.size(), out.data(), out.data());
        return out;
    }
    static void Write(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<Bytes *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    // A whole manifest: phase 1 the files, phase 0 the items, in blocks of
    // at most 1024 bytes, then the completion.
    void Send(i32 type, i32 mission, u32 version, const std::vector<u32> &files, const std::vector<u32> &items = {}) {
        SendPhase(1, Encode(files));
        SendPhase(0, Encode(items));
        MissionManifestOnComplete(&m, type, mission, version, s_mapKind);
    }
    void SendPhase(i32 phase, const Bytes &bytes) {
        MissionManifestOnPhase(&m, phase);
        for (size_t at = 0; at < bytes.size(); at += MANIFEST_DATA_MAX_BYTES) {
            const u32 n = (u32)std::min<size_t>(MANIFEST_DATA_MAX_BYTES, bytes.size() - at);
            MissionManifestOnData(&m, n, bytes.data() + at);
        }
    }

    // The downloads requested so far finish (downloaded and stored).
    void FinishDownloads() {
        DownloadTrackStart(0, 0);
        Feed(FILECLI_STATE_COMPLETE, 1, 1, 1, 100);
        GetStatus();
        DownloadTrackEnd();
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
    }

    static u32 LogCount(const std::u16string &text) {
        u32 n = 0;
        for (const std::u16string &line : Logged())
            n += line.find(text) != std::u16string::npos;
        return n;
    }

    // The cache file's bytes in the archive, empty when there is none.
    static Bytes CacheFile() {
        HFile file = FileOpenById(MANIFEST_CACHE_FILE_ID, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        u32 bytes = 0;
        const u8 *data = (const u8 *)FileLock(file, &bytes);
        Bytes out(data, data + bytes);
        FileUnlock(file, data);
        FileClose(file);
        return out;
    }
    static void StoreCacheFile(const Bytes &bytes) {
        HFile file = FileOpenById(MANIFEST_CACHE_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        FileClose(file);
    }

    MissionManifest m;
    MsgConn *m_conn = nullptr;
    Bytes m_sent;
    MsgCipher m_reader;
};

Bytes Wire155(u32 mission) {
    return {155, 0, (u8)mission, (u8)(mission >> 8)};
}
Bytes Wire154(const u8 *mask) {
    Bytes b = {154, 0, MISSION_MASK_BYTES, 0};
    b.insert(b.end(), mask, mask + MISSION_MASK_BYTES);
    return b;
}
const Bytes WIRE_143 = {143, 0};

// --- Completion and the download requests -------------------------------------------------

// A map manifest in a game map: its files (and the items' composite files)
// are requested with the type's flags; when they are stored the cache marks
// the version, the file is saved and request 143 goes out.
TEST_F(Manifests, MapManifestRequestsItsFilesAndReportsThemDone) {
    Send(0, 12, 7, {500, 501, 900});
    EXPECT_EQ(m.typeInProgress, 0u);
    EXPECT_EQ(m.pendingMission, 12u);
    EXPECT_EQ(m.phaseCurrent, MANIFEST_PHASE_NONE);
    EXPECT_EQ(m.phase[0].Count() + m.phase[1].Count(), 0u);
    std::vector<FileCliTestTask> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].baseIdCount, 3u);
    EXPECT_EQ(tasks[0].priority, 1u); // neither high nor low priority
    EXPECT_TRUE(Sent().empty());

    FinishDownloads();
    EXPECT_EQ(Sent(), WIRE_143);
    EXPECT_EQ(m.typeInProgress, MANIFEST_TYPES);
    EXPECT_EQ(m.pendingMission, MISSIONS);
    EXPECT_EQ(m.cache.versions[12], 7u);
    EXPECT_TRUE(MissionManifestCacheIsCurrent(&m.cache, 12));
    MissionManifestCache stored;
    const Bytes file = CacheFile();
    ASSERT_EQ(MissionManifestCacheLoadBytes(&stored, file.data(), (u32)file.size(), T0), 1u);
    EXPECT_EQ(stored.versions[12], 7u);

    // In an outpost the version is not marked; 143 still goes out.
    s_mapKind = MISSION_MAP_OUTPOST;
    Send(0, 13, 9, {600});
    FinishDownloads();
    EXPECT_EQ(Sent(), WIRE_143);
    EXPECT_EQ(m.cache.versions[13], 0u);
}

// The items' composites add their files to every manifest; a map manifest
// in an outpost adds the body parts of every race and profession too.
TEST_F(Manifests, CompositeFilesJoinTheMapsFiles) {
    CwData data;
    std::string error;
    ASSERT_TRUE(CwParseDescription("races 1\n"
                                   "item 1 10 1 0:100 1:110\n"      // a face
                                   "item 2 10 1 dev 0:200\n"        // never used live
                                   "item 3 14 0 0:300 1:310 10:390\n" // an item
                                   "item 4 3 1 0:400 5:450\n",     // a body part
                                   &data, &error))
        << error;
    const Bytes bytes = CwWrite(data);
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
    struct Case {
        const char *name;
        u32 mapKind;
        i32 type;
        u32 files, priority;
    };
    const Case cases[] = {
        {"map manifest in an outpost", MISSION_MAP_OUTPOST, 0, 1 + 4 + 3, 1},
        {"map manifest in a game map", MISSION_MAP_GAME, 0, 1 + 3, 1},
        {"type 1 in an outpost", MISSION_MAP_OUTPOST, 1, 1 + 3, 2},
    };
    for (const Case &c : cases) {
        s_mapKind = c.mapKind;
        Send(c.type, 12, 1, {600}, {3});
        const std::vector<FileCliTestTask> tasks = Tasks();
        ASSERT_EQ(tasks.size(), 1u) << c.name;
        EXPECT_EQ(tasks[0].baseIdCount, c.files) << c.name;
        EXPECT_EQ(tasks[0].priority, c.priority) << c.name;
        MissionManifestStop(&m);
    }
    CompositeDataClear();
}

// In the game the front end holds requests in a batch until the next frame:
// the manifest is done only once its files, sent then, are downloaded.
TEST_F(Manifests, BatchedRequestIsDoneOnlyOnceDownloaded) {
    DownloadSetMode(4);
    Send(0, 12, 7, {500, 501});
    EXPECT_EQ(Tasks().size(), 0u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m.typeInProgress, 0u);
    EXPECT_EQ(m.cache.versions[12], 0u);
    DownloadSetMode(0); // sends the batch, as the next frame's pump does
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0].baseIdCount, 2u);
    FinishDownloads();
    EXPECT_EQ(Sent(), WIRE_143);
    EXPECT_EQ(m.cache.versions[12], 7u);
}

// Skill files named by the manifest are collected in a game map and handed
// on (and the list emptied) when a map manifest completes.
TEST_F(Manifests, SkillFilesOfTheManifestAreCollected) {
    MissionManifestBuildSkillFiles(&m);
    u32 skillFile = 0;
    for (u32 skill = 0; skill < CONST_SKILLS && !skillFile; ++skill)
        skillFile = ConstSkillGetData(skill)->iconFileId;
    ASSERT_NE(skillFile, 0u);
    EXPECT_TRUE(m.skillFiles.Contains(skillFile));
    const u32 count = m.skillFiles.Count();
    MissionManifestBuildSkillFiles(&m); // once
    EXPECT_EQ(m.skillFiles.Count(), count);

    u32 other = skillFile + 1;
    while (m.skillFiles.Contains(other))
        ++other;
    Send(1, 3, 1, {skillFile, other});
    EXPECT_EQ(std::vector<u32>(m.skillFileList.begin(), m.skillFileList.end()), std::vector<u32>{skillFile});
    FinishDownloads(); // type 1: nothing sent, the list kept
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m.skillFileList.Count(), 1u);
    Send(2, 3, 1, {skillFile}); // type 2 collects nothing
    EXPECT_EQ(m.skillFileList.Count(), 1u);
    MissionManifestStop(&m);
    Send(0, 3, 1, {skillFile});
    EXPECT_EQ(m.skillFileList.Count(), 2u);
    FinishDownloads();
    EXPECT_EQ(m.skillFileList.Count(), 0u);
}

// A higher priority cancels the download in progress, a lower one is
// dropped, an equal one goes on beside it.
TEST_F(Manifests, PrioritiesDecideBetweenManifests) {
    // A queued mission's manifest (type 3, low priority) is downloading.
    Send(3, 40, 2, {700});
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0].priority, 0u);
    // The map's own manifest (type 0) cancels it.
    Send(0, 12, 5, {500});
    std::vector<FileCliTestTask> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].priority, 1u);
    EXPECT_EQ(m.typeInProgress, 0u);
    EXPECT_EQ(m.pendingMission, 12u);
    // A type 3 now is dropped: nothing requested, buffers freed.
    Send(3, 41, 2, {701});
    EXPECT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(m.typeInProgress, 0u);
    EXPECT_EQ(m.phase[0].Count() + m.phase[1].Count(), 0u);
    // Type 1 (priority 2) is dropped too; type 2 (priority 3, as type 0) goes on.
    Send(1, 42, 2, {702});
    EXPECT_EQ(Tasks().size(), 1u);
    Send(2, 43, 2, {703});
    EXPECT_EQ(Tasks().size(), 2u);
    EXPECT_EQ(m.typeInProgress, 2u);
    EXPECT_EQ(m.pendingMission, 43u);
    // The cancelled type 3 never completes: its mission stays unmarked.
    FinishDownloads();
    EXPECT_EQ(m.cache.versions[40], 0u);
}

// A low-priority manifest while the loading screen holds low priority back
// is dropped with its buffers.
TEST_F(Manifests, LowPriorityManifestWaitsNotForTheLoadingScreen) {
    DownloadTrackStart(0, 1);
    Send(3, 40, 2, {700});
    EXPECT_EQ(Tasks().size(), 0u);
    EXPECT_EQ(m.typeInProgress, MANIFEST_TYPES);
    EXPECT_EQ(m.phase[0].Count() + m.phase[1].Count(), 0u);
    DownloadTrackEnd();
}

// --- The version check and the queue -------------------------------------------------------

TEST_F(Manifests, VersionCheckQueuesOutdatedMissionsAndSendsTheMask) {
    // A cache file whose mask was started now.
    MissionManifestCache fresh;
    MissionManifestCacheClear(&fresh);
    fresh.maskTime = T0;
    CArray<u8> image;
    MissionManifestCacheBuild(&fresh, &image);
    StoreCacheFile(Bytes(image.begin(), image.end()));
    MissionManifestCacheEnsureLoaded(&m.cache);
    EXPECT_EQ(m.cache.flags, (u32)MANIFEST_CACHE_FLAG_LOADED);
    m.cache.versions[5] = 3;
    m.cache.versions[9] = 4;
    // All current: the bits are set and the mask goes out.
    const MissionManifestVersion current[] = {{5, 3}, {9, 4}};
    MissionManifestOnVersions(&m, 2, current);
    u8 mask[MISSION_MASK_BYTES] = {};
    mask[0] = 1 << 5;
    mask[1] = 1 << 1;
    EXPECT_EQ(Sent(), Wire154(mask));
    EXPECT_FALSE(CacheFile().empty());

    // One outdated: its manifest is requested first; the mask once the
    // queue is empty (message 404).
    const MissionManifestVersion outdated[] = {{9, 4}, {876, 1}, {876, 1}};
    MissionManifestOnVersions(&m, 3, outdated);
    EXPECT_EQ(Sent(), Wire155(876));
    MissionManifestContinueQueue(&m);
    EXPECT_EQ(Sent(), Wire154(mask));

    // A queued mission's manifest completes: marked, saved, queue continued.
    Send(3, 876, 1, {700});
    FinishDownloads();
    mask[109] = 1 << 4;
    EXPECT_EQ(Sent(), Wire154(mask));
    MissionManifestCache stored;
    const Bytes file = CacheFile();
    ASSERT_EQ(MissionManifestCacheLoadBytes(&stored, file.data(), (u32)file.size(), T0), 1u);
    EXPECT_EQ(stored.versions[876], 1u);
    EXPECT_TRUE(MissionManifestCacheIsCurrent(&stored, 876));
}

// --- Protocol breaks -----------------------------------------------------------------------

// Each is ignored: no download, no request, no change; the first of each
// message id is logged.
TEST_F(Manifests, ProtocolBreaksAreIgnoredAndLoggedOncePerMessage) {
    struct Break {
        const char *name;
        void (*run)(Manifests *t);
        const char16_t *log;
    };
    const Break breaks[] = {
        {"phase 2", [](Manifests *t) { MissionManifestOnPhase(&t->m, 2); }, u"MissionManifestOnPhase (phase 2)"},
        {"phase -1", [](Manifests *t) { MissionManifestOnPhase(&t->m, -1); }, nullptr},
        {"data without a phase",
         [](Manifests *t) {
             const u8 b[2] = {};
             MissionManifestOnData(&t->m, 2, b);
         },
         u"MissionManifestOnData (2 bytes): No manifest phase"},
        {"no map",
         [](Manifests *t) {
             s_mapKind = MISSION_MAPS;
             t->Send(0, 1, 1, {5});
         },
         u"No current map"},
        {"type 4", [](Manifests *t) { t->Send(4, 1, 1, {5}); }, nullptr},
        {"type -1", [](Manifests *t) { t->Send(-1, 1, 1, {5}); }, nullptr},
        {"mission 877", [](Manifests *t) { t->Send(0, 877, 1, {5}); }, nullptr},
        {"mission -1", [](Manifests *t) { t->Send(0, -1, 1, {5}); }, nullptr},
        {"malformed manifest",
         [](Manifests *t) {
             t->SendPhase(1, {1, 0, 5});
             MissionManifestOnComplete(&t->m, 0, 1, 1, MISSION_MAP_GAME);
         },
         nullptr},
        {"17 versions",
         [](Manifests *t) {
             MissionManifestVersion v[17] = {};
             MissionManifestOnVersions(&t->m, 17, v);
         },
         u"MissionManifestOnVersions (17 entries)"},
        {"version of mission 877",
         [](Manifests *t) {
             const MissionManifestVersion v[2] = {{3, 1}, {877, 1}};
             MissionManifestOnVersions(&t->m, 2, v);
         },
         nullptr},
    };
    for (const Break &b : breaks) {
        s_mapKind = MISSION_MAP_GAME;
        b.run(this);
        EXPECT_EQ(Tasks().size(), 0u) << b.name;
        EXPECT_TRUE(Sent().empty()) << b.name;
        EXPECT_EQ(m.typeInProgress, MANIFEST_TYPES) << b.name;
        EXPECT_EQ(m.queue.Count(), 0u) << b.name;
        if (b.log) {
            EXPECT_EQ(LogCount(b.log), 1u) << b.name;
        }
    }
    // One line per message id, however many breaks came.
    EXPECT_EQ(LogCount(u"MissionManifestOnPhase"), 1u);
    EXPECT_EQ(LogCount(u"MissionManifestOnComplete"), 1u);
    EXPECT_EQ(LogCount(u"MissionManifestOnVersions"), 1u);

    // A malformed manifest leaves the download in progress alone.
    Send(3, 40, 2, {700});
    SendPhase(1, {1, 0, 5});
    MissionManifestOnComplete(&m, 0, 1, 1, MISSION_MAP_GAME);
    EXPECT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(m.typeInProgress, 3u);
}

// A phase beyond 1 MiB is dropped: the buffer emptied, the transfer's
// completion refused; the next manifest is taken again.
TEST_F(Manifests, OversizedPhaseIsDropped) {
    MissionManifestOnPhase(&m, 1);
    const Bytes block(MANIFEST_DATA_MAX_BYTES, 0);
    for (u32 i = 0; i < MANIFEST_PHASE_MAX_BYTES / MANIFEST_DATA_MAX_BYTES; ++i)
        MissionManifestOnData(&m, MANIFEST_DATA_MAX_BYTES, block.data());
    EXPECT_EQ(m.phase[1].Count(), MANIFEST_PHASE_MAX_BYTES);
    EXPECT_EQ(LogCount(u"beyond"), 0u);
    MissionManifestOnData(&m, 1, block.data());
    EXPECT_EQ(m.phase[1].Count(), 0u);
    EXPECT_EQ(m.phaseCurrent, MANIFEST_PHASE_NONE);
    EXPECT_EQ(LogCount(u"Manifest beyond 1048576 bytes; dropped"), 1u);
    MissionManifestOnPhase(&m, 0);
    MissionManifestOnComplete(&m, 0, 1, 1, MISSION_MAP_GAME);
    EXPECT_EQ(Tasks().size(), 0u);
    Send(0, 1, 1, {5});
    EXPECT_EQ(Tasks().size(), 1u);
}

// --- Leaving and languages --------------------------------------------------------------------

TEST_F(Manifests, StopCancelsTheDownloadAndDropsTheCache) {
    Send(0, 12, 5, {500});
    const MissionManifestVersion v[] = {{7, 1}};
    MissionManifestOnVersions(&m, 1, v);
    Sent();
    MissionManifestCacheMarkVersion(&m.cache, 30, 8);
    MissionManifestStop(&m);
    EXPECT_EQ(Tasks().size(), 0u);
    EXPECT_EQ(m.typeInProgress, MANIFEST_TYPES);
    EXPECT_EQ(m.queue.Count(), 0u);
    EXPECT_EQ(m.cache.flags, 0u);
    EXPECT_EQ(m.cache.versions[30], 0u);
    FinishDownloads(); // the cancelled completion does not run
    EXPECT_TRUE(Sent().empty());
    MissionManifestCache stored;
    const Bytes file = CacheFile();
    ASSERT_EQ(MissionManifestCacheLoadBytes(&stored, file.data(), (u32)file.size(), T0), 1u);
    EXPECT_EQ(stored.versions[30], 8u);
}

TEST_F(Manifests, LanguageChangesSendTheRequestAndRestartTheMask) {
    struct Case {
        u32 use, language, connected;
        Bytes wire;
        bool restarts;
    };
    const Case cases[] = {
        {MANIFEST_LANGUAGE_TEXT, 3, 1, {156, 0, 3}, true},
        {MANIFEST_LANGUAGE_SECOND, 10, 1, {157, 0, 10}, true},
        {MANIFEST_LANGUAGE_TEXT, 4, 0, {}, true},
        {MANIFEST_LANGUAGE_SECOND, 11, 1, {}, false},
    };
    for (const Case &c : cases) {
        MissionManifestCacheMarkVersion(&m.cache, 100, 2);
        MissionManifestCacheSave(&m.cache);
        PlatformClockAdvance(1000);
        MissionManifestSetLanguage(&m, c.use, c.language, c.connected);
        EXPECT_EQ(Sent(), c.wire) << c.language;
        EXPECT_EQ(MissionManifestCacheIsCurrent(&m.cache, 100), c.restarts ? 0u : 1u) << c.language;
        // The restart is saved at once.
        MissionManifestCache stored;
        const Bytes file = CacheFile();
        ASSERT_EQ(MissionManifestCacheLoadBytes(&stored, file.data(), (u32)file.size(), T0 + HOUR), 1u);
        EXPECT_EQ(MissionManifestCacheIsCurrent(&stored, 100), c.restarts ? 0u : 1u) << c.language;
        EXPECT_EQ(stored.versions[100], 2u);
    }
}

// --- The cache file ------------------------------------------------------------------------------

// A cache file of three chunks, with optional faults.
Bytes CacheImage(u64 time, u32 type = MANIFEST_CACHE_RIFF_TYPE, u32 count = MISSIONS, u32 maskBytes = MISSION_MASK_BYTES,
                 u32 versionBytes = MANIFEST_CACHE_VERSIONS_BYTES) {
    HRiff riff = RiffCreate(type);
    auto chunk = [riff](u32 id, const Bytes &bytes) {
        CArray<u8> *data = RiffChunkLockWrite(riff, id);
        ArrayAssign(*data, bytes.data(), (u32)bytes.size());
        RiffChunkUnlockWrite(riff, id);
    };
    Bytes header(12);
    memcpy(header.data(), &time, 8);
    memcpy(header.data() + 8, &count, 4);
    chunk(0, header);
    Bytes mask(maskBytes, 0);
    mask[0] = 0x81;
    chunk(1, mask);
    Bytes versions(versionBytes, 0);
    versions[4 * 7] = 42;
    chunk(2, versions);
    CArray<u8> out;
    RiffSerialize(riff, &out);
    HandleRelease(riff);
    return Bytes(out.begin(), out.end());
}

// The mask lives a day: 23 hours keep it clean, 25 hours (or a start time
// ahead of the clock) clear and restart it, dirty; the versions stay.
TEST(MissionManifestCache, TheMaskLivesOneDay) {
    struct Case {
        const char *name;
        u64 written;
        bool kept;
    };
    const Case cases[] = {
        {"23 hours", T0 - 23 * HOUR, true},
        {"just under a day", T0 - 24 * HOUR + 1, true},
        {"a day", T0 - 24 * HOUR, false},
        {"25 hours", T0 - 25 * HOUR, false},
        {"ahead of the clock", T0 + HOUR, false},
    };
    for (const Case &c : cases) {
        const Bytes file = CacheImage(c.written);
        MissionManifestCache cache;
        ASSERT_EQ(MissionManifestCacheLoadBytes(&cache, file.data(), (u32)file.size(), T0), 1u) << c.name;
        EXPECT_EQ(cache.versions[7], 42u) << c.name;
        EXPECT_EQ(MissionManifestCacheIsCurrent(&cache, 7), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(cache.maskTime, c.kept ? c.written : T0) << c.name;
        EXPECT_EQ(cache.flags, MANIFEST_CACHE_FLAG_LOADED | (c.kept ? 0u : (u32)MANIFEST_CACHE_FLAG_DIRTY)) << c.name;
    }
}

// Anything but a whole cache file gives an empty, loaded, dirty cache.
TEST(MissionManifestCache, DamagedFilesGiveAnEmptyCache) {
    const Bytes whole = CacheImage(T0);
    struct Case {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"not a container", {1, 2, 3, 4, 5, 6, 7}},
        {"another type", CacheImage(T0, 3)},
        {"count 876", CacheImage(T0, MANIFEST_CACHE_RIFF_TYPE, 876)},
        {"mask of 111 bytes", CacheImage(T0, MANIFEST_CACHE_RIFF_TYPE, MISSIONS, 111)},
        {"mask of 113 bytes", CacheImage(T0, MANIFEST_CACHE_RIFF_TYPE, MISSIONS, 113)},
        {"versions short", CacheImage(T0, MANIFEST_CACHE_RIFF_TYPE, MISSIONS, MISSION_MASK_BYTES, 3504)},
        {"truncated", Bytes(whole.begin(), whole.end() - 1)},
        {"header alone", Bytes(whole.begin(), whole.begin() + 5)},
    };
    for (const Case &c : cases) {
        MissionManifestCache cache;
        cache.versions[7] = 99;
        EXPECT_EQ(MissionManifestCacheLoadBytes(&cache, c.bytes.data(), (u32)c.bytes.size(), T0), 0u) << c.name;
        EXPECT_EQ(cache.flags, (u32)(MANIFEST_CACHE_FLAG_LOADED | MANIFEST_CACHE_FLAG_DIRTY)) << c.name;
        EXPECT_EQ(cache.versions[7], 0u) << c.name;
        EXPECT_EQ(cache.maskTime, 0u) << c.name;
        EXPECT_EQ(MissionManifestCacheIsCurrent(&cache, 0), 0u) << c.name;
    }
    // The whole file reads back what it holds; built again it is the same
    // bytes.
    MissionManifestCache cache;
    ASSERT_EQ(MissionManifestCacheLoadBytes(&cache, whole.data(), (u32)whole.size(), T0), 1u);
    EXPECT_EQ(cache.versions[7], 42u);
    EXPECT_TRUE(MissionManifestCacheIsCurrent(&cache, 0));
    EXPECT_TRUE(MissionManifestCacheIsCurrent(&cache, 7));
    CArray<u8> built;
    MissionManifestCacheBuild(&cache, &built);
    EXPECT_EQ(Bytes(built.begin(), built.end()), whole);
}

// Through the archive: a damaged file is replaced by the next save; a
// clean cache is not written again.
TEST_F(Manifests, DamagedCacheFileIsReplacedOnTheNextSave) {
    StoreCacheFile({0x66, 0x66, 0x71, 0x7a, 4, 0, 0});
    MissionManifestCacheEnsureLoaded(&m.cache);
    EXPECT_EQ(m.cache.flags, (u32)(MANIFEST_CACHE_FLAG_LOADED | MANIFEST_CACHE_FLAG_DIRTY));
    MissionManifestCacheMarkVersion(&m.cache, 876, 3);
    MissionManifestCacheSave(&m.cache);
    const Bytes saved = CacheFile();
    MissionManifestCache stored;
    ASSERT_EQ(MissionManifestCacheLoadBytes(&stored, saved.data(), (u32)saved.size(), T0), 1u);
    EXPECT_EQ(stored.versions[876], 3u);

    // Loaded again 23 hours later: clean, kept, not rewritten.
    StoreCacheFile(CacheImage(T0));
    PlatformClockAdvance((u32)(23 * 3600 * 1000u));
    MissionManifestCache again;
    MissionManifestCacheClear(&again);
    MissionManifestCacheEnsureLoaded(&again);
    EXPECT_EQ(again.flags, (u32)MANIFEST_CACHE_FLAG_LOADED);
    EXPECT_TRUE(MissionManifestCacheIsCurrent(&again, 7));
    StoreCacheFile({1});
    MissionManifestCacheSave(&again);
    EXPECT_EQ(CacheFile(), Bytes{1});
}

} // namespace
