// Shared by the crash-report tests: one report folder for the test program,
// and reading what the reporter wrote there.
#pragma once

#include "base/os/win32/osreport.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <string>

namespace edtest {

// The report folder: a fresh scratch folder under the test program's own
// temporary folder, set before anything asks (in the program's form, with
// '\\', as the program's own folder comes), and removed when the program that
// made it ends. A death test's child, started anew, finds it in the
// environment (and leaves it to the parent). Returned in the host's form.
inline const std::string &ReportDir() {
    static const std::string dir = [] {
        constexpr const char *variable = "VX_EDREPORT_TEST_DIR";
        static std::string made;
        const char *known = getenv(variable);
        if (!known) {
            made = ScratchDirMake("vx-edreport");
            if (!made.empty()) {
                setenv(variable, made.c_str(), 1);
                known = made.c_str();
                atexit([] { ScratchDirRemove(made); });
            }
        }
        if (known) {
            char16_t wide[512];
            StrFromUtf8(wide, known, 512);
            for (char16_t &c : wide)
                c = c == u'/' ? u'\\' : c;
            OsSetReportDir(wide);
        }
        char16_t got[512];
        OsGetReportDir(512, got);
        char narrow[1536];
        PlatformHostPath(got, narrow, sizeof(narrow));
        return std::string(narrow);
    }();
    return dir;
}

inline std::string ReportFile(const char *name) {
    return ReportDir() + "/" + name;
}

inline std::string ReadFile(const std::string &path) {
    std::string text;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    fclose(file);
    return text;
}

inline size_t CountOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace edtest
