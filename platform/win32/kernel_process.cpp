// Command line, version and memory status of the stand-in platform layer.
#include "platform/win32/kernel.h"

#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/win32/process.h"
#include "platform/win32/stringapi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/resource.h>

namespace {

// Built once and kept to the end of the process, exit time included.
std::once_flag s_commandLineOnce;
std::string *s_commandLineA;
std::u16string *s_commandLineW;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1A';
}

// Appends the program name, which is read without escapes: up to its
// closing quote when it starts with one, else up to the first blank. A name
// with blanks (or empty, or starting with a quote) is quoted, and any quote
// in it is left out: a quote there would end the name early and make the
// rest of it an argument.
void ProgramAppend(std::string &line, const std::string &name) {
    bool quote = name.empty() || name[0] == '"';
    for (char c : name)
        quote = quote || IsBlank(c);
    if (!quote) {
        line += name;
        return;
    }
    line += '"';
    for (char c : name) {
        if (c != '"')
            line += c;
    }
    line += '"';
}

// Appends one argument, quoted when it holds blanks, tabs, line ends, 0x1A
// or quotes or is empty; backslashes are doubled only where they precede a
// quote. The first one is the program name.
void ArgAppend(std::string &line, const std::string &arg) {
    if (line.empty()) {
        ProgramAppend(line, arg);
        return;
    }
    line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\r\n\x1A\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
}

void CommandLineBuild() {
    s_commandLineA = new std::string;
    std::string raw;
    if (FILE *file = fopen("/proc/self/cmdline", "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
            raw.append(buffer, got);
        fclose(file);
    }
    s_commandLineW = new std::u16string;
    PlatformCommandLineDecode(raw, s_commandLineA, s_commandLineW);
}

// /proc/meminfo values in bytes.
struct MemInfo {
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
};

MemInfo MemInfoRead() {
    MemInfo info;
    FILE *file = fopen("/proc/meminfo", "r");
    if (!file)
        return info;
    char line[256];
    while (fgets(line, sizeof(line), file)) {
        char key[64];
        unsigned long long kib;
        if (sscanf(line, "%63[^:]: %llu", key, &kib) != 2)
            continue;
        uint64_t bytes = static_cast<uint64_t>(kib) * 1024;
        if (!strcmp(key, "MemTotal"))
            info.total = bytes;
        else if (!strcmp(key, "MemAvailable"))
            info.available = bytes;
        else if (!strcmp(key, "SwapTotal"))
            info.swapTotal = bytes;
        else if (!strcmp(key, "SwapFree"))
            info.swapFree = bytes;
    }
    fclose(file);
    return info;
}

// Bytes of address space in use by this process.
uint64_t VirtualInUse() {
    uint64_t bytes = 0;
    if (FILE *file = fopen("/proc/self/statm", "r")) {
        unsigned long long pages;
        if (fscanf(file, "%llu", &pages) == 1)
            bytes = static_cast<uint64_t>(pages) * 4096;
        fclose(file);
    }
    return bytes;
}

} // namespace

void PlatformCommandLineAppend(std::string *line, const std::string &arg) {
    ArgAppend(*line, arg);
}

void PlatformCommandLineDecode(const std::string &raw, std::string *narrow, std::u16string *wide) {
    narrow->clear();
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        ArgAppend(*narrow, raw.substr(start, end - start));
        start = end + 1;
    }
    // Ill-formed UTF-8 becomes U+FFFD, as every conversion of the platform
    // makes it.
    wide->clear();
    if (narrow->empty())
        return;
    const int chars = MultiByteToWideChar(CP_UTF8, 0, narrow->data(), static_cast<int>(narrow->size()), nullptr, 0);
    wide->resize(chars > 0 ? static_cast<size_t>(chars) : 0);
    if (chars > 0)
        MultiByteToWideChar(CP_UTF8, 0, narrow->data(), static_cast<int>(narrow->size()), wide->data(), chars);
}

LPWSTR GetCommandLineW() {
    std::call_once(s_commandLineOnce, CommandLineBuild);
    return s_commandLineW->data();
}

LPSTR GetCommandLineA() {
    std::call_once(s_commandLineOnce, CommandLineBuild);
    return s_commandLineA->data();
}

DWORD GetVersion() {
    if (uint32_t version = PlatformVersionGet())
        return version;
    return 0x23F00206; // 6.2, build 9200
}

void GlobalMemoryStatus(MEMORYSTATUS *status) {
    MemInfo info = MemInfoRead();
    if (const uint64_t total = PlatformMemoryTotalGet())
        info.total = total;
    if (info.available > info.total)
        info.available = info.total;
    if (info.swapFree > info.swapTotal)
        info.swapFree = info.swapTotal;

    // A 64-bit process's user address space, unless a limit is set.
    uint64_t virtualTotal = uint64_t(1) << 47;
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < virtualTotal)
        virtualTotal = limit.rlim_cur;
    uint64_t virtualUsed = VirtualInUse();
    if (virtualUsed > virtualTotal)
        virtualUsed = virtualTotal;

    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwMemoryLoad =
        info.total ? static_cast<DWORD>((info.total - info.available) * 100 / info.total) : 0;
    status->dwTotalPhys = info.total;
    status->dwAvailPhys = info.available;
    status->dwTotalPageFile = info.total + info.swapTotal;
    status->dwAvailPageFile = info.available + info.swapFree;
    status->dwTotalVirtual = virtualTotal;
    status->dwAvailVirtual = virtualTotal - virtualUsed;
}
