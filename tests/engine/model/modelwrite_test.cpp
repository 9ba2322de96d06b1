// The model writer's text descriptions: a described model loads as
// described, and what the writer cannot write is refused with its line.
#include "tools/modelwrite/modelwrite.h"

#include <gtest/gtest.h>

#include "tests/support/model_archive_fixture.h"

namespace {

// Named for its suite because TEST_F takes the fixture class as the suite name. The error cases
// below use plain TEST, and googletest doesn't let one suite mix the two, so they have a suite
// name of their own.
class ModelWriteDescription : public ModelArchiveFixture {};

// Takes one description through the whole path: parsed into an MwModel, stored under id 100, then
// read back by the engine's loader. The checks therefore look at what the loader produced, not at
// the parser's own structures.
TEST_F(ModelWriteDescription, DescribedModelLoads) {
    const std::string text = "# a triangle with one texture\n"
                             "texture @900\n"
                             "material 0 9\n"
                             "submodel 0\n"
                             "vertex 0 0 0 0 0 -1 0 0\n"
                             "vertex 1 0 0 0 0 -1 1 0  # comment after a statement\n"
                             "vertex 0 1 0 0 0 -1 0 1\n"
                             "triangle 0 1 2\n"
                             "sequence 9 0 50000 0.5\n"
                             "sequence 4 0 100000\n"
                             "bone 1 2 3\n"
                             "bone 0 0 0 2147483649\n"
                             "key position 0 0 0 0\n"
                             "key position 100000 0 0 5\n"
                             "key rotation 0 0 0 0 1\n"
                             "plane 2 0 0 -1 0\n"
                             "impostors\n";
    MwModel model;
    std::string error;
    ASSERT_TRUE(MwParseDescription(text, &model, &error)) << error;
    StoreModel(100, model);
    CModelGeom *g = nullptr;
    CModelSkel *s = nullptr;
    ModelLoadFile(Name(100).c_str(), &g, &s, nullptr);
    // An ASSERT, like the other count checks here, because the lines after it index into the
    // arrays and must not run on a wrong count.
    ASSERT_EQ(g->m_geoCount, 1u);
    EXPECT_EQ(g->m_submodels[0].vertexCount, 3u);
    EXPECT_EQ(g->m_mtls[0].blend, 11u);
    // The texture statement gave @900, an archive file id, and it loads as the name belonging to
    // that id.
    EXPECT_EQ(std::u16string(g->m_textureNames.names[0]), Name(900));
    ASSERT_EQ(s->m_sequences.m_count, 2u);
    // The text describes sequence 9 before sequence 4, so index 0 holding id 4 shows the
    // reordering. Index 1 is then sequence 9, the one written with speed 0.5.
    EXPECT_EQ(s->m_sequences[0].id, 4u) << "sorted by id";
    EXPECT_EQ(s->m_sequences[1].speed, 0.5f);
    ASSERT_EQ(s->m_bones.m_count, 2u);
    EXPECT_EQ(s->m_bones[0].pivot[2], 3.0f);
    // 2147483649 is 0x80000001, above the signed 32-bit maximum, so this also covers flags that
    // need the full unsigned range.
    EXPECT_EQ(s->m_bones[1].flags, 0x80000001u);
    // Keys belong to the bone statement before them, here the second bone, so record 1 is read. It
    // starts with two 16-bit counts, low byte first.
    const u8 *track = ModelRecordAt(s->m_boneTracks, 1);
    EXPECT_EQ(track[0] | track[1] << 8, 2) << "two position keys";
    EXPECT_EQ(track[2] | track[3] << 8, 1) << "one rotation key";
    EXPECT_TRUE(Logged().empty());
}

TEST(ModelWriteDescriptionErrors, RefusedWithTheirLine) {
    struct Case {
        const char *text;
        const char *error;
    };
    // Most errors carry the line of the offending statement, counted from 1. The two about a name
    // beyond the list are expected without a line number.
    const Case cases[] = {
        {"texture @0\n", "line 1: bad archive file id @0"},
        {"texture a\nmaterial\n", "line 2: material needs a texture index"},
        {"vertex 0 0 0 0 0 0 0 0\n", "line 1: vertex outside a submodel"},
        {"texture a\nmaterial 0\nsubmodel 0\nvertex 0 0 0 0 0 0 0 0\ntriangle 0 0 1\n",
         "line 5: index 1 beyond the vertices"},
        {"plane 5 0 0 1 0\n", "line 1: plane kind beyond 4"},
        {"material 0\n", "a material names texture 0 beyond the list"},
        {"texture a\nmaterial 0\nsubmodel 1\nvertex 0 0 0 0 0 0 0 0\ntriangle 0 0 0\n",
         "a submodel names material 1 beyond the list"},
        {"spin 3\n", "line 1: unknown statement 'spin'"},
        {"key position 0 1 2 3\n", "line 1: key outside a bone"},
        {"bone 0 0 0\nkey turn 0 1 2 3\n", "line 2: key kind 'turn' is none of position, rotation, scale"},
        {"bone 0 0 0\nkey rotation 0 1 2 3\n", "line 2: a rotation key needs four numbers"},
    };
    for (const Case &c : cases) {
        MwModel model;
        std::string error;
        EXPECT_FALSE(MwParseDescription(c.text, &model, &error)) << c.text;
        // A substring match, so the message may hold more text around the expected part.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
