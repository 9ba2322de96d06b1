// Socket addresses and the name look-up thread.
//
// Host names are resolved by the platform's asynchronous look-up, which
// answers on a thread of its own; the answers are posted to the "ExeLookup"
// thread's message queue, and that thread completes the look-ups. A look-up
// that is cancelled, or that the platform refuses, gets a message without a
// task, which completes the first record that has no task: each such record
// gets its own message, so every record completes once.
#include "base/os/win32/exe/exeaddr.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/winsock.h"

#include <cstring>
#include <new>

namespace {

// --- Parsing -----------------------------------------------------------------

constexpr u32 ADDR_BYTE_MAX = 255;
constexpr u32 ADDR_PORT_MAX = 65535;
constexpr u32 ADDR_PARTS = 4;

const char16_t *const s_fmts[] = {u"%S", u"%S:%u"};

bool IsSpace(char16_t ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool IsDigit(char16_t ch) {
    return ch >= '0' && ch <= '9';
}

u32 DigitValue(char16_t ch) {
    if (IsDigit(ch))
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return 16;
}

// A number starting with a digit: 0x hexadecimal, a leading 0 octal, else
// decimal. Fails above `max`. The cursor stops at the first character that is
// not a digit of the number's base.
bool NumberRead(const char16_t **cursor, u32 max, u32 *value) {
    const char16_t *p = *cursor;
    if (!IsDigit(*p))
        return false;
    u32 base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    u64 number = 0;
    for (u32 digit; (digit = DigitValue(*p)) < base; ++p) {
        number = number * base + digit;
        if (number > max)
            return false;
    }
    *cursor = p;
    *value = static_cast<u32>(number);
    return true;
}

// --- Look-up records and the thread's queue --------------------------------------

// Messages of the look-up thread's queue.
enum : u32 {
    LOOKUP_MSG_QUIT = 0x8000,
    LOOKUP_MSG_DONE = 0x8001, // wParam: the task (null: a record without one); lParam: error << 16
};

// Result word of a look-up that completes without addresses.
constexpr u32 LOOKUP_RESULT_FAILED = 0xFFFFFFFF;

constexpr u32 LOOKUP_LOCAL_ADDRS = 8; // answers of more addresses go to the heap

struct ExeLookup {
    CLink link;
    u32 id;
    HANDLE task; // null when none is pending
    void *reserved;
    ExeLookupProc lookupProc;
    u32 port; // host order
    u32 flags;
    unsigned_ptr param;
    char16_t name[EXE_LOOKUP_NAME_CHARS];
    alignas(8) char hostEntry[MAXGETHOSTSTRUCT];
};

typedef CListDecl<ExeLookup, &ExeLookup::link> ExeLookupList;

struct ExeLookupMsg {
    u32 message;
    HANDLE wParam;
    u32 lParam;
};

typedef CArray<ExeLookupMsg> ExeLookupQueue;

// The look-up lock guards the list, the thread handle and the id counter.
alignas(CCritSect) u8 s_lookupLockSpace[sizeof(CCritSect)];
alignas(ExeLookupList) u8 s_lookupsSpace[sizeof(ExeLookupList)];
CCritSect *s_lookupLock;
ExeLookupList *s_lookups;
HANDLE s_lookupThread;
u32 s_nextLookupCancelId = 1;

// The queue lock guards the queue and its open flag; it is taken last and
// nothing is called under it but the event's set.
alignas(CCritSect) u8 s_queueLockSpace[sizeof(CCritSect)];
alignas(ExeLookupQueue) u8 s_queueSpace[sizeof(ExeLookupQueue)];
CCritSect *s_queueLock;
ExeLookupQueue *s_queue;
bool s_lookupQueueOpen; // the thread takes messages
HANDLE s_queueEvent;    // auto-reset: a message is waiting

void LookupPost(u32 message, HANDLE wParam, u32 lParam) {
    s_queueLock->Enter();
    if (s_lookupQueueOpen) {
        ArrayAdd(*s_queue, ExeLookupMsg{message, wParam, lParam});
        SetEvent(s_queueEvent);
    }
    s_queueLock->Leave();
}

// The platform's answer, on its thread.
void LookupAnswered(void *, HANDLE task, DWORD result) {
    LookupPost(LOOKUP_MSG_DONE, task, result);
}

bool LookupTake(ExeLookupMsg *msg) {
    s_queueLock->Enter();
    bool taken = s_queue->Count() != 0;
    if (taken) {
        *msg = (*s_queue)[0];
        memmove(s_queue->m_data, s_queue->m_data + 1,
                (s_queue->Count() - 1) * sizeof(ExeLookupMsg));
        ArrayTruncate(*s_queue, s_queue->Count() - 1);
    }
    s_queueLock->Leave();
    return taken;
}

// On the look-up thread, without the lock: calls the procedure and frees the
// record.
void ExeLookupComplete(ExeLookup *lookup, u32 error) {
    ExeSockAddr local[LOOKUP_LOCAL_ADDRS];
    ExeSockAddr *addrs = local;
    u32 count = 0;
    const HOSTENT *entry = reinterpret_cast<const HOSTENT *>(lookup->hostEntry);
    if (!error && entry->h_addrtype == AF_INET && entry->h_length == 4 && entry->h_addr_list) {
        while (entry->h_addr_list[count])
            ++count;
        if (count > LOOKUP_LOCAL_ADDRS)
            addrs = static_cast<ExeSockAddr *>(MEM_ALLOC(count * sizeof(ExeSockAddr), 0));
        for (u32 i = 0; i < count; ++i) {
            memset(&addrs[i], 0, sizeof(addrs[i]));
            addrs[i].family = EXE_ADDR_FAMILY_INET;
            addrs[i].port = htons(static_cast<u16>(lookup->port));
            memcpy(&addrs[i].address, entry->h_addr_list[i], sizeof(addrs[i].address));
        }
    }
    lookup->lookupProc(lookup->param, lookup->name, count, count ? addrs : nullptr);
    if (addrs != local)
        MEM_FREE(addrs);

    ASSERT(!lookup->link.IsLinked());
    lookup->~ExeLookup();
    MEM_FREE(lookup);
    ExeCounterDecrement(EXE_COUNTER_LOOKUPS_PENDING);
}

// Message LOOKUP_MSG_DONE: completes the first record whose task is wParam.
void LookupOnDone(HANDLE task, u32 result) {
    s_lookupLock->Enter();
    ExeLookup *lookup = s_lookups->Head();
    while (lookup && lookup->task != task)
        lookup = s_lookups->Next(lookup);
    if (lookup) {
        lookup->task = nullptr;
        s_lookups->ListUnlink(lookup);
    }
    s_lookupLock->Leave();
    if (lookup)
        ExeLookupComplete(lookup, result >> 16);
}

u32 ExeLookupThread(ThreadRecord *thread) {
    HANDLE started = reinterpret_cast<HANDLE>(thread->m_param);
    HANDLE queueEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!queueEvent)
        ExeFatal("CreateEvent %#x", GetLastError());
    s_queueLock->Enter();
    s_queueEvent = queueEvent;
    s_lookupQueueOpen = true;
    s_queueLock->Leave();
    SetEvent(started);

    for (bool run = true; run;) {
        WaitForSingleObject(queueEvent, INFINITE);
        ExeLookupMsg msg;
        while (run && LookupTake(&msg)) {
            if (msg.message == LOOKUP_MSG_QUIT)
                run = false;
            else if (msg.message == LOOKUP_MSG_DONE)
                LookupOnDone(msg.wParam, msg.lParam);
        }
    }

    // What is still pending completes without addresses.
    s_queueLock->Enter();
    s_lookupQueueOpen = false;
    ArrayClear(*s_queue);
    s_queueEvent = nullptr;
    s_queueLock->Leave();
    CloseHandle(queueEvent);
    for (;;) {
        s_lookupLock->Enter();
        ExeLookup *lookup = s_lookups->Head();
        if (lookup) {
            if (lookup->task)
                WSACancelAsyncRequest(lookup->task);
            lookup->task = nullptr;
            s_lookups->ListUnlink(lookup);
        }
        s_lookupLock->Leave();
        if (!lookup)
            break;
        ExeLookupComplete(lookup, LOOKUP_RESULT_FAILED >> 16);
    }
    return 0;
}

// Under the look-up lock.
void ExeLookupStart() {
    if (s_lookupThread)
        return;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started)
        ExeFatal("CreateEvent %#x", GetLastError());
    s_lookupThread =
        ThreadCreate(ExeLookupThread, reinterpret_cast<unsigned_ptr>(started), u"ExeLookup");
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    s_queueLock->Enter();
    bool open = s_lookupQueueOpen;
    s_queueLock->Leave();
    if (!open)
        AssertFail("s_lookupQueueOpen", __FILE__, __LINE__);
}

} // namespace

// --- Addresses -------------------------------------------------------------------

bool ExeAddrParse(ExeSockAddr *addr, const char16_t *str, u32 defaultPort) {
    ASSERT(addr);
    ASSERT(str);
    memset(addr, 0, sizeof(*addr));

    const char16_t *p = str;
    while (IsSpace(*p))
        ++p;
    u32 parts[ADDR_PARTS] = {};
    for (u32 n = 0;;) {
        if (!NumberRead(&p, ADDR_BYTE_MAX, &parts[n++]))
            return false;
        if (*p == '.' && n < ADDR_PARTS) {
            ++p;
            continue;
        }
        if (!*p || IsSpace(*p) || *p == ':')
            break;
        return false;
    }
    u32 address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    if (!address)
        return false;

    u32 port = defaultPort;
    if (*p == ':' && IsDigit(p[1])) {
        ++p;
        if (!NumberRead(&p, ADDR_PORT_MAX, &port))
            return false;
    }
    if (port < 1 || port > ADDR_PORT_MAX)
        return false;

    addr->family = EXE_ADDR_FAMILY_INET;
    addr->port = htons(static_cast<u16>(port));
    addr->address = htonl(address);
    return true;
}

void ExeAddrToString(const ExeSockAddr *addr, char16_t *str, u32 chars, u32 format) {
    ASSERT(str);
    ASSERT(format < arrsize(s_fmts));
    IN_ADDR address = {addr->address};
    StrPrintf(str, chars, s_fmts[format], inet_ntoa(address),
              static_cast<u32>(ExeAddrGetPort(addr)));
}

i32 ExeAddrCompare(const ExeSockAddr *a, const ExeSockAddr *b) {
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    return static_cast<i32>(a->port) - static_cast<i32>(b->port);
}

bool ExeAddrSameHost(const ExeSockAddr *a, const ExeSockAddr *b) {
    return a->address == b->address;
}

u16 ExeAddrGetPort(const ExeSockAddr *addr) {
    return ntohs(addr->port);
}

void ExeAddrSetPort(u16 port, ExeSockAddr *addr) {
    addr->port = htons(port);
}

// --- Look-up -------------------------------------------------------------------------

void ExeLookupStateCreate() {
    s_lookupLock = new (s_lookupLockSpace) CCritSect;
    s_lookups = new (s_lookupsSpace) ExeLookupList;
    s_queueLock = new (s_queueLockSpace) CCritSect;
    s_queue = new (s_queueSpace) ExeLookupQueue;
}

void ExeLookupStateDestroy() {
    s_queue->~ExeLookupQueue();
    s_queue = nullptr;
    s_queueLock->~CCritSect();
    s_queueLock = nullptr;
    s_lookups->~ExeLookupList();
    s_lookups = nullptr;
    s_lookupLock->~CCritSect();
    s_lookupLock = nullptr;
}

void ExeAddrLookup(u32 *id, ExeLookupProc lookupProc, const char16_t *name, u32 defaultPort,
                   unsigned_ptr param) {
    ASSERT(lookupProc);
    ASSERT(name);
    ExeApiEnsureInit();
    ExeCounterIncrement(EXE_COUNTER_LOOKUPS_PENDING);
    ExeCounterIncrement(EXE_COUNTER_LOOKUPS_STARTED);

    char ansi[EXE_LOOKUP_NAME_CHARS];
    OsStrToAnsi(ansi, name, arrsize(ansi));
    u32 port = defaultPort;
    if (char *colon = StrChr(ansi, ':')) {
        *colon = 0;
        if (u32 given = StrToUnsigned(colon + 1, nullptr, 0))
            port = given;
    }

    ExeLookup *lookup = new (MEM_ALLOC(sizeof(ExeLookup), MEM_FLAG_ZERO)) ExeLookup();
    lookup->lookupProc = lookupProc;
    lookup->port = port;
    lookup->param = param;
    StrCopy(lookup->name, name, arrsize(lookup->name));

    s_lookupLock->Enter();
    ExeLookupStart();
    s_lookups->ListAddTail(lookup);
    ASSERT(s_nextLookupCancelId & 1);
    s_nextLookupCancelId += 2;
    lookup->id = s_nextLookupCancelId;
    *id = lookup->id;
    lookup->task = WSAAsyncGetHostByName(LookupAnswered, nullptr, ansi, lookup->hostEntry,
                                         sizeof(lookup->hostEntry));
    if (!lookup->task)
        LookupPost(LOOKUP_MSG_DONE, nullptr, LOOKUP_RESULT_FAILED);
    s_lookupLock->Leave();
}

void ExeAddrCancel(ExeLookupProc lookupProc, u32 id) {
    s_lookupLock->Enter();
    for (ExeLookup *lookup = s_lookups->Head(); lookup; lookup = s_lookups->Next(lookup)) {
        if (lookup->lookupProc && lookup->lookupProc != lookupProc)
            continue;
        if ((id && lookup->id != id) || !lookup->task)
            continue;
        WSACancelAsyncRequest(lookup->task);
        lookup->task = nullptr;
        LookupPost(LOOKUP_MSG_DONE, nullptr, LOOKUP_RESULT_FAILED);
    }
    s_lookupLock->Leave();
}

void ExeLookupStop(u32 waitMs) {
    s_lookupLock->Enter();
    HANDLE thread = s_lookupThread;
    s_lookupLock->Leave();
    if (thread) {
        LookupPost(LOOKUP_MSG_QUIT, nullptr, 0);
        WaitForSingleObject(thread, waitMs);
        CloseHandle(thread);
        s_lookupLock->Enter();
        s_lookupThread = nullptr;
        s_lookupLock->Leave();
    }
    s_queueLock->Enter();
    bool open = s_lookupQueueOpen;
    s_queueLock->Leave();
    if (open)
        AssertFail("!s_lookupQueueOpen", __FILE__, __LINE__);
}
