// Lists for the list control tests: a parent that records every notification
// as a line of text and answers the owner-draw measure with a row height, a
// skin that answers the metrics and records the text and highlight requests,
// and a text system whose decodes wait until a test delivers them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctllistdraw.h"
#include "engine/controls/ctlscroll.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctl_list_test {

// Puts a list between a parent and a skin that both write down what they are asked. Notifications
// reaching ParentProc become lines in g_trace, and text and highlight requests reaching SkinProc
// become lines in g_requests; the answers both give come from the globals beside them, which a
// test can change before driving the list. CtlListFixture clears the two records before each test,
// creates the parent, and offers helpers that send messages to a list and read the results.
// Reading a record through Take, Lines or Notes also empties it, so each read covers only what
// happened since the last one.
inline std::vector<std::string> g_trace;    // notifications, one line each
inline std::vector<std::string> g_requests; // text messages and highlight requests seen by the skin
// Copied whole into the answer to CTL_LIST_MSG_QUERY_METRICS, so a test sets it before the list
// asks.
inline CtlListMetrics g_metrics;
inline float g_rowHeight = 10;
inline float g_fieldWidth = 50;
inline u32 g_destroyOn = 0; // a notification on which the parent destroys the list
inline float g_headerHeight = 10;

// Text past 159 characters is cut off; vsnprintf still terminates the string.
inline std::string Line(const char *format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Handles only notifications and passes other messages on to the base procedure.
inline int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId != FRAME_MSG_NOTIFY)
        return FrameCallBaseProc(hdr, msg, out);
    const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
    // Depending on the notification, this is either a plain row number or a pointer to a struct,
    // so each case below needs its own cast.
    const unsigned_ptr p = n->param1;
    // Tested before the switch, so the usual line for this notification is replaced by the
    // "destroying" line. The return follows at once because the list that sent it has been
    // destroyed.
    if (n->notifyId == g_destroyOn) {
        g_trace.push_back(Line("destroying on %u", n->notifyId));
        FrameDestroy(n->childId);
        return 0;
    }
    switch (n->notifyId) {
    case CTL_LIST_NOTIFY_SELECT:
        // Going through u32 to int makes a row of 0xFFFFFFFF print as -1.
        g_trace.push_back(Line("select %d", (int)(u32)p));
        break;
    case CTL_LIST_NOTIFY_ROW_DELETED:
        g_trace.push_back(Line("deleted %d", (int)(u32)p));
        break;
    case CTL_LIST_NOTIFY_CLICK:
    case CTL_LIST_NOTIFY_RIGHT_CLICK: {
        const CtlListClick *c = (const CtlListClick *)p;
        g_trace.push_back(Line("%s %d at %g,%g", n->notifyId == CTL_LIST_NOTIFY_CLICK ? "click" : "right-click",
                               (int)c->row, c->x, c->y));
        break;
    }
    case CTL_LIST_NOTIFY_DOUBLE_CLICK: {
        const CtlListFieldPoint *c = (const CtlListFieldPoint *)p;
        g_trace.push_back(Line("double-click %d,%d", (int)c->column, (int)c->row));
        break;
    }
    case CTL_LIST_NOTIFY_PRESS: {
        const CtlListPress *c = (const CtlListPress *)p;
        g_trace.push_back(Line("press %d,%d value %u offset %g,%g size %gx%g", (int)c->column, (int)c->row,
                               c->value, c->offsetX, c->offsetY, c->fieldWidth, c->fieldHeight));
        break;
    }
    case CTL_LIST_NOTIFY_FIELD_ENTER:
    case CTL_LIST_NOTIFY_FIELD_LEAVE: {
        const CtlListFieldHover *c = (const CtlListFieldHover *)p;
        g_trace.push_back(Line("%s %d,%d", n->notifyId == CTL_LIST_NOTIFY_FIELD_ENTER ? "enter" : "leave",
                               (int)c->column, (int)c->row));
        break;
    }
    case CTL_LIST_NOTIFY_DRAG_END:
    case CTL_LIST_NOTIFY_DRAG_MOVE:
    case CTL_LIST_NOTIFY_DROP:
    case CTL_LIST_NOTIFY_DRAG_OVER: {
        const CtlListDrag *c = (const CtlListDrag *)p;
        // The four drag notifications share one struct and one format, so the line carries the
        // numeric id to tell them apart.
        g_trace.push_back(Line("drag %u row %d value %u offset %g,%g", n->notifyId, (int)c->row, c->value,
                               c->offsetX, c->offsetY));
        break;
    }
    case CTL_LIST_NOTIFY_MEASURE_FIELD: {
        const CtlListMeasureField *m = (const CtlListMeasureField *)p;
        g_trace.push_back(Line("measure %d,%d", (int)m->column, (int)m->row));
        // The answer goes back through m->size, which can be written although m itself is const.
        m->size[0] = g_fieldWidth;
        // Row 0 counts as the header only when the list has the header style. Giving
        // g_headerHeight and g_rowHeight different values shows which of the two the list used.
        m->size[1] = m->row == 0 && FrameTestStyles(n->childId, CTL_LIST_STYLE_HEADER) ? g_headerHeight : g_rowHeight;
        break;
    }
    case CTL_LIST_NOTIFY_DRAW_FIELD: {
        const CtlListDrawField *d = (const CtlListDrawField *)p;
        g_trace.push_back(Line("draw %d,%d at %g,%g width %g height %g", (int)d->column, (int)d->row, d->x, d->y,
                               d->rect[2], d->rect[3]));
        break;
    }
    }
    return 0;
}

// The skin: metrics, and the requests a look would answer.
inline int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Returns without naming a base and without passing the query on, so SkinOverListProc has to
    // answer it before calling here.
    case FRAME_MSG_QUERY_BASE:
        return 0;
    case CTL_LIST_MSG_QUERY_METRICS:
        *(CtlListMetrics *)out = g_metrics;
        return 0;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED: {
        const FrameTextMsg *t = (const FrameTextMsg *)msg;
        std::string text;
        for (const char16_t *c = t->text; *c; ++c)
            text += (char)*c;
        g_requests.push_back(Line("text %u %s", hdr.msgId, text.c_str()));
        return 0;
    }
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint *r = (const FrameMsgPrepaint *)msg;
        // The highlight request ends here once it is recorded. Prepaint requests for other
        // elements leave the switch and go on to the base procedure.
        if (r->element == CTL_LIST_PREPAINT_SELECTION) {
            g_requests.push_back(Line("highlight %g,%g,%g,%g layer %u", r->rect[0], r->rect[1], r->rect[2],
                                      r->rect[3], r->layer));
            return 0;
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The skin as the creating class, so that it answers from the list's creation on.
inline int SkinOverListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Caught before SkinProc, which would return without a base. With CtlListProc named here,
    // whatever SkinProc does not answer goes on to the list.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlListProc;
        return 0;
    }
    return SkinProc(hdr, msg, out);
}

class CtlListFixture : public CtlFixture {
protected:
    // The globals are reset before the parent exists, so what ParentProc records belongs to the
    // current test.
    void SetUp() override {
        CtlFixture::SetUp();
        g_trace.clear();
        g_requests.clear();
        g_metrics = {nullptr, 0, 0, 0, 0, 0, 0};
        g_rowHeight = 10;
        g_headerHeight = 10;
        g_destroyOn = 0;
        // A string file that never comes: decodes wait for the test.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }

    // A list at {0, 0} of the given size, with the skin on top.
    FrameId List(u32 styles, CtlListCreate *create = nullptr, MathVec2 size = {200, 100}) {
        FrameId list = FrameCreate(m_parent, styles, 2, CtlListProc, create, nullptr);
        // The skin is added after creation, so messages sent while the list is being created do
        // not pass through SkinProc. A test that needs the skin by then uses SkinOverListProc as
        // the creating class.
        FrameSubclass(list, SkinProc, 0);
        FrameSetRect(list, {0, 0}, size);
        return list;
    }
    // Appends a row of `columns` fields with values 100 x row + column and,
    // when given, coded text.
    static u32 Add(FrameId list, u32 columns = 1, const char16_t *coded = nullptr, u32 flags = 0) {
        // At least one column is needed, as items[0] is read at the end.
        std::vector<CtlListItem> items(columns);
        // Taken before the row is added, so it is the old row count: with 3 rows present, column 2
        // gets the value 302.
        const u32 row = RowCount(list);
        for (u32 c = 0; c < columns; ++c) {
            items[c] = {};
            items[c].fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_FLAGS;
            items[c].value = 100 * row + c;
            items[c].flags = flags;
            if (coded) {
                // Without coded text the mask bit stays off, which marks the item as carrying no
                // text.
                items[c].fieldMask |= CtlListItem::FIELD_TEXT;
                items[c].text = (char16_t *)coded;
            }
        }
        // Only the array's address is sent, with no count beside it. The list writes the new row's
        // index back into the item.
        FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, items.data(), nullptr);
        return items[0].index;
    }
    static void AddRows(FrameId list, u32 count) {
        for (u32 i = 0; i < count; ++i)
            Add(list);
    }
    static u32 RowCount(FrameId list) {
        // Starts at 0, so a message that writes no answer reads as 0; the other getters do the
        // same.
        u32 n = 0;
        FrameSendMessage(list, CTL_LIST_MSG_GET_ROW_COUNT, nullptr, &n);
        return n;
    }
    static u32 Selection(FrameId list) {
        u32 n = 0;
        FrameSendMessage(list, CTL_LIST_MSG_GET_SELECTION, nullptr, &n);
        return n;
    }
    static u32 Top(FrameId list) {
        u32 n = 0;
        FrameSendMessage(list, CTL_LIST_MSG_GET_TOP, nullptr, &n);
        return n;
    }
    static void Select(FrameId list, u32 row) {
        // The row travels as the pointer value itself, not as an address; the step through
        // unsigned_ptr widens it to pointer size first.
        FrameSendMessage(list, CTL_LIST_MSG_SET_SELECTION, (void *)(unsigned_ptr)row, nullptr);
    }
    static void Delete(FrameId list, u32 row) {
        FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW, (void *)(unsigned_ptr)row, nullptr);
    }
    static u32 Value(FrameId list, u32 row, u32 column = 0) {
        CtlListItem item = {};
        // Asks for the value alone; index and column choose the field, and the answer comes back
        // in the same struct.
        item.fieldMask = CtlListItem::FIELD_VALUE;
        item.index = row;
        item.column = column;
        FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
        return item.value;
    }
    static CtlListHitTest Hit(FrameId list, float x, float y) {
        // The point goes in and the last two members, zero at first, are for the list to fill in
        // place.
        CtlListHitTest hit = {x, y, 0, 0};
        FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
        return hit;
    }
    // A layout pass and a content pass: the list lays out and paints.
    static void Render() {
        // Layout runs first so that the content pass paints with up-to-date rectangles.
        IFrameLayoutPass();
        FrameContentUpdate(1 / 60.0f);
    }
    static void Send(FrameId frame, u32 msgId, void *msg) { IFrameSendMessage(IFrameFromId(frame), msgId, msg, nullptr); }
    static void Key(FrameId frame, u32 key) {
        FrameMsgKey msg = {key, 0, 0};
        Send(frame, FRAME_MSG_KEY_DOWN, &msg);
    }
    static void Mouse(FrameId list, u32 msgId, u32 button, u32 buttons, float x, float y, u32 doubleClick = 0) {
        FrameMsgMouse msg = {button, doubleClick, x, y, 1, buttons, 0};
        Send(list, msgId, &msg);
    }
    static void Wheel(FrameId list, i32 amount) {
        // The amount travels in the button member, so -1 is sent as 0xFFFFFFFF. The point 10, 10
        // lies inside a list of the default size.
        FrameMsgMouse msg = {(u32)amount, 0, 10, 10, 1, 0, 0};
        Send(list, FRAME_MSG_MOUSE_WHEEL, &msg);
    }
    // A decode result as the frame system delivers it.
    static void Arrive(FrameId list, u32 column, u32 row, const char16_t *text) {
        // The tag is looked up at the time of the call, so the text is addressed to the decode the
        // field holds at that moment.
        FrameMsgTextReady ready = {ICtlListGetDecodeTag(list, column, row), text};
        Send(list, FRAME_MSG_TEXT_READY, &ready);
    }
    static std::vector<std::string> Take(std::vector<std::string> *lines) {
        std::vector<std::string> taken;
        // Swapping with an empty vector hands over the lines and clears the source in one step.
        taken.swap(*lines);
        return taken;
    }
    // The trace lines that start with a prefix, or those that do not.
    static std::vector<std::string> Lines(const char *prefix, bool with) {
        std::vector<std::string> lines;
        // Take empties the whole trace, so lines that fail the filter are dropped too and a second
        // call cannot fetch them.
        for (const std::string &line : Take(&g_trace))
            if ((line.rfind(prefix, 0) == 0) == with)
                lines.push_back(line);
        return lines;
    }
    // The notifications without the owner-draw requests.
    static std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        // The trace is emptied here as well, so the draw and measure lines are gone afterwards.
        for (const std::string &line : Take(&g_trace))
            if (line.rfind("draw ", 0) != 0 && line.rfind("measure ", 0) != 0)
                notes.push_back(line);
        return notes;
    }

    FrameId m_parent = 0;
};

} // namespace ctl_list_test
