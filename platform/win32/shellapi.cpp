// Special folders of the stand-in platform layer.
#include "platform/win32/shellapi.h"

#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes getenv's result directly: an unset variable (null) and an empty one both count as not
// absolute, so callers fall through to their next choice.
bool IsAbsolute(const char *path) {
    return path && path[0] == '/';
}

// A relative or empty $HOME is passed over just like a missing one, and the password database is
// asked instead.
bool HomeFolder(std::string *home) {
    const char *env = getenv("HOME");
    if (IsAbsolute(env)) {
        *home = env;
        return true;
    }
    passwd entry;
    passwd *found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, so `found` must be tested too. pw_dir
    // points into `buffer`, which is why the text is copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found &&
        IsAbsolute(found->pw_dir)) {
        *home = found->pw_dir;
        return true;
    }
    return false;
}

// The folder from the variable, or home + fallback.
bool XdgFolder(const char *variable, const char *fallback, std::string *folder) {
    // An absolute variable is the whole folder and the fallback is not appended; only the home
    // folder gets it, as in "/home/u" + "/.local/share".
    const char *env = getenv(variable);
    if (IsAbsolute(env)) {
        *folder = env;
        return true;
    }
    if (!HomeFolder(folder))
        return false;
    *folder += fallback;
    return true;
}

bool IsDirectory(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the folder and every missing parent, private to the user: they hold
// the user's own files.
bool CreateFolders(const std::string &path) {
    // The search starts at 1 to skip the leading slash, so "/a/b" gives the levels "/a" and then
    // "/a/b"; the last one comes when find returns npos and substr takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is accepted for a plain file as well, so the last level has to be checked as a
    // directory.
    return IsDirectory(path);
}

} // namespace

BOOL SHGetSpecialFolderPathW(void *owner, LPWSTR path, int csidl, BOOL create) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // From here on every failure leaves the caller with an empty string.
    path[0] = 0;
    if (csidl & CSIDL_FLAG_CREATE)
        create = TRUE;
    std::string folder;
    bool known;
    switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_PERSONAL:
        known = XdgFolder("XDG_DOCUMENTS_DIR", "/Documents", &folder);
        break;
    case CSIDL_APPDATA:
        known = XdgFolder("XDG_DATA_HOME", "/.local/share", &folder);
        break;
    case CSIDL_LOCAL_APPDATA:
        known = XdgFolder("XDG_STATE_HOME", "/.local/state", &folder);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!known) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // "/data//" becomes "/data", while the root "/" keeps its single slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Converted into a local buffer before any folder is made: a path that does not fit creates
    // nothing on disk and leaves `path` empty.
    WCHAR wide[MAX_PATH];
    DWORD length = PlatformPathFromHost(folder.c_str(), wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(length ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!(create ? CreateFolders(folder) : IsDirectory(folder))) {
        SetLastError(create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // `length` does not count the terminator, so the loop runs through i == length to copy it too.
    for (DWORD i = 0; i <= length; ++i)
        path[i] = wide[i];
    return TRUE;
}
