// The map's sound sources played through the sound system on the mute
// device: which sources sound at a point and how loud, the layers' limits,
// and the fades of the sounds they stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/sound/mapsound.h"
#include "engine/sound/soundplay.h"
#include "platform/control/platform_control.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/snd_test_device.h"
#include "tools/mapwrite/mapwrite.h"
#include "tools/mp3write/mp3write.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The chunk's names as the map hands them over: a multi-string ended by an
// empty string.
std::u16string NameList(const std::vector<std::u16string> &names) {
    std::u16string list;
    for (const std::u16string &name : names)
        list += name + u'\0';
    return list + u'\0';
}

MapSound *Load(const MapwSound &sound) {
    const Bytes chunk = MapwSoundChunk(sound);
    const std::u16string names = NameList(sound.names);
    return MapSoundLoad(chunk.data(), (u32)chunk.size(), names.c_str());
}

struct Playing {
    i32 volume; // millibels
    u32 flags;  // as the map passed them
};

// Frames without time until every sound of the system has started: the
// files are read on the file system's threads.
void Settle() {
    for (u32 i = 0; i < 2000; ++i) {
        SoundUpdate();
        bool started = true;
        for (const SoundTestSound &s : SndLiveSounds())
            started = started && s.started;
        if (started)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "sounds never started";
}

// The sounds playing now, by name (each name plays at most once here).
std::map<std::u16string, Playing> PlayingNow() {
    Settle();
    std::map<std::u16string, Playing> playing;
    for (const SoundTestSound &s : SndLiveSounds())
        playing[s.fileName] = {s.volume, s.flags & 0xFFFF};
    return playing;
}

void Update(MapSound *sound, float x, float y) {
    MapSoundUpdate(sound, MathVec3{x, y, 123.0f});
}

void ExpectVolume(const Playing &playing, float volume) {
    EXPECT_NEAR(playing.volume, SoundVolumeToAttenuation(volume), 1) << volume;
}

// Sound files are archive files of a test archive, the names a map's chunk
// may give.
class MapSoundTest : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        PlatformClockManual(100000, 5000000000ll);
        m_session = std::make_unique<SndMuteSession>();
    }
    void TearDown() override {
        m_session.reset();
        PlatformClockLive();
        ModelArchiveFixture::TearDown();
    }
    // A sound file of the archive, as the chunk names it.
    std::u16string File(const char *name) {
        if (!m_files.count(name)) {
            const u32 id = FIRST_FILE + (u32)m_files.size();
            StoreStream(id, 0, mp3write::ToneStream(40, id));
            m_files[name] = Name(id);
        }
        return m_files[name];
    }

    static constexpr u32 FIRST_FILE = 7000;
    std::map<std::string, std::u16string> m_files;
    std::unique_ptr<SndMuteSession> m_session;
};

TEST_F(MapSoundTest, WeightsFallWithTheSquaredDistance) {
    MapwSound chunk;
    const std::u16string river = File("river.mp3"), frogs = File("frogs.mp3");
    chunk.names = {river, frogs};
    chunk.sources = {{0, 1, 1000, 0, 100, 150, 200}};
    MapSound *sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    struct Case {
        float distance;
        float mix;    // < 0: not playing
        float single; // < 0: not playing
    } cases[] = {
        {50, 1.0f, 1.0f},
        {100, 1.0f, 1.0f},
        // (40000 - 22500) / (40000 - 10000); the single layer's weight runs
        // from the inner to the middle radius: (22500 - 22500) / (22500 - 10000).
        {150, 0.5833333f, 0.0f},
        {125, (40000 - 15625) / 30000.0f, (22500 - 15625) / 12500.0f},
        {190, (40000 - 36100) / 30000.0f, -1},
        {201, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        Update(sound, 1000 + c.distance, 0);
        const auto playing = PlayingNow();
        const auto mix = playing.find(river);
        const auto single = playing.find(frogs);
        ASSERT_EQ(mix != playing.end(), c.mix >= 0);
        if (c.mix >= 0) {
            ExpectVolume(mix->second, c.mix);
            EXPECT_EQ(mix->second.flags, MAP_SOUND_MIX_FLAGS);
        }
        ASSERT_EQ(single != playing.end(), c.single >= 0);
        if (c.single >= 0) {
            ExpectVolume(single->second, c.single);
            EXPECT_EQ(single->second.flags, MAP_SOUND_SINGLE_FLAGS);
        }
    }
    // Sources left behind fade out over a second: the single layer's at
    // 190, the mix layer's at 201.
    EXPECT_EQ(SndFades(), (std::vector<u32>{MAP_SOUND_FADE_MS, MAP_SOUND_FADE_MS}));
    MapSoundDestroy(sound);
}

TEST_F(MapSoundTest, MixLayerSharesOneVolumeAndKeepsFourSounds) {
    MapwSound chunk;
    std::vector<std::u16string> names;
    for (const char *name : {"wind.mp3", "a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"})
        names.push_back(File(name));
    chunk.names = names;
    const std::u16string &wind = names[0], &a = names[1], &b = names[2], &e = names[5];
    chunk.defaultMix = 0;
    // Two sources at weight 0.8 where the point stands (inner 100, outer 200,
    // at a distance of sqrt(10000 + 0.2 x 30000) = sqrt(16000)).
    chunk.sources = {{1, 0xFFFF, 0, 0, 100, 150, 200}, {2, 0xFFFF, 0, 0, 100, 150, 200}};
    MapSound *sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 0, 126.49111f);
    auto playing = PlayingNow();
    EXPECT_EQ(playing.count(wind), 0u) << "the sources' weights add up to 1.6";
    ASSERT_EQ(playing.count(a), 1u);
    ExpectVolume(playing[a], 0.5f);
    ExpectVolume(playing[b], 0.5f);
    // Far from both only the default plays, at full volume.
    Update(sound, 5000, 0);
    playing = PlayingNow();
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_EQ(playing[wind].volume, 0);
    MapSoundDestroy(sound);

    // Five sources in range: the weakest is stopped.
    chunk.defaultMix = 0xFFFF;
    chunk.sources.clear();
    for (uint16_t i = 0; i < 5; ++i)
        chunk.sources.push_back({(uint16_t)(i + 1), 0xFFFF, 10 * i, 0, 10, 100, 1000});
    sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, -10, 0);
    playing = PlayingNow();
    EXPECT_EQ(playing.size(), 4u);
    EXPECT_EQ(playing.count(e), 0u);
    float sum = 0;
    for (const auto &p : playing)
        sum += SoundAttenuationToVolume(p.second.volume);
    EXPECT_NEAR(sum, 1.0f, 0.001f);
    MapSoundDestroy(sound);
}

TEST_F(MapSoundTest, SingleLayerChoosesOneSourceOrTheDefault) {
    MapwSound chunk;
    const std::u16string calm = File("calm.mp3"), nearby = File("near.mp3"), far = File("far.mp3");
    chunk.names = {calm, nearby, far};
    chunk.defaultSingle = 0;
    chunk.sources = {{0xFFFF, 1, 0, 0, 100, 150, 200}, {0xFFFF, 2, 300, 0, 50, 150, 400}};
    MapSound *sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    struct Case {
        const char *name;
        float x;
        const std::u16string &plays;
        float volume;
    } cases[] = {
        {"inside the first's inner radius, in the second's outer zone", 40, nearby, 1.0f},
        {"in the first's outer zone and the second's middle zone", 180, far, (22500.0f - 14400) / (22500 - 2500)},
        {"only in the first's outer zone: the default, rising", -175, calm, (30625.0f - 22500) / (40000 - 22500)},
        {"no source reaches", -500, calm, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Update(sound, c.x, 0);
        const auto playing = PlayingNow();
        ASSERT_EQ(playing.size(), 1u);
        ASSERT_EQ(playing.count(c.plays), 1u);
        ExpectVolume(playing.at(c.plays), c.volume);
    }
    MapSoundDestroy(sound);
}

TEST_F(MapSoundTest, SuspendingStopsOnlyTheSingleLayer) {
    MapwSound chunk;
    const std::u16string mix = File("mix.mp3");
    chunk.names = {mix, File("one.mp3")};
    chunk.defaultMix = 0;
    chunk.defaultSingle = 1;
    MapSound *sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 0, 0);
    EXPECT_EQ(PlayingNow().size(), 2u);
    MapSoundSetActive(sound, 0, 1);
    auto playing = PlayingNow();
    EXPECT_EQ(playing.size(), 1u);
    EXPECT_EQ(playing.count(mix), 1u);
    EXPECT_EQ(SndFades(), std::vector<u32>{MAP_SOUND_SUSPEND_FADE_MS});
    Update(sound, 0, 0);
    EXPECT_EQ(PlayingNow().size(), 1u);
    MapSoundSetActive(sound, 1, 1);
    Update(sound, 0, 0);
    EXPECT_EQ(PlayingNow().size(), 2u);
    MapSoundDestroy(sound);
    EXPECT_TRUE(SndLiveSounds().empty());
}

// A source list's fields, for comparing two lists.
std::vector<u32> ListFields(const MapSoundSourceList &list) {
    return {list.active, list.frame, list.entries.m_data ? 1u : 0u, list.entries.m_alloc, list.entries.Count(),
            list.entries.m_chunk};
}

TEST_F(MapSoundTest, SourceListsStartEmptyAndSwitchingOffKeepsTheStorage) {
    alignas(MapSoundSourceList) unsigned char raw[sizeof(MapSoundSourceList)];
    memset(raw, 0xA5, sizeof(raw));
    auto *fresh = reinterpret_cast<MapSoundSourceList *>(raw);
    EXPECT_EQ(MapSoundSourceInit(fresh), fresh);
    const std::vector<u32> initial = {1, 0, 0, 0, 0, MAP_SOUND_LIST_CHUNK};
    EXPECT_EQ(ListFields(*fresh), initial);

    // New sound data has the same two lists, loaded or made empty.
    MapwSound chunk;
    chunk.names = {File("a.mp3"), File("b.mp3")};
    chunk.defaultMix = 0;
    chunk.defaultSingle = 1;
    MapSound *sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    MapSound *empty = MapSoundCreate();
    for (const MapSoundSourceList *list : {&sound->mix, &sound->single, &empty->mix, &empty->single})
        EXPECT_EQ(ListFields(*list), initial);
    MapSoundDestroy(empty);

    // Off and on again: no entry and nothing plays until the next frame's
    // contributions, with the storage kept.
    Update(sound, 0, 0);
    EXPECT_EQ(PlayingNow().size(), 2u);
    const u32 storage = sound->mix.entries.m_alloc;
    EXPECT_GT(storage, 0u);
    MapSoundSetActive(sound, 0, 0);
    MapSoundSetActive(sound, 1, 1);
    EXPECT_EQ(sound->mix.entries.Count(), 0u);
    EXPECT_EQ(sound->single.entries.Count(), 0u);
    EXPECT_EQ(sound->mix.entries.m_alloc, storage);
    EXPECT_EQ(sound->mix.entries.m_chunk, MAP_SOUND_LIST_CHUNK);
    EXPECT_TRUE(PlayingNow().empty());
    Update(sound, 0, 0);
    EXPECT_EQ(PlayingNow().size(), 2u);
    MapSoundDestroy(sound);
}

TEST_F(MapSoundTest, LoadRefusesBadChunksAndDropsBadSources) {
    MapwSound good;
    good.names = {u"Amb/Wind.wav", u"amb/wind.WAV", u"x.wav"};
    good.defaultMix = 0;
    good.sources = {{1, 2, 5, 5, 10, 20, 30},   // kept
                    {2, 0xFFFF, 0, 0, 0, 0, 0},   // inner radius 0
                    {2, 0xFFFF, 0, 0, 10, 5, 30}, // middle below inner
                    {2, 0xFFFF, 0, 0, 10, 40, 30}, // middle beyond outer
                    {2, 0xFFFF, -7, 9, 10, 10, 10}}; // all equal: kept
    MapSound *sound = Load(good);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->sources.Count(), 2u);
    EXPECT_EQ(sound->sources[1].x, -7.0f);
    EXPECT_EQ(sound->sources[0].outer2, 900.0f);
    // Names are shared without regard to case.
    EXPECT_EQ(sound->defaults.mixName, sound->sources[0].mixName);
    EXPECT_EQ(MapSoundNameRefs(u"AMB/WIND.WAV"), 2u);
    MapSoundDestroy(sound);
    EXPECT_EQ(MapSoundNameRefs(u"amb/wind.wav"), 0u);

    struct Case {
        const char *name;
        void (*damage)(MapwSound &);
    } cases[] = {
        {"version 1", [](MapwSound &s) { s.version = 1; }},
        {"default name beyond the list", [](MapwSound &s) { s.defaultSingle = 3; }},
        {"source name beyond the list", [](MapwSound &s) { s.sources[0].singleName = 3; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MapwSound bad = good;
        c.damage(bad);
        EXPECT_EQ(Load(bad), nullptr);
    }
    const Bytes chunk = MapwSoundChunk(good);
    const std::u16string names = NameList(good.names);
    for (u32 cut : {7u, 9u, 12u, 14u, 26u, (u32)chunk.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(MapSoundLoad(chunk.data(), cut, names.c_str()), nullptr);
    }
    EXPECT_EQ(MapSoundNameRefs(u"amb/wind.wav"), 0u);
    // Without a name list every index is beyond it.
    MapwSound nameless;
    const Bytes bare = MapwSoundChunk(nameless);
    MapSound *empty = MapSoundLoad(bare.data(), (u32)bare.size(), nullptr);
    ASSERT_NE(empty, nullptr);
    MapSoundDestroy(empty);
    EXPECT_EQ(MapSoundLoad(chunk.data(), (u32)chunk.size(), nullptr), nullptr);
}

TEST_F(MapSoundTest, NamesThatLeaveTheGameFoldersAreNotPlayed) {
    MapwSound chunk;
    chunk.names = {u"/etc/passwd", u"..\\secret.wav", u"c:\\x.wav", u"sub/../x.wav", u"amb/wind..wav"};
    for (uint16_t i = 0; i < 5; ++i)
        chunk.sources.push_back({i, 0xFFFF, 0, 0, 100, 100, 100});
    MapSound *sound = Load(chunk);
    ASSERT_NE(sound, nullptr);
    // Only the safe name reaches the sound system, which looks for it (and
    // finds no such file).
    SndLogCapture log;
    Update(sound, 0, 0);
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("Sound 'amb/wind..wav' not found"), std::string::npos) << lines;
    size_t asked = 0;
    for (size_t at = lines.find("not found"); at != std::string::npos; at = lines.find("not found", at + 1))
        ++asked;
    EXPECT_EQ(asked, 1u) << lines;
    MapSoundDestroy(sound);
}

TEST_F(MapSoundTest, MapLoadsTheChunkWithItsNames) {
    MapwMap map;
    map.fileName = u"sounds";
    MapwSound chunk;
    const std::u16string sea = File("sea.mp3");
    chunk.names = {sea};
    chunk.defaultMix = 0;
    map.chunks.push_back(MapwSoundEntry(chunk));
    const Bytes bloated = MapwWriteBloated(map);
    MsProgress progress;
    MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"sounds", 0, (u32)bloated.size(), bloated.data(), &progress);
    ASSERT_NE(loaded, nullptr);
    Update((MapSound *)loaded->sound, 0, 0);
    EXPECT_EQ(PlayingNow().count(sea), 1u);
    MapDataDestroy(loaded);
    EXPECT_EQ(PlayingNow().size(), 0u);

    map.chunks[0] = MapwSoundEntry(MapwSound{1});
    const Bytes old = MapwWriteBloated(map);
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"sounds", 0, (u32)old.size(), old.data(), &progress), nullptr);
}

} // namespace
