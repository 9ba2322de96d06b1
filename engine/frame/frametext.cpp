// Frame text layout, measuring and decoding.
#include "engine/frame/frametext.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/hash.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grtext.h"
#include "engine/text/text.h"

namespace {

// Characters that may not start a line (closing marks, small kana,
// prolonged sound marks ...), sorted for the binary search.
constexpr char16_t s_noLineStart[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
// Characters that may not end a line (opening marks, currency signs).
constexpr char16_t s_noLineEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};

// Strictly ascending, so a duplicate fails as well as a wrong order. It is constexpr so that the
// checks below run at compile time.
constexpr bool IsSorted(const char16_t *set, u32 count) {
    for (u32 i = 1; i < count; ++i)
        if (set[i - 1] >= set[i])
            return false;
    return true;
}
// InSet halves the range by comparing values, so an entry added out of order would make look-ups
// miss. These asserts turn that into a build error.
static_assert(IsSorted(s_noLineStart, arrsize(s_noLineStart)));
static_assert(IsSorted(s_noLineEnd, arrsize(s_noLineEnd)));

// Binary search over the half-open range [lo, hi). The character is a u32, so a value above 0xFFFF
// matches no entry.
bool InSet(const char16_t *set, u32 count, u32 ch) {
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (set[mid] == ch)
            return true;
        if (set[mid] < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Control characters count as blanks too, among them newline, tab and the terminating 0. The
// ideographic space 0x3000 does not; the breaker treats it as a CJK character.
bool IsBlank(char16_t ch) {
    return ch <= 32;
}

} // namespace

// The table's order is the priority: the first entry present in the flags stays and the later ones
// are cleared. With the second and third entries set, the second survives. Bits outside the table
// pass through.
u32 FrameTextResolveFontFlags(u32 flags) {
    for (u32 i = 0; i < arrsize(FRAME_TEXT_EXCLUSIVE_FLAGS); ++i) {
        if (flags & FRAME_TEXT_EXCLUSIVE_FLAGS[i]) {
            for (u32 k = i + 1; k < arrsize(FRAME_TEXT_EXCLUSIVE_FLAGS); ++k)
                flags &= ~FRAME_TEXT_EXCLUSIVE_FLAGS[k];
            break;
        }
    }
    return flags;
}

// In order: CJK punctuation, kana and ideographs; Hangul syllables; compatibility ideographs;
// full-width and half-width forms. Lines may break next to these without a blank.
bool FrameTextIsCjk(u32 ch) {
    return (ch >= 0x3000 && ch <= 0x9FAF) || (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFF00 && ch <= 0xFFDC);
}

bool FrameTextIsNoLineStart(u32 ch) {
    return InSet(s_noLineStart, arrsize(s_noLineStart), ch);
}

bool FrameTextIsNoLineEnd(u32 ch) {
    return InSet(s_noLineEnd, arrsize(s_noLineEnd), ch);
}

const char16_t *IFrameTextNoLineStartSet(u32 *count) {
    *count = arrsize(s_noLineStart);
    return s_noLineStart;
}

const char16_t *IFrameTextNoLineEndSet(u32 *count) {
    *count = arrsize(s_noLineEnd);
    return s_noLineEnd;
}

// Tells whether a line may end before text[p], which must be readable. The break is placed on a
// blank, not after it: in "a b" position 1 passes and position 2 does not. At position 0 a leading
// blank is required, because the breaker then swallows it and still advances.
bool IFrameTextBreakAllowed(const char16_t *text, u32 p) {
    if (!p)
        return IsBlank(text[0]);
    const char16_t ch = text[p], before = text[p - 1];
    if (!IsBlank(ch) && !FrameTextIsCjk(ch) && !FrameTextIsCjk(before))
        return false;
    // The line-start and line-end rules apply to breaks at blanks as well, so an opening bracket
    // followed by a space keeps the space on its line.
    return !FrameTextIsNoLineStart(ch) && !FrameTextIsNoLineEnd(before);
}

namespace {

// A line found by the breaker.
struct LineBreak {
    // Points into the caller's string; nothing is copied, so the records last no longer than that
    // string.
    const char16_t *text;
    u32 drawnChars;
    // Characters to skip to reach the next line, including a blank or newline swallowed at the
    // break. "ab cd" broken at the space has 2 drawn and 3 advanced.
    u32 advanceChars;
    float width;
};

// Line records live on the stack up to this many lines, then on the heap.
constexpr u32 LINES_ON_STACK = 64;

// Holds the first 64 records in place. The 65th push copies them to the heap array, and from then
// on the array holds everything. A pointer from Push is good until the next Push, which may move
// the records.
class CLineStore {
public:
    LineBreak *Push() {
        if (m_count < LINES_ON_STACK)
            return &m_stack[m_count++];
        // True just once, on the 65th push, because the count goes past the limit right after.
        if (m_count == LINES_ON_STACK)
            ArrayAddRange(m_heap, m_stack, LINES_ON_STACK);
        ++m_count;
        return ArrayPush(m_heap);
    }
    u32 Count() const { return m_count; }
    // Uses the same limit as Push: at 64 records the stack is still complete, at 65 the array is.
    const LineBreak &operator[](u32 i) const { return m_count <= LINES_ON_STACK ? m_stack[i] : m_heap[i]; }

private:
    LineBreak m_stack[LINES_ON_STACK];
    CArray<LineBreak> m_heap;
    u32 m_count = 0;
};

// The settings that stay the same for every line of one layout; text position, width and indent
// come in per call.
struct Breaker {
    HGrFont font;
    float fontHeight;
    u32 fontFlags;
    bool singleLine;

    // Returns the measured width and stores in chars how many characters fit into maxWidth.
    float Measure(const char16_t *text, u32 count, float maxWidth, u32 *chars) const {
        float width = 0;
        GrFontMeasureText(font, text, count, maxWidth, fontHeight, fontFlags, chars, &width);
        return width;
    }

    // Breaks one line off `remaining` characters at text.
    LineBreak Break(const char16_t *text, u32 remaining, float width, float indent) const {
        // Starts as an empty line that consumes nothing, which is also the answer when an indented
        // line has no room for its first word.
        LineBreak line = {text, 0, 0, 0};
        u32 fits = 0;
        const float fitWidth = Measure(text, remaining, width - indent, &fits);
        // Keeps the indexing below within the remaining characters.
        if (fits > remaining)
            fits = remaining;
        // A single line has no break rules: it takes what fits, and newlines get no special
        // treatment.
        if (singleLine) {
            line.drawnChars = line.advanceChars = fits;
            line.width = fitWidth;
            return line;
        }
        u32 end = fits;
        bool newline = false;
        // Looks among the fitting characters only. In "abc\ndef" with 3 fitting, the newline at
        // index 3 is not seen here, but it is a blank, so the walk back breaks on it at once and
        // skips it, leaving no empty line.
        for (u32 i = 0; i < fits; ++i) {
            if (text[i] == u'\n') {
                end = i;
                newline = true;
                break;
            }
        }
        if (!newline && end == remaining) {
            line.drawnChars = line.advanceChars = end;
            line.width = fitWidth;
            return line;
        }
        // A newline is a break wherever it stands; else walk back to the
        // nearest place where the rules allow one.
        u32 p = end;
        bool found = newline;
        if (!found) {
            // From here on end is below remaining, so text[p] is readable. With "hello world" and
            // 8 fitting, p goes from 8 down to 5, the space: 5 characters are drawn and 6
            // advanced. Zero is tested before the decrement because p is unsigned.
            for (;; --p) {
                if (IFrameTextBreakAllowed(text, p)) {
                    found = true;
                    break;
                }
                if (!p)
                    break;
            }
        }
        if (!found) {
            if (indent > 0)
                return line; // the word moves whole to the next line
            // A word longer than a full line is cut where the width ends.
            line.drawnChars = line.advanceChars = end;
            line.width = fitWidth;
            return line;
        }
        // Just one blank is swallowed, so further blanks begin the next line. A break between CJK
        // characters swallows nothing.
        line.advanceChars = p + (IsBlank(text[p]) ? 1 : 0);
        u32 drawn = p;
        // Blanks before the break are advanced over but not drawn, so they do not shift
        // right-aligned or centred lines.
        while (drawn && IsBlank(text[drawn - 1]))
            --drawn;
        line.drawnChars = drawn;
        // The first measurement covers all fitting characters and can be reused only when all of
        // them are drawn. A line of blanks keeps width 0.
        if (drawn == fits) {
            line.width = fitWidth;
        } else if (drawn) {
            u32 measured;
            line.width = Measure(text, drawn, width, &measured);
        }
        return line;
    }
};

// Rounds to the nearest multiple of pixel, which must not be 0: 3.3 with pixel 0.5 gives 3.5.
float Snap(float value, float pixel) {
    return std::nearbyint(value / pixel) * pixel;
}

// Each edge is tested on its own, without else, so that an inverted rectangle takes all its edges
// from the first line added.
void GrowBounds(MathRect *bounds, const MathRect &rect) {
    if (rect.x0 < bounds->x0)
        bounds->x0 = rect.x0;
    if (rect.y0 < bounds->y0)
        bounds->y0 = rect.y0;
    if (rect.x1 > bounds->x1)
        bounds->x1 = rect.x1;
    if (rect.y1 > bounds->y1)
        bounds->y1 = rect.y1;
}

} // namespace

// Breaks the text into lines, then places them from top to bottom and fills whichever outputs were
// asked for: models, line records, consumed characters, bounds and cursor. The y axis points up,
// so y1 is the top edge and each further line has a smaller y.
void IFrameTextLayout(const FrameTextFont &font, float pixel, const char16_t *text, u32 count, const MathRect &rect,
                      u32 alignFlags, u32 fontFlags, u32 color, FrameTextParams *params, FrameModelList *models) {
    ASSERT(text);
    ASSERT(params || models);
    const float fontHeight = font.height;
    ASSERT(fontHeight);
    // Caller and font flags are merged before the exclusive ones are resolved, so the table's
    // order decides a conflict, not where a flag came from.
    const u32 flags = FrameTextResolveFontFlags(fontFlags | font.flags);
    // A colour with zero alpha stands for the font's own colour.
    if (!(color >> 24))
        color = font.color;
    if (!(color >> 24))
        AssertFail("color.a", __FILE__, __LINE__);
    const u32 paramFlags = params ? params->flags : 0;
    FrameTextCursor *cursor = paramFlags & FRAME_TEXT_PARAM_CURSOR ? params->cursor : nullptr;
    ASSERT(!(paramFlags & FRAME_TEXT_PARAM_CURSOR) || cursor);

    // The top edge: a continued run starts on the cursor's line.
    float top = rect.y1;
    // The cursor's y is an offset from the top edge, negative further down. With edges 100 and 0,
    // an offset of -24 gives 76, and -120 is held at 0.
    if (cursor)
        top = rect.y1 + cursor->y > rect.y0 ? rect.y1 + cursor->y : rect.y0;
    MathVec2 size = {0, 0};
    // A rectangle without a valid extent keeps size 0, which still allows one line.
    if (!(rect.x1 < rect.x0 || top < rect.y0)) {
        ASSERT(MathRectIsValid(rect));
        size = {rect.x1 - rect.x0, top - rect.y0};
    }
    u32 maxLines = 1;
    if (!(alignFlags & FRAME_TEXT_SINGLE_LINE)) {
        if (size.y > FRAME_TEXT_UNBOUNDED_HEIGHT) {
            maxLines = FRAME_TEXT_MAX_LINES;
        } else {
            // Lines are 2 apart and the last needs no gap, hence the added 2: height 40 with font
            // height 12 gives 42 / 14 = 3 lines. Rounding to nearest lets a mostly fitting last
            // line count. The limits are applied before the cast, so a huge value cannot overflow
            // it.
            const float lines = std::nearbyint((size.y + 2) / (fontHeight + 2));
            maxLines = lines < 1 ? 1 : lines > (float)FRAME_TEXT_MAX_LINES ? FRAME_TEXT_MAX_LINES : (u32)lines;
        }
    }

    // The text ends at count or at its terminating 0.
    u32 length = 0;
    // The count is tested first, so text[count] is not read.
    while (length < count && text[length])
        ++length;

    const Breaker breaker = {font.font, fontHeight, flags, (alignFlags & FRAME_TEXT_SINGLE_LINE) != 0};
    CLineStore lines;
    u32 consumed = 0;
    // Only the first line shares its row with earlier text; the loop resets the indent after it.
    float indent = cursor ? cursor->x : 0;
    // The line limit also ends the loop when a break consumes nothing, as when not even one
    // character fits.
    while (lines.Count() < maxLines && consumed < length) {
        LineBreak *line = lines.Push();
        *line = breaker.Break(text + consumed, length - consumed, size.x, indent);
        consumed += line->advanceChars;
        indent = 0;
    }

    if (paramFlags & FRAME_TEXT_PARAM_LINES) {
        ASSERT(params->lineData);
        ArrayReserve(*params->lineData, lines.Count());
    }
    if (paramFlags & FRAME_TEXT_PARAM_CHARS) {
        ASSERT(params->chars);
        *params->chars = consumed;
    }
    ASSERT(!(paramFlags & FRAME_TEXT_PARAM_BOUNDS) || params->bounds);
    // Starts inverted, with each edge at the opposite side, so the first line sets it. Without
    // lines it normally stays inverted, which IFrameTextMeasure reads as empty.
    MathRect boundsRect = {rect.x1, top, rect.x0, rect.y0};
    MathRect *bounds = &boundsRect;

    const u32 n = lines.Count();
    // The bottom edge of the current line, not its top.
    float y;
    // The first line is raised by one pitch for each line below it. The inner test keeps n - 1
    // from wrapping when there are no lines. For centring, two lines of height 12 in 0 to 100 form
    // a block of 26, so the first sits at 50 + 13 - 12 = 51.
    if (alignFlags & FRAME_TEXT_BOTTOM)
        y = rect.y0 + (fontHeight + 2) * (float)(n - (n ? 1 : 0));
    else if (alignFlags & FRAME_TEXT_VCENTER)
        y = (top + rect.y0) / 2 + ((float)n * (fontHeight + 2) - 2) / 2 - fontHeight;
    else
        y = top - fontHeight;
    if (y > top)
        y = top;

    const FntRect noClip = {-1e30f, -1e30f, 1e30f, 1e30f};
    for (u32 i = 0; i < n; ++i) {
        const LineBreak &line = lines[i];
        float x;
        if (alignFlags & FRAME_TEXT_RIGHT)
            x = rect.x1 - line.width;
        else if (alignFlags & FRAME_TEXT_CENTER)
            x = (rect.x1 + rect.x0) / 2 - line.width / 2;
        else
            x = rect.x0;
        if (cursor) {
            // The left bound is taken before the shift, so it covers the earlier part of the row.
            // A centred line moves by half the cursor: in a width of 100 with cursor 20 and line
            // width 30, x goes from 35 to 45, and the joined run spans 25 to 75.
            if (!i) {
                bounds->x0 = x;
                x += alignFlags & FRAME_TEXT_CENTER && !(alignFlags & FRAME_TEXT_RIGHT) ? cursor->x / 2 : cursor->x;
            } else {
                cursor->y -= fontHeight + 2 * pixel;
            }
            // Relative to the rectangle's left edge, so a following run given the same cursor and
            // rectangle continues where this line ends.
            cursor->x = x + line.width - rect.x0;
        }
        // Snapped copies are used for output while y itself stays exact, so rounding does not add
        // up from line to line.
        const float xs = Snap(x, pixel), ys = Snap(y, pixel);
        const MathRect lineRect = {xs, ys, xs + line.width, ys + fontHeight};
        GrowBounds(bounds, lineRect);
        if (paramFlags & FRAME_TEXT_PARAM_LINES) {
            FrameTextLine *entry = ArrayPush(*params->lineData);
            *entry = {line.text, line.drawnChars, line.advanceChars, {xs, ys, xs + line.width, ys + fontHeight}};
        }
        // An empty line builds no model but still gets its record and its height.
        if (models && line.drawnChars) {
            HGrModel model = GrFontBuildModel(font.font, line.text, line.drawnChars, fontHeight, {xs, ys, 0}, noClip,
                                              color, flags);
            ArrayAdd(*models, model);
        }
        y -= fontHeight + 2 * pixel;
    }
    if (paramFlags & FRAME_TEXT_PARAM_BOUNDS)
        memcpy(params->bounds, bounds, sizeof(MathRect));
}

// Runs the real layout without models, so measured and drawn text break alike. The parameters are
// copied to add the bounds flag, but their pointers still lead to the caller's data: measuring
// with a cursor moves it.
MathVec2 IFrameTextMeasure(const FrameTextFont &font, float pixel, const char16_t *text, u32 count,
                           const MathRect &rect, u32 alignFlags, u32 fontFlags, const FrameTextParams *params) {
    FrameTextParams local = {};
    if (params)
        local = *params;
    float bounds[4];
    if (!(local.flags & FRAME_TEXT_PARAM_BOUNDS))
        local.bounds = bounds;
    local.flags |= FRAME_TEXT_PARAM_BOUNDS;
    // The colour only matters to models; a style without one measures too.
    const u32 color = font.color >> 24 ? font.color : 0xFFFFFFFF;
    IFrameTextLayout(font, pixel, text, count, rect, alignFlags, fontFlags, color, &local, nullptr);
    const float *b = local.bounds;
    // Still inverted means that no line was laid out.
    if (b[2] < b[0] || b[3] < b[1])
        return {0, 0};
    return {b[2] - b[0], b[3] - b[1]};
}

// --- Frames ------------------------------------------------------------------------------------

namespace {

MathRect RectOf(const float rect[4]) {
    return {rect[0], rect[1], rect[2], rect[3]};
}

// The style's font for a frame: style -1 is the frame's own.
FrameTextFont StyleFont(Frame *frame, i32 style) {
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        style = (i32)frame->text.style;
    const FrameTextStyle textStyle = FrameGetTextStyle((u32)style);
    FrameTextFont font = {};
    u32 fontFlag = 0;
    // The font handle obtained here is given up by the callers with GrFontRelease once the layout
    // is done.
    FrameGetFont(textStyle.font, &font.font, &font.height, &fontFlag);
    font.flags = textStyle.flags | fontFlag;
    font.color = textStyle.color;
    return font;
}

// Font and height come from the request; the style supplies only flags and colour.
FrameTextFont SizedFont(Frame *frame, const FrameTextSized &sized) {
    ASSERT(sized.height > 0);
    const i32 style = sized.style == FRAME_TEXT_STYLE_DEFAULT ? (i32)frame->text.style : sized.style;
    const FrameTextStyle textStyle = FrameGetTextStyle((u32)style);
    FrameTextFont font = {};
    u32 fontFlag = 0;
    FrameGetFont(sized.fontId, &font.font, nullptr, &fontFlag);
    font.height = sized.height;
    font.flags = textStyle.flags | fontFlag;
    font.color = textStyle.color;
    return font;
}

} // namespace

// Models go to the caller's list and are not added to the frame's content.
void FrameBuildText(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags,
                    i32 style, u32 fontFlags, u32 color, FrameTextParams *params, FrameModelList *models) {
    ASSERT(frameId);
    ASSERT(text);
    const FrameTextFont font = StyleFont(IFrameFromId(frameId), style);
    IFrameTextLayout(font, FrameGetPixelSize(), text, count, RectOf(rect), alignFlags, fontFlags, color, params,
                     models);
    GrFontRelease(font.font);
}

void FrameAddText(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags, i32 style,
                  u32 fontFlags, u32 color, FrameTextParams *params, FrameModelList *models, u32 layer) {
    ASSERT(frameId);
    ASSERT(text);
    Frame *frame = IFrameFromId(frameId);
    FrameModelList local(FRAME_MODEL_LIST_GROWTH);
    FrameModelList *list = models ? models : &local;
    // A caller's list may already hold models, and only the new ones go to the frame: with 3
    // present and 2 built, the range starts at index 3. The pointer is taken after the layout
    // because the list may have moved while growing.
    const u32 first = list->Count();
    const FrameTextFont font = StyleFont(frame, style);
    IFrameTextLayout(font, FrameGetPixelSize(), text, count, RectOf(rect), alignFlags, fontFlags, color, params,
                     list);
    GrFontRelease(font.font);
    const u32 added = list->Count() - first;
    if (added)
        FrameContentAddModels(frame, added, list->m_data + first, layer, !models);
}

void FrameAddTextEx(FrameId frameId, const FrameTextMsg *msg) {
    const char16_t *text = msg->text;
    ASSERT(frameId);
    ASSERT(text);
    // Colour 0 has zero alpha and so selects the style's colour.
    FrameAddText(frameId, text, msg->count, msg->rect, msg->alignFlags, FRAME_TEXT_STYLE_DEFAULT,
                 msg->fontFlags, 0, msg->params, msg->models, FRAME_LAYER_TEXT);
}

MathVec2 FrameMeasureText(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags,
                          i32 style, u32 fontFlags, const FrameTextParams *params) {
    ASSERT(frameId);
    ASSERT(text);
    const FrameTextFont font = StyleFont(IFrameFromId(frameId), style);
    const MathVec2 size =
        IFrameTextMeasure(font, FrameGetPixelSize(), text, count, RectOf(rect), alignFlags, fontFlags, params);
    GrFontRelease(font.font);
    return size;
}

void FrameAddTextSized(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags,
                       const FrameTextSized &sized, u32 color, u32 layer) {
    ASSERT(frameId);
    ASSERT(text);
    Frame *frame = IFrameFromId(frameId);
    FrameModelList list(FRAME_MODEL_LIST_GROWTH);
    const FrameTextFont font = SizedFont(frame, sized);
    IFrameTextLayout(font, FrameGetPixelSize(), text, count, RectOf(rect), alignFlags, 0, color, nullptr, &list);
    GrFontRelease(font.font);
    if (list.Count())
        FrameContentAddModels(frame, list.Count(), list.m_data, layer, true);
}

// Uses the same font set-up and layout as FrameAddTextSized, so the size matches what that call
// draws for the same arguments.
MathVec2 FrameMeasureTextSized(FrameId frameId, const char16_t *text, u32 count, const float rect[4],
                               u32 alignFlags, const FrameTextSized &sized) {
    ASSERT(frameId);
    ASSERT(text);
    const FrameTextFont font = SizedFont(IFrameFromId(frameId), sized);
    const MathVec2 size = IFrameTextMeasure(font, FrameGetPixelSize(), text, count, RectOf(rect), alignFlags, 0, nullptr);
    GrFontRelease(font.font);
    return size;
}

// --- Decoding -------------------------------------------------------------------------------------

namespace {

// One decode in progress. It lives from FrameDecodeText until OnDecoded or Cancel frees it, and
// there is at most one per key.
struct DecodeRequest {
    CHashLink link;
    u64 key; // frame id and tag
    FrameId frameId;
    u32 tag;
};

// A function-local static, so the table is built on first use and does not depend on the start-up
// order of other globals.
CHash<DecodeRequest> &Requests() {
    static CHash<DecodeRequest> s_requests(&DecodeRequest::link);
    return s_requests;
}

u64 RequestKey(FrameId frameId, u32 tag) {
    // Widened before the shift so the id reaches the upper half: frame 5 with tag 7 gives
    // 0x0000000500000007.
    return (u64)frameId << 32 | tag;
}

// The object was built by placement new in MEM_ALLOC memory, so destructor and release are
// separate steps.
void FreeRequest(DecodeRequest *request) {
    request->~DecodeRequest(); // unlinks it
    MEM_FREE(request);
}

void OnDecoded(void *param, const char16_t *text) {
    DecodeRequest *request = (DecodeRequest *)param;
    // Id and tag are copied out because the request is freed before the message is sent. A handler
    // may therefore start a new decode with the same tag without finding this finished one in the
    // table.
    const FrameId frameId = request->frameId;
    FrameMsgTextReady ready = {request->tag, text};
    FreeRequest(request);
    // A frame's requests go with it, so the frame is still there.
    IFrameSendMessage(IFrameFromId(frameId), FRAME_MSG_TEXT_READY, &ready, nullptr);
}

void Cancel(DecodeRequest *request) {
    // The callback is withdrawn before the memory goes, so it cannot run with a freed request.
    TextDecodeCancel(OnDecoded, request);
    FreeRequest(request);
}

} // namespace

void FrameDecodeText(FrameId frameId, const char16_t *codedText, u32 tag) {
    const char16_t *string = codedText;
    ASSERT(string);
    ASSERT(frameId);
    FrameAssertValid(frameId);
    DecodeRequest *request = new (MEM_ALLOC(sizeof(DecodeRequest), 0)) DecodeRequest();
    request->key = RequestKey(frameId, tag);
    request->frameId = frameId;
    request->tag = tag;
    CHash<DecodeRequest> &requests = Requests();
    // A newer decode replaces a pending one with the same frame and tag. Cancel unlinks what was
    // found, so the loop ends.
    while (DecodeRequest *pending = requests.HashFindQword(request->key, &DecodeRequest::key))
        Cancel(pending);
    requests.HashAdd(request, HashQword(request->key));
    // Comes last, and the request is not touched afterwards, because OnDecoded frees it when it
    // runs.
    TextDecode(string, OnDecoded, request);
}

u32 IFrameTextPendingDecodes() {
    u32 count = 0;
    for (DecodeRequest *request = Requests().Head(); request; request = Requests().Next(request))
        ++count;
    return count;
}

// Cancels the frame's pending decodes, which OnDecoded relies on when it looks up the frame. The
// whole table is walked because the key also needs the tag, which is not known here.
void IFrameTextReleaseTies(Frame *frame) {
    const FrameId frameId = frame->msg.m_frameId;
    CHash<DecodeRequest> &requests = Requests();
    for (DecodeRequest *request = requests.Head(); request;) {
        // Fetched first, since Cancel frees the current request together with its link.
        DecodeRequest *next = requests.Next(request);
        if (request->frameId == frameId)
            Cancel(request);
        request = next;
    }
}
