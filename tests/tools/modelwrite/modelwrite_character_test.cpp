// The model writer's character models: lettered sequence ids, and a
// character written with its sequences out of order read back through the
// model system, from the loadable form and from the compressed form the
// file servers deliver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

// Letters do not simply count up from 'a': 'p' is 14, and some share a place, such as 'j' and 'k'
// at 9 or 'x' and 'z' at 21. Sharing a place means sharing ids, so such a pair cannot name two
// different styles.
TEST(CharacterSequenceIds, LetterPlacesAndWrapAround) {
    const std::pair<char, uint32_t> places[] = {
        {'a', 0},  {'b', 1},  {'c', 2},  {'d', 3},  {'h', 7},  {'p', 14}, {'r', 16}, {'s', 17}, {'t', 18},
        {'u', 19}, {'w', 20}, {'y', 22}, {'j', 9},  {'k', 9},  {'q', 15}, {'v', 15}, {'x', 21}, {'z', 21},
    };
    for (const auto &[letter, place] : places)
        EXPECT_EQ(MwStyleLetterIndex(letter), place) << letter;
    // Outside the lower-case letters the result is 0xFFFFFFFF; the tests take a capital and '{',
    // the character just after 'z'.
    EXPECT_EQ(MwStyleLetterIndex('A'), 0xFFFFFFFFu);
    EXPECT_EQ(MwStyleLetterIndex('{'), 0xFFFFFFFFu);
    // (k * 23 + place + 0xE0000000) mod 2^32, worked out by hand.
    EXPECT_EQ(MwLetteredSequenceId(0x33e46f23, 'u'), 0x8985fc38u);
    EXPECT_EQ(MwLetteredSequenceId(0x365be353, 's'), 0xc2416c86u);
    // 0xFFFFFFFF is -1 modulo 2^32, so the product is -23, or 0xFFFFFFE9, and adding 0xE0000000
    // wraps to 0xDFFFFFE9.
    EXPECT_EQ(MwLetteredSequenceId(0xFFFFFFFF, 'a'), 0xDFFFFFE9u);
    // With key 0 only the place is left: 22 is 0x16.
    EXPECT_EQ(MwLetteredSequenceId(0, 'y'), 0xE0000016u);
}

TEST(CharacterSequenceIds, AnimationKeysEachOnce) {
    const std::vector<uint32_t> keys = MwCharacterAnimationKeys();
    // adjacent_find sees only neighbours, so duplicates show up only after sorting.
    std::vector<uint32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // The plain idle, the run and the lying pose are among them; the
    // markers of caller-supplied sequences and "none" are not.
    for (uint32_t key : {0x33e46f23u, 0x365bea51u, 0x33e47bf0u, 0x30213bc4u})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << std::hex << key;
    for (uint32_t key : {0xFFFFFFFFu, 0xFFFFFFFEu, 0u})
        EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << std::hex << key;
}

// The remainder modulo 23 separates ids in this numbering, because a lettered id is 23 times its
// key plus the letter's place. Two style letters with one place would give the same id for the
// same key.
TEST(CharacterSequenceIds, StyleLettersAndIdleEmotes) {
    // Every style letter has its own place, so every style has its own id.
    std::vector<uint32_t> places;
    for (const char *letter = MW_STYLE_LETTERS; *letter; ++letter)
        places.push_back(MwStyleLetterIndex(*letter));
    ASSERT_EQ(places.size(), 12u);
    std::sort(places.begin(), places.end());
    EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end());
    // For example, 0x3036f616 - 0x30000000 is 3601942, which is 23 * 156606 + 4.
    for (uint32_t id : MwCharacterIdleEmoteIds())
        EXPECT_EQ((id - 0x30000000u) % 23, 4u) << std::hex << id;
}

class CharacterModel : public ModelArchiveFixture {
protected:
    // The model system is reset on the way in as well as out, so neither an earlier test's models
    // nor its switches affect this one.
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IModelResetSwitches();
    }
    void TearDown() override {
        // The handles go before the resets and before the archive fixture is torn down, the
        // reverse of the order in which things were set up.
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetSwitches();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    // The model must already be stored in the archive under this id, because it is found by name.
    // The handle is kept in m_models and released by TearDown, so callers must not release it
    // themselves.
    HModel Create(u32 id) {
        const MathVec3 at = {0, 0, 0};
        HModel model = ModelCreateEx(Name(id).c_str(), &at, MODEL_CREATE_NO_SOUNDS, nullptr);
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }

    std::vector<HModel> m_models;
};

constexpr uint32_t KEY_IDLE = 0x33e46f23, KEY_WALK = 0x365be353, KEY_ATTACK = 0x34d2901f;
constexpr uint32_t IDLE_EMOTE = 0x3036f616;
constexpr uint32_t SOUND_IMPACT = 0x300F0AA8, SOUND_FOOTSTEP = 0x3634ECB9;

// Sequences given out of id order, a variant after another id, events out
// of time order.
MwCharacterDesc Described() {
    // The values are chosen to be told apart when read back: the flags combine to 0x28 and 0x220,
    // and the radius and height differ. A field lost or swapped on the way then shows.
    MwCharacterDesc d;
    d.radius = 12;
    d.height = 60;
    d.skeletonFlags = 0x8 | 0x20;
    d.geometryFlags = 0x20 | 0x200;
    d.attachPoint = MW_POINT_MARKER;
    d.texture = ModelArchiveFixture::Name(900);
    d.points = MwCharacterPoints(60);
    const uint32_t idle = MwLetteredSequenceId(KEY_IDLE, 'u');
    // The order matters to the tests. The walk comes first though its id is not the lowest, the
    // idle's variants of 2.0 and 1.5 seconds are split by two other ids, and the walk's events run
    // backwards in time. The writer has to sort all of these without swapping the two variants.
    d.sequences = {
        {MwLetteredSequenceId(KEY_WALK, 's'), 1.0f, 2, 2, {{0.75f, MW_EVENT_FOOTSTEP_OTHER}, {0.25f, MW_EVENT_FOOTSTEP}}},
        {idle, 2.0f, 1, 1, {}},
        {IDLE_EMOTE, 0.5f, 0, 0, {}},
        {MwLetteredSequenceId(KEY_ATTACK, 'h'), 0.8f, 3, 1, {{0.2f, MW_EVENT_IMPACT}, {0.6f, MW_EVENT_SECOND_STRIKE}}},
        {idle, 1.5f, 1, 2, {}},
    };
    // One sound id has two files with another id between them, so the files must be grouped by id
    // and keep their given order.
    d.sounds = {{SOUND_IMPACT, ModelArchiveFixture::Name(901)},
                {SOUND_FOOTSTEP, ModelArchiveFixture::Name(902)},
                {SOUND_IMPACT, ModelArchiveFixture::Name(903)}};
    return d;
}

TEST_F(CharacterModel, ReadsBackInBothForms) {
    // One model is the source of both stored files, so the same expectations can be applied to
    // each; only the compressed one passes through MwQuantise.
    const MwModel written = MwCharacterModel(Described());
    StoreModel(100, written);
    StoreStream(101, MDL_STREAM_COMPRESSED, MwWriteCompressed(MwQuantise(written)));
    for (const u32 id : {100u, 101u}) {
        SCOPED_TRACE(id == 100 ? "loadable" : "compressed");
        HModel model = Create(id);
        ASSERT_TRUE(ModelIsBuilt(model));

        // Ids ascending, the idle's two variants side by side in the order
        // given.
        CArray<u32> ids;
        // The list has one entry per sequence, not per distinct id. The idle appears twice, which
        // is why the count is 5 and the order check allows equal neighbours.
        ModelEnumSequenceIds(model, &ids);
        ASSERT_EQ(ids.m_count, 5u);
        for (u32 i = 1; i < ids.m_count; ++i)
            EXPECT_LE(ids[i - 1], ids[i]) << i;
        const uint32_t idle = MwLetteredSequenceId(KEY_IDLE, 'u');
        u32 count = 0, first = 0;
        // The lookup gives a count and a first index, and the variants are read at first and first
        // + 1. That works only if the sequences sharing an id lie next to each other. The
        // durations 2.0 and 1.5 then prove the given order was kept.
        ModelFindSequences(model, idle, &count, &first);
        ASSERT_EQ(count, 2u);
        ModelSequenceInfo info = {};
        ModelGetSequenceInfo(model, first, &info);
        EXPECT_FLOAT_EQ(info.duration, 2.0f);
        ModelGetSequenceInfo(model, first + 1, &info);
        EXPECT_FLOAT_EQ(info.duration, 1.5f);

        // Events by sequence, in time order, in seconds from its start.
        struct Events {
            uint32_t id;
            std::vector<std::pair<u32, float>> markers;
        };
        // Times are in seconds, not fractions of the sequence: the attack lasts 0.8 seconds and
        // its events are still expected at 0.2 and 0.6. The two sequences without events must
        // report none, not a neighbour's.
        const Events events[] = {
            {MwLetteredSequenceId(KEY_WALK, 's'), {{MW_EVENT_FOOTSTEP, 0.25f}, {MW_EVENT_FOOTSTEP_OTHER, 0.75f}}},
            {MwLetteredSequenceId(KEY_ATTACK, 'h'), {{MW_EVENT_IMPACT, 0.2f}, {MW_EVENT_SECOND_STRIKE, 0.6f}}},
            {idle, {}},
            {IDLE_EMOTE, {}},
        };
        for (const Events &e : events) {
            ModelFindSequences(model, e.id, &count, &first);
            ASSERT_GE(count, 1u) << std::hex << e.id;
            u32 markers = 0;
            const ModelSeqMarker *m = ModelGetSequence(model, first, &markers);
            // The count is asserted before the loop, since the loop indexes the expected markers
            // by the model's own count.
            ASSERT_EQ(markers, e.markers.size()) << std::hex << e.id;
            for (u32 i = 0; i < markers; ++i) {
                EXPECT_EQ(m[i].id, e.markers[i].first);
                EXPECT_NEAR(m[i].value, e.markers[i].second, 1e-5);
            }
        }

        // Every point a character has; the streak's two ends.
        CArray<u32> points;
        ModelEnumActionPointIds(model, &points);
        std::vector<u32> got(points.begin(), points.end());
        for (const MwActionPoint &p : MwCharacterPoints(60))
            EXPECT_NE(std::find(got.begin(), got.end(), p.id), got.end()) << std::hex << p.id;
        // The streak's id is used for both of its ends, so a search by id would not notice one
        // missing; the count of 2 and the equal total do.
        EXPECT_EQ(std::count(got.begin(), got.end(), (u32)MW_POINT_STREAK), 2);
        EXPECT_EQ(got.size(), MwCharacterPoints(60).size());
        EXPECT_EQ(ModelGetAttachPointId(model), (u32)MW_POINT_MARKER);

        for (u32 axis = 0; axis < 3; ++axis) {
            // The starting values differ from the expected 12, 60 and 0, so an output that the
            // call leaves unwritten fails the check.
            float reference = 0, maximum = 0, minimum = -1;
            ModelGetAxisBounds(model, axis, &reference, &maximum, &minimum);
            EXPECT_EQ(reference, 12.0f) << axis;
            EXPECT_EQ(maximum, 60.0f) << axis;
            EXPECT_EQ(minimum, 0.0f) << axis;
        }
        EXPECT_EQ(ModelGetSkeletonFlags(model), 0x28u);
        EXPECT_EQ(ModelGetGeometryFlags(model), 0x220u);

        CArray<const char16_t *> files;
        ModelGetFileIds(model, SOUND_IMPACT, &files);
        ASSERT_EQ(files.m_count, 2u);
        EXPECT_EQ(std::u16string(files[0]), Name(901));
        EXPECT_EQ(std::u16string(files[1]), Name(903));
        // The array is emptied before it is used again, so the count of one below refers to the
        // footstep's files alone.
        ArrayClear(files);
        ModelGetFileIds(model, SOUND_FOOTSTEP, &files);
        ASSERT_EQ(files.m_count, 1u);
        EXPECT_EQ(std::u16string(files[0]), Name(902));
    }
    // Checked once after the loop, so it covers the loading of both forms.
    EXPECT_EQ(LogCount(u"load failed"), 0u);
}

// The complete character: every animation key in every weapon style, found
// by the lookup the views use, with the events the views time their actions
// by. Hundreds of sequences keep their events though a file counts them in a
// byte: equal runs are shared.
TEST_F(CharacterModel, CompleteCharacterInEveryStyle) {
    // Only the texture, points and sequences are filled in; the other fields keep their defaults,
    // which this test does not check.
    MwCharacterDesc d;
    d.texture = Name(900);
    d.points = MwCharacterPoints(70);
    d.sequences = MwCharacterAnimationSequences();
    const MwModel written = MwCharacterModel(d);
    // The limit is far below the number of sequences times their events, so it holds only while
    // sequences with equal events point to the same run.
    EXPECT_LT(written.skeleton.events.size(), 32u);
    StoreStream(110, MDL_STREAM_COMPRESSED, MwWriteCompressed(MwQuantise(written)));
    HModel model = Create(110);
    ASSERT_TRUE(ModelIsBuilt(model));

    // Returns the events of the first sequence with this id. An id the model lacks gives an empty
    // list too, the same as a sequence without events, so the presence of an id has to be checked
    // separately.
    auto markers = [&](uint32_t id) {
        u32 count = 0, first = 0;
        ModelFindSequences(model, id, &count, &first);
        std::vector<std::pair<u32, float>> out;
        if (!count)
            return out;
        u32 n = 0;
        const ModelSeqMarker *m = ModelGetSequence(model, first, &n);
        for (u32 i = 0; i < n; ++i)
            out.push_back({m[i].id, m[i].value});
        return out;
    };
    using Events = std::vector<std::pair<u32, float>>;
    // The run's footsteps are the walk's scaled by 0.7: 0.25 becomes 0.175 and 0.75 becomes 0.525.
    // The bow's release has to come before its impact.
    const Events none, walk = {{MW_EVENT_FOOTSTEP, 0.25f}, {MW_EVENT_FOOTSTEP_OTHER, 0.75f}},
                       run = {{MW_EVENT_FOOTSTEP, 0.175f}, {MW_EVENT_FOOTSTEP_OTHER, 0.525f}},
                       attack = {{MW_EVENT_IMPACT, 0.5f}},
                       bowAttack = {{MW_EVENT_RELEASE, 0.3f}, {MW_EVENT_IMPACT, 0.5f}},
                       doubleAttack = {{MW_EVENT_IMPACT, 0.25f}, {MW_EVENT_SECOND_STRIKE, 0.75f}},
                       skill = {{MW_EVENT_IMPACT, 0.4f}};
    // A failed ASSERT leaves only this lambda, so a wrong count skips the indexing below it while
    // the remaining styles and keys are still tried.
    auto expectEvents = [&](uint32_t id, const Events &want) {
        const Events got = markers(id);
        ASSERT_EQ(got.size(), want.size()) << std::hex << id;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first) << std::hex << id;
            EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << std::hex << id;
        }
    };
    for (const char *style = MW_STYLE_LETTERS; *style; ++style) {
        SCOPED_TRACE(*style);
        // The key and letter are combined in the same way as when the sequences were written, so
        // each pair must resolve to at least one sequence.
        for (uint32_t key : MwCharacterAnimationKeys()) {
            u32 count = 0, first = 0;
            ModelFindSequences(model, MwLetteredSequenceId(key, *style), &count, &first);
            EXPECT_GE(count, 1u) << std::hex << key;
        }
        // Two variants of each idle, of their own lengths.
        for (uint32_t key : {0x33e48df5u, 0x33e48d3cu, KEY_IDLE, 0x3712868au}) {
            u32 count = 0, first = 0;
            ModelFindSequences(model, MwLetteredSequenceId(key, *style), &count, &first);
            // The count must be exactly two before first + 1 is read; otherwise that index could
            // belong to another id.
            ASSERT_EQ(count, 2u) << std::hex << key;
            ModelSequenceInfo a = {}, b = {};
            ModelGetSequenceInfo(model, first, &a);
            ModelGetSequenceInfo(model, first + 1, &b);
            EXPECT_NE(a.duration, b.duration);
        }
        expectEvents(MwLetteredSequenceId(KEY_WALK, *style), walk);
        expectEvents(MwLetteredSequenceId(0x365bea51, *style), run);
        // This one key has different timing by style: style 'b' expects the release at 0.3 as well
        // as the impact at 0.5, and the other styles the impact alone.
        expectEvents(MwLetteredSequenceId(0x337c96c1, *style), *style == 'b' ? bowAttack : attack);
        expectEvents(MwLetteredSequenceId(KEY_ATTACK, *style), doubleAttack);
        expectEvents(MwLetteredSequenceId(0x34249693, *style), skill);
        // An empty list means something here because the loop above has already found this idle's
        // two variants.
        expectEvents(MwLetteredSequenceId(KEY_IDLE, *style), none);
    }
    // The idle emotes the client allows, and the emote's two variants.
    for (uint32_t id : MwCharacterIdleEmoteIds()) {
        // These ids are used as they stand, with no style letter, so one sequence serves the
        // character in each style.
        u32 count = 0, first = 0;
        ModelFindSequences(model, id, &count, &first);
        EXPECT_EQ(count, 1u) << std::hex << id;
    }
    u32 count = 0, first = 0;
    ModelFindSequences(model, MW_CHAR_EMOTE, &count, &first);
    EXPECT_EQ(count, 2u);
    CArray<u32> ids;
    ModelEnumSequenceIds(model, &ids);
    // Equal neighbours are allowed for the variants. A smaller id after a larger one would split
    // or misplace the ranges that the lookup returns.
    for (u32 i = 1; i < ids.m_count; ++i)
        ASSERT_LE(ids[i - 1], ids[i]) << i;
    EXPECT_EQ(LogCount(u"load failed"), 0u);
}

} // namespace
