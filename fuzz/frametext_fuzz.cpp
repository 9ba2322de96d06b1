// Frame text layout of arbitrary text (decoded server text reaches it: chat,
// names, mail) in arbitrary rectangles with the built-in font: the lines
// follow one another through the text, each draws no more than it consumes,
// the consumed total is what is reported and never past the text's end, the
// line count stays within the bound, and line rectangles lie inside the
// bounds.
//
// Input: byte 0 alignment flags, byte 1 font flags, bytes 2..9 the
// rectangle as four signed 16-bit numbers in quarter units, bytes 10..13
// the cursor (two signed 16-bit numbers, used when bit 7 of byte 0 is set),
// then UTF-16 text.
#include <cstdint>
#include <string>

#include "base/rtl/prop.h"
#include "engine/frame/frametext.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_TEXT = 4096;

fuzz::Bytes Input(uint8_t align, uint8_t flags, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t cx,
                  int16_t cy, const std::u16string &text) {
    fuzz::Bytes out = {align, flags};
    for (int16_t v : {x0, y0, x1, y1, cx, cy}) {
        out.push_back((uint8_t)(v & 0xFF));
        out.push_back((uint8_t)((uint16_t)v >> 8));
    }
    for (char16_t c : text) {
        out.push_back((uint8_t)(c & 0xFF));
        out.push_back((uint8_t)(c >> 8));
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "wrap", Input(0, 0, 0, 0, 400, 400, 0, 0, u"Hello world, a few words to wrap\nand a line"));
    fuzz::WriteSeed(dir, "cjk_centre",
                    Input(0x05, 0x09, 0, 0, 240, 800, 0, 0, u"\u4E00\u4E01\u3001\u300C\u4E02\u3041\uFF08a\u3002"));
    fuzz::WriteSeed(dir, "cursor_right", Input(0x82, 0x40, -40, -40, 300, 100, 60, -80, u"continued run  \n\n x"));
    fuzz::WriteSeed(dir, "single", Input(0x18, 0x10, 10, 10, 30, 20, 0, 0, u"one\nline only"));
}

// The interactive context and the built-in font for one input; both go
// before the next, so nothing is left for the exit-time checks.
class CRun {
public:
    CRun() : m_context(PropContextCreate(PROP_CONTEXT_INTERACTIVE)) {
        PropContextSet(m_context);
        m_font = GrFontCreateDefault();
    }
    ~CRun() {
        GrFontRelease(m_font);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    HGrFont Font() const { return m_font; }

private:
    PropContext *m_context;
    HGrFont m_font;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    const CRun run;
    fuzz::Reader reader(data, size);
    const u32 align = reader.Byte();
    const u32 fontFlags = reader.Byte();
    float r[6];
    for (float &v : r)
        v = (float)(int16_t)reader.Number(2) / 4;
    std::u16string text;
    while (reader.Left() >= 2 && text.size() < MAX_TEXT)
        text += (char16_t)reader.Number(2);
    u32 length = 0;
    while (length < text.size() && text[length])
        ++length;

    const MathRect rect = {r[0], r[1], r[2], r[3]};
    FrameTextCursor cursor = {r[4] < 0 ? -r[4] : r[4], r[5] > 0 ? -r[5] : r[5]};
    const bool useCursor = (align & 0x80) != 0;
    // A cursor below an upside-down rectangle is the caller's error.
    if (useCursor && (rect.y1 < rect.y0 || rect.x1 < rect.x0))
        return 0;
    CArray<FrameTextLine> lines;
    float bounds[4];
    u32 chars = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS, bounds,
                              &chars, &lines, &cursor};
    if (useCursor)
        params.flags |= FRAME_TEXT_PARAM_CURSOR;
    const FrameTextFont font = {run.Font(), 14.0f, 0, 0xFFFFFFFF};
    IFrameTextLayout(font, 1.0f, text.c_str(), (u32)text.size(), rect, align & 0x1F, fontFlags, 0, &params, nullptr);

    FUZZ_CHECK(lines.Count() <= FRAME_TEXT_MAX_LINES);
    FUZZ_CHECK(!(align & FRAME_TEXT_SINGLE_LINE) || lines.Count() <= 1);
    u32 at = 0;
    for (const FrameTextLine &line : lines) {
        FUZZ_CHECK(line.text == text.c_str() + at);
        FUZZ_CHECK(line.drawnChars <= line.advanceChars);
        at += line.advanceChars;
        FUZZ_CHECK(at <= length);
        FUZZ_CHECK(line.rect[0] <= line.rect[2] && line.rect[1] <= line.rect[3]);
        FUZZ_CHECK(line.rect[0] >= bounds[0] && line.rect[2] <= bounds[2]);
        FUZZ_CHECK(line.rect[1] >= bounds[1] && line.rect[3] <= bounds[3]);
    }
    FUZZ_CHECK(at == chars);
    return 0;
}
