// Fonts, glyph lookup, level analysis, placement and measuring.
#include "engine/gr/grfont.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grfontramp.h"
#include "engine/gr/grint.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtext.h"

namespace {

// Keeps fonts as lists of character ranges and measures text with them. A lookup picks the range
// covering a character, loads its file if needed and stamps it with the font clock; a successful
// load marks the font dirty. Before measuring goes on, a dirty font is cleaned: levels and ink
// threshold are derived first, then the glyph profiles that depend on them. Measuring then feeds
// glyphs one by one through the place and advance steps, which share a pen and four right edges.
// The end of each frame moves the clock, against which idle ranges are released.
struct FontModule {
    CArray<CIGrFont *> fonts{16};
    u32 clock = 0;
    u32 buildCalls = 0;
    u32 score = 0;
    u32 streak = 0;
};

FontModule &Module() {
    static FontModule module;
    return module;
}

u32 Max(u32 a, u32 b) {
    return a > b ? a : b;
}

u32 Min(u32 a, u32 b) {
    return a < b ? a : b;
}

bool IsLetter(u32 ch) {
    return (ch >= 0x41 && ch <= 0x5A) || (ch >= 0x61 && ch <= 0x7A) || (ch >= 0xC0 && ch <= 0x17F);
}

void FreeRange(FntRange *range) {
    range->glyphs.Clear();
    ArrayClear(range->data);
    ArrayClear(range->fileName);
    delete range;
}

// The index found here is stored in each parsed glyph, and IGrFontGlyphRange uses it to get back
// to the range, so a range must keep its position in m_ranges.
u32 RangeIndex(const CIGrFont *font, const FntRange *range) {
    for (u32 i = 0; i < font->m_ranges.Count(); ++i)
        if (font->m_ranges[i] == range)
            return i;
    ASSERT(!"range of the font");
    return 0;
}

// The ink profile of one glyph.
void ComputeMetrics(const CIGrFont *font, const FntRange &range, FntGlyph *glyph, u32 ch) {
    const u32 bytes = range.data.Count();
    CFntRle rle;
    if (!rle.Init(range.data.begin() + glyph->offset, range.data.begin() + bytes))
        return;
    if (!IsLetter(ch)) {
        for (u32 q = 0; q < 4; ++q) {
            glyph->left[q] = 0;
            glyph->width[q] = rle.m_width;
        }
        glyph->profiled = 0;
        return;
    }
    u32 lo[4], hi[4];
    for (u32 q = 0; q < 4; ++q) {
        // The lo value doubles as the mark of a quarter without ink; such a quarter ends with
        // width 0, which FntAdvancePlace skips.
        lo[q] = 0xFFFFFFFF;
        hi[q] = 0;
    }
    for (u32 r = 0; r < rle.m_height; ++r) {
        // Glyphs past the line height are rejected at load.
        const u32 q = (rle.m_top + r) * 4 / font->m_height;
        ASSERT(q < 4);
        for (u32 i = 0; i < rle.m_width; ++i) {
            u8 value = 0;
            rle.NextPixel(&value);
            if (value >= font->m_threshold) {
                lo[q] = Min(lo[q], i);
                hi[q] = Max(hi[q], i);
            }
        }
    }
    for (u32 q = 0; q < 4; ++q) {
        glyph->left[q] = lo[q] == 0xFFFFFFFF ? 0 : lo[q];
        glyph->width[q] = lo[q] == 0xFFFFFFFF ? 0 : hi[q] - lo[q] + 1;
    }
    glyph->profiled = 1;
}

// The failed state is final for the range: IGrFontLoadRange returns early on it, so a bad file is
// reported once and not reopened at each lookup.
void LoadFailed(FntRange *range, const char *message) {
    LogMsg(2, message, range->first, range->termChar);
    range->glyphs.Clear();
    ArrayClear(range->data);
    range->state = FNT_RANGE_FAILED;
}

u32 g_noSheets() {
    return 0;
}

// Starts at a function returning 0, so GrFontEndFrame can call through the pointer without a null
// test.
u32 (*g_pageSheetCount)() = g_noSheets;

} // namespace

CIGrFont::CIGrFont() : m_pageCache(IGrFontPageCacheAcquire()) {
    ArrayAdd(Module().fonts, this);
}

CIGrFont::~CIGrFont() {
    ASSERT(!m_refCount);
    // Drops the ramps of all fonts, not just this one; FntColorGet builds them again on demand.
    FntColorAge(1);
    IGrFontPageCacheRelease(m_pageCache);
    CArray<CIGrFont *> &fonts = Module().fonts;
    for (u32 i = 0; i < fonts.Count(); ++i)
        if (fonts[i] == this) {
            // The last entry fills the hole, so the list does not keep creation order.
            fonts[i] = fonts[fonts.Count() - 1];
            ArrayTruncate(fonts, fonts.Count() - 1);
            break;
        }
    for (FntRange *range : m_ranges)
        FreeRange(range);
    ArrayClear(m_ranges);
}

HGrFont GrFontCreate(bool analyse, const GrFontMetrics &metrics) {
    ASSERT(PropIsInteractive());
    ASSERT(metrics.height);
    CIGrFont *font = new CIGrFont();
    font->m_maxWidth = metrics.maxWidth;
    font->m_height = metrics.height;
    // An analysed font has every flag set, so IGrFontClean derives its levels from the glyph data.
    // Otherwise the levels stay at the class defaults and only the spacing and space width are
    // computed.
    if (analyse) {
        font->m_flags = 0xFFFFFFFF;
        font->m_levels[0] = 0;
        font->m_levels[1] = 0;
        font->m_levels[2] = 255;
        font->m_levels[3] = 0;
    } else {
        font->m_flags = FNT_FLAG_SPACING | FNT_FLAG_SPACE_WIDTH;
    }
    return (HGrFont)HandleCreate(font, "HGrFont", GR_KEY_FONT, nullptr, nullptr);
}

void GrFontRelease(HGrFont font) {
    HandleRelease(font);
}

CIGrFont *IGrFontFromHandle(HGrFont font) {
    return static_cast<CIGrFont *>(HandleFind(font, GR_KEY_FONT));
}

// Only records the file name and the character bounds; the file is opened when IGrFontFindGlyph
// first hits the range. termChar is exclusive, so 0x10000 is the highest value that 16-bit text
// can need.
void GrFontAddRange(HGrFont font, u32 first, u32 termChar, const char16_t *fileName) {
    CIGrFont *fontPtr = IGrFontFromHandle(font);
    ASSERT(fontPtr);
    ASSERT(fileName && first < termChar && termChar <= 0x10000);
    FntRange *range = new FntRange();
    range->state = FNT_RANGE_NOT_LOADED;
    ArrayAssign(range->fileName, fileName, StrLen(fileName) + 1);
    range->first = first;
    range->termChar = termChar;
    range->lastUse = Module().clock;
    range->glyphs.SetSize(termChar - first + 1);
    ArrayAdd(fontPtr->m_ranges, range);
    // Forgets the two remembered ranges so that the next lookup searches the whole list, where the
    // earliest added range wins.
    fontPtr->m_current = nullptr;
    fontPtr->m_previous = nullptr;
}

void GrFontGetMetrics(GrFontMetrics *metrics, HGrFont font) {
    CIGrFont *fontPtr = IGrFontFromHandle(font);
    ASSERT(fontPtr);
    metrics->maxWidth = fontPtr->m_maxWidth;
    metrics->height = fontPtr->m_height;
}

// Glyphs lie back to back, and the nth one belongs to character first + n. With a null table this
// is a pure check and count. After -1 the table may already hold the glyphs before the bad one, so
// the caller has to clear it.
i32 IGrFontParseRange(const u8 *data, u32 bytes, u32 rangeIndex, u32 first, u32 maxGlyphs, u32 fontHeight,
                      CFntHash *table) {
    u32 offset = 0, count = 0;
    while (offset < bytes) {
        // Data left over once the range is full is an error: a range from 0x21 to 0x24 takes three
        // glyphs, and a fourth makes it fail.
        if (count >= maxGlyphs)
            return -1;
        FntGlyph prototype;
        const u32 length = FntGlyphParse(data, bytes, offset, rangeIndex, &prototype);
        if (!length)
            return -1;
        // The ink profile has four quarters of the line: a glyph reaching
        // below the line would index past them.
        CFntRle rle;
        rle.Init(data + offset, data + bytes);
        if (rle.m_top + rle.m_height > fontHeight)
            return -1;
        if (table)
            table->Insert(first + count, prototype);
        offset += length;
        ++count;
    }
    return (i32)count;
}

void IGrFontLoadRange(CIGrFont *font, FntRange *range) {
    const u32 clock = Module().clock;
    // Stamped before the state test, so lookups in loaded ranges also push back their idle
    // release.
    range->lastUse = clock;
    if (range->state != FNT_RANGE_NOT_LOADED && range->state != FNT_RANGE_RELEASED)
        return;
    u32 error = 0;
    HFile file = FileOpen(range->fileName.begin(), FILE_OPEN_READ, &error);
    if (!file) {
        LoadFailed(range, "Failed to load font range 0x%x - 0x%x");
        return;
    }
    u32 bytes = 0;
    bool corrupt = false;
    const void *contents = FileLock(file, &bytes, &corrupt);
    // The bytes are stored in the range because glyph offsets refer to this array long after the
    // file is closed.
    if (contents && !corrupt)
        ArrayAssign(range->data, (const u8 *)contents, bytes);
    // A corrupt file can still have been locked, so the unlock depends on the contents alone.
    if (contents)
        FileUnlock(file, contents);
    FileClose(file);
    if (!contents || corrupt) {
        LoadFailed(range, "Failed to load font range 0x%x - 0x%x");
        return;
    }
    range->glyphs.Clear();
    if (IGrFontParseRange(range->data.begin(), range->data.Count(), RangeIndex(font, range), range->first,
                          range->termChar - range->first, font->m_height, &range->glyphs) < 0) {
        LoadFailed(range, "Font range 0x%x - 0x%x is corrupt");
        return;
    }
    // New glyphs may shift the levels and have no ink profile yet; the flag makes the measuring
    // code run IGrFontClean before it uses them.
    font->m_dirty = 1;
    range->state = FNT_RANGE_LOADED;
}

// Parses twice: the first pass checks and counts without touching the font, so bad or empty data
// adds nothing; the second fills the table. The count sets the end of the range: 94 glyphs from
// 0x21 give termChar 0x7F.
bool IGrFontAddEmbeddedRange(CIGrFont *font, u32 first, const u8 *data, u32 size) {
    ASSERT(font && data && first);
    const i32 count = IGrFontParseRange(data, size, font->m_ranges.Count(), first, 0x10000 - first, font->m_height,
                                        nullptr);
    if (count <= 0)
        return false;
    FntRange *range = new FntRange();
    // This state keeps the range out of both file loading and idle release, since there is no file
    // to read it back from.
    range->state = FNT_RANGE_BUILT_IN;
    ArrayAssign(range->fileName, u"", 1);
    range->first = first;
    range->termChar = first + (u32)count;
    range->lastUse = Module().clock;
    ArrayAssign(range->data, data, size);
    range->glyphs.SetSize(range->termChar - first + 1);
    // The current count is the index the range receives from the ArrayAdd below, so no other range
    // may be added in between.
    IGrFontParseRange(data, size, font->m_ranges.Count(), first, (u32)count, font->m_height, &range->glyphs);
    ArrayAdd(font->m_ranges, range);
    font->m_current = nullptr;
    font->m_previous = nullptr;
    font->m_dirty = 1;
    return true;
}

// Returns null for a space, an uncovered character or a range that failed to load; IGrFontMeasure
// treats all of these as a space. The glyph belongs to the range's table and is gone once the
// range is released.
FntGlyph *IGrFontFindGlyph(CIGrFont *font, u32 ch) {
    if (ch == 32)
        return nullptr;
    FntRange *range = nullptr;
    if (font->m_current && font->m_current->Covers(ch)) {
        range = font->m_current;
    } else if (font->m_previous && font->m_previous->Covers(ch)) {
        // Swapping the two remembered ranges lets text that alternates between two of them avoid
        // the list search.
        range = font->m_previous;
        font->m_previous = font->m_current;
        font->m_current = range;
    } else {
        for (FntRange *candidate : font->m_ranges)
            if (candidate->Covers(ch)) {
                range = candidate;
                break;
            }
        if (!range)
            return nullptr;
        font->m_previous = font->m_current;
        font->m_current = range;
    }
    // Needed on remembered ranges too, since one may have been released in the meantime and its
    // last use must be updated.
    IGrFontLoadRange(font, range);
    return range->glyphs.Find(ch);
}

const FntRange *IGrFontGlyphRange(const CIGrFont *font, const FntGlyph *glyph) {
    return font->m_ranges[glyph->rangeIndex];
}

// Recomputes everything derived from the glyph data. The threshold must be set before the
// profiles, because ComputeMetrics compares pixels against it.
void IGrFontClean(CIGrFont *font) {
    ASSERT(font->m_dirty);
    font->m_dirty = 0;
    u8 *L = font->m_levels;
    const u32 flags = font->m_flags;
    // The seeds suit the loop below: L[2] ends as the minimum over the ranges, L[1] and L[3] as
    // maxima, so a single set of levels serves the whole font.
    if (flags & (FNT_FLAG_L0 | FNT_FLAG_L1 | FNT_FLAG_L2 | FNT_FLAG_L3)) {
        if (flags & FNT_FLAG_L2)
            L[2] = 255;
        if (flags & FNT_FLAG_L1)
            L[1] = 0;
        if (flags & FNT_FLAG_L3)
            L[3] = 0;
        for (FntRange *range : font->m_ranges) {
            CFntHist hist;
            hist.Build(range->data.begin(), range->data.begin() + range->data.Count());
            if (flags & FNT_FLAG_L2)
                L[2] = (u8)Min(L[2], hist.Mode(hist.Percentile(1, 254, 50), 254));
            // The neighbours of L[2] bound the two searches without including it: 200 gives 199
            // and 201. The tests keep both within 1 to 255 at the extremes.
            const u32 lo = L[2] > 1 ? L[2] - 1u : L[2];
            const u32 hi = L[2] < 255 ? L[2] + 1u : L[2];
            if (flags & FNT_FLAG_L0)
                L[0] = 0;
            if (flags & FNT_FLAG_L1)
                L[1] = (u8)Max(L[1], hist.Percentile(1, lo, 90));
            if (flags & FNT_FLAG_L3)
                L[3] = (u8)Max(L[3], hist.Percentile(hi, 255, 95));
        }
    }
    // Halfway between the two lower levels: 0 and 120 give 60, and the defaults 0 and 255 give
    // 127.
    font->m_threshold = ((u32)L[0] + L[1]) >> 1;
    L[1] = (u8)Max(L[0], L[1]);
    L[3] = (u8)Max(L[2], L[3]);
    // All glyphs are profiled again, not just new ones, because the threshold may have moved.
    for (FntRange *range : font->m_ranges) {
        u32 ch = 0;
        for (FntGlyph *glyph = range->glyphs.Next(nullptr, &ch); glyph; glyph = range->glyphs.Next(glyph, &ch))
            ComputeMetrics(font, *range, glyph, ch);
    }
    // Both divisions round up: a height of 21 gives a spacing of 1 and a space width of 6.
    if (flags & FNT_FLAG_SPACING)
        font->m_spacing = (font->m_height + 23) / 24;
    if (flags & FNT_FLAG_SPACE_WIDTH)
        font->m_spaceWidth = (font->m_height + 3) >> 2;
}

// Finds the pen position at which the glyph's ink clears the ink already placed, quarter by
// quarter. With an edge at 10 and ink starting 2 pixels into the glyph, the pen may stand at 8.
// The quarter needing the most room decides.
u32 FntAdvancePlace(FntAdvance *s, const FntGlyph &m, u32 gap, u32 first) {
    if (m.profiled || first) {
        u32 b = 0;
        for (u32 q = 0; q < 4; ++q) {
            if (!m.width[q])
                continue;
            const u32 c = m.left[q] <= s->edge[q] ? s->edge[q] - m.left[q] : s->edge[q];
            s->pen = Max(s->pen, c);
            b = Max(b, m.left[q] + m.width[q]);
        }
        s->pen += gap;
        // Limits how far a glyph may slide under an overhang: if its ink ends at 9, b is 3, and an
        // edge at 20 in any quarter holds the pen at 17 or more. The comparison keeps the unsigned
        // subtraction from wrapping.
        b /= 3;
        for (u32 q = 0; q < 4; ++q)
            if (s->edge[q] >= b)
                s->pen = Max(s->pen, s->edge[q] - b);
        return s->pen;
    }
    // In IGrFontMeasure this is reached only when the previous glyph was unprofiled too. All four
    // edges are then equal, so the first stands for all.
    s->pen = Max(s->pen, s->edge[0]) + gap;
    return s->pen;
}

// Records the glyph at the pen and returns the rightmost edge. The pen stays at the glyph's left
// side; the edges carry the extent. With pen 8, gap 1, left 2 and width 5, the quarter's edge
// becomes 16.
u32 FntAdvanceAdvance(FntAdvance *s, const FntGlyph &m, u32 gap) {
    s->pen += gap;
    if (m.profiled) {
        u32 result = s->pen;
        for (u32 q = 0; q < 4; ++q) {
            const u32 e = m.width[q] ? s->pen + m.left[q] + m.width[q] : s->pen;
            s->edge[q] = Max(e, s->edge[q] + gap);
            result = Max(result, s->edge[q]);
        }
        return result;
    }
    const u32 value = Max(s->pen + m.width[0], s->edge[0] + gap);
    for (u32 q = 0; q < 4; ++q)
        s->edge[q] = value;
    return value;
}

// Levels all edges, so kerning starts afresh after a space. The result excludes the space itself:
// a rightmost edge of 30 and a space of 6 return 30 and leave the pen at 36.
u32 FntAdvanceSpace(FntAdvance *s, u32 spaceWidth) {
    u32 r = s->pen;
    for (u32 q = 0; q < 4; ++q)
        r = Max(r, s->edge[q]);
    s->pen = r + spaceWidth;
    for (u32 q = 0; q < 4; ++q)
        s->edge[q] = r + spaceWidth;
    return r;
}

void IGrFontMeasure(CIGrFont *font, GrFontMetrics *size, const char16_t *text, const char16_t *end,
                    u32 maxWidthPixels, u32 flags, u32 *count) {
    *count = 0;
    if (font->m_dirty)
        IGrFontClean(font);
    // Stays valid if the font is cleaned again inside the loop, since the spacing depends only on
    // the line height.
    const u32 gap = font->m_spacing + ((flags & GR_TEXT_BOLD) ? 1 : 0);
    FntAdvance s = {};
    u32 first = 1, width = 0;
    bool marker = false;
    for (const char16_t *p = text; p != end && *p; ++p) {
        // The first underscore is counted but takes no width; a second one right after it is
        // measured as a character. So "a__b" counts four characters and measures three.
        if ((flags & GR_TEXT_HOTKEY) && *p == u'_' && !marker) {
            marker = true;
            ++*count;
            continue;
        }
        marker = false;
        u32 newWidth;
        const FntGlyph *glyph = IGrFontFindGlyph(font, *p);
        // The lookup may just have loaded a range, and the glyph's profile must be there before it
        // is placed.
        if (font->m_dirty)
            IGrFontClean(font);
        if (glyph) {
            FntAdvancePlace(&s, *glyph, glyph->profiled && !first ? gap : 0, first);
            newWidth = FntAdvanceAdvance(&s, *glyph, glyph->profiled ? gap : (flags & GR_TEXT_BOLD) ? 1 : 0);
            // After a letter this is 1, which sends even an unprofiled glyph through the quarter
            // test against the letter's uneven edges.
            first = glyph->profiled;
        } else {
            newWidth = FntAdvanceSpace(&s, font->m_spaceWidth) + font->m_spaceWidth;
            first = 1;
        }
        // Tested before counting, so the character that overflows is left out of both the count
        // and the width.
        if (newWidth > maxWidthPixels)
            break;
        width = newWidth;
        ++*count;
    }
    size->maxWidth = width;
    size->height = font->m_height;
}

void GrFontMeasureText(HGrFont font, const char16_t *text, u32 length, float maxWidth, float height, u32 flags,
                       u32 *chars, float *width) {
    CIGrFont *fontPtr = IGrFontFromHandle(font);
    ASSERT(fontPtr);
    ASSERT(text);
    ASSERT(height > 0);
    ASSERT(chars || width);
    const float fontHeight = (float)fontPtr->m_height;
    // Converts the limit to font pixels, rounded to nearest: a font height of 21, a text height of
    // 42 and a limit of 100 give 50.5, cut to 50.
    const float limit = (fontHeight * maxWidth + height * 0.5f) / height;
    u32 pixels = 0xFFFFFFFF;
    // Written as a negation so that NaN also ends as 0. Limits too large for a u32 leave the
    // maximum in place, as converting them would be undefined.
    if (!(limit > 0.0f))
        pixels = 0;
    else if (limit <= 4294967296.0f)
        pixels = limit >= 4294967295.0f ? 0xFFFFFFFF : (u32)limit;
    GrFontMetrics size;
    u32 count = 0;
    IGrFontMeasure(fontPtr, &size, text, text + length, pixels, flags, &count);
    if (chars)
        *chars = count;
    if (width)
        *width = (float)size.maxWidth * height / fontHeight;
}

void GrFontReleaseIdleRanges() {
    FontModule &module = Module();
    for (CIGrFont *font : module.fonts)
        for (FntRange *range : font->m_ranges)
            if (range->state == FNT_RANGE_LOADED && module.clock - range->lastUse > FNT_RANGE_IDLE_MS) {
                range->glyphs.Clear();
                ArrayClear(range->data);
                range->state = FNT_RANGE_RELEASED;
            }
}

void GrFontTrimCaches() {
    CallTraceNote("GrFontTrimCaches");
    GrFontReleaseIdleRanges();
    IGrFontPageCacheTrim(Module().clock);
}

void IGrFontNoteBuildModel() {
    ++Module().buildCalls;
}

u32 IGrFontGetClock() {
    return Module().clock;
}

void IGrFontSetPageSheetCounter(u32 (*count)()) {
    g_pageSheetCount = count ? count : g_noSheets;
}

void GrFontEndFrame() {
    FontModule &module = Module();
    const u32 sheets = g_pageSheetCount();
    IGrPerfAddCounter(GR_COUNTER_FONT_PAGES, sheets);
    const u32 n = module.buildCalls;
    // Frames with over 50 builds score only when such a frame came shortly before, so a lone burst
    // is ignored. At 300 builds per frame, the first adds nothing and the fourth takes the score
    // to 898, past the 800 that logs.
    if (n <= 50) {
        if (module.streak > 0)
            --module.streak;
        module.score += n;
    } else {
        if (module.streak > 0)
            module.score += n;
        ++module.streak;
    }
    module.buildCalls = 0;
    const u32 now = TimeGetMs();
    if (module.score < 800) {
        // A pause of more than 100 ms between frames clears the score, so builds around a stall do
        // not add up. A clock of 0 means that no earlier time is known.
        if (module.clock && now - module.clock > 100)
            module.score = 0;
        else if (module.score > 0)
            --module.score;
    } else {
        LogMsg(1, "GrFontBuildModel(): Extremely frequent calls. %u pages allocated.", sheets);
        module.score = 0;
    }
    module.clock = now;
}

namespace {

// The device drives the font clock and ages the colour ramps at every frame
// end; the last device to go frees every ramp.
void FontColorEndFrame() {
    FntColorAge(0);
}
void FontLastDevice(u32) {
    FntColorAge(1);
}

// Exists for its constructor, which hooks the font steps into the device during static
// initialisation.
struct GrFontRegistration {
    GrFontRegistration() {
        IGrDeviceSetEndFrameStep(GR_END_FRAME_FONT, GrFontEndFrame);
        IGrDeviceSetEndFrameStep(GR_END_FRAME_FONT_COLOR, FontColorEndFrame);
        IGrDeviceSetHook(GR_HOOK_LAST_DEVICE_FONT, FontLastDevice);
    }
} s_fontRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace
