// Test support for frame fonts and text: a data archive in a temporary folder
// holding font range files from the test font writer, the interactive
// property context the renderer's fonts need, and a small registration set.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/frame/framefont.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/font_writer.h"

namespace frame_font_test {

inline std::u16string ArchiveName(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// Pixel heights of the test set's font ids 0 .. 7 at size class 0; size
// class s adds 2 s pixels (as the shipped table does).
constexpr u32 TEST_FONT_HEIGHT[8] = {12, 12, 10, 18, 15, 22, 26, 16};

// Character ranges of the test files: Latin, CJK symbols and kana, a few
// ideographs and the full-width forms.
struct TestRange {
    u32 first, last;
};
constexpr TestRange TEST_RANGES[] = {{0x21, 0x7E}, {0x3000, 0x30FF}, {0x4E00, 0x4E0F}, {0xFF01, 0xFF3F}};
constexpr u32 TEST_FILE_BASE = 0x400;

class FrameFontFixture : public testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        IFrameFontClearRegistrations();
        FrameFontSetUiLanguage(0);
        FrameFontSetUiSize(0);
    }
    void TearDown() override {
        IFrameFontClearRegistrations();
        FrameFontSetUiLanguage(0);
        FrameFontSetUiSize(0);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    void Store(u32 id, const fontw::Bytes &bytes) {
        HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(FileWrite(file, bytes.data(), (u32)bytes.size()));
        FileClose(file);
    }

    // Writes the test range files for a line height (once per height) and
    // returns their names, one per TEST_RANGES entry.
    std::vector<std::u16string> Files(u32 height) {
        std::vector<std::u16string> names;
        for (u32 r = 0; r < std::size(TEST_RANGES); ++r) {
            const u32 id = TEST_FILE_BASE + height * 8 + r;
            bool stored = false;
            for (u32 done : m_stored)
                stored = stored || done == id;
            if (!stored) {
                Store(id, fontw::RangeFile(TEST_RANGES[r].first, TEST_RANGES[r].last + 1, height));
                m_stored.push_back(id);
            }
            names.push_back(ArchiveName(id));
        }
        return names;
    }

    // Registers one font with the test files of its height.
    void Register(u32 language, u32 size, u32 fontId, u32 flag, u32 height) {
        const std::vector<std::u16string> names = Files(height);
        std::vector<const char16_t *> pointers;
        std::vector<FrameCharRange> ranges;
        for (u32 r = 0; r < names.size(); ++r) {
            pointers.push_back(names[r].c_str());
            ranges.push_back({TEST_RANGES[r].first, TEST_RANGES[r].last});
        }
        FrameRegisterFont(language, size, fontId, flag, {height + 2, height}, (u32)names.size(), pointers.data(),
                          ranges.data());
    }

    // English in size classes 0 to 2 with font ids 0 to 7 (id 4 left out at
    // size class 0), Korean in size class 0 with ids 0 to 2, id 2 with the
    // flag word 1.
    void RegisterTestSet() {
        for (u32 size = 0; size < 3; ++size)
            for (u32 id = 0; id < 8; ++id)
                if (size || id != 4)
                    Register(0, size, id, 0, TEST_FONT_HEIGHT[id] + 2 * size);
        for (u32 id = 0; id < 3; ++id)
            Register(1, 0, id, id == 2 ? 1 : 0, TEST_FONT_HEIGHT[id]);
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    PropContext *m_context = nullptr;
    std::vector<u32> m_stored;
};

} // namespace frame_font_test
