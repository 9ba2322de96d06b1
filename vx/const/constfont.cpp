// Fonts and text styles: what the interface registers with the frame
// system at start-up.
#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/const/const.h"

namespace {

struct FilePath {
    char16_t name[3];
};

constexpr FilePath MakePath(u32 fileId) {
    return {{(char16_t)((fileId - 1) % 65280 + 256), (char16_t)((fileId - 1) / 65280 + 256), 0}};
}

constexpr ConstCharRange s_charRange[CONST_FONT_FILES] = {
    {0x0021, 0x007F}, {0x00A1, 0x00FF}, {0x0100, 0x0180}, {0x0391, 0x0460}, {0x2010, 0x266B},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312A}, {0x3131, 0x318F}, {0xAC00, 0xD7A4},
    {0x4E00, 0x9FA6}, {0xF900, 0xFA6B}, {0xFF01, 0xFFE7},
};

// The font languages: English (every Latin and Cyrillic language falls back
// to it), Korean, the two Chinese scripts and Japanese. Each has a file per
// character range it draws; the archive holds the file of language group g
// and range r under FONT_FILE_ID_BASE + g * 16 + r.
constexpr u32 FONT_LANGUAGES = 5;
constexpr u32 s_fontLanguage[FONT_LANGUAGES] = {0, 1, 6, 7, 8};
constexpr u32 FONT_SIZE_CLASSES = 3;
constexpr u32 FONT_IDS = 8;
constexpr u32 FONT_FILE_ID_BASE = 110000;

// Ranges with a file, by language group (bit r: range r).
constexpr u32 s_fontRangeMask[FONT_LANGUAGES] = {
    0x001F, // Latin, Greek and Cyrillic, punctuation
    0x1F3F, // those, CJK symbols, Hangul, Hanja and full-width forms
    0x1CBF, // those without Hangul, with Bopomofo
    0x1CBF,
    0x1C7F, // those with kana, without Bopomofo
};

struct FontFiles {
    FilePath path[FONT_LANGUAGES][CONST_FONT_FILES];
};
constexpr FontFiles MakeFontFiles() {
    FontFiles out{};
    for (u32 g = 0; g < FONT_LANGUAGES; ++g) {
        for (u32 r = 0; r < CONST_FONT_FILES; ++r)
            out.path[g][r] = MakePath(FONT_FILE_ID_BASE + g * 16 + r);
    }
    return out;
}
constexpr FontFiles s_fontFiles = MakeFontFiles();

// Cell heights of the font ids at size class 0 (body, emphasis, small,
// header 1, header 2, title, banner, banner sub); each size class adds two
// pixels. Cells are two pixels wider than high.
constexpr u32 s_fontHeight[FONT_IDS] = {12, 12, 10, 18, 15, 22, 26, 16};

struct FontTable {
    ConstFont row[CONST_FONTS];
};
constexpr FontTable MakeFonts() {
    FontTable out{};
    u32 i = 0;
    for (u32 g = 0; g < FONT_LANGUAGES; ++g) {
        for (u32 size = 0; size < FONT_SIZE_CLASSES; ++size) {
            for (u32 id = 0; id < FONT_IDS; ++id) {
                ConstFont &font = out.row[i++];
                font.language = s_fontLanguage[g];
                font.sizeClass = size;
                font.fontId = id;
                font.flags = 0;
                font.extentY = s_fontHeight[id] + 2 * size;
                font.extentX = font.extentY + 2;
                for (u32 r = 0; r < CONST_FONT_FILES; ++r)
                    font.file[r] = s_fontRangeMask[g] >> r & 1 ? s_fontFiles.path[g][r].name : nullptr;
            }
        }
    }
    return out;
}
constexpr FontTable s_fontTable = MakeFonts();
constexpr auto &s_font = s_fontTable.row;
static_assert(s_font[0].language == 0 && s_font[0].extentX == 14 && s_font[0].extentY == 12);

constexpr ConstTextStyle s_textStyle[CONST_TEXT_STYLES] = {
    {0, 0, 0x00, 240, 240, 240, u"Body"},
    {1, 1, 0x00, 255, 255, 255, u"Emphasis"},
    {2, 0, 0x00, 180, 180, 180, u"Deemphasis"},
    {3, 0, 0x42, 255, 234, 184, u""},
    {4, 0, 0x42, 160, 160, 160, u""},
    {5, 0, 0x42, 255, 245, 223, u""},
    {6, 2, 0x40, 255, 241, 215, u""},
    {7, 3, 0x40, 255, 245, 223, u"Header1"},
    {8, 4, 0x40, 255, 234, 184, u"Header2"},
    {9, 6, 0x10, 235, 215, 160, u"BannerSub"},
    {10, 7, 0x10, 255, 235, 180, u""},
    {11, 5, 0x40, 240, 240, 240, u""},
    {12, 0, 0x00, 15, 15, 15, u""},
    {13, 3, 0x00, 0, 10, 32, u""},
    {14, 4, 0x00, 0, 21, 71, u""},
};

} // namespace

const ConstFont *ConstFontGet(u32 index) {
    ASSERT(index < arrsize(s_font));
    return &s_font[index];
}

const ConstCharRange *ConstFontGetCharRanges() {
    return s_charRange;
}

const ConstTextStyle *ConstTextStyleGet(u32 index) {
    ASSERT(index < arrsize(s_textStyle));
    return &s_textStyle[index];
}
