// The log: formatting, the handler table, repeat suppression and the
// collecting handler with its readers.
//
// The retained list holds message records and reader records in order. A
// reader sits just before the next message it will hand out; its returned
// flag says that the message right after it (readers skipped) has already
// been handed out. A message is freed once no reader precedes it, or when the
// history limit drops it; readers that lose a message to the limit count it
// and report the count before their next message.
#include "base/rtl/log.h"

#include <atomic>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/clock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"

namespace {

// Kind of a reader record; messages keep their severity there.
constexpr u32 LOG_KIND_READER = 4;

struct LogNode {
    CLink m_link;
    u32 m_kind; // severity of a message, LOG_KIND_READER for a reader
};

// A retained message; its terminated text follows the record in one block.
struct LogMessage : LogNode {
    char16_t *Text() { return reinterpret_cast<char16_t *>(this + 1); }
};

// A recent LogMsgOnce message; its text follows the record in one block.
struct LogOnce {
    CLink m_link;
    const char *m_file;
    u32 m_line;
    u32 m_time; // TimeGetMs when it was logged
    char16_t *Text() { return reinterpret_cast<char16_t *>(this + 1); }
};

struct LogState {
    LogState() : m_retained(&LogNode::m_link), m_onceList(&LogOnce::m_link) {}

    CCritSect m_lock;          // guards everything below
    CList<LogNode> m_retained; // messages and readers, oldest first
    CList<LogOnce> m_onceList; // oldest first
    u32 m_readers = 0;         // live readers
    u32 m_messages = 0;        // message records in m_retained
    bool m_closed = false;     // torn down at exit
};

// The state lives for the whole process: threads that still log while the
// program's static objects are destroyed must find a working lock.
alignas(LogState) u8 s_stateStorage[sizeof(LogState)];
std::atomic<LogState *> s_state;

std::atomic<LogHandler> s_handlers[LOG_HANDLERS];

} // namespace

struct LogQueue : LogNode {
    u32 m_spare;    // always 0
    u32 m_returned; // 1: the message right after the reader was handed out
    u32 m_dropped;  // messages lost to the history limit, not yet reported
    char16_t m_text[LOG_MAX_CHARS]; // the text last handed out
};

namespace {

// Creates the state on first use; the static initialiser below makes sure
// that happens before main even when nothing logs earlier.
LogState *LogGetState() {
    LogState *state = s_state.load(std::memory_order_acquire);
    if (!state) {
        state = new (s_stateStorage) LogState;
        s_state.store(state, std::memory_order_release);
    }
    return state;
}

void LogFreeMessage(LogState *state, LogNode *node) {
    state->m_retained.ListUnlink(node);
    node->~LogNode();
    MEM_FREE(node);
    --state->m_messages;
}

// Frees every message ahead of the first reader: no reader can reach them.
void LogFreeUnreachable(LogState *state) {
    while (LogNode *node = state->m_retained.Head()) {
        if (node->m_kind == LOG_KIND_READER)
            break;
        LogFreeMessage(state, node);
    }
}

// Drops the oldest retained message. Every reader ahead of it either had it
// handed out already or loses it.
void LogDropOldest(LogState *state) {
    LogNode *node = state->m_retained.Head();
    for (; node && node->m_kind == LOG_KIND_READER; node = state->m_retained.Next(node)) {
        LogQueue *reader = static_cast<LogQueue *>(node);
        if (reader->m_returned)
            reader->m_returned = 0;
        else
            ++reader->m_dropped;
    }
    if (node)
        LogFreeMessage(state, node);
}

void LogCollect(int severity, const char16_t *text) {
    u32 chars = StrLen(text);
    if (chars > LOG_MAX_CHARS - 1)
        chars = LOG_MAX_CHARS - 1;
    LogMessage *message =
        (LogMessage *)MEM_ALLOC(sizeof(LogMessage) + (chars + 1) * sizeof(char16_t), 0);
    new (message) LogMessage;
    message->m_kind = (u32)severity;
    memcpy(message->Text(), text, chars * sizeof(char16_t));
    message->Text()[chars] = 0;

    LogState *state = LogGetState();
    state->m_lock.Enter();
    // The handler may still be called by a thread that read its slot just
    // before the last reader closed; nobody would ever free that message.
    bool keep = state->m_readers && !state->m_closed;
    if (keep) {
        state->m_retained.ListAddTail(message);
        if (++state->m_messages > LOG_MAX_RETAINED)
            LogDropOldest(state);
    }
    state->m_lock.Leave();

    if (!keep) {
        message->~LogMessage();
        MEM_FREE(message);
    }
}

void LogDispatch(int severity, const char16_t *text) {
    for (std::atomic<LogHandler> &slot : s_handlers) {
        if (LogHandler handler = slot.load(std::memory_order_acquire))
            handler(severity, text);
    }
}

void LogToWide(char16_t *dest, const char *source) {
    OsStrToWide(dest, source, LOG_MAX_CHARS);
}

// True when the same file, line and text was logged within the interval;
// otherwise remembers it.
bool LogOnceIsRepeat(const char *file, u32 line, const char16_t *text) {
    LogState *state = LogGetState();
    state->m_lock.Enter();
    if (state->m_closed) {
        state->m_lock.Leave();
        return false;
    }

    // One pass frees the expired records and looks for a live match. Every
    // record is checked: threads on different context clocks add records
    // whose times are not in list order.
    u32 now = TimeGetMs();
    bool repeat = false;
    for (LogOnce *record = state->m_onceList.Head(), *next; record; record = next) {
        next = state->m_onceList.Next(record);
        if (now - record->m_time >= LOG_ONCE_INTERVAL_MS) {
            record->~LogOnce();
            MEM_FREE(record);
        } else if (!repeat && record->m_file == file && record->m_line == line &&
                   !StrCmp(record->Text(), text)) {
            repeat = true;
        }
    }

    if (!repeat) {
        u32 bytes = StrBytes(text);
        LogOnce *record = (LogOnce *)MEM_ALLOC(sizeof(LogOnce) + bytes, 0);
        new (record) LogOnce;
        record->m_file = file;
        record->m_line = line;
        record->m_time = now;
        memcpy(record->Text(), text, bytes);
        state->m_onceList.ListAddTail(record);
    }
    state->m_lock.Leave();
    return repeat;
}

// At exit: stops retaining, frees every message and once-record and cuts the
// open readers loose (their owners still free them).
void LogClose() {
    LogState *state = LogGetState();
    state->m_lock.Enter();
    state->m_closed = true;
    if (state->m_readers)
        LogHandlerRemove(LogCollect);
    state->m_readers = 0;
    while (LogNode *node = state->m_retained.Head()) {
        if (node->m_kind == LOG_KIND_READER)
            state->m_retained.ListUnlink(node);
        else
            LogFreeMessage(state, node);
    }
    while (LogOnce *record = state->m_onceList.Head()) {
        record->~LogOnce();
        MEM_FREE(record);
    }
    state->m_lock.Leave();
}

struct LogLifetime {
    LogLifetime() { LogGetState(); }
    ~LogLifetime() { LogClose(); }
};

LogLifetime s_lifetime VX_INIT_PRIORITY(VX_INIT_RTL);

void LogCheckArgs(int severity, const void *format) {
    ASSERT(format);
    ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

} // namespace

void LogMsgV(int severity, const char *format, va_list argListPtr) {
    LogCheckArgs(severity, format);
    ASSERT(argListPtr);
    char narrow[LOG_MAX_CHARS];
    StrVPrintf(narrow, LOG_MAX_CHARS, format, argListPtr);
    char16_t text[LOG_MAX_CHARS];
    LogToWide(text, narrow);
    LogDispatch(severity, text);
}

void LogMsgV(int severity, const char16_t *format, va_list argListPtr) {
    LogCheckArgs(severity, format);
    ASSERT(argListPtr);
    char16_t text[LOG_MAX_CHARS];
    StrVPrintf(text, LOG_MAX_CHARS, format, argListPtr);
    LogDispatch(severity, text);
}

void LogMsg(int severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

void LogMsg(int severity, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

void LogMsgOnce(int severity, const char *file, u32 line, const char *format, ...) {
    LogCheckArgs(severity, format);
    char narrow[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(narrow, LOG_MAX_CHARS, format, args);
    va_end(args);
    char16_t text[LOG_MAX_CHARS];
    LogToWide(text, narrow);
    if (!LogOnceIsRepeat(file, line, text))
        LogDispatch(severity, text);
}

void LogMsgOnce(int severity, const char *file, u32 line, const char16_t *format, ...) {
    LogCheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, LOG_MAX_CHARS, format, args);
    va_end(args);
    if (!LogOnceIsRepeat(file, line, text))
        LogDispatch(severity, text);
}

bool LogHandlerAdd(LogHandler handler) {
    for (std::atomic<LogHandler> &slot : s_handlers) {
        LogHandler empty = nullptr;
        if (slot.compare_exchange_strong(empty, handler, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void LogHandlerRemove(LogHandler handler) {
    for (std::atomic<LogHandler> &slot : s_handlers) {
        LogHandler expected = handler;
        if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
            return;
    }
}

LogQueue *LogQueueCreate(u32 flags) {
    LogQueue *reader = (LogQueue *)MEM_ALLOC(sizeof(LogQueue), MEM_FLAG_ZERO);
    new (reader) LogQueue;
    reader->m_kind = LOG_KIND_READER;

    LogState *state = LogGetState();
    state->m_lock.Enter();
    if (!state->m_closed) {
        if (flags & LOG_QUEUE_FROM_HEAD)
            state->m_retained.ListAddHead(reader);
        else
            state->m_retained.ListAddTail(reader);
        if (state->m_readers++ == 0)
            LogHandlerAdd(LogCollect);
    }
    state->m_lock.Leave();
    return reader;
}

const char16_t *LogQueueNext(LogQueue *logQ, int *severity) {
    LogQueue *node = logQ;
    if (!node)
        AssertFail("node", __FILE__, __LINE__);

    LogState *state = LogGetState();
    state->m_lock.Enter();

    if (node->m_dropped) {
        StrPrintf(node->m_text, LOG_MAX_CHARS, u"Log: %u earlier messages were dropped",
                  node->m_dropped);
        node->m_dropped = 0;
        state->m_lock.Leave();
        *severity = 1;
        return node->m_text;
    }

    LogNode *found = nullptr;
    if (node->m_link.IsLinked()) {
        for (LogNode *next = state->m_retained.Next(node); next; next = state->m_retained.Next(next)) {
            if (next->m_kind == LOG_KIND_READER)
                continue;
            if (node->m_returned) {
                node->m_returned = 0;
                continue;
            }
            found = next;
            break;
        }
        state->m_retained.ListInsert(node, LIST_LINK_BEFORE, found);
        LogFreeUnreachable(state);
    }

    const char16_t *text = nullptr;
    if (found) {
        node->m_returned = 1;
        *severity = (int)found->m_kind;
        StrCopy(node->m_text, static_cast<LogMessage *>(found)->Text(), LOG_MAX_CHARS);
        text = node->m_text;
    } else {
        node->m_returned = 0;
        *severity = LOG_QUEUE_END;
    }
    state->m_lock.Leave();
    return text;
}

void LogQueueDestroy(LogQueue *logQ) {
    ASSERT(logQ);
    LogState *state = LogGetState();
    state->m_lock.Enter();
    if (logQ->m_link.IsLinked()) {
        state->m_retained.ListUnlink(logQ);
        LogFreeUnreachable(state);
        if (--state->m_readers == 0)
            LogHandlerRemove(LogCollect);
    }
    state->m_lock.Leave();
    logQ->~LogQueue();
    MEM_FREE(logQ);
}
