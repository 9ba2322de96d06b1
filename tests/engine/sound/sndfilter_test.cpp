// The level filter: windows of a millisecond of samples, the eased level
// with its bounds, the ring a reader follows 200 windows ahead of the
// writer, and whole samples only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/sound/sndfilter.h"

namespace {

WAVEFORMATEX Mono(u32 rate) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = rate * 2;
    return format;
}

struct FilterDeleter {
    void operator()(CSndFilter *filter) const { SndFilterRelease(filter); }
};
using Filter = std::unique_ptr<CSndFilter, FilterDeleter>;

CSndLevelFilter *Level(const Filter &filter) {
    return static_cast<CSndLevelFilter *>(filter.get());
}

Filter Make(u32 rate, u32 bytes) {
    Filter filter(SndFilterCreate(SND_FILTER_LEVEL));
    const WAVEFORMATEX format = Mono(rate);
    filter->Init(&format, bytes);
    return filter;
}

TEST(SndLevelFilter, WindowsAreAMillisecondOfValues) {
    const struct {
        u32 rate, window;
    } rows[] = {{22050, 22}, {44100, 44}, {8000, 8}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rate);
        Filter filter = Make(row.rate, 100000);
        EXPECT_EQ(Level(filter)->m_windowLength, row.window);
        // A window closes when the value after it arrives: 3 windows and one
        // value more write 3 levels.
        std::vector<i16> samples(3 * row.window + 1, 1000);
        filter->ProcessChain(samples.data(), (u32)samples.size() * 2);
        EXPECT_EQ(Level(filter)->m_write, 3u);
        EXPECT_EQ(Level(filter)->m_windowValues, 1u);
    }
}

// Full scale raises the level by at most 0.00009 more speed a window and
// never above 0.4; silence then lowers it by at most 0.00004 a window.
TEST(SndLevelFilter, LevelEasesWithinItsBounds) {
    Filter filter = Make(22050, 2000000);
    CSndLevelFilter *level = Level(filter);
    std::vector<i16> loud(22 * 400, -32768);
    filter->ProcessChain(loud.data(), (u32)loud.size() * 2);
    // Speed 0.00009 n after n windows, the level the sum of those.
    EXPECT_NEAR(level->m_ring[0], 0.00009f, 1e-9f);
    EXPECT_NEAR(level->m_ring[1], 0.00027f, 1e-8f);
    EXPECT_NEAR(level->m_ring[9], 0.00009f * 55, 1e-7f);
    float previous = 0.0f;
    for (u32 i = 0; i < 399; ++i) {
        EXPECT_LE(level->m_ring[i], 0.4f);
        EXPECT_GE(level->m_ring[i], previous);
        previous = level->m_ring[i];
    }
    EXPECT_EQ(level->m_ring[398], 0.4f) << "the ceiling is reached and kept";
    // Silence: the first quiet value closes the last loud window, then the
    // level falls from the ceiling at 0.00004 more each window.
    std::vector<i16> quiet(22 * 3 + 1, 0);
    filter->ProcessChain(quiet.data(), (u32)quiet.size() * 2);
    EXPECT_EQ(level->m_ring[399], 0.4f);
    EXPECT_NEAR(level->m_ring[400], 0.4f - 0.00004f, 1e-7f);
    EXPECT_NEAR(level->m_ring[401], 0.4f - 0.00004f * 3, 1e-7f);
    EXPECT_NEAR(level->m_ring[402], 0.4f - 0.00004f * 6, 1e-7f);
}

// Reading starts 200 windows in and moves `step` windows a read, never
// past the writer; with no step or no data the reader sees the level.
TEST(SndLevelFilter, ReaderFollowsTheRing) {
    Filter filter = Make(8000, 8000);
    CSndLevelFilter *level = Level(filter);
    EXPECT_EQ(filter->GetValue(), 0.0f) << "before any data: the level, 0";
    std::vector<i16> loud(8 * 300 + 1, 20000);
    filter->ProcessChain(loud.data(), (u32)loud.size() * 2);
    ASSERT_EQ(level->m_write, 300u);
    EXPECT_EQ(filter->GetValue(), level->m_level) << "step 0 reads the level";
    filter->SetStep(16);
    EXPECT_EQ(filter->GetValue(), level->m_ring[200]);
    EXPECT_EQ(level->m_read, 216u);
    EXPECT_EQ(filter->GetValue(), level->m_ring[216]);
    filter->SetStep(1000);
    EXPECT_EQ(filter->GetValue(), level->m_ring[232]);
    EXPECT_EQ(level->m_read, 300u) << "stopped at the writer";
    EXPECT_EQ(filter->GetValue(), 0.0f) << "nothing ahead";
    // A rewind reads the same envelope again.
    filter->ResetChain();
    filter->SetStep(1);
    EXPECT_EQ(filter->GetValue(), level->m_ring[200]);
}

// An odd byte count is whole samples and half of one: the half is not read
// (the block ends right at the end of its allocation, where a read of the
// next byte is caught).
TEST(SndLevelFilter, OddBytesReadWholeSamplesOnly) {
    Filter filter = Make(8000, 8000);
    const u32 bytes = 2 * 8 + 1; // one window and one byte
    std::unique_ptr<u8[]> block(new u8[bytes]);
    for (u32 i = 0; i < bytes; ++i)
        block[i] = 0x40;
    filter->ProcessChain(block.get(), bytes);
    EXPECT_EQ(Level(filter)->m_windowValues, 8u);
    EXPECT_EQ(Level(filter)->m_write, 0u) << "the window waits for its next value";
}

// A second stream of the same sound makes the ring again while levels are
// read: the reader starts over on the new ring.
TEST(SndLevelFilter, InitAgainStartsAFreshRing) {
    Filter filter = Make(8000, 8000);
    std::vector<i16> loud(8 * 250 + 1, 20000);
    filter->ProcessChain(loud.data(), (u32)loud.size() * 2);
    filter->SetStep(5);
    filter->GetValue();
    const WAVEFORMATEX format = Mono(8000);
    filter->Init(&format, 400);
    CSndLevelFilter *level = Level(filter);
    EXPECT_EQ(level->m_write, 0u);
    EXPECT_EQ(level->m_read, 200u);
    EXPECT_GT(level->m_count, 200u) << "room for the reader's start";
    EXPECT_EQ(filter->GetValue(), 0.0f);
}

TEST(SndLevelFilter, ReferencesKeepTheFilter) {
    CSndFilter *filter = SndFilterCreate(SND_FILTER_LEVEL);
    SndFilterAddRef(filter);
    EXPECT_EQ(filter->m_refCount.load(), 2);
    SndFilterRelease(filter);
    EXPECT_EQ(filter->m_refCount.load(), 1);
    SndFilterRelease(filter);
}

} // namespace
