// TCP client sockets and the socket thread.
//
// The socket thread waits in WSAPoll on every armed socket and on a signal
// that stands for its message queue. Work from other threads reaches it as
// posted messages (connect checks, send notifications, close events, stop),
// which it handles in order before it polls again. Readiness becomes the
// events the handlers know: connect (write-ready or error while connecting),
// then read, then write, in that order for one socket.
//
// A socket object lives while the table holds it or the socket thread works
// on it: the table's reference is dropped by SocketDestroy, the thread holds
// its own around each handler. Every call on the handle is made under the
// socket lock, and the handle is closed under it, so a handle closed by its
// owner is never used again, even when the number is reused.
#include "base/os/win32/exe/w9x/w9xsocket.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exeops.h"
#include "base/os/win32/exe/exethread.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "platform/win32/kernel.h"
#include "platform/win32/winsock.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Messages of the socket thread.
enum : u32 {
    SOCKET_MSG_QUIT = 0x0010,     // stop the thread
    SOCKET_MSG_CONNECT = 0x400,   // lParam: socket id; complete its connect
    SOCKET_MSG_COMMANDS = 0x401,  // lParam: socket id; run its commands
    SOCKET_MSG_FIRST = 0x8000,    // a socket's event message
    SOCKET_MSG_LAST = 0xBFFF,
    SOCKET_MSG_INDEX_MASK = 0x3FFF,
};

// Socket events (the low 16 bits of an event message's lParam).
enum : u32 {
    SOCKET_EVENT_READ = 1,
    SOCKET_EVENT_WRITE = 2,
    SOCKET_EVENT_CONNECT = 16,
    SOCKET_EVENT_CLOSE = 32,
};

enum : u32 {
    SOCKET_FLAG_CONNECTED = 0x1,
    SOCKET_FLAG_DISCONNECTED = 0x2,
    SOCKET_FLAG_ARMED = 0x4,   // the connect has been issued: the thread polls it
    SOCKET_FLAG_DROPPED = 0x8, // the send queue passed its limit
    SOCKET_FLAG_DESTROYED = 0x10,
};

enum : u32 {
    SOCKET_COMMAND_CONNECT = 0,
    SOCKET_COMMAND_SEND_NOTIFY = 1,
};

constexpr u32 SOCKET_SEND_CHUNK = 256;
constexpr u32 SOCKET_POLL_FAIL_SLEEP_MS = 10;

struct ExeSocketCommand {
    CLink link;
    u32 code;
    unsigned_ptr param;
    u8 firstByte;     // connect: first byte of the initial data
    const void *data; // send notification
    u32 length;
};

typedef CListDecl<ExeSocketCommand, &ExeSocketCommand::link> ExeSocketCommandList;

} // namespace

struct ExeSocket {
    CCritSect m_lock;
    ExeSocketCommandList m_commands;
    CArray<u8> m_sendBuffer{SOCKET_SEND_CHUNK}; // bytes the system has not accepted
    u32 m_message;
    ExeSocketNotifyProc m_notifyProc;
    u32 m_id;
    SOCKET m_handle; // INVALID_SOCKET after close
    std::atomic<u32> m_flags{0};
    u8 m_recvBuffer[SOCKET_RECV_BUFFER_BYTES];
    u32 m_recvCount; // bytes in the receive buffer not yet consumed
    unsigned_ptr m_user;
    std::atomic<u32> m_refs{1};       // the table's, and one per handler at work
    std::atomic<u32> m_sendQueued{0}; // m_sendBuffer's count, for the poll set

    bool IsConnected() const { return m_flags.load() & SOCKET_FLAG_CONNECTED; }
    bool IsDisconnected() const { return m_flags.load() & SOCKET_FLAG_DISCONNECTED; }
};

namespace {

struct ExeSocketEntry {
    u32 id;
    SOCKET handle;
    u32 message;
    ExeSocket *object;
    ExeSocketNotifyProc notifyProc;
};

struct ExeSocketMsg {
    u32 message;
    SOCKET handle; // event messages
    u32 lParam;
};

// A polled socket, as it was when the poll set was built.
struct ExeSocketPolled {
    u32 message;
    SOCKET handle;
};

typedef CArray<ExeSocketEntry> ExeSocketTable;
typedef CArray<ExeSocketMsg> ExeSocketQueue;

// The sockets' lock guards the table, the counters, the thread and the
// ready event. The post lock guards the message queue and the signal; it is
// taken last.
alignas(CCritSect) u8 s_socketsLockSpace[sizeof(CCritSect)];
alignas(ExeSocketTable) u8 s_tableSpace[sizeof(ExeSocketTable)];
alignas(CCritSect) u8 s_postLockSpace[sizeof(CCritSect)];
alignas(ExeSocketQueue) u8 s_queueSpace[sizeof(ExeSocketQueue)];
CCritSect *s_socketsLock;
ExeSocketTable *s_table;
CCritSect *s_postLock;
ExeSocketQueue *s_queue;

HANDLE s_socketThread;
HANDLE s_readyEvent;
SOCKET s_signal = INVALID_SOCKET; // the thread's queue signal; written under both locks
u32 s_lastSocketId;
u32 s_nextMessageIndex;

// --- Message queue -----------------------------------------------------------------

void SocketPost(u32 message, SOCKET handle, u32 lParam) {
    s_postLock->Enter();
    if (s_signal != INVALID_SOCKET) {
        ArrayAdd(*s_queue, ExeSocketMsg{message, handle, lParam});
        WSAPollSignalSet(s_signal);
    }
    s_postLock->Leave();
}

// Makes the thread build its poll set again.
void SocketWake() {
    s_postLock->Enter();
    if (s_signal != INVALID_SOCKET)
        WSAPollSignalSet(s_signal);
    s_postLock->Leave();
}

bool SocketTake(ExeSocketMsg *msg) {
    s_postLock->Enter();
    bool taken = s_queue->Count() != 0;
    if (taken) {
        *msg = (*s_queue)[0];
        memmove(s_queue->m_data, s_queue->m_data + 1,
                (s_queue->Count() - 1) * sizeof(ExeSocketMsg));
        ArrayTruncate(*s_queue, s_queue->Count() - 1);
    }
    s_postLock->Leave();
    return taken;
}

// --- Objects and the table ------------------------------------------------------------

void SocketRelease(ExeSocket *socket) {
    if (socket->m_refs.fetch_sub(1) != 1)
        return;
    while (ExeSocketCommand *command = socket->m_commands.Head()) {
        socket->m_commands.ListUnlink(command);
        command->~ExeSocketCommand();
        MEM_FREE(command);
    }
    socket->~ExeSocket();
    MEM_FREE(socket);
}

// Under the sockets' lock.
void TableRemove(ExeSocket *socket) {
    u32 count = s_table->Count();
    for (u32 i = 0; i < count; ++i) {
        if ((*s_table)[i].object == socket) {
            memmove(&(*s_table)[i], &(*s_table)[i] + 1, (count - i - 1) * sizeof(ExeSocketEntry));
            ArrayTruncate(*s_table, count - 1);
            return;
        }
    }
}

// The object of the entry with this id, with a reference for the caller.
ExeSocket *SocketFindById(u32 id) {
    ExeSocket *found = nullptr;
    s_socketsLock->Enter();
    for (ExeSocketEntry &entry : *s_table) {
        if (entry.id == id) {
            found = entry.object;
            found->m_refs.fetch_add(1);
            break;
        }
    }
    s_socketsLock->Leave();
    return found;
}

// The same by event message and handle.
ExeSocket *SocketFindByEvent(u32 message, SOCKET handle) {
    ExeSocket *found = nullptr;
    s_socketsLock->Enter();
    for (ExeSocketEntry &entry : *s_table) {
        if (entry.message == message && entry.handle == handle) {
            found = entry.object;
            found->m_refs.fetch_add(1);
            break;
        }
    }
    s_socketsLock->Leave();
    return found;
}

// Under the sockets' lock. Drops the table's reference once, however often
// the socket thread and its owner both get here.
void SocketDestroy(ExeSocket *socket) {
    if (!(socket->IsDisconnected() || !socket->IsConnected()))
        AssertFail("IsDisconnected() || !IsConnected()", __FILE__, __LINE__);
    if (socket->m_flags.fetch_or(SOCKET_FLAG_DESTROYED) & SOCKET_FLAG_DESTROYED)
        return;
    TableRemove(socket);
    socket->m_lock.Enter();
    if (socket->m_handle != INVALID_SOCKET)
        closesocket(socket->m_handle);
    socket->m_handle = INVALID_SOCKET;
    ArrayClear(socket->m_sendBuffer);
    socket->m_sendQueued.store(0);
    socket->m_lock.Leave();
    SocketRelease(socket);
}

// Shuts the connection down both ways; returns the handle for a close event.
SOCKET SocketShutdown(ExeSocket *socket) {
    socket->m_lock.Enter();
    SOCKET handle = socket->m_handle;
    if (handle != INVALID_SOCKET)
        shutdown(handle, SD_BOTH);
    socket->m_lock.Leave();
    return handle;
}

void SocketPostClose(ExeSocket *socket, SOCKET handle) {
    SocketPost(socket->m_message, handle, SOCKET_EVENT_CLOSE);
}

u32 SocketNotify(ExeSocket *socket, u32 code, void *record) {
    return socket->m_notifyProc(socket, code, record, &socket->m_user);
}

// --- Event handling (socket thread) ------------------------------------------------------

void SocketOnClose(ExeSocket *socket);

void SocketRunCommands(ExeSocket *socket) {
    if (!socket->IsConnected() || socket->IsDisconnected())
        return;
    for (;;) {
        socket->m_lock.Enter();
        ExeSocketCommand *command = socket->m_commands.Head();
        if (command)
            socket->m_commands.ListUnlink(command);
        socket->m_lock.Leave();
        if (!command)
            return;
        switch (command->code) {
        case SOCKET_COMMAND_SEND_NOTIFY: {
            ExeSocketDataRecord record = {command->param, 0, static_cast<const u8 *>(command->data),
                                          command->length, 0};
            if (!SocketNotify(socket, SOCKET_NOTIFY_SENT, &record))
                SocketShutdown(socket);
            break;
        }
        default:
            ASSERT_NO_VALID_CASE(command->code);
        }
        command->~ExeSocketCommand();
        MEM_FREE(command);
    }
}

void SocketOnConnect(ExeSocket *socket) {
    if (socket->IsConnected())
        return;
    socket->m_lock.Enter();
    ExeSocketCommand *command = socket->m_commands.Head();
    if (!command || command->code != SOCKET_COMMAND_CONNECT) {
        socket->m_lock.Leave();
        return;
    }
    socket->m_commands.ListUnlink(command);
    ExeSocketConnectRecord record = {};
    record.param = command->param;
    record.firstByte = command->firstByte;
    int error = 0;
    SOCKET handle = socket->m_handle;
    if (handle == INVALID_SOCKET) {
        error = WSAENOTSOCK;
    } else {
        int length = sizeof(error);
        if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length))
            error = WSAGetLastError();
        SOCKADDR_IN peer = {};
        int peerLength = sizeof(peer);
        if (getpeername(handle, reinterpret_cast<SOCKADDR *>(&peer), &peerLength)) {
            if (!error && WSAGetLastError() == WSAENOTCONN)
                error = WSAENOTCONN;
        } else {
            memcpy(&record.peer, &peer, sizeof(peer));
        }
    }
    socket->m_lock.Leave();

    u32 result;
    if (error)
        result =
            socket->m_notifyProc(nullptr, SOCKET_NOTIFY_CONNECT_FAILED, &record, &socket->m_user);
    else
        result = SocketNotify(socket, SOCKET_NOTIFY_CONNECTED, &record);
    command->~ExeSocketCommand();
    MEM_FREE(command);
    if (error) {
        s_socketsLock->Enter();
        SocketDestroy(socket);
        s_socketsLock->Leave();
        return;
    }
    socket->m_lock.Enter();
    socket->m_flags.fetch_or(SOCKET_FLAG_CONNECTED);
    bool dropped = socket->m_flags.load() & SOCKET_FLAG_DROPPED;
    socket->m_lock.Leave();
    if (!result || dropped) {
        SocketPostClose(socket, SocketShutdown(socket));
        SocketOnClose(socket);
    }
}

void SocketOnClose(ExeSocket *socket) {
    if (!socket->IsConnected()) {
        SocketOnConnect(socket);
        return;
    }
    if (socket->IsDisconnected())
        return;
    SocketRunCommands(socket);
    s_socketsLock->Enter();
    TableRemove(socket);
    s_socketsLock->Leave();
    socket->m_flags.fetch_or(SOCKET_FLAG_DISCONNECTED);
    SocketNotify(socket, SOCKET_NOTIFY_DISCONNECTED, nullptr);
}

// One read's outcome (socket thread): `received` bytes were read into the
// receive buffer after those kept there (0: the peer closed, or the buffer
// was full), or the read failed with `error`. The bytes not consumed before
// are presented again with the new ones; a procedure that refuses them ends
// the connection. True while the reads go on.
bool SocketOnReceived(ExeSocket *socket, int received, int error) {
    if (received > 0) {
        socket->m_recvCount += static_cast<u32>(received);
        ExeSocketDataRecord record = {0, 0, socket->m_recvBuffer, socket->m_recvCount, 0};
        u32 result = SocketNotify(socket, SOCKET_NOTIFY_DATA, &record);
        if (record.consumed >= socket->m_recvCount) {
            socket->m_recvCount = 0;
        } else {
            socket->m_recvCount -= record.consumed;
            memmove(socket->m_recvBuffer, socket->m_recvBuffer + record.consumed, socket->m_recvCount);
        }
        if (result)
            return true;
        // The procedure refused the bytes: the connection ends here, and
        // nothing received after them is handed to it again.
        SocketPostClose(socket, SocketShutdown(socket));
        SocketOnClose(socket);
        return false;
    }
    if (received == SOCKET_ERROR && error == WSAEWOULDBLOCK)
        return false;
    // Closed by the peer, failed, or a full buffer with nothing consumed.
    SocketPostClose(socket, SocketShutdown(socket));
    if (socket->IsConnected() && !socket->IsDisconnected())
        SocketOnClose(socket);
    else if (!socket->IsConnected())
        SocketOnConnect(socket);
    return false;
}

void SocketOnRead(ExeSocket *socket) {
    for (;;) {
        socket->m_lock.Enter();
        SOCKET handle = socket->m_handle;
        int received = SOCKET_ERROR;
        int error = WSAENOTSOCK;
        if (handle != INVALID_SOCKET) {
            received =
                recv(handle, reinterpret_cast<char *>(socket->m_recvBuffer + socket->m_recvCount),
                     static_cast<int>(SOCKET_RECV_BUFFER_BYTES - socket->m_recvCount), 0);
            error = received == SOCKET_ERROR ? WSAGetLastError() : 0;
        }
        socket->m_lock.Leave();
        if (!SocketOnReceived(socket, received, error))
            return;
    }
}

void SocketOnWrite(ExeSocket *socket) {
    if (!socket->IsConnected() || socket->IsDisconnected())
        return;
    bool failed = false;
    socket->m_lock.Enter();
    u32 count = socket->m_sendBuffer.Count();
    if (count && socket->m_handle != INVALID_SOCKET) {
        int sent =
            send(socket->m_handle, reinterpret_cast<const char *>(socket->m_sendBuffer.m_data),
                 static_cast<int>(count), 0);
        if (sent == SOCKET_ERROR) {
            failed = WSAGetLastError() != WSAEWOULDBLOCK;
            sent = 0;
        }
        if (!failed) {
            u32 left = count - static_cast<u32>(sent);
            if (left)
                memmove(socket->m_sendBuffer.m_data, socket->m_sendBuffer.m_data + sent, left);
            ArrayTruncate(socket->m_sendBuffer, left);
            socket->m_sendQueued.store(left);
        }
    }
    socket->m_lock.Leave();
    if (failed) {
        SocketPostClose(socket, SocketShutdown(socket));
        SocketOnClose(socket);
    }
}

void SocketOnEvent(u32 message, SOCKET handle, u32 event) {
    ExeSocket *object = SocketFindByEvent(message, handle);
    if (!object)
        return;
    if (!(!object || !object->IsDisconnected()))
        AssertFail("!object || !object->IsDisconnected()", __FILE__, __LINE__);
    switch (event) {
    case SOCKET_EVENT_READ:
        SocketOnRead(object);
        break;
    case SOCKET_EVENT_WRITE:
        SocketOnWrite(object);
        break;
    case SOCKET_EVENT_CONNECT:
        SocketOnConnect(object);
        break;
    case SOCKET_EVENT_CLOSE:
        SocketOnClose(object);
        break;
    default:
        break;
    }
    SocketRelease(object);
}

void SocketDispatch(const ExeSocketMsg &msg) {
    if (msg.message == SOCKET_MSG_CONNECT || msg.message == SOCKET_MSG_COMMANDS) {
        ExeSocket *socket = SocketFindById(msg.lParam);
        if (!socket)
            return;
        if (msg.message == SOCKET_MSG_CONNECT)
            SocketOnConnect(socket);
        else
            SocketRunCommands(socket);
        SocketRelease(socket);
    } else if (msg.message >= SOCKET_MSG_FIRST && msg.message <= SOCKET_MSG_LAST) {
        SocketOnEvent(msg.message, msg.handle, msg.lParam & 0xFFFF);
    }
}

// Readiness of one polled socket as events, in the order connect, read, write.
void SocketOnPoll(const ExeSocketPolled &polled, short revents) {
    if (revents & POLLNVAL)
        return; // closed since the poll set was built
    if (revents & (POLLWRNORM | POLLERR | POLLHUP))
        SocketOnEvent(polled.message, polled.handle, SOCKET_EVENT_CONNECT);
    if (revents & (POLLRDNORM | POLLERR | POLLHUP))
        SocketOnEvent(polled.message, polled.handle, SOCKET_EVENT_READ);
    if (revents & POLLWRNORM)
        SocketOnEvent(polled.message, polled.handle, SOCKET_EVENT_WRITE);
}

// Fills the poll set: the signal first, then every armed socket that is not
// disconnected; write readiness only while connecting or while bytes wait.
void SocketPollSetBuild(SOCKET signal, CArray<WSAPOLLFD> *fds, CArray<ExeSocketPolled> *polled) {
    ArraySetCount(*fds, 0);
    ArraySetCount(*polled, 0);
    ArrayAdd(*fds, WSAPOLLFD{signal, POLLRDNORM, 0});
    ArrayAdd(*polled, ExeSocketPolled{0, INVALID_SOCKET});
    s_socketsLock->Enter();
    for (ExeSocketEntry &entry : *s_table) {
        ExeSocket *socket = entry.object;
        u32 flags = socket->m_flags.load();
        if (!(flags & SOCKET_FLAG_ARMED) || (flags & SOCKET_FLAG_DISCONNECTED) ||
            entry.handle == INVALID_SOCKET)
            continue;
        short events = POLLRDNORM;
        if (!(flags & SOCKET_FLAG_CONNECTED) || socket->m_sendQueued.load())
            events |= POLLWRNORM;
        ArrayAdd(*fds, WSAPOLLFD{entry.handle, events, 0});
        ArrayAdd(*polled, ExeSocketPolled{entry.message, entry.handle});
    }
    s_socketsLock->Leave();
}

u32 SocketThread(ThreadRecord *) {
    s_socketsLock->Enter();
    if (s_signal != INVALID_SOCKET)
        AssertFail("s_signal == INVALID_SOCKET", __FILE__, __LINE__);
    SOCKET signal = WSAPollSignalCreate();
    if (signal == INVALID_SOCKET)
        ExeFatal("WSAPollSignalCreate %#x", WSAGetLastError());
    s_postLock->Enter();
    s_signal = signal;
    s_postLock->Leave();
    SetEvent(s_readyEvent);
    s_socketsLock->Leave();

    CArray<WSAPOLLFD> fds;
    CArray<ExeSocketPolled> polled;
    for (;;) {
        bool quit = false;
        ExeSocketMsg msg;
        while (!quit && SocketTake(&msg)) {
            if (msg.message == SOCKET_MSG_QUIT)
                quit = true;
            else
                SocketDispatch(msg);
        }
        if (quit)
            break;

        SocketPollSetBuild(signal, &fds, &polled);
        if (WSAPoll(fds.m_data, fds.Count(), -1) == SOCKET_ERROR) {
            LOG_MSG_ONCE(2, "W9xSock: poll failed (%u)", static_cast<u32>(WSAGetLastError()));
            Sleep(SOCKET_POLL_FAIL_SLEEP_MS);
            continue;
        }
        // Reset before the queue is read, so a later post sets it again.
        if (fds[0].revents)
            WSAPollSignalReset(signal);
        for (u32 i = 1; i < fds.Count(); ++i) {
            if (fds[i].revents)
                SocketOnPoll(polled[i], fds[i].revents);
        }
    }

    s_socketsLock->Enter();
    s_postLock->Enter();
    if (s_signal == signal)
        s_signal = INVALID_SOCKET;
    ArrayClear(*s_queue);
    s_postLock->Leave();
    closesocket(signal);
    s_socketsLock->Leave();
    return 0;
}

// Starts the socket thread when needed and waits until it takes messages.
void SocketThreadEnsure() {
    s_socketsLock->Enter();
    s_postLock->Enter();
    bool running = s_signal != INVALID_SOCKET;
    s_postLock->Leave();
    if (running) {
        s_socketsLock->Leave();
        return;
    }
    if (!s_socketThread) {
        if (s_readyEvent)
            AssertFail("!s_readyEvent", __FILE__, __LINE__);
        s_readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!s_readyEvent)
            ExeFatal("CreateEvent %#x", GetLastError());
        s_socketThread = ThreadCreate(SocketThread, 0, u"W9xSock");
    }
    HANDLE ready = s_readyEvent;
    s_socketsLock->Leave();
    WaitForSingleObject(ready, INFINITE);
}

// Table slot types of the operations.
typedef u32 (*SocketConnectSlot)(u32 *, const ExeSockAddr *, ExeSocketNotifyProc, u32, unsigned_ptr,
                                 const void *, u32, u32, u32, u32, u32);
typedef void (*SocketCancelSlot)(ExeSocketNotifyProc, u32);
typedef bool (*SocketSendSlot)(ExeSocket *, const void *, u32);
typedef void (*SocketDisconnectSlot)(ExeSocket *, bool);
typedef void (*SocketCloseSlot)(ExeSocket *);
typedef void (*SocketSetOptionSlot)(ExeSocket *, bool);

template <typename Slot> Slot SocketSlotOf(ExeOpPending slot) {
    return reinterpret_cast<Slot>(slot);
}

} // namespace

// --- Static set-up -------------------------------------------------------------------------

void SocketStateCreate() {
    s_socketsLock = new (s_socketsLockSpace) CCritSect;
    s_table = new (s_tableSpace) ExeSocketTable;
    s_postLock = new (s_postLockSpace) CCritSect;
    s_queue = new (s_queueSpace) ExeSocketQueue;
}

void SocketStateDestroy() {
    s_queue->~ExeSocketQueue();
    s_queue = nullptr;
    s_postLock->~CCritSect();
    s_postLock = nullptr;
    s_table->~ExeSocketTable();
    s_table = nullptr;
    s_socketsLock->~CCritSect();
    s_socketsLock = nullptr;
}

// --- Operations ------------------------------------------------------------------------------

u32 SocketConnectOp(u32 *id, const ExeSockAddr *address, ExeSocketNotifyProc notifyProc, u32,
                    unsigned_ptr param, const void *data, u32 dataBytes, u32, u32,
                    u32 sendBufferBytes, u32 recvBufferBytes) {
    SocketThreadEnsure();

    SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int error = handle == INVALID_SOCKET ? WSAGetLastError() : 0;
    if (handle != INVALID_SOCKET) {
        unsigned long nonBlocking = 1;
        ioctlsocket(handle, FIONBIO, &nonBlocking);
        int size = static_cast<int>(sendBufferBytes);
        if (sendBufferBytes)
            setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&size),
                       sizeof(size));
        size = static_cast<int>(recvBufferBytes);
        if (recvBufferBytes)
            setsockopt(handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&size),
                       sizeof(size));
    }

    ExeSocket *socket = new (MEM_ALLOC(sizeof(ExeSocket), MEM_FLAG_ZERO)) ExeSocket();
    socket->m_notifyProc = notifyProc;
    socket->m_handle = handle;
    socket->m_refs.store(2); // the table's, and this call's until it is done
    s_socketsLock->Enter();
    if (++s_lastSocketId == 0)
        s_lastSocketId = 1;
    socket->m_id = s_lastSocketId;
    socket->m_message = SOCKET_MSG_FIRST | (s_nextMessageIndex++ & SOCKET_MSG_INDEX_MASK);
    ArrayAdd(*s_table, ExeSocketEntry{socket->m_id, handle, socket->m_message, socket, notifyProc});
    s_socketsLock->Leave();
    *id = socket->m_id;

    ExeSocketCommand *command =
        new (MEM_ALLOC(sizeof(ExeSocketCommand), MEM_FLAG_ZERO)) ExeSocketCommand();
    command->code = SOCKET_COMMAND_CONNECT;
    command->param = param;
    command->firstByte = dataBytes ? *static_cast<const u8 *>(data) : 0;
    socket->m_lock.Enter();
    socket->m_commands.ListAddTail(command);
    socket->m_lock.Leave();

    if (dataBytes)
        SocketSendOp(socket, data, dataBytes);

    if (!error) {
        SOCKADDR_IN name = {};
        name.sin_family = AF_INET;
        name.sin_port = address->port;
        name.sin_addr.s_addr = address->address;
        socket->m_lock.Enter();
        if (socket->m_handle != INVALID_SOCKET) {
            if (connect(socket->m_handle, reinterpret_cast<const SOCKADDR *>(&name), sizeof(name)))
                error = WSAGetLastError();
            socket->m_flags.fetch_or(SOCKET_FLAG_ARMED);
        }
        socket->m_lock.Leave();
        SocketWake();
    }
    // A connect that failed at once (or a socket that could not be made)
    // still ends in one connect-failed notification.
    if (error && error != WSAEWOULDBLOCK)
        SocketPost(SOCKET_MSG_CONNECT, INVALID_SOCKET, socket->m_id);
    SocketRelease(socket);
    return static_cast<u32>(error);
}

void SocketCancelOp(ExeSocketNotifyProc notifyProc, u32 id) {
    s_socketsLock->Enter();
    if (id) {
        SocketPost(SOCKET_MSG_CONNECT, INVALID_SOCKET, id);
    } else {
        for (ExeSocketEntry &entry : *s_table) {
            if (entry.notifyProc == notifyProc)
                SocketPost(SOCKET_MSG_CONNECT, INVALID_SOCKET, entry.id);
        }
    }
    s_socketsLock->Leave();
}

bool SocketSendOp(ExeSocket *socket, const void *data, u32 bytes) {
    if (socket->IsDisconnected())
        return false;
    const u8 *next = static_cast<const u8 *>(data);
    u32 left = bytes;
    socket->m_lock.Enter();
    u32 flags = socket->m_flags.load();
    if (flags & SOCKET_FLAG_DROPPED) {
        socket->m_lock.Leave();
        return false;
    }
    bool connected = flags & SOCKET_FLAG_CONNECTED;
    if (connected && !socket->m_sendBuffer.Count() && socket->m_handle != INVALID_SOCKET && left) {
        int sent =
            send(socket->m_handle, reinterpret_cast<const char *>(next), static_cast<int>(left), 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                // The data is dropped and the connection closes.
                SOCKET handle = socket->m_handle;
                shutdown(handle, SD_BOTH);
                socket->m_lock.Leave();
                SocketPostClose(socket, handle);
                return true;
            }
            sent = 0;
        }
        next += sent;
        left -= static_cast<u32>(sent);
    }
    if (!left) {
        socket->m_lock.Leave();
        return true;
    }
    u32 queued = socket->m_sendBuffer.Count();
    if (left > SOCKET_SEND_QUEUE_MAX_BYTES - queued) {
        LogMsg(2, "SocketSend: socket %u would queue more than %u bytes; dropping the connection",
               socket->m_id, SOCKET_SEND_QUEUE_MAX_BYTES);
        socket->m_flags.fetch_or(SOCKET_FLAG_DROPPED);
        ArrayClear(socket->m_sendBuffer);
        socket->m_sendQueued.store(0);
        SOCKET handle = socket->m_handle;
        if (handle != INVALID_SOCKET)
            shutdown(handle, SD_BOTH);
        socket->m_lock.Leave();
        if (connected)
            SocketPostClose(socket, handle);
        return false;
    }
    ArrayAddRange(socket->m_sendBuffer, next, left);
    socket->m_sendQueued.store(socket->m_sendBuffer.Count());
    socket->m_lock.Leave();
    if (connected && !queued)
        SocketWake();
    return true;
}

bool SocketSendNotifyOp(ExeSocket *socket, const void *data, u32 bytes, unsigned_ptr param) {
    bool sent = SocketSendOp(socket, data, bytes);
    if (socket->IsDisconnected())
        AssertFail("!IsDisconnected()", __FILE__, __LINE__);
    ExeSocketCommand *command =
        new (MEM_ALLOC(sizeof(ExeSocketCommand), MEM_FLAG_ZERO)) ExeSocketCommand();
    command->code = SOCKET_COMMAND_SEND_NOTIFY;
    command->param = param;
    command->data = data;
    command->length = bytes;
    socket->m_lock.Enter();
    socket->m_commands.ListAddTail(command);
    socket->m_lock.Leave();
    SocketPost(SOCKET_MSG_COMMANDS, INVALID_SOCKET, socket->m_id);
    return sent;
}

void SocketDisconnectOp(ExeSocket *socket, bool post) {
    SOCKET handle = SocketShutdown(socket);
    if (post)
        SocketPostClose(socket, handle);
}

void SocketCloseOp(ExeSocket *socket) {
    s_socketsLock->Enter();
    if (socket)
        SocketDestroy(socket);
    s_socketsLock->Leave();
}

void SocketSetOptionOp(ExeSocket *socket, bool coalesce) {
    int noDelay = coalesce ? 0 : 1;
    socket->m_lock.Enter();
    if (socket->m_handle != INVALID_SOCKET)
        setsockopt(socket->m_handle, IPPROTO_TCP, TCP_NODELAY,
                   reinterpret_cast<const char *>(&noDelay), sizeof(noDelay));
    socket->m_lock.Leave();
}

void SocketThreadStop() {
    s_socketsLock->Enter();
    s_postLock->Enter();
    SOCKET signal = s_signal;
    if (signal != INVALID_SOCKET) {
        ArrayAdd(*s_queue, ExeSocketMsg{SOCKET_MSG_QUIT, INVALID_SOCKET, 0});
        WSAPollSignalSet(signal);
    }
    s_signal = INVALID_SOCKET; // later posts are dropped
    s_postLock->Leave();
    HANDLE thread = s_socketThread;
    s_socketThread = nullptr;
    s_socketsLock->Leave();

    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    s_socketsLock->Enter();
    if (s_readyEvent)
        CloseHandle(s_readyEvent);
    s_readyEvent = nullptr;
    s_socketsLock->Leave();
}

// --- Wrappers ----------------------------------------------------------------------------------

u32 SocketConnect(u32 *id, const ExeSockAddr *address, ExeSocketNotifyProc notifyProc, u32 ignored,
                  unsigned_ptr param, const void *data, u32 dataBytes, u32 ignored2, u32 ignored3,
                  u32 sendBufferBytes, u32 recvBufferBytes) {
    ExeApiEnsureInit();
    return SocketSlotOf<SocketConnectSlot>(ExeApiGetOps()->socketConnect)(
        id, address, notifyProc, ignored, param, data, dataBytes, ignored2, ignored3,
        sendBufferBytes, recvBufferBytes);
}

void SocketCancel(ExeSocketNotifyProc notifyProc, u32 id) {
    SocketSlotOf<SocketCancelSlot>(ExeApiGetOps()->socketCancel)(notifyProc, id);
}

bool SocketSend(ExeSocket *socket, const void *data, u32 bytes) {
    return SocketSlotOf<SocketSendSlot>(ExeApiGetOps()->socketSend)(socket, data, bytes);
}

void SocketDisconnect(ExeSocket *socket, bool post) {
    SocketSlotOf<SocketDisconnectSlot>(ExeApiGetOps()->socketDisconnect)(socket, post);
}

void SocketClose(ExeSocket *socket) {
    SocketSlotOf<SocketCloseSlot>(ExeApiGetOps()->socketClose)(socket);
}

void SocketSetOption(ExeSocket *socket, bool coalesce) {
    SocketSlotOf<SocketSetOptionSlot>(ExeApiGetOps()->socketSetOption)(socket, coalesce);
}

// --- Tests and fuzz targets ------------------------------------------------------------

ExeSocket *SocketTestCreate(ExeSocketNotifyProc notifyProc, unsigned_ptr userWord) {
    ExeSocket *socket = new (MEM_ALLOC(sizeof(ExeSocket), MEM_FLAG_ZERO)) ExeSocket();
    socket->m_notifyProc = notifyProc;
    socket->m_handle = INVALID_SOCKET;
    socket->m_user = userWord;
    socket->m_flags.store(SOCKET_FLAG_CONNECTED);
    return socket;
}

u32 SocketTestReceive(ExeSocket *socket, const void *data, u32 bytes) {
    if (socket->IsDisconnected())
        return 0;
    // As a read from the system: what fits the buffer after the bytes kept.
    u32 room = SOCKET_RECV_BUFFER_BYTES - socket->m_recvCount;
    u32 taken = bytes < room ? bytes : room;
    if (taken)
        memcpy(socket->m_recvBuffer + socket->m_recvCount, data, taken);
    SocketOnReceived(socket, static_cast<int>(taken), 0);
    return taken;
}

bool SocketTestIsDisconnected(ExeSocket *socket) {
    return socket->IsDisconnected();
}

void SocketTestDestroy(ExeSocket *socket) {
    SocketRelease(socket);
}
