// The picture file of a headless run.
#include "platform/x11/headless_snapshot.h"

#include "platform/win32/mmsystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// How often a picture is written at most, in ms: a second keeps a run's cost
// small and the file fresh enough for a person watching it.
constexpr uint32_t SNAPSHOT_INTERVAL_MS = 1000;

} // namespace

// A picture kept back for the former path is dropped unwritten; call Flush first to save it.
void HeadlessSnapshot::Start(const char *path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_path = path;
    m_kept.clear();
    m_written = false;
    m_failureSaid = false;
}

void HeadlessSnapshot::Present(HWND, const uint8_t *pixels, int width, int height) {
    if (!pixels || width < 1 || height < 1)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t now = timeGetTime();
    // Unsigned subtraction survives the wrap of timeGetTime: last write at 0xFFFFFF00 and now
    // 0x300 gives 0x400, or 1024 ms, so a picture is due.
    if (!m_written || now - m_writtenAt >= SNAPSHOT_INTERVAL_MS) {
        // The kept picture is older than this one; a later Flush would put it over the newer.
        m_kept.clear();
        WriteLocked(pixels, width, height);
        // Set even when the write failed, so a bad path is tried once a second, not at each
        // Present.
        m_written = true;
        m_writtenAt = now;
        return;
    }
    m_kept.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
    m_keptWidth = width;
    m_keptHeight = height;
}

bool HeadlessSnapshot::Flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_kept.empty())
        return true;
    bool ok = WriteLocked(m_kept.data(), m_keptWidth, m_keptHeight);
    m_kept.clear();
    m_writtenAt = timeGetTime();
    return ok;
}

// The caller holds m_lock. The process id keeps runs that share a path from writing the same
// temporary file.
bool HeadlessSnapshot::WriteLocked(const uint8_t *pixels, int width, int height) {
    std::string temporary = m_path + ".tmp" + std::to_string(getpid());
    FILE *file = fopen(temporary.c_str(), "wb");
    bool ok = file != nullptr;
    if (file) {
        std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
        ok = fprintf(file, "P6\n%d %d\n255\n", width, height) > 0;
        for (int y = 0; ok && y < height; ++y) {
            const uint8_t *from = pixels + static_cast<size_t>(y) * row.size();
            for (size_t i = 0; i < row.size(); i += 3) {
                // The source is blue, green, red and a PPM wants red first: 10, 20, 30 becomes 30,
                // 20, 10.
                row[i] = from[i + 2];
                row[i + 1] = from[i + 1];
                row[i + 2] = from[i];
            }
            ok = fwrite(row.data(), 1, row.size(), file) == row.size();
        }
        // fclose stands first so that it runs after a failed write too; it also reports errors in
        // writing the last buffered bytes.
        ok = fclose(file) == 0 && ok;
    }
    // Saved before unlink can change errno.
    int error = errno;
    if (ok && rename(temporary.c_str(), m_path.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        if (file)
            unlink(temporary.c_str());
        // Said once: a run writes a picture every second.
        if (!m_failureSaid)
            fprintf(stderr, "x11: cannot write the picture \"%s\": %s\n", m_path.c_str(), strerror(error));
        m_failureSaid = true;
    }
    return ok;
}
