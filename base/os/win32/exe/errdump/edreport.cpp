// The crash report's text: its primitives, its sections and the crash log.
#include "base/os/win32/exe/errdump/edreport.h"

#include "base/os/win32/exe/errdump/edcrashdlg.h"
#include "base/os/win32/exe/errdump/eddump.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edmail.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/osreport.h"
#include "base/os/win32/oswindow.h"
#include "base/rtl/array.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"

#include <atomic>
#include <cerrno>
#include <cpuid.h>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <netinet/in.h>
#include <ucontext.h>
#include <unistd.h>

extern "C" {
// The linker defines this symbol at the start of the loaded image. Only its address has meaning,
// and the report prints it as BaseAddr so that code addresses can be turned into offsets within
// the program.
extern const char __executable_start[];
}

namespace {

constexpr u32 ERR_LOG_RING = 4;
// Room for exactly the 16 addresses that HostAddresses asks for: the first takes at most 15
// characters, the 15 others 16 with their leading space, and the terminator one more, so 15 + 240
// + 1 = 256. Raise this together with the request array.
constexpr u32 ERR_IPADDR_CHARS = 256;
constexpr u32 ERR_NAME_CHARS = 128;
// A UTF-16 unit needs at most three bytes in UTF-8 (a surrogate pair needs four for its two
// units), so a path of 260 units fits in 780 bytes.
constexpr u32 ERR_PATH_BYTES = ERR_REPORT_PATH_CHARS * 3;
constexpr u32 ERR_MAX_FRAME_STEP = 0x1000000; // a caller's frame lies within 16 MB

// The position in this table is the index that ErrSetText and ErrGetText take, so entries must not
// be reordered. ErrSetText swaps the pointers, not the characters.
const char *s_texts[ERR_DIALOG_TEXTS] = {
    "&Send report to Tollmere",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, "
     "your help can help prevent this error from occurring in the future by reporting the error "
     "to Tollmere. Please press the send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will "
     "not be used for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Tollmere. Your help is appreciated!",
    "An error prevented your email from being sent to Tollmere!",
    "Cancel send:%u",
    "Sho&w details >>",
};

bool MailThroughRelay(ErrReport *report, const char *kind, const char *file, int line) {
    // No dialog, so no notes; the reply address only goes with the player's
    // own say, which a run without a dialog cannot ask for.
    return ErrMailSendReport("Vx", kind, file, line, "", ERR_REPORT_TEXT_BYTES, report->text, false);
}

// Starts with the relay, and ErrSetMailSender stores the relay again for null, so a sender is
// there from start-up on.
std::atomic<ErrMailSender> s_mailSender{MailThroughRelay};
// The first thread that writes an assertion report.
std::atomic<pid_t> s_crashThread;
std::atomic<bool> s_mailConsent;

// The module sections; read without the lock by a report, which may run
// while the lock is held.
CCritSect s_sectionLock VX_INIT_PRIORITY(VX_INIT_OS);
// One run of text to which ErrReportAddSection appends title and body. It may end in a terminator,
// which ErrReportAddModuleSections leaves out of its copy.
CArray<char> s_sections VX_INIT_PRIORITY(VX_INIT_OS);
// The calling thread's own section (ErrSetThreadSection).
thread_local ErrThreadSectionProc t_sectionProc;
thread_local void *t_sectionParam;

// Set once the report folder can be asked for; before that reports go to the
// program's folder.
std::atomic<bool> s_reportDirReady;
// Seconds east of UTC, taken at start-up: localtime is not safe in a signal
// handler.
std::atomic<long> s_utcOffset;

// The last four texts written to "Error Logs"; one report at a time uses it.
char16_t s_logRing[ERR_LOG_RING][LOG_MAX_CHARS];

// Start-up facts for reports, and the log reader that keeps the log's
// history for "Error Logs" (the log retains messages only while a reader is
// open).
std::atomic<LogQueue *> s_historyReader;

// Marks the span of the run in which the report folder and the log may be used. The constructor
// opens it once the log exists; the destructor closes it while the log is still there, since the
// history reader has to be destroyed before the log is.
struct ErrReportLifetime {
    ErrReportLifetime() {
        time_t now = time(nullptr);
        struct tm local;
        // If the conversion fails the offset stays 0 and reports show UTC.
        if (localtime_r(&now, &local))
            s_utcOffset.store(local.tm_gmtoff);
        s_reportDirReady.store(true);
    }
    ~ErrReportLifetime() {
        // Cleared before anything else goes, so a report written during the rest of the shutdown
        // falls back to ProgramFolder.
        s_reportDirReady.store(false);
        // The exchange takes the pointer out in one step, so the reader has a single owner when it
        // is destroyed and nobody finds a stale pointer afterwards.
        if (LogQueue *reader = s_historyReader.exchange(nullptr))
            LogQueueDestroy(reader);
    }
};
// After the log (which the runtime library creates) and destroyed before it.
ErrReportLifetime s_reportLifetime VX_INIT_PRIORITY(VX_INIT_RTL + 1);

// Reads through a pipe when the process may not read its own memory with
// process_vm_readv (a restrictive system-call filter).
int s_probePipe[2] = {-1, -1};

// Lets the kernel touch the memory: write() on an unreadable address fails with an error instead
// of raising a signal in this process. The bytes go into the pipe and straight back out into dest,
// a part at a time; 10000 bytes travel as 4096, 4096 and 1808.
bool PipeRead(const void *address, void *dest, u32 bytes) {
    // The pipe is made on first use and then kept for later reads. It is non-blocking so that a
    // full or empty pipe gives an error rather than hanging a crash handler.
    if (s_probePipe[0] < 0 && pipe2(s_probePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    const char *from = static_cast<const char *>(address);
    char *to = static_cast<char *>(dest);
    while (bytes) {
        // An empty pipe can hold a part of this size, so the write need not wait for a reader;
        // this thread is the reader and could not serve it.
        u32 part = bytes < 4096 ? bytes : 4096;
        ssize_t put = write(s_probePipe[1], from, part);
        if (put <= 0)
            return false;
        // Takes back exactly what was put in, which leaves the pipe empty for the next part and
        // the next call. Leftover bytes would show up as the contents of another address.
        ssize_t got = read(s_probePipe[0], to, static_cast<size_t>(put));
        if (got != put)
            return false;
        from += put;
        to += put;
        bytes -= static_cast<u32>(put);
    }
    return true;
}

bool IsSeparator(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

// The folder comes in the program's form (backslashes, from the report
// folder) or the kernel's (slashes, before that can be asked for); the
// platform maps either when the file is written.
void LogPathFromFolder(char16_t *path, const char16_t *folder) {
    // Joins folder and ERR_LOG_NAME: a folder "C:\Logs" gains a backslash before the name,
    // "C:\Logs\" does not, and an empty folder gives the bare name. The tests on length + 1 keep
    // one place for the terminator, so a folder that is too long cuts the name instead of
    // overrunning the path.
    StrCopy(path, folder, ERR_REPORT_PATH_CHARS);
    u32 length = StrLen(path);
    if (length && !IsSeparator(path[length - 1]) && length + 1 < ERR_REPORT_PATH_CHARS)
        path[length++] = u'\\';
    for (const char *name = ERR_LOG_NAME; *name && length + 1 < ERR_REPORT_PATH_CHARS; ++name)
        path[length++] = static_cast<char16_t>(*name);
    path[length] = 0;
}

// The program's folder from the kernel, without the path helpers' locks.
void ProgramFolder(char16_t *folder) {
    char exe[ERR_PATH_BYTES];
    // readlink does not terminate its result, so one byte is held back for the zero stored at
    // exe[got].
    ssize_t got = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (got <= 0) {
        StrCopy(folder, u".", ERR_REPORT_PATH_CHARS);
        return;
    }
    exe[got] = 0;
    // Cuts the program's own name off: "/opt/vx/prog" becomes "/opt/vx".
    char *slash = StrChrR(exe, '/');
    if (slash)
        *slash = 0;
    StrFromUtf8(folder, exe, ERR_REPORT_PATH_CHARS);
}

void AddSectionTitle(ErrReport *report, const char *title) {
    ErrReportPrintf(report, "*--> %s <--*\r\n", title);
}

// Splits days since 1970-01-01 into a civil date.
void CivilFromDays(i64 days, int *year, int *month, int *day) {
    // Moves day 0 to 1 March of year 0. With years that start in March the leap day comes last, so
    // month lengths need no leap-year case. Day 0 of 1970 becomes 719468.
    days += 719468;
    // The calendar repeats every 400 years, or 146097 days. The adjustment makes the division
    // round down for negative days, so that the day within the era stays in 0..146096. For 719468
    // the era is 4 and the day within it 135080.
    i64 era = (days >= 0 ? days : days - 146096) / 146097;
    u32 doe = static_cast<u32>(days - era * 146097);
    // Takes out the leap days passed so far before dividing by 365: (135080 - 92 + 3 - 0) / 365 =
    // 369.
    u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Day of the March-based year, 0 being 1 March; for the example 135080 - (134685 + 92 - 3) =
    // 306.
    u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March on always have 153 days, which gives the month by division: (5 * 306
    // + 2) / 153 = 10, where 0 is March, so 10 is January. The lines below turn that into day 1,
    // month 1, and add one to the year for January and February: 369 + 1600 + 1 = 1970.
    u32 mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// The host's IPv4 addresses, the first as "%s" and each further one as " %s".
void HostAddresses(char *text, u32 chars) {
    // Any failure below leaves this empty text, so the caller can print the result without a
    // check.
    text[0] = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    struct ifreq requests[16];
    struct ifconf config;
    // Goes in as the size of the array and comes back as the bytes filled, from which the count of
    // entries is worked out. Interfaces beyond the 16 entries are not listed.
    config.ifc_len = sizeof(requests);
    config.ifc_req = requests;
    if (ioctl(fd, SIOCGIFCONF, &config) == 0) {
        u32 used = 0;
        u32 count = static_cast<u32>(config.ifc_len) / sizeof(struct ifreq);
        for (u32 i = 0; i < count; ++i) {
            if (requests[i].ifr_addr.sa_family != AF_INET)
                continue;
            sockaddr_in address;
            memcpy(&address, &requests[i].ifr_addr, sizeof(address));
            // The address is held in network byte order, so its bytes in memory are already in the
            // order in which they are printed.
            const u8 *b = reinterpret_cast<const u8 *>(&address.sin_addr.s_addr);
            used += static_cast<u32>(StrPrintf(text + used, chars - used, used ? " %u.%u.%u.%u" : "%u.%u.%u.%u",
                                               b[0], b[1], b[2], b[3]));
        }
    }
    close(fd);
}

} // namespace

void ErrContextFromSignal(ErrContext *context, const void *ucontext) {
    const greg_t *gregs = static_cast<const ucontext_t *>(ucontext)->uc_mcontext.gregs;
    auto reg = [gregs](int index) { return static_cast<u64>(gregs[index]); };
    context->rax = reg(REG_RAX);
    context->rbx = reg(REG_RBX);
    context->rcx = reg(REG_RCX);
    context->rdx = reg(REG_RDX);
    context->rsi = reg(REG_RSI);
    context->rdi = reg(REG_RDI);
    context->rbp = reg(REG_RBP);
    context->rsp = reg(REG_RSP);
    context->r8 = reg(REG_R8);
    context->r9 = reg(REG_R9);
    context->r10 = reg(REG_R10);
    context->r11 = reg(REG_R11);
    context->r12 = reg(REG_R12);
    context->r13 = reg(REG_R13);
    context->r14 = reg(REG_R14);
    context->r15 = reg(REG_R15);
    context->rip = reg(REG_RIP);
    context->efl = reg(REG_EFL);
    // cs, gs, fs and (from newer kernels) ss, 16 bits each.
    u64 segments = reg(REG_CSGSFS);
    // The four selectors are packed from the low end up, so each shift by 16 brings the next one
    // down and the cast drops the rest.
    context->cs = static_cast<u16>(segments);
    context->gs = static_cast<u16>(segments >> 16);
    context->fs = static_cast<u16>(segments >> 32);
    context->ss = static_cast<u16>(segments >> 48);
    // The saved signal context on x86-64 carries neither ds nor es; the report shows them as 0.
    context->ds = 0;
    context->es = 0;
}

bool ErrMemRead(const void *address, void *dest, u32 bytes) {
    // Nothing to copy counts as success, whatever the address is.
    if (!bytes)
        return true;
    struct iovec local = {dest, bytes};
    struct iovec remote = {const_cast<void *>(address), bytes};
    // The process reads its own memory through the kernel, so a bad address comes back as an error
    // or a short count and not as a second fault inside the crash handler.
    ssize_t got = syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL);
    if (got == static_cast<ssize_t>(bytes))
        return true;
    // These errors mean that the call itself is refused, which says nothing about the address, so
    // the pipe gets a try. Other errors and short counts are final.
    if (got < 0 && (errno == EPERM || errno == ENOSYS))
        return PipeRead(address, dest, bytes);
    return false;
}

ErrReport *ErrReportAlloc() {
    // Fresh anonymous pages are zero, which makes used and flushed 0 and the text an empty string
    // without any set-up. Mapping also keeps the report off a heap that may be damaged.
    void *memory = mmap(nullptr, sizeof(ErrReport), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    ErrReport *report = static_cast<ErrReport *>(memory);
    char16_t folder[ERR_REPORT_PATH_CHARS];
    // Asks for the report folder only between the constructor and the destructor of
    // ErrReportLifetime; before and after that the program's folder from the kernel is used.
    if (s_reportDirReady.load())
        OsGetReportDir(ERR_REPORT_PATH_CHARS, folder);
    else
        ProgramFolder(folder);
    LogPathFromFolder(report->logPath, folder);
    return report;
}

void ErrReportFree(ErrReport *report) {
    if (report)
        munmap(report, sizeof(ErrReport));
}

// Each call formats at the end of the text and then goes over only the part it added. Logged or
// asserted text may hold bare line feeds: "a\nb" becomes "a b", so one message stays on one line
// of the report.
void ErrReportPrintf(ErrReport *report, const char *format, ...) {
    u32 start = report->used;
    va_list args;
    va_start(args, format);
    // The count returned is added to used, so used stays within the buffer only as long as
    // StrVPrintf reports what it stored, not what it would have needed.
    int written = StrVPrintf(report->text + start, ERR_REPORT_TEXT_BYTES - start, format, args);
    va_end(args);
    // Nothing written or a format error leaves used as it was.
    if (written <= 0)
        return;
    report->used = start + static_cast<u32>(written);
    for (u32 at = start; at < report->used; ++at) {
        // Looks one byte back even at the start of the new part, so a carriage return that ended
        // the previous call still pairs with a line feed that begins this one.
        if (report->text[at] == '\n' && !(at > 0 && report->text[at - 1] == '\r'))
            report->text[at] = ' ';
    }
}

void ErrReportAddPrintable(ErrReport *report, const void *bytes, u32 count) {
    // One byte is kept for the terminator. A block that does not fit is left out as a whole.
    if (report->used + count > ERR_REPORT_TEXT_BYTES - 1)
        return;
    const u8 *from = static_cast<const u8 *>(bytes);
    for (u32 i = 0; i < count; ++i)
        report->text[report->used++] = (from[i] < 32 || from[i] > 126) ? '.' : static_cast<char>(from[i]);
    report->text[report->used] = 0;
}

void ErrReportAddRegion(ErrReport *report, const char *name, u64 value) {
    // Aligns the dump to four bytes, the size of the words shown. For a value of 0x1003 the base
    // is 0x1000 and the six lines start at 0xFE0, 0xFF0 and so on up to 0x1030.
    u64 base = value & ~static_cast<u64>(3);
    for (int offset = -32; offset <= 48; offset += 16) {
        // The offset is widened with its sign before it becomes unsigned, so -32 subtracts. A
        // small value such as 0x10 wraps to a very high address, which then fails to read and is
        // skipped.
        const u8 *line = reinterpret_cast<const u8 *>(base + static_cast<u64>(static_cast<i64>(offset)));
        // Asked before the read, so that such a line never reaches the report's text.
        if (ErrDumpIsSecretMemory(line, 16))
            continue;
        u32 words[4];
        if (!ErrMemRead(line, words, sizeof(words)))
            continue;
        ErrReportPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x \r\n", name, offset, line, words[0],
                        words[1], words[2], words[3]);
    }
}

void ErrReportAddAppSystem(ErrReport *report) {
    time_t now = time(nullptr) + s_utcOffset.load();
    i64 days = static_cast<i64>(now) / 86400;
    i64 seconds = static_cast<i64>(now) % 86400;
    // Division rounds toward zero, so a time before 1970 gives a negative rest; this moves it into
    // the previous day and back into 0..86399.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    ErrReportPrintf(report,
                    "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d "
                    "%02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
                    "Vx.exe", static_cast<const void *>(__executable_start), ProductGetId(),
                    ProductGetBuild(), month, day, year, static_cast<int>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                    OsGetAppFlags() ? 1u : 0u);

    AddSectionTitle(report, "System");
    char name[ERR_NAME_CHARS];
    if (gethostname(name, sizeof(name)) != 0 || !name[0])
        StrCopy(name, "*unknown*", ERR_NAME_CHARS);
    // A host name that is too long may be cut without a terminator, so the last place is forced to
    // zero.
    name[ERR_NAME_CHARS - 1] = 0;
    char addresses[ERR_IPADDR_CHARS];
    HostAddresses(addresses, ERR_IPADDR_CHARS);

    // Twelve characters with no room for a terminator, which is why the format below prints them
    // with an explicit length of 12.
    char vendor[12] = {};
    u32 signature = 0;
    unsigned a, b, c, d;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // The vendor name comes in the registers b, d, c, in that order, four characters each.
        memcpy(vendor, &b, 4);
        memcpy(vendor + 4, &d, 4);
        memcpy(vendor + 8, &c, 4);
    }
    // The low 12 bits of this value hold family, model and stepping, four bits each; 0x906EA
    // prints as 6:14:10. It stays 0 when the processor has no such leaf.
    if (__get_cpuid(1, &a, &b, &c, &d))
        signature = a;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);

    int major = 0, minor = 0;
    struct utsname host;
    if (uname(&host) == 0) {
        // Reads the first two numbers of the kernel release: "5.15.0-generic" gives 5 and 15.
        // Parsing stops at the first other character, and a failed uname leaves 0.0.
        const char *at = host.release;
        while (*at >= '0' && *at <= '9')
            major = major * 10 + (*at++ - '0');
        if (*at == '.')
            ++at;
        while (*at >= '0' && *at <= '9')
            minor = minor * 10 + (*at++ - '0');
    }
    ErrReportPrintf(report,
                    "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d "
                    "(%s bit)\r\n\r\n",
                    name, addresses, processors > 0 ? static_cast<u32>(processors) : 1u, 12, vendor,
                    static_cast<int>((signature >> 8) & 0xF), static_cast<int>((signature >> 4) & 0xF),
                    static_cast<int>(signature & 0xF), major, minor, sizeof(void *) == 8 ? "64" : "32");
}

// Follows the chain of saved frame pointers, so it can only see callers whose code keeps rbp as a
// frame pointer. A zero or misaligned frame ends the walk, as does the frame limit in case the
// stack is damaged.
void ErrReportAddTrace(ErrReport *report, const ErrContext *context) {
    AddSectionTitle(report, "Trace");
    u64 pc = context->rip;
    u64 frame = context->rbp;
    for (u32 count = 0; count < ERR_TRACE_MAX_FRAMES && frame && !(frame & 7); ++count) {
        // [frame] the caller's frame, [frame + 8] the return address, then the
        // caller's outgoing stack words.
        u64 words[6];
        // The six words are read in one go, so a frame whose last word lies on an unreadable page
        // ends the walk without a line of its own.
        if (!ErrMemRead(reinterpret_cast<const void *>(frame), words, sizeof(words)))
            break;
        ErrReportPrintf(report, "Pc:%016llx Fr:%016llx Rt:%016llx Arg:%016llx %016llx %016llx %016llx \r\n",
                        pc, frame, words[1], words[2], words[3], words[4], words[5]);
        // Checked after printing, so the outermost frame still gets its line. The stack grows
        // down, so a caller's frame must lie higher; requiring that each step rises also rules out
        // an endless loop through a corrupt chain.
        if (!words[1] || words[0] <= frame || words[0] - frame > ERR_MAX_FRAME_STEP)
            break;
        // The return address is where the caller goes on, so it serves as the caller's instruction
        // pointer in the next line.
        pc = words[1];
        frame = words[0];
    }
    ErrReportPrintf(report, "\r\n");
}

void ErrReportAddThread(ErrReport *report, u32 threadId, const char16_t *label,
                        const ErrContext *c, bool withRegions) {
    ErrReportPrintf(report,
                    "*--> %SThread %#x <--*\r\n"
                    "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
                    "rsi=%016llx rdi=%016llx rbp=%016llx rsp=%016llx\r\n"
                    "r8=%016llx r9=%016llx r10=%016llx r11=%016llx\r\n"
                    "r12=%016llx r13=%016llx r14=%016llx r15=%016llx\r\n"
                    "rip=%016llx\r\n"
                    "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08llx\r\n\r\n",
                    label, threadId, c->rax, c->rbx, c->rcx, c->rdx, c->rsi, c->rdi, c->rbp, c->rsp,
                    c->r8, c->r9, c->r10, c->r11, c->r12, c->r13, c->r14, c->r15, c->rip, c->cs,
                    c->ss, c->ds, c->es, c->fs, c->gs, c->efl);
    if (withRegions) {
        ErrReportAddRegion(report, "rax", c->rax);
        ErrReportAddRegion(report, "rbx", c->rbx);
        ErrReportAddRegion(report, "rcx", c->rcx);
        ErrReportAddRegion(report, "rdx", c->rdx);
        ErrReportAddRegion(report, "rsi", c->rsi);
        ErrReportAddRegion(report, "rdi", c->rdi);
    }

    ErrReportPrintf(report, "\r\n");
    AddSectionTitle(report, "Code");
    for (u32 i = 0; i < 6; ++i) {
        // Six lines cover rip - 32 to rip + 63, with the instruction itself first on the third
        // line. An unreadable line is skipped rather than ending the section, since code can begin
        // or end at a page edge near rip.
        const u8 *line = reinterpret_cast<const u8 *>(c->rip - 32 + i * 16);
        u8 b[16];
        if (!ErrMemRead(line, b, sizeof(b)))
            continue;
        ErrReportPrintf(report,
                        "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                        line, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                        b[12], b[13], b[14], b[15]);
        ErrReportAddPrintable(report, b, sizeof(b));
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");

    ErrReportAddTrace(report, c);

    AddSectionTitle(report, "Stack");
    for (u32 i = 0; i < ERR_STACK_LINES; ++i) {
        // Goes up from rsp, toward the callers, for at most 64 * 16 = 1024 bytes.
        const u8 *line = reinterpret_cast<const u8 *>(c->rsp + i * 16);
        u32 words[4];
        // Unlike the code lines, the first line that is secret or unreadable ends the section. The
        // secret test comes first so that such bytes are not even copied.
        if (ErrDumpIsSecretMemory(line, 16) || !ErrMemRead(line, words, sizeof(words)))
            break;
        ErrReportPrintf(report, "%p  %08x %08x %08x %08x ", line, words[0], words[1], words[2],
                        words[3]);
        ErrReportAddPrintable(report, words, sizeof(words));
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");
}

void ErrReportAddErrorLogs(ErrReport *report) {
    AddSectionTitle(report, "Error Logs");
    // The ring is static and may still hold texts from an earlier report, which would wrongly
    // count as repeats here. Clearing it also means that an empty message matches an empty slot
    // and is left out.
    for (u32 i = 0; i < ERR_LOG_RING; ++i)
        s_logRing[i][0] = 0;
    u32 next = 0;
    // A reader of its own, so the history reader kept by ErrKeepLogHistory does not move and a
    // later report sees the same messages again.
    LogQueue *reader = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    int severity;
    while (const char16_t *text = LogQueueNext(reader, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        bool repeated = false;
        for (u32 i = 0; i < ERR_LOG_RING && !repeated; ++i)
            repeated = StrCmp(s_logRing[i], text) == 0;
        if (repeated)
            continue;
        ErrReportPrintf(report, "(%u) %S\r\n", static_cast<u32>(severity), text);
        StrCopy(s_logRing[next], text, LOG_MAX_CHARS);
        // The oldest slot is overwritten next. Messages A, B, A, B print once each, but after A,
        // B, C, D, E the slot of A has been reused and another A is printed again.
        next = (next + 1) % ERR_LOG_RING;
    }
    LogQueueDestroy(reader);
    ErrReportPrintf(report, "\r\n");
}

void ErrReportAddModuleSections(ErrReport *report) {
    u32 count = s_sections.m_count;
    const char *text = s_sections.m_data;
    if (count && !text[count - 1])
        --count; // the terminator of the held string
    if (text && count) {
        // The text is copied as it stands, so the limit that ErrReportPrintf would apply has to be
        // worked out here, with one byte kept for the terminator.
        u32 room = ERR_REPORT_TEXT_BYTES - 1 - report->used;
        if (count > room)
            count = room;
        memcpy(report->text + report->used, text, count);
        report->used += count;
        report->text[report->used] = 0;
    }
    // Runs after the shared sections and on the thread that writes the report, so it gets whatever
    // room they have left.
    if (t_sectionProc)
        t_sectionProc(report, t_sectionParam);
}

void ErrSetThreadSection(ErrThreadSectionProc proc, void *param) {
    t_sectionProc = proc;
    // Clearing the section also drops the parameter, so no pointer to the owner's data is left
    // behind.
    t_sectionParam = proc ? param : nullptr;
}

bool ErrHasThreadSection() {
    return t_sectionProc != nullptr;
}

void ErrAppendLog(ErrReport *report) {
    // Lets callers flush whenever they like: with nothing new the file is not even opened.
    if (report->flushed >= report->used)
        return;
    char path[ERR_PATH_BYTES];
    if (!PlatformHostPath(report->logPath, path, sizeof(path)))
        return;
    // Appending keeps the reports of earlier runs. A log path whose last part is a symbolic link
    // is refused, and then nothing is written.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // The report holds registers and memory: the user's only.
    fchmod(fd, 0600);
    const char *at = report->text + report->flushed;
    u32 left = report->used - report->flushed;
    // A write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted write is repeated; any other error ends it.
    while (left) {
        ssize_t written = write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        at += written;
        left -= static_cast<u32>(written);
    }
    close(fd);
    // The next call starts from here. ErrReportCrash relies on this when it flushes early and
    // ErrWriteCrashFiles flushes the rest.
    report->flushed = report->used;
}

void ErrWriteCrashFiles(ErrReport *report, const ErrContext *context, int signal,
                        u64 faultAddress, const char *kind, const char *file, int line) {
    // The text goes to disk before the dump and the mail, so trouble in either of them does not
    // cost the report.
    ErrAppendLog(report);
    char16_t dumpPath[ERR_REPORT_PATH_CHARS];
    StrCopy(dumpPath, report->logPath, ERR_REPORT_PATH_CHARS);
    u32 at = StrLen(dumpPath);
    // Backs up to just after the last separator, so the dump name replaces the log's name in the
    // same folder. Without a separator it replaces the whole path.
    while (at && !IsSeparator(dumpPath[at - 1]))
        --at;
    for (const char *name = ERR_DUMP_NAME; *name && at + 1 < ERR_REPORT_PATH_CHARS; ++name)
        dumpPath[at++] = static_cast<char16_t>(*name);
    dumpPath[at] = 0;
    // Without registers there is nothing to describe, so no dump is written, though the mail step
    // still follows.
    if (context)
        ErrDumpWrite(dumpPath, context, signal, faultAddress);

    // Nothing leaves the machine without the player's consent: with a
    // display the dialog asks for this report, without one the standing
    // consent decides. A crash signal is never mailed.
    if (signal)
        return;
    if (ErrCrashDialogCanShow()) {
        ErrCrashDialog("Vx", kind, file, line, ERR_REPORT_TEXT_BYTES, report->text);
        return;
    }
    ErrMailSender sender = s_mailSender.load();
    if (s_mailConsent.load() && sender)
        sender(report, kind, file, line);
}

void ErrReportCrash(const char *expression, const char *file, int line, const ErrContext *context) {
    // An assertion that fails while this thread writes a report (in the log
    // or the heap it reads) ends the process without a second report.
    pid_t self = gettid();
    // A failed exchange stores the owner's thread id in this variable, which is how the branch
    // below tells a nested failure on this thread from one on another thread.
    pid_t none = 0;
    if (!s_crashThread.compare_exchange_strong(none, self)) {
        if (none == self)
            _exit(1);
        // Another thread is writing its report and will end the process: a
        // second report at once would truncate the dump the first is
        // writing.
        for (;;)
            pause();
    }
    ErrReport *report = ErrReportAlloc();
    // With no memory for a report the process still ends below, just without a log or a dump.
    if (report) {
        AddSectionTitle(report, "Crash");
        ErrReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, line);
        ErrReportAddAppSystem(report);
        ErrReportAddThread(report, static_cast<u32>(gettid()), u"", context, true);
        // What is known so far reaches the log even if the log's own state is
        // what failed.
        ErrAppendLog(report);
        ErrReportAddErrorLogs(report);
        ErrReportAddModuleSections(report);
        // Signal 0 marks an assertion, which is what lets the mail step run; there is no fault
        // address to give.
        ErrWriteCrashFiles(report, context, 0, 0, "Assertion", file, line);
        ErrReportFree(report);
    }
    MemSetNoLeakReport();
    // Ends all threads at once, including those held in the pause loop above.
    _exit(1);
}

void ErrKeepLogHistory() {
    // Repeated calls keep the first reader; this test merely spares them from creating one.
    if (s_historyReader.load())
        return;
    LogQueue *reader = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    LogQueue *none = nullptr;
    // Two threads may both get past the test above. The one that loses the exchange destroys its
    // own reader, and the stored one lives until ErrReportLifetime ends.
    if (!s_historyReader.compare_exchange_strong(none, reader))
        LogQueueDestroy(reader);
}

void ErrReportAddSection(const char *title, const char *text) {
    // Held over both appends, so a title is directly followed by its own text even when several
    // threads add sections at once.
    s_sectionLock.Enter();
    StrArrayPrintf(&s_sections, "*--> %s <--*\r\n", title);
    StrArrayPrintf(&s_sections, "%s\r\n", text);
    s_sectionLock.Leave();
}

void ErrSetText(u32 index, const char *text) {
    // The caller's characters must stay valid for as long as the text can be asked for.
    if (index < ERR_DIALOG_TEXTS)
        s_texts[index] = text;
}

const char *ErrGetText(u32 index) {
    return index < ERR_DIALOG_TEXTS ? s_texts[index] : nullptr;
}

void ErrSetMailSender(ErrMailSender sender) {
    s_mailSender.store(sender ? sender : MailThroughRelay);
}

void ErrSetMailConsent(bool consent) {
    // Matters only where no dialog can be shown; when there is one, ErrWriteCrashFiles leaves the
    // choice to it and does not look at this flag.
    s_mailConsent.store(consent);
}

bool ErrGetMailConsent() {
    return s_mailConsent.load();
}
