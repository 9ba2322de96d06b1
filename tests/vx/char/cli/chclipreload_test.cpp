// The server's preload requests reach the download front end once per file,
// and the remembered files are bounded.
#include <gtest/gtest.h>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "tests/vx/download/download_fixture.h"
#include "vx/char/cli/chclichallenge.h"

namespace preload_test {

class CharPreload : public download_test::DownloadWorld {
protected:
    void SetUp() override {
        DownloadWorld::SetUp();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        DownloadWorld::TearDown();
    }
    PropContext *m_context = nullptr;
};

TEST_F(CharPreload, EachFileIsAskedForOnce) {
    CharCliOnPreloadFile(500);
    CharCliOnPreloadFile(400);
    CharCliOnPreloadFile(500);
    const std::vector<FileCliTestTask> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].baseIdCount, 1u);
    EXPECT_EQ(tasks[1].baseIdCount, 1u);
    const CArray<u32> &ids = CharCliGetContext()->preloadFileIds;
    ASSERT_EQ(ids.Count(), 2u);
    EXPECT_EQ(ids[0], 400u);
    EXPECT_EQ(ids[1], 500u);

    // Past the bound a new file is logged and not asked for; leaving the
    // game forgets them all.
    LogQueue *log = LogQueueCreate(0);
    for (u32 id = 1000; ids.Count() < CHAR_PRELOAD_FILES_MAX; ++id)
        ArrayAdd(CharCliGetContext()->preloadFileIds, id);
    FileCliDestroy();
    CharCliOnPreloadFile(7);
    EXPECT_EQ(Tasks().size(), 0u);
    int severity = 0;
    const char16_t *line = LogQueueNext(log, &severity);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(severity, 2);
    LogQueueDestroy(log);
    CharCliLeaveGame();
    EXPECT_EQ(CharCliGetContext()->preloadFileIds.Count(), 0u);
}

} // namespace preload_test
