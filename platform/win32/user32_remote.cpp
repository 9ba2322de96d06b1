// Windows of the user's other processes, for EnumWindows and bringing a
// window to the front.
//
// Each process that shows a top-level window answers on a Unix socket
// "win-<pid>.sock" in the user's runtime folder (mutex.h: a folder only the
// user can enter). A request is one line: "LIST" gives one line per
// top-level window (handle, last active pop-up, its visibility, class and
// title, tab-separated, UTF-8); "FRONT <handle>" and "SHOW <handle> <cmd>"
// are carried out by the window's own thread when it next reads its queue.
// Other processes' windows appear here as proxy handles that answer the
// class, title, visibility and pop-up queries and pass the two requests on.
#include "platform/win32/kernel.h"
#include "platform/win32/mutex.h"
#include "platform/win32/stringapi.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/user32_remote.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace user {

namespace {

constexpr uint32_t REMOTE_HANDLE_BASE = 0x40000000;
// How long a request or an answer may take. Only a process that is alive but
// stuck waits it out; a busy machine can hold an answering thread back for a
// good part of a second, and a window missed then is missed by EnumWindows.
constexpr int REMOTE_TIMEOUT_MS = 1000;

struct Proxy {
    pid_t pid;
    uint32_t remote;
    uint32_t popup;
    bool visible;
    bool popupVisible;
    std::u16string className;
    std::u16string title;
};

std::mutex s_proxyLock;
std::map<uint32_t, Proxy> s_proxies;
uint32_t s_nextProxy = REMOTE_HANDLE_BASE;
pid_t s_listenerPid; // the process whose listener runs (a forked child has none)

std::string Utf8(const std::u16string &text) {
    std::string result = PlatformUtf8(text.c_str());
    for (char &c : result) {
        if (c == '\t' || c == '\n')
            c = ' ';
    }
    return result;
}

std::u16string Utf16(const std::string &text) {
    std::u16string result;
    int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (chars > 0) {
        result.resize(chars);
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), chars);
        result.resize(chars - 1);
    }
    return result;
}

bool SocketPath(pid_t pid, sockaddr_un *address) {
    std::string dir;
    if (!PlatformRuntimeDir(&dir))
        return false;
    std::string path = dir + "/win-" + std::to_string(pid) + ".sock";
    if (path.size() >= sizeof(address->sun_path))
        return false;
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetTimeouts(int fd) {
    timeval tv{REMOTE_TIMEOUT_MS / 1000, (REMOTE_TIMEOUT_MS % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Writes the whole text, or stops at the first error. A peer that has
// already gone (a caller that gave up waiting) costs nothing: the write fails
// rather than raising SIGPIPE, which would end this process.
void WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string ListLocal() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::string reply;
    for (uint32_t h : g_zOrder) {
        Window *w = FindHandle(h);
        if (!w || w->destroying)
            continue;
        Window *popup = FindHandle(w->lastPopup);
        if (popup && popup->owner != h)
            popup = nullptr;
        RemoteListEntry entry{h, popup ? popup->handle : h, w->visible,
                              (popup ? popup : w)->visible, w->cls->name, w->text};
        reply += RemoteListLine(entry);
    }
    return reply;
}

void Serve(int fd) {
    SetTimeouts(fd);
    std::string line;
    if (!RemoteReadLine(fd, &line))
        return;
    if (RemoteRequestParse(line, nullptr, nullptr) == REMOTE_REQUEST_LIST) {
        WriteAll(fd, ListLocal());
        return;
    }
    uint32_t handle = 0;
    int command = 0;
    RemoteRequestKind kind = RemoteRequestParse(line, &handle, &command);
    if (kind != REMOTE_REQUEST_FRONT && kind != REMOTE_REQUEST_SHOW)
        return;
    bool front = kind == REMOTE_REQUEST_FRONT;
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = FindHandle(handle);
    if (!w)
        return;
    if (Queue *q = QueueOf(w->thread)) {
        q->actions.push_back(Action{handle, front ? 0 : command, front});
        ++q->generation;
        q->cond.notify_all();
    }
    WriteAll(fd, "OK\n");
}

void Listen(int listener) {
    for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        Serve(fd);
        close(fd);
    }
}

int Connect(pid_t pid) {
    sockaddr_un address;
    if (!SocketPath(pid, &address))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        int error = errno;
        close(fd);
        // The socket of a process that is gone is cleared away.
        if ((error == ECONNREFUSED || error == ENOENT) && kill(pid, 0) != 0 && errno == ESRCH)
            unlink(address.sun_path);
        return -1;
    }
    return fd;
}

bool Request(pid_t pid, const std::string &request) {
    int fd = Connect(pid);
    if (fd < 0)
        return false;
    WriteAll(fd, request + "\n");
    std::string reply;
    bool ok = RemoteReadLine(fd, &reply) && reply == "OK";
    close(fd);
    return ok;
}

uint32_t ProxyFor(const Proxy &p) {
    for (auto &entry : s_proxies) {
        if (entry.second.pid == p.pid && entry.second.remote == p.remote) {
            entry.second = p;
            return entry.first;
        }
    }
    s_nextProxy += 4;
    s_proxies[s_nextProxy] = p;
    return s_nextProxy;
}

// Takes this process's socket away at exit (an abrupt end leaves it to the
// next process that finds it refused).
struct SocketRemove {
    ~SocketRemove() {
        sockaddr_un address;
        if (s_listenerPid == getpid() && SocketPath(s_listenerPid, &address))
            unlink(address.sun_path);
    }
} s_socketRemove;

} // namespace

bool RemoteReadLine(int fd, std::string *line) {
    line->clear();
    char c;
    while (line->size() < 4096) {
        ssize_t n = read(fd, &c, 1);
        if (n != 1)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
    return false;
}

RemoteRequestKind RemoteRequestParse(const std::string &line, uint32_t *handle, int *command) {
    unsigned h = 0;
    int c = 0;
    RemoteRequestKind kind = REMOTE_REQUEST_NONE;
    if (line == "LIST")
        kind = REMOTE_REQUEST_LIST;
    else if (sscanf(line.c_str(), "FRONT %x", &h) == 1)
        kind = REMOTE_REQUEST_FRONT;
    else if (sscanf(line.c_str(), "SHOW %x %d", &h, &c) == 2)
        kind = REMOTE_REQUEST_SHOW;
    if (handle)
        *handle = h;
    if (command)
        *command = c;
    return kind;
}

std::string RemoteListLine(const RemoteListEntry &entry) {
    char head[64];
    snprintf(head, sizeof(head), "%x\t%x\t%d\t%d\t", entry.handle, entry.popup, entry.visible ? 1 : 0,
             entry.popupVisible ? 1 : 0);
    return head + Utf8(entry.className) + "\t" + Utf8(entry.title) + "\n";
}

bool RemoteListLineParse(const std::string &line, RemoteListEntry *entry) {
    unsigned handle, popup;
    int visible, popupVisible, consumed = 0;
    // The names start after exactly one tab: a blank in the format would
    // also take the blanks that begin the class name, and the tab after an
    // empty one.
    if (sscanf(line.c_str(), "%x\t%x\t%d\t%d%n", &handle, &popup, &visible, &popupVisible, &consumed) != 4 ||
        !consumed || line[consumed] != '\t')
        return false;
    std::string rest = line.substr(consumed + 1);
    size_t tab = rest.find('\t');
    *entry = RemoteListEntry{handle, popup, visible != 0, popupVisible != 0, Utf16(rest.substr(0, tab)),
                             tab == std::string::npos ? std::u16string() : Utf16(rest.substr(tab + 1))};
    return true;
}

void RemoteListenerEnsure() {
    pid_t me = getpid();
    {
        std::lock_guard<std::mutex> guard(s_proxyLock);
        if (s_listenerPid == me)
            return;
        s_listenerPid = me;
    }
    sockaddr_un address;
    if (!SocketPath(me, &address))
        return;
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    unlink(address.sun_path);
    // The socket file is the user's only, as the lock files beside it, whatever
    // the umask: bind takes the mode of the socket's own inode, less the umask.
    if (fchmod(listener, 0600) != 0 ||
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(listener, 8) != 0) {
        close(listener);
        return;
    }
    std::thread(Listen, listener).detach();
}

std::vector<HWND> RemoteWindows() {
    std::vector<HWND> result;
    std::string dir;
    if (!PlatformRuntimeDir(&dir))
        return result;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return result;
    std::vector<pid_t> pids;
    while (dirent *entry = readdir(d)) {
        int pid;
        char tail[8];
        if (sscanf(entry->d_name, "win-%d.%7s", &pid, tail) == 2 && strcmp(tail, "sock") == 0 &&
            pid != getpid())
            pids.push_back(pid);
    }
    closedir(d);
    for (pid_t pid : pids) {
        int fd = Connect(pid);
        if (fd < 0)
            continue;
        WriteAll(fd, "LIST\n");
        std::string line;
        while (RemoteReadLine(fd, &line)) {
            RemoteListEntry entry;
            if (!RemoteListLineParse(line, &entry))
                continue;
            Proxy p{pid, entry.handle, entry.popup, entry.visible, entry.popupVisible,
                    entry.className, entry.title};
            std::lock_guard<std::mutex> guard(s_proxyLock);
            result.push_back(ToHwnd(ProxyFor(p)));
        }
        close(fd);
    }
    return result;
}

bool RemoteIs(HWND window) {
    uint32_t h = FromHwnd(window);
    if (h < REMOTE_HANDLE_BASE)
        return false;
    std::lock_guard<std::mutex> guard(s_proxyLock);
    return s_proxies.count(h) != 0;
}

bool RemoteText(HWND window, bool className, std::u16string *text) {
    std::lock_guard<std::mutex> guard(s_proxyLock);
    auto it = s_proxies.find(FromHwnd(window));
    if (it == s_proxies.end())
        return false;
    *text = className ? it->second.className : it->second.title;
    return true;
}

bool RemoteVisible(HWND window) {
    std::lock_guard<std::mutex> guard(s_proxyLock);
    auto it = s_proxies.find(FromHwnd(window));
    return it != s_proxies.end() && it->second.visible;
}

HWND RemotePopup(HWND window) {
    std::lock_guard<std::mutex> guard(s_proxyLock);
    auto it = s_proxies.find(FromHwnd(window));
    if (it == s_proxies.end())
        return nullptr;
    if (it->second.popup == it->second.remote)
        return window;
    Proxy popup = it->second;
    popup.remote = it->second.popup;
    popup.visible = it->second.popupVisible;
    popup.className.clear();
    popup.title.clear();
    return ToHwnd(ProxyFor(popup));
}

bool RemoteFront(HWND window, bool front, int command) {
    pid_t pid;
    uint32_t remote;
    {
        std::lock_guard<std::mutex> guard(s_proxyLock);
        auto it = s_proxies.find(FromHwnd(window));
        if (it == s_proxies.end())
            return false;
        pid = it->second.pid;
        remote = it->second.remote;
    }
    char request[48];
    if (front)
        snprintf(request, sizeof(request), "FRONT %x", remote);
    else
        snprintf(request, sizeof(request), "SHOW %x %d", remote, command);
    return Request(pid, request);
}

} // namespace user
