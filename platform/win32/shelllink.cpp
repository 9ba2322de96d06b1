// Shell links and install folders of the stand-in platform layer.
#include "platform/win32/shelllink.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

namespace {

bool LinkIsAbsolute(const char *path) {
    return path && path[0] == '/';
}

// $variable when absolute, else $HOME followed by the fallback.
bool EnvFolder(const char *variable, const char *fallback, std::string *folder) {
    // Only the environment is consulted here; without an absolute $HOME the call fails and the
    // password database is not tried.
    const char *env = getenv(variable);
    if (LinkIsAbsolute(env)) {
        *folder = env;
        return true;
    }
    const char *home = getenv("HOME");
    if (!LinkIsAbsolute(home))
        return false;
    *folder = std::string(home) + fallback;
    return true;
}

// Cannot fail: a relative or empty value falls back to the default, so the machine-wide folders
// always have an absolute base.
std::string InstallPrefix() {
    const char *env = getenv("VX_INSTALL_PREFIX");
    return LinkIsAbsolute(env) ? std::string(env) : std::string("/usr/local");
}

bool LinkIsDirectory(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool LinkCreateFolders(const std::string &path) {
    // For "/usr/local/lib" this makes "/usr", "/usr/local" and then the whole path, passing over
    // levels that exist. Mode 0755 lets other users read what is installed there, subject to the
    // umask.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // A plain file in the last place also yields EEXIST, so only this check proves that a
    // directory is there.
    return LinkIsDirectory(path);
}

// UTF-16 text as UTF-8; a path also gets '/' for '\'.
std::string ToUtf8(LPCWSTR text, bool path) {
    // Null, empty and unconvertible text all come back as an empty string; WriteEntry relies on
    // this to refuse a path it cannot use.
    if (!text || !text[0])
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    // The count includes the terminator, so the buffer has room for it and the resize cuts it off
    // again.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], bytes, nullptr, nullptr);
    result.resize(static_cast<size_t>(bytes) - 1);
    if (path) {
        for (char &ch : result)
            if (ch == '\\')
                ch = '/';
    }
    return result;
}

DWORD LinkErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A value of a desktop entry: backslashes and line breaks escaped.
std::string EntryValue(const std::string &text) {
    std::string result;
    for (char ch : text) {
        switch (ch) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += ch;
        }
    }
    return result;
}

// One argument of an Exec line: always quoted, with the characters that
// are special inside quotes escaped, and '%' doubled (field codes).
std::string ExecArgument(const std::string &argument) {
    std::string result = "\"";
    for (char ch : argument) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\')
            result += '\\';
        if (ch == '%')
            result += '%';
        result += ch;
    }
    return result + "\"";
}

// Writes the entry beside the file, flushes it and renames it over the file.
HRESULT WriteEntry(LPCWSTR path, const std::string &text, const char *fault) {
    std::string host = ToUtf8(path, true);
    if (host.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    // The test fault strikes before anything on disk is touched.
    if (PlatformFaultHit(fault)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return E_FAIL;
    }
    std::string temp = host + ".new";
    // A temporary file left by an interrupted run would make the O_EXCL open fail, so it is
    // removed first. A missing one is no error, and the result is ignored.
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(LinkErrorFromErrno(errno));
        return E_FAIL;
    }
    // The mode given to open is reduced by the umask; with 0077 the file would end up as 0600 and
    // other users could not read a machine-wide entry. fchmod sets the full mode.
    bool written = fchmod(fd, 0644) == 0;
    // write may take only part of the text, so `done` advances by what was accepted and the loop
    // continues from there. An interrupted call is simply repeated.
    for (size_t done = 0; written && done < text.size();) {
        ssize_t result = write(fd, text.data() + done, text.size() - done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            written = false;
        else
            done += static_cast<size_t>(result);
    }
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (written && fsync(fd) != 0)
        written = false;
    // Saved now because close may change errno.
    int error = errno;
    close(fd);
    // rename replaces the old file in one step, so a reader sees either the old entry or the new
    // one. On failure the temporary file goes and the old entry stays.
    if (!written || rename(temp.c_str(), host.c_str()) != 0) {
        // If writing failed the saved error is the cause, otherwise the one rename has just set.
        // It is picked before unlink, which may overwrite errno.
        error = written ? errno : error;
        unlink(temp.c_str());
        SetLastError(LinkErrorFromErrno(error));
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT SHGetFolderPathW(void *owner, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
    if (!path)
        return E_INVALIDARG;
    path[0] = 0;
    bool create = (csidl & CSIDL_FLAG_CREATE) != 0;
    bool verify = !(csidl & CSIDL_FLAG_DONT_VERIFY);
    std::string folder;
    // Both flag bits are masked off so that the cases compare the bare folder id.
    switch (csidl & ~(CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_VERIFY)) {
    case CSIDL_PROGRAM_FILES:
        folder = InstallPrefix() + "/lib";
        break;
    case CSIDL_COMMON_PROGRAMS:
        folder = InstallPrefix() + "/share/applications";
        break;
    case CSIDL_PROGRAMS:
        if (!EnvFolder("XDG_DATA_HOME", "/.local/share", &folder))
            return HRESULT_PATH_NOT_FOUND;
        folder += "/applications";
        break;
    case CSIDL_DESKTOPDIRECTORY:
        if (!EnvFolder("XDG_DESKTOP_DIR", "/Desktop", &folder))
            return HRESULT_PATH_NOT_FOUND;
        break;
    case CSIDL_COMMON_STARTMENU:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
    case CSIDL_COMMON_APPDATA:
        return E_INVALIDARG;
    default:
        // The don't-verify bit is removed because the called function masks only the create flag;
        // with the bit left in, its switch would match no id.
        return SHGetSpecialFolderPathW(owner, path, csidl & ~CSIDL_FLAG_DONT_VERIFY, create)
                   ? S_OK
                   : HRESULT_PATH_NOT_FOUND;
    }
    // Trailing slashes from a variable are dropped, but "/" alone is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Create takes precedence: when it is set the folder is made and checked even if the
    // don't-verify flag is given too.
    if (create ? !LinkCreateFolders(folder) : (verify && !LinkIsDirectory(folder)))
        return HRESULT_PATH_NOT_FOUND;
    // The conversion writes straight into the caller's buffer, so a failed or oversized result has
    // to be cleared again below.
    DWORD length = PlatformPathFromHost(folder.c_str(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        path[0] = 0;
        return HRESULT_PATH_NOT_FOUND;
    }
    return S_OK;
}

HRESULT ShellLinkWrite(LPCWSTR path, LPCWSTR name, LPCWSTR target, LPCWSTR arguments) {
    // Only the target has '\' turned into '/'. The arguments keep their backslashes, since they
    // need not be paths.
    std::string exec = ExecArgument(ToUtf8(target, true));
    // Blanks separate the arguments.
    std::string rest = ToUtf8(arguments, false);
    // For "-a  -b" the first round takes "-a", the second finds a blank at its own start and adds
    // nothing, and the third takes "-b". Runs of blanks thus yield no empty arguments. After the
    // last one `start` is one past the size, which ends the loop.
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find(' ', start);
        if (end == std::string::npos)
            end = rest.size();
        if (end > start)
            exec += " " + ExecArgument(rest.substr(start, end - start));
        start = end + 1;
    }
    // The name is escaped once, as a plain value; Exec has already been quoted per argument and
    // gets the value escaping on top.
    std::string text =
        "[Desktop Entry]\nType=Application\nName=" + EntryValue(ToUtf8(name, false)) +
        "\nExec=" + EntryValue(exec) + "\nTerminal=false\n";
    return WriteEntry(path, text, "ShellLinkWrite");
}

HRESULT ShellUrlWrite(LPCWSTR path, LPCWSTR name, LPCSTR url) {
    // A null address is written as an empty URL value. The address gets only the value escaping,
    // without the quoting or '%' doubling of an Exec line, so percent-encoded characters stay as
    // they are.
    std::string text = "[Desktop Entry]\nType=Link\nName=" + EntryValue(ToUtf8(name, false)) +
                       "\nURL=" + EntryValue(url ? url : "") + "\n";
    return WriteEntry(path, text, "ShellUrlWrite");
}
