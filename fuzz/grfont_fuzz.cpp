// Font range file bytes as a font reads them: the glyph walk of the loader,
// the coverage histogram of the level analysis, the ink profiles, measuring
// and drawing every glyph. Whatever the bytes, a range is either rejected or
// every glyph lies inside the file and within the line height, and nothing
// is read or written outside the buffers.
// Byte 0: the font height (1..128); bit 7 of byte 1 picks level analysis.
//
// Seeds: range files written by the tests' font writer.
#include <cstdint>
#include <vector>

#include "engine/gr/grfont.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/font_writer.h"

namespace {

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint8_t height, uint8_t flags, const fuzz::Bytes &file) {
        fuzz::Bytes bytes = {height, flags};
        bytes.insert(bytes.end(), file.begin(), file.end());
        fuzz::WriteSeed(dir, name, bytes);
    };
    seed("latin16", 16, 0, fontw::RangeFile(0x41, 0x50, 16));
    seed("latin_aa24", 24, 0x80, fontw::RangeFile(0x21, 0x30, 24, true));
    seed("boxes12", 12, 0, fontw::RangeFile(0x4E00, 0x4E04, 12));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    const u32 height = (reader.Byte() & 127) + 1;
    const bool analyse = (reader.Byte() & 0x80) != 0;
    const fuzz::Bytes file = reader.Rest();
    if (file.empty())
        return 0;
    const u32 first = 0x41;

    CFntHash table;
    table.SetSize(256);
    const i32 count = IGrFontParseRange(file.data(), (u32)file.size(), 0, first, 256, height, &table);
    CFntHist hist;
    const bool histOk = hist.Build(file.data(), file.data() + file.size());
    FUZZ_CHECK(count < 0 || histOk);
    if (count <= 0)
        return 0;

    // Every glyph inside the file and the line; drawing stays in its buffer.
    std::vector<u8> band(128 * height);
    for (u32 ch = first; ch < first + (u32)count; ++ch) {
        FntGlyph *glyph = table.Find(ch);
        FUZZ_CHECK(glyph && glyph->offset < file.size());
        const FntGlyphSize dims = FntGlyphGetSize(*glyph, file.data(), (u32)file.size());
        FUZZ_CHECK(FntGlyphGetTop(*glyph, file.data(), (u32)file.size()) + dims.height <= height);
        std::vector<u8> out(dims.width * height);
        FntGlyphDraw(*glyph, file.data(), (u32)file.size(), out.data(), dims.width, {0, 0, dims.width, height});
    }

    // The same bytes as a font's built-in range: analysis, profiles, measuring.
    CIGrFont *font = new CIGrFont();
    font->m_height = height;
    font->m_maxWidth = 128;
    font->m_flags = analyse ? 0xFFFFFFFF : (FNT_FLAG_SPACING | FNT_FLAG_SPACE_WIDTH);
    if (analyse) {
        font->m_levels[1] = 0;
        font->m_levels[3] = 0;
    }
    FUZZ_CHECK(IGrFontAddEmbeddedRange(font, first, file.data(), (u32)file.size()));
    char16_t text[64];
    u32 length = 0;
    for (; length < 64 && length < (u32)count + 2; ++length)
        text[length] = (char16_t)(length % 7 == 6 ? u'_' : first + length);
    GrFontMetrics measured;
    u32 chars = 0;
    IGrFontMeasure(font, &measured, text, text + length, 0xFFFFFFFF, GR_TEXT_HOTKEY, &chars);
    FUZZ_CHECK(chars == length);
    FUZZ_CHECK(font->m_levels[0] <= font->m_levels[1] && font->m_levels[2] <= font->m_levels[3]);
    u32 ch = 0;
    for (FntGlyph *glyph = font->m_ranges[0]->glyphs.Next(nullptr, &ch); glyph;
         glyph = font->m_ranges[0]->glyphs.Next(glyph, &ch))
        for (u32 q = 0; q < 4; ++q)
            FUZZ_CHECK(glyph->left[q] + glyph->width[q] <= 128);
    delete font;
    return 0;
}
