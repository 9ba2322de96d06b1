// The command runner: a fixed program started with pipes for its output and
// error output, no command interpreter and no window; two "Reader" threads
// copy whole lines into the log.
#include "net/diaglib/diagint.h"

#include "base/os/win32/exe/exethread.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/process.h"
#include "platform/win32/stringapi.h"

#include <cstring>

namespace {

constexpr u32 READ_BYTES = 8192;
constexpr u32 COMMAND_CHARS = 512;

struct Reader {
    HANDLE pipe;
    DiagLog *log;
};

// Reads the pipe to its end; whole lines go to the log as they come, a
// full buffer without a line end whole, and the rest at the end.
u32 ReaderProc(ThreadRecord *record) {
    Reader *reader = (Reader *)record->m_param;
    static_assert(READ_BYTES > 1);
    char buffer[READ_BYTES];
    u32 held = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(reader->pipe, buffer + held, READ_BYTES - held, &got, nullptr) || !got)
            break;
        held += got;
        u32 lineEnd = held;
        while (lineEnd && buffer[lineEnd - 1] != '\n')
            --lineEnd;
        if (!lineEnd && held == READ_BYTES)
            lineEnd = held;
        if (lineEnd) {
            DiagLogAppend(reader->log, buffer, lineEnd);
            memmove(buffer, buffer + lineEnd, held - lineEnd);
            held -= lineEnd;
        }
    }
    if (held)
        DiagLogAppend(reader->log, buffer, held);
    return 0;
}

// "<call>() failed <error>\n<system text>".
void LogFailure(DiagLog *log, const char *call, DWORD error) {
    char text[256] = {};
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, text, sizeof(text), nullptr))
        text[0] = 0;
    DiagLogPrintf(log, "%s() failed %u\n%s", call, error, text);
}

void CloseIf(HANDLE *handle) {
    if (*handle) {
        CloseHandle(*handle);
        *handle = nullptr;
    }
}

} // namespace

void DiagRunCommand(const char *command, DiagLog *log, HANDLE cancelEvent) {
    DiagLogPrintf(log, "*--> %s <--*\n", command);

    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
           errWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&outRead, &outWrite, nullptr, 0) ||
        !CreatePipe(&errRead, &errWrite, nullptr, 0)) {
        LogFailure(log, "CreatePipe", GetLastError());
        for (HANDLE *h : {&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite})
            CloseIf(h);
        return;
    }

    // The command line is the fixed program and its plain arguments: it is
    // split into the argument vector as it stands, never by a shell.
    char16_t line[COMMAND_CHARS];
    StrPrintf(line, arrsize(line), u"%S", command);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = 0; // hidden
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    // The child holds its ends now; the input stays empty.
    for (HANDLE *h : {&inRead, &outWrite, &errWrite, &inWrite})
        CloseIf(h);
    if (!started) {
        LogFailure(log, "Exec", startError);
        CloseIf(&outRead);
        CloseIf(&errRead);
        return;
    }

    Reader readers[2] = {{outRead, log}, {errRead, log}};
    HANDLE readerThreads[2];
    for (u32 i = 0; i < 2; ++i)
        readerThreads[i] = ThreadCreate(ReaderProc, (unsigned_ptr)&readers[i], u"Reader");

    const HANDLE waits[2] = {process.hProcess, cancelEvent};
    const DWORD waited = WaitForMultipleObjects(cancelEvent ? 2 : 1, waits, FALSE, INFINITE);
    bool endedItself = false;
    if (waited == WAIT_OBJECT_0) {
        endedItself = true;
    } else if (waited == WAIT_OBJECT_0 + 1) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        DiagLogPrintf(log, "'%s' failed to end\n", command);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    for (HANDLE thread : readerThreads)
        ThreadJoin(thread);
    DWORD exitCode = 0;
    if (endedItself && GetExitCodeProcess(process.hProcess, &exitCode) && exitCode)
        DiagLogPrintf(log, "'%s' exit code %d\n", command, (int)exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseIf(&outRead);
    CloseIf(&errRead);
}
