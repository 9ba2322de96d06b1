// Test controls of the stand-in platform's machine description.
#include "platform/control/sysinfo_control.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct FileVersion {
    std::string name;
    uint32_t ms, ls, blockBytes;
};

std::mutex s_sysinfoLock;
bool s_localeOverridden;
std::string s_locale;
std::vector<FileVersion> s_versions;

// The bare file name, lower-case.
std::string FileKey(const char *fileName) {
    const char *base = fileName;
    for (const char *p = fileName; *p; ++p) {
        // Both separators count, so "C:\Dir\Game.EXE" and "dir/game.exe" both end up as
        // "game.exe".
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    std::string key = base;
    for (char &c : key) {
        // Folds ASCII letters only, which keeps the key independent of the C locale; other bytes
        // must match exactly.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

} // namespace

namespace {
std::atomic<uint32_t> s_version{0};
} // namespace

void PlatformVersionSet(uint32_t version) {
    s_version = version;
}

uint32_t PlatformVersionGet() {
    return s_version;
}

void PlatformUserLocaleSet(const char *locale) {
    std::lock_guard<std::mutex> hold(s_sysinfoLock);
    s_localeOverridden = locale != nullptr;
    s_locale = locale ? locale : "";
}

bool PlatformUserLocaleGet(char *dest, uint32_t bytes) {
    std::string locale;
    {
        std::lock_guard<std::mutex> hold(s_sysinfoLock);
        // Copied out under the lock, so the environment look-up below runs without holding it.
        if (s_localeOverridden)
            locale = s_locale;
    }
    if (locale.empty()) {
        // Earlier variables win: LC_ALL, then LC_MESSAGES, then LANG. One that is set but empty is
        // skipped.
        for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char *value = getenv(variable);
            if (value && *value) {
                locale = value;
                break;
            }
        }
    }
    // The terminator needs a byte too: "zh_HK.UTF-8" has 11 characters, so `bytes` must be at
    // least 12. Text that does not fit is refused, not cut short.
    if (locale.empty() || locale.size() >= bytes)
        return false;
    memcpy(dest, locale.c_str(), locale.size() + 1);
    return true;
}

void PlatformFileVersionSet(const char *fileName, uint32_t versionMs, uint32_t versionLs,
                            uint32_t blockBytes) {
    std::lock_guard<std::mutex> hold(s_sysinfoLock);
    std::string key = FileKey(fileName);
    for (FileVersion &version : s_versions) {
        // One record per key, so the linear search in PlatformFileVersionFind has a single
        // possible match.
        if (version.name == key) {
            version = FileVersion{key, versionMs, versionLs, blockBytes};
            return;
        }
    }
    s_versions.push_back(FileVersion{key, versionMs, versionLs, blockBytes});
}

void PlatformFileVersionsClear() {
    std::lock_guard<std::mutex> hold(s_sysinfoLock);
    s_versions.clear();
}

bool PlatformFileVersionFind(const char *fileName, uint32_t *versionMs, uint32_t *versionLs,
                             uint32_t *blockBytes) {
    std::lock_guard<std::mutex> hold(s_sysinfoLock);
    std::string key = FileKey(fileName);
    for (const FileVersion &version : s_versions) {
        if (version.name == key) {
            *versionMs = version.ms;
            *versionLs = version.ls;
            *blockBytes = version.blockBytes;
            return true;
        }
    }
    // The three outputs are left unwritten when the name has no record.
    return false;
}

namespace {
std::mutex s_programLock;
bool s_programOverridden;
std::string s_programPath;
} // namespace

void PlatformProgramPathSet(const char *path) {
    std::lock_guard<std::mutex> hold(s_programLock);
    s_programOverridden = path != nullptr;
    s_programPath = path ? path : "";
}

bool PlatformProgramPathGet(std::string *path) {
    std::lock_guard<std::mutex> hold(s_programLock);
    // `*path` is written only when an override exists, so a caller can preset its own default.
    if (s_programOverridden)
        *path = s_programPath;
    return s_programOverridden;
}
