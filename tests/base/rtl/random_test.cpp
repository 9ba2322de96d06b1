/*
 * Covers two random generators: a two-word one kept in a slot of the current context, and a small
 * multiplicative one whose state the caller owns. The RandomTest fixture gives each test a new
 * context, so its sequence starts from the default seeds and every run draws the same numbers.
 * Tests reach into the slot record to check or force the state, then draw through the public
 * functions that work on the current context. The default context and a context without records
 * are tested outside the fixture.
 */
#include "base/rtl/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/rtl/prop.h"

namespace {

// Expected values were worked out from the generators' recurrences by hand
// and with a short independent script.
constexpr u32 DEFAULT_FIRST[] = {0x30ED45A2, 0x8AF31F06, 0xF0696900, 0xBCF1D885};

// Runs each test inside a fresh context of its own.
class RandomTest : public testing::Test {
protected:
    // Flags of 0 ask for records, so creating the context also creates its generator. It must then
    // be made current, because RandomGet and RandomSeed take no context argument.
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The context stops being current before it is destroyed.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Reads the slot of the test's own context directly, so it gives the same generator even while
    // another context is current.
    RandomGenerator *Generator() { return (RandomGenerator *)m_context->slots[PROP_SLOT_RANDOM]; }

    PropContext *m_context = nullptr;
};

TEST_F(RandomTest, NewContextAndDefaultSeedsGiveTheSameSequence) {
    RandomGenerator *gen = Generator();
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(gen->seed1, 0x1F123BB5u);
    EXPECT_EQ(gen->seed2, 0x159A55E5u);
    EXPECT_EQ(gen->w, 0x1F123BB5u);
    EXPECT_EQ(gen->z, 0x159A55E5u);
    for (u32 expect : DEFAULT_FIRST)
        EXPECT_EQ(RandomGet(), expect);

    // Seeds of 0 select the defaults.
    const u32 seeds[][2] = {{0, 0}, {0x1F123BB5, 0x159A55E5}, {0, 0x159A55E5}, {0x1F123BB5, 0}};
    // Each seed is replaced on its own, so a 0 paired with an explicit default gives the same
    // sequence as two zeros.
    for (const auto &seed : seeds) {
        RandomSeed(seed[0], seed[1]);
        for (u32 expect : DEFAULT_FIRST)
            EXPECT_EQ(RandomGet(), expect) << seed[0] << " " << seed[1];
    }

    RandomSeed(1, 2);
    EXPECT_EQ(gen->seed1, 1u);
    EXPECT_EQ(gen->seed2, 2u);
    EXPECT_EQ(gen->w, 1u);
    EXPECT_EQ(gen->z, 2u);
    // Worked through: z = 36969 * 2 = 0x120D2 and w = 18000 * 1 = 0x4650, and (z << 16) + w keeps
    // the low 32 bits, 0x20D24650.
    EXPECT_EQ(RandomGet(), 0x20D24650u);
    EXPECT_EQ(RandomGet(), 0xA972D900u);
    EXPECT_EQ(RandomGet(), 0x9277E34Fu);
}

TEST_F(RandomTest, ZeroStatesRestartFromTheDefaults) {
    Generator()->w = 0;
    Generator()->z = 0;
    // z and w both step to 0 and are replaced: (0x159A55E5 << 16) + 0x1F123BB5.
    EXPECT_EQ(RandomGet(), 0x74F73BB5u);
    EXPECT_EQ(Generator()->z, 0x159A55E5u);
    EXPECT_EQ(Generator()->w, 0x1F123BB5u);
}

TEST_F(RandomTest, ContextsKeepSeparateGenerators) {
    PropContext *other = PropContextCreate(0);
    RandomSeed(77, 99);
    PropContextSet(other);
    RandomSeed(77, 99);
    // The draws alternate between two equally seeded contexts. With a shared state the second draw
    // would continue the sequence instead of repeating the value.
    for (int i = 0; i < 50; ++i) {
        PropContextSet(m_context);
        u32 mine = RandomGet();
        PropContextSet(other);
        EXPECT_EQ(RandomGet(), mine) << "draw " << i;
    }
    // Drawing in one leaves the other where it was.
    RandomGet();
    RandomGet();
    PropContextSet(m_context);
    // This is draw 51 of one context, while the other has made two extra draws and is about to
    // make its 53rd.
    u32 mine = RandomGet();
    PropContextSet(other);
    EXPECT_NE(RandomGet(), mine);
    PropContextSet(m_context);
    PropContextDestroy(other);
}

TEST(RandomDefaultContextTest, ThreadWithoutContextDrawsFromTheStaticGenerator) {
    ASSERT_TRUE(PropIsDefault());
    RandomGenerator *shared = (RandomGenerator *)PropContextGetSlot(PROP_SLOT_RANDOM);
    ASSERT_NE(shared, nullptr);
    u32 first = 0;
    RandomGenerator *seen = nullptr;
    std::thread([&] {
        seen = (RandomGenerator *)PropContextGetSlot(PROP_SLOT_RANDOM);
        // Seeding on the other thread puts the shared generator at a known start. That thread
        // takes the first value, so this one must get the second.
        RandomSeed(0, 0);
        first = RandomGet();
    }).join();
    EXPECT_EQ(seen, shared);
    EXPECT_EQ(first, DEFAULT_FIRST[0]);
    EXPECT_EQ(RandomGet(), DEFAULT_FIRST[1]) << "one generator shared by every thread without a context";

    // The exit-time loop over the default context leaves the static record alone.
    EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
}

TEST_F(RandomTest, RangesStayInBounds) {
    EXPECT_EQ(RandomGetRange(10, 20), 10 + DEFAULT_FIRST[0] % 10); // 16
    bool seen[10] = {};
    // The fixture's fixed seeds make these 2000 draws the same in every run, so the check that all
    // ten values occur cannot fail by chance.
    for (int i = 0; i < 2000; ++i) {
        u32 v = RandomGetRange(10, 20);
        ASSERT_GE(v, 10u);
        ASSERT_LT(v, 20u);
        seen[v - 10] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
    // The upper bound is exclusive: a range of width 1 has a single result, and an empty range is
    // refused.
    EXPECT_EQ(RandomGetRange(5, 6), 5u);
    EXPECT_EXIT(RandomGetRange(4, 4), testing::ExitedWithCode(1), "max > min");
}

TEST_F(RandomTest, FloatsStayBelowOne) {
    // The first draw 0x30ED45A2 is 820856226, and divided by 2^32 that gives 0.19112048.
    EXPECT_FLOAT_EQ(RandomGetFloat(), 0.19112048f);
    for (int i = 0; i < 200000; ++i) {
        float f = RandomGetFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
    // The largest step value, 0xFFFFFFFF, gives the largest float below 1.
    Generator()->w = 0xFFFF0000;
    Generator()->z = 0xFFFF0000;
    EXPECT_EQ(RandomGetFloat(), 0.99999994f);

    RandomSeed(0, 0);
    EXPECT_FLOAT_EQ(RandomGetFloatRange(-2, 2), -2 + 0.19112048f * 4);
    for (int i = 0; i < 1000; ++i) {
        float f = RandomGetFloatRange(3, 5);
        ASSERT_GE(f, 3.0f);
        ASSERT_LT(f, 5.0f);
    }
}

TEST(RandomContextDeathTest, ContextWithoutGeneratorFails) {
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_NO_RECORDS));
            RandomGet();
        },
        testing::ExitedWithCode(1), "failed: context,");
}

TEST(RandomLcgTest, SequencesFromKnownSeeds) {
    RandomLcg lcg;
    // A seed of 0 would keep a purely multiplicative generator at 0 forever, so a fixed nonzero
    // seed takes its place.
    RandomLcgSeed(&lcg, 0);
    EXPECT_EQ(lcg.seed, 123459876u);
    EXPECT_EQ(lcg.state, 123459876u);
    // 48271^k x 123459876 mod (2^31 - 1).
    EXPECT_EQ(RandomLcgNext(&lcg), 264553971u);
    EXPECT_EQ(RandomLcgNext(&lcg), 1346969079u);
    EXPECT_EQ(RandomLcgNext(&lcg), 182032190u);
    EXPECT_EQ(lcg.seed, 123459876u);

    RandomLcgSeed(&lcg, 1);
    EXPECT_EQ(RandomLcgNext(&lcg), 48271u);
    // 48271 * 48271 = 2330089441, and taking off 2^31 - 1 once leaves 182605794.
    EXPECT_EQ(RandomLcgNext(&lcg), 182605794u);

    // A negative intermediate is corrected by 2^31, one more than the
    // textbook value 2078669041.
    RandomLcgSeed(&lcg, 1914720637);
    EXPECT_EQ(RandomLcgNext(&lcg), 2078669042u);

    // The same correction can reach 2^31 - 1, whose float is 1.0.
    RandomLcgSeed(&lcg, 247665088);
    EXPECT_EQ(RandomLcgNextFloat(&lcg), 1.0f);
    // The state 2^31 - 1 is not exactly representable as a float and rounds up to 2^31, so callers
    // of RandomLcgNextFloat must allow for a result of exactly 1.0.
    EXPECT_EQ(lcg.state, 0x7FFFFFFFu);

    RandomLcgSeed(&lcg, 0);
    EXPECT_FLOAT_EQ(RandomLcgNextFloat(&lcg), (float)264553971 / 2147483648.0f);
}

TEST(RandomLcgTest, RangeIncludesBothEnds) {
    RandomLcg lcg;
    RandomLcgSeed(&lcg, 0);
    EXPECT_EQ(RandomLcgRange(&lcg, 1, 6), 4u); // 1 + 264553971 mod 6
    EXPECT_EQ(RandomLcgRange(&lcg, 9, 9), 9u);
    bool seen[3] = {};
    for (int i = 0; i < 500; ++i) {
        u32 v = RandomLcgRange(&lcg, 7, 9);
        ASSERT_GE(v, 7u);
        ASSERT_LE(v, 9u);
        seen[v - 7] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    // Both ends count, so the number of values is max - min + 1. For the full 32-bit span that
    // would wrap to 0, hence the refusal.
    EXPECT_EXIT(RandomLcgRange(&lcg, 0, 0xFFFFFFFF), testing::ExitedWithCode(1), "max - min < 0xFFFFFFFFu");
}

} // namespace
