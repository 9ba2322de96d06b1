// Starting documents and web pages through the shell.
#include "platform/win32/shellexec.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

extern char **environ;

namespace {

std::atomic<bool> s_recordOnly{false};
// Guards s_record; s_recordOnly is atomic and is read without it.
std::mutex s_recordLock;
std::vector<std::string> s_record;

// A variable that is set but empty counts as unset.
bool IsSet(const char *variable) {
    const char *value = getenv(variable);
    return value && *value;
}

// Evaluated anew at each call, so a changed switch or environment takes effect on the next
// request. The explicit switches come first and win even when a display is present.
bool RecordOnly() {
    if (s_recordOnly.load())
        return true;
    const char *record = getenv("VX_SHELL_RECORD");
    if (record && record[0] == '1')
        return true;
    return !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY");
}

bool IsOpenVerb(LPCWSTR verb) {
    if (!verb)
        return true;
    // The terminator takes part in the comparison: "OPEN" matches, "op" fails at index 2 and
    // "opens" at index 4, so neither string is read past its end. An empty verb fails at index 0;
    // only null stands for the default.
    static const char16_t OPEN[] = u"open";
    for (int i = 0;; ++i) {
        char16_t ch = verb[i];
        if (ch >= u'A' && ch <= u'Z')
            ch = (char16_t)(ch - u'A' + u'a');
        if (ch != OPEN[i])
            return false;
        if (!ch)
            return true;
    }
}

bool ToUtf8(LPCWSTR text, std::string *out) {
    // A source length of -1 makes the count include the terminator: "ab" gives 3 bytes, and the
    // final resize drops the string back to 2.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    out->assign((size_t)bytes, '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out->data(), bytes, nullptr, nullptr) != bytes)
        return false;
    out->resize((size_t)bytes - 1);
    return true;
}

// Starts the desktop's opener with the address as its only argument and
// reaps it in the background.
bool Launch(const std::string &target) {
    // argv needs writable char pointers, hence the local array and the copied string.
    char program[] = "xdg-open";
    std::string argument = target;
    char *argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself. On failure there is no child to wait for, so
    // no thread is started.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Without a waitpid the finished child would stay a zombie. The thread is detached so the
    // caller need not wait, and it captures the pid by value because it outlives this call. The
    // exit status is dropped: success means only that the opener was started.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW *info) {
    // The size is tested before the other fields are read, so a structure of a different layout is
    // refused first.
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile || !info->lpFile[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsOpenVerb(info->lpVerb) || (info->lpParameters && info->lpParameters[0])) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::string target;
    if (!ToUtf8(info->lpFile, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A file named by this layer's absolute path opens as the host's file.
    if (target[0] == '\\' || target[0] == '/')
        for (char &c : target)
            if (c == '\\')
                c = '/';
    // The target is recorded after conversion, in the same form the opener would have received.
    // The lock covers only the append, not a launch.
    if (RecordOnly()) {
        std::lock_guard<std::mutex> lock(s_recordLock);
        s_record.push_back(target);
    } else if (!Launch(target)) {
        SetLastError(ERROR_NO_ASSOCIATION);
        info->hInstApp = (void *)(uintptr_t)31; // SE_ERR_NOASSOC
        return FALSE;
    }
    // Recorded and launched requests report the same value, so a caller cannot tell them apart by
    // it.
    info->hInstApp = (void *)(uintptr_t)42;
    return TRUE;
}

void ShellExecRecordOnly(bool on) {
    s_recordOnly.store(on);
}

uint32_t ShellExecRecordCount() {
    std::lock_guard<std::mutex> lock(s_recordLock);
    return (uint32_t)s_record.size();
}

// Returns a copy, which stays valid after a later clear. An index past the end gives an empty
// string, which also covers a clear between asking for the count and reading an entry.
std::string ShellExecRecordGet(uint32_t index) {
    std::lock_guard<std::mutex> lock(s_recordLock);
    return index < s_record.size() ? s_record[index] : std::string();
}

void ShellExecRecordClear() {
    std::lock_guard<std::mutex> lock(s_recordLock);
    s_record.clear();
}
