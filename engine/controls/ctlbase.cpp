/*
 * Gives controls and dialogs their default message handling, and walks the frame tree to move the
 * keyboard focus. CtlDefProc starts a walk at its own frame for Tab or Shift+Tab, and
 * CtlDefDlgProc starts one at the dialog's first child when the focus has to be brought inside.
 * The walk hands candidates to a visitor, which takes one or lets the walk go on. No state is kept
 * between steps: the tree is read afresh, and ids are tested again after a visitor ran, because it
 * may have destroyed frames.
 */
#include "engine/controls/ctlbase.h"

#include "engine/controls/ctlfocus.h"

namespace {

inline u32 ChildRelation(u32 flags) {
    return (flags & CTL_FOCUS_BACKWARD) ? FRAME_RELATION_LAST_CHILD : FRAME_RELATION_FIRST_CHILD;
}

inline u32 SiblingRelation(u32 flags) {
    return (flags & CTL_FOCUS_BACKWARD) ? FRAME_RELATION_PREV_SIBLING : FRAME_RELATION_NEXT_SIBLING;
}

// A frame the walk may offer: a control, enabled and visible.
bool IsOffered(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) && FrameIsVisible(frameId);
}

// The children of the frame in walk order, then the frame itself. Returns
// the accepted frame, the stop frame when it was met, or 0.
FrameId SearchSubtree(FrameId frameId, FrameId stopId, u32 flags, CtlFocusVisitor visitor, unsigned_ptr user) {
    ASSERT(frameId);
    // The stop test comes before the children and the visitor, so neither the stop frame nor
    // anything below it is offered.
    if (frameId == stopId)
        return frameId;
    for (FrameId child = FrameGetRelative(frameId, ChildRelation(flags), 0); child;
         child = FrameGetRelative(frameId, SiblingRelation(flags), child)) {
        if (FrameId found = SearchSubtree(child, stopId, flags, visitor, user))
            return found;
        if (!FrameIsValid(frameId) || !FrameIsValid(child))
            return 0; // a visitor took the tree away
    }
    // With children A and B under P the order is A, B, P, and backward B, A, P: only the siblings
    // change direction.
    if (IsOffered(frameId) && visitor(frameId, user))
        return frameId;
    return 0;
}

// The nearest ancestor that is a dialog, or 0.
FrameId FindDialogAbove(FrameId frameId) {
    for (FrameId parent = FrameGetParent(frameId); parent; parent = FrameGetParent(parent)) {
        if (FrameHasClass(parent, CtlDefDlgProc))
            return parent;
    }
    return 0;
}

} // namespace

// --- Focus walk ----------------------------------------------------------------------

int CtlFocusSearchSubtree(FrameId frameId, FrameId stopId, u32 flags, CtlFocusVisitor visitor, unsigned_ptr user) {
    return SearchSubtree(frameId, stopId, flags, visitor, user) ? 1 : 0;
}

// Each round steps from cur to a neighbour, or climbs when there is none, then offers the
// neighbour's subtree. A start of 0 gives 0, which covers a dialog without children.
FrameId CtlFocusNext(FrameId start, u32 flags, CtlFocusVisitor visitor, unsigned_ptr user) {
    if (!start)
        return 0;
    if (!(flags & CTL_FOCUS_SKIP_SELF)) {
        if (FrameId found = SearchSubtree(start, 0, flags, visitor, user))
            return found;
    }
    FrameId cur = start;
    for (;;) {
        if (!FrameIsValid(cur))
            return 0;
        FrameId parent = FrameGetParent(cur);
        if (!parent)
            return 0; // no wrap outside a dialog
        FrameId next = FrameGetRelative(parent, SiblingRelation(flags), cur);
        if (!next) {
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                cur = parent; // leave the subtree and go on after it
                continue;
            }
            // The dialog has at least cur as a child, so wrapping finds a frame. With children A,
            // B, C and start C the walk goes A, B and ends on meeting C.
            next = FrameGetRelative(parent, ChildRelation(flags), 0);
            FrameId frameId = next;
            ASSERT(frameId);
        }
        if (next == start)
            return start; // came back to the start
        for (FrameId child = FrameGetRelative(next, ChildRelation(flags), 0); child;
             child = FrameGetRelative(next, SiblingRelation(flags), child)) {
            // The start may lie deeper than the dialog's own children. Passing it as the stop
            // frame ends the round there; the test of next alone would miss it and circle on.
            if (FrameId found = SearchSubtree(child, start, flags, visitor, user))
                return found;
            if (!FrameIsValid(next) || !FrameIsValid(child))
                return 0;
        }
        if (IsOffered(next) && visitor(next, user))
            return next;
        cur = next;
    }
}

int CtlFocusTakeIfFocusable(FrameId frameId, unsigned_ptr) {
    if (!FrameTestStyles(frameId, CTL_STYLE_FOCUSABLE))
        return 0;
    FrameSetFocus(frameId);
    return 1;
}

void CtlDlgEnableTree(FrameId dialogId, int enable) {
    for (FrameId child = FrameGetRelative(dialogId, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(dialogId, FRAME_RELATION_NEXT_SIBLING, child)) {
        if (FrameTestStyles(child, FRAME_STYLE_POPUP))
            continue;
        FrameEnable(child, enable);
        // Enabling may run code that destroys the child, and the sibling lookup needs a live one.
        if (!FrameIsValid(child))
            return;
        CtlDlgEnableTree(child, enable);
    }
}

// --- Procedures ----------------------------------------------------------------------

int CtlDefProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        // A control never gets the default solid background.
        if (((const FrameMsgPrepaint *)msg)->element == 0)
            return 0;
        break;
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
        break;
    case FRAME_MSG_CREATE:
        ASSERT(FrameHasClass(frameId, CtlDefProc));
        break;
    case FRAME_MSG_KEY_DOWN: {
        const FrameMsgKey *key = (const FrameMsgKey *)msg;
        if (key->key != CTL_KEY_TAB || !FindDialogAbove(frameId))
            break;
        // The start is skipped, or a focusable control would take the focus again and Tab would
        // never leave it. Modifiers are compared whole: any other combination moves nothing.
        if (key->modifiers == 0)
            CtlFocusNext(frameId, CTL_FOCUS_SKIP_SELF, CtlFocusTakeIfFocusable, 0);
        else if (key->modifiers == FRAME_MODIFIER_SHIFT)
            CtlFocusNext(frameId, CTL_FOCUS_SKIP_SELF | CTL_FOCUS_BACKWARD, CtlFocusTakeIfFocusable, 0);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse *)msg)->button == 0 && FrameTestStyles(frameId, CTL_STYLE_FOCUSABLE))
            FrameSetFocus(frameId);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int CtlDefDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_ACTIVATE:
    case FRAME_MSG_MOUSE_DOWN: {
        if (hdr.msgId == FRAME_MSG_ACTIVATE && FrameMsgValue(msg) != 1)
            break;
        FrameId focus = FrameGetFocus();
        // Focus already inside is left where it is. Flags of 0 let the first child itself be
        // offered.
        if (!focus || !FrameIsDescendant(frameId, focus))
            CtlFocusNext(FrameGetRelative(frameId, FRAME_RELATION_FIRST_CHILD, 0), 0, CtlFocusTakeIfFocusable, 0);
        break;
    }
    case FRAME_MSG_CREATE:
        ASSERT(FrameHasClass(frameId, CtlDefDlgProc));
        break;
    case FRAME_MSG_ENABLE:
        CtlDlgEnableTree(frameId, (int)FrameMsgValue(msg));
        break;
    case FRAME_MSG_FOCUS:
        if (FrameMsgValue(msg) != 1)
            break;
        // The walk's result is no proof that a control took the focus, as it is also nonzero after
        // a full round, so the focus itself is asked below.
        CtlFocusNext(FrameGetRelative(frameId, FRAME_RELATION_FIRST_CHILD, 0), 0, CtlFocusTakeIfFocusable, 0);
        // A dialog never keeps the focus itself.
        if (FrameIsValid(frameId) && FrameHasFocus(frameId))
            FrameSetFocus(0);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
