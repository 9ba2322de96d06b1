// The model preload cache over a test archive: what needs no waiting, the
// limit of 32 finished records trimmed least recently requested first, and
// pending records that are never trimmed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/model/mdlint.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "platform/control/platform_control.h"
#include "tests/support/model_archive_fixture.h"

namespace {

constexpr u32 FIRST_ID = 1200;

class Preload : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        MwModel square = MwSquareModel(2);
        square.geometry.materials[0].textures.clear();
        for (u32 i = 0; i < 40; ++i)
            StoreModel(FIRST_ID + i, square);
    }
    void TearDown() override {
        LetWorkersGo();
        IMdlPreloadDestroyAll();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    // Both file workers stop at a read of their own, and archive reads wait
    // for them: what is opened now stays pending.
    void HoldWorkers() {
        m_readNow = ArchiveIoSetReadNow(false);
        PlatformHoldSet("ReadFile", 0);
        for (u32 i = 0; i < 2; ++i) {
            const std::string name = "busy" + std::to_string(i);
            file_test::WriteHost(m_dir.Host(name), file_test::Bytes(16, 1));
            m_busy[i] = FileOpen(m_dir.Path(name).c_str(), FILE_OPEN_READ, nullptr);
            ASSERT_NE(m_busy[i], nullptr);
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (PlatformHeldCalls("ReadFile") != 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(PlatformHeldCalls("ReadFile"), 2u);
    }
    void LetWorkersGo() {
        PlatformHoldReset();
        for (HFile &busy : m_busy) {
            if (busy)
                FileClose(busy);
            busy = nullptr;
        }
        ArchiveIoSetReadNow(m_readNow);
    }
    // Asks for the file until its model is made (the read runs on a worker).
    void PreloadReady(u32 id) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ModelPreload(Name(id).c_str()) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool pending = true;
        ASSERT_TRUE(IMdlPreloadHolds(id, &pending));
        ASSERT_FALSE(pending);
    }

    HFile m_busy[2] = {};
    bool m_readNow = true;
};

TEST_F(Preload, NamesThatNeedNoWaitingMakeNoRecord) {
    EXPECT_EQ(ModelPreload(u"models/tree.mdl"), 1u) << "a disk path";
    char16_t missing[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(FIRST_ID + 100, missing);
    EXPECT_EQ(ModelPreload(missing), 1u) << "no loadable stream downloaded yet";
    // A model whose geometry is loaded already holds its records itself.
    const MathVec3 origin = {0, 0, 0};
    HModel model = ModelCreate(Name(FIRST_ID).c_str(), &origin);
    EXPECT_EQ(ModelPreload(Name(FIRST_ID).c_str()), 1u);
    HandleRelease(model);
    EXPECT_EQ(IMdlPreloadCount(), 0u);
}

TEST_F(Preload, TheLeastRecentlyRequestedFinishedRecordGoesFirst) {
    for (u32 i = 0; i < MODEL_PRELOAD_KEEP; ++i)
        PreloadReady(FIRST_ID + i);
    IMdlPreloadFrame();
    EXPECT_EQ(IMdlPreloadCount(), MODEL_PRELOAD_KEEP);
    // Asking again for the first makes the second the least recent.
    EXPECT_EQ(ModelPreload(Name(FIRST_ID).c_str()), 1u);
    PreloadReady(FIRST_ID + MODEL_PRELOAD_KEEP);
    IMdlPreloadFrame();
    EXPECT_EQ(IMdlPreloadCount(), MODEL_PRELOAD_KEEP);
    EXPECT_TRUE(IMdlPreloadHolds(FIRST_ID, nullptr));
    EXPECT_FALSE(IMdlPreloadHolds(FIRST_ID + 1, nullptr));
    EXPECT_TRUE(IMdlPreloadHolds(FIRST_ID + 2, nullptr));
    EXPECT_TRUE(IMdlPreloadHolds(FIRST_ID + MODEL_PRELOAD_KEEP, nullptr));
}

TEST_F(Preload, PendingRecordsAreNeverTrimmed) {
    for (u32 i = 0; i < MODEL_PRELOAD_KEEP; ++i)
        PreloadReady(FIRST_ID + i);
    // The archive's reads stop: two new requests stay pending.
    HoldWorkers();
    const u32 a = FIRST_ID + 33, b = FIRST_ID + 34;
    EXPECT_EQ(ModelPreload(Name(a).c_str()), 0u);
    EXPECT_EQ(ModelPreload(Name(b).c_str()), 0u);
    IMdlPreloadFrame();
    EXPECT_EQ(IMdlPreloadCount(), MODEL_PRELOAD_KEEP);
    bool pending = false;
    EXPECT_TRUE(IMdlPreloadHolds(a, &pending));
    EXPECT_TRUE(pending);
    EXPECT_TRUE(IMdlPreloadHolds(b, &pending));
    EXPECT_TRUE(pending);
    EXPECT_FALSE(IMdlPreloadHolds(FIRST_ID, nullptr));
    EXPECT_FALSE(IMdlPreloadHolds(FIRST_ID + 1, nullptr));
    // Three more pending: three more finished records make room.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(ModelPreload(Name(FIRST_ID + 35 + i).c_str()), 0u);
    IMdlPreloadFrame();
    EXPECT_EQ(IMdlPreloadCount(), MODEL_PRELOAD_KEEP);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(IMdlPreloadHolds(FIRST_ID + 35 + i, &pending));
        EXPECT_TRUE(pending);
    }
    EXPECT_FALSE(IMdlPreloadHolds(FIRST_ID + 4, nullptr));
    EXPECT_TRUE(IMdlPreloadHolds(FIRST_ID + 5, nullptr));
    LetWorkersGo();
    PreloadReady(a);
    PreloadReady(b);
}

} // namespace
