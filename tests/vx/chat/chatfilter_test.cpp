// The chat filter's word lists through "ChatFilter.ini" in the user data
// folder and the servers' message-of-the-day file in the data archive:
// censoring and suppressing, whole words and their boundaries, skipped
// actions and empty words, the reload after the file's time stamp grew (at
// most once a second on the stepped clock), and the servers' list only at
// levels above 0 once the file arrived.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/os/win32/install/ininstall.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/scoped_env.h"
#include "vx/chat/chatfilter.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gclogin.h"

namespace chatfilter_test {

// The file's bytes: UTF-16LE with a byte-order mark.
std::string Utf16File(const std::u16string &text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    return bytes;
}

class ChatFilterTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        ChatFilterTestReset();
        GcGetAccountState()->serverFileState = -1;
        char16_t userData[PATH_MAX_CHARS];
        InInstallGetUserDataPath(userData, PATH_MAX_CHARS);
        for (const char16_t *c = userData; *c; ++c)
            m_folder += *c == u'\\' ? '/' : (char)*c;
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        ChatFilterTestReset();
        GcGetAccountState()->serverFileState = -1;
        PlatformClockLive();
    }

    // Writes the player's file; `age` seconds before the test's start sets
    // its stamp.
    void WriteUserFile(const std::u16string &lines, int age) {
        const std::string path = m_folder + "/ChatFilter.ini";
        std::ofstream(path, std::ios::binary) << Utf16File(u"[ChatFilter]\r\n" + lines);
        std::filesystem::last_write_time(path, m_start - std::chrono::seconds(age));
    }

    static std::u16string Filter(const std::u16string &text, u32 level) {
        std::u16string copy = text;
        ChatFilterApply(copy.data(), level);
        return copy.c_str();
    }

    file_test::TempDir m_docs;
    ScopedEnv m_env{"XDG_DOCUMENTS_DIR", m_docs.host};
    std::string m_folder;
    const std::filesystem::file_time_type m_start = std::filesystem::file_time_type::clock::now();
};

TEST_F(ChatFilterTest, ThePlayersListCensorsAndSuppresses) {
    WriteUserFile(u"ass=Censor,Word\r\n"
                  u"darn=\r\n"
                  u"heck=censor,anywhere\r\n"
                  u"spam=SUPPRESS\r\n"
                  u"crud=Replace\r\n"    // another action: skipped
                  u"=Suppress\r\n"       // an empty word would match every text
                  u"blip=Suppress,Word\r\n",
                  100);
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"class", u"class"},
        {u"you ass.", u"you ---."},
        {u"ASS", u"---"},
        {u"<ass>", u"<--->"},
        {u"\"ass\"", u"\"---\""},
        {u"ass-ass", u"----ass"}, // only the first occurrence
        {u"a glass of ass", u"a glass of ass"}, // the first occurrence fails the boundary rule
        {u"Darn it, darn", u"---- it, darn"},
        {u"what the heckler", u"what the ----ler"},
        {u"crud happens", u"crud happens"},
        {u"buy spam now", u""},
        {u"blipping", u"blipping"},
        {u"blip!", u"blip!"},
        {u"a blip;", u""},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Filter(c.in, 0), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST_F(ChatFilterTest, ANewerFileIsReadOnTheFirstTextASecondAfterTheLastCheck) {
    EXPECT_EQ(Filter(u"darn", 0), u"darn"); // no file: nothing to apply
    WriteUserFile(u"darn=Censor\r\n", 100);
    EXPECT_EQ(Filter(u"darn", 0), u"----") << "read on the first text after it exists";

    // Saved again with the same stamp: kept. With a newer one: read again a
    // second after the last check.
    WriteUserFile(u"heck=Censor\r\n", 100);
    PlatformClockAdvance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"darn heck", 0), u"---- heck");
    WriteUserFile(u"heck=Censor\r\n", 50);
    PlatformClockAdvance(CHAT_FILTER_CHECK_MS - 1);
    EXPECT_EQ(Filter(u"darn heck", 0), u"---- heck") << "read again within a second";
    PlatformClockAdvance(1);
    EXPECT_EQ(Filter(u"darn heck", 0), u"darn ----");

    // Deleting the file leaves the last lists in force.
    std::filesystem::remove(m_folder + "/ChatFilter.ini");
    PlatformClockAdvance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"darn heck", 0), u"darn ----");
}

class ChatFilterServerTest : public ChatFilterTest {
protected:
    void SetUp() override {
        ChatFilterTest::SetUp();
        LogHandlerAdd(Collect);
        s_logged.clear();
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
        ChatFilterTest::TearDown();
    }
    void StoreServerFile(const std::u16string &lines) {
        const std::string bytes = Utf16File(u"[ChatFilter]\r\n" + lines);
        HFile file = FileOpenInArchive(nullptr, GC_SERVER_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(FileWrite(file, bytes.data(), (u32)bytes.size()));
        FileClose(file);
    }
    static void Collect(int severity, const char16_t *text) {
        s_logged.push_back({severity, std::u16string(text)});
    }

    struct Line {
        int severity;
        std::u16string text;
    };
    static inline std::vector<Line> s_logged;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

TEST_F(ChatFilterServerTest, TheServersListAppliesAboveLevel0OnceItsFileArrived) {
    WriteUserFile(u"darn=Censor\r\n", 100);
    StoreServerFile(u"heck=Censor\r\nspam=Suppress\r\n");
    EXPECT_EQ(Filter(u"darn heck", 1), u"---- heck") << "the file has not arrived in this run";
    GcGetAccountState()->serverFileState = 0;
    EXPECT_EQ(Filter(u"darn heck", 0), u"---- heck") << "level 0 takes the player's list only";
    EXPECT_EQ(Filter(u"darn heck", 1), u"---- ----");
    EXPECT_EQ(Filter(u"spam", 2), u"");
    EXPECT_TRUE(s_logged.empty());
}

TEST_F(ChatFilterServerTest, AnUnreadableServerFileIsLoggedOnceAndLeavesItsListEmpty) {
    GcGetAccountState()->serverFileState = 0;
    EXPECT_EQ(Filter(u"heck", 1), u"heck");
    StoreServerFile(u"heck=Censor\r\n"); // too late: read once per run
    EXPECT_EQ(Filter(u"heck", 1), u"heck");
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0].severity, 1);
    EXPECT_EQ(s_logged[0].text, u"Failed to load message of the day file.");
}

} // namespace chatfilter_test
