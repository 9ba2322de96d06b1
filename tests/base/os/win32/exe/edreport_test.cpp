// The crash report: its text primitives, the assertion and crash-signal
// reports in the crash log, and the dump beside it.
#include "base/os/win32/exe/errdump/eddump.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/errdump/edsignal.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/osreport.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "tests/base/os/win32/exe/edreport_support.h"

#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using edtest::CountOf;
using edtest::ReadFile;
using edtest::ReportFile;

// The report text of one ErrReportPrintf/… sequence, without a log file.
struct ScopedReport {
    ErrReport *report = ErrReportAlloc();
    ~ScopedReport() { ErrReportFree(report); }
    std::string Text() const { return std::string(report->text, report->used); }
};

TEST(ErrReport, PrintfLineEndsAndCut) {
    ScopedReport r;
    ASSERT_NE(r.report, nullptr);
    char path[ERR_REPORT_PATH_CHARS * 3];
    PlatformHostPath(r.report->logPath, path, sizeof(path));
    EXPECT_EQ(std::string(path), ReportFile(ERR_LOG_NAME));
    ErrReportPrintf(r.report, "a\nb\r\nc%s", "\n");
    EXPECT_EQ(r.Text(), "a b\r\nc ");
    // A line feed at the start of a later piece follows no carriage return of
    // its own piece but the previous text's.
    ErrReportPrintf(r.report, "\r");
    ErrReportPrintf(r.report, "\n");
    EXPECT_EQ(r.Text(), "a b\r\nc \r\n");

    // Text that does not fit is cut at the end of the buffer, terminated.
    r.report->used = ERR_REPORT_TEXT_BYTES - 4;
    ErrReportPrintf(r.report, "%s", "0123456789");
    EXPECT_EQ(r.report->used, ERR_REPORT_TEXT_BYTES - 1);
    EXPECT_EQ(std::string(r.report->text + ERR_REPORT_TEXT_BYTES - 4), "012");
}

TEST(ErrReport, PrintableOnlyWhenItFits) {
    ScopedReport r;
    const u8 bytes[] = {'A', 0, 31, 32, 126, 127, 0xFF, 'z'};
    ErrReportAddPrintable(r.report, bytes, sizeof(bytes));
    EXPECT_EQ(r.Text(), "A.. ~..z");
    r.report->used = ERR_REPORT_TEXT_BYTES - 4;
    ErrReportAddPrintable(r.report, bytes, sizeof(bytes));
    EXPECT_EQ(r.report->used, ERR_REPORT_TEXT_BYTES - 4);
}

TEST(ErrReport, RegionSkipsUnreadableLines) {
    // Two pages, the second unmapped: lines past the first page's end are
    // left out, and the low two bits of the value are ignored.
    long page = sysconf(_SC_PAGESIZE);
    u8 *mapped = static_cast<u8 *>(
        mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapped, MAP_FAILED);
    munmap(mapped + page, page);
    u32 *words = reinterpret_cast<u32 *>(mapped + page - 32);
    for (u32 i = 0; i < 8; ++i)
        words[i] = 0x11110000 + i;

    ScopedReport r;
    ErrReportAddRegion(r.report, "rax", reinterpret_cast<u64>(mapped + page - 16) + 3);
    std::string text = r.Text();
    EXPECT_EQ(CountOf(text, "rax"), 3u) << text; // -32, -16 and +0
    EXPECT_NE(text.find("rax-16 "), std::string::npos) << text;
    EXPECT_NE(text.find("11110004 11110005 11110006 11110007 \r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("rax+16"), std::string::npos);
    munmap(mapped, page);

    ScopedReport none;
    ErrReportAddRegion(none.report, "rbx", 16);
    EXPECT_EQ(none.Text(), "");
}

// Positions of the headings in the report, which must rise.
void ExpectInOrder(const std::string &text, std::initializer_list<const char *> headings) {
    size_t at = 0;
    for (const char *heading : headings) {
        size_t found = text.find(heading, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << heading << "\n" << text;
        at = found + 1;
    }
}

TEST(ErrReport, AssertionReport) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    EXPECT_EXIT(
        {
            ErrKeepLogHistory();
            ErrReportAddSection("Probe Section", "probe text");
            LogMsg(2, "probe failure before the assertion");
            AssertFail("probeIndex < m_count", "p:\\code\\probe.cpp", 77);
        },
        testing::ExitedWithCode(1), "Assertion failed: probeIndex < m_count");
    std::string text = ReadFile(log);
    ExpectInOrder(text, {"*--> Crash <--*\r\n", "Assertion: probeIndex < m_count\r\np:\\code\\probe.cpp(77)\r\n",
                         "App: Vx.exe\r\nBaseAddr: ", "When: ", "*--> System <--*\r\nName: ",
                         "Processors: ", "OSVersion: ", "*--> Thread 0x", "rax=", "rip=",
                         "*--> Code <--*\r\n", "*--> Trace <--*\r\nPc:", "*--> Stack <--*\r\n",
                         "*--> Error Logs <--*\r\n", "(2) probe failure before the assertion\r\n",
                         "*--> Probe Section <--*\r\nprobe text\r\n"});
    // Only user-only permissions: the report holds memory of the process.
    struct stat info;
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ErrReport, AssertionWithoutFileIsAppended) {
    // No file: the reporter's own; each report is appended to the log.
    std::string log = ReportFile(ERR_LOG_NAME);
    size_t before = CountOf(ReadFile(log), "*--> Crash <--*");
    EXPECT_EXIT(AssertFail("second", nullptr, 0), testing::ExitedWithCode(1), "second");
    std::string text = ReadFile(log);
    EXPECT_EQ(CountOf(text, "*--> Crash <--*"), before + 1);
    size_t at = text.find("Assertion: second\r\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("errdump/ederror.cpp(0)\r\n", at), text.find("(0)\r\n", at) - 19) << text;
}

TEST(ErrReport, ErrorLogsSkipTheLastFourWritten) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    const char *sequence[] = {"dup-a", "dup-a", "dup-a", "dup-a", "dup-a", "dup-b",
                              "dup-c", "dup-b", "dup-d", "dup-e", "dup-a"};
    EXPECT_EXIT(
        {
            ErrKeepLogHistory();
            for (const char *text : sequence)
                LogMsg(1, "%s", text);
            ASSERT(!"logged");
        },
        testing::ExitedWithCode(1), "logged");
    std::string text = ReadFile(log);
    text = text.substr(text.find("*--> Error Logs <--*"));
    // "dup-a" five times in a row once; again after four others; "dup-b"
    // within four of its last showing not again.
    EXPECT_EQ(CountOf(text, "(1) dup-a\r\n"), 2u) << text;
    EXPECT_EQ(CountOf(text, "(1) dup-b\r\n"), 1u) << text;
    EXPECT_EQ(CountOf(text, "(1) dup-e\r\n"), 1u) << text;
}

struct DumpSection {
    ErrDumpSection header;
    std::string bytes;
};

std::vector<DumpSection> ParseDump(const std::string &dump, ErrDumpHeader *header) {
    std::vector<DumpSection> sections;
    if (dump.size() < sizeof(ErrDumpHeader))
        return sections;
    memcpy(header, dump.data(), sizeof(*header));
    size_t at = sizeof(ErrDumpHeader);
    for (u32 i = 0; i < header->sections && at + sizeof(ErrDumpSection) <= dump.size(); ++i) {
        DumpSection section;
        memcpy(&section.header, dump.data() + at, sizeof(section.header));
        at += sizeof(section.header);
        section.bytes = dump.substr(at, section.header.bytes);
        at += section.header.bytes;
        sections.push_back(section);
    }
    return sections;
}

TEST(ErrReport, CrashDumpLayoutWithoutArguments) {
    std::string dumpPath = ReportFile(ERR_DUMP_NAME);
    unlink(dumpPath.c_str());
    EXPECT_EXIT(AssertFail("dumped", nullptr, 0), testing::ExitedWithCode(1), "dumped");
    std::string dump = ReadFile(dumpPath);
    ErrDumpHeader header;
    std::vector<DumpSection> sections = ParseDump(dump, &header);
    ASSERT_EQ(sections.size(), 3u) << dump.size();
    EXPECT_EQ(memcmp(header.magic, "VXCRASH1", 8), 0);
    EXPECT_EQ(header.version, ERR_DUMP_VERSION);
    EXPECT_EQ(header.signal, 0u);
    EXPECT_EQ(sections[0].header.kind, ERR_DUMP_REGISTERS);
    ASSERT_EQ(sections[0].bytes.size(), sizeof(ErrContext));
    ErrContext context;
    memcpy(&context, sections[0].bytes.data(), sizeof(context));
    EXPECT_EQ(sections[1].header.kind, ERR_DUMP_STACK);
    EXPECT_EQ(sections[1].header.address, context.rsp & ~15ull);
    EXPECT_GT(sections[1].bytes.size(), 0u);
    // The stack stops short of the arguments and environment (the death
    // test's child got the report folder's variable in its environment).
    EXPECT_EQ(dump.find("VX_EDREPORT_TEST_DIR="), std::string::npos);
    EXPECT_EQ(sections[2].header.kind, ERR_DUMP_MEMORY_MAP);
    EXPECT_NE(sections[2].bytes.find("[stack]"), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(dumpPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The dump lies under the test program's own temporary folder, which goes
    // when the program ends, never in the shared one.
    const char *tmp = getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(dumpPath.rfind(std::string(tmp) + "/", 0), 0u) << dumpPath;
}

// Threads that fail their assertions at the same moment: one report, and its
// dump whole (a second writer would truncate it while the first still
// writes, and the first ends the process).
TEST(ErrReport, AssertionsOfManyThreadsAtOnceLeaveOneWholeReport) {
    std::string dumpPath = ReportFile(ERR_DUMP_NAME), log = ReportFile(ERR_LOG_NAME);
    unlink(dumpPath.c_str());
    unlink(log.c_str());
    EXPECT_EXIT(
        {
            constexpr int THREADS = 8;
            static std::atomic<int> ready;
            std::vector<std::thread> threads;
            for (int i = 0; i < THREADS; ++i)
                threads.emplace_back([] {
                    ready.fetch_add(1);
                    while (ready.load() < THREADS + 1) {
                    }
                    AssertFail("together", nullptr, 0);
                });
            ready.fetch_add(1);
            for (std::thread &thread : threads)
                thread.join();
        },
        testing::ExitedWithCode(1), "together");
    std::string dump = ReadFile(dumpPath);
    ErrDumpHeader header;
    EXPECT_EQ(ParseDump(dump, &header).size(), 3u) << dump.size();
    EXPECT_EQ(CountOf(ReadFile(log), "*--> Crash <--*"), 1u);
}

// Leaves a marker file when called, so the parent sees whether mail was tried.
bool MarkMailed(ErrReport *report, const char *kind, const char *file, int line) {
    std::string marker = ReportFile("mailed");
    FILE *out = fopen(marker.c_str(), "w");
    if (out) {
        fprintf(out, "%s %s %d %d", kind, file, line,
                strstr(report->text, "Assertion: mail probe\r\n") != nullptr);
        fclose(out);
    }
    return true;
}

TEST(ErrReport, MailOnlyWithConsent) {
    std::string marker = ReportFile("mailed");
    for (bool consent : {false, true}) {
        SCOPED_TRACE(consent);
        unlink(marker.c_str());
        EXPECT_EXIT(
            {
                ErrSetMailSender(MarkMailed);
                ErrSetMailConsent(consent);
                AssertFail("mail probe", "probe.cpp", 9);
            },
            testing::ExitedWithCode(1), "mail probe");
        EXPECT_EQ(ReadFile(marker), consent ? "Assertion probe.cpp 9 1" : "");
    }
    EXPECT_FALSE(ErrGetMailConsent()); // off by default
}

TEST(ErrReport, DialogTexts) {
    EXPECT_STREQ(ErrGetText(8), "Cancel send:%u");
    static const char replaced[] = "Send";
    ErrSetText(0, replaced);
    ErrSetText(10, replaced); // out of range: ignored
    EXPECT_EQ(ErrGetText(0), replaced);
    EXPECT_EQ(ErrGetText(10), nullptr);
    ErrSetText(0, "&Send report to Tollmere");
}

// Crash signals: the report names the signal and, for a memory fault, the
// address and the kind of access; the process ends by the signal.
TEST(ErrSignal, MemoryFaults) {
    struct Case {
        bool write;
        const char *access;
    } cases[] = {{false, "read"}, {true, "written"}};
    std::string log = ReportFile(ERR_LOG_NAME);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.access);
        unlink(log.c_str());
        EXPECT_EXIT(
            {
                volatile uintptr_t address = 0x18; // opaque to the compiler
                volatile int *bad = reinterpret_cast<volatile int *>(address);
                if (c.write)
                    *bad = 1;
                else
                    (void)*bad;
            },
            testing::KilledBySignal(SIGSEGV), "");
        std::string text = ReadFile(log);
        ExpectInOrder(text, {"*--> Crash <--*\r\nException: 0000000b SIGSEGV\r\n",
                             "Memory at address 0000000000000018 could not be ", c.access,
                             "App: Vx.exe", "*--> Thread", "*--> Code <--*", "*--> Stack <--*",
                             "*--> Error Logs <--*"});
        EXPECT_NE(text.find("-32 0"), std::string::npos) << text; // regions
    }
}

volatile bool s_recurse = true; // opaque to the compiler: the recursion never ends

__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return s_recurse ? Recurse(depth + 1) + pad[0] : pad[0];
}

u32 OverflowThread(ThreadRecord *) {
    return static_cast<u32>(Recurse(0));
}

TEST(ErrSignal, StackOverflowOnAListedThread) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    EXPECT_EXIT(
        {
            ThreadJoin(ThreadCreate(OverflowThread, 0, u"Overflow"));
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    std::string text = ReadFile(log);
    ExpectInOrder(text, {"SIGSEGV (stack overflow)\r\n", "*--> Thread", "*--> Trace <--*\r\nPc:",
                         "*--> Stack <--*\r\n", "*--> Error Logs <--*"});
    EXPECT_EQ(text.find("-32 0"), std::string::npos) << "no regions on an overflow";
}

TEST(ErrSignal, AbortIsReported) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    EXPECT_EXIT(abort(), testing::KilledBySignal(SIGABRT), "");
    EXPECT_NE(ReadFile(log).find("Exception: 00000006 SIGABRT\r\n"), std::string::npos);
}

// A fuzz program hands failures to the fuzzer: with the handlers put back
// and assertions aborting, neither a failed assertion nor a crash writes a
// report, and each ends the process by its signal.
TEST(ErrSignal, FuzzModeLeavesFailuresToTheFuzzer) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    EXPECT_EXIT(
        {
            ErrSetAssertAborts(true);
            ErrSignalRemove();
            ASSERT(1 + 1 == 3);
        },
        testing::KilledBySignal(SIGABRT), "Assertion failed: 1 \\+ 1 == 3");
    EXPECT_EXIT(
        {
            ErrSignalRemove();
            raise(SIGILL);
        },
        testing::KilledBySignal(SIGILL), "");
    EXPECT_EQ(ReadFile(log), "");
    // Installing again brings the report back.
    EXPECT_EXIT(
        {
            ErrSignalRemove();
            ErrSignalInstall();
            raise(SIGILL);
        },
        testing::KilledBySignal(SIGILL), "");
    EXPECT_NE(ReadFile(log).find("Exception: 00000004 SIGILL\r\n"), std::string::npos);
}

TEST(ErrSignal, BreakpointContinuesWithoutReport) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    EXPECT_EXIT(
        {
            asm volatile("int3");
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(ReadFile(log), "");
}

void ProbeThreadSection(ErrReport *report, void *param) {
    ErrReportPrintf(report, "*--> %s <--*\r\nvalue %u\r\n", "Probe Thread", *static_cast<u32 *>(param));
}

// A thread with a section of its own gets it in its reports, and there a
// breakpoint is a crash.
TEST(ErrSignal, ThreadSectionMakesBreakpointsCrashes) {
    std::string log = ReportFile(ERR_LOG_NAME);
    unlink(log.c_str());
    static u32 value = 42;
    EXPECT_EXIT(
        {
            ErrSetThreadSection(ProbeThreadSection, &value);
            asm volatile("int3");
            _exit(7);
        },
        testing::KilledBySignal(SIGTRAP), "");
    std::string text = ReadFile(log);
    ExpectInOrder(text, {"Exception: 00000005 SIGTRAP\r\n", "*--> Error Logs <--*",
                         "*--> Probe Thread <--*\r\nvalue 42\r\n"});
    // Cleared, the thread steps over breakpoints again.
    EXPECT_EXIT(
        {
            ErrSetThreadSection(ProbeThreadSection, &value);
            ErrSetThreadSection(nullptr, nullptr);
            asm volatile("int3");
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
