// Agent sounds on the mute device, with the files they play stored as short
// tones: the hit-rate window and its crowd, the struck material's file by
// weapon kind, footsteps by ground and boots, armour rustle by sound
// quality, and the values the sound scripts of hits, clashes and whooshes
// receive (scripts that copy them into the sound system's value table).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/rtl/random.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tests/vx/agentview/av_sounds.h"
#include "tools/sndscript/sndscript_asm.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avtrigger.h"
#include "tests/support/mission_state.h"

namespace avsound_test {

using av_test::AvHeard;
using av_test::AvModelFixture;
using av_test::AvSoundRecorder;

constexpr MathVec3 AT = {100, 200, -30};

// Files of the hit table and the others the tests meet.
constexpr u32 KIND1_FILES[10] = {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839};
constexpr u32 KIND3_BIT_0X08 = 78986;
constexpr u32 CROWD_KIND2 = 78952;
constexpr u32 RUSTLE_STILL_0X20 = 230139;
constexpr u32 RUSTLE_STILL_0X02 = 230040;
constexpr u32 WHOOSH = 301114;
constexpr u32 CLASH = 276806;

// Footstep keys run from the first in steps of 0x8A.
u32 FootstepKey(u32 tile, u32 material, u32 foot) {
    return 0x3634ECB9 + 0x8A * ((tile - 1) * 20 + (material - 1) * 2 + foot);
}

class AgentSound : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        m_sounds = std::make_unique<AvSoundRecorder>();
        std::vector<u32> files(std::begin(KIND1_FILES), std::end(KIND1_FILES));
        for (u32 id : {KIND3_BIT_0X08, CROWD_KIND2, RUSTLE_STILL_0X20, RUSTLE_STILL_0X02, 111858u, 78343u, 230194u})
            files.push_back(id);
        for (u32 id : files)
            Store(id, 0, mp3write::ToneStream(2, id));
        AvTriggerResetClock();
        AvSoundInit();
        RandomSeed(3, 5);
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        AvSoundShutdown();
        m_sounds.reset();
        AvModelFixture::TearDown();
    }

    // A model listing the files under sound ids.
    HModel ModelWithSounds(u32 fileId, const std::vector<std::pair<u32, u32>> &sounds) {
        MwCharacterDesc desc = Figure({Seq(0x33e46f23, 'u', 1)});
        desc.sounds.clear();
        for (const auto &[soundId, file] : sounds) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(file, name);
            desc.sounds.push_back({soundId, name});
            Store(file, 0, mp3write::ToneStream(2, file));
        }
        const MwModel model = MwCharacterModel(desc);
        Store(fileId, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
        Store(fileId, MDL_STREAM_COLLISION, MwWriteCollision(model));
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(fileId, name);
        HModel made = ModelCreateEx(name, &AT, MODEL_CREATE_NO_SOUNDS, nullptr);
        m_models.push_back(made);
        return made;
    }
    // A script under the file id that copies each of its own values (by
    // key) into the sound system's value table under key + 1.
    void StoreValueScript(u32 fileId, std::initializer_list<u32> keys) {
        std::string text;
        for (u32 key : keys)
            text += "push " + std::to_string((i32)key) + "\nget_local_value\npush " + std::to_string((i32)(key + 1)) +
                    "\nset_value\n";
        std::string error;
        const std::vector<uint8_t> file = SsAssembleFile(text + "end", &error);
        ASSERT_FALSE(file.empty()) << error;
        Store(fileId, 0, file);
    }
    // Sound frames until no sound waits for its file (the archive reads on
    // the file system's threads) and the scripts have run.
    static void Settle() {
        for (u32 i = 0; i < 5000; ++i) {
            SoundUpdate();
            bool waiting = false;
            for (const SoundTestSound &sound : SndLiveSounds())
                waiting = waiting || !sound.started;
            if (!waiting)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SoundUpdate();
    }
    // Counts the sounds made since the last look by file and ends them (a
    // category plays only so many at once).
    void Collect() {
        for (const AvHeard &h : m_sounds->TakeAndStop())
            ++m_tally[h.fileId];
    }
    // The files of the sounds made since the last look, by count.
    std::map<u32, u32> Heard() {
        Collect();
        std::map<u32, u32> files;
        files.swap(m_tally);
        return files;
    }
    u32 Hits(u32 n, u32 kind, u32 mask, u32 *crowds) {
        for (u32 i = 0; i < n; ++i) {
            AvSoundPlayHit(nullptr, kind, mask, AT, 0, false, false, false);
            Collect();
        }
        std::map<u32, u32> heard = Heard();
        *crowds = heard[CROWD_KIND2];
        return heard[KIND1_FILES[3]] + heard[78343];
    }

    std::unique_ptr<AvSoundRecorder> m_sounds;
    std::map<u32, u32> m_tally;
    std::vector<HModel> m_models;
};

// The window counts hits of the last 4.5 to 6 s; past 15 of them each hit
// adds the crowd with one chance in six, never before.
TEST_F(AgentSound, TheSixteenthHitOfTheWindowCanBringTheCrowd) {
    u32 crowds = 0;
    // Kind 2 on material 0x8 (78343), each hit heard.
    EXPECT_EQ(Hits(15, 2, 0x8, &crowds), 15u);
    EXPECT_EQ(crowds, 0u) << "fifteen hits are no busy fight";
    EXPECT_EQ(Hits(600, 2, 0x8, &crowds), 600u);
    EXPECT_GT(crowds, 70u);
    EXPECT_LT(crowds, 130u);

    struct Row {
        double pause; // after 15 hits, before the next 15
        bool busy;
    };
    // 5.9 s later the first bucket is still in the window; at 6 s it has
    // left it; at 12 s everything goes at once.
    for (const Row row : {Row{4.4, true}, Row{5.9, true}, Row{6.0, false}, Row{12.0, false}, Row{30.0, false}}) {
        SCOPED_TRACE(row.pause);
        AvTriggerUpdate(60.0f);
        Hits(15, 2, 0x8, &crowds);
        AvTriggerUpdate((float)row.pause);
        Hits(15, 2, 0x8, &crowds);
        if (row.busy)
            EXPECT_GT(crowds, 0u);
        else
            EXPECT_EQ(crowds, 0u);
    }
    // A kind without a crowd file never has one.
    AvTriggerUpdate(60.0f);
    Hits(100, 1, 0x8, &crowds);
    EXPECT_EQ(crowds, 0u);
}

TEST_F(AgentSound, TheStruckMaterialChoosesTheFile) {
    // One bit always sounds as that bit; 0x200 as 0x040.
    for (u32 bit = 0; bit < 10; ++bit) {
        SCOPED_TRACE(bit);
        for (u32 i = 0; i < 5; ++i) {
            AvSoundPlayHit(nullptr, 1, 1u << bit, AT, 0, false, false, false);
            Collect();
        }
        EXPECT_EQ(Heard(), (std::map<u32, u32>{{KIND1_FILES[bit], 5}}));
    }
    // Three bits: each about a third of the time.
    for (u32 i = 0; i < 3000; ++i) {
        AvSoundPlayHit(nullptr, 1, 0x1 | 0x8 | 0x100, AT, 0, false, false, false);
        Collect();
    }
    const std::map<u32, u32> three = Heard();
    EXPECT_EQ(three.size(), 3u);
    for (u32 file : {KIND1_FILES[0], KIND1_FILES[3], KIND1_FILES[8]}) {
        EXPECT_GT(three.at(file), 900u) << file;
        EXPECT_LT(three.at(file), 1100u) << file;
    }

    // Kinds without rows take their default; kind 0 the striking model's
    // sound for the bit, in turn, then kind 3's file.
    AvSoundPlayHit(nullptr, 8, 0x4, AT, 0, false, false, false);
    EXPECT_EQ(Heard(), (std::map<u32, u32>{{111858, 1}}));
    AvSoundPlayHit(nullptr, 0, 0x8, AT, 0, false, false, false);
    EXPECT_EQ(Heard(), (std::map<u32, u32>{{KIND3_BIT_0X08, 1}}));
    HModel second = ModelWithSounds(410000, {{0x4C0EC2AB, 410001}});
    AvSoundPlayHit(second, 0, 0x8, AT, 0, false, false, false);
    EXPECT_EQ(Heard(), (std::map<u32, u32>{{410001, 1}})) << "the second id of bit 3";
    HModel both = ModelWithSounds(410010, {{0x32F8E42D, 410011}, {0x4C0EC2AB, 410012}, {0x371374D6, 410013}});
    AvSoundPlayHit(both, 0, 0x8, AT, 0, false, false, false);
    AvSoundPlayHit(both, 0, 0x2, AT, 0, false, false, false);
    EXPECT_EQ(Heard(), (std::map<u32, u32>{{410011, 1}, {410013, 1}})) << "the first id, then the generic one";
    // The focus's own hit ranks higher; the range is the caller's.
    AvSoundPlayHit(nullptr, 1, 0x1, AT, 2000.0f, true, false, true);
    const std::vector<AvHeard> own = m_sounds->Take();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own[0].flags & SND_FLAG_PRIORITY);
    EXPECT_FLOAT_EQ(own[0].range, 2000.0f);
    EXPECT_EQ(own[0].position.x, AT.x);
}

TEST_F(AgentSound, FootstepsByGroundAndBoots) {
    // Tile types 1, 5 and 12 for boots of material 2, both feet.
    std::vector<std::pair<u32, u32>> keys;
    for (u32 tile : {1u, 5u, 12u})
        for (u32 foot = 0; foot < 2; ++foot)
            keys.push_back({FootstepKey(tile, 2, foot), 420000 + tile * 2 + foot});
    keys.push_back({FootstepKey(12, 10, 1), 420100}); // the last key
    HModel model = ModelWithSounds(419000, keys);
    struct Row {
        u32 foot, material, tile;
        u32 file; // 0 none
    };
    const Row rows[] = {
        {0, 2, 1, 420002}, {1, 2, 1, 420003}, {0, 2, 5, 420010}, {1, 2, 12, 420025},
        {0, 0, 5, 420010}, // material 0 sounds as 2
        {1, 0, 12, 420025}, {1, 10, 12, 420100},
        {0, 3, 5, 0},  // boots the model has no sound for
        {0, 11, 12, 0}, // past the 240 keys
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.foot << " " << row.material << " " << row.tile);
        AvSoundPlayFootstep(model, row.foot, row.material, row.tile, AT, false);
        const std::map<u32, u32> heard = Heard();
        if (row.file)
            EXPECT_EQ(heard, (std::map<u32, u32>{{row.file, 1}}));
        else
            EXPECT_TRUE(heard.empty());
    }
    AvSoundPlayFootstep(nullptr, 0, 2, 1, AT, false);
    EXPECT_TRUE(Heard().empty()) << "no model, no step";
}

TEST_F(AgentSound, RustleNeedsTheSoundQualityAndAMatchingArmourBit) {
    struct Row {
        i32 quality;
        u32 kind, bits;
        bool own;
        u32 file; // 0 none
    };
    const Row rows[] = {
        {2, 0, 0x22, false, RUSTLE_STILL_0X20}, // the first matching bit wins
        {2, 0, 0x42, false, RUSTLE_STILL_0X02}, {2, 0, 0x1, false, 0},
        {1, 0, 0x20, true, RUSTLE_STILL_0X20},  {1, 0, 0x20, false, 0}, // others need quality 2
        {0, 0, 0x20, true, 0},                  {2, 2, 0x20, true, 0},  // kinds 0 and 1 only
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.quality << " " << row.kind << " " << row.bits << " " << row.own);
        SoundSetQuality(row.quality);
        AvSoundPlayRustle(row.kind, row.bits, AT, row.own);
        const std::map<u32, u32> heard = Heard();
        if (row.file)
            EXPECT_EQ(heard, (std::map<u32, u32>{{row.file, 1}}));
        else
            EXPECT_TRUE(heard.empty());
    }
}

// The scripts of hits, clashes and whooshes get their values before they
// run.
TEST_F(AgentSound, ScriptsReceiveTheirValues) {
    const u32 critical = 0xD2064289, final = 0xD204D98E;
    StoreValueScript(KIND1_FILES[0], {critical, final});
    AvSoundPlayHit(nullptr, 1, 0x1, AT, 0, true, false, false);
    Settle();
    EXPECT_EQ(SoundGetValue(critical + 1), 1);
    EXPECT_EQ(SoundGetValue(final + 1), 0);
    AvSoundPlayHit(nullptr, 1, 0x1, AT, 0, false, true, false);
    Settle();
    EXPECT_EQ(SoundGetValue(critical + 1), 0);
    EXPECT_EQ(SoundGetValue(final + 1), 1);

    const u32 weapon = 0x590BA63D, result = 0x590BC47E, material = 0x590BC668;
    StoreValueScript(CLASH, {weapon, result, material});
    AvSoundPlayClash(4, 0x30, 2, AT, false);
    Settle();
    EXPECT_EQ(SoundGetValue(weapon + 1), 4);
    EXPECT_EQ(SoundGetValue(result + 1), 2);
    EXPECT_EQ(SoundGetValue(material + 1), 5) << "the highest bit of 0x30";

    // The whoosh waits the flight less 0.22 s, at least 100 ms, near the
    // end of the flight.
    const u32 delay = 0xF604410C;
    StoreValueScript(WHOOSH, {delay});
    const MathVec3 from = {0, 0, 0}, to = {1000, -500, 100};
    m_sounds->Take();
    for (const auto &[flight, ms] : std::map<float, i32>{{0.25f, 100}, {0.3f, 100}, {0.5f, 280}, {1.0f, 780}}) {
        SCOPED_TRACE(flight);
        AvSoundPlayWhoosh(flight, from, to, true);
        const std::vector<AvHeard> heard = m_sounds->Take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_FLOAT_EQ(heard[0].position.x, 900);
        EXPECT_FLOAT_EQ(heard[0].position.y, -450);
        EXPECT_FLOAT_EQ(heard[0].position.z, 90);
        EXPECT_TRUE(heard[0].flags & SND_FLAG_PRIORITY);
        Settle();
        EXPECT_EQ(SoundGetValue(delay + 1), ms);
    }
}

TEST_F(AgentSound, ModelSoundsEffectsAndItemKinds) {
    HModel model = ModelWithSounds(430000, {{0x3282286F, 430001}, {0x3282286F, 430002}, {0x300F0AA8, 430003}});
    for (u32 i = 0; i < 40; ++i) {
        EXPECT_EQ(AvSoundPlayModelSound(model, AV_SOUND_EVENT_SWING, AT, false), nullptr) << "forgotten";
        Collect();
    }
    const std::map<u32, u32> swings = Heard();
    EXPECT_EQ(swings.size(), 2u) << "either of the event's files";
    EXPECT_EQ(swings.at(430001) + swings.at(430002), 40u);
    AvSoundPlayModelSound(model, AV_SOUND_EVENT_IMPACT, AT, false);
    AvSoundPlayModelSound(model, AV_SOUND_EVENT_HURT, AT, false);
    AvSoundPlayModelSound(nullptr, AV_SOUND_EVENT_IMPACT, AT, false);
    EXPECT_EQ(Heard(), (std::map<u32, u32>{{430003, 1}}));
    EXPECT_EQ(AvSoundPickModelSound(model, 0x12345678), nullptr);

    AvSoundPlayEffect(0, AT, true);
    EXPECT_EQ(Heard(), (std::map<u32, u32>{{230194, 1}}));

    const std::map<u32, u32> kinds = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {13, 10},
                                      {8, 14}, {11, 11}, {0, 3}, {12, 3}, {36, 3}};
    for (const auto &[type, kind] : kinds)
        EXPECT_EQ(AvSoundKindOfItemType(type), kind) << type;
}

} // namespace avsound_test

namespace avsound_test {

// A character's footsteps by the ground under it: plain ground (and no
// ground at all) is tile type 1, water 8, deep water 9, a plane without a
// surface 3; on the one map whose water is walked on as ground, water
// sounds as ground.
class CharFootstep : public AvModelFixture {
protected:
    static constexpr u32 PLAYER = 4, MONSTER = 11;
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter({Seq(0x33e46f23, 'u', 2)});
        MwCharacterDesc desc = Figure({Seq(0x33e46f23, 'u', 2)});
        for (u32 tile : {1u, 3u, 8u, 9u})
            for (u32 foot = 0; foot < 2; ++foot) {
                char16_t name[ARCHIVE_FILE_NAME_CHARS];
                FormatArchiveFileId(440000 + tile * 2 + foot, name);
                desc.sounds.push_back({FootstepKey(tile, 2, foot), name});
                Store(440000 + tile * 2 + foot, 0, mp3write::ToneStream(2, tile));
            }
        const MwModel model = MwCharacterModel(desc);
        Store(MONSTER_MODEL_FILE, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
        Store(MONSTER_MODEL_FILE, MDL_STREAM_COLLISION, MwWriteCollision(model));
        m_sounds = std::make_unique<AvSoundRecorder>();
    }
    void TearDown() override {
        m_sounds.reset();
        AvModelFixture::TearDown();
    }
    CCharView *Start(i32 mapId) {
        MissionStateSetMap(mapId, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        m_name = TextEncodeId(555);
        CharCliOnMonsterClass(0, look, m_name.c_str());
        EXPECT_EQ(Create(MONSTER, CHAR_CLASS_MONSTER_BASE, 120, 500), 1u);
        CCharView *view = View(MONSTER);
        for (u32 i = 0; i < 5000 && !ModelIsBuilt(view->m_model); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(ModelIsBuilt(view->m_model));
        return view;
    }
    // The files the view's footstep of the foot plays, standing as it is.
    std::vector<u32> Step(CCharView *view, u32 foot) {
        m_sounds->Take();
        view->AddTrigger(0, CHAR_TRIGGER_FOOTSTEP, foot, nullptr);
        AvTriggerUpdate(0.001f);
        std::vector<u32> files;
        for (const AvHeard &h : m_sounds->Take())
            files.push_back(h.fileId);
        return files;
    }

    std::unique_ptr<AvSoundRecorder> m_sounds;
    std::u16string m_name;
};

TEST_F(CharFootstep, TheGroundChoosesTheStep) {
    CCharView *view = Start(7);
    struct Row {
        const char *what;
        u32 flags, plane, foot;
        u32 tile;
    };
    const Row rows[] = {
        {"no ground under it", 0, 0, 0, 1},
        {"the other foot", 0, 0, 1, 1},
        {"water", CHAR_VIEW_IN_WATER, 0, 0, 8},
        {"deep water", CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER, 0, 1, 9},
        {"a plane without a surface", 0, 1, 0, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        view->m_viewFlags = (view->m_viewFlags & ~(CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER)) | row.flags;
        view->m_plane = row.plane;
        EXPECT_EQ(Step(view, row.foot), std::vector<u32>{440000 + row.tile * 2 + row.foot});
    }
}

TEST_F(CharFootstep, OnTheMapOfDryWaterWaterIsGround) {
    CCharView *view = Start(677);
    view->m_viewFlags |= CHAR_VIEW_IN_WATER;
    EXPECT_EQ(Step(view, 0), std::vector<u32>{440002});
}

} // namespace avsound_test
