// Windows Sockets stand-in: asynchronous host-name look-up. Each task
// resolves on a thread of its own, so a slow name never holds up another;
// a cancelled task's late answer is dropped.
#include "platform/win32/winsock.h"

#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/winsock_host.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int LOOKUP_MAX_ADDRESSES = 32;

struct LookupTask {
    uintptr_t id;
    WSAASYNCNOTIFY notify;
    void *context;
    std::string name;
    char *buffer;
    int bufferLength;
};

// Live tasks; a task leaves when it answers or is cancelled. The lock is held
// while a task writes its buffer and notifies, so that a cancel that returns
// has nothing in flight.
std::mutex s_lookupLock;
std::vector<std::shared_ptr<LookupTask>> s_tasks;
uintptr_t s_lastTaskId;

// Under s_lookupLock: takes the task out of the live list; false when it is
// not there.
bool TaskTake(uintptr_t id) {
    for (size_t i = 0; i < s_tasks.size(); ++i) {
        if (s_tasks[i]->id == id) {
            s_tasks[i] = s_tasks.back();
            s_tasks.pop_back();
            return true;
        }
    }
    return false;
}

// Lays the answer out as a HOSTENT followed by its alias and address lists,
// the addresses and the name; returns the bytes needed (0 when they do not
// fit).
int HostEntryWrite(char *buffer, int bufferLength, const std::string &name,
                   const uint32_t *addresses, int count) {
    size_t pointers = sizeof(char *) * (1 + count + 1); // aliases' end, addresses, end
    size_t need = sizeof(HOSTENT) + pointers + 4 * count + name.size() + 1;
    if (need > static_cast<size_t>(bufferLength) || need > 0xFFFF)
        return 0;
    HOSTENT *entry = reinterpret_cast<HOSTENT *>(buffer);
    char **aliases = reinterpret_cast<char **>(buffer + sizeof(HOSTENT));
    char **list = aliases + 1;
    char *bytes = reinterpret_cast<char *>(list + count + 1);
    char *text = bytes + 4 * count;
    aliases[0] = nullptr;
    for (int i = 0; i < count; ++i) {
        memcpy(bytes + 4 * i, &addresses[i], 4);
        list[i] = bytes + 4 * i;
    }
    list[count] = nullptr;
    memcpy(text, name.c_str(), name.size() + 1);
    entry->h_name = text;
    entry->h_aliases = aliases;
    entry->h_addrtype = AF_INET;
    entry->h_length = 4;
    entry->h_addr_list = list;
    return static_cast<int>(need);
}

void LookupRun(std::shared_ptr<LookupTask> task) {
    uint32_t addresses[LOOKUP_MAX_ADDRESSES];
    int count = 0;
    PlatformLookupWaitReleased();
    bool found = false;
    int error = 0;
    if (PlatformLookupMapFind(task->name.c_str(), addresses, LOOKUP_MAX_ADDRESSES, &count, &found))
        error = found ? 0 : WSAHOST_NOT_FOUND;
    else
        error = WsHostResolve(task->name.c_str(), addresses, LOOKUP_MAX_ADDRESSES, &count);

    std::lock_guard<std::mutex> guard(s_lookupLock);
    if (!TaskTake(task->id))
        return; // cancelled
    int bytes = 0;
    if (!error) {
        bytes = HostEntryWrite(task->buffer, task->bufferLength, task->name, addresses, count);
        if (!bytes)
            error = WSAENOBUFS;
    }
    task->notify(task->context, reinterpret_cast<HANDLE>(task->id),
                 static_cast<DWORD>(error) << 16 | static_cast<DWORD>(bytes));
}

} // namespace

HANDLE WSAAsyncGetHostByName(WSAASYNCNOTIFY notify, void *context, const char *name, char *buffer,
                             int bufferLength) {
    if (!notify || !name || !buffer || bufferLength <= 0) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    if (PlatformFaultHit("WSAAsyncGetHostByName")) {
        SetLastError(WSAENOBUFS);
        return nullptr;
    }
    auto task = std::make_shared<LookupTask>();
    task->notify = notify;
    task->context = context;
    task->name = name;
    task->buffer = buffer;
    task->bufferLength = bufferLength;
    {
        std::lock_guard<std::mutex> guard(s_lookupLock);
        if (++s_lastTaskId == 0)
            ++s_lastTaskId;
        task->id = s_lastTaskId;
        s_tasks.push_back(task);
    }
    std::thread(LookupRun, task).detach();
    return reinterpret_cast<HANDLE>(task->id);
}

int WSACancelAsyncRequest(HANDLE task) {
    std::lock_guard<std::mutex> guard(s_lookupLock);
    if (!TaskTake(reinterpret_cast<uintptr_t>(task))) {
        SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    return 0;
}
