// Processes of the stand-in platform layer over posix_spawn.
#include "platform/win32/process.h"

#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kobject.h"
#include "platform/win32/stringapi.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts, watches and ends child processes behind Windows calls, and answers a few pipe, file mode
// and environment calls in the same terms. Both CreateProcess forms convert their arguments and
// meet in Spawn, which splits the command line, sets up directory and standard descriptors and
// wraps the pid in a KProcess. Waits, exit code queries and termination all learn of the child's
// end through KProcess::Poll, whose results are shared under g_kWaitLock. While someone waits, a
// detached watcher thread polls and wakes the waiters.
extern char **environ;

namespace {

// How often a waiter looks whether the child has ended.
constexpr int PROCESS_POLL_MS = 5;
constexpr DWORD ERROR_BAD_FORMAT = 11;

// One child process, shared by its process handle, its thread handle and a running watcher, each
// with a reference of its own.
struct KProcess final : KObject {
    pid_t pid = 0;
    // Under g_kWaitLock:
    bool ended = false;
    // Stays STILL_ACTIVE until Poll has collected the child, even after TerminateProcess has sent
    // its signal.
    DWORD exitCode = STILL_ACTIVE;
    // Raised by WaitEnter and lowered either by a successful WaitTry or by WaitLeave, so a wait
    // must end in just one of the two. A wrong count would stop the watcher early or keep it
    // running.
    uint32_t waiters = 0;
    bool watching = false;
    bool terminated = false;
    DWORD terminateCode = 0;

    // Collects a child that has already ended, so that it does not stay a zombie; one still
    // running is not waited for. It takes g_kWaitLock itself, so the last reference must not be
    // dropped while that lock is held.
    ~KProcess() override {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        Poll();
    }

    // Under g_kWaitLock: collects the child's status once it has ended.
    bool Poll() {
        // The status can be collected once. After that the pid may belong to another process, so
        // waitpid must not be asked again.
        if (ended)
            return true;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(pid, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0)
            return false;
        // Set on a waitpid error too; otherwise waiters would go on polling for a child that can
        // no longer be collected.
        ended = true;
        // The code given to TerminateProcess goes before the real status, which would show SIGKILL
        // as 0x80000009. Otherwise exit(3) gives 3, and death by signal 11 gives 0x8000000B, apart
        // from the normal exit codes 0 to 255.
        if (terminated)
            exitCode = terminateCode;
        else if (got < 0)
            exitCode = 0; // already collected elsewhere: its status is lost
        else if (WIFEXITED(status))
            exitCode = static_cast<DWORD>(WEXITSTATUS(status));
        else
            exitCode = 0x80000000u + static_cast<DWORD>(WTERMSIG(status));
        return true;
    }

    uint64_t WaitEnter() override {
        ++waiters;
        if (!watching && !ended) {
            // Nothing here hears the child end: look every few ms while
            // someone waits.
            watching = true;
            // The thread's own reference keeps the object alive if the handles are closed while it
            // sleeps; Watch gives it back.
            refs.fetch_add(1);
            std::thread([this] { Watch(); }).detach();
        }
        return 0;
    }

    bool WaitTry(uint64_t) override {
        if (!Poll())
            return false;
        --waiters;
        return true;
    }

    void WaitLeave(uint64_t) override { --waiters; }

    void Watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PROCESS_POLL_MS));
            // Taken anew on each turn, so the lock is free during the sleep and other threads can
            // wait, poll or terminate.
            std::lock_guard<std::mutex> guard(g_kWaitLock);
            // With no waiters left the thread stops without polling; a later WaitEnter starts a
            // new one.
            if (!waiters || Poll()) {
                if (ended)
                    KWaitCond().notify_all();
                // Cleared under the same lock that WaitEnter holds when it tests it, so a new
                // waiter either finds a watcher that will still see its count or starts another.
                watching = false;
                break;
            }
        }
        // Runs after the guard is gone: if this is the last reference, the destructor takes
        // g_kWaitLock, and holding it here would deadlock.
        KObjectRelease(this);
    }
};

// What separates arguments outside quotes; the program's own command-line
// parser takes the same.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1A';
}

// The argument vector of a Windows command line.
std::vector<std::string> SplitCommandLine(const std::string &line) {
    // The result has at least one element, since the program name is pushed even when the line is
    // empty; Spawn relies on that for args[0].
    std::vector<std::string> args;
    size_t i = 0, n = line.size();
    // The program name: up to the closing quote, or to the first blank.
    std::string program;
    // Backslashes are plain characters in the program name, so "C:\my dir\a.exe" -v gives C:\my
    // dir\a.exe and then -v.
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"')
            program += line[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !IsBlank(line[i]))
            program += line[i++];
    }
    args.push_back(program);

    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes; an unclosed quote runs to the end of the
        // line.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes count as escapes only before a quote. Two and a quote give one
                // backslash and the quote then toggles quoting; three and a quote give one
                // backslash and a literal quote. In C:\dir\x they stay as they are.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                // The quote itself is dropped but the argument goes on, so a"b c"d is the single
                // argument ab cd, and "" alone gives an empty one.
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        args.push_back(arg);
    }
    return args;
}

std::string HostPath(std::string path) {
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Turns errno values, from posix_spawn or chmod, into last-error codes. WinExec chooses its return
// value by these codes, so a change here shows there too.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// The standard handles a child takes over: their host descriptors, -1 for
// none (the child gets /dev/null there).
struct StdHandles {
    bool use = false;
    int fds[3] = {-1, -1, -1};
};

// A template because the A and W startup records are distinct types with the same fields. When use
// stays false, the child keeps this process's descriptors 0 to 2.
template <class Startup>
StdHandles StdHandlesOf(BOOL inheritHandles, const Startup *startup) {
    StdHandles handles;
    if (!inheritHandles || !startup || !(startup->dwFlags & STARTF_USESTDHANDLES))
        return handles;
    handles.use = true;
    const HANDLE std[3] = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
    for (int i = 0; i < 3; ++i)
        handles.fds[i] = PlatformFileDescriptor(std[i]);
    return handles;
}

// Common end of both CreateProcess forms. The has flags keep null apart from empty: a null
// application takes the program from the command line, while an empty one fails with
// ERROR_INVALID_PARAMETER.
BOOL Spawn(const std::string &application, bool hasApplication, const std::string &commandLine,
           DWORD creationFlags, LPVOID environment, const std::string &currentDirectory,
           bool hasDirectory, const void *startupInfo, PROCESS_INFORMATION *info,
           const StdHandles &stdHandles) {
    // Flags other than CREATE_NO_WINDOW and a custom environment block are refused rather than
    // silently ignored; the child gets this process's environment.
    if ((creationFlags & ~CREATE_NO_WINDOW) || environment) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!startupInfo || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> args = SplitCommandLine(commandLine);
    std::string program = HostPath(hasApplication ? application : args[0]);
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An empty command line still gives the child a usable argv[0]. Otherwise argv[0] stays as
    // written there, even when a separate application is run.
    if (args[0].empty())
        args[0] = program;

    // The pointers lead into the strings of args, so args must not change or go away before the
    // spawn.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string directory = HostPath(currentDirectory);
    if (hasDirectory && !directory.empty()) {
        struct stat status;
        // Checked beforehand so that a bad folder reports ERROR_DIRECTORY; a failed chdir in the
        // child would come back as an ordinary spawn error, like that of a missing program.
        if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            posix_spawn_file_actions_destroy(&actions);
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    if (stdHandles.use) {
        // dup2 leaves the child's copies open across the exec.
        for (int i = 0; i < 3; ++i) {
            if (stdHandles.fds[i] >= 0)
                posix_spawn_file_actions_adddup2(&actions, stdHandles.fds[i], i);
            else
                posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i ? O_WRONLY : O_RDONLY, 0);
        }
    }
    pid_t pid = 0;
    int error;
    // A name with a slash is run as a path; a bare name such as tool is looked up in PATH.
    // HostPath has already run, so bin\tool counts as a path.
    if (program.find('/') != std::string::npos)
        error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    else
        error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code as the result, so errno is not consulted. info is left
    // untouched on failure.
    if (error) {
        SetLastError(ErrorFromErrno(error));
        return FALSE;
    }
    KProcess *process = new KProcess;
    process->pid = pid;
    process->refs.fetch_add(1); // the thread handle is a second handle to it
    info->hProcess = static_cast<KObject *>(process);
    info->hThread = static_cast<KObject *>(process);
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

std::vector<std::string> PlatformCommandLineSplit(const std::string &line) {
    return SplitCommandLine(line);
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, STARTUPINFOW *startupInfo,
                    PROCESS_INFORMATION *processInformation) {
    return Spawn(PlatformUtf8(applicationName), applicationName != nullptr, PlatformUtf8(commandLine),
                 creationFlags, environment, PlatformUtf8(currentDirectory), currentDirectory != nullptr,
                 startupInfo, processInformation, StdHandlesOf(inheritHandles, startupInfo));
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, STARTUPINFOA *startupInfo,
                    PROCESS_INFORMATION *processInformation) {
    return Spawn(applicationName ? applicationName : "", applicationName != nullptr,
                 commandLine ? commandLine : "", creationFlags, environment,
                 currentDirectory ? currentDirectory : "", currentDirectory != nullptr,
                 startupInfo, processInformation, StdHandlesOf(inheritHandles, startupInfo));
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return FALSE;
    // Other kernel objects, such as mutexes, share the handle type, so the cast sorts out handles
    // that are not processes.
    KProcess *process = dynamic_cast<KProcess *>(object);
    if (!process) {
        KObjectRelease(object);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        // Poll and kill share one hold of the lock. A child not yet collected keeps its pid, so
        // the signal cannot reach a later process with the same number. A child that has already
        // ended keeps its own exit code, and the call still returns TRUE.
        if (!process->Poll()) {
            process->terminated = true;
            process->terminateCode = exitCode;
            kill(process->pid, SIGKILL);
        }
    }
    KObjectRelease(object);
    return TRUE;
}

BOOL CreatePipe(HANDLE *readPipe, HANDLE *writePipe, LPSECURITY_ATTRIBUTES, DWORD) {
    if (!readPipe || !writePipe) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of spawned children unless Spawn duplicates them as
    // standard handles. A stray copy of the write end would keep the reader from ever seeing end
    // of file.
    if (PlatformFaultHit("CreatePipe") || pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *readPipe = PlatformFileFromDescriptor(fds[0], GENERIC_READ);
    *writePipe = PlatformFileFromDescriptor(fds[1], GENERIC_WRITE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD *exitCode) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return FALSE;
    KProcess *process = dynamic_cast<KProcess *>(object);
    BOOL ok = FALSE;
    if (!process || !exitCode) {
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    } else {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        // Polls first, so the answer is current even if nobody has waited on the process.
        process->Poll();
        *exitCode = process->exitCode;
        ok = TRUE;
    }
    KObjectRelease(object);
    return ok;
}

UINT WinExec(LPCSTR commandLine, UINT) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // A copy, because CreateProcessA takes a writable command line.
    std::string line = commandLine ? commandLine : "";
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        // WinExec reports success by a value above 31; the failure values returned below stay
        // under that.
        return 33;
    }
    DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY)
        return 0;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return error;
    return ERROR_BAD_FORMAT;
}

BOOL PlatformSetExecutable(LPCWSTR path) {
    std::string host = HostPath(PlatformUtf8(path));
    if (host.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status;
    // lstat does not follow links, so a symbolic link is refused even when it leads to a regular
    // file.
    if (lstat(host.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (chmod(host.c_str(), 0755) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// True for a regular file owned by the effective user. A missing file, a link or an empty path
// gives FALSE, and no last error is set here.
BOOL PlatformIsOwnFile(LPCWSTR path) {
    std::string host = HostPath(PlatformUtf8(path));
    struct stat status;
    return !host.empty() && lstat(host.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == geteuid();
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::string key = PlatformUtf8(name);
    const char *value = key.empty() ? nullptr : getenv(key.c_str());
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The length -1 makes the count include the terminating null: the value abc gives 4.
    int chars = MultiByteToWideChar(CP_UTF8, 0, value, -1, nullptr, 0);
    if (chars <= 0) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // A buffer too small gets the size needed with the null, a success the length without it. For
    // abc, size 3 returns 4 and size 4 returns 3.
    if (!buffer || static_cast<DWORD>(chars) > size)
        return static_cast<DWORD>(chars);
    MultiByteToWideChar(CP_UTF8, 0, value, -1, buffer, chars);
    // An empty value also returns 0, so the cleared last error is what tells it from a missing
    // variable.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(chars - 1);
}
