/*
 * Shows an input method's state in two windows. The candidate window builds a fixed set of child
 * frames once; each candidate record then fills, shows or hides them, and measuring and layout
 * count only the visible ones. Clicks and scrolling are turned into requests to the input method.
 * The reading window has no children: it copies the record's strings, measures them and paints
 * them itself, with its rectangles filled in on prepaint. Both read packed strings through
 * CtlImeNextString, which stays inside the record's data block.
 */
#include "engine/controls/ctlimewnd.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ime/imeinput.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmaterial.h"

namespace {

constexpr u32 BACKGROUND_LAYER_MASK = 1u << FRAME_LAYER_BACKGROUND;
constexpr u32 TEXT_LAYER_MASK = 1u << FRAME_LAYER_TEXT;
constexpr u32 HIGHLIGHT_LAYER = 4;
constexpr u32 NO_SELECTION = 0xFFFFFFFF;
// One row per child code in the candidate range, so row i is always the child
// CHILD_CANDIDATE_FIRST + i.
constexpr u32 MAX_ROWS = (u32)(CHILD_CANDIDATE_TERM - CHILD_CANDIDATE_FIRST);

constexpr u32 STYLES_PAGE_BUTTON = 0x20000;
constexpr u32 STYLES_ROW = CTL_TEXTSEL_STYLE_FONT_HEIGHT | 0x300;
constexpr u32 STYLES_PAGE_TEXT = CTLTEXT_STYLE_SINGLE_LINE | CTLTEXT_STYLE_CENTER_V;

// Adds one plain coloured rectangle. The material is made for this call, and its local reference
// is dropped once the rectangle has been added.
void AddColorRect(FrameId frameId, const float rect[4], u32 color, u32 layer, HGrModel *model) {
    HGrMaterial material = GrBuildColorMaterialEx(color, 992, 0);
    FrameAddTexture(frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, layer, model);
    if (material)
        GrMaterialRelease(material);
}

// --- Candidate window ---------------------------------------------------------------------

struct CtlImeCand {
    FrameId frameId = 0;
    // Index, in the full candidate list, of the candidate in the first row. CandOnNotify adds the
    // clicked row to it.
    u32 pageStart = 0;
    // The row last told to select itself, or -1, kept so that select and deselect are sent only on
    // a change.
    i32 selectedRow = -1;
    // Orientation of the last record, read by measuring and layout. It also decides between page
    // buttons (0) and scroll bar (not 0).
    u32 vertical = 0;
    CtlImeCandParts parts = {};
};

// Usable only after FRAME_MSG_CREATED has stored the object.
CtlImeCand *Cand(const FrameMsgHdr &hdr) {
    CtlImeCand *ptr = hdr.param ? (CtlImeCand *)*hdr.param : nullptr;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

// Makes all children up front from the procedures in `parts`, so later records only show, hide and
// fill them. The parts must be complete before this runs.
void CandCreateChildren(CtlImeCand *cand) {
    const FrameId f = cand->frameId;
    const CtlImeCandParts &p = cand->parts;
    FrameCreate(f, STYLES_PAGE_BUTTON, CTL_IMECAND_CHILD_NEXT, p.nextProc, nullptr, nullptr);
    FrameCreate(f, STYLES_PAGE_BUTTON, CTL_IMECAND_CHILD_PREV, p.prevProc, nullptr, nullptr);
    for (i32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code)
        FrameCreate(f, STYLES_ROW, code, p.rowProc, nullptr, nullptr);
    FrameCreate(f, 0, CTL_IMECAND_CHILD_SCROLL, p.scrollProc, nullptr, nullptr);
    FrameCreate(f, STYLES_PAGE_TEXT, CTL_IMECAND_CHILD_PAGE_TEXT, p.textProc, nullptr, nullptr);
    // Nothing shows before the first record.
    static const i32 s_codes[] = {CTL_IMECAND_CHILD_NEXT, CTL_IMECAND_CHILD_PREV, CTL_IMECAND_CHILD_SCROLL,
                                  CTL_IMECAND_CHILD_PAGE_TEXT};
    for (i32 code : s_codes)
        FrameShow(FrameGetChild(f, code), 0);
    for (i32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code)
        FrameShow(FrameGetChild(f, code), 0);
}

// Applies one record in full. Later steps use the clamped page sizes worked out first, and the
// stored page start and orientation are updated at the end because the comparisons need the old
// values.
void CandSetCandidates(CtlImeCand *cand, const FrameMsgImeList &list) {
    const FrameId f = cand->frameId;
    const u32 *w = list.header;
    const u32 vertical = w[CTL_IMECAND_WORD_VERTICAL];
    const u32 total = w[CTL_IMECAND_WORD_TOTAL];
    const u32 selected = w[CTL_IMECAND_WORD_SELECTED];
    const u32 pageStart = w[CTL_IMECAND_WORD_PAGE_START];
    // An input method may page more candidates than there are rows: the
    // first rows' worth is shown.
    const u32 pageSize = w[CTL_IMECAND_WORD_PAGE_SIZE] < MAX_ROWS ? w[CTL_IMECAND_WORD_PAGE_SIZE] : MAX_ROWS;
    // Candidates really on this page, which can be fewer than the page size on the last page. With
    // a page size of 9 and 3 left, rows 0 to 2 are enabled and rows 3 to 8 stay visible but
    // disabled and blank.
    const u32 curPageSize =
        w[CTL_IMECAND_WORD_CUR_PAGE_SIZE] < MAX_ROWS ? w[CTL_IMECAND_WORD_CUR_PAGE_SIZE] : MAX_ROWS;
    const bool hasSelection = selected != NO_SELECTION;
    const float numberWidth = vertical ? cand->parts.numberWidthV : cand->parts.numberWidthH;

    // 1. Rows, their numbers and texts; the page strings are read up to the
    // block's end and no further.
    const char16_t *at = (const char16_t *)list.data;
    // The header gives the length in bytes, while the pointer steps in 16-bit units. A null block
    // gives a null end and every row is left without text.
    const char16_t *end = at ? at + w[CTL_IMECAND_WORD_DATA_BYTES] / sizeof(char16_t) : nullptr;
    CArray<char16_t> text{32};
    for (u32 row = 0; row < MAX_ROWS; ++row) {
        FrameId child = FrameGetChild(f, CHILD_CANDIDATE_FIRST + (i32)row);
        const bool shown = row < pageSize;
        FrameShow(child, shown);
        if (!shown)
            continue;
        // Rows past the current page's count stay in place, so a short last page does not shrink
        // the window.
        FrameEnable(child, row < curPageSize);
        FrameSendMessage(child, CTL_TEXTSEL_MSG_SET_SELECTABLE, (void *)(unsigned_ptr)(hasSelection ? 1 : 0),
                         nullptr);
        CtlTextSelectableSetNumber(child, CtlImeCandRowNumber(w[CTL_IMECAND_WORD_FIRST_NUMBER], row), numberWidth);
        // Strings are packed in row order, so each call continues where the previous one stopped.
        // A null result means the block has run out, and this and the following rows get no text.
        const char16_t *next = row < curPageSize && at ? CtlImeNextString(at, end, &text) : nullptr;
        if (next) {
            at = next;
            FrameSendMessage(child, CTL_TEXTSEL_MSG_SET_LITERAL_TEXT, text.m_data, nullptr);
        } else {
            FrameSendMessage(child, CTL_TEXTSEL_MSG_SET_LITERAL_TEXT, nullptr, nullptr);
        }
    }

    // 2. Page controls.
    const FrameId nextBtn = FrameGetChild(f, CTL_IMECAND_CHILD_NEXT);
    const FrameId prevBtn = FrameGetChild(f, CTL_IMECAND_CHILD_PREV);
    const FrameId bar = FrameGetChild(f, CTL_IMECAND_CHILD_SCROLL);
    const FrameId pageText = FrameGetChild(f, CTL_IMECAND_CHILD_PAGE_TEXT);
    // Buttons and scroll bar exclude each other by orientation, and neither is shown when the
    // record has no selection.
    const bool buttons = hasSelection && !vertical;
    const bool scroll = hasSelection && vertical;
    FrameShow(nextBtn, buttons);
    FrameShow(prevBtn, buttons);
    FrameShow(bar, scroll);
    FrameShow(pageText, !vertical);
    if (buttons) {
        // The sum is made in 64 bits so that it cannot wrap. With 20 candidates, page start 9 and
        // 9 shown, 18 < 20 leaves the button enabled; at 18 with 2 shown it is disabled.
        FrameEnable(nextBtn, (u64)pageStart + curPageSize < total);
        FrameEnable(prevBtn, pageStart != 0);
    }
    if (scroll) {
        // The bar counts single candidates, not pages. An empty list gets the range 0 to 0, since
        // total - 1 would wrap.
        CtlScrollRange range = {0, total ? (i32)(total - 1) : 0};
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)pageSize, nullptr);
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, (void *)(unsigned_ptr)(i32)pageStart, nullptr);
    }
    if (!vertical) {
        u32 current = 0, pages = 0;
        // Receives the page size as reported, not the clamped one, so the page count follows the
        // input method's own paging even when not all rows fit.
        CtlImeCandPageText(&current, &pages, selected, total, pageStart, w[CTL_IMECAND_WORD_PAGE_SIZE]);
        // Two 32-bit numbers, the slash and the terminator need at most 22 characters.
        char16_t buffer[32];
        StrPrintf(buffer, arrsize(buffer), u"%u/%u", current, pages);
        CtlTextSetText(pageText, buffer);
    }

    // 3. The selected row.
    i32 row = -1;
    // The first comparison must come before the subtraction, which is unsigned and would wrap.
    // With page start 9 and 9 shown, selection 11 is row 2; a selection on another page leaves row
    // at -1.
    if (hasSelection && selected >= pageStart && selected - pageStart < curPageSize)
        row = (i32)(selected - pageStart);
    if (row != cand->selectedRow) {
        // The old row is deselected before the new one is selected, so two rows are not marked at
        // once.
        if (cand->selectedRow != -1)
            FrameSendMessage(FrameGetChild(f, CHILD_CANDIDATE_FIRST + cand->selectedRow), CTL_TEXTSEL_MSG_DESELECT,
                             nullptr, nullptr);
        if (row != -1)
            FrameSendMessage(FrameGetChild(f, CHILD_CANDIDATE_FIRST + row), CTL_TEXTSEL_MSG_SELECT, nullptr,
                             nullptr);
        cand->selectedRow = row;
    }

    // 4. A new orientation lays the window out again.
    if (vertical != cand->vertical)
        FrameInvalidateLayout(f);
    // From here on a click on a row refers to this record's candidates.
    cand->pageStart = pageStart;
    cand->vertical = vertical;
}

// Turns child notifications into requests to the input method. The stored page start and the rows
// are not changed here; that happens when a new candidate record arrives.
void CandOnNotify(CtlImeCand *cand, const FrameMsgNotify &n) {
    if (n.childCode >= CHILD_CANDIDATE_FIRST && n.childCode < CHILD_CANDIDATE_TERM) {
        if (n.notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE) {
            // The list index is page start plus row: with page start 9, the third row selects
            // candidate 11. The window is closed after the choice has been made.
            GrDeviceWindowCommand(nullptr, GR_WINDOW_IME_SELECT_CANDIDATE, 0,
                                  cand->pageStart + (u32)(n.childCode - CHILD_CANDIDATE_FIRST));
            GrDeviceWindowCommand(nullptr, GR_WINDOW_IME_CLOSE_CANDIDATE, 0, 0);
        }
        return;
    }
    if (n.childCode == CTL_IMECAND_CHILD_NEXT || n.childCode == CTL_IMECAND_CHILD_PREV) {
        // The page buttons react to a completed click; their other notifications are ignored.
        if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        if (n.childCode == CTL_IMECAND_CHILD_NEXT)
            OsImeCandidatePageDown();
        else
            OsImeCandidatePageUp();
        return;
    }
    if (n.childCode != CTL_IMECAND_CHILD_SCROLL)
        return;
    // Signed, because a step back from 0 has to give -1 and not a huge number.
    const i32 start = (i32)cand->pageStart;
    i32 pos;
    switch (n.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT:
        pos = start + 1;
        break;
    case CTL_SCROLL_NOTIFY_LINE_PREV:
        pos = start - 1;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT:
        // Moves one less than the value queried from the bar, so one candidate stays in view. With
        // 9, next from 0 goes to 8 and previous from 18 goes to 10.
        pos = start + (i32)CtlQueryValue72(n.childId) - 1;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV:
        pos = start - (i32)CtlQueryValue72(n.childId) + 1;
        break;
    case CTL_SCROLL_NOTIFY_POSITION:
        pos = (i32)n.param1;
        break;
    default:
        return;
    }
    // The position goes to the bar first and is then read back, and the value read back is what
    // the input method receives. `pos` itself can be -1 here, after a step back from 0.
    CtlSendParam78(n.childId, (unsigned_ptr)pos);
    GrDeviceWindowCommand(nullptr, GR_WINDOW_IME_SELECT_CANDIDATE_PAGE, 0, CtlQueryValue73(n.childId));
}

// The page controls in the order they are measured and placed, with their gaps.
struct PagePart {
    i32 code;
    // Space on the left of the part, between it and whatever is placed next.
    float gap;
};

// The order runs from the right edge to the left. CandMeasure and CandLayout share it, so the
// width asked for matches the width used up.
void PageParts(const CtlImeCandParts &p, PagePart out[4]) {
    out[0] = {CTL_IMECAND_CHILD_PAGE_TEXT, p.gapPageText};
    out[1] = {CTL_IMECAND_CHILD_NEXT, 0};
    out[2] = {CTL_IMECAND_CHILD_PREV, p.gapPrev};
    out[3] = {CTL_IMECAND_CHILD_SCROLL, p.gapScroll};
}

void CandMeasure(const CtlImeCand *cand, FrameMsgMeasure &m) {
    const FrameId f = cand->frameId;
    // A vertical list starts from a minimum width, so very short candidates do not make a sliver
    // of a window.
    MathVec2 size = cand->vertical ? MathVec2{cand->parts.minWidthV, 0} : MathVec2{0, 0};
    for (i32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        FrameId row = FrameGetChild(f, code);
        if (!FrameIsShown(row))
            continue;
        MathVec2 r;
        FrameMeasure(&r, row, MathVec2{m.availWidth, 0});
        // Vertical rows stack: widest row, summed heights. Horizontal rows sit side by side:
        // summed widths, tallest row.
        if (cand->vertical) {
            size.x = r.x > size.x ? r.x : size.x;
            size.y += r.y;
        } else {
            size.x += r.x;
            size.y = r.y > size.y ? r.y : size.y;
        }
    }
    PagePart parts[4];
    PageParts(cand->parts, parts);
    for (const PagePart &part : parts) {
        FrameId child = FrameGetChild(f, part.code);
        if (!FrameIsShown(child))
            continue;
        // Page controls add to the width in both orientations but not to the height. Horizontal
        // rows of 40, 50 and 30 with a page text of 20 and a gap of 6 ask for 146.
        size.x += part.gap;
        MathVec2 r;
        FrameMeasure(&r, child, MathVec2{m.availWidth - size.x, m.availHeight});
        size.x += r.x;
    }
    m.size[0] = size.x;
    m.size[1] = size.y;
}

// Places the page controls first, from the right edge inwards, then gives the rows what is left
// between 0 and `x`. This way the controls keep their place when the window is too narrow and the
// rows are cut instead.
void CandLayout(const CtlImeCand *cand, float w, float h) {
    const FrameId f = cand->frameId;
    float x = w;
    PagePart parts[4];
    PageParts(cand->parts, parts);
    for (const PagePart &part : parts) {
        FrameId child = FrameGetChild(f, part.code);
        if (!FrameIsShown(child))
            continue;
        MathVec2 r;
        FrameMeasure(&r, child, MathVec2{x, h});
        FrameSetRect(child, MathVec2{x - r.x, 0}, MathVec2{r.x, h});
        // In a window 200 wide, a page text of 30 with a gap of 6 covers 170 to 200 and leaves 164
        // for the rest.
        x = x - r.x - part.gap;
        // Keeps the remaining width from going negative, which would carry into the sizes of the
        // rows.
        x = x > 0 ? x : 0;
    }
    float at = 0;
    for (i32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        FrameId row = FrameGetChild(f, code);
        if (!FrameIsShown(row))
            continue;
        MathVec2 r;
        if (cand->vertical) {
            FrameMeasure(&r, row, MathVec2{x, 0});
            FrameSetRect(row, MathVec2{0, at}, MathVec2{x, r.y});
            at += r.y;
        } else {
            FrameMeasure(&r, row, MathVec2{x - at, h});
            // A row that does not fit is cut at the page controls. After it `at` equals `x`, so
            // further rows get a width of 0.
            float width = at + r.x <= x ? r.x : x - at;
            FrameSetRect(row, MathVec2{at, 0}, MathVec2{width, h});
            at += width;
        }
    }
}

// A page button: the button labelled at creation.
int PageButtonProc(const FrameMsgHdr &hdr, void *msg, void *out, const char16_t *label) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The button class handles creation first, so the label is set on a finished button. Its
        // result is passed back unchanged.
        int result = FrameCallBaseProc(hdr, msg, out);
        CtlBtnSetText(hdr.frameId, label);
        return result;
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// --- Reading window ------------------------------------------------------------------------

struct CtlImeReading {
    u32 unused[2] = {};
    u32 horizontal = 0;
    // Number of entries of `strings` in use; ReadingSetStrings keeps it within the array.
    u32 count = 0;
    // Taken from the record as it is. A value at or past `count` matches no string, so nothing is
    // highlighted.
    u32 selected = 0;
    CArray<char16_t> strings[CTL_IMEREADING_MAX_STRINGS];

    // Each string starts as a lone terminator, so its data can be measured and drawn even before a
    // record arrives.
    CtlImeReading() {
        for (CArray<char16_t> &s : strings) {
            ArrayReserve(s, 128);
            ArrayAdd(s, (char16_t)0);
        }
    }
};

// As Cand, for the reading window; the object exists from FRAME_MSG_CREATE to destroy.
CtlImeReading *Reading(const FrameMsgHdr &hdr) {
    CtlImeReading *ptr = hdr.param ? (CtlImeReading *)*hdr.param : nullptr;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

// Wide enough in both directions that measuring is not limited by the window's present size.
const float s_unbounded[4] = {0, 0, FRAME_TEXT_UNBOUNDED_HEIGHT, FRAME_TEXT_UNBOUNDED_HEIGHT};

// Used for measuring and for painting alike, so both work out the same positions for the strings.
MathVec2 StringSize(FrameId f, const CArray<char16_t> &s) {
    return FrameMeasureText(f, s.m_data, 0xFFFFFFFF, s_unbounded, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                            nullptr);
}

// Adds up the same advances that ReadingPaint uses, 2 between stacked strings and 3 between
// strings side by side. The two must change together or text would be cut off or leave a gap.
void ReadingMeasure(FrameId f, const CtlImeReading &r, FrameMsgMeasure &m) {
    const float fontHeight = FrameGetFontHeight(f);
    MathVec2 size = {0, 0};
    if (!r.horizontal) {
        size.x = fontHeight;
        for (u32 i = 0; i < r.count; ++i) {
            MathVec2 s = StringSize(f, r.strings[i]);
            size.x = s.x > size.x ? s.x : size.x;
            size.y += s.y;
        }
        // Short lists are padded to the height of four rows. With a font height of 12, two strings
        // of 12 give 24 + 24 + 6 = 54, the same as four strings with their three gaps of 2. The
        // branch also keeps 4 - count from wrapping.
        if (r.count < 4)
            size.y += fontHeight * (float)(4 - r.count) + 6;
        else
            size.y += 2 * (float)(r.count - 1);
    } else {
        size.y = fontHeight;
        for (u32 i = 0; i < r.count; ++i) {
            MathVec2 s = StringSize(f, r.strings[i]);
            size.x += s.x;
            size.y = s.y > size.y ? s.y : size.y;
        }
        // With no strings, count - 1 would wrap to a huge number. Three strings of 20, 30 and 10
        // give 60 + 6 = 66.
        if (r.count)
            size.x += 3 * (float)(r.count - 1);
    }
    m.size[0] = size.x;
    m.size[1] = size.y;
}

// Walks the strings with one running offset, downwards or to the right, and does nothing for
// layers other than text.
void ReadingPaint(FrameId f, const CtlImeReading &r, const FrameMsgPaint &paint) {
    if (!(paint.layers & TEXT_LAYER_MASK))
        return;
    const float width = paint.clientRect[2] - paint.clientRect[0];
    const float height = paint.clientRect[3] - paint.clientRect[1];
    float at = 0;
    for (u32 i = 0; i < r.count; ++i) {
        const CArray<char16_t> &s = r.strings[i];
        const MathVec2 size = StringSize(f, s);
        if (!r.horizontal) {
            const float rect[4] = {0, at, width, at + size.y};
            // Text is sent as a message to this same frame, whose own handler then adds it. That
            // gives a procedure layered on top the chance to draw it differently.
            FrameSendTextMessage(f, CTL_IMEREADING_MSG_DRAW_TEXT, s.m_data, 0xFFFFFFFF, rect, FRAME_TEXT_SINGLE_LINE,
                                 0, 0, nullptr, nullptr);
            // Only asks for the highlight, which CtlImeReadingProc fills in when the prepaint
            // message comes. The side-by-side form has none.
            if (i == r.selected)
                FrameRequestPrepaint(f, CTL_IMEREADING_ELEMENT_HIGHLIGHT, 0, rect, HIGHLIGHT_LAYER, nullptr);
            at += size.y + 2;
        } else {
            // The rectangle runs on to the right edge; the full height is needed for the vertical
            // centring.
            const float rect[4] = {at, 0, width, height};
            FrameSendTextMessage(f, CTL_IMEREADING_MSG_DRAW_TEXT, s.m_data, 0xFFFFFFFF, rect,
                                 FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER, 0, 0, nullptr, nullptr);
            at += size.x + 3;
        }
    }
}

// Copies everything it needs out of the record, so the strings no longer depend on the record's
// data block.
void ReadingSetStrings(FrameId f, CtlImeReading *r, const FrameMsgImeComposition &rec) {
    const u32 *w = rec.header;
    r->horizontal = w[CTL_IMEREADING_WORD_HORIZONTAL];
    const u32 count = w[CTL_IMEREADING_WORD_COUNT];
    // The count comes from the record and is limited to the array before anything is indexed with
    // it.
    r->count = count < CTL_IMEREADING_MAX_STRINGS ? count : CTL_IMEREADING_MAX_STRINGS;
    r->selected = w[CTL_IMEREADING_WORD_SELECTED];
    const char16_t *at = (const char16_t *)rec.data;
    const char16_t *end = at ? at + w[CTL_IMEREADING_WORD_DATA_BYTES] / sizeof(char16_t) : nullptr;
    for (u32 i = 0; i < r->count; ++i) {
        // Once this gives null, `at` stays null and the remaining strings take the branch below.
        const char16_t *next = at ? CtlImeNextString(at, end, &r->strings[i]) : nullptr;
        if (!next) {
            // The block holds fewer strings than it claims: the rest are empty.
            ArrayTruncate(r->strings[i], 0);
            // Even an empty string keeps its terminator, since its data is handed on as text.
            ArrayAdd(r->strings[i], (char16_t)0);
        }
        at = next;
    }
    // The old text is cleared from the frame, and a new size is requested because number, widths
    // and orientation may all have changed.
    FrameClearContent(f);
    FrameInvalidateSize(f);
}

} // namespace

// --- Shared ---------------------------------------------------------------------------------

const char16_t *CtlImeNextString(const char16_t *at, const char16_t *end, CArray<char16_t> *out) {
    // Copies one string into `out`, always terminated, and returns where the next begins. For
    // "ab", a terminator and "c" ending the block, the calls give "ab", then "c" with `end` as the
    // result, then an empty string and null.
    ASSERT(out);
    ArrayTruncate(*out, 0);
    if (!at || at >= end) {
        ArrayAdd(*out, (char16_t)0);
        return nullptr;
    }
    const char16_t *p = at;
    // The end is tested before the character is read, so a last string without a terminator does
    // not run past the block.
    while (p < end && *p)
        ++p;
    if (p > at)
        ArrayAddRange(*out, at, (u32)(p - at));
    ArrayAdd(*out, (char16_t)0);
    // Returning `end`, not null, tells the caller that this string was valid though nothing
    // follows it.
    return p < end ? p + 1 : end;
}

// --- Candidate window -----------------------------------------------------------------------

i32 CtlImeCandRowNumber(u32 firstNumber, u32 row) {
    // One digit per row: counting from 1, the tenth row shows 0.
    return (i32)((firstNumber + row) % 10);
}

// Gives the two numbers of the page text. With a selection they are its position and the total, so
// selection 4 of 20 reads 5/20. Without one they are pages, rounded up: start 18, size 9 and total
// 20 read 3/3.
void CtlImeCandPageText(u32 *current, u32 *pages, u32 selected, u32 total, u32 pageStart, u32 pageSize) {
    if (selected != NO_SELECTION) {
        *current = selected + 1;
        *pages = total;
        return;
    }
    // A page size of 0 counts every candidate as its own page.
    const u32 size = pageSize ? pageSize : 1;
    *current = pageStart / size + 1;
    *pages = (u32)(((u64)total + size - 1) / size);
}

CtlImeCandParts CtlImeCandDefaultParts() {
    // These are starting values; CtlImeCandProc lets the frame change them before any child is
    // created.
    return CtlImeCandParts{CtlImeCandNextProc, CtlImeCandPrevProc, CtlImeCandRowProc, CtlScrollProc, CtlTextProc,
                           2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f};
}

int CtlImeCandNextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PageButtonProc(hdr, msg, out, u">");
}

int CtlImeCandPrevProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PageButtonProc(hdr, msg, out, u"<");
}

int CtlImeCandRowProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextSelectableProc;
        return 0;
    case CTL_TEXTSEL_MSG_NUMBER_TEXT: {
        // Works on a copy because the message is const. Just the row's number is centred; the
        // candidate text passes through untouched.
        FrameTextMsg text = *(const FrameTextMsg *)msg;
        text.alignFlags |= FRAME_TEXT_CENTER;
        return FrameCallBaseProc(hdr, &text, out);
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// Its cases all end in the base call at the bottom, so the base procedure sees every message after
// this window has handled it.
int CtlImeCandProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATED: {
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        CtlImeCand *cand = new CtlImeCand;
        *hdr.param = (unsigned_ptr)cand;
        cand->frameId = hdr.frameId;
        // Defaults come first, then the query may overwrite single parts, and only then are the
        // children made from the result. Swapping the last two steps would build them from the
        // defaults.
        cand->parts = CtlImeCandDefaultParts();
        FrameSendMessage(hdr.frameId, CTL_IMECAND_MSG_QUERY_PARTS, nullptr, &cand->parts);
        CandCreateChildren(cand);
        break;
    }
    case FRAME_MSG_DESTROY:
        // Deleting a null object is harmless, so this also holds if creation never got as far as
        // storing one.
        delete (CtlImeCand *)*hdr.param;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & BACKGROUND_LAYER_MASK)
            AddColorRect(hdr.frameId, paint.clientRect, 0x80000000, FRAME_LAYER_BACKGROUND, nullptr);
        break;
    }
    case FRAME_MSG_NOTIFY:
        CandOnNotify(Cand(hdr), *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        CandLayout(Cand(hdr), layout.clientWidth, layout.clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE:
        CandMeasure(Cand(hdr), *(FrameMsgMeasure *)msg);
        break;
    case CTL_IMECAND_MSG_SET_CANDIDATES: {
        const FrameMsgImeList *list = (const FrameMsgImeList *)msg;
        ASSERT(list);
        CandSetCandidates(Cand(hdr), *list);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Reading window -------------------------------------------------------------------------

int CtlImeReadingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        *hdr.param = (unsigned_ptr) new CtlImeReading;
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_DESTROY:
        delete (CtlImeReading *)*hdr.param;
        *hdr.param = 0;
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_PREPAINT: {
        // Colours the rectangles that were requested for this frame, using the layer and model
        // given in the message. Elements other than these two are left undrawn.
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        if (p.element == CTL_IMEREADING_ELEMENT_BACKGROUND)
            AddColorRect(f, p.rect, 0x80000000, p.layer, p.model);
        else if (p.element == CTL_IMEREADING_ELEMENT_HIGHLIGHT)
            AddColorRect(f, p.rect, 0xC8C83232, p.layer, p.model);
        return 0;
    }
    case FRAME_MSG_PAINT:
        ReadingPaint(f, *Reading(hdr), *(const FrameMsgPaint *)msg);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_MEASURE:
        ReadingMeasure(f, *Reading(hdr), *(FrameMsgMeasure *)msg);
        return 0;
    // Leaves 3 units free at the left and right and 2 at the top and bottom; returning 1 reports
    // that the margins were filled in.
    case FRAME_MSG_QUERY_MARGINS: {
        if (!out)
            AssertFail("clientBorder", __FILE__, __LINE__);
        *(MathRect *)out = MathRect{3, 2, 3, 2};
        return 1;
    }
    case FRAME_MSG_TEXT_STYLE:
        // The text already added was drawn in the old style, so it is cleared and added afresh at
        // the next paint.
        FrameClearContent(f);
        return FrameCallBaseProc(hdr, msg, out);
    case CTL_IMEREADING_MSG_SET_STRINGS: {
        const FrameMsgImeComposition *rec = (const FrameMsgImeComposition *)msg;
        ASSERT(rec);
        ReadingSetStrings(f, Reading(hdr), *rec);
        return 0;
    }
    case CTL_IMEREADING_MSG_DRAW_TEXT:
        // The last step of the drawing message sent by ReadingPaint: here the text is added to the
        // frame.
        FrameAddTextEx(f, (const FrameTextMsg *)msg);
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}
