// The diagnostics log: a growing text written by several threads, its file
// with CR LF line ends, and the body text of the external-address page.
#include "net/diaglib/diagint.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <cstdarg>
#include <cstring>

namespace {

// The log's first reservation.
constexpr u32 LOG_RESERVE_BYTES = 65536;
constexpr u32 SEPARATOR_CHARS = 78;

// Appends to the terminated text; the caller holds the lock.
void AppendLocked(DiagLog *log, const char *bytes, u32 count) {
    CArray<char> &text = log->text;
    ASSERT(text.Count() && text.Top() == 0);
    ArrayTruncate(text, text.Count() - 1);
    for (u32 i = 0; i < count; ++i)
        if (bytes[i])
            ArrayAdd(text, bytes[i]);
    ArrayAdd(text, '\0');
}

// A character of a page's body that goes into the log: printable text and
// line and tab ends; other control characters (escape sequences above all)
// never reach a text viewer.
bool KeepBodyChar(unsigned char c) {
    return c >= 0x20 ? c != 0x7F : c == '\n' || c == '\t';
}

const char *Find(const char *from, const char *end, const char *what) {
    const u32 length = StrLen(what);
    for (const char *p = from; p + length <= end; ++p)
        if (!memcmp(p, what, length))
            return p;
    return nullptr;
}

} // namespace

void DiagLogInit(DiagLog *log) {
    ArrayClear(log->text);
    ArrayReserve(log->text, LOG_RESERVE_BYTES);
    ArrayAdd(log->text, '\0');
}

void DiagLogAppend(DiagLog *log, const char *bytes, u32 count) {
    log->lock.Enter();
    AppendLocked(log, bytes, count);
    log->lock.Leave();
}

void DiagLogPrintf(DiagLog *log, const char *format, ...) {
    va_list args;
    va_start(args, format);
    log->lock.Enter();
    StrArrayVPrintf(&log->text, format, args);
    log->lock.Leave();
    va_end(args);
}

void DiagLogTitle(DiagLog *log, const char *title) {
    char separator[SEPARATOR_CHARS + 2];
    memset(separator, '=', SEPARATOR_CHARS);
    separator[SEPARATOR_CHARS] = '\n';
    separator[SEPARATOR_CHARS + 1] = 0;
    DiagLogPrintf(log, "%s= %s\n%s", separator, title, separator);
}

bool DiagLogWriteFile(const DiagLog *log, const char16_t *path) {
    CArray<char> bytes;
    ArrayReserve(bytes, log->text.Count() + log->text.Count() / 16 + 16);
    for (u32 i = 0; i + 1 < log->text.Count(); ++i) {
        const char c = log->text[i];
        if (c == '\r' || c == 0)
            continue;
        if (c == '\n')
            ArrayAdd(bytes, '\r');
        ArrayAdd(bytes, c);
    }
    // The log tells the machine's addresses, connections and routes: only
    // its owner may read it.
    SECURITY_ATTRIBUTES ownerOnly = {sizeof(ownerOnly), PLATFORM_OWNER_ONLY_DESCRIPTOR, FALSE};
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, &ownerOnly, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.begin(), bytes.Count(), &written, nullptr) && written == bytes.Count();
    CloseHandle(file);
    return ok;
}

void DiagLogHttpBody(DiagLog *log, const char *reply, u32 bytes) {
    const char *end = reply + bytes;
    const char *open = Find(reply, end, "<body>");
    const char *close = open ? Find(open + 6, end, "</body>") : nullptr;
    if (!close) {
        DiagLogPrintf(log, "Invalid http response\n");
        return;
    }
    CArray<char> body;
    for (const char *p = open + 6; p < close; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (!KeepBodyChar(c))
            continue;
        // A C1 control character in UTF-8 (C2 80 to C2 9F) goes too, also
        // one that the dropped characters would leave behind.
        if (c >= 0x80 && c <= 0x9F && body.Count() && (unsigned char)body.Top() == 0xC2) {
            ArrayTruncate(body, body.Count() - 1);
            continue;
        }
        ArrayAdd(body, (char)c);
    }
    ArrayAdd(body, '\n');
    ArrayAdd(body, '\n');
    DiagLogAppend(log, body.begin(), body.Count());
}
