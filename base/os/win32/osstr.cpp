// Conversions between UTF-16 and the ANSI code page, system error texts, the
// command-line copy and the Windows 9x flag.
#include "base/os/win32/osstr.h"

#include <climits>
#include <cstddef>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

namespace {

int ClampChars(u32 chars) {
    return chars > (u32)INT_MAX ? INT_MAX : (int)chars;
}

bool IsHighSurrogate(char16_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}

bool IsLowSurrogate(char16_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

} // namespace

u32 OsStrToAnsi(char *dest, const char16_t *source, u32 destChars) {
    ASSERT(destChars != (unsigned)-1);
    ASSERT(dest != NULL);
    if (!destChars)
        return 0;
    int written =
        WideCharToMultiByte(CP_ACP, 0, source, -1, dest, ClampChars(destChars), NULL, NULL);
    if (written > 0)
        return (u32)written - 1;

    // It does not fit: keep the whole characters that fit before the
    // terminator, so the cut never leaves a partial sequence or stale bytes.
    u32 room = destChars - 1;
    u32 used = 0;
    const char16_t *cursor = source;
    while (*cursor) {
        int units = IsHighSurrogate(cursor[0]) && IsLowSurrogate(cursor[1]) ? 2 : 1;
        int bytes = WideCharToMultiByte(CP_ACP, 0, cursor, units, NULL, 0, NULL, NULL);
        if (bytes <= 0 || (u32)bytes > room - used)
            break;
        used += (u32)bytes;
        cursor += units;
    }
    if (used)
        WideCharToMultiByte(CP_ACP, 0, source, (int)(cursor - source), dest, (int)used, NULL, NULL);
    dest[used] = 0;
    return used;
}

u32 OsStrToWide(char16_t *dest, const char *source, u32 destChars) {
    ASSERT(destChars != (unsigned)-1);
    ASSERT(dest != NULL);
    if (!destChars)
        return 0;
    int written = MultiByteToWideChar(CP_ACP, 0, source, -1, dest, ClampChars(destChars));
    if (written > 0)
        return (u32)written - 1;

    // It does not fit: convert in full aside and keep what fits, without
    // cutting a surrogate pair.
    dest[0] = 0;
    int needed = MultiByteToWideChar(CP_ACP, 0, source, -1, NULL, 0);
    if (needed <= 0)
        return 0;
    char16_t *whole = (char16_t *)MEM_ALLOC((u32)needed * sizeof(char16_t), 0);
    MultiByteToWideChar(CP_ACP, 0, source, -1, whole, needed);
    u32 used = destChars - 1;
    if (used > (u32)needed - 1)
        used = (u32)needed - 1;
    if (used && IsHighSurrogate(whole[used - 1]))
        --used;
    for (u32 i = 0; i < used; ++i)
        dest[i] = whole[i];
    dest[used] = 0;
    MEM_FREE(whole);
    return used;
}

void OsFormatError(u32 code, u32 chars, char16_t *dest) {
    ASSERT(chars);
    char text[1024];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), NULL);
    if (!length) {
        dest[0] = 0;
        return;
    }
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = ' ';
    }
    OsStrToWide(dest, text, chars);
}

// ---------------------------------------------------------------------------
// Command line and version.

namespace {

// The command line as the system gives it, or a converted copy of the ANSI
// one when the system has no UTF-16 form.
class COsCommandLine {
public:
    COsCommandLine() {
        m_text = GetCommandLineW();
        if (m_text && *m_text)
            return;
        const char *ansi = GetCommandLineA();
        ASSERT(ansi);
        ASSERT(*ansi);
        u32 chars = StrLen(ansi) + 1;
        m_converted = (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0);
        OsStrToWide(m_converted, ansi, chars);
        m_text = m_converted;
    }
    ~COsCommandLine() {
        if (m_converted)
            MEM_FREE(m_converted);
    }

    const char16_t *m_text = nullptr;
    char16_t *m_converted = nullptr;
};

class COsVersionFlag {
public:
    COsVersionFlag() : m_win9x((GetVersion() & 0x80000000) != 0) {}

    bool m_win9x;
};

COsVersionFlag s_version VX_INIT_PRIORITY(VX_INIT_OS);

} // namespace

const char16_t *OsGetCommandLine() {
    // Taken at the first request: the platform's command line is not ready
    // while the static initialisers of the operating-system layer run.
    static COsCommandLine s_commandLine;
    return s_commandLine.m_text;
}

bool OsIsWin9x() {
    return s_version.m_win9x;
}
