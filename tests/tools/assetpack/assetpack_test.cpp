// The synthetic asset pack: filled into an archive, closed and opened again,
// its files read back by id through the ordinary file interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "base/rtl/str.h"
#include "engine/sound/sndscript.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/sample_font.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_agentview.h"
#include "tools/assetpack/assets_composite.h"
#include "tools/assetpack/assets_root.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/composite/compositedata.h"

namespace {

using file_test::Bytes;

class AssetPack : public testing::Test {
protected:
    void TearDown() override {
        if (m_archive)
            ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }
    void Open() {
        if (m_archive) {
            ArchiveClose(m_archive);
            file_test::WaitClosed(m_path);
        }
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
    }
    Bytes Read(u32 fileId) {
        u32 error = 0;
        bool corrupt = false;
        Bytes bytes = file_test::ReadById(m_archive, fileId, 0, &corrupt, &error);
        EXPECT_EQ(error, 0u) << "file " << fileId;
        EXPECT_FALSE(corrupt) << "file " << fileId;
        return bytes;
    }
    // The text of an English string from the pack's string files.
    std::u16string Text(u32 textId) {
        const Bytes file = Read(assetpack::STRING_FILE_ID_BASE + textId / assetpack::STRING_FILE_TEXTS);
        struct Found {
            u32 id;
            std::u16string text;
        } found = {textId, {}};
        u32 bad = 0;
        const u32 first = textId / assetpack::STRING_FILE_TEXTS * assetpack::STRING_FILE_TEXTS;
        EXPECT_TRUE(TextFileWalk(file.data(), (u32)file.size(), first, first + assetpack::STRING_FILE_TEXTS,
                                 [](void *param, u32 id, const u8 *record) {
                                     Found &f = *(Found *)param;
                                     if (id != f.id)
                                         return;
                                     CArray<char16_t> text;
                                     TextRecordDecode(record, 0, &text);
                                     f.text = text.m_data;
                                 },
                                 &found, &bad))
            << "bad record " << bad;
        return found.text;
    }

    file_test::TempDir m_dir;
    std::u16string m_path = m_dir.Path("Vx.dat");
    HArchive m_archive = nullptr;
};

TEST_F(AssetPack, FilledArchiveReadsBackByIdAfterReopening) {
    Open();
    ASSERT_TRUE(assetpack::FillArchive(ArchiveGetIo(m_archive)));
    Open();

    // The forms: a text profile with the screen's and the root's forms.
    const Bytes forms = Read(assetpack::ROOT_FILE_FORMS);
    const std::string formText(forms.begin(), forms.end());
    EXPECT_NE(formText.find("[SCREEN]"), std::string::npos);
    EXPECT_NE(formText.find("[UiRoot]"), std::string::npos);
    EXPECT_NE(formText.find("BtnExit"), std::string::npos);

    // A picture decodes at its size: the message boxes' strip of four.
    const Bytes strip = Read(assetpack::ROOT_FILE_MESSAGE_IMAGES);
    void **bits = nullptr;
    u32 format = 0;
    ImgDims dims = {};
    ASSERT_NE(GrImageLoadFromMemory((u32)strip.size(), strip.data(), &bits, nullptr, &format, &dims, nullptr), 0u);
    EXPECT_EQ(dims.x, 256u);
    EXPECT_EQ(dims.y, 64u);
    // The first picture's centre is the information disc's blue, its corner
    // clear.
    const u32 *argb = (const u32 *)bits[0];
    EXPECT_EQ(argb[40 * 256 + 40] & 0xFFFFFF, 0x3060C0u);
    EXPECT_EQ(argb[0] >> 24, 0u);
    GrImageFree(bits);

    // The Latin font file of the first font row holds the sample font's
    // glyphs of printable ASCII.
    EXPECT_EQ(Read(110000), fontw::SampleRangeFile(0x21, 0x80, 12));
    // A large East Asian range keeps its first characters only.
    EXPECT_EQ(Read(110016 + 10), fontw::SampleRangeFile(0x4E00, 0x4E00 + assetpack::ROOT_FONT_FILE_GLYPHS, 12));

    // Texts of the root land in the string files by id.
    EXPECT_EQ(Text(23), u"OK");
    EXPECT_EQ(Text(68604), u"This link opens a page in your web browser.");
    EXPECT_EQ(Text(2575), u"International");

    // The ambience is a sound script whose files are in the pack; its first
    // run selects the cave and waits 2 to 6 s.
    const Bytes ambience = Read(assetpack::SOUND_AMBIENT_FILE_ID);
    ASSERT_EQ(RiffGetType((u32)ambience.size(), ambience.data()), SND_SCRIPT_RIFF_TYPE);
    HRiff riff = RiffOpen(0, (u32)ambience.size(), ambience.data());
    ASSERT_NE(riff, nullptr);
    u32 bytes = 0;
    const void *chunk = RiffChunkLock(riff, SND_SCRIPT_NAMES_CHUNK, &bytes);
    ASSERT_NE(chunk, nullptr);
    std::u16string names(bytes / 2, u'\0');
    memcpy(names.data(), chunk, bytes / 2 * 2);
    u32 files = 0;
    for (const char16_t *name = names.c_str(); name < names.c_str() + names.size(); name += StrLen(name) + 1, ++files) {
        const u32 fileId = ExtractArchiveFileId(name);
        EXPECT_TRUE(fileId == assetpack::SOUND_LOOP_FILE_ID || fileId == assetpack::SOUND_UI_FILE_IDS[0] ||
                    fileId == assetpack::SOUND_UI_FILE_IDS[2])
            << fileId;
        EXPECT_FALSE(Read(fileId).empty());
    }
    EXPECT_EQ(files, 3u);
    RiffChunkUnlock(riff, SND_SCRIPT_NAMES_CHUNK);
    HSndScriptCode code = SndScriptCodeCreate(nullptr, riff);
    HandleRelease(riff);
    HSndScriptContext context = SndScriptContextCreate(code, MathVec3{}, 0.0f, 0);
    const u32 wait = SndScriptRun(context);
    EXPECT_GE(wait, 2000u);
    EXPECT_LE(wait, 6000u);
    i32 environment = -1;
    EXPECT_EQ(SndScriptTakeEnvironment(context, &environment), 1);
    EXPECT_EQ(environment, 1);
    HandleRelease(context);
    HandleRelease(code);
}

// The program writes the same pack into a new archive.
TEST_F(AssetPack, ProgramWritesThePack) {
    const std::string command = std::string(VX_ASSETPACK) + " " + m_dir.Host("Vx.dat");
    ASSERT_EQ(std::system(command.c_str()), 0);
    Open();
    EXPECT_FALSE(Read(assetpack::ROOT_FILE_CURSOR_ARROW).empty());
    // The agent views' files too: the demo's archive is filled this way.
    EXPECT_FALSE(Read(assetpack::CHAR_MODEL_FILE_BASE).empty());
    EXPECT_FALSE(Read(assetpack::AGENT_VIEW_TEXTURE_FILES[0]).empty());
    // And the composite set with the data file that names its parts.
    EXPECT_FALSE(Read(assetpack::COMPOSITE_SET_SKELETON_FILES[1]).empty());
    const Bytes data = Read(COMPOSITE_DATA_FILE_ID);
    std::vector<std::string> problems, notes;
    EXPECT_TRUE(CwCheck(std::vector<uint8_t>(data.begin(), data.end()), &problems, &notes));
    const std::string usage = std::string(VX_ASSETPACK) + " 2>/dev/null";
    EXPECT_NE(std::system(usage.c_str()), 0);
}

} // namespace
