// The diagnostics' rules without running tests: the route trace's kind, the
// web page's body text (markers, control characters), and the log file's
// line ends and owner-only mode.
#include "net/diaglib/diagint.h"

#include "base/rtl/str.h"
#include "tests/base/rtl/exe/file_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Feeds fixed values to the diagnostics' helpers, so no command or connection is needed. The log
// tests share one pattern: DiagLogInit prepares a DiagLog, the append calls add text to it in
// order, and the result is read from log.text or from the file that DiagLogWriteFile makes. Line
// ends are plain LF in the memory text of the page test and CR LF in the file.
TEST(DiagRulesTest, RouteKindFollowsThePlatformAndVersion) {
    struct Row {
        u32 platform, major, minor, kind;
    };
    // The version counts for platform 2 but not for the others here: 4.0 gives kind 1 on platform
    // 2 and kind 3 on platform 3.
    const Row rows[] = {
        {1, 4, 10, 0}, {1, 4, 90, 0},                 // the 9x family
        {2, 3, 51, 1}, {2, 4, 0, 1},                  // NT 4 and older
        {2, 5, 0, 2},                                 // 2000
        {2, 5, 1, 3}, {2, 5, 2, 3}, {2, 6, 1, 3},     // later NT
        {2, 10, 0, 3}, {0, 5, 0, 3}, {3, 4, 0, 3},    // any other
    };
    for (const Row &row : rows)
        EXPECT_EQ(DiagRouteKind(row.platform, row.major, row.minor), row.kind)
            << row.platform << " " << row.major << "." << row.minor;
    EXPECT_STREQ(DiagRouteCommand(3), "tracepath -n");
}

TEST(DiagRulesTest, ThePagesBodyGoesInWithoutControlCharacters) {
    struct Row {
        std::string page, logged;
    };
    // Some literals are split after a hex escape because the escape takes every hex digit that
    // follows: "\x07" joined to "1.2" would read as \x071.
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>203.0.113.7</body></html>", "203.0.113.7\n\n"},
        {"<body></body>", "\n\n"},
        {"<body>line one\nline\ttwo</body>", "line one\nline\ttwo\n\n"},
        // Escape sequences, bells, carriage returns and C1 controls go.
        {"<body>\x1b]0;title\x07" "1.2\r.3.4\xc2\x9b" "2J</body>", "]0;title1.2.3.42J\n\n"},
        // Other UTF-8 stays.
        {"<body>caf\xc3\xa9</body>", "caf\xc3\xa9\n\n"},
        {"<html>no body</html>", "Invalid http response\n"},
        {"<body>never closed", "Invalid http response\n"},
        {"</body><body>", "Invalid http response\n"},
        {"", "Invalid http response\n"},
    };
    for (const Row &row : rows) {
        DiagLog log;
        DiagLogInit(&log);
        DiagLogHttpBody(&log, row.page.data(), (u32)row.page.size());
        EXPECT_EQ(std::string(log.text.begin()), row.logged) << row.page;
    }
}

TEST(DiagRulesTest, TheLogFileHasCrLfEndsAndOnlyItsOwnerMayReadIt) {
    file_test::TempDir dir;
    const std::string host = dir.Host("NetworkDiag.log");
    // An earlier log that others could read.
    std::ofstream(host) << "old";
    // The mode of a new file depends on the umask, so it is set outright; the write must then
    // narrow an existing 0644 file to 0600.
    chmod(host.c_str(), 0644);

    DiagLog log;
    DiagLogInit(&log);
    DiagLogPrintf(&log, "first\nsecond\r\n");
    // The length of 4 covers the embedded zero, which the file must not contain: the expected line
    // is "ab".
    DiagLogAppend(&log, "a\0b\n", 4);
    DiagLogTitle(&log, "Result");
    DiagLogPrintf(&log, "no end");
    ASSERT_TRUE(DiagLogWriteFile(&log, dir.Path("NetworkDiag.log").c_str()));

    const file_test::Bytes bytes = file_test::ReadHost(host);
    const std::string separator(78, '=');
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "first\r\nsecond\r\nab\r\n" + separator + "\r\n= Result\r\n" + separator + "\r\nno end");
    struct stat status;
    ASSERT_EQ(stat(host.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // With the old file gone, the second write has to create the log, so the mode is checked on a
    // new file as well.
    std::remove(host.c_str());
    ASSERT_TRUE(DiagLogWriteFile(&log, dir.Path("NetworkDiag.log").c_str()));
    ASSERT_EQ(stat(host.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

} // namespace
