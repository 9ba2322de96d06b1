// Titles and hot-key texts decoded from string files that arrive after the
// decodes were started: a language change decodes both again, and a decode
// whose frame went or whose title was replaced never lands.
//
// The string files are written into the test archive only once the decodes
// wait for them; updates of no time poll them at every call, so no clock
// gives up on a slow file system.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"

namespace {

// Two languages of two string files each (text ids 0-1023 and 1024-2047).
constexpr u32 LANGUAGE_A = 0;
constexpr u32 LANGUAGE_B = 3;
constexpr u32 FILES_A[2] = {0x720, 0x721};
constexpr u32 FILES_B[2] = {0x722, 0x723};

// A string file of TEXT_STRINGS_PER_FILE records: the given texts at their
// ids (relative to the file), the others empty.
std::vector<u8> StringFile(const std::vector<std::pair<u32, std::u16string>> &texts) {
    std::vector<u8> bytes;
    for (u32 id = 0; id < TEXT_STRINGS_PER_FILE; ++id) {
        std::u16string text;
        for (const auto &t : texts)
            if (t.first % TEXT_STRINGS_PER_FILE == id)
                text = t.second;
        const u32 size = 6 + 2 * (u32)text.size();
        const u8 header[6] = {(u8)size, (u8)(size >> 8), 0, 0, 16, 0};
        bytes.insert(bytes.end(), header, header + 6);
        for (char16_t c : text) {
            bytes.push_back((u8)c);
            bytes.push_back((u8)(c >> 8));
        }
    }
    return bytes;
}

std::string Narrow(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

int PlainProc(const FrameMsgHdr &, void *, void *) {
    return 0;
}

class FrameNonClientDecode : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // The archive is the process's default one, set outside the context.
        Leave();
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        Enter();
        m_language = TextGetLanguage();
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        TextSetLanguageFiles(LANGUAGE_A, 2, FILES_A);
        TextSetLanguageFiles(LANGUAGE_B, 2, FILES_B);
        TextSetLanguage(LANGUAGE_A);
    }
    void TearDown() override {
        TextSetLanguage(m_language);
        FrameFixture::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    void Store(u32 fileId, const std::vector<std::pair<u32, std::u16string>> &texts) {
        const std::vector<u8> bytes = StringFile(texts);
        HFile out = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, bytes.data(), (u32)bytes.size()));
        FileClose(out);
    }

    // Updates of no time until `done` holds (false if it never does).
    static bool PollUntil(const std::function<bool()> &done) {
        for (u32 i = 0; i < 20000; ++i) {
            TextUpdate(0);
            TextBufferReleaseAll();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    static std::u16string Title(FrameId frame) { return FrameGetTitle(frame); }
    static std::u16string Hotkey(FrameId frame) { return FrameGetHotkeyText(frame); }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    u32 m_language = 0;
};

TEST_F(FrameNonClientDecode, ALanguageChangeDecodesTitlesAndHotkeyTextsAgain) {
    Store(FILES_A[0], {{5, u"Bag"}, {6, u"Ctrl+B"}});
    FrameId window = FrameCreate(0, 0, 1, PlainProc, nullptr, nullptr);
    FrameId hotkeyOnly = FrameCreate(0, 0, 2, PlainProc, nullptr, nullptr);
    FrameSetTitle(window, TextEncodeId(5));
    FrameSetHotkeyText(window, TextEncodeId(6));
    FrameSetHotkeyText(hotkeyOnly, TextEncodeId(6));
    ASSERT_TRUE(PollUntil([&] { return Hotkey(window) == u"Ctrl+B" && Hotkey(hotkeyOnly) == u"Ctrl+B"; }));
    EXPECT_EQ(Title(window), u"Bag");

    // The second language's strings are not there yet when it is chosen.
    TextSetLanguage(LANGUAGE_B);
    FrameSetUiLanguage(LANGUAGE_B, 0);
    Store(FILES_B[0], {{5, u"Sac"}, {6, u"Strg+B"}});
    ASSERT_TRUE(PollUntil([&] { return Title(window) == u"Sac"; }));
    EXPECT_TRUE(PollUntil([&] { return Hotkey(window) == u"Strg+B" && Hotkey(hotkeyOnly) == u"Strg+B"; }))
        << "hot-key texts stay in the old language: " << Narrow(Hotkey(window)) << ", " << Narrow(Hotkey(hotkeyOnly));
    EXPECT_EQ(Title(hotkeyOnly), u"");
    FrameDestroy(window);
    FrameDestroy(hotkeyOnly);
}

TEST_F(FrameNonClientDecode, AReplacedTitleOrAGoneFrameNeverReceivesTheOlderDecode) {
    // Ids 1024 and up live in the second file, ids below in the first.
    const u32 LATE = TEXT_STRINGS_PER_FILE + 7, LATE_OTHER = TEXT_STRINGS_PER_FILE + 8, EARLY = 5;

    // Replaced: the first title waits for the second file, the new one for
    // the first file, which comes first; the second file's arrival must not
    // bring the older title back.
    FrameId replaced = FrameCreate(0, 0, 1, PlainProc, nullptr, nullptr);
    FrameSetTitle(replaced, TextEncodeId(LATE));
    FrameSetTitle(replaced, TextEncodeId(EARLY));

    // Gone: a frame destroyed while its title waits, and a new frame under
    // the same id with only a hot-key text, which waits for the same file.
    FrameId gone = FrameCreate(0, 0, 2, PlainProc, nullptr, nullptr);
    FrameSetTitle(gone, TextEncodeId(LATE));
    FrameDestroy(gone);
    IFrameRecycleIds();
    FrameId reused = FrameCreate(0, 0, 3, PlainProc, nullptr, nullptr);
    ASSERT_EQ(reused, gone) << "the test needs the id of the destroyed frame again";
    FrameSetHotkeyText(reused, TextEncodeId(LATE_OTHER));

    Store(FILES_A[0], {{EARLY, u"Newest"}});
    ASSERT_TRUE(PollUntil([&] { return Title(replaced) == u"Newest"; }));
    Store(FILES_A[1], {{LATE, u"Stale"}, {LATE_OTHER, u"Alt+Q"}});
    ASSERT_TRUE(PollUntil([&] { return Hotkey(reused) == u"Alt+Q"; }));
    EXPECT_EQ(Title(replaced), u"Newest");
    // Every text decoded again: the frame that took the id still has no
    // title, whatever arrived for the one that went.
    FrameSetUiLanguage(LANGUAGE_A, FRAME_LANGUAGE_KEEP_FONTS);
    ASSERT_TRUE(PollUntil([&] { return Hotkey(reused) == u"Alt+Q" && Title(replaced) == u"Newest"; }));
    EXPECT_EQ(Title(reused), u"") << "the destroyed frame's title reached the frame that took its id";
    FrameDestroy(replaced);
    FrameDestroy(reused);
}

} // namespace
