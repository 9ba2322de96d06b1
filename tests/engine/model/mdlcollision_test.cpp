// The collision container readers over the writer's stream-11 containers
// in a test archive, and over damaged ones.
#include "engine/model/mdlcollision.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/services/riff.h"
#include "tests/support/model_archive_fixture.h"

namespace {

// The tests count on these sizes: two shapes, two cylinders and five plane sets. The two class
// flags differ, so a reader that swapped them would be caught.
MwModel CollisionModel() {
    MwModel m = MwSquareModel(2);
    m.geometry.classFlags = 0x1000;
    m.skeleton.classFlags = 0x77;
    m.skeleton.cylinders = {{0, 1, 2, 3}, {2, 4, 5, 6}};
    MwShape shape;
    shape.polygon = 1;
    shape.flags = 2;
    shape.position = {1, 2, 3};
    m.shapes = {shape, shape};
    // Kind k gets k + 1 planes whose fourth value is k, which makes 1 + 2 + 3 + 4 + 5 = 15 planes,
    // each traceable to its set.
    for (u32 kind = 0; kind < 5; ++kind)
        m.planeSets.push_back({kind, std::vector<std::array<float, 4>>(kind + 1, {0, 0, -1, (float)kind})});
    return m;
}

class ModelCollision : public ModelArchiveFixture {
protected:
    // EXPECT_NE lets the test run on, so a null handle still reaches the caller, which must assert
    // on it before reading. The caller also closes the file.
    HFile Open(u32 id) {
        u32 error = 0;
        HFile file = ModelOpenCollisionData(Name(id).c_str(), &error);
        EXPECT_NE(file, nullptr) << error;
        return file;
    }
};

TEST_F(ModelCollision, ReadsWhatTheWriterWrote) {
    StoreModel(100, CollisionModel());
    HFile file = Open(100);
    ASSERT_NE(file, nullptr);
    // Starting at 1, a value neither flag has in the model, shows that the reader really wrote
    // both.
    u32 skeletonFlags = 1, geometryFlags = 1;
    CArray<ModelFileRecord> shapes, cylinders;
    ModelReadFileLists(file, &skeletonFlags, &geometryFlags, &shapes, &cylinders);
    EXPECT_EQ(skeletonFlags, 0x77u);
    EXPECT_EQ(geometryFlags, 0x1000u);
    ASSERT_EQ(shapes.m_count, 2u);
    // Polygon 1 sits in the low byte and flags 2 in the byte above it, giving 0x0201.
    EXPECT_EQ(shapes[1].words[0], 0x0201u);
    // Record words are raw u32 values, so the float's bits are copied out rather than converted;
    // word 2 holds the y of {1, 2, 3}.
    float y;
    memcpy(&y, &shapes[1].words[2], 4);
    EXPECT_EQ(y, 2.0f);
    ASSERT_EQ(cylinders.m_count, 2u);
    EXPECT_EQ(cylinders[1].words[0], 2u);

    CArray<u32> flags, counts;
    CArray<MathPlane> planes;
    EXPECT_EQ(ModelReadCollisionPlanes(file, &flags, &counts, &planes), 0u);
    // Indexed by kind: kinds 0 to 4 come back as these flag values, not as the kind numbers
    // themselves.
    const u32 expectedFlags[5] = {12, 13, 14, 4, 8};
    ASSERT_EQ(flags.m_count, 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(flags[i], expectedFlags[i]);
        EXPECT_EQ(counts[i], i + 1);
    }
    ASSERT_EQ(planes.m_count, 15u);
    // Planes of all sets share one array in set order. The set of kind 4 starts at 1 + 2 + 3 + 4 =
    // 10 and ends at 14.
    EXPECT_EQ(planes[14].d, 4.0f);
    FileClose(file);
}

TEST_F(ModelCollision, DamagedChunksAreSkippedOrCut) {
    // Each case stores a collision container with one chunk replaced.
    struct Case {
        const char *what;
        u32 chunk;
        std::vector<uint8_t> bytes;
        u32 shapes, cylinders, sets, skeletonFlags;
    };
    // Lays each word out low byte first, so 0x0201 becomes 01 02 00 00.
    auto words = [](std::initializer_list<u32> list) {
        std::vector<uint8_t> out;
        for (u32 w : list)
            for (u32 b = 0; b < 4; ++b)
                out.push_back((uint8_t)(w >> (8 * b)));
        return out;
    };
    // The shape, cylinder and plane chunks start with a tag word and a count. Three shapes claimed
    // with only four words behind them yield none at all, not a partial list. Plane sets are kept
    // up to the first bad one: with kinds 0, 5, 1 only the first set survives, though the third is
    // well formed.
    const Case cases[] = {
        {"shapes with a wrong tag", MDL_CHUNK_COLLISION_SHAPES, words({1, 1, 0, 0, 0, 0}), 0, 2, 5, 0x77},
        {"shapes counting past the end", MDL_CHUNK_COLLISION_SHAPES, words({2, 3, 0, 0, 0, 0}), 0, 2, 5, 0x77},
        {"no cylinders", MDL_CHUNK_CYLINDERS, words({1, 0}), 2, 0, 5, 0x77},
        {"class flags too short", MDL_CHUNK_CLASS_FLAGS, words({1, 5}), 2, 2, 5, 0},
        {"a plane set of kind 5 ends the reading", MDL_CHUNK_COLLISION_PLANES,
         words({1, 3, 0, 1, 0, 0, 0, 0, 5, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}), 2, 2, 1, 0x77},
        {"a plane set past the end", MDL_CHUNK_COLLISION_PLANES, words({1, 2, 0, 1, 0, 0, 0, 0, 1, 9}), 2, 2, 1,
         0x77},
        {"planes with a wrong tag", MDL_CHUNK_COLLISION_PLANES, words({2, 1, 0, 1, 0, 0, 0, 0}), 2, 2, 0, 0x77},
    };
    // Incremented before use, so the seven cases are stored as 201 to 207.
    u32 id = 200;
    for (const Case &c : cases) {
        MwModel model = CollisionModel();
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
        // Take the writer's container apart by writing each chunk anew.
        HRiff riff = nullptr;
        const std::vector<uint8_t> whole = MwWriteCollision(model);
        riff = RiffOpen(0, (u32)whole.size(), whole.data());
        for (u32 chunk : {MDL_CHUNK_COLLISION_SHAPES, MDL_CHUNK_CYLINDERS, MDL_CHUNK_COLLISION_PLANES,
                          MDL_CHUNK_CLASS_FLAGS}) {
            u32 bytes = 0;
            const u8 *data = (const u8 *)RiffChunkLock(riff, chunk, &bytes);
            // The bytes are copied while the chunk is locked. Just the chunk named by the case is
            // swapped, so the other counts must stay at their undamaged values.
            chunks.push_back({chunk, chunk == c.chunk ? c.bytes : std::vector<uint8_t>(data, data + bytes)});
            RiffChunkUnlock(riff, chunk);
        }
        HandleRelease(riff);
        StoreStream(++id, MDL_STREAM_COLLISION, MwWriteContainer(2, chunks));
        HFile file = Open(id);
        ASSERT_NE(file, nullptr);
        u32 skeletonFlags = 0, geometryFlags = 0;
        CArray<ModelFileRecord> shapes, cylinders;
        ModelReadFileLists(file, &skeletonFlags, &geometryFlags, &shapes, &cylinders);
        CArray<u32> flags, counts;
        CArray<MathPlane> planes;
        ModelReadCollisionPlanes(file, &flags, &counts, &planes);
        EXPECT_EQ(shapes.m_count, c.shapes) << c.what;
        EXPECT_EQ(cylinders.m_count, c.cylinders) << c.what;
        EXPECT_EQ(flags.m_count, c.sets) << c.what;
        EXPECT_EQ(skeletonFlags, c.skeletonFlags) << c.what;
        FileClose(file);
    }
}

TEST_F(ModelCollision, OnlyModelContainersAreRead) {
    // A container of type 5 is not a collision container; a missing stream
    // is logged.
    MwModel model = CollisionModel();
    std::vector<uint8_t> bytes = MwWriteCollision(model);
    // The chunks stay intact, so the type byte alone decides the outcome.
    bytes[4] = 5;
    StoreStream(300, MDL_STREAM_COLLISION, bytes);
    HFile file = Open(300);
    ASSERT_NE(file, nullptr);
    // A nonzero start proves that the reader clears the flags even when it rejects the container.
    u32 skeletonFlags = 9;
    CArray<ModelFileRecord> shapes;
    // Null may be passed for outputs the caller does not want.
    ModelReadFileLists(file, &skeletonFlags, nullptr, &shapes, nullptr);
    EXPECT_EQ(skeletonFlags, 0u);
    EXPECT_EQ(shapes.m_count, 0u);
    FileClose(file);

    u32 error = 0;
    EXPECT_EQ(ModelOpenCollisionData(Name(301).c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    // The logged id is six hex digits: 301 is 0x12d.
    EXPECT_EQ(LogCount(u"Model: collision data for model file '0x00012d' could not be opened"), 1u);
}

} // namespace
