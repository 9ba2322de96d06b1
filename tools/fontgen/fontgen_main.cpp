// vx-fontgen: makes the sample font of the tests (tests/support/sample_font.h
// reads it) from outline fonts through FreeType. Only regenerating the file
// needs this program and FreeType; the tests read the committed file.
//
//   vx-fontgen OUT --heights 12[,18...] LATIN_FONT [EAST_ASIAN_FONT]
//
// Each line height gets every character of the sample: printable ASCII,
// Latin-1, CJK symbols and punctuation, kana, a few ideographs and Hangul
// syllables, and the full-width forms. A character comes from the first font
// that has it; one that neither has is left out (the reader gives a box).
// Glyphs are rendered anti-aliased with FreeType's own hinting in both
// directions (stems on whole pixels, readable at small sizes) on a common
// baseline, cut to the line, and coded with the test font writer.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/font_writer.h"
#include "tests/support/sample_font.h"

namespace {

struct Face {
    FT_Face face = nullptr;
    int baseline = 0; // rows from the top of the line to the baseline
};

// The largest pixel size at which the font's ascent and descent fit in the
// line; its baseline. False when not even 4 pixels fit.
bool Size(FT_Face face, uint32_t height, int *baseline) {
    for (uint32_t ppem = height; ppem >= 4; --ppem) {
        if (FT_Set_Pixel_Sizes(face, 0, ppem))
            return false;
        const long ascent = (face->size->metrics.ascender + 63) >> 6;
        const long descent = (-face->size->metrics.descender + 63) >> 6;
        if (ascent + descent <= (long)height) {
            *baseline = (int)ascent;
            return true;
        }
    }
    return false;
}

// The coverage as the nearest level the glyph coding keeps (the coder
// itself gives a faint pixel the faintest level it has, too dark a fringe).
uint8_t NearestLevel(uint8_t p) {
    uint8_t best = 0;
    for (uint8_t level : fontw::LEVELS)
        if (std::abs((int)level - p) < std::abs((int)best - p))
            best = level;
    return best;
}

// The glyph of ch in `face` for a line of `height` rows whose baseline lies
// `baseline` rows down: as wide as its advance (or its ink, if that reaches
// further), ink above the line or below it cut off.
bool Render(FT_Face face, uint32_t ch, uint32_t height, int baseline, fontw::Glyph *out) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL))
        return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows)
        return false;
    const int left = slot->bitmap_left > 0 ? slot->bitmap_left : 0;
    const int advance = (int)((slot->advance.x + 32) >> 6);
    int width = left + (int)bitmap.width;
    if (width < advance)
        width = advance;
    if (width < 1)
        width = 1;
    int top = baseline - slot->bitmap_top, firstRow = 0, rows = (int)bitmap.rows;
    if (top < 0) {
        firstRow = -top;
        top = 0;
    }
    if (top + rows - firstRow > (int)height)
        rows = (int)height - top + firstRow;
    fontw::Glyph g;
    if (rows <= firstRow) { // no ink: one blank row of the advance
        g.top = 0;
        g.width = (uint32_t)width;
        g.height = 1;
        g.pixels.assign(g.width, 0);
        *out = g;
        return true;
    }
    g.top = (uint32_t)top;
    g.width = (uint32_t)width;
    g.height = (uint32_t)(rows - firstRow);
    g.pixels.assign((size_t)g.width * g.height, 0);
    for (int y = firstRow; y < rows; ++y)
        for (unsigned x = 0; x < bitmap.width; ++x)
            g.pixels[(size_t)(y - firstRow) * g.width + left + x] =
                NearestLevel(bitmap.buffer[y * bitmap.pitch + (int)x]);
    *out = g;
    return true;
}

void Put32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

int Usage() {
    fprintf(stderr, "usage: vx-fontgen OUT --heights H[,H...] LATIN_FONT [EAST_ASIAN_FONT]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5 || strcmp(argv[2], "--heights") != 0)
        return Usage();
    std::vector<uint32_t> heights;
    for (const char *p = argv[3]; *p;) {
        char *end = nullptr;
        const unsigned long h = strtoul(p, &end, 10);
        if (end == p || h < 8 || h > 128)
            return Usage();
        heights.push_back((uint32_t)h);
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return Usage();
    }
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        fprintf(stderr, "vx-fontgen: FreeType does not start\n");
        return 1;
    }
    std::vector<Face> faces;
    for (int i = 4; i < argc; ++i) {
        Face f;
        if (FT_New_Face(library, argv[i], 0, &f.face)) {
            fprintf(stderr, "vx-fontgen: cannot read the font %s\n", argv[i]);
            return 1;
        }
        faces.push_back(f);
    }

    std::vector<uint8_t> file(fontw::SAMPLE_FONT_MAGIC, fontw::SAMPLE_FONT_MAGIC + 4);
    Put32(&file, fontw::SAMPLE_FONT_VERSION);
    Put32(&file, (uint32_t)heights.size());
    for (uint32_t height : heights) {
        for (Face &f : faces)
            if (!Size(f.face, height, &f.baseline)) {
                fprintf(stderr, "vx-fontgen: a font does not fit a line of %u rows\n", height);
                return 1;
            }
        // East Asian glyphs stand on the Latin font's baseline.
        for (size_t i = 1; i < faces.size(); ++i)
            faces[i].baseline = faces[0].baseline;
        std::vector<uint8_t> glyphs;
        uint32_t count = 0, missing = 0;
        for (const fontw::SampleRange &range : fontw::SAMPLE_FONT_RANGES) {
            for (uint32_t ch = range.first; ch <= range.last; ++ch) {
                fontw::Glyph g;
                bool made = false;
                for (Face &f : faces)
                    if (FT_Get_Char_Index(f.face, ch)) {
                        made = Render(f.face, ch, height, f.baseline, &g);
                        break;
                    }
                if (!made) {
                    ++missing;
                    continue;
                }
                const fontw::Bytes coded = fontw::EncodeAll({g});
                Put32(&glyphs, ch);
                Put32(&glyphs, (uint32_t)coded.size());
                glyphs.insert(glyphs.end(), coded.begin(), coded.end());
                ++count;
            }
        }
        Put32(&file, height);
        Put32(&file, count);
        file.insert(file.end(), glyphs.begin(), glyphs.end());
        printf("height %u: %u glyphs, %u characters in no font\n", height, count, missing);
    }
    FILE *out = fopen(argv[1], "wb");
    if (!out || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
        fprintf(stderr, "vx-fontgen: cannot write %s\n", argv[1]);
        return 1;
    }
    for (Face &f : faces)
        FT_Done_Face(f.face);
    FT_Done_FreeType(library);
    return 0;
}
