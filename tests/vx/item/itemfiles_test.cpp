// The item file table against the real download front end: files new to the
// table are requested once, and the items that wait for them hear of it when
// the front end reports the downloads done.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/framedispatch.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "platform/control/sysinfo_control.h"
#include "tests/support/frame_fixture.h"
#include "vx/const/const.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfront.h"
#include "vx/item/itemcli.h"
#include "vx/main/client.h"

using ItemClient::CItem;

namespace {

class ItemFiles : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_ITEM_FILES_READY);
        // The archive opens in the program's default context, as at start-up.
        Leave();
        FileCliDestroy();
        ClientInstallSetup();
        PlatformProgramPathSet(m_dir.Host("Vx").c_str());
        DownloadEnable(1);
        ASSERT_EQ(DownloadArchiveOpen(1), 1u);
        // Nothing requested yet: a status with every file done clears what an
        // earlier test left.
        Finish();
        Enter();
        m_context = ItemCliGetContext();
        ItemCliReset();
    }
    void TearDown() override {
        ItemCliReset();
        FrameDestroy(m_listener);
        Leave();
        DownloadCancelAll();
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
        FileCliDestroy();
        DownloadArchiveShutdown();
        DownloadEnable(0);
        PlatformProgramPathSet(nullptr);
        FrameFixture::TearDown();
        file_test::WaitClosed(m_dir.Path("Vx.dat"));
    }

    // The front end hears that everything requested is downloaded and stored.
    static void Finish() {
        FileCliProgress progress = {0, 0, 1, 0, 1, 1, 100, 0};
        DownloadTrackStart(0, 0);
        DownloadTestSetProgress(FILECLI_STATE_COMPLETE, &progress);
        u32 word, percent, phase, bytes, rate, left;
        DownloadGetStatus(&word, &percent, &phase, &bytes, &rate, &left);
        DownloadTrackEnd();
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
    }
    static u32 TaskCount() { return FileCliTestGetTasks(nullptr, 0); }

    void Summary(u32 itemId, u32 rawFileId, u32 dataFlags) {
        u32 existed;
        m_context->itemTable.SetSummary(m_context, itemId, rawFileId, 2, 0, 0, 0, 0, dataFlags, 0, &existed);
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == UI_MSG_ITEM_FILES_READY)
            s_heard.push_back(*(const u32 *)msg);
        return 0;
    }
    static inline std::vector<u32> s_heard;

    file_test::TempDir m_dir;
    FrameId m_listener = 0;
    ItemCliContext *m_context = nullptr;
};

// Bit 31 of the file id asks for the file: stored without it, requested
// when new to the table and the item is not composite; the item hears of it
// only while notification is on, once the front end is done.
TEST_F(ItemFiles, NewFilesAreRequestedAndTheirItemsHearWhenTheyAreDone) {
    struct Row {
        const char *what;
        u32 rawFileId;
        u32 dataFlags;
        bool notify;
        bool requested;
        bool held; // in the table afterwards
        bool heard;
    };
    const Row rows[] = {
        {"before notification", 0x80000000u | 5003, 0, false, true, true, false},
        {"without bit 31", 5001, 0, true, false, false, false},
        {"composite", 0x80000000u | 5002, ITEM_FLAG_COMPOSITE, true, false, false, false},
        {"new file", 0x80000000u | 5004, 0, true, true, true, true},
        {"file already asked for", 0x80000000u | 5004, 0, true, false, true, false},
    };
    u32 itemId = 1;
    for (const Row &row : rows) {
        s_heard.clear();
        if (row.notify)
            ItemCliEnableFileNotify();
        const u32 tasks = TaskCount();
        Summary(itemId, row.rawFileId, row.dataFlags);
        EXPECT_EQ(ItemCliGetData(itemId)->fileId, row.rawFileId & 0x7FFFFFFF) << row.what;
        EXPECT_EQ(TaskCount() > tasks, row.requested) << row.what;
        EXPECT_EQ(m_context->fileTable.Find(row.rawFileId & 0x7FFFFFFF) != nullptr, row.held) << row.what;
        EXPECT_TRUE(s_heard.empty()) << row.what << ": not before the downloads are done";
        Finish();
        EXPECT_EQ(s_heard, row.heard ? std::vector<u32>{itemId} : std::vector<u32>{}) << row.what;
        ++itemId;
    }
    // Once done, the files are ready and nothing waits any more.
    EXPECT_EQ(m_context->fileTable.Find(5004)->ready, 1u);
    EXPECT_EQ(m_context->fileTable.m_itemsWaiting.Count(), 0u);
}

// Several items waiting together hear of it in the order they came; reset
// forgets the files and stops the notification.
TEST_F(ItemFiles, WaitingItemsHearInOrderAndResetStopsIt) {
    ItemCliEnableFileNotify();
    Summary(7, 0x80000000u | 6001, 0);
    Summary(3, 0x80000000u | 6002, 0);
    Finish();
    EXPECT_EQ(s_heard, (std::vector<u32>{7, 3}));

    s_heard.clear();
    Summary(8, 0x80000000u | 6003, 0);
    ItemCliReset();
    EXPECT_EQ(m_context->fileTable.Find(6001), nullptr);
    EXPECT_EQ(m_context->fileTable.notifyEnabled, 0u);
    Finish();
    EXPECT_TRUE(s_heard.empty());
}

} // namespace
