// The sample font of the tests: glyphs of free outline fonts, rendered and
// coded once by tools/fontgen (vx-fontgen, which needs FreeType) and kept in
// sample_font.bin beside this file, so that pictures of texts show letters
// that can be read. It holds printable ASCII, Latin-1 and a sample of the
// East Asian ranges (SAMPLE_FONT_RANGES) at a few line heights.
//
// The file: "VXSF", u32 version, u32 count of heights; per height u32 line
// height, u32 count of glyphs, then per glyph u32 character, u32 byte count
// and the glyph in the font glyph coding; little-endian, characters rising.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/font_writer.h"

namespace fontw {

inline const uint8_t SAMPLE_FONT_MAGIC[4] = {'V', 'X', 'S', 'F'};
constexpr uint32_t SAMPLE_FONT_VERSION = 1;

struct SampleRange {
    uint32_t first, last;
};
// What the generator renders: printable ASCII and Latin-1; CJK symbols and
// punctuation, kana; the first ideographs; the first Hangul syllables; the
// full-width forms.
inline const SampleRange SAMPLE_FONT_RANGES[] = {
    {0x21, 0x7E}, {0xA0, 0xFF}, {0x3000, 0x30FF}, {0x4E00, 0x4E3F}, {0xAC00, 0xAC3F}, {0xFF01, 0xFF5E},
};

// Coded glyphs by line height and character.
using SampleGlyphs = std::map<uint32_t, std::map<uint32_t, Bytes>>;

// Reads the sample font file; false (with nothing read) when it is not whole.
inline bool ParseSampleFont(const Bytes &file, SampleGlyphs *out) {
    size_t at = 0;
    auto get32 = [&](uint32_t *v) {
        if (file.size() - at < 4)
            return false;
        *v = (uint32_t)file[at] | (uint32_t)file[at + 1] << 8 | (uint32_t)file[at + 2] << 16 |
             (uint32_t)file[at + 3] << 24;
        at += 4;
        return true;
    };
    SampleGlyphs glyphs;
    uint32_t version = 0, heights = 0;
    if (file.size() < 4 || std::memcmp(file.data(), SAMPLE_FONT_MAGIC, 4) != 0)
        return false;
    at = 4;
    if (!get32(&version) || version != SAMPLE_FONT_VERSION || !get32(&heights))
        return false;
    for (uint32_t h = 0; h < heights; ++h) {
        uint32_t height = 0, count = 0;
        if (!get32(&height) || !get32(&count))
            return false;
        std::map<uint32_t, Bytes> &chars = glyphs[height];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t ch = 0, bytes = 0;
            if (!get32(&ch) || !get32(&bytes) || bytes == 0 || file.size() - at < bytes)
                return false;
            chars[ch].assign(file.begin() + (std::ptrdiff_t)at, file.begin() + (std::ptrdiff_t)(at + bytes));
            at += bytes;
        }
    }
    if (at != file.size())
        return false;
    *out = std::move(glyphs);
    return true;
}

#ifdef VX_SAMPLE_FONT
// The committed sample font, read once; empty when the file is missing or
// damaged.
inline const SampleGlyphs &SampleFont() {
    static const SampleGlyphs glyphs = [] {
        SampleGlyphs parsed;
        Bytes file;
        if (FILE *f = std::fopen(VX_SAMPLE_FONT, "rb")) {
            uint8_t buffer[65536];
            for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
                file.insert(file.end(), buffer, buffer + n);
            std::fclose(f);
        }
        if (!ParseSampleFont(file, &parsed))
            std::fprintf(stderr, "sample font: %s is missing or damaged\n", VX_SAMPLE_FONT);
        return parsed;
    }();
    return glyphs;
}

// The range file of characters first .. termChar - 1 in the sample font at a
// line height it holds; characters it lacks get the writer's outlined box.
// Empty when the font does not hold that height.
inline Bytes SampleRangeFile(uint32_t first, uint32_t termChar, uint32_t height) {
    Bytes out;
    const auto chars = SampleFont().find(height);
    if (chars == SampleFont().end())
        return out;
    for (uint32_t ch = first; ch < termChar; ++ch) {
        const auto glyph = chars->second.find(ch);
        const Bytes coded = glyph != chars->second.end() ? glyph->second : EncodeAll({MakeGlyph(ch, height)});
        out.insert(out.end(), coded.begin(), coded.end());
    }
    return out;
}
#endif

} // namespace fontw
