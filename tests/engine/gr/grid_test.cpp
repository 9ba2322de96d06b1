/*
 * Follows graphics object ids from the tables that hand them out to the commands that devices
 * receive about them. Creating an object takes an id from the table of its type and destroying it
 * gives the id back; in between, a mark per device tells who holds it. Releases and texture
 * updates are queued for the marked devices and reach the recording back end when the queues are
 * executed, so those tests act, execute, then read the records. The last test reads records that
 * arrive without that step.
 */
#include <gtest/gtest.h>

#include "base/rtl/clock.h"

#include <cstring>
#include <unistd.h>
#include <vector>

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grint.h"
#include "tests/support/gr_recording_backend.h"

namespace {

// The smallest object that can carry an id of a given type, so a table can be tested without a
// real geoset or model. The type goes to IGrIdObject, which takes the id.
template <u32 TYPE>
class GrTestObject : public IGrIdObject {
public:
    GrTestObject() : IGrIdObject(TYPE) {}
};

TEST(GrId, TablesHandOutIdsFromOneAndReuseTheLastFreed) {
    // In a fresh process the first id of a table is 1.
    EXPECT_EXIT(_exit(GrTestObject<DDI_ID_PROGRAM_PIXEL>().m_id == 1 ? 0 : 1), testing::ExitedWithCode(0), "");

    std::vector<GrTestObject<DDI_ID_PROGRAM_PIXEL> *> objects;
    for (u32 i = 0; i < 8; ++i)
        objects.push_back(new GrTestObject<DDI_ID_PROGRAM_PIXEL>);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_GT(objects[i]->m_id, 0) << "id 0 is never handed out";
        for (u32 j = 0; j < i; ++j)
            EXPECT_NE(objects[i]->m_id, objects[j]->m_id);
    }
    IdMgr *table = IdMgrTable(DDI_ID_PROGRAM_PIXEL);
    // Looking up 0 in a table gives null, while IGrIdGet on id 0, checked further down, ends the
    // process.
    EXPECT_EQ(IdMgrGet(table, 0), nullptr);
    EXPECT_EQ(IGrIdGet(DDI_ID_PROGRAM_PIXEL, (u32)objects[2]->m_id), objects[2]);

    i32 five = objects[4]->m_id, seven = objects[6]->m_id;
    delete objects[4];
    delete objects[6];
    EXPECT_FALSE(IdMgrIsValid(table, (u32)five));
    EXPECT_FALSE(IdMgrIsValid(table, 100000));
    objects[4] = new GrTestObject<DDI_ID_PROGRAM_PIXEL>;
    objects[6] = new GrTestObject<DDI_ID_PROGRAM_PIXEL>;
    EXPECT_EQ(objects[4]->m_id, seven) << "the last freed id comes first";
    EXPECT_EQ(objects[6]->m_id, five);

    EXPECT_EXIT(IGrIdGet(DDI_ID_PROGRAM_VERTEX, 0), testing::ExitedWithCode(1), "ptr");
    EXPECT_EXIT(IdMgrGet(table, 100000), testing::ExitedWithCode(1), "index < m_refArray.Count\\(\\)");
    // Slot 0 holds no object, so there is nothing to free and the check fires.
    EXPECT_EXIT(IdMgrFree(table, 0), testing::ExitedWithCode(1), "m_refArray\\[index\\]");
    for (auto *object : objects)
        delete object;

    // An object without an id leaves the tables alone.
    auto *plain = new GrTestObject<DDI_IDS>;
    EXPECT_EQ(plain->m_id, DDI_INVALID_ID);
    delete plain;
}

TEST(GrId, HandlesCheckKeyAndType) {
    auto *object = new GrTestObject<DDI_ID_GEOSET>;
    void *handle = HandleCreate(object, "HGrGeoset", GR_KEY_GEOSET, nullptr, nullptr);
    EXPECT_EQ(IGrIdFromHandle(handle, GR_KEY_GEOSET, DDI_ID_GEOSET), object);
    // Here the key is right and the type wrong, next it is the other way round: the two checks are
    // separate and each must fire alone.
    EXPECT_EXIT(IGrIdFromHandle(handle, GR_KEY_GEOSET, DDI_ID_DYNASET), testing::ExitedWithCode(1),
                "ptr->m_type == type");
    EXPECT_EXIT(IGrIdFromHandle(handle, GR_KEY_MODEL, DDI_ID_GEOSET), testing::ExitedWithCode(1), "accessKey");
    EXPECT_EQ(GR_KEY_DEVICE, 0x67726476u);
    EXPECT_EQ(GR_KEY_PERF_GRAPH, 0x67727067u);
    // Releasing the handle is the only clean-up: the test does not delete the object itself.
    HandleRelease(handle);
}

// Three devices on the recording back end.
class GrIdDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // A new context starts the event system's replay clock, which has no
        // real time before a context has run; these tests read the live clock.
        TimeSetLive();
        for (HGrDevice &device : m_devices) {
            device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
            ASSERT_NE(device, nullptr);
            // Subtracting the start of the array gives the slot of this device. The id is looked
            // up, since it need not be 1 to 3 when other tests ran before.
            m_ids[&device - m_devices] = (u32)IGrIdFromHandle(device, GR_KEY_DEVICE, DDI_ID_DEVICE)->m_id;
        }
        m_backend.Clear();
    }
    void TearDown() override {
        for (HGrDevice device : m_devices)
            HandleRelease(device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // The records each device receives at its next execution.
    std::vector<std::vector<GrRecordingBackend::Record>> Execute() {
        std::vector<std::vector<GrRecordingBackend::Record>> perDevice;
        for (HGrDevice device : m_devices) {
            // One back end serves the three devices, so it is emptied before each run to tell
            // their records apart.
            m_backend.Clear();
            EXPECT_TRUE(GrDeviceExecuteQueues(device));
            perDevice.push_back(m_backend.m_records);
        }
        return perDevice;
    }

    PropContext *m_context = nullptr;
    GrRecordingBackend m_backend;
    HGrDevice m_devices[3] = {};
    u32 m_ids[3] = {};
};

TEST_F(GrIdDeviceTest, ReleasesGoToTheDevicesThatHeldTheId) {
    auto *unmarked = new GrTestObject<DDI_ID_MODEL>;
    delete unmarked;
    for (const auto &records : Execute())
        EXPECT_TRUE(records.empty()) << "no device ever held the id";

    auto *held = new GrTestObject<DDI_ID_GEOSET>;
    u32 id = (u32)held->m_id;
    IGrIdMarkChanged(m_ids[0], DDI_ID_GEOSET, id);
    IGrIdMarkChanged(m_ids[2], DDI_ID_GEOSET, id);
    IGrRefAdd(held);
    // With no other reference held, this pair of add and release destroys the object, which queues
    // the release commands and clears the marks.
    IGrRefRelease(held);
    EXPECT_FALSE(IGrIdIsMarked(m_ids[0], DDI_ID_GEOSET, id));
    EXPECT_FALSE(IGrIdIsMarked(m_ids[2], DDI_ID_GEOSET, id));

    std::vector<std::vector<GrRecordingBackend::Record>> records = Execute();
    for (u32 d : {0u, 2u}) {
        ASSERT_EQ(records[d].size(), 1u) << d;
        EXPECT_EQ(records[d][0].type, (u32)DDI_CMD_RELEASE_ID);
        // Eight bytes of header, then the id type at 8 and the id at 12.
        EXPECT_EQ(records[d][0].bytes.size(), 16u);
        EXPECT_EQ(records[d][0].Word(8), (u32)DDI_ID_GEOSET);
        EXPECT_EQ(records[d][0].Word(12), id);
    }
    EXPECT_TRUE(records[1].empty());
}

TEST_F(GrIdDeviceTest, TextureUpdatesReachOnlyTheHolders) {
    auto *texture = new GrFakeTexture;
    u32 id = (u32)texture->m_id;
    const u32 rect[4] = {1, 2, 30, 40};
    IGrIdMarkChanged(m_ids[1], DDI_ID_TEXTURE, id);
    IGrIdQueueTextureUpdate(id, rect);
    std::vector<std::vector<GrRecordingBackend::Record>> records = Execute();
    EXPECT_TRUE(records[0].empty());
    ASSERT_EQ(records[1].size(), 1u);
    EXPECT_EQ(records[1][0].type, (u32)DDI_CMD_UPDATE_TEXTURE);
    EXPECT_EQ(records[1][0].bytes.size(), 28u);
    // The 28 bytes are the header, one word, and the four words of the rectangle from byte 12 on.
    EXPECT_EQ(memcmp(records[1][0].bytes.data() + 12, rect, sizeof(rect)), 0);
    delete texture;
    // An update leaves the mark in place, so device 1 still hears of the release.
    EXPECT_EQ(Execute()[1].at(0).type, (u32)DDI_CMD_RELEASE_ID);
}

TEST_F(GrIdDeviceTest, PreloadMarksFollowTheMask) {
    // Bit i of the mask picks ids[i]: 0x5 has bits 0 and 2, hence 3 and 5 out of {3, 4, 5}. An id
    // of -1 is passed over even when its bit is set.
    struct Case {
        std::vector<i32> ids;
        u32 mask;
        std::vector<i32> taken;
    } cases[] = {
        {{3, 4, 5}, 0x5, {3, 5}},
        {{3, -1, 5}, 0xFFFFFFFF, {3, 5}},
        {std::vector<i32>(40, 0), 0, {}}, // filled below: 40 ids take all, the mask is ignored
    };
    for (u32 i = 0; i < 40; ++i)
        cases[2].ids[i] = (i32)(i + 10);
    cases[2].ids[7] = -1;
    for (u32 i = 0; i < 40; ++i)
        if (i != 7)
            cases[2].taken.push_back((i32)(i + 10));

    for (const Case &c : cases) {
        IGrDeviceMarkPreload(m_ids[0], (u32)c.ids.size(), c.ids.data(), c.mask, 0);
        EXPECT_EQ(IGrDeviceGetPreloadCount(m_ids[0]), c.taken.size());
        std::vector<GrRecordingBackend::Record> records = Execute()[0];
        ASSERT_EQ(records.size(), 1u);
        const GrRecordingBackend::Record &preload = records[0];
        u32 words = preload.Word(8);
        ASSERT_EQ(preload.bytes.size(), 12 + 4 * words);
        std::vector<i32> marked;
        // The record holds a bitmap: the word at 8 counts its words, and an id is bit id % 32 of
        // word id / 32, counted from byte 12. Id 49 is bit 17 of word 1.
        for (u32 id = 0; id < words * 32; ++id)
            if (preload.Word(12 + 4 * (id / 32)) & (1u << (id % 32)))
                marked.push_back((i32)id);
        EXPECT_EQ(marked, c.taken);
        // Execution empties the set, so the next case starts without marks.
        EXPECT_EQ(IGrDeviceGetPreloadCount(m_ids[0]), 0u);
    }
    EXPECT_EXIT(IGrDeviceMarkPreload(m_ids[0], 0, nullptr, 0, -1), testing::ExitedWithCode(1), "depth >= 0");
}

// Record bytes as the module header documents them for this build: pointer
// fields are 8 bytes in place, records packed to 4 bytes.
TEST_F(GrIdDeviceTest, RecordBytesWithPointerFields) {
    // The sizes follow from 8 byte pointers and 4 byte packing: the display mode record is 8 + 2 *
    // 4 + 4 * 8 = 48. Natural alignment would push the pointer at 28 in the read-pixels record to
    // 32 and change its size.
    static_assert(sizeof(DdiCmdGetDeviceInfo) == 28 && sizeof(DdiCmdGetWindow) == 16);
    static_assert(sizeof(DdiCmdCreateDevice) == 20 && sizeof(DdiCmdReadPixels) == 36);
    static_assert(sizeof(DdiCmdGetAdapterInfo) == 40 && sizeof(DdiCmdGetDisplayMode) == 48);
    static_assert(sizeof(DdiCmdPerfGraph) == 20 && sizeof(DdiCmdSetLight) == 60 && sizeof(DdiCmdSetFog) == 24);
    auto pointerAt = [](const GrRecordingBackend::Record &r, u32 offset) {
        void *p;
        // Copied out byte by byte, because an offset such as 28 isn't a multiple of 8.
        memcpy(&p, r.bytes.data() + offset, sizeof(p));
        return p;
    };

    u32 width, height, bits, refresh;
    GrDeviceGetDisplayMode(GR_INTERFACE_DX9, 2, 5, &width, &height, &bits, &refresh);
    // Finish with this reference before the next call, which adds a record and may move the
    // vector's elements.
    const GrRecordingBackend::Record &mode = m_backend.m_records.at(0);
    ASSERT_EQ(mode.bytes.size(), 48u);
    EXPECT_EQ(mode.Word(8), 2u);
    EXPECT_EQ(mode.Word(12), 5u);
    EXPECT_EQ(pointerAt(mode, 16), &width);
    EXPECT_EQ(pointerAt(mode, 24), &height);
    EXPECT_EQ(pointerAt(mode, 32), &bits);
    EXPECT_EQ(pointerAt(mode, 40), &refresh);

    char16_t text[8];
    u32 flags, memory;
    GrDeviceGetAdapterInfo(GR_INTERFACE_DX9, 1, 8, text, &flags, &memory);
    const GrRecordingBackend::Record &adapter = m_backend.m_records.at(1);
    ASSERT_EQ(adapter.bytes.size(), 40u);
    EXPECT_EQ(adapter.Word(8), 1u);
    EXPECT_EQ(adapter.Word(12), 8u);
    EXPECT_EQ(pointerAt(adapter, 16), text);
    EXPECT_EQ(pointerAt(adapter, 24), &flags);
    EXPECT_EQ(pointerAt(adapter, 32), &memory);

    u16 image[4];
    const u32 size[2] = {2, 2};
    // Empties the list so that the capture's record is at(0) and not behind the two above.
    m_backend.Clear();
    GrDeviceCaptureScreen(m_devices[0], 5, size, image);
    const GrRecordingBackend::Record &read = m_backend.m_records.at(0);
    ASSERT_EQ(read.bytes.size(), 36u);
    EXPECT_EQ(pointerAt(read, 8), (void *)IGrDeviceCaptureBlt);
    EXPECT_EQ(read.Word(16), 5u);
    EXPECT_EQ(read.Word(20), 2u);
    EXPECT_EQ(read.Word(24), 2u);
    EXPECT_EQ(pointerAt(read, 28), image);
}

} // namespace
