// Fonts: sets of character ranges, each backed by a range file of coded
// glyphs that is loaded on first use and dropped after a long idle time, plus
// the levels that colouring needs and the placement of glyphs along a line
// (kerning driven by the ink profile of letters) used to measure text.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/gr/grglyph.h"

HANDLE_DECLARE(HGrFont);

struct GrFontMetrics {
    u32 maxWidth; // the widest glyph
    u32 height;   // the line height; every glyph lies within it
};

// Performance counter of the texture sheets the font pages hold, added at
// every end of frame.
constexpr u32 GR_COUNTER_FONT_PAGES = 3;

// Text flags, shared with the text builder.
constexpr u32 GR_TEXT_BOLD = 0x1;
constexpr u32 GR_TEXT_HOTKEY = 0x2;
constexpr u32 GR_TEXT_STRIKE = 0x80;
constexpr u32 GR_TEXT_UNDERLINE = 0x100;

// Font analysis flags.
constexpr u32 FNT_FLAG_L0 = 0x1;
constexpr u32 FNT_FLAG_L1 = 0x2;
constexpr u32 FNT_FLAG_L2 = 0x4;
constexpr u32 FNT_FLAG_L3 = 0x8;
constexpr u32 FNT_FLAG_SPACING = 0x10;
constexpr u32 FNT_FLAG_SPACE_WIDTH = 0x20;

// Range states.
enum : u32 {
    FNT_RANGE_LOADED = 0,
    FNT_RANGE_FAILED = 1,
    FNT_RANGE_NOT_LOADED = 2,
    FNT_RANGE_BUILT_IN = 3,
    FNT_RANGE_RELEASED = 4,
};

// Idle time after which a loaded range may be released.
constexpr u32 FNT_RANGE_IDLE_MS = 300000;

struct FntRange {
    u32 state;
    CArray<char16_t> fileName; // terminated
    u32 first;
    u32 lastUse; // font clock at the last lookup that touched the range
    u32 termChar; // one past the last character
    CArray<u8> data;
    CFntHash glyphs;

    bool Covers(u32 ch) const { return ch >= first && ch < termChar; }
};

class CIGrFont : public CRefObject {
public:
    CIGrFont();
    ~CIGrFont() override;

    u32 m_dirty = 1;
    FntRange *m_current = nullptr;
    FntRange *m_previous = nullptr;
    u32 m_maxWidth = 0;
    u32 m_height = 0;
    u32 m_flags = 0;
    u8 m_levels[4] = {0, 255, 255, 255};
    u32 m_spacing = 0;
    u32 m_spaceWidth = 0;
    u32 m_threshold = 0; // coverage from which a pixel counts as ink
    CArray<FntRange *> m_ranges{4};
    class CGrFontPageCache *m_pageCache;
};

// Pen and one right edge per quarter of the line height, in pixels.
struct FntAdvance {
    u32 pen;
    u32 edge[4];
};

HGrFont GrFontCreate(bool analyse, const GrFontMetrics &metrics);
// The built-in font: metrics {18, 21}, one built-in range from '!'.
HGrFont GrFontCreateDefault();
void GrFontRelease(HGrFont font);
void GrFontAddRange(HGrFont font, u32 first, u32 termChar, const char16_t *fileName);
void GrFontGetMetrics(GrFontMetrics *metrics, HGrFont font);
// Measures text drawn at `height` (caller's units) up to `maxWidth`; chars
// receives the characters consumed and width the measured width.
void GrFontMeasureText(HGrFont font, const char16_t *text, u32 length, float maxWidth, float height, u32 flags,
                       u32 *chars, float *width);
// Releases ranges idle for more than FNT_RANGE_IDLE_MS.
void GrFontReleaseIdleRanges();
// The font caches' trim when the client leaves a game: the idle ranges go,
// and so do the glyph-page sheets no text has used for as long.
void GrFontTrimCaches();
// The per-frame bookkeeping: the build-rate watch and the font clock.
void GrFontEndFrame();

CIGrFont *IGrFontFromHandle(HGrFont font);
FntGlyph *IGrFontFindGlyph(CIGrFont *font, u32 ch);
void IGrFontLoadRange(CIGrFont *font, FntRange *range);
// Adds a range of compiled-in glyph data; false (nothing added) when the
// data is not a valid range for this font.
bool IGrFontAddEmbeddedRange(CIGrFont *font, u32 first, const u8 *data, u32 size);
void IGrFontClean(CIGrFont *font);
void IGrFontMeasure(CIGrFont *font, GrFontMetrics *size, const char16_t *text, const char16_t *end,
                    u32 maxWidthPixels, u32 flags, u32 *count);
// Parses a range's coded glyphs into its table: every glyph must lie inside
// the data and within a line of fontHeight rows, and there may be at most
// maxGlyphs of them. Returns the glyph count, or -1 when the data is bad.
i32 IGrFontParseRange(const u8 *data, u32 bytes, u32 rangeIndex, u32 first, u32 maxGlyphs, u32 fontHeight,
                      CFntHash *table);
// The range data and glyph metrics of a looked-up glyph.
const FntRange *IGrFontGlyphRange(const CIGrFont *font, const FntGlyph *glyph);

u32 FntAdvancePlace(FntAdvance *s, const FntGlyph &m, u32 gap, u32 first);
u32 FntAdvanceAdvance(FntAdvance *s, const FntGlyph &m, u32 gap);
u32 FntAdvanceSpace(FntAdvance *s, u32 spaceWidth);

// Counts one text model build for the build-rate watch.
void IGrFontNoteBuildModel();
// The font clock: the time of the last GrFontEndFrame.
u32 IGrFontGetClock();
// The text builder's count of glyph-page texture sheets, read at every end
// of frame (none until one is installed).
void IGrFontSetPageSheetCounter(u32 (*count)());
