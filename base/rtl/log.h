// The log: every module reports unusual conditions here with a severity and a
// printf-style message. The log writes no files itself; it formats the
// message and hands the UTF-16 text to up to LOG_HANDLERS handlers.
//
// The one handler the system installs keeps messages in memory for log
// readers: while at least one reader is open, each new message is retained
// until every reader has passed it. The history is bounded: at most
// LOG_MAX_RETAINED messages are kept, the oldest being dropped first; a
// reader that fell behind is told how many messages it lost before it goes
// on with the oldest one still kept.
#pragma once

#include <cstdarg>

#include "base/rtl/types.h"

// Severities 0..3: 2 failures, 1 notes, 0 events.
constexpr int LOG_NUM_LOGTYPES = 4;

// Severity LogQueueNext reports when there is no further message.
constexpr int LOG_QUEUE_END = 4;

constexpr u32 LOG_HANDLERS = 4;

// Characters of one formatted message, terminator included; longer text is cut.
constexpr u32 LOG_MAX_CHARS = 1024;

// Retained messages at most while readers are open.
constexpr u32 LOG_MAX_RETAINED = 4096;

// LogMsgOnce: a repeat of the same source line and text within this time is
// suppressed.
constexpr u32 LOG_ONCE_INTERVAL_MS = 10000;

// LogQueueCreate flags.
enum : u32 {
    LOG_QUEUE_FROM_HEAD = 0x1, // start at the oldest retained message
};

typedef void (*LogHandler)(int severity, const char16_t *text);

// A log reader.
struct LogQueue;

// Formats follow the StrPrintf conventions (base/rtl/str.h), which differ from
// the C library's for %s, %S and the size modifiers.
void LogMsg(int severity, const char *format, ...);
void LogMsg(int severity, const char16_t *format, ...);
void LogMsgV(int severity, const char16_t *format, va_list argListPtr);
void LogMsgV(int severity, const char *format, va_list argListPtr);

// As LogMsg, but a message from the same source file and line with the same
// text as one logged less than LOG_ONCE_INTERVAL_MS ago is dropped. `file`
// is compared by pointer (pass __FILE__).
void LogMsgOnce(int severity, const char *file, u32 line, const char *format, ...);
void LogMsgOnce(int severity, const char *file, u32 line, const char16_t *format, ...);

#define LOG_MSG_ONCE(severity, ...) LogMsgOnce((severity), __FILE__, __LINE__, __VA_ARGS__)

// Handler slots. LogHandlerAdd puts the handler in the first empty slot and
// returns false when all are taken; LogHandlerRemove empties its slot.
bool LogHandlerAdd(LogHandler handler);
void LogHandlerRemove(LogHandler handler);

// Opens a reader at the tail (it sees only later messages) or, with
// LOG_QUEUE_FROM_HEAD, at the head (it sees every retained message first).
LogQueue *LogQueueCreate(u32 flags);

// The reader's next message and its severity, or null with LOG_QUEUE_END
// when there is none yet. The text stays valid until the next call on this
// reader.
const char16_t *LogQueueNext(LogQueue *logQ, int *severity);

// Closes the reader and frees the messages that no reader needs any more;
// closing the last reader frees all of them and stops retaining.
void LogQueueDestroy(LogQueue *logQ);
