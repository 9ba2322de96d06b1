// The decoded sound cache on the stepped clock, decoding inline on a device
// that keeps its sounds' data: one decode shared by the sounds of a file,
// separate entries for 2-D and 3-D uses, unique sounds, the byte budget and
// eviction, the files not worth decoding, and the files that fail.
#include "tests/engine/sound/sound_fixture.h"

#include "base/services/riff.h"
#include "tests/engine/sound/snd_data_device.h"

namespace sound_test {
namespace {

using Bytes = std::vector<u8>;

class SoundCache : public SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        StartOn(&m_device);
    }
    void TearDown() override {
        SoundWorld::TearDown();
        PlatformMemoryTotalSet(0);
    }
    u32 Made() const { return (u32)m_device.Made().size(); }

    SndDataDevice m_device;
};

// Two plays of a file one frame apart share one decode: the second waits for
// it and both start on duplicates of the one decoded sound.
TEST_F(SoundCache, SoundsOfAFileShareOneDecode) {
    const std::u16string file = Tone("a.mp3", 40);
    HSound first = SoundPlay(file.c_str(), SND_TYPE_UI);
    Step(0);
    HSound second = SoundPlay(file.c_str(), SND_TYPE_UI);
    EXPECT_LE(SoundGetStat(4), 1u);
    Settle();
    EXPECT_EQ(Made(), 1u);
    EXPECT_EQ(m_device.m_duplicates, 2u);
    EXPECT_EQ(SoundTestCountStarts(file.c_str()), 2u);
    EXPECT_EQ(SoundGetStat(3), 40u * 2304) << "the cache holds the decoded bytes once";
    // A third play later decodes nothing.
    HSound third = SoundPlay(file.c_str(), SND_TYPE_UI);
    Settle();
    EXPECT_EQ(Made(), 1u);
    EXPECT_EQ(SoundTestCountStarts(file.c_str()), 3u);
    for (HSound sound : {first, second, third})
        HandleRelease(sound);
}

// The same file played as a 2-D and as a 3-D sound makes two entries.
TEST_F(SoundCache, TwoDimensionalAndPositionedUsesAreApart) {
    const std::u16string file = Tone("a.mp3", 10);
    HSound flat = SoundPlay(file.c_str(), 0);
    HSound placed = SoundPlay3d(file.c_str(), 0, {10, 0, 0}, 0.0f);
    Settle();
    EXPECT_EQ(Made(), 2u);
    EXPECT_EQ(SoundIsPlaying(flat), 1);
    EXPECT_EQ(SoundIsPlaying(placed), 1);
    HandleRelease(flat);
    HandleRelease(placed);
}

// A unique sound makes nothing while its file has a sound; once that one
// ended it plays again, from the cached data.
TEST_F(SoundCache, UniqueSoundsWaitForTheirFileToBeFree) {
    const std::u16string file = Tone("a.mp3", 10); // 261 ms
    HSound first = SoundPlay(file.c_str(), SND_FLAG_UNIQUE);
    Settle();
    ASSERT_EQ(SoundIsPlaying(first), 1);
    HSound refused = SoundPlay(file.c_str(), SND_FLAG_UNIQUE);
    EXPECT_EQ(SoundIsPlaying(refused), 0) << "nothing was made";
    for (u32 i = 0; i < 5; ++i)
        Step(100);
    EXPECT_EQ(SoundIsPlaying(first), 0) << "ended";
    HSound again = SoundPlay(file.c_str(), SND_FLAG_UNIQUE);
    Settle();
    EXPECT_EQ(SoundIsPlaying(again), 1);
    EXPECT_EQ(Made(), 1u);
    for (HSound sound : {first, refused, again})
        HandleRelease(sound);
}

TEST_F(SoundCache, BudgetByMemoryTable) {
    const struct {
        u64 mib;
        u32 budget;
    } rows[] = {{256, 0x1000000}, {271, 0x1000000}, {272, 0x2000000}, {399, 0x2000000}, {400, 0x4000000},
                {16384, 0x4000000}};
    for (const auto &row : rows) {
        PlatformMemoryTotalSet(row.mib << 20);
        SndCacheSetBudget();
        EXPECT_EQ(SndCacheGetBudget(), row.budget) << row.mib;
    }
}

// On a machine of 256 MiB the budget is 16 MiB: a decoded entry of 20 MiB
// whose sounds have ended is destroyed in the next frame, one within the
// budget stays.
TEST_F(SoundCache, EntriesBeyondTheBudgetGoWhenUnused) {
    SoundTestReset();
    PlatformMemoryTotalSet(256ull << 20);
    StartOn(&m_device);
    Step(0);
    ASSERT_EQ(SndCacheGetBudget(), 0x1000000u);
    // A gapless loop of 3700 stereo frames (17 MB of PCM): decoded whole.
    const std::u16string big = WriteFile("big.mp3", mp3write::AmpWrap(mp3write::ToneStream(3700, 5, true, 5), 1, 1));
    const std::u16string small = Tone("small.mp3", 10);
    HSound loop = SoundPlay(big.c_str(), SND_FLAG_LOOPING);
    HSound shot = SoundPlay(small.c_str(), 0);
    Settle();
    ASSERT_EQ(SoundIsPlaying(loop), 1);
    EXPECT_EQ(SoundGetStat(3), (3700u * 4608 - 4) + 10u * 2304);
    Step(0);
    EXPECT_EQ(Made(), 2u) << "in use, the big entry stays";
    HandleRelease(loop); // a loop ends with its handle
    EXPECT_EQ(m_device.Living(), 3u) << "its decoded sound is still cached";
    // The entry goes at the next frame; its device sound once the reaper
    // has freed the decode that made it too.
    Step(SND_DECODE_STREAM_PERIOD_MS);
    EXPECT_EQ(SoundGetStat(3), 10u * 2304);
    EXPECT_EQ(m_device.Living(), 2u);
    HandleRelease(shot);
}

// A one-shot of type 0, 1 or 2 is not decoded while its type is silent or
// the decoder has its quality's number of whole-file decodes; its sound ends
// at once, and its file is tried again when it is next played. Loops and
// types 3 and 4 are decoded whatever the load.
TEST_F(SoundCache, FilesNotWorthDecodingTable) {
    SoundSetQuality(0); // 6 whole-file decodes make the decoder busy
    struct Row {
        const char *name;
        u32 flags;
        bool silent, busy;
        bool plays;
    } rows[] = {
        {"an effect", SND_TYPE_EFFECT, false, false, true},
        {"an effect of a silent type", SND_TYPE_EFFECT, true, false, false},
        {"a looping effect of a silent type", SND_TYPE_EFFECT | SND_FLAG_LOOPING, true, false, true},
        {"an effect while the decoder is busy", SND_TYPE_EFFECT, false, true, false},
        {"an interface sound while the decoder is busy", SND_TYPE_UI, false, true, false},
        {"music while the decoder is busy", SND_TYPE_MUSIC, false, true, true},
        {"a voice while the decoder is busy", SND_TYPE_DIALOG, false, true, true},
    };
    u32 n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SoundSetTypeVolume(SND_TYPE_EFFECT, row.silent ? 0.0f : 1.0f);
        std::vector<HSound> busy;
        if (row.busy) {
            // Decoded tasks stay in existence until the reaper frees them,
            // which the frozen clock does not let it do.
            for (u32 i = 0; i < 6; ++i)
                busy.push_back(SoundPlay(Tone(("busy" + std::to_string(n++) + ".mp3").c_str(), 4).c_str(),
                                         SND_TYPE_MUSIC));
            Settle();
            ASSERT_EQ(SoundGetStat(4), 6u);
        }
        const std::u16string file = Tone(("file" + std::to_string(n++) + ".mp3").c_str(), 4);
        HSound sound = SoundPlay(file.c_str(), row.flags);
        Settle();
        EXPECT_EQ(SoundIsPlaying(sound), row.plays ? 1 : 0);
        HandleRelease(sound);
        for (HSound b : busy)
            HandleRelease(b);
        Step(200); // the reaper frees the decodes
        ASSERT_EQ(SoundGetStat(4), 0u);
        if (!row.plays) {
            // No longer silent or busy: the same file plays now.
            SoundSetTypeVolume(SND_TYPE_EFFECT, 1.0f);
            HSound retry = SoundPlay(file.c_str(), row.flags);
            Settle();
            EXPECT_EQ(SoundIsPlaying(retry), 1) << "tried again";
            HandleRelease(retry);
        }
        Step(1000);
    }
}

// A file that is missing is logged, by its name or, for an archive file, by
// its id; a file that decodes to nothing and a sound script (which this
// build does not run) make invalid entries. Their sounds end at once.
TEST_F(SoundCache, FilesThatFailTable) {
    char16_t archiveName[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(0x1234, archiveName);
    HRiff script = RiffCreate(8);
    CArray<u8> scriptBytes;
    RiffSerialize(script, &scriptBytes);
    HandleRelease(script);
    const struct {
        const char *name;
        std::u16string file;
        const char *logged;
    } rows[] = {
        {"a missing archive file", archiveName, "Sound '0x001234' not found"},
        {"a missing disk file", Path("gone.mp3"), "gone.mp3' not found"},
        {"not MP3", WriteFile("noise.mp3", std::string(3000, 'x')), nullptr},
        {"a sound script", WriteFile("script.mp3", Bytes(scriptBytes.m_data, scriptBytes.m_data + scriptBytes.m_count)),
         nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SndLogCapture log;
        HSound sound = SoundPlay(row.file.c_str(), SND_TYPE_MUSIC);
        for (u32 i = 0; i < 5000 && SoundIsPlaying(sound); ++i) {
            Step(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(SoundIsPlaying(sound), 0);
        HandleRelease(sound);
        const std::string lines = log.Take();
        if (row.logged) {
            EXPECT_NE(lines.find(row.logged), std::string::npos) << lines;
        }
        // The entry stays invalid: the next sound of the file ends too, and
        // nothing is read or logged again.
        HSound again = SoundPlay(row.file.c_str(), SND_TYPE_MUSIC);
        Step(0);
        EXPECT_EQ(SoundIsPlaying(again), 0);
        HandleRelease(again);
        EXPECT_EQ(log.Take(), "");
    }
    EXPECT_EQ(Made(), 0u);
}

// A device that refuses a duplicate: the entry gives up its decoded data
// and its bytes, the sound does not start, and the next one finds nothing.
TEST_F(SoundCache, RefusedDuplicateGivesTheDataUp) {
    const std::u16string file = Tone("a.mp3", 10);
    m_device.m_refuseDuplicate = true;
    HSound first = SoundPlay(file.c_str(), SND_TYPE_MUSIC);
    for (u32 i = 0; i < 5000 && SoundIsPlaying(first); ++i) {
        Step(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SoundIsPlaying(first), 0);
    EXPECT_EQ(SoundGetStat(3), 0u);
    Step(SND_DECODE_STREAM_PERIOD_MS); // the reaper frees the decode and its reference
    EXPECT_EQ(m_device.Living(), 0u);
    m_device.m_refuseDuplicate = false;
    HSound second = SoundPlay(file.c_str(), SND_TYPE_MUSIC);
    Step(0);
    EXPECT_EQ(SoundIsPlaying(second), 0);
    HandleRelease(first);
    HandleRelease(second);
}

} // namespace
} // namespace sound_test
