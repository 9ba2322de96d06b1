// Stand-in of the game view's customisable windows.
#include "vx/ui/game/gmcustomize_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/frame.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framenc.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlplace.h"

namespace {

// Keeps four child windows in step with their window preferences and describes them to whoever
// sends the customise query. The container's proc creates one window for each row of this table,
// and Apply then finds it by its code, places it and shows or hides it. When a preference changes,
// the message names it and Apply runs again for the matching row. The windows hold no state of
// their own: position and visibility are read from the preference each time.
constexpr GmCustomizeStandinWindow s_windows[GMCUSTOMIZE_STANDIN_WINDOWS] = {
    {1, 0, 20, u"Party", {8, 250, 100, 60}},
    {2, 0, 21, u"Skills", {120, 8, 240, 30}},
    {3, UI_CUSTOMIZE_NO_CHECKBOX, 22, u"Chat", {8, 8, 100, 50}},
    {4, 0, 23, u"Map", {372, 250, 100, 100}},
};
// These three arrays repeat columns of s_windows in the same order, because the query hands out
// each column as an array. A change to a row must be made in both places.
constexpr i32 s_codes[GMCUSTOMIZE_STANDIN_WINDOWS] = {1, 2, 3, 4};
constexpr u32 s_flags[GMCUSTOMIZE_STANDIN_WINDOWS] = {0, 0, UI_CUSTOMIZE_NO_CHECKBOX, 0};
constexpr u32 s_prefs[GMCUSTOMIZE_STANDIN_WINDOWS] = {20, 21, 22, 23};

// A window: a panel of any size offered that lets the mouse through to the
// game.
int WindowProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
        m.size[0] = m.availWidth;
        m.size[1] = m.availHeight;
        // Returns without the base proc, so the offered size stands.
        return 1;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The window follows its preference: its default rectangle for a default
// record, else the stored placement; shown while open.
void Apply(FrameId container, u32 index) {
    const GmCustomizeStandinWindow &w = s_windows[index];
    const FrameId window = FrameGetChild(container, w.code);
    if (!window)
        return;
    PrefWindow record;
    PrefGetWindow(w.pref, &record);
    if (record.flags & PREF_WINDOW_DEFAULT) {
        // x1 and y1 hold a width and a height: the first row becomes a window 100 wide and 60 high
        // at (8, 250) from the bottom left.
        FrameSetRectEx(window, {w.defaultRect.x0, w.defaultRect.y0}, {w.defaultRect.x1, w.defaultRect.y1},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    } else {
        FramePlacement placement;
        PrefWindowToPlacement(&record, &placement);
        FrameSetPlacement(window, placement);
    }
    FrameShow(window, (record.flags & PREF_WINDOW_OPEN) != 0);
}

} // namespace

const GmCustomizeStandinWindow *GmCustomizeStandinGetWindows() {
    return s_windows;
}

int GmCustomizeStandinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(f, 0, ~0u);
        for (u32 i = 0; i < GMCUSTOMIZE_STANDIN_WINDOWS; ++i) {
            const FrameId window = FrameCreate(f, 0, s_windows[i].code, WindowProc, nullptr, nullptr);
            FrameSubclass(window, UiCtlPanelProc, 0);
            FrameSetTitle(window, TextEncodeIdParams(CONST_TEXT_KEY_CHAR, TEXT_PARAM_STR1, s_windows[i].title, 0));
            // Comes after FrameCreate, since Apply looks the window up by its code.
            Apply(f, i);
        }
        FrameSubscribe(f, UI_MSG_CUSTOMIZE_QUERY);
        FrameSubscribe(f, UI_MSG_PREF_WINDOW_CHANGED);
        return 1;
    case UI_MSG_CUSTOMIZE_QUERY: {
        UiCustomizeQuery *query = (UiCustomizeQuery *)out;
        // The answer points at static tables, so it stays valid after the call.
        ASSERT(query);
        *query = {f, GMCUSTOMIZE_STANDIN_WINDOWS, s_codes, s_flags, s_prefs, GMCUSTOMIZE_STANDIN_FIRST_PLACE_CODE};
        return 1;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const u32 pref = ((const UiMsgPrefWindowChanged *)msg)->pref;
        for (u32 i = 0; i < GMCUSTOMIZE_STANDIN_WINDOWS; ++i) {
            if (s_windows[i].pref == pref)
                Apply(f, i);
        }
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
