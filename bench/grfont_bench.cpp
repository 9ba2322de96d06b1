// Fonts: glyphs laid out per second (measuring and placement) and text models
// built per second (glyphs rendered into page bands and turned into a model)
// for a page of mixed text: Latin with a few East Asian box glyphs, drawn in
// the built-in font. One page and ten pages show how the cost grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/gr/grfont.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtext.h"
#include "tests/support/font_writer.h"

namespace {

constexpr u32 PAGE_LINES = 40;
constexpr FntRect NO_CLIP = {-1e6f, -1e6f, 1e6f, 1e6f};

// The built-in font with a range of box glyphs at U+4E00..U+4E07.
HGrFont MixedFont() {
    static const fontw::Bytes boxes = fontw::RangeFile(0x4E00, 0x4E08, 21);
    HGrFont font = GrFontCreateDefault();
    if (!IGrFontAddEmbeddedRange(IGrFontFromHandle(font), 0x4E00, boxes.data(), (u32)boxes.size()))
        abort();
    return font;
}

// `pages` pages of lines of about 60 characters, every line different.
std::vector<std::u16string> Lines(u32 pages) {
    static const char16_t *const words[] = {u"The",   u"quick", u"brown", u"fox",     u"jumps",  u"over",
                                            u"lazy",  u"dogs;", u"Gold:", u"1,250",   u"(west)", u"gate!",
                                            u"Mira's", u"ship", u"sails", u"\x4E00\x4E01\x4E02", u"\x4E03\x4E04"};
    const u32 wordCount = sizeof(words) / sizeof(words[0]);
    std::vector<std::u16string> lines;
    u32 w = 0;
    for (u32 i = 0; i < pages * PAGE_LINES; ++i) {
        std::u16string line;
        while (line.size() < 60) {
            if (!line.empty())
                line += u' ';
            line += words[w % wordCount];
            w = w * 7 + 3 + i;
        }
        lines.push_back(line);
    }
    return lines;
}

i64 GlyphCount(const std::vector<std::u16string> &lines) {
    i64 n = 0;
    for (const std::u16string &l : lines)
        n += (i64)l.size();
    return n;
}

void BM_GrFontLayout(benchmark::State &state) {
    HGrFont font = MixedFont();
    const std::vector<std::u16string> lines = Lines((u32)state.range(0));
    // Glyphs placed: what fits a 600-unit column, as a wrapping text box asks.
    i64 glyphs = 0;
    for (auto _ : state) {
        glyphs = 0;
        for (const std::u16string &l : lines) {
            u32 chars = 0;
            float width = 0;
            GrFontMeasureText(font, l.c_str(), (u32)l.size(), 600.0f, 16.0f, 0, &chars, &width);
            benchmark::DoNotOptimize(width);
            glyphs += chars;
        }
    }
    state.SetItemsProcessed(state.iterations() * glyphs);
    state.SetComplexityN(glyphs);
    GrFontRelease(font);
}
BENCHMARK(BM_GrFontLayout)->Arg(1)->Arg(10)->Complexity(benchmark::oN);

void BM_GrFontBuildModel(benchmark::State &state) {
    HGrFont font = MixedFont();
    const std::vector<std::u16string> lines = Lines((u32)state.range(0));
    std::vector<HGrModel> models(lines.size());
    for (auto _ : state) {
        float y = 0;
        for (u32 i = 0; i < lines.size(); ++i, y += 20.0f)
            models[i] = GrFontBuildModel(font, lines[i].c_str(), (u32)lines[i].size(), 16.0f, {0, y, 0}, NO_CLIP,
                                         0xFFFFFFFF, 0);
        // The page's models live together, as a shown page's do, then go.
        for (HGrModel m : models)
            GrModelRelease(m);
    }
    const i64 glyphs = GlyphCount(lines);
    state.SetItemsProcessed(state.iterations() * glyphs);
    state.SetComplexityN(glyphs);
    state.counters["models/s"] = benchmark::Counter((double)state.iterations() * (double)lines.size(),
                                                    benchmark::Counter::kIsRate);
    GrFontRelease(font);
}
BENCHMARK(BM_GrFontBuildModel)->Arg(1)->Arg(10)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

} // namespace
