/*
 * Connects an edit box to the platform's input method. Messages arrive in CtlEditImeOnMessage,
 * which creates, feeds and destroys the candidate and reading windows and copies text, indices and
 * clauses into the box. In the other direction the box's text, selection and caret rectangle go to
 * the OsIme* services, and commands such as enable or cancel go to the device window.
 * CtlEditImeSwitchOn and CtlEditImeSwitchOff bracket the exchange through m_imeOpen, while a
 * non-zero m_imeKind is what lets readings change the text. Incoming indices are clamped to the
 * text length before they are stored.
 */
#include "engine/controls/ctleditime.h"

#include <string.h>

#include "base/os/win32/ime/imeinput.h"
#include "engine/controls/ctlimewnd.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grdev.h"

namespace {

// The gate in front of the OsIme* calls: the box must hold the keyboard focus and have the style,
// so that a box in the background cannot overwrite the text or caret rectangle of the focused one.
bool EditImeIsImeBox(const CCtlEdit *edit) {
    return CtlEditGetImeFrame() == edit->m_frameId && (edit->Styles() & CTL_EDIT_STYLE_ENABLE_IME);
}

void Operation(u32 operation) {
    GrDeviceWindowCommand(nullptr, operation, 0, 0);
}

void Publish(u32 status, u32 kind) {
    EventImeStatus published = {0, status, kind};
    EventSetImeStatus(&published);
}

void DestroyChild(FrameId box, i32 code) {
    if (FrameId child = FrameGetChild(box, code))
        FrameDestroy(child);
}

// The input-method window of the code, created with the procedure the box's
// classes choose when it does not exist yet.
FrameId EnsureWindow(CCtlEdit *edit, i32 code) {
    const FrameId box = edit->m_frameId;
    if (FrameId child = FrameGetChild(box, code))
        return child;
    CtlEditChildProcs procs = {nullptr, nullptr, nullptr};
    CtlEditImeDefaultChildProcs(&procs);
    // The defaults are filled in first, so a class that ignores the query leaves them in force,
    // and one that answers may replace just one of them.
    FrameSendMessage(box, CTL_EDIT_MSG_QUERY_CHILD_PROCS, nullptr, &procs);
    // A handler of the query may have destroyed the box, and creating a child under it would then
    // use a dead frame. Callers see 0 and send nothing.
    if (!FrameIsValid(box))
        return 0;
    FrameProc proc = code == CTL_EDIT_CHILD_IME_CANDIDATES ? procs.candidate : procs.reading;
    if (!proc)
        return 0;
    return FrameCreate(box, CTL_EDIT_IME_WINDOW_STYLES, code, proc, nullptr, nullptr);
}

// Replaces the whole text of the box with the one the input method reports, not just the composed
// part. A read-only box, or one whose m_imeKind is zero, ignores the record.
void TakeReading(CCtlEdit *edit, const FrameMsgImeReading &rec) {
    if (edit->m_readOnly || !edit->m_imeKind)
        return;
    // The text goes in first because the indices and clauses below are clamped against its new
    // length. A null pointer forces the count to 0, which leaves an empty text.
    CtlEditImeTakeText(&edit->m_text, rec.text, rec.text ? rec.chars : 0);
    const u32 length = edit->TextLength();
    edit->m_cursorIndex = CtlEditImeClampIndex(rec.cursor, length);
    edit->m_selectionTermIndex = CtlEditImeClampIndex(rec.selectionTerm, length);
    edit->m_composing = rec.composing ? 1 : 0;
    edit->m_compositionTarget = rec.target ? 1 : 0;
    CtlEditImeTakeClauses(&edit->m_clauses, rec.clauses, rec.clauses ? rec.clauseCount : 0, length);
    // The service is not told unconditionally, since the text has just come from it; it hears back
    // only when the filter or the length limit changed something.
    edit->Revalidate(true, false);
    // The limit may have cut the text: the clauses follow it.
    const u32 kept = edit->TextLength();
    for (CtlEditClause &c : edit->m_clauses) {
        c.min = c.min < kept ? c.min : kept;
        c.max = c.max < kept ? c.max : kept;
    }
    edit->Redraw();
    // The parent may destroy the box while handling this, so it stays the last step and edit is
    // not touched after it.
    edit->Notify(CTL_EDIT_NOTIFY_CHANGED);
}

} // namespace

// --- Arithmetic -------------------------------------------------------------------------------

void CtlEditImeTakeText(CArray<char16_t> *text, const char16_t *source, u32 chars) {
    ASSERT(text);
    u32 length = 0;
    while (length < chars && source[length])
        ++length;
    ArrayTruncate(*text, 0);
    if (length)
        ArrayAddRange(*text, source, length);
    ArrayAdd(*text, (char16_t)0);
}

// An index equal to length is kept, because it is the valid caret position after the last
// character.
u32 CtlEditImeClampIndex(u32 index, u32 length) {
    return index < length ? index : length;
}

// Replaces the clauses with count packed records that must have the layout of CtlEditClause. Each
// range is clamped and then put in order: with length 5, a record {7, 2} becomes {5, 2} and is
// stored as {2, 5}. The kind is copied unchanged.
void CtlEditImeTakeClauses(CArray<CtlEditClause> *clauses, const void *records, u32 count, u32 length) {
    ASSERT(clauses);
    ArrayTruncate(*clauses, 0);
    const u8 *at = (const u8 *)records;
    for (u32 i = 0; i < count; ++i) {
        CtlEditClause c;
        // Copied bytewise, so the records need no particular alignment.
        memcpy(&c, at + (size_t)i * sizeof(c), sizeof(c));
        c.min = CtlEditImeClampIndex(c.min, length);
        c.max = CtlEditImeClampIndex(c.max, length);
        if (c.min > c.max) {
            const u32 swap = c.min;
            c.min = c.max;
            c.max = swap;
        }
        ArrayAdd(*clauses, c);
    }
}

void CtlEditImeComputeDrawIndices(u32 cursor, u32 selectionTerm, bool target, const CtlEditClause *clauses,
                                  u32 clauseCount, CtlEditDrawIndices *indices) {
    ASSERT(indices);
    // Here the clauses are not consulted: the two ends swap roles, so the selection's other end
    // becomes the primary index, the one kept in view first.
    if (target) {
        indices->caret = selectionTerm;
        indices->selection = cursor;
        indices->blink = true;
    } else {
        u32 caret = cursor;
        u32 selection = selectionTerm;
        bool first = true;
        // The highlight spans from the start of the first target clause to the end of the last
        // one. Clauses {0, 2} of kind 2, {2, 4} of kind 1 and {4, 6} of kind 3 give caret 2 and
        // selection 6. Without a target clause the cursor and selection pass through as they are.
        for (u32 i = 0; i < clauseCount; ++i) {
            const CtlEditClause &c = clauses[i];
            if (c.kind != 1 && c.kind != 3)
                continue;
            if (first)
                caret = c.min;
            first = false;
            selection = c.max;
        }
        indices->caret = caret;
        indices->selection = selection;
        indices->blink = false;
    }
    indices->primary = indices->caret;
    indices->secondary = indices->selection;
    indices->caretShown = false;
}

// Frame coordinates grow upwards and window pixels downwards, hence the subtraction from
// rootHeight. With rootHeight 600, pixel 2 and corners (100, 500) and (301, 471) the result is
// {50, 50, 150, 65}: the first three values are truncated, while the bottom edge, 64.5, is
// rounded.
void CtlEditImeCaretRectFromRoot(const MathVec2 &corner1, const MathVec2 &corner2, float rootHeight, float pixel,
                                 i32 rect[4]) {
    ASSERT(pixel > 0);
    const float x1 = corner1.x / pixel;
    const float y1 = (rootHeight - corner1.y) / pixel;
    const float x2 = corner2.x / pixel;
    const float y2 = (rootHeight - corner2.y) / pixel;
    rect[0] = (i32)x1;
    rect[1] = (i32)y1;
    rect[2] = (i32)x2;
    rect[3] = (i32)(y2 + 0.5f);
}

// --- The box's hooks --------------------------------------------------------------------------

void CtlEditImeDefaultChildProcs(CtlEditChildProcs *procs) {
    ASSERT(procs);
    procs->candidate = CtlImeCandProc;
    procs->reading = CtlImeReadingProc;
}

void CtlEditImeComplete(CCtlEdit *edit) {
    ASSERT(edit);
    // Once m_composing is cleared below, a repeated call stops here and issues no second command.
    if (CtlEditGetImeFrame() != edit->m_frameId || !edit->m_imeOpen || !edit->m_composing)
        return;
    Operation(GR_WINDOW_IME_COMPLETE_COMPOSITION);
    // The input method answers through the queue, after the change the box
    // is making: the composition is plain text from now on, with the caret
    // after it, so that what the box inserts goes after it and replaces
    // nothing of it.
    u32 end = edit->m_cursorIndex > edit->m_selectionTermIndex ? edit->m_cursorIndex : edit->m_selectionTermIndex;
    // A clause may reach beyond both indices: with the cursor and selection at 3 and a clause {2,
    // 6}, the caret lands at 6, provided the text is that long.
    for (const CtlEditClause &c : edit->m_clauses)
        end = c.max > end ? c.max : end;
    end = CtlEditImeClampIndex(end, edit->TextLength());
    edit->m_composing = 0;
    edit->m_compositionTarget = 0;
    ArrayTruncate(edit->m_clauses, 0);
    edit->m_cursorIndex = end;
    edit->m_selectionTermIndex = end;
}

void CtlEditImeTell(CCtlEdit *edit, bool text) {
    ASSERT(edit);
    if (!EditImeIsImeBox(edit))
        return;
    // The text precedes the selection because the indices refer to it. The count passed includes
    // the terminator.
    if (text)
        OsImeSetText(edit->m_text.m_data, edit->m_text.Count());
    // The service orders the selection's two ends itself.
    OsImeSetSelection(edit->m_cursorIndex, edit->m_cursorIndex, edit->m_selectionTermIndex);
}

void CtlEditImeSwitchOn(CCtlEdit *edit) {
    ASSERT(edit);
    if (!(edit->Styles() & CTL_EDIT_STYLE_ENABLE_IME))
        return;
    // Enabling and publishing happen once per opening, but a repeated call still hands over the
    // current text and selection below.
    if (!edit->m_imeOpen) {
        edit->m_imeOpen = 1;
        Operation(GR_WINDOW_IME_ENABLE);
        Publish(edit->m_imeStatus, CTL_EDIT_IME_KIND_OPEN);
    }
    if (EditImeIsImeBox(edit)) {
        OsImeSetText(edit->m_text.m_data, edit->m_text.Count());
        OsImeSetSelection(edit->m_cursorIndex, edit->m_cursorIndex, edit->m_selectionTermIndex);
    }
}

// Undoes CtlEditImeSwitchOn and drops a running composition. Only the flag and the clauses are
// cleared: characters already placed in m_text stay there as ordinary text.
void CtlEditImeSwitchOff(CCtlEdit *edit, bool notify) {
    ASSERT(edit);
    if (!edit->m_imeOpen)
        return;
    const FrameId box = edit->m_frameId;
    if (edit->m_composing) {
        edit->m_composing = 0;
        ArrayTruncate(edit->m_clauses, 0);
        Operation(GR_WINDOW_IME_CANCEL_COMPOSITION);
    }
    if (FrameId candidates = FrameGetChild(box, CTL_EDIT_CHILD_IME_CANDIDATES)) {
        FrameDestroy(candidates);
        Operation(GR_WINDOW_IME_CLOSE_CANDIDATE);
    }
    DestroyChild(box, CTL_EDIT_CHILD_IME_READING);
    edit->m_imeOpen = 0;
    Operation(GR_WINDOW_IME_DISABLE);
    Publish(edit->m_imeStatus, 0);
    // From here on TakeReading refuses late readings, until an input language message sets a kind
    // again.
    edit->m_imeKind = 0;
    edit->Redraw();
    // Last for the same reason as in TakeReading: the parent may destroy the box.
    if (notify)
        edit->Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEditImeOnMessage(CCtlEdit *edit, const FrameMsgHdr &hdr, void *msg) {
    ASSERT(edit);
    const FrameId box = edit->m_frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_IME_CANDIDATE_OPEN:
        // Opening only feeds a window that already exists; it is the change message that creates
        // one.
        if (FrameId candidates = FrameGetChild(box, CTL_EDIT_CHILD_IME_CANDIDATES))
            FrameSendMessage(candidates, CTL_IMECAND_MSG_SET_CANDIDATES, msg, nullptr);
        return;
    case FRAME_MSG_IME_CANDIDATE_CLOSE:
        DestroyChild(box, CTL_EDIT_CHILD_IME_CANDIDATES);
        return;
    case FRAME_MSG_IME_CANDIDATE_CHANGE:
        // EnsureWindow returns 0 when the box was destroyed during its query or no procedure was
        // chosen, and the message is then dropped.
        if (FrameId candidates = EnsureWindow(edit, CTL_EDIT_CHILD_IME_CANDIDATES))
            FrameSendMessage(candidates, CTL_IMECAND_MSG_SET_CANDIDATES, msg, nullptr);
        return;
    case FRAME_MSG_INPUT_LANGUAGE: {
        const FrameMsgInputLanguage &language = *(const FrameMsgInputLanguage *)msg;
        if (language.status != edit->m_imeStatus || language.kind != edit->m_imeKind) {
            const bool newKind = language.kind != edit->m_imeKind;
            edit->m_imeStatus = language.status;
            edit->m_imeKind = language.kind;
            edit->Redraw();
            // Another input method starts from an empty text: without the
            // box's text its first composition would replace it.
            if (newKind && edit->m_imeOpen)
                CtlEditImeTell(edit, true);
        }
        return;
    }
    case FRAME_MSG_IME_COMPOSITION_END:
        DestroyChild(box, CTL_EDIT_CHILD_IME_READING);
        return;
    case FRAME_MSG_IME_COMPOSITION:
        if (FrameId reading = EnsureWindow(edit, CTL_EDIT_CHILD_IME_READING))
            FrameSendMessage(reading, CTL_IMEREADING_MSG_SET_STRINGS, msg, nullptr);
        return;
    case FRAME_MSG_IME_STATE: {
        const FrameMsgImeState &state = *(const FrameMsgImeState *)msg;
        const u32 length = edit->TextLength();
        edit->m_cursorIndex = CtlEditImeClampIndex(state.cursor, length);
        // The selection's other end is whichever end the cursor is not on: for a selection from 2
        // to 5, a cursor at 5 gives 2 and a cursor at 2 gives 5.
        edit->m_selectionTermIndex =
            CtlEditImeClampIndex(state.selEnd == state.cursor ? state.selStart : state.selEnd, length);
        edit->Redraw();
        return;
    }
    case FRAME_MSG_IME_READING:
        TakeReading(edit, *(const FrameMsgImeReading *)msg);
        return;
    default:
        return;
    }
}

bool CtlEditImeDrawIndices(const CCtlEdit *edit, CtlEditDrawIndices *indices) {
    ASSERT(edit);
    // Clauses alone are enough: they keep their highlight even when the input method has reported
    // that it is no longer composing.
    if (!edit->m_composing && !edit->m_clauses.Count())
        return false;
    CtlEditImeComputeDrawIndices(edit->m_cursorIndex, edit->m_selectionTermIndex, edit->m_compositionTarget,
                                 edit->m_clauses.m_data, edit->m_clauses.Count(), indices);
    return true;
}

void CtlEditImePlaceWindows(CCtlEdit *edit) {
    ASSERT(edit);
    const FrameId box = edit->m_frameId;
    MathRect client;
    FrameGetClientRect(&client, box);
    const float clientWidth = client.x1 - client.x0;
    const float clientHeight = client.y1 - client.y0;

    // The reading window, then the candidate window after it.
    float x = edit->m_caretX;
    static const i32 s_order[] = {CTL_EDIT_CHILD_IME_READING, CTL_EDIT_CHILD_IME_CANDIDATES};
    for (i32 code : s_order) {
        FrameId child = FrameGetChild(box, code);
        if (!child)
            continue;
        MathVec2 size;
        FrameMeasure(&size, child, MathVec2{0, 0});
        // Shifts a window left so that it ends inside the box: in a client 300 wide with the caret
        // at 250, a window 80 wide starts at 220. One wider than the box starts at 0 and sticks
        // out on the right.
        x = x < clientWidth - size.x ? x : clientWidth - size.x;
        x = x > 0 ? x : 0;
        // Since y grows upwards, subtracting the height hangs the window below m_caretY.
        FrameSetRect(child, MathVec2{x, edit->m_caretY - size.y}, size);
        x += size.x;
    }

    if (!EditImeIsImeBox(edit))
        return;
    // The caret's column from the box's top edge, and the box's right edge
    // at the caret's line, as window pixels.
    MathVec2 corner1, corner2;
    FrameConvertPoint(&corner1, box, MathVec2{edit->m_caretX, clientHeight}, 0);
    FrameConvertPoint(&corner2, box, MathVec2{clientWidth, edit->m_caretY}, 0);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    i32 rect[4];
    CtlEditImeCaretRectFromRoot(corner1, corner2, screen.y, FrameGetPixelSize(), rect);
    OsImeSetRect(rect[0], rect[1], rect[2], rect[3]);
}
