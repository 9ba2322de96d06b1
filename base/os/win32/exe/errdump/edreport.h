// The crash report: the text that an assertion, a crash signal or the
// deadlock check writes into the crash log "Tollmere.log" in the report
// folder.
//
// Everything that builds or writes a report works in memory mapped for the
// report and uses system calls only (no heap, no stdio, no locks), so it is
// safe inside a signal handler on the alternate stack. The exceptions are the
// "Error Logs" section, which reads the log's retained history under the
// log's lock, and the module sections, which are read without their lock.
//
// A report is, in this order: "Crash" (what happened), "App", "System", the
// thread's registers with memory around them, "Code", "Trace", "Stack",
// "Error Logs" and the modules' own sections. Lines end in "\r\n".
#pragma once

#include "base/rtl/types.h"

constexpr u32 ERR_REPORT_TEXT_BYTES = 0x80000;
constexpr u32 ERR_REPORT_PATH_CHARS = 260;
constexpr u32 ERR_DIALOG_TEXTS = 10;
constexpr u32 ERR_TRACE_MAX_FRAMES = 100;
constexpr u32 ERR_STACK_LINES = 64;

constexpr char ERR_LOG_NAME[] = "Tollmere.log";
constexpr char ERR_DUMP_NAME[] = "Crash.dmp";

// One report, in memory mapped for it (zero-filled).
struct ErrReport {
    u32 used; // bytes of text so far
    u32 flushed; // bytes of text already appended to the crash log
    char16_t logPath[ERR_REPORT_PATH_CHARS];
    char text[ERR_REPORT_TEXT_BYTES];
    char terminator;
};

// A thread's registers.
struct ErrContext {
    u64 rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    u64 r8, r9, r10, r11, r12, r13, r14, r15;
    u64 rip, efl;
    u16 cs, ss, ds, es, fs, gs;
};

// Fills `context` from a signal handler's third argument (a ucontext_t).
void ErrContextFromSignal(ErrContext *context, const void *ucontext);

// Copies bytes of this process's memory; false (and nothing reliable in
// dest) when any of it cannot be read. Never faults.
bool ErrMemRead(const void *address, void *dest, u32 bytes);

// Maps a zero-filled report whose log path is the report folder joined with
// "Tollmere.log"; null when no memory can be had.
ErrReport *ErrReportAlloc();
void ErrReportFree(ErrReport *report);

// Formats into the free rest of the text (cut when it does not fit); a line
// feed that does not follow a carriage return becomes a space.
void ErrReportPrintf(ErrReport *report, const char *format, ...);
// Appends the bytes, unprintable ones as '.', only when all of them fit.
void ErrReportAddPrintable(ErrReport *report, const void *bytes, u32 count);
// The readable 16-byte lines at -32..+48 around `value` (low two bits
// cleared), each labelled with `name` and its offset.
void ErrReportAddRegion(ErrReport *report, const char *name, u64 value);
// "App" and "System".
void ErrReportAddAppSystem(ErrReport *report);
// The thread's registers (with the memory around the six general registers
// when withRegions), "Code", "Trace" and "Stack".
void ErrReportAddThread(ErrReport *report, u32 threadId, const char16_t *label,
                        const ErrContext *context, bool withRegions);
// The frame-pointer walk from the context's instruction and frame pointers.
void ErrReportAddTrace(ErrReport *report, const ErrContext *context);
// "Error Logs": the log's retained messages, each unless it equals one of the
// last four written.
void ErrReportAddErrorLogs(ErrReport *report);
// Copies as much of the module sections as fits, then adds the calling
// thread's own section (ErrSetThreadSection).
void ErrReportAddModuleSections(ErrReport *report);

// Appends the text not yet flushed to the crash log (created readable by the
// user only); nothing when the log cannot be opened.
void ErrAppendLog(ErrReport *report);

// Appends the log, writes "Crash.dmp" and, for an assertion (signal 0) and
// only with the player's consent, mails the report. A crash signal is not
// mailed: the mail needs threads and sockets, which a signal handler cannot
// use. `kind` is "Assertion" or "Exception", `file` and `line` the source.
void ErrWriteCrashFiles(ErrReport *report, const ErrContext *context, int signal,
                        u64 faultAddress, const char *kind, const char *file, int line);

// Writes the assertion report and ends the process with exit code 1 without
// running exit-time destructors. `context` holds the caller's registers.
[[noreturn]] void ErrReportCrash(const char *expression, const char *file, int line,
                                 const ErrContext *context);

// Keeps every log message from now on (up to the log's bound) for the
// reports' "Error Logs". The program's start-up calls it first thing; without
// it "Error Logs" holds only what some other open log reader keeps.
void ErrKeepLogHistory();

// A module's own section: "*--> title <--*" and the text, added to every
// later report. Thread-safe.
void ErrReportAddSection(const char *title, const char *text);

// A thread's own section: while set, every report written on the thread (a
// crash signal or an assertion) gets what `proc` adds with ErrReportPrintf,
// and a breakpoint trap on the thread is a crash rather than stepped over.
// `proc` runs inside the crash handler: it may only format into the report.
// Null clears it.
typedef void (*ErrThreadSectionProc)(ErrReport *report, void *param);
void ErrSetThreadSection(ErrThreadSectionProc proc, void *param);
bool ErrHasThreadSection();

// Replaces dialog text `index` (the pointer is kept); larger indexes are
// ignored. Index 0..9: send, don't send, the three explanations, the e-mail
// check box, sent, not sent, "Cancel send:%u", show details.
void ErrSetText(u32 index, const char *text);
const char *ErrGetText(u32 index);

// Mails a report; true when sent. The default mails through the crash-report
// relay (edmail.h); tests put a sender of their own here, null restores it.
typedef bool (*ErrMailSender)(ErrReport *report, const char *kind, const char *file, int line);
void ErrSetMailSender(ErrMailSender sender);
// The player's standing consent to mail crash reports (there is no crash
// dialog in a run without a display); off until the setting turns it on.
void ErrSetMailConsent(bool consent);
bool ErrGetMailConsent();
