/*
 * Wraps the text of a multi-line edit box into lines, works out which of them show, and moves the
 * caret and the view through them. Painting does the central work: it lays out the display text,
 * feeds the lines to the range computation and stores the resulting character ranges in the
 * object. Key, wheel and scroll-bar handlers pick one of those stored ranges, or request a first
 * line, and ask for a redraw; the next paint turns that back into whole lines. The stored ranges
 * thus describe the last painted layout, and replacing the text resets them.
 */
#include "engine/controls/ctleditml.h"

#include "engine/controls/ctlscroll.h"

namespace {

constexpr float EDITML_IME_MARGIN_FONT_HEIGHTS = 1.2f;
constexpr float SCROLL_GAP_FONT_HEIGHTS = 0.25f;
constexpr u32 WHEEL_MOUSE_FLAG = 32;
constexpr u32 SCROLL_LAYOUT_FLAGS = 0xA00;

// The height from the top of line a down to the bottom of line b, with a at or above b. Y grows
// upward, so the difference is positive.
float Span(const CtlEditMlLine *lines, u32 a, u32 b) {
    return lines[a].top - lines[b].bottom;
}

u32 End(const CtlEditMlLine &line) {
    return line.start + line.count;
}

// The last line starting at or before the index.
u32 LineOf(const CtlEditMlLine *lines, u32 count, u32 index) {
    u32 lo = 0, hi = count;
    while (hi - lo > 1) {
        const u32 mid = (lo + hi) / 2;
        if (lines[mid].start <= index)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Both ends count as inside, so a caret standing just after the last shown character is still in
// view.
bool Contains(const CtlEditRange &range, u32 index) {
    return index >= range.min && index <= range.max;
}

bool Same(const CtlEditRange &a, const CtlEditRange &b) {
    return a.min == b.min && a.max == b.max;
}

} // namespace

void CtlEditMlComputeRanges(const CtlEditMlLine *lines, u32 count, u32 displayCount, float height, u32 displayedMin,
                            i32 firstLineRequest, u32 caret, CtlEditMlRanges *out) {
    ASSERT(lines && count);
    const u32 n = count;
    out->fits = Span(lines, 0, n - 1) <= height;
    // The first line of the last full page, found by walking up from the end while the lines still
    // fit. In the ten-line example it is 7. A last line taller than the box still counts as a page
    // of its own.
    u32 lastFirst = n - 1;
    while (lastFirst > 0 && Span(lines, lastFirst - 1, n - 1) <= height)
        --lastFirst;
    u32 first = 0;
    if (out->fits) {
        lastFirst = 0;
    } else {
        // A request of zero or more is a line number and wins over displayedMin; a negative one
        // means there is none. Both are then cut to lastFirst, so the view does not scroll past
        // the last full page.
        if (firstLineRequest >= 0)
            first = (u32)firstLineRequest < n ? (u32)firstLineRequest : n - 1;
        else
            first = LineOf(lines, n, displayedMin);
        if (first > lastFirst)
            first = lastFirst;
    }
    // The first line counts as shown even when it alone is taller than the box, so the range holds
    // at least one line.
    u32 last = first;
    while (last + 1 < n && Span(lines, first, last + 1) <= height)
        ++last;
    out->firstLine = first;
    out->lastLine = last;
    out->lastFirstLine = lastFirst;

    const CtlEditRange whole = {0, displayCount};
    if (out->fits) {
        out->displayed = out->lineUp = out->lineDown = out->pageUp = out->pageDown = out->caretLine = whole;
    } else {
        const u32 firstStart = lines[first].start < displayCount ? lines[first].start : displayCount;
        const CtlEditRange shown = {firstStart, End(lines[last])};
        out->displayed = shown;
        // Scroll ranges start out as the shown range and are replaced below where there are lines
        // to scroll to. At the top or the bottom, a scroll therefore asks for the view already
        // shown.
        out->lineUp = out->lineDown = out->pageUp = out->pageDown = shown;
        if (first > 0) {
            out->lineUp = {lines[first - 1].start, shown.max - lines[last].count};
            u32 top = first - 1;
            while (top > 0 && Span(lines, top - 1, first - 1) <= height)
                --top;
            out->pageUp = {lines[top].start, shown.min};
        }
        if (last + 1 < n) {
            out->lineDown = {lines[first + 1].start, shown.max + lines[last + 1].count};
            u32 j = last + 1;
            u32 chars = lines[j].count;
            while (j + 1 < n && Span(lines, last + 1, j + 1) <= height)
                chars += lines[++j].count;
            out->pageDown = {shown.max, shown.max + chars};
        }
        // The caret's line with as many lines above as below it.
        u32 lo = LineOf(lines, n, caret), hi = lo;
        // Grows by one line on both sides at once and stops at either end of the text, so a caret
        // near the top or bottom may get fewer lines than would fit.
        while (lo > 0 && hi + 1 < n && Span(lines, lo - 1, hi + 1) <= height) {
            --lo;
            ++hi;
        }
        out->caretLine = {lines[lo].start, End(lines[hi])};
    }

    // With the caret scrolled out of view, the last shown line stands in for its line, so the line
    // keys go on from what is visible.
    u32 current = LineOf(lines, n, caret);
    if (current < first || current > last)
        current = last;
    out->currentLine = {lines[current].start, End(lines[current])};
    // The range above stops one character short of the current line's start, while the range below
    // runs through its own last character. On the first or last line the current line itself is
    // used, and the Up key recognises that by comparing the two.
    out->lineAbove = current > 0 ? CtlEditRange{lines[current - 1].start, lines[current].start - 1} : out->currentLine;
    out->lineBelow = current + 1 < n ? CtlEditRange{End(lines[current]), End(lines[current + 1])} : out->currentLine;
}

// --- The object -----------------------------------------------------------------------------

void CCtlEditMultiLine::OnCreated() {
    CtlEditChildProcs procs = {nullptr, nullptr, CtlScrollProc};
    // The child procedures are settled in order: the scroll bar's built-in one, then the
    // input-method hook, then whatever the message's receiver puts in their place.
    CtlEditImeDefaultChildProcs(&procs);
    FrameSendMessage(m_frameId, CTL_EDIT_MSG_QUERY_CHILD_PROCS, nullptr, &procs);
    const FrameId bar = FrameCreate(m_frameId, 0, CTL_EDIT_CHILD_SCROLL, procs.scroll, nullptr, nullptr);
    // The style hides the bar instead of leaving it out, because painting asserts that this child
    // exists.
    if (bar && FrameIsValid(bar) && (Styles() & CTL_EDIT_STYLE_NO_SCROLLBAR))
        FrameShow(bar, 0);
    FrameAddLayoutItem(m_frameId, CTL_EDIT_CHILD_SCROLL, SCROLL_LAYOUT_FLAGS, -1);
    FrameSetMouseFlags(m_frameId, WHEEL_MOUSE_FLAG, 0);
    FrameSetScrollOffset(m_frameId, {0, 0});
}

// Copies up to the first zero and adds a terminator, which the rest of the code counts on when it
// takes Count() - 1 as the length. The ranges index the old text, so they go back to zero until
// the next paint computes them again.
void CCtlEditMultiLine::SetText(const char16_t *text) {
    ArrayTruncate(m_text, 0);
    for (const char16_t *p = text; *p; ++p)
        ArrayAdd(m_text, *p);
    ArrayAdd(m_text, (char16_t)0);
    m_cursorIndex = m_selectionTermIndex = 0;
    m_displayedChars = m_lineUpChars = m_lineDownChars = m_pageUpChars = m_pageDownChars = {0, 0};
    m_caretLineChars = m_currentLine = m_lineAbove = m_lineBelow = {0, 0};
    m_firstLineRequest = -1;
    m_rememberedX = 0;
    m_paintedCaret = 0;
    if (CtlEditGetImeFrame() == m_frameId && m_imeOpen && m_composing)
        CtlEditImeComplete(this);
    Revalidate(false, true);
    Redraw();
}

// Makes the range the current view. The next paint keeps the line holding its start and works out
// the end afresh. An unchanged range costs no redraw.
void CCtlEditMultiLine::Show(const CtlEditRange &range) {
    if (Same(range, m_displayedChars))
        return;
    m_displayedChars = range;
    Redraw();
}

// Appends the lines of the whole text, the first one's top near y = 0 and the others below it at
// negative y. The result holds at least one line, as the range computation requires.
void CCtlEditMultiLine::LayoutLines(const CArray<char16_t> &display, CArray<FrameTextLine> *lines) const {
    const u32 length = display.Count() - 1;
    const float fontHeight = FrameGetFontHeight(m_frameId);
    // A guess that serves until two measured lines give the true distance between line bottoms.
    float spacing = fontHeight + 2 * FrameGetPixelSize();
    // The layout stops after a fixed number of lines: go on from where it
    // stopped until the whole text is laid out.
    const float rect[4] = {m_textRect[0], -2 * FRAME_TEXT_UNBOUNDED_HEIGHT, m_textRect[2], 0};
    u32 done = 0;
    if (m_textRect[2] > m_textRect[0]) {
        while (done < length) {
            const u32 before = lines->Count();
            u32 chars = 0;
            FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CHARS, nullptr, &chars, lines,
                                      nullptr};
            FrameMeasureText(m_frameId, display.m_data + done, length - done, rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                             &params);
            if (before == 0 && lines->Count() > 1)
                spacing = (*lines)[0].rect[1] - (*lines)[1].rect[1];
            // Each pass lays its lines out from y = 0 again, so they are moved below the earlier
            // ones: after 100 lines spaced 12 apart, the next pass goes down by 1200.
            const float dy = -(float)before * spacing;
            for (u32 i = before; i < lines->Count(); ++i) {
                (*lines)[i].rect[1] += dy;
                (*lines)[i].rect[3] += dy;
            }
            // A pass that consumes no characters would repeat forever.
            if (!chars)
                break;
            done += chars;
        }
    }
    // The caret after a final line feed, or in an empty text, stands on a
    // line of its own.
    if (!length || display[length - 1] == u'\n' || !lines->Count()) {
        const u32 n = lines->Count();
        const float top = n ? (*lines)[n - 1].rect[3] - spacing : 0;
        FrameTextLine *line = ArrayPush(*lines);
        *line = {display.m_data + (done < length ? done : length), 0, 0,
                 {m_textRect[0], top - fontHeight, m_textRect[0], top}};
    }
}

// Finds the index in the line whose x comes closest below the remembered x, by counting the
// characters that fit in that width. With keepBreak, a line {10, 16} inside a longer text is
// capped at 5 characters, so the caret goes no farther than 15; 16 would already be the start of
// the next line.
u32 CCtlEditMultiLine::CaretInLine(const CArray<char16_t> &display, const CtlEditRange &line, bool keepBreak) const {
    u32 cap = line.max - line.min;
    const u32 length = display.Count() - 1;
    if (keepBreak && cap && line.max < length)
        --cap; // stay before the line's break
    if (!cap || m_rememberedX <= 0)
        return line.min;
    u32 n = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_CHARS, nullptr, &n, nullptr, nullptr};
    const float rect[4] = {m_textRect[0], 0, m_textRect[0] + m_rememberedX, FRAME_TEXT_UNBOUNDED_HEIGHT};
    FrameMeasureText(m_frameId, display.m_data + line.min, cap, rect, FRAME_TEXT_SINGLE_LINE,
                     FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    return line.min + (n < cap ? n : cap);
}

// Handles the keys that depend on lines and leaves the rest to the base class. The frame's id is
// copied first because typing, notifying or the base handler may end the box, after which its
// members must not be touched.
void CCtlEditMultiLine::OnKeyDown(const FrameMsgKey &key) {
    if (key.modifiers & FRAME_MODIFIER_ALT)
        return;
    const FrameId frameId = m_frameId;
    const bool ctrl = (key.modifiers & FRAME_MODIFIER_CTRL) != 0;
    const bool shift = (key.modifiers & FRAME_MODIFIER_SHIFT) != 0;
    CArray<char16_t> display{32};
    switch (key.key) {
    case CTL_EDIT_KEY_ENTER:
    case CTL_EDIT_KEY_PAD_ENTER:
        Type(u'\n');
        if (!FrameIsValid(frameId))
            return;
        Notify(CTL_EDIT_NOTIFY_ENTER);
        if (!FrameIsValid(frameId))
            return;
        Redraw();
        break;
    case CTL_EDIT_KEY_HOME:
    case CTL_EDIT_KEY_END:
        if (ctrl) {
            CCtlEdit::OnKeyDown(key);
            break;
        }
        BuildDisplayText(&display);
        if (key.key == CTL_EDIT_KEY_HOME) {
            MoveCaret(m_currentLine.min, shift);
            m_rememberedX = 0;
        } else {
            // The line's range includes its break, so End steps back by one. On the last line
            // there is no break and the caret goes to the very end.
            u32 end = m_currentLine.max;
            if (end > m_currentLine.min && end < display.Count() - 1)
                --end; // before the line's break
            MoveCaret(end, shift);
            // The full text width stands for "end of line", so a following Up or Down lands at the
            // end of its line too. Returning here skips the code after the switch, which would
            // have the next paint overwrite this value with the caret's real x.
            m_rememberedX = m_textRect[2] - m_textRect[0];
        }
        Redraw();
        if (CtlEditGetImeFrame() == frameId && (Styles() & CTL_EDIT_STYLE_ENABLE_IME))
            CtlEditImeTell(this, false);
        return;
    case CTL_EDIT_KEY_PAGE_DOWN:
    case CTL_EDIT_KEY_PAGE_UP: {
        if (key.key == CTL_EDIT_KEY_PAGE_UP && !m_cursorIndex)
            return;
        const CtlEditRange page = key.key == CTL_EDIT_KEY_PAGE_DOWN ? m_pageDownChars : m_pageUpChars;
        m_displayedChars = page;
        MoveCaret(page.min, shift);
        Redraw();
        if (CtlEditGetImeFrame() == frameId && (Styles() & CTL_EDIT_STYLE_ENABLE_IME))
            CtlEditImeTell(this, false);
        return;
    }
    case CTL_EDIT_KEY_DOWN:
    case CTL_EDIT_KEY_UP: {
        BuildDisplayText(&display);
        const bool down = key.key == CTL_EDIT_KEY_DOWN;
        const CtlEditRange line = down ? m_lineBelow : m_lineAbove;
        // The line above ends before its break already; the others hold it.
        const bool holdsBreak = down || Same(m_lineAbove, m_currentLine);
        MoveCaret(CaretInLine(display, line, holdsBreak), shift);
        // Scrolls by one line when that brings the caret into view, otherwise jumps to the range
        // around the caret's line. The remembered x is left alone, so passing through a short line
        // does not lose the column.
        if (!Contains(m_displayedChars, m_cursorIndex)) {
            const CtlEditRange next = down ? m_lineDownChars : m_lineUpChars;
            m_displayedChars = Contains(next, m_cursorIndex) ? next : m_caretLineChars;
        }
        Redraw();
        if (CtlEditGetImeFrame() == frameId && (Styles() & CTL_EDIT_STYLE_ENABLE_IME))
            CtlEditImeTell(this, false);
        return;
    }
    default:
        CCtlEdit::OnKeyDown(key);
        break;
    }
    if (!FrameIsValid(frameId))
        return;
    // Reached after Enter and the keys handled by the base class. A caret still in view has its x
    // remembered at the next paint.
    if (!Contains(m_displayedChars, m_cursorIndex))
        m_displayedChars = Contains(m_lineDownChars, m_cursorIndex) ? m_lineDownChars : m_caretLineChars;
    else
        m_rememberX = 1;
}

void CCtlEditMultiLine::OnMouseWheel(const FrameMsgMouse &wheel) {
    // The button field is read as a signed number here: negative moves the view down, anything
    // else up, by one line per message whatever its size.
    Show((i32)wheel.button < 0 ? m_lineDownChars : m_lineUpChars);
}

void CCtlEditMultiLine::OnNotify(const FrameMsgNotify &notify) {
    if (notify.childCode != CTL_EDIT_CHILD_SCROLL)
        return;
    switch (notify.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT:
        Show(m_lineDownChars);
        break;
    case CTL_SCROLL_NOTIFY_LINE_PREV:
        Show(m_lineUpChars);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT:
        Show(m_pageDownChars);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV:
        Show(m_pageUpChars);
        break;
    case CTL_SCROLL_NOTIFY_POSITION:
        if (!(0 <= (int)notify.param1))
            AssertFail("0<=(int)msg.notifyData", __FILE__, __LINE__);
        // The position is a line number, kept until the next paint uses it. Negative values are
        // reserved for "no request", hence the check above.
        m_firstLineRequest = (i32)notify.param1;
        Redraw();
        break;
    default:
        break;
    }
}

// Moves the caret to the character edge nearest the point and returns 1 in every case. A point
// below the last line, or an empty view, leaves the caret where it was.
int CCtlEditMultiLine::HitTest(const MathVec2 &point) {
    m_rememberX = 1;
    if (HintShown()) {
        m_cursorIndex = 0;
        return 1;
    }
    CArray<char16_t> display{32};
    BuildDisplayText(&display);
    const u32 length = display.Count() - 1;
    const u32 min = m_displayedChars.min < length ? m_displayedChars.min : length;
    const u32 max = m_displayedChars.max < length ? m_displayedChars.max : length;
    if (max <= min || m_textRect[2] <= m_textRect[0])
        return 1;
    CArray<FrameTextLine> lines{16};
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    // Measures just the displayed characters in the text rectangle, so the line rectangles match
    // what is on screen and need no shift.
    FrameMeasureText(m_frameId, display.m_data + min, max - min, m_textRect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    const FrameTextLine *hit = nullptr;
    for (const FrameTextLine &line : lines) {
        // Lines run from top to bottom, so the first whose bottom lies below the point is the one
        // hit; a point above the text takes the first line.
        if (line.rect[1] < point.y) {
            hit = &line;
            break;
        }
    }
    if (!hit)
        return 1;
    const u32 start = (u32)(hit->text - display.m_data);
    const float x = point.x - m_textRect[0];
    u32 n = 0;
    if (x > 0 && hit->drawnChars) {
        FrameTextParams fit = {FRAME_TEXT_PARAM_CHARS, nullptr, &n, nullptr, nullptr};
        const float rect[4] = {m_textRect[0], 0, m_textRect[0] + x, FRAME_TEXT_UNBOUNDED_HEIGHT};
        FrameMeasureText(m_frameId, hit->text, hit->drawnChars, rect, FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, 0, &fit);
        if (n > hit->drawnChars)
            n = hit->drawnChars;
        if (n < hit->drawnChars) {
            // Picks the nearer edge of the character under the point. With edges at 20 and 30, x =
            // 23 keeps the left one (7 is not less than 3) and x = 27 takes the right one (3 is
            // less than 7).
            const float before = TextWidth(hit->text, n);
            const float after = TextWidth(hit->text, n + 1);
            if (after - x < x - before)
                ++n;
        }
    }
    m_cursorIndex = start + n;
    return 1;
}

// The order matters: the text rectangle is set before the layout that reads it, the ranges are
// stored before the scroll bar is told of them, and the drawing requests come last.
void CCtlEditMultiLine::Paint(const FrameMsgPaint &paint) {
    m_paintLayers = paint.layers;
    const FrameId scrollFrameId = FrameGetChild(m_frameId, CTL_EDIT_CHILD_SCROLL);
    if (!scrollFrameId)
        AssertFail("scrollFrameId", __FILE__, __LINE__);
    CArray<char16_t> display{64};
    BuildDisplayText(&display);
    const u32 length = display.Count() - 1;
    CtlEditDrawIndices ix;
    DrawIndices(&ix);
    // The indices are cut to the text because the line lookup and the width measurements below
    // take them as offsets into it.
    if (ix.caret > length)
        ix.caret = length;
    if (ix.selection > length)
        ix.selection = length;
    const float fontHeight = FrameGetFontHeight(m_frameId);
    // Text, caret and selection are drawn in client space: the box's inset
    // leaves them the client rectangle, and the scroll bar stands against
    // its right edge.
    const float width = paint.clientRect[2] - paint.clientRect[0];
    const float height = paint.clientRect[3] - paint.clientRect[1];
    float x0 = m_imeKind ? EDITML_IME_MARGIN_FONT_HEIGHTS * fontHeight : 0;
    if (x0 > width)
        x0 = width;
    float x1 = width;
    if (FrameIsShown(scrollFrameId)) {
        MathVec2 bar;
        FrameMeasure(&bar, scrollFrameId, {width, height});
        // The text ends a quarter font height before the bar, but not left of its own start: a
        // width of 200, a bar of 16 and a font height of 12 give 184, then 181.
        x1 = width - bar.x > x0 ? width - bar.x : x0;
        x1 = x1 - SCROLL_GAP_FONT_HEIGHTS * fontHeight > x0 ? x1 - SCROLL_GAP_FONT_HEIGHTS * fontHeight : x0;
    }
    m_textRect[0] = x0;
    m_textRect[1] = 0;
    m_textRect[2] = x1;
    m_textRect[3] = height;

    CArray<FrameTextLine> lines{64};
    LayoutLines(display, &lines);
    CArray<CtlEditMlLine> spans{64};
    for (const FrameTextLine &line : lines) {
        const u32 start = (u32)(line.text - display.m_data);
        ArrayAdd(spans, CtlEditMlLine{start, line.advanceChars, line.rect[1], line.rect[3]});
    }
    CtlEditMlRanges r;
    CtlEditMlComputeRanges(spans.m_data, spans.Count(), length, height, m_displayedChars.min, m_firstLineRequest,
                           ix.caret, &r);
    // A caret that typing or a click moved out of view brings its line in.
    if (m_firstLineRequest < 0 && ix.caret != m_paintedCaret && !Contains(r.displayed, ix.caret))
        CtlEditMlComputeRanges(spans.m_data, spans.Count(), length, height, r.caretLine.min, -1, ix.caret, &r);
    m_paintedCaret = ix.caret;
    // A request holds for one paint; afterwards the view is kept by its first character again.
    m_firstLineRequest = -1;
    if (!(r.displayed.min <= length))
        AssertFail("m_displayedChars.min <= displayText.Count()", __FILE__, __LINE__);
    if (!(r.displayed.max <= length))
        AssertFail("m_displayedChars.max <= displayText.Count()", __FILE__, __LINE__);
    m_displayedChars = r.displayed;
    m_lineUpChars = r.lineUp;
    m_lineDownChars = r.lineDown;
    m_pageUpChars = r.pageUp;
    m_pageDownChars = r.pageDown;
    m_caretLineChars = r.caretLine;
    m_currentLine = r.currentLine;
    m_lineAbove = r.lineAbove;
    m_lineBelow = r.lineBelow;

    // The scroll bar: the line count as its page when everything fits.
    const u32 lineCount = spans.Count();
    // When lines are hidden, the last position is the first line of the last full page: ten lines
    // with three visible give the range 0 to 7.
    CtlScrollRange range = {0, r.fits ? (i32)lineCount - 1 : (i32)r.lastFirstLine};
    FrameSendMessage(scrollFrameId, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    FrameSendMessage(scrollFrameId, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)(r.fits ? lineCount : 1), nullptr);
    FrameSendMessage(scrollFrameId, CTL_SCROLL_MSG_SET_POS, (void *)(unsigned_ptr)r.firstLine, nullptr);
    // The messages to the scroll bar may have ended the box.
    if (!FrameIsValid(m_frameId))
        return;

    const FrameTextLine *shown = lines.m_data + r.firstLine;
    const u32 shownCount = r.lastLine - r.firstLine + 1;
    // Moves layout coordinates into the client area: with a height of 30 and the first shown
    // line's top at -40, the shift is 70 and that top lands at 30.
    const float shift = height - shown[0].rect[3];
    const u32 shownChars = r.displayed.max - r.displayed.min;
    if (shownChars && (paint.layers & (1u << FRAME_LAYER_TEXT)))
        FrameSendTextMessage(m_frameId, CTL_EDIT_MSG_DRAW_TEXT, display.m_data + r.displayed.min, shownChars,
                             m_textRect, 0, 0, 0, nullptr, nullptr);
    if (ix.caret != ix.selection) {
        static const float NO_ADJUST[4] = {0, 0, 0, 0};
        // The selection may end before the caret, so the two are put in ascending order.
        const u32 lo = ix.caret < ix.selection ? ix.caret : ix.selection;
        const u32 hi = ix.caret < ix.selection ? ix.selection : ix.caret;
        RequestRange(display, shown, shownCount, height, lo, hi, CTL_EDIT_ELEMENT_SELECTION,
                     ix.blink ? FRAME_LAYER_CARET : 8, NO_ADJUST);
    }
    const u32 caretLine = LineOf(spans.m_data, spans.Count(), ix.caret);
    const FrameTextLine &line = lines[caretLine];
    const float caretX = line.rect[0] + TextWidth(line.text, ix.caret - spans[caretLine].start);
    const bool caretInView = caretLine >= r.firstLine && caretLine <= r.lastLine;
    if (ix.caretShown && caretInView) {
        const float rect[4] = {caretX - 1, line.rect[1] + shift, caretX + 1, line.rect[3] + shift};
        Request(CTL_EDIT_ELEMENT_CARET, rect, FRAME_LAYER_CARET);
    }
    if (m_imeKind) {
        float side = 16 * FrameGetPixelSize();
        if (fontHeight > side)
            side = fontHeight;
        const float left = paint.clientRect[0];
        const float rect[4] = {left, height - side, left + side, height};
        Request(CTL_EDIT_ELEMENT_IME_INDICATOR, rect, 9);
        m_caretX = caretX;
        // A caret out of view reports 0 as its height, since its line has no place on screen.
        m_caretY = caretInView ? line.rect[3] + shift - fontHeight : 0;
        CtlEditImePlaceWindows(this);
    }
    RequestHighlights(display, shown, shownCount, height);
    if (m_rememberX) {
        // Kept relative to the text's left edge, which is how CaretInLine uses it, so the
        // input-method margin coming or going does not change the column.
        m_rememberedX = caretX - m_textRect[0];
        m_rememberX = 0;
    }
}
