// Test support for the text system: a text context of its own, a test
// archive in a temporary folder, a download stand-in that records requested
// file ids and can deliver a file some frames later, and the captured log.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "engine/text/textint.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/strfile/strfile.h"

namespace text_test {

using Words = std::vector<char16_t>;

inline Words WordsOf(const char16_t *coded) {
    Words out;
    while (*coded)
        out.push_back(*coded++);
    out.push_back(0);
    return out;
}

// File id of string file `index` of a language in the test archive.
inline u32 TestFileId(u32 language, u32 index) {
    return 1000 + language * 100 + index;
}
constexpr u32 TEST_FILES_PER_LANGUAGE = 3;

class TextFixture : public testing::Test {
protected:
    void SetUp() override {
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        s_current = this;
        s_log.clear();
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        s_current = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
    }

    // Registers the download stand-in and `languages` rows of test files.
    void RegisterLanguages(std::initializer_list<u32> languages) {
        TextSetDownloadFunc(Download, TEXT_STRINGS_PER_FILE);
        for (u32 language : languages) {
            u32 ids[TEST_FILES_PER_LANGUAGE];
            for (u32 i = 0; i < TEST_FILES_PER_LANGUAGE; ++i)
                ids[i] = TestFileId(language, i);
            TextSetLanguageFiles(language, TEST_FILES_PER_LANGUAGE, ids);
        }
    }

    void Put(u32 fileId, const strfile::Bytes &bytes) { ASSERT_TRUE(strfile::WriteToArchive(m_archive, fileId, bytes)); }
    // The file reaches the archive `frames` frames after it is asked for.
    void DeliverLate(u32 fileId, const strfile::Bytes &bytes, u32 frames) { m_late[fileId] = {bytes, frames, false}; }

    // One frame of the client: the cache update, then the pooled results go.
    void Frame(u32 ms) {
        ++m_frame;
        for (auto &[fileId, late] : m_late) {
            if (late.asked && !late.delivered && m_frame >= late.dueFrame) {
                Put(fileId, late.bytes);
                late.delivered = true;
            }
        }
        TextUpdate(ms);
        TextBufferReleaseAll();
    }
    // Frames of `ms` until `done` holds (at most `limit` frames); a file's
    // read completes on the file system's threads. Frames in which no time
    // passes only wait for those threads: minutes of them, which a hang
    // alone takes, whatever `limit` says.
    template <class DONE> bool FramesUntil(u32 ms, u32 limit, DONE done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        for (u32 i = 0; (ms ? i < limit : std::chrono::steady_clock::now() < giveUp) && !done(); ++i) {
            Frame(ms);
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    bool Logged(const std::string &part) const {
        for (const std::string &line : s_log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<u32> m_requests;
    std::vector<u64> m_requestTimes; // the cache's running time of each request

    static inline TextFixture *s_current = nullptr;
    static inline std::vector<std::string> s_log;

private:
    struct Late {
        strfile::Bytes bytes;
        u32 frames;
        bool asked;
        u32 dueFrame = 0;
        bool delivered = false;
    };

    static void Download(u32 fileId) {
        TextFixture *self = s_current;
        self->m_requests.push_back(fileId);
        self->m_requestTimes.push_back(TextGetContext()->cache.runningTime);
        auto it = self->m_late.find(fileId);
        if (it != self->m_late.end() && !it->second.asked) {
            it->second.asked = true;
            it->second.dueFrame = self->m_frame + it->second.frames;
        }
    }
    static void CaptureLog(int severity, const char16_t *text) {
        std::string line;
        for (; *text; ++text)
            line += *text < 128 ? (char)*text : '?';
        s_log.push_back(line);
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
    PropContext *m_context = nullptr;
    std::map<u32, Late> m_late;
    u32 m_frame = 0;
};

// Collects decode results.
struct Results {
    std::vector<std::u16string> texts;
    static void Take(void *param, const char16_t *text) { ((Results *)param)->texts.push_back(text); }
};

} // namespace text_test
