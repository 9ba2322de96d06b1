// The real download front end for the interface's tests: the client's
// archive opened as the program opens it, downloads enabled with nothing
// requested or tracked from an earlier test, the file client's state and
// counters fed by the test, and the front end's tracking calls counted in
// the call trace.
#pragma once

#include <string>

#include "base/rtl/calltrace.h"
#include "platform/control/sysinfo_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "vx/download/dlarchive.h"
#include "vx/main/client.h"
#include "base/rtl/array.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfront.h"

namespace download_feed {

// Opens `dir`/Vx.dat as the client's archive (and the default one) for a
// program in `dir`.
inline void OpenArchive(const file_test::TempDir &dir) {
    ClientInstallSetup();
    PlatformProgramPathSet(dir.Host("Vx").c_str());
    ASSERT_EQ(DownloadArchiveOpen(1), 1u);
}

inline void CloseArchive(const file_test::TempDir &dir) {
    DownloadArchiveShutdown();
    PlatformProgramPathSet(nullptr);
    file_test::WaitClosed(dir.Path("Vx.dat"));
}

// Feeds the front end a file-client state and counters.
inline void Feed(EFileCliState state, u32 downloaded, u32 stored, u32 total, u32 bytes, u32 waiting = 0) {
    FileCliProgress p = {0, 0, downloaded, 0, stored, total, bytes, waiting};
    DownloadTestSetProgress(state, &p);
}

// Downloads on, no task, no request pending, tracking ended and the call
// trace recording.
inline void Reset() {
    FileCliDestroy();
    DownloadEnable(1);
    DownloadSetMode(0);
    // Every file done: the front end forgets what an earlier test requested.
    Feed(FILECLI_STATE_COMPLETE, 0, 0, 0, 0);
    u32 word, percent, phase, bytes, rate, filesLeft;
    DownloadTrackStart(0, 0);
    DownloadGetStatus(&word, &percent, &phase, &bytes, &rate, &filesLeft);
    DownloadTrackEnd();
    CallTraceEnable(true);
}

// Downloads off again and the file client's own progress back.
inline void Done() {
    CallTraceEnable(false);
    DownloadTrackEnd();
    FileCliDestroy();
    DownloadEnable(0);
    DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
}

// How often `name` was noted in the call trace since the last Reset.
inline u32 Calls(const char *name) {
    CArray<char> trace;
    CallTraceGet(&trace);
    const std::string all = trace.Count() ? std::string(trace.m_data) : "";
    const std::string word = std::string(name) + " ";
    u32 count = 0;
    for (size_t at = all.find(word); at != std::string::npos; at = all.find(word, at + 1)) {
        if (at == 0 || all[at - 1] == ' ')
            ++count;
    }
    return count;
}

} // namespace download_feed
