// The diagnostics' parts below the dialog: the log buffer, the command
// runner, the tests and their thread, and the web page's body text.
#pragma once

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "net/diaglib/diaglib.h"
#include "platform/win32/wintypes.h"

// The log: a growing, terminated text; writers on several threads take its
// lock.
struct DiagLog {
    CArray<char> text; // terminated
    CCritSect lock;
};

void DiagLogInit(DiagLog *log);
void DiagLogPrintf(DiagLog *log, const char *format, ...);
// Appends bytes as they are (zero bytes dropped).
void DiagLogAppend(DiagLog *log, const char *bytes, u32 count);
// A separator line, "= <title>", a separator line.
void DiagLogTitle(DiagLog *log, const char *title);
// Writes the log to the file (created or replaced, readable by its owner
// only) with every "\n" as "\r\n"; carriage returns and zero bytes of the
// text are left out. False when it could not be written.
bool DiagLogWriteFile(const DiagLog *log, const char16_t *path);

// Runs the fixed program with its arguments (one command line of plain
// words, split without any command interpreter) and appends its output and
// error output, line by line, to the log; cancelEvent (may be null) ends it.
void DiagRunCommand(const char *command, DiagLog *log, HANDLE cancelEvent);

// The text between "<body>" and "</body>" of a page, control characters
// left out, and "\n\n"; or "Invalid http response\n".
void DiagLogHttpBody(DiagLog *log, const char *reply, u32 bytes);

// The route trace's kind: 0 Windows 9x family, 1 NT 4 and older, 2 NT 5.0,
// 3 NT 5.1 and later and any other platform (the platform id as the
// version record gives it: 1 the 9x family, 2 NT).
u32 DiagRouteKind(u32 platformId, u32 major, u32 minor);
// The route command of a kind on this platform.
const char *DiagRouteCommand(u32 kind);

// The row labels, in running order.
extern const char *const DIAG_TEST_LABELS[DIAG_TESTS];

// One run of the tests. The window (may be null) hears of each row's
// progress (message 0x8001 {row, done}) and of the end (0x8000 cancelled,
// 0x8002 with state 2 finished).
struct DiagRun {
    HWND window;
    char16_t logPath[260];
    DiagHosts hosts;
    HANDLE cancelEvent; // manual reset
    HANDLE testEvent;   // auto reset
    volatile LONG cancelled;
    HANDLE thread;
};
// Starts the "Diag" thread.
void DiagRunStart(DiagRun *run, HWND window, const char16_t *logPath);
// Asks the tests to stop (they end after the running step).
void DiagRunCancel(DiagRun *run);
// Waits for the thread (after asking it to stop when `cancel`) and closes
// the events.
void DiagRunStop(DiagRun *run, bool cancel);

// Private messages to the dialog.
constexpr UINT DIAG_MSG_END = 0x8000;
constexpr UINT DIAG_MSG_ROW = 0x8001;
constexpr UINT DIAG_MSG_STATE = 0x8002;
