// A picture of a headless run: with VX_HEADLESS_SNAPSHOT=path and no display,
// the newest picture the program presented is kept in that file as a PPM, so
// a person can see how far a run without a screen went.
#pragma once

#include "platform/win32/user32_backend.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A display back end that only keeps pictures; every other call keeps the
// headless defaults. A picture is written at once when none was written for a
// second (timeGetTime), else kept until the next such chance or Flush. Each
// file is written under a temporary name beside the path and renamed, so a
// reader never sees half a picture.
class HeadlessSnapshot : public UserBackEnd {
public:
    // Starts over with the file at `path`: nothing written or kept yet.
    void Start(const char *path);
    void Present(HWND window, const uint8_t *pixels, int width, int height) override;
    // Nobody sees a headless run: the program asks no questions and shows
    // no crash dialog, as without a back end.
    bool Shown() override { return false; }
    // Writes the picture kept back, if any. False when writing failed.
    bool Flush();
    const std::string &Path() const { return m_path; }

private:
    bool WriteLocked(const uint8_t *pixels, int width, int height);

    std::mutex m_lock;
    std::string m_path;
    std::vector<uint8_t> m_kept; // blue, green, red; empty: nothing kept back
    int m_keptWidth = 0, m_keptHeight = 0;
    bool m_written = false;
    uint32_t m_writtenAt = 0; // timeGetTime of the last write
    bool m_failureSaid = false;
};
