// The asset combination a player composite is built from: each missing
// asset reported, the substitute search over race, then sex, then
// profession with its one line, and no combination at all; the player
// scale by height, sex and profession.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositeassets.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"

namespace {

// Holds the text of each log message since the last clear, shared by the log handler, the fixture
// and the tests. The handler is a plain function without a context argument, so the list has to be
// reachable globally. It outlives a test, which is why SetUp and the table rows clear it before
// counting.
std::vector<std::string> &AssetLog() {
    static std::vector<std::string> s_lines;
    return s_lines;
}
// Narrows the text unit by unit, which keeps ASCII messages intact for comparison with plain
// string literals. The first argument is ignored, so nothing is filtered by it.
void CollectAssetLog(int, const char16_t *text) {
    AssetLog().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}

// What a set of one race and profession leaves out.
enum Missing { NOTHING, SKELETON, FACE, HAIR, BASE_LIST, BASE_GEOMETRY };

// Records for the race and profession: a skeleton, a face and hair of each
// listed sex, and four body parts, each with the geometry of those sexes.
void AddSet(CwData *data, unsigned race, unsigned profession, std::vector<unsigned> sexes, Missing missing = NOTHING) {
    // Ids continue after the records already in the set. An empty set starts at 1, because id 0
    // stands for no record.
    unsigned id = (unsigned)data->records.size() ? (unsigned)data->records.size() : 1;
    auto add = [&](unsigned type, bool geometry) {
        CwRecord record;
        record.flags = CwFlags(type, profession);
        // Geometry sits in slot 0 for sex 0 and slot 5 for sex 1. Without geometry the slot stays
        // 0, but the record and its list entry still exist.
        for (unsigned sex : sexes)
            record.files[sex ? 5 : 0] = geometry ? 1000 + id : 0;
        record.files[1] = 2000 + id; // a texture, so that every record has a file
        CwSetRecord(data, id, record);
        data->lists.push_back({race, profession, type, {(uint16_t)id}});
        ++id;
    };
    if (missing != SKELETON)
        add(1, true);
    // With sexes {0, 1} this adds faces of types 11 and 10 and hair of types 13 and 12, each
    // record carrying the geometry of both sexes.
    for (unsigned sex : sexes) {
        if (missing != FACE)
            add(sex ? 10 : 11, true);
        if (missing != HAIR)
            add(sex ? 12 : 13, true);
    }
    // BASE_LIST drops type 5 altogether, while BASE_GEOMETRY keeps type 6 listed with only its
    // texture. The other three parts stay whole, so a check that looked at type 3 alone would miss
    // both cases.
    for (unsigned type = 3; type <= 6; ++type)
        if (!(missing == BASE_LIST && type == 5))
            add(type, !(missing == BASE_GEOMETRY && type == 6));
}

// A failed ASSERT leaves only this helper; the calling test carries on and will fail on its own
// expectations.
void Load(const CwData &data) {
    const std::vector<uint8_t> bytes = CwWrite(data);
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
}

// Counts the lines containing the text, not its occurrences.
u32 Lines(const std::string &text) {
    u32 n = 0;
    for (const std::string &line : AssetLog())
        n += line.find(text) != std::string::npos;
    return n;
}

class CompositeAssets : public testing::Test {
protected:
    void SetUp() override {
        AssetLog().clear();
        LogHandlerAdd(CollectAssetLog);
        // The colour tables have choices for the combinations used here.
        for (u32 race : {0u, 2u})
            for (u32 sex : {0u, 1u}) {
                u32 skin = 0, hair = 0;
                ConstColorSkinGetChoices(race, sex, 1, &skin);
                ConstColorHairGetChoices(race, sex, 1, &hair);
                // The product is zero if either count is, so one check covers both tables.
                ASSERT_GT(skin * hair, 0u) << race << " " << sex;
            }
    }
    void TearDown() override {
        LogHandlerRemove(CollectAssetLog);
        CompositeDataClear();
    }
};

TEST_F(CompositeAssets, EachMissingAssetIsReportedByName) {
    const struct {
        Missing missing;
        const char *line;
    } rows[] = {
        {NOTHING, nullptr},
        {SKELETON, "Composite: Missing skeleton [race 0, sex 0, profession 1]"},
        {FACE, "Composite: Missing face [race 0, sex 0, profession 1]"},
        {HAIR, "Composite: Missing hair [race 0, sex 0, profession 1]"},
        {BASE_LIST, "Composite: Missing base composite [race 0, sex 0, profession 1]"},
        {BASE_GEOMETRY, "Composite: Missing base geometry [race 0, sex 0, profession 1]"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.missing);
        CwData data;
        // Three races make 2 the highest valid one; the rows below ask for race 3 to go past the
        // end.
        data.raceCount = 3;
        AddSet(&data, 0, 1, {0}, row.missing);
        Load(data);
        AssetLog().clear();
        EXPECT_EQ(CompositeCheckAssets(0, 0, 0, 1, 1), row.line ? 0u : 1u);
        EXPECT_EQ(CompositeCheckAssets(0, 0, 0, 1, 0), row.line ? 0u : 1u);
        // Both calls have run by now, the first with reporting on and the second with it off. A
        // single line therefore shows that the second call stayed silent.
        ASSERT_EQ(AssetLog().size(), row.line ? 1u : 0u) << "reported only when asked";
        if (row.line) {
            EXPECT_EQ(AssetLog()[0], row.line);
        }
    }
    // The skeleton of creation flag bit 0 is of type 2.
    EXPECT_EQ(CompositeCheckAssets(COMPOSITE_CREATE_SKELETON_2, 0, 0, 1, 0), 0u);
}

// Each row stores one set and asks for a combination. Asking for {0, 0, 1} when only race 2 has
// assets passes over race 1 and finds {2, 0, 1}. The profession row has both sexes, yet must keep
// the asked sex 1.
TEST_F(CompositeAssets, SubstitutesRaceThenSexThenProfessionWithOneLine) {
    const struct {
        const char *what;
        unsigned race, profession;
        std::vector<unsigned> sexes;
        CompositeAssetChoice asked, found;
    } rows[] = {
        {"its own", 2, 1, {0}, {2, 0, 1}, {2, 0, 1}},
        {"the next race with assets", 2, 1, {0}, {0, 0, 1}, {2, 0, 1}},
        {"the other sex", 2, 1, {1}, {2, 0, 1}, {2, 1, 1}},
        {"the next profession", 0, 3, {0, 1}, {0, 1, 1}, {0, 1, 3}},
        {"a server's race and profession beyond the tables", 2, 1, {0}, {3, 0, 15}, {2, 0, 1}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        CwData data;
        data.raceCount = 3;
        AddSet(&data, row.race, row.profession, row.sexes);
        Load(data);
        AssetLog().clear();
        // The search overwrites its argument with what it found, so it gets a copy and the row
        // keeps the asked values.
        CompositeAssetChoice choice = row.asked;
        ASSERT_EQ(CompositeFindAssets(0, &choice), 1u);
        EXPECT_EQ(choice.race, row.found.race);
        EXPECT_EQ(choice.sex, row.found.sex);
        EXPECT_EQ(choice.profession, row.found.profession);
        const bool substituted = row.asked.race != row.found.race || row.asked.sex != row.found.sex ||
                                 row.asked.profession != row.found.profession;
        const std::string line = "Composite: Substituting [race " + std::to_string(row.found.race) + ", sex " +
                                 std::to_string(row.found.sex) + ", profession " +
                                 std::to_string(row.found.profession) + "]";
        // The first count rules out further substitution lines, the second checks that the one
        // line names the found combination.
        EXPECT_EQ(Lines("Substituting"), substituted ? 1u : 0u);
        EXPECT_EQ(Lines(line), substituted ? 1u : 0u);
        // Only the first attempt reports what it missed.
        EXPECT_EQ(Lines("Missing"), substituted ? 1u : 0u);
    }
}

TEST_F(CompositeAssets, NoCombinationAtAllIsOneLineNotAnEnd) {
    CompositeDataClear();
    CompositeAssetChoice choice = {1, 1, 4};
    EXPECT_EQ(CompositeFindAssets(0, &choice), 0u);
    EXPECT_EQ(Lines("Failed to find any composite assets"), 1u);
    // Every combination fails here, but only the asked one may report what it lacks.
    EXPECT_EQ(Lines("Missing"), 1u);
    // A failed search leaves the asked race in place.
    EXPECT_EQ(choice.race, 1u);
}

// Height is a signed four-bit value: 0x8 is -8, the smallest, and 0x7 is +7, the largest. The
// scale is base - 0.08 + 0.16 / 15 * (height + 8), less 0.06 for sex 1.
TEST(CompositePlayerScale, HeightSpreadsOverSixteenStepsAndSexOneIsSmaller) {
    const auto scale = [](u32 height, u32 sex, u32 profession) {
        return CompositeGetPlayerScale(CharDataAppearancePack(5, height), sex, profession);
    };
    // Profession 1's base is 1.05: 0.97 to 1.13, and 0.06 lower for sex 1.
    EXPECT_FLOAT_EQ(scale(0x8, 0, 1), 0.97f);
    EXPECT_FLOAT_EQ(scale(0x7, 0, 1), 1.13f);
    EXPECT_FLOAT_EQ(scale(0x8, 1, 1), 0.91f);
    EXPECT_FLOAT_EQ(scale(0x7, 1, 1), 1.07f);
    // Height 0 is step 8 of 15, just above the middle: 0.87 + 0.0853 = 0.9553 with profession 3's
    // base of 0.95.
    EXPECT_FLOAT_EQ(scale(0x0, 0, 3), 0.95f - 0.08f + 0.16f / 15 * 8);
    EXPECT_LT(scale(0xF, 0, 0), scale(0x0, 0, 0)) << "-1 is one step below 0";
    // The death check runs the call in a child process, so the assertion ends that process and not
    // the test run.
    EXPECT_DEATH(scale(0, 0, 11), "profession < arrsize\\(s_scaleBase\\)");
}

} // namespace
