// Captures the log lines a test provokes, as UTF-8 strings.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace ctl_log {

inline std::vector<std::string> s_lines;

inline void Capture(int severity, const char16_t *text) {
    char utf8[LOG_MAX_CHARS * 3];
    StrToUtf8(utf8, text, sizeof(utf8));
    s_lines.push_back(std::to_string(severity) + " " + utf8);
}

// Installs the capture for the lifetime of the object.
struct Scope {
    Scope() {
        s_lines.clear();
        LogHandlerAdd(Capture);
    }
    ~Scope() { LogHandlerRemove(Capture); }
};

} // namespace ctl_log
