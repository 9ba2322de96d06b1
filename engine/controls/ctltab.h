// Tab pages: a control holding several pages, one shown at a time, with a
// row of tab buttons above them, one per page; clicking a tab shows its page.
//
// Pages are child frames with control codes 0 and up; a page's tab is a
// button whose code is the bitwise complement of the page code, so a code
// below 0 names a tab. Skins answer the metrics query with a page and a tab
// procedure, which the control pushes on every page and tab it makes (and
// swaps when the row turns from a single tab to several). What a page
// notifies reaches the control's parent wrapped with the page code.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : u32 {
    // Fewer than two tabs: the tab row is hidden and takes no room.
    CTL_PAGE_STYLE_AUTO_TABS = 0x2000,
    CTL_PAGE_STYLE_FIT_SELECTED_HEIGHT = 0x8000, // measured height: the selected page's
    CTL_PAGE_STYLE_FIT_SELECTED_WIDTH = 0x10000, // measured width: the selected page's
    CTL_PAGE_STYLE_MULTI_ROW = 0x20000,          // tabs that do not fit wrap into more rows
};

enum : u32 {
    CTL_PAGE_MSG_ADD_PAGE = 70,        // const CtlPageItem *; FrameId out (optional): the page
    CTL_PAGE_MSG_DISABLE_TAB = 71,     // i32 page code in the argument
    CTL_PAGE_MSG_ENABLE_TAB = 72,      // i32 page code in the argument
    CTL_PAGE_MSG_GET_SELECTED = 73,    // i32 out: the selected page code, -1 for none
    CTL_PAGE_MSG_GET_PAGE_FRAME = 74,  // i32 page code in the argument; FrameId out
    CTL_PAGE_MSG_GET_PAGE_CODE = 75,   // i32 tab code in the argument; i32 out
    CTL_PAGE_MSG_IS_PAGE_ENABLED = 76, // i32 page code in the argument; u32 out: its tab is enabled
    CTL_PAGE_MSG_SELECT = 77,          // i32 page code in the argument; no notification
    CTL_PAGE_MSG_QUERY_METRICS = 78,   // single-tab flag in the argument; CtlPageMetrics out
};

enum : u32 {
    CTL_PAGE_NOTIFY_SELECT = 6, // a tab click selected a page; the page code
    CTL_PAGE_NOTIFY_PAGE = 7,   // a page notified; const CtlPageNotify *
};

// The page styles add FRAME_STYLE_PARENT_SIZE; the tab is a button made
// with the tab parameter as its create parameter.
struct CtlPageItem {
    void *tabParam;
    u32 pageStyles;
    i32 code; // 0 or more
    FrameProc pageProc;
    void *pageParam;
};

// The answer to CTL_PAGE_MSG_QUERY_METRICS; the control's own is
// {null, null, 0, 1, 0, 20, 0}.
struct CtlPageMetrics {
    FrameProc pageProc; // pushed on every page; null for none
    FrameProc tabProc;  // pushed on every tab; null for none
    float tabLeftInset;
    float tabGap;  // after each tab
    float pageGap; // between the tab row and the pages
    float tabRowHeight;
    float minTabWidth;
};

// What CTL_PAGE_NOTIFY_PAGE carries.
struct CtlPageNotify {
    i32 pageCode;
    u32 notifyId;
    unsigned_ptr param1;
};

// Styles of the tab buttons: clicked on press, laid out by the control.
constexpr u32 CTL_PAGE_TAB_STYLES = 0x10100;
// Drawing layers of a tab: below its siblings, or above them while its page
// is selected.
constexpr i32 CTL_PAGE_TAB_LAYER = -1;
constexpr i32 CTL_PAGE_TAB_LAYER_SELECTED = 1;

// A code below 0 names a tab; the tab of page c is ~c.
inline bool IsBtnCode(i32 code) {
    return code < 0;
}

int CtlPageProc(const FrameMsgHdr &hdr, void *msg, void *out);

FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem &item);
FrameId CtlPageGetPageFrame(FrameId frameId, i32 pageCode);
i32 CtlPageGetPageCode(FrameId frameId, i32 tabCode);
bool CtlPageIsPageEnabled(FrameId frameId, i32 pageCode);

// The width every tab is held to so that the row fits `available`: the
// widest shrink first, down to the next widest, until the row fits or all
// share the width equally. Unbounded (a huge value) when the row fits.
float CtlPageTabWidthCap(u32 count, const float *widths, float tabGap, float available);
