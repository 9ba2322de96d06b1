// The crash mail's parameter block: where it lies in the report buffer and
// what goes into it. Mail is off in these tests (no relay is configured), so
// nothing leaves the process.
#include "base/os/win32/exe/errdump/edmail.h"
#include "base/os/win32/exe/errdump/edmailsmtp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills the parameter block of a crash mail and reads it back. Fill calls ErrSendMail, which
// starts no thread here and returns null but still leaves the block in the report buffer;
// ErrMailParamsFor then finds it from the buffer and its capacity alone. The mail settings are
// shared by the whole process, so the fixture resets them before and after each of its tests. The
// remaining tests cover the default settings, polling without a thread, a buffer that is too
// small, and reply codes that arrive in pieces.
constexpr u32 CAPACITY = 16 * 1024;

struct MailFill : testing::Test {
    std::vector<char> buffer = std::vector<char>(CAPACITY + 8, 0);
    char *report = buffer.data();

    void SetUp() override { ErrMailResetSettings(); }
    void TearDown() override { ErrMailResetSettings(); }

    ErrMailParams *Fill(const char *host, const char *notes, bool includeReply = false,
                        const char *file = "p:\\code\\base\\rtl\\array.h") {
        ErrMailServer row = {};
        strcpy(row.m_host, host);
        row.m_timeoutMs = 1000;
        EXPECT_EQ(ErrSendMail("Vx.exe", &row, "Assertion", file, 42, notes, CAPACITY, report, true,
                              includeReply),
                  nullptr);
        // The block lies inside the report buffer, so the next Fill writes over the one returned
        // here; check its fields before calling again.
        return ErrMailParamsFor(report, CAPACITY);
    }
};

TEST_F(MailFill, BlockSitsAtTheEndAndCutsALongReport) {
    // The buffer starts zeroed, so its byte at CAPACITY - 1 stays null and the report is a string
    // of 16383 characters that reaches into the block's place.
    memset(report, 'R', CAPACITY - 1);
    ErrMailParams *params = Fill("relay.example.test:6112", "");
    char *block = reinterpret_cast<char *>(params);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    EXPECT_LE(block + sizeof(ErrMailParams), report + CAPACITY);
    // With the check above, this leaves fewer than eight bytes between the end of the block and
    // the end of the capacity: just what aligning its start to eight can cost.
    EXPECT_GT(block + sizeof(ErrMailParams) + 8, report + CAPACITY);
    // The cut puts the report's terminating null in the byte directly before the block.
    EXPECT_EQ(strlen(report), static_cast<size_t>(block - 1 - report));
    EXPECT_EQ(params->m_reportText, report);

    // A short report is left whole.
    strcpy(report, "short report\r\n");
    Fill("relay.example.test", "");
    EXPECT_STREQ(report, "short report\r\n");
}

TEST_F(MailFill, HostAndPort) {
    // Ports follow the C prefixes: 0x17f0 is 6128, and 014260 is octal, so it means 6320 and not
    // 14260.
    struct Case {
        const char *row;
        const char *host;
        u32 port;
    } cases[] = {
        {"relay.example.test:6112", "relay.example.test", 6112},
        {"relay.example.test:0x17f0", "relay.example.test", 0x17f0},
        {"relay.example.test:014260", "relay.example.test", 014260},
        {"relay.example.test", "relay.example.test", 25}, // no ':': plain SMTP
        {"10.0.0.1:25:99", "10.0.0.1", 25},               // the first ':' ends the host
    };
    for (const Case &c : cases) {
        ErrMailParams *params = Fill(c.row, "");
        EXPECT_STREQ(params->m_host, c.host) << c.row;
        EXPECT_EQ(params->m_port, c.port) << c.row;
    }

    // The port of a row without one is the plain SMTP port setting.
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    settings.m_smtpPort = 2525;
    ErrMailSetSettings(&settings);
    EXPECT_EQ(Fill("relay.example.test", "")->m_port, 2525u);
}

TEST_F(MailFill, SubjectAndNotes) {
    ErrMailParams *params = Fill("relay.example.test", "");
    EXPECT_STREQ(params->m_subject, "Error:Assertion Vx.exe (array.h:42)");
    EXPECT_STREQ(params->m_notes, "");

    // Null notes count as empty ones: no text in the block and no "(notes)" in the subject.
    params = Fill("relay.example.test", nullptr);
    EXPECT_STREQ(params->m_subject, "Error:Assertion Vx.exe (array.h:42)");
    EXPECT_STREQ(params->m_notes, "");

    params = Fill("relay.example.test", "it froze \xC3\xA9", false, "ederror.cpp");
    EXPECT_STREQ(params->m_subject, "Error:Assertion Vx.exe (ederror.cpp:42) (notes)");
    EXPECT_STREQ(params->m_notes, "User notes:\r\nit froze \xC3\xA9\r\n");

    // A caption or file name with line breaks cannot start a header line.
    ErrMailServer row = {"relay.example.test", 1000};
    ErrSendMail("Vx\r\nBcc: x@example.test", &row, "Assertion", "a\nb.cpp", 7, "", CAPACITY, report,
                true, false);
    // Line breaks are dropped, not replaced by a space: "Vx\r\nBcc" becomes "VxBcc" and "a\nb.cpp"
    // becomes "ab.cpp".
    EXPECT_STREQ(ErrMailParamsFor(report, CAPACITY)->m_subject,
                 "Error:Assertion VxBcc: x@example.test (ab.cpp:7)");
}

TEST_F(MailFill, SenderIsTheReplyAddressOnlyWhenAsked) {
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    strcpy(settings.m_sender, "noreply@example.test");
    ErrMailSetSettings(&settings);

    // Until a reply address is set, both give the fixed sender.
    EXPECT_STREQ(Fill("relay.example.test", "", true)->m_sender, "noreply@example.test");

    // The address goes in as UTF-16 and comes out as UTF-8, so U+00E4 becomes the two bytes C3 A4.
    // Without its line break, the "rcpt to:" part is just more text of the same address.
    ErrSetReplyAddress(u"pl\u00E4yer@example.test\r\nrcpt to:<x@example.test>");
    EXPECT_STREQ(Fill("relay.example.test", "", true)->m_sender,
                 "pl\xC3\xA4yer@example.testrcpt to:<x@example.test>");
    EXPECT_STREQ(Fill("relay.example.test", "", false)->m_sender, "noreply@example.test");
}

TEST(MailSettings, DefaultsAreOffAndRowCarriesThePort) {
    ErrMailResetSettings();
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    EXPECT_STREQ(settings.m_host, "");
    EXPECT_EQ(settings.m_port, 6112u);
    EXPECT_EQ(settings.m_smtpPort, 25u);
    EXPECT_EQ(settings.m_timeoutMs, 60000u);
    EXPECT_FALSE(ErrMailIsEnabled());

    ErrMailServer row;
    ErrMailGetServer(&row);
    // Without a host the row stays empty; it does not become a lone ":6112".
    EXPECT_STREQ(row.m_host, "");
    EXPECT_EQ(row.m_timeoutMs, 60000u);

    strcpy(settings.m_host, "relay.example.test");
    strcpy(settings.m_recipients, "a@example.test");
    strcpy(settings.m_sender, "noreply@example.test");
    ErrMailSetSettings(&settings);
    EXPECT_FALSE(ErrMailIsEnabled()); // no mail domain yet
    strcpy(settings.m_domain, "example.test");
    ErrMailSetSettings(&settings);
    EXPECT_TRUE(ErrMailIsEnabled());
    ErrMailGetServer(&row);
    // The row carries the port in its host text. Without the ":6112" it would be read as a row for
    // the plain SMTP port.
    EXPECT_STREQ(row.m_host, "relay.example.test:6112");
    ErrMailResetSettings();
}

TEST(MailThread, PollWithoutAThread) {
    // Starts at a value that neither poll should give, so a code left unwritten shows up. No
    // thread counts as finished with 0, a failed start as finished with 1.
    DWORD code = 7;
    EXPECT_TRUE(ErrMailPoll(nullptr, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ErrMailPoll(ERR_MAIL_START_FAILED, &code));
    EXPECT_EQ(code, 1u);
    // Neither value is a real thread handle, and aborting has to accept both.
    ErrMailAbort(nullptr);
    ErrMailAbort(ERR_MAIL_START_FAILED);
}

TEST(MailThreadDeathTest, BufferTooSmallForTheBlock) {
    char small[64];
    EXPECT_EXIT(ErrMailParamsFor(small, sizeof(small)), testing::ExitedWithCode(1),
                "capacity > sizeof\\(ErrMailParams\\) \\+ 8");
}

// The relay's replies give the same result however they arrive: a reply
// code is found at a line start and never spans a line end.
TEST(MailReplies, FoundTheSameInOnePieceOrMany) {
    struct Case {
        const char *text;
        bool found;
    };
    static const Case s_cases[] = {
        {"220 relay ready\r\n", true},
        {"220-first\r\n220 last\r\n", true},
        {"2\n0 \r\n", false},
        {"22\n \r\n", false},
        {"554 refused\r\n", false},
        {"x 220 \r\n", false},
    };
    for (const Case &c : s_cases) {
        for (u32 piece : {1u, 2u, 3u, 64u}) {
            ErrSmtpReader reader;
            // A new reader stands at a line start with nothing read, so a code in the very first
            // bytes counts.
            reader.m_used = 0;
            reader.m_lineStart = true;
            bool found = false;
            for (const char *p = c.text; *p && !found;) {
                u32 bytes = (u32)strnlen(p, piece);
                memcpy(reader.m_text + reader.m_used, p, bytes);
                reader.m_used += bytes;
                p += bytes;
                // Matching is tried after every piece. In pieces of three, "220 relay" is found at
                // the second piece, once the blank after the code is there; "220-first" does not
                // match, having '-' in that place.
                found = ErrSmtpReaderMatch(&reader, "2?? ");
            }
            EXPECT_EQ(found, c.found) << c.text << " in pieces of " << piece;
        }
    }
}

} // namespace
