// Scratch folders of tests: each made fresh under $TMPDIR (the test
// program's own temporary folder, see test_main.cpp; /tmp only when the
// variable is unset or not an absolute path) and removed with everything in
// it, links included but never followed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

// A new folder "<TMPDIR>/<prefix>-XXXXXX"; empty when it cannot be made.
inline std::string ScratchDirMake(const char *prefix) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes the folder and everything in it.
inline void ScratchDirRemove(const std::string &dir) {
    if (dir.empty())
        return;
    nftw(
        dir.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path), 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A scratch folder for a scope.
class ScratchDir {
public:
    explicit ScratchDir(const char *prefix) : m_path(ScratchDirMake(prefix)) {}
    ~ScratchDir() { ScratchDirRemove(m_path); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // Empty when the folder could not be made.
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};
