// Named mutexes of the stand-in platform layer, over per-user lock files.
#include "platform/win32/mutex.h"

#include "platform/control/platform_control.h"
#include "platform/win32/kobject.h"
#include "platform/win32/stringapi.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// How often a waiter looks whether another process has let the mutex go.
constexpr int MUTEX_POLL_MS = 10;
// The runtime folder under the state folder when there is no XDG_RUNTIME_DIR.
constexpr const char *RUNTIME_FALLBACK = "/kestrane/runtime";

bool SafeDir(const std::string &dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

struct KMutex;
std::mutex s_namesLock;
std::map<std::string, KMutex *> s_names; // named mutexes of this process

struct KMutex final : KObject {
    std::string name; // empty: unnamed
    std::string stem; // lock files without their extensions
    int ownFd = -1;   // exclusive flock: ownership
    int refFd = -1;   // shared flock: a handle exists
    // Under g_kWaitLock:
    DWORD ownerThread = 0;
    uint32_t count = 0;
    bool processOwns = false; // this process holds the ownership flock
    uint32_t waiters = 0;
    bool watching = false;

    ~KMutex() override {
        if (!name.empty()) {
            std::lock_guard<std::mutex> guard(s_namesLock);
            auto it = s_names.find(name);
            if (it != s_names.end() && it->second == this)
                s_names.erase(it);
        }
        // The last handle of all processes takes the files away. Whoever opens
        // them meanwhile finds the name gone once it has its shared lock, and
        // opens afresh.
        if (refFd >= 0 && flock(refFd, LOCK_EX | LOCK_NB) == 0) {
            unlink((stem + ".own").c_str());
            unlink((stem + ".ref").c_str());
        }
        if (ownFd >= 0)
            close(ownFd); // also lets go of the flock
        if (refFd >= 0)
            close(refFd);
    }

    // Under g_kWaitLock: takes the process-wide flock when free.
    bool TryProcess() {
        if (processOwns || ownFd < 0)
            return processOwns = true;
        if (flock(ownFd, LOCK_EX | LOCK_NB) == 0)
            processOwns = true;
        return processOwns;
    }

    void LetGoLocked() {
        ownerThread = 0;
        count = 0;
        if (ownFd >= 0 && processOwns)
            flock(ownFd, LOCK_UN);
        processOwns = false;
        KWaitCond().notify_all();
    }

    uint64_t WaitEnter() override {
        ++waiters;
        if (ownFd >= 0 && !watching) {
            // Nothing here hears another process let go: look every few ms
            // while someone waits.
            watching = true;
            refs.fetch_add(1);
            std::thread([this] { Watch(); }).detach();
        }
        return 0;
    }

    bool WaitTry(uint64_t) override {
        DWORD me = GetCurrentThreadId();
        if (ownerThread == me) {
            ++count;
            --waiters;
            return true;
        }
        if (ownerThread)
            return false;
        if (!TryProcess())
            return false;
        ownerThread = me;
        count = 1;
        --waiters;
        return true;
    }

    void WaitLeave(uint64_t) override {
        --waiters;
        // The flock taken by the watcher for waiters that all gave up goes back.
        if (!waiters && !ownerThread && processOwns)
            LetGoLocked();
    }

    void Watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(MUTEX_POLL_MS));
            std::lock_guard<std::mutex> guard(g_kWaitLock);
            if (!waiters) {
                watching = false;
                break;
            }
            if (!ownerThread && !processOwns && TryProcess())
                KWaitCond().notify_all();
        }
        KObjectRelease(this);
    }
};

// Windows closes a process's handles when it ends, and a named mutex whose
// last handle goes is gone. Here the lock files of the named mutexes this
// process still holds go the same way at a normal exit, unless another
// process holds one too; an abrupt end leaves them to the next process,
// which takes them over.
struct NamedMutexExit {
    ~NamedMutexExit() {
        std::lock_guard<std::mutex> guard(s_namesLock);
        for (const auto &entry : s_names) {
            const KMutex *m = entry.second;
            if (m->refFd >= 0 && flock(m->refFd, LOCK_EX | LOCK_NB) == 0) {
                unlink((m->stem + ".own").c_str());
                unlink((m->stem + ".ref").c_str());
            }
        }
    }
} s_namedMutexExit;

std::string FileStem(const std::string &dir, const char *name) {
    std::string stem = dir + "/mutex-";
    uint32_t hash = 2166136261u;
    for (const char *p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        hash = (hash ^ c) * 16777619u;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_';
        stem += plain ? static_cast<char>(c) : '_';
        if (stem.size() > dir.size() + 200)
            break;
    }
    char suffix[16];
    snprintf(suffix, sizeof(suffix), "-%08x", hash);
    return stem + suffix;
}

int OpenLockFile(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Opens the reference file and takes a shared lock on it, making sure that
// the file locked is still the one of that name (the last process to close
// the mutex removes the files).
int OpenReference(const std::string &path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = OpenLockFile(path);
        if (fd < 0)
            return -1;
        struct stat opened, named;
        if (flock(fd, LOCK_SH) == 0 && fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
            return fd;
        close(fd);
    }
    return -1;
}

// Does another process hold a handle to the mutex of this reference file?
bool HeldElsewhere(const std::string &refPath) {
    int probe = OpenLockFile(refPath);
    if (probe < 0)
        return false;
    bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    return held;
}

KMutex *FindNamed(const std::string &name) {
    auto it = s_names.find(name);
    if (it == s_names.end())
        return nullptr;
    // Skip an object whose last handle is being closed right now.
    int refs = it->second->refs.load();
    while (refs > 0) {
        if (it->second->refs.compare_exchange_weak(refs, refs + 1))
            return it->second;
    }
    return nullptr;
}

HANDLE Create(BOOL initialOwner, const char *name, bool openOnly) {
    if (PlatformFaultHit(openOnly ? "OpenMutexA" : "CreateMutexA")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!name || !*name) {
        if (openOnly) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        KMutex *m = new KMutex;
        if (initialOwner) {
            m->ownerThread = GetCurrentThreadId();
            m->count = 1;
        }
        SetLastError(ERROR_SUCCESS);
        return static_cast<KObject *>(m);
    }
    std::lock_guard<std::mutex> guard(s_namesLock);
    if (KMutex *m = FindNamed(name)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return static_cast<KObject *>(m);
    }
    std::string dir;
    if (!PlatformRuntimeDir(&dir)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string stem = FileStem(dir, name);
    bool exists = HeldElsewhere(stem + ".ref");
    if (openOnly && !exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    KMutex *m = new KMutex;
    m->name = name;
    m->stem = stem;
    m->refFd = OpenReference(stem + ".ref");
    if (m->refFd >= 0)
        m->ownFd = OpenLockFile(stem + ".own"); // only while holding the reference
    if (m->refFd < 0 || m->ownFd < 0) {
        delete m;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (initialOwner && !exists && !openOnly) {
        if (flock(m->ownFd, LOCK_EX | LOCK_NB) == 0) {
            std::lock_guard<std::mutex> waitGuard(g_kWaitLock);
            m->processOwns = true;
            m->ownerThread = GetCurrentThreadId();
            m->count = 1;
        } else {
            exists = true; // owned by another process: it exists
        }
    }
    s_names[name] = m;
    SetLastError(exists && !openOnly ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return static_cast<KObject *>(m);
}

} // namespace

bool PlatformRuntimeDir(std::string *dir) {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && SafeDir(runtime)) {
        *dir = runtime;
        return true;
    }
    // Else a folder of the user's own state folder: a shared temporary
    // folder would let another user take the name first.
    std::string path;
    const char *state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        path = state;
    } else {
        const char *home = getenv("HOME");
        if (home && home[0] == '/') {
            path = home;
        } else {
            passwd entry;
            passwd *found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found ||
                !found->pw_dir || found->pw_dir[0] != '/')
                return false;
            path = found->pw_dir;
        }
        path += "/.local/state";
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    path += RUNTIME_FALLBACK;
    // Missing levels are made private, as the state folder itself should be.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    if (!SafeDir(path))
        return false;
    *dir = path;
    return true;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return Create(initialOwner, name, false);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    std::string narrow = PlatformUtf8(name);
    return Create(initialOwner, name ? narrow.c_str() : nullptr, false);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    return Create(FALSE, name, true);
}

BOOL ReleaseMutex(HANDLE handle) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return FALSE;
    KMutex *m = dynamic_cast<KMutex *>(object);
    BOOL ok = FALSE;
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        if (m->ownerThread != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
        } else {
            if (--m->count == 0)
                m->LetGoLocked();
            ok = TRUE;
        }
    }
    KObjectRelease(object);
    return ok;
}
