// Sound categories: their ids, their limits under the load factor on the
// stepped clock, and the category and reverb files with the fixtures that
// show each rule (an eight-letter name, no "default", a missing file, values
// out of range, a reverb section giving only "DecayTime").
#include "tests/engine/sound/sound_fixture.h"

#include "base/rtl/file.h"

namespace sound_test {
namespace {

using SoundCategories = SoundWorld;

TEST_F(SoundCategories, IdsTable) {
    const struct {
        const char *name;
        u32 id;
    } rows[] = {
        {"default", 0xD2FA8D3F}, {"music", 0x300A2B5B}, {"Music", 0x30007130}, {"usic", 0x30007130},
        {"ui", 0x300000CB},      {"a", 0x30000000},     {"b", 0x30000001},     {"", 0x30000000},
        {"j", 0x30000009},       {"k", 0x30000009},     {"q", 0x3000000F},     {"v", 0x3000000F},
        {"x", 0x30000015},       {"z", 0x30000015},     {"abcdefgh", 0x66EDCC4B}, {"abcdefg", 0x66EDCC4B},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SoundCategoryMakeId(row.name), row.id) << row.name;
    EXPECT_EQ(SoundGetDefaultCategory(), SND_CATEGORY_DEFAULT);
    EXPECT_EQ(SoundGetMusicCategory(), SND_CATEGORY_MUSIC);
}

const char CATEGORIES[] = "[default]\r\n"
                          "MinSounds = 4\r\n"
                          "MaxSounds = 8\r\n"
                          "[music]\r\n"
                          "Volume = -300\r\n"
                          "Effects = -2000\r\n"
                          "MinSounds = 1\r\n"
                          "MaxSounds = 2\r\n"
                          "SoundType = 3\r\n"
                          "3DMode = 2\r\n"
                          "[footstep]\r\n"
                          "MaxSounds = 30\r\n"
                          "[quiet]\r\n"
                          "Mute = 1\r\n"
                          "[ui]\r\n"
                          "SoundType = 2\r\n";

// A category file: every key of a section, the defaults of the keys it does
// not give, an eight-letter name skipped with its line, the ids logged.
TEST_F(SoundCategories, CategoryFile) {
    SndLogCapture log;
    SoundLoadCategories(WriteFile("categories.ini", CATEGORIES).c_str());
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("Sound: Category name 'footstep' is longer than seven characters\n"), std::string::npos);
    EXPECT_NE(lines.find("Sound: Category 'music' is 0x300a2b5b\n"), std::string::npos) << lines;

    const SndCategory *music = SoundCategoryFind(SND_CATEGORY_MUSIC);
    EXPECT_STREQ(music->m_name, "music");
    EXPECT_EQ(music->m_volume, -300);
    EXPECT_EQ(music->m_effects, -2000);
    EXPECT_EQ(music->m_minimum, 1);
    EXPECT_EQ(music->m_maximum, 2);
    EXPECT_EQ(music->m_limit, 2);
    EXPECT_EQ(music->m_soundType, 3u);
    EXPECT_EQ(music->m_3dMode, 2u);
    const SndCategory *ui = SoundCategoryFind(SoundCategoryMakeId("ui"));
    EXPECT_EQ(ui->m_volume, 0);
    EXPECT_EQ(ui->m_effects, -10000);
    EXPECT_EQ(ui->m_minimum, 4);
    EXPECT_EQ(ui->m_maximum, 8);
    EXPECT_EQ(ui->m_soundType, 2u);
    EXPECT_EQ(SoundCategoryFind(SoundCategoryMakeId("quiet"))->m_limit, 0) << "muted";
    // "footstep" and "footste" would share an id: nothing was made.
    EXPECT_STREQ(SoundCategoryFind(SoundCategoryMakeId("footste"))->m_name, "default");
}

// Limits follow the load factor when they move by more than one; muted
// categories, and others than solo ones once a category is solo, allow
// nothing.
TEST_F(SoundCategories, LimitsOnTheSteppedClockTable) {
    // The sounds that load the system play on the mute device in a category
    // of their own with room for all of them.
    SoundLoadCategories(
        WriteFile("categories.ini", std::string(CATEGORIES) + "[load]\r\nMinSounds = 256\r\nMaxSounds = 256\r\n")
            .c_str());
    SoundSetDevicePref(SND_DEVICE_MUTE);
    SoundInitialize(1);
    SndCategory *def = SoundCategoryFind(SND_CATEGORY_DEFAULT);
    // 48 sounds of a limit of 44: the factor falls by 0.05 every 100 ms, by
    // a tenth of itself below 0.5, and stays once within 0.1 of 0.
    ASSERT_EQ(SoundGetVoiceLimit(), 44u);
    Hold(&m_held, 48, Tone("tone.mp3", 8), SoundCategoryMakeId("load"));
    const struct {
        u32 frame;
        float factor;
        i32 limit;
    } rows[] = {
        {2, 0.9f, 8},  {4, 0.8f, 8},        {6, 0.7f, 8},        {7, 0.65f, 8},      {8, 0.6f, 6},
        {10, 0.5f, 6}, {12, 0.405f, 6},     {23, 0.12709f, 6},   {24, 0.11438f, 4},  {26, 0.09265f, 4},
        {40, 0.09265f, 4},
    };
    u32 frame = 0;
    for (const auto &row : rows) {
        while (frame < row.frame) {
            Step(100);
            ++frame;
        }
        EXPECT_NEAR(SoundGetLoadFactor(), row.factor, 0.00001f) << row.frame;
        EXPECT_EQ(def->GetMaxSounds(), row.limit) << row.frame;
    }
    // Back up slowly, by 0.03 a second, until 4 + 4 x 0.375 rounds to 6,
    // two above.
    Hold(&m_held, 0, u"");
    u32 frames = 0;
    while (def->GetMaxSounds() == 4 && frames < 1000) {
        Step(200);
        ++frames;
    }
    EXPECT_EQ(def->GetMaxSounds(), 6);
    EXPECT_EQ(frames, 48u);
    EXPECT_NEAR(SoundGetLoadFactor(), 0.38065f, 0.00001f);

    SoundLoadCategories(WriteFile("solo.ini", "[ui]\r\nSolo = 1\r\n").c_str());
    Step(100);
    EXPECT_EQ(def->GetMaxSounds(), 0);
    EXPECT_GT(SoundCategoryFind(SoundCategoryMakeId("ui"))->GetMaxSounds(), 0);
    EXPECT_EQ(SoundCategoryFind(SND_CATEGORY_MUSIC)->GetMaxSounds(), 0);
}

// Without a category file every category is made on demand with the limits
// 4, 8 and 12; a file without "default" leaves the default category with
// no room at all; a failure names the file, an archive file by its id.
TEST_F(SoundCategories, MissingFileAndMissingDefaultTable) {
    char16_t archiveName[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(175192, archiveName);
    struct Row {
        const char *name;
        std::u16string file;
        const char *logged;
        i32 minimum, limit, maximum;
    };
    const Row rows[] = {
        {"missing file", Path("none.ini"), "Sound: Failed to load category init file ", 4, 8, 12},
        {"missing archive file", archiveName, "Sound: Failed to load category init file 0x02ac58\n", 4, 8, 12},
        {"no name", u"", nullptr, 4, 8, 12},
        {"no default", WriteFile("nodefault.ini", "[music]\r\nMaxSounds = 3\r\n"), nullptr, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SoundTestReset();
        SndLogCapture log;
        SoundLoadCategories(row.file.c_str());
        const std::string lines = log.Take();
        if (row.logged) {
            EXPECT_NE(lines.find(row.logged), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines.find("Failed"), std::string::npos) << lines;
        }
        const SndCategory *category = SoundCategoryFind(0x3000BEEF);
        EXPECT_EQ(category->m_id, SND_CATEGORY_DEFAULT);
        EXPECT_EQ(category->m_minimum, row.minimum);
        EXPECT_EQ(category->m_limit, row.limit);
        EXPECT_EQ(category->m_maximum, row.maximum);
        EXPECT_EQ(SoundCategoryGet(0x3000BEEF)->m_maximum, row.maximum);
    }
}

// Values out of range are logged and kept in range: the sound type and the
// 3-D mode become 0, the millibels and the sound counts their nearest
// bound. A later section of the same id replaces the earlier.
TEST_F(SoundCategories, ValuesOutOfRangeTable) {
    SndLogCapture log;
    SoundLoadCategories(WriteFile("odd.ini", "[odd]\r\n"
                                             "Volume = -30000\r\n"
                                             "Effects = 2147483647\r\n"
                                             "MinSounds = -5\r\n"
                                             "MaxSounds = 100000\r\n"
                                             "SoundType = 9\r\n"
                                             "3DMode = 3\r\n"
                                             "[odd]\r\n"
                                             "Volume = -40000\r\n"
                                             "[evil]\r\n"
                                             "3DMode = -1\r\n"
                                             "[evil]\r\n"
                                             "SoundType = 2\r\n"
                                             "[xray]\r\n"
                                             "MaxSounds = 3\r\n"
                                             "[zray]\r\n"
                                             "MaxSounds = 5\r\n")
                                .c_str());
    const SndCategory *odd = SoundCategoryFind(SoundCategoryMakeId("odd"));
    EXPECT_EQ(odd->m_volume, -10000);
    EXPECT_EQ(odd->m_effects, 10000);
    EXPECT_EQ(odd->m_minimum, 0);
    EXPECT_EQ(odd->m_maximum, 256);
    EXPECT_EQ(odd->m_soundType, 0u);
    EXPECT_EQ(odd->m_3dMode, 0u);
    const SndCategory *evil = SoundCategoryFind(SoundCategoryMakeId("evil"));
    EXPECT_EQ(evil->m_3dMode, 0u);
    EXPECT_EQ(evil->m_soundType, 2u) << "the profile merges a repeated section";
    // "xray" and "zray" share an id: the later section is the category.
    const SndCategory *ray = SoundCategoryFind(SoundCategoryMakeId("xray"));
    EXPECT_STREQ(ray->m_name, "zray");
    EXPECT_EQ(ray->m_maximum, 5);
    const std::string lines = log.Take();
    for (const char *line : {"Sound: Category 'odd' has SoundType 9 outside 0..4\n",
                             "Sound: Category 'odd' has 3DMode 3 outside 0..2\n",
                             "Sound: Category 'odd' has MaxSounds 100000 outside 0..256\n",
                             "Sound: Category 'evil' has 3DMode -1 outside 0..2\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << lines;
    // The limits stay computable under any load.
    for (u32 i = 0; i < 20; ++i)
        Step(100);
}

TEST_F(SoundCategories, ReverbFile) {
    const std::u16string file = WriteFile("reverb.ini", "[hall]\r\n"
                                                        "RoomEffect = -1000\r\n"
                                                        "RoomEffectHF = -500\r\n"
                                                        "RoomEffectLF = -200\r\n"
                                                        "RoomRolloffFactor = 0.5\r\n"
                                                        "DecayTime = 3.9\r\n"
                                                        "DecayHFRatio = 0.7\r\n"
                                                        "DecayLFRatio = 1.2\r\n"
                                                        "Reflections = -1230\r\n"
                                                        "ReflectionsDelay = 0.02\r\n"
                                                        "ReflectionsPan = 0.1, 0.2, 0.3\r\n"
                                                        "EchoTime = 0.2\r\n"
                                                        "EchoDepth = 0.4\r\n"
                                                        "ModulationDepth = 0.6\r\n"
                                                        "ModulationTime = 0.9\r\n"
                                                        "Reverb = -2\r\n"
                                                        "ReverbDelay = 0.03\r\n"
                                                        "ReverbPan = -0.1, -0.2, -0.3\r\n"
                                                        "EnvironmentDiffusion = 0.8\r\n"
                                                        "AirAbsorptionHF = -7.5\r\n"
                                                        "[cave]\r\n"
                                                        "DecayTime = 2.5\r\n");
    EXPECT_EQ(SoundLoadEax(file.c_str()), 1);
    ASSERT_EQ(SoundGetEnvironmentCount(), 2u);
    const SndEnvironment &hall = SoundGetEnvironment(0);
    const SndEnvironment expected = {-1000, -500, -200, 0.5f, 3.9f, 0.7f, 1.2f, -1230, 0.02f,
                                     {0.1f, 0.2f, 0.3f}, 0.2f, 0.4f, 0.9f, 0.6f, -2, 0.03f, {-0.1f, -0.2f, -0.3f},
                                     0.8f, -7.5f};
    EXPECT_EQ(memcmp(&hall, &expected, sizeof(expected)), 0);
    // The second section gets the generic room for all it does not name, not
    // the first section's values.
    SndEnvironment cave = SND_ENVIRONMENT_GENERIC;
    cave.m_decayTime = 2.5f;
    EXPECT_EQ(memcmp(&SoundGetEnvironment(1), &cave, sizeof(cave)), 0);

    // The reverb fader was set to full at once.
    EXPECT_EQ(SoundGetReverbFader().m_fading, 1);
    EXPECT_EQ(SoundGetReverbFader().m_to, 1.0f);

    // Without a name the list is what it was; a missing file logs and says 0;
    // shut-down forgets the environments.
    EXPECT_EQ(SoundLoadEax(nullptr), 1);
    SndLogCapture log;
    EXPECT_EQ(SoundLoadEax(Path("none.ini").c_str()), 0);
    EXPECT_NE(log.Take().find("Sound: Failed to load eax init file "), std::string::npos);
    SoundShutdown();
    EXPECT_EQ(SoundGetEnvironmentCount(), 0u);
    EXPECT_EQ(SoundLoadEax(u""), 0);
}

} // namespace
} // namespace sound_test
