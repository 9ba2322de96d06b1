// The demo character's skills in the asset pack: every skill the demo's
// scenario puts on the character's bar has its icon under its skill row's
// icon file id, and an English name; the icons read as eight different
// ones: each its own colour and its own sign.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gr/grimage/grimage.h"
#include "engine/text/text.h"
#include "tests/support/assetpack_cache.h"
#include "tools/assetpack/assetpack_archive.h"
#include "vx/const/const.h"

namespace {

constexpr u32 ICON_SIZE = 64, INSET = 4;

// The skills of the scenario's world-skills line (after its agent).
std::vector<u32> DemoSkills() {
    std::ifstream in(VX_DEMO_DIR "/demo.scenario");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        u32 agent = 0, skill = 0;
        if (!(words >> key) || key != "world-skills" || !(words >> agent))
            continue;
        std::vector<u32> skills;
        while (words >> skill)
            skills.push_back(skill);
        return skills;
    }
    return {};
}

const std::vector<uint8_t> *PackFile(u32 fileId) {
    for (const assetpack::PackFile &file : assetpack_cache::Files()) {
        if (file.fileId == fileId)
            return &file.bytes;
    }
    return nullptr;
}

// The English text of a text id from the pack's string files.
std::u16string Text(u32 textId) {
    const std::vector<uint8_t> *file =
        PackFile(assetpack::STRING_FILE_ID_BASE + textId / assetpack::STRING_FILE_TEXTS);
    if (!file)
        return {};
    struct Found {
        u32 id;
        std::u16string text;
    } found = {textId, {}};
    u32 bad = 0;
    const u32 first = textId / assetpack::STRING_FILE_TEXTS * assetpack::STRING_FILE_TEXTS;
    TextFileWalk(file->data(), (u32)file->size(), first, first + assetpack::STRING_FILE_TEXTS,
                 [](void *param, u32 id, const u8 *record) {
                     Found &f = *(Found *)param;
                     if (id != f.id)
                         return;
                     CArray<char16_t> text;
                     TextRecordDecode(record, 0, &text);
                     f.text = text.m_data;
                 },
                 &found, &bad);
    return found.text;
}

// An icon inside its inset: the background colour (the inset's first
// pixel) and which pixels differ from it (its sign).
struct Icon {
    u32 background = 0;
    std::vector<bool> sign;
    u32 signPixels = 0;
};

TEST(DemoSkillIcons, EachSkillOfTheDemoBarHasItsOwnIconAndAName) {
    const std::vector<u32> skills = DemoSkills();
    ASSERT_EQ(skills.size(), 8u) << "the demo's world-skills line";
    std::vector<Icon> icons;
    for (u32 skill : skills) {
        SCOPED_TRACE(skill);
        ASSERT_LT(skill, CONST_SKILLS);
        const ConstSkill *row = ConstSkillGetData(skill);
        ASSERT_NE(row->iconFileId, 0u);
        EXPECT_FALSE(Text(row->nameText).empty()) << "its name";
        EXPECT_FALSE(Text(row->descText).empty()) << "its description";
        const std::vector<uint8_t> *file = PackFile(row->iconFileId);
        ASSERT_NE(file, nullptr) << "icon " << row->iconFileId;
        void **bits = nullptr;
        u32 format = 0;
        ImgDims dims = {};
        ASSERT_NE(GrImageLoadFromMemory((u32)file->size(), file->data(), &bits, nullptr, &format, &dims, nullptr), 0u);
        EXPECT_EQ(dims.x, ICON_SIZE);
        EXPECT_EQ(dims.y, ICON_SIZE);
        const u32 *argb = (const u32 *)bits[0];
        Icon icon;
        icon.background = argb[INSET * dims.x + INSET];
        for (u32 y = INSET; y < dims.y - INSET; ++y) {
            for (u32 x = INSET; x < dims.x - INSET; ++x) {
                const bool on = argb[y * dims.x + x] != icon.background;
                icon.sign.push_back(on);
                icon.signPixels += on;
            }
        }
        GrImageFree(bits);
        // A sign that fills a fair part of the icon, neither a speck nor all.
        const u32 inside = (ICON_SIZE - 2 * INSET) * (ICON_SIZE - 2 * INSET);
        EXPECT_GT(icon.signPixels, inside / 10);
        EXPECT_LT(icon.signPixels, inside * 7 / 10);
        icons.push_back(icon);
    }
    for (size_t a = 0; a < icons.size(); ++a) {
        for (size_t b = a + 1; b < icons.size(); ++b) {
            EXPECT_NE(icons[a].background, icons[b].background) << skills[a] << " and " << skills[b];
            u32 differ = 0;
            for (size_t i = 0; i < icons[a].sign.size(); ++i)
                differ += icons[a].sign[i] != icons[b].sign[i];
            EXPECT_GT(differ, (u32)icons[a].sign.size() / 20) << "the signs of " << skills[a] << " and " << skills[b];
        }
    }
}

} // namespace
