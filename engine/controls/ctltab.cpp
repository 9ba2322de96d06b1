/*
 * Keeps page frames and their tab buttons as children of one control frame and moves the selection
 * between them. CtlPageProc takes each message, finds the CtlPage record through the frame's
 * parameter slot where it needs it, and passes the work on: a tab click, for instance, reaches
 * OnNotify and from there Select, while layout and measuring walk the child list. There is no
 * separate list of pages: the sign of a child's control code tells tabs from pages, and the
 * complement leads from one to the other. Metrics are asked for anew at each use, so a skin can
 * answer differently for a single tab.
 */
#include "engine/controls/ctltab.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/frame/frameint.h"

namespace {

// Far above the width of a real tab, so capping to it changes nothing, yet still within a float,
// whose largest value is about 3.4e38.
constexpr float UNBOUNDED = 3.0e38f;
// Has the same value as the code of page 0's tab, so it must be tested for before it is used to
// look up a child.
constexpr i32 NO_PAGE = -1;
constexpr CtlPageMetrics DEFAULT_METRICS = {nullptr, nullptr, 0, 1, 0, 20, 0};
// With either style the measured size depends on which page is selected, so Select has to ask for
// a new measurement.
constexpr u32 FIT_STYLES = CTL_PAGE_STYLE_FIT_SELECTED_HEIGHT | CTL_PAGE_STYLE_FIT_SELECTED_WIDTH;

// One record per control frame, allocated on create and deleted on destroy. selected is NO_PAGE or
// the code of the page Select last showed.
struct CtlPage {
    FrameId frame = 0;
    i32 selected = NO_PAGE;
};

CtlPage *PageOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CtlPage *page = (CtlPage *)*hdr.param;
    if (!page)
        AssertFail("ptr", __FILE__, __LINE__);
    return page;
}

void AssertPageCode(i32 code, const char *text) {
    if (IsBtnCode(code))
        AssertFail(text, __FILE__, __LINE__);
}

// The complement undoes itself: page 2 has tab ~2 = -3, and ~-3 is 2 again. Unlike a negation it
// also gives page 0 a negative tab code, -1.
i32 PageCodeOf(i32 tabCode) {
    return ~tabCode;
}

FrameId FirstChild(FrameId frameId) {
    return FrameGetRelative(frameId, FRAME_RELATION_FIRST_CHILD, 0);
}

FrameId NextChild(FrameId frameId, FrameId child) {
    return FrameGetRelative(frameId, FRAME_RELATION_NEXT_SIBLING, child);
}

// Hidden tabs count too, because the result decides whether the tab row is to be hidden.
u32 CountTabs(FrameId frameId) {
    u32 count = 0;
    for (FrameId child = FirstChild(frameId); child; child = NextChild(frameId, child))
        if (IsBtnCode(FrameGetControlCode(child)))
            ++count;
    return count;
}

// True for no tab as well as for one, but only with the automatic style; without it a lone tab
// still gets its row.
bool IsSingleTab(FrameId frameId) {
    return FrameTestStyles(frameId, CTL_PAGE_STYLE_AUTO_TABS) && CountTabs(frameId) < 2;
}

// The query goes to the control's own frame, so a skin class above can answer before CtlPageProc
// does. The record starts with the defaults and so holds usable values even if nothing writes to
// it.
CtlPageMetrics QueryMetrics(FrameId frameId, bool singleTab) {
    CtlPageMetrics metrics = DEFAULT_METRICS;
    FrameSendMessage(frameId, CTL_PAGE_MSG_QUERY_METRICS, (void *)(unsigned_ptr)(singleTab ? 1 : 0), &metrics);
    return metrics;
}

// Pushes the skin procedure and keeps its class index in the child, so that
// the skin can be swapped later.
void PushSkin(FrameId child, FrameProc proc) {
    // The index occupies the child's user data. AddPage reads it back when it swaps skins, so
    // nothing else may store a value there.
    const u32 index = FrameSubclass(child, proc, 0);
    if (FrameIsValid(child))
        FrameSetUserData(child, index);
}

// Moves the selection to the page with this code. Asking for the current page or for one that does
// not exist changes nothing and sends nothing. The enabled state of the tab is not looked at, so a
// message can select a page whose tab is disabled.
void Select(CtlPage *control, i32 code, bool notify) {
    if (code == control->selected)
        return;
    const FrameId frameId = control->frame;
    const FrameId newPage = FrameGetChild(frameId, code);
    if (!newPage)
        return; // no such page
    // With NO_PAGE the lookups below would hit the wrong children: code -1 is page 0's tab, and
    // its complement 0 is page 0 itself.
    if (control->selected != NO_PAGE) {
        const FrameId oldPage = FrameGetChild(frameId, control->selected);
        if (oldPage)
            FrameShow(oldPage, 0);
        // A page has no tab when AddPage could not create one, so both tab lookups accept an empty
        // result.
        const FrameId oldTab = FrameGetChild(frameId, ~control->selected);
        if (oldTab) {
            CtlSendValue71(oldTab, 0);
            FrameSetLayer(oldTab, CTL_PAGE_TAB_LAYER);
        }
    }
    FrameShow(newPage, 1);
    const FrameId newTab = FrameGetChild(frameId, ~code);
    if (newTab) {
        CtlSendValue71(newTab, 1);
        FrameSetLayer(newTab, CTL_PAGE_TAB_LAYER_SELECTED);
    }
    FrameClearContent(frameId);
    FrameInvalidateLayout(frameId);
    if (FrameTestStyles(frameId, FIT_STYLES))
        FrameInvalidateSize(frameId);
    // Stored before the activation and the notification, so that code run by them reads the new
    // selection. After this the record is not touched again and the frame is tested before
    // notifying, so a control destroyed during the activation is not used.
    control->selected = code;
    FrameActivate(newPage);
    if (notify && FrameIsValid(frameId))
        FrameNotifyParent(frameId, CTL_PAGE_NOTIFY_SELECT, (unsigned_ptr)(u32)code, 0);
}

// Creates the page, then its tab, and returns the page, or 0 when the page could not be made. If
// only the tab fails, the page is still returned, but it stays hidden and without a skin.
FrameId AddPage(CtlPage *control, const CtlPageItem &item) {
    AssertPageCode(item.code, "!IsBtnCode(item.code)");
    const FrameId frameId = control->frame;
    // Must be read before the page is created, as the new page would itself be a child.
    const bool first = FirstChild(frameId) == 0;
    const FrameId page = FrameCreate(frameId, item.pageStyles | FRAME_STYLE_PARENT_SIZE, item.code, item.pageProc,
                                     item.pageParam, nullptr);
    if (!FrameIsValid(page))
        return 0;
    FrameShow(page, 0);
    const FrameId tab = FrameCreate(frameId, CTL_PAGE_TAB_STYLES, ~item.code, CtlBtnProc, item.tabParam, nullptr);
    if (!FrameIsValid(tab))
        return page;
    FrameSetLayer(tab, CTL_PAGE_TAB_LAYER);
    const bool auto_ = FrameTestStyles(frameId, CTL_PAGE_STYLE_AUTO_TABS) != 0;
    // Asked after the tab exists, so that it is counted: adding the second page already brings the
    // metrics for several tabs.
    const CtlPageMetrics metrics = QueryMetrics(frameId, IsSingleTab(frameId));
    PushSkin(tab, metrics.tabProc);
    PushSkin(page, metrics.pageProc);
    // The first page becomes the selection at once, without a notification. Under the automatic
    // style its lone tab is hidden, and the loop below shows it again when a second page arrives.
    if (first) {
        Select(control, item.code, false);
        if (auto_)
            FrameShow(tab, 0);
    } else if (auto_) {
        // The row may have turned from a single tab to several: the older
        // pages and tabs take the skins of the current metrics.
        for (FrameId child = FirstChild(frameId); child; child = NextChild(frameId, child)) {
            // These two were given the current skins just above.
            if (child == page || child == tab)
                continue;
            const bool isTab = IsBtnCode(FrameGetControlCode(child));
            // Replaces the class at the index PushSkin stored, so that a second skin is not
            // stacked on the first.
            FrameSetClass(child, (u32)FrameGetUserData(child), isTab ? metrics.tabProc : metrics.pageProc, 0);
            if (isTab)
                FrameShow(child, 1);
        }
    }
    FrameClearContent(frameId);
    FrameInvalidateLayout(frameId);
    return page;
}

MathVec2 MeasureUnconstrained(FrameId frameId) {
    MathVec2 size = {0, 0};
    FrameMeasureUnconstrained(&size, frameId);
    return size;
}

// Places the shown tabs from the top down and gives the pages the rest. y counts upward from the
// bottom edge: with a height of 200, rows of 20 and no page gap, the first row lies at 180, a
// second at 160, and the pages are then 160 high.
void OnLayout(FrameId frameId, u32 styles, const FrameMsgLayout &layout) {
    const float width = layout.clientWidth;
    const float height = layout.clientHeight;
    const bool single = IsSingleTab(frameId);
    float pageHeight = height;
    if (!single) {
        const CtlPageMetrics m = QueryMetrics(frameId, false);
        const bool multiRow = (styles & CTL_PAGE_STYLE_MULTI_ROW) != 0;
        CArray<FrameId> tabs{16};
        CArray<float> widths{16};
        for (FrameId child = FirstChild(frameId); child; child = NextChild(frameId, child)) {
            if (!IsBtnCode(FrameGetControlCode(child)) || !FrameIsShown(child))
                continue;
            // The two arrays run in parallel, so widths[i] belongs to tabs[i]; hidden tabs are in
            // neither.
            ArrayAdd(tabs, child);
            ArrayAdd(widths, MeasureUnconstrained(child).x);
        }
        float cap = UNBOUNDED;
        // Only a single row squeezes its tabs; with several rows they keep their measured width
        // and wrap instead.
        if (!multiRow) {
            // Held at 0 or above, so that with no shown tab the cap function returns on its first
            // pass, before it divides by the count.
            const float available = width - m.tabLeftInset > 0 ? width - m.tabLeftInset : 0;
            cap = CtlPageTabWidthCap(widths.Count(), widths.m_data, m.tabGap, available);
        }
        float x = m.tabLeftInset;
        float y = height - m.tabRowHeight;
        for (u32 i = 0; i < tabs.Count(); ++i) {
            float w = widths[i] < cap ? widths[i] : cap;
            // Applied after the cap, so the minimum wins even when the row then runs past the
            // width.
            if (w < m.minTabWidth)
                w = m.minTabWidth;
            // A tab wider than the whole row stays alone on its row.
            if (multiRow && x > m.tabLeftInset && x + w + m.tabGap > width) {
                x = m.tabLeftInset;
                y -= m.tabRowHeight;
            }
            FrameSetRect(tabs[i], {x, y}, {w, m.tabRowHeight});
            x += w + m.tabGap;
        }
        pageHeight = y - m.pageGap > 0 ? y - m.pageGap : 0;
    }
    // Hidden pages are placed too, so they all share one rectangle whichever is selected.
    for (FrameId child = FirstChild(frameId); child; child = NextChild(frameId, child))
        if (!IsBtnCode(FrameGetControlCode(child)))
            FrameSetRect(child, {0, 0}, {width, pageHeight});
    // The number of rows can change with the width.
    if (styles & CTL_PAGE_STYLE_MULTI_ROW)
        FrameInvalidateSize(frameId);
}

// Adds the tab rows to the size of the pages. Hidden pages are measured as well, so without a fit
// style the page part does not depend on the selection. A fit style takes the selected page's
// extent on its axis, which is 0 while no page is selected.
void OnMeasure(CtlPage *control, u32 styles, FrameMsgMeasure *measure) {
    const FrameId frameId = control->frame;
    const MathVec2 available = {measure->availWidth, measure->availHeight};
    MathVec2 largest = {0, 0};
    MathVec2 selected = {0, 0};
    for (FrameId child = FirstChild(frameId); child; child = NextChild(frameId, child)) {
        const i32 code = FrameGetControlCode(child);
        if (IsBtnCode(code))
            continue;
        MathVec2 size = {0, 0};
        FrameMeasure(&size, child, available);
        if (size.x > largest.x)
            largest.x = size.x;
        if (size.y > largest.y)
            largest.y = size.y;
        if (code == control->selected)
            selected = size;
    }
    float width = styles & CTL_PAGE_STYLE_FIT_SELECTED_WIDTH ? selected.x : largest.x;
    float height = styles & CTL_PAGE_STYLE_FIT_SELECTED_HEIGHT ? selected.y : largest.y;
    if (!IsSingleTab(frameId)) {
        const CtlPageMetrics m = QueryMetrics(frameId, false);
        // How many rows the tabs need depends on the width they are laid out in, so the count is
        // read back from where OnLayout put them.
        if (styles & CTL_PAGE_STYLE_MULTI_ROW) {
            // The extra rows of the last layout.
            bool any = false;
            float highest = 0, lowest = 0, tallest = 0;
            for (FrameId child = FirstChild(frameId); child; child = NextChild(frameId, child)) {
                if (!IsBtnCode(FrameGetControlCode(child)) || !FrameIsShown(child))
                    continue;
                MathVec2 pos, size, parentSize;
                u32 anchors;
                FrameGetRects(child, &pos, &size, &parentSize, &anchors);
                if (!any || pos.y > highest)
                    highest = pos.y;
                if (!any || pos.y < lowest)
                    lowest = pos.y;
                if (size.y > tallest)
                    tallest = size.y;
                any = true;
            }
            if (any && tallest > 0) {
                // The distance from the top row to the bottom one, in tab heights, is the number
                // of rows beyond the first: tabs at 180, 160 and 140 with a height of 20 give 2.
                // Adding 0.5 before the cut to an integer rounds to the nearest, so a small float
                // error does not lose a row.
                const float rows = (highest - lowest) / tallest;
                height += (float)(i32)(rows + 0.5f) * m.tabRowHeight;
            }
        }
        // The first row, which the count of extra rows leaves out.
        height += m.tabRowHeight;
    }
    measure->size[0] = width;
    measure->size[1] = height;
}

// Notifications from tabs end here, click or not; only those from pages can travel on to the
// parent.
void OnNotify(CtlPage *control, const FrameMsgNotify &notify) {
    if (IsBtnCode(notify.childCode)) {
        if (notify.notifyId == CTLBTN_NOTIFY_CLICKED)
            Select(control, PageCodeOf(notify.childCode), true);
        return;
    }
    // The pages' control notifications are passed on; the frame system's
    // own (created, destroying, sizes) concern the control alone. Nothing is
    // passed on while the control itself goes.
    if (notify.notifyId < FRAME_NOTIFY_EX || FrameIsDestroying(control->frame))
        return;
    // Lives on the stack, so the pointer handed to the parent must not be kept beyond the call
    // below.
    CtlPageNotify wrapped = {notify.childCode, notify.notifyId, notify.param1};
    FrameNotifyParent(control->frame, CTL_PAGE_NOTIFY_PAGE, (unsigned_ptr)&wrapped, 0);
}

template <class T>
T *Out(void *out, const char *text) {
    if (!out)
        AssertFail(text, __FILE__, __LINE__);
    return (T *)out;
}

// Codes travel inside the pointer argument. The wrappers widen them through u32, so -1 arrives as
// 0xFFFFFFFF, and cutting back to 32 bits restores the sign.
i32 CodeArg(const void *msg) {
    return (i32)(unsigned_ptr)msg;
}

} // namespace

// Each pass lowers the cap to the next narrower width until the row fits. Widths 100, 60 and 40
// without gaps in 180: the cap goes from unbounded to 100 (total 200), then to 60 (total 160),
// which fits and is returned. In 90 it goes on to 40 (total 120); no tab is narrower than that, so
// the share 90 / 3 = 30 is returned. The cap strictly falls from pass to pass, so the loop ends.
float CtlPageTabWidthCap(u32 count, const float *widths, float tabGap, float available) {
    float cap = UNBOUNDED;
    for (;;) {
        float total = 0;
        float below = 0; // the largest capped width strictly below the cap
        for (u32 i = 0; i < count; ++i) {
            const float w = widths[i] < cap ? widths[i] : cap;
            total += w + tabGap;
            if (w < cap && w > below)
                below = w;
        }
        if (total <= available)
            return cap;
        // With no narrower tab left, or the next one below an equal share,
        // every tab gets the share.
        const float share = available / (float)count;
        if (below <= 0 || below < share)
            return share;
        cap = below;
    }
}

// Messages go on to the base procedure after their handling here, except the metrics query, which
// is answered completely by this class.
int CtlPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE: {
        ASSERT(hdr.param);
        if (*hdr.param)
            AssertFail("!obj", __FILE__, __LINE__);
        CtlPage *control = new CtlPage;
        control->frame = hdr.frameId;
        *hdr.param = (unsigned_ptr)control;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete PageOf(hdr);
        *hdr.param = 0;
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(PageOf(hdr), *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(hdr.frameId, hdr.styles, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(PageOf(hdr), hdr.styles, (FrameMsgMeasure *)msg);
        break;

    case CTL_PAGE_MSG_ADD_PAGE: {
        const CtlPageItem *item = (const CtlPageItem *)msg;
        ASSERT(item);
        const FrameId page = AddPage(PageOf(hdr), *item);
        if (out)
            *(FrameId *)out = page;
        break;
    }
    case CTL_PAGE_MSG_DISABLE_TAB:
    case CTL_PAGE_MSG_ENABLE_TAB: {
        const i32 code = CodeArg(msg);
        AssertPageCode(code, "!IsBtnCode(pageCode)");
        // A page without a tab is passed over here, while the enabled query below insists on
        // finding one.
        const FrameId tab = FrameGetChild(hdr.frameId, ~code);
        if (tab)
            FrameEnable(tab, hdr.msgId == CTL_PAGE_MSG_ENABLE_TAB);
        break;
    }
    case CTL_PAGE_MSG_GET_SELECTED:
        *Out<i32>(out, "code") = PageOf(hdr)->selected;
        break;
    case CTL_PAGE_MSG_GET_PAGE_FRAME: {
        const i32 code = CodeArg(msg);
        AssertPageCode(code, "!IsBtnCode(pageCode)");
        *Out<FrameId>(out, "itemFrame") = FrameGetChild(hdr.frameId, code);
        break;
    }
    case CTL_PAGE_MSG_GET_PAGE_CODE: {
        const i32 code = CodeArg(msg);
        if (!IsBtnCode(code))
            AssertFail("IsBtnCode(btnCode)", __FILE__, __LINE__);
        *Out<i32>(out, "pageCode") = PageCodeOf(code);
        break;
    }
    case CTL_PAGE_MSG_IS_PAGE_ENABLED: {
        const i32 code = CodeArg(msg);
        AssertPageCode(code, "!IsBtnCode(pageCode)");
        u32 *enabled = Out<u32>(out, "isEnabled");
        const FrameId tab = FrameGetChild(hdr.frameId, ~code);
        if (!tab)
            AssertFail("btnFrame", __FILE__, __LINE__);
        *enabled = FrameIsEnabled(tab) ? 1 : 0;
        break;
    }
    case CTL_PAGE_MSG_SELECT: {
        const i32 code = CodeArg(msg);
        AssertPageCode(code, "!IsBtnCode(code)");
        Select(PageOf(hdr), code, false);
        break;
    }
    case CTL_PAGE_MSG_QUERY_METRICS:
        *Out<CtlPageMetrics>(out, "metrics") = DEFAULT_METRICS;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The result is preset to 0, so the caller reads no page if the message goes unanswered.
FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem &item) {
    FrameId page = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_ADD_PAGE, (void *)&item, &page);
    return page;
}

FrameId CtlPageGetPageFrame(FrameId frameId, i32 pageCode) {
    FrameId page = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_GET_PAGE_FRAME, (void *)(unsigned_ptr)(u32)pageCode, &page);
    return page;
}

i32 CtlPageGetPageCode(FrameId frameId, i32 tabCode) {
    i32 code = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_GET_PAGE_CODE, (void *)(unsigned_ptr)(u32)tabCode, &code);
    return code;
}

// The page must exist and have a tab, as the handler asserts that it finds one.
bool CtlPageIsPageEnabled(FrameId frameId, i32 pageCode) {
    u32 enabled = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_IS_PAGE_ENABLED, (void *)(unsigned_ptr)(u32)pageCode, &enabled);
    return enabled != 0;
}
