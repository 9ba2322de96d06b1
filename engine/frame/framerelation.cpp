// Frame tree relations: the parent and child lists of every frame, the code
// and name look-ups, the popup and overlay sets with the popup activation
// order, layers and the iteration markers that let a walk survive changes
// of the list it walks.
#include "engine/frame/framerelation.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"

namespace {

// One entry of the popup or the overlay set.
struct FramePopupNode {
    // Points into a frame and owns nothing; look-ups compare this address alone.
    FrameRelation *m_relation;
    // Takes the node out of its table when the node is destroyed, which is why
    // IFrameRelationUnregister has no unlink step of its own.
    CHashLink m_link;
};

// Holds every constructed frame, keyed by parent and code. Its order matters too: the root goes in
// first, and FrameGetRoot takes the head, so entries must not be moved to the front.
CHashDecl<FrameRelation, &FrameRelation::m_codeLink> s_codeTable;
// Holds at most one frame per parent and name; a later sibling with the same name is left out.
CHashDecl<FrameRelation, &FrameRelation::m_nameLink> s_nameTable;
// The order is the activation order, with the active popup at the tail. ActivateNode keeps it that
// way, holding a shown tooltip and the drag image above the ordinary popups.
CHashDecl<FramePopupNode, &FramePopupNode::m_link> s_popupTable;
CHashDecl<FramePopupNode, &FramePopupNode::m_link> s_overlayTable;

// Null gives null, so a failed look-up or a missing parent can be passed straight through.
Frame *FrameOf(const FrameRelation *relation) {
    return relation ? Frame::FromRelation(const_cast<FrameRelation *>(relation)) : nullptr;
}

// The hash of the parent's address, not of what it points to, is fed into the hash of the code, so
// code 5 under two parents gives two different keys. Equal hashes still need the exact comparison
// made in IFrameGetChild.
u32 CodeHash(const FrameRelation *parent, i32 code) {
    return HashBytes(&code, sizeof(code), HashBytes(&parent, sizeof(parent)));
}

u32 NameHash(const FrameRelation *parent, u32 nameHash) {
    return HashBytes(&nameHash, sizeof(nameHash), HashBytes(&parent, sizeof(parent)));
}

u32 NodeHash(const FrameRelation *relation) {
    return HashQword((u64)(unsigned_ptr)relation);
}

// Compares addresses and does not read through `relation`, so it can be asked about a frame that a
// message handler may already have destroyed. ActivateNode relies on this.
FramePopupNode *FindNode(const CHash<FramePopupNode> &table, const FrameRelation *relation) {
    return table.HashFind(NodeHash(relation),
                          [&](const FramePopupNode *node) { return node->m_relation == relation; });
}

// Relations that walk the depth list rather than the child list, and those
// that walk backwards.
bool WalksDepth(u32 relation) {
    return relation == FRAME_RELATION_DEPTH_FIRST || relation == FRAME_RELATION_DEPTH_NEXT ||
           relation == FRAME_RELATION_DEPTH_PREV || relation == FRAME_RELATION_DEPTH_LAST;
}

bool WalksBackward(u32 relation) {
    return relation == FRAME_RELATION_LAST_CHILD || relation == FRAME_RELATION_DEPTH_PREV ||
           relation == FRAME_RELATION_PREV_SIBLING || relation == FRAME_RELATION_DEPTH_LAST;
}

// The related entry of `parent`'s lists, markers included.
FrameRelation *RelatedEntry(const FrameRelation *parent, u32 relation, const FrameRelation *reference) {
    // The four first and last relations ignore `reference`; the next and previous ones start from
    // it and stop with an assertion when it is null.
    switch (relation) {
    case FRAME_RELATION_DEPTH_FIRST:
        return parent->m_depthList.Head();
    case FRAME_RELATION_FIRST_CHILD:
        return parent->m_childList.Head();
    case FRAME_RELATION_DEPTH_NEXT:
        if (!reference)
            AssertFail("node", __FILE__, __LINE__);
        return parent->m_depthList.Next(reference);
    case FRAME_RELATION_LAST_CHILD:
        return parent->m_childList.Tail();
    case FRAME_RELATION_DEPTH_PREV:
        if (!reference)
            AssertFail("node", __FILE__, __LINE__);
        return parent->m_depthList.Prev(reference);
    case FRAME_RELATION_NEXT_SIBLING:
        if (!reference)
            AssertFail("node", __FILE__, __LINE__);
        return parent->m_childList.Next(reference);
    case FRAME_RELATION_PREV_SIBLING:
        if (!reference)
            AssertFail("node", __FILE__, __LINE__);
        return parent->m_childList.Prev(reference);
    case FRAME_RELATION_DEPTH_LAST:
        return parent->m_depthList.Tail();
    default:
        ASSERT_NO_VALID_CASE(relation);
    }
}

// The related child, markers skipped in the relation's direction.
FrameRelation *RelatedChild(const FrameRelation *parent, u32 relation, const FrameRelation *reference) {
    // The entry found may be a marker some walk has parked in the list, which must not reach
    // callers as if it were a frame.
    FrameRelation *entry = RelatedEntry(parent, relation, reference);
    const CList<FrameRelation> &list = WalksDepth(relation) ? parent->m_depthList : parent->m_childList;
    bool backward = WalksBackward(relation);
    // Skipping goes on in the direction of the walk, so a marker is not turned into a step back to
    // the entry just left. Null comes out when only markers remain on that side.
    while (entry && entry->IsMarker())
        entry = backward ? list.Prev(entry) : list.Next(entry);
    return entry;
}

// Links `relation` into its parent's depth list above its siblings of lower
// or equal layers and below those of higher layers.
void DepthInsert(FrameRelation *parent, FrameRelation *relation) {
    CList<FrameRelation> &list = parent->m_depthList;
    // Unlinked first so that a frame changing its layer is not compared with itself in the walk
    // below.
    list.ListUnlink(relation);
    FrameRelation *above = list.Head();
    // Markers are passed without a look at their layer. With layers 0, 1, 1, 3 in the list, a
    // frame of layer 1 stops at the 3 and is linked before it, on top of the other two. If nothing
    // higher exists, `above` ends as null and the frame goes to the end.
    while (above && (above->IsMarker() || above->m_layer <= relation->m_layer))
        above = list.Next(above);
    list.ListInsert(relation, LIST_LINK_BEFORE, above);
}

bool IsRootChild(const FrameRelation *relation, i32 code) {
    // The parent must exist and have no parent itself, so a frame deeper in the tree may use the
    // same code without being taken for the tooltip or the drag image.
    return relation->m_keyCode.m_code == code && relation->m_keyCode.m_parent &&
           !relation->m_keyCode.m_parent->m_keyCode.m_parent;
}

// The shown tooltip frame, the root's child with code -1.
bool IsTooltip(const FramePopupNode *node) {
    return IsRootChild(node->m_relation, FRAME_CODE_TOOLTIP);
}

// The drag-image frame, the root's child with code -2, once it is created:
// during its own creation it is ordered as an ordinary popup.
bool IsDragImage(const FramePopupNode *node) {
    return IsRootChild(node->m_relation, FRAME_CODE_DRAG_IMAGE) &&
           FrameOf(node->m_relation)->state.Test(FRAME_STATE_CREATED);
}

// The flag travels in the message's data pointer itself: 1 for activated, 0 for deactivated.
// Handlers must not dereference it.
void SendActivate(FramePopupNode *node, u32 active) {
    IFrameSendMessage(FrameOf(node->m_relation), FRAME_MSG_ACTIVATE, (void *)(unsigned_ptr)active, nullptr);
}

// Makes `node` (none: nothing) the active popup; `active` is the popup
// active until now, told first that it no longer is.
void ActivateNode(FramePopupNode *node, FramePopupNode *active) {
    // The relation and the id are copied out before any message is sent, because afterwards `node`
    // may be freed memory. The check after the message uses only these copies and the node's
    // address.
    FrameRelation *relation = node ? node->m_relation : nullptr;
    FrameId id = node ? IFrameGetId(FrameOf(relation)) : 0;
    if (active)
        SendActivate(active, 0);
    // The handler may have destroyed the frame to activate, and its node
    // with it.
    if (!node || !FrameIdIsValid(id) || FindNode(s_popupTable, relation) != node)
        return;
    // Remembers whether the popup order really changed, so that the draw list is only invalidated
    // when it did.
    bool moved = false;
    if (IsTooltip(node)) {
        // A tooltip goes above everything, the drag image included. Linking before null puts it at
        // the tail.
        if (node != s_popupTable.Tail()) {
            s_popupTable.HashMoveNode(node, LIST_LINK_BEFORE, nullptr);
            moved = true;
        }
    } else if (IsDragImage(node)) {
        // The drag image goes to the top, below a shown tooltip.
        FramePopupNode *last = s_popupTable.Tail();
        // With the order A, D, B, T, where D is the drag image and T the tooltip, D is moved
        // directly before T, giving A, B, D, T. When D already precedes T nothing moves.
        if (last && last != node && IsTooltip(last)) {
            if (s_popupTable.Prev(last) != node) {
                s_popupTable.HashMoveNode(node, LIST_LINK_BEFORE, last);
                moved = true;
            }
        } else if (last != node) {
            s_popupTable.HashMoveNode(node, LIST_LINK_BEFORE, nullptr);
            moved = true;
        }
    } else {
        // Finds the topmost ordinary popup other than `node` and puts `node` right above it. With
        // A, B, T, where T is the tooltip, activating A skips T, stops at B and gives B, A, T.
        // Activating B skips T and B, stops at A, and finds B already next, so nothing moves.
        // Without another ordinary popup the node keeps its place.
        FramePopupNode *testNode = s_popupTable.Tail();
        ASSERT(testNode);
        while (testNode && (testNode == node || IsTooltip(testNode) || IsDragImage(testNode)))
            testNode = s_popupTable.Prev(testNode);
        if (testNode && s_popupTable.Next(testNode) != node) {
            s_popupTable.HashMoveNode(node, LIST_LINK_AFTER, testNode);
            moved = true;
        }
    }
    // Sent after the move, so the handler sees the new order. The handler may also remove the
    // node, so only the local flag is read from here on.
    SendActivate(node, 1);
    if (moved)
        FrameCacheInvalidateDrawList();
}

} // namespace

// --- The relation part of a frame ----------------------------------------------------

FrameRelation::FrameRelation()
    : m_keyCode{nullptr, 0}, m_keyName{nullptr, 0}, m_childList(&FrameRelation::m_childLink),
      m_depthList(&FrameRelation::m_depthLink), m_layer(0) {}

// The lists do not own their entries: children still linked are detached, not destroyed.
FrameRelation::~FrameRelation() {
    m_childList.ListUnlinkAll();
    m_depthList.ListUnlinkAll();
}

// Registers a frame under its parent. Popup and overlay membership waits for
// IFrameRelationOnClassesReady, as it depends on the frame's styles.
void IFrameRelationConstruct(Frame *frame, Frame *parent, i32 code, const char16_t *name) {
    FrameRelation &relation = frame->relation;
    FrameRelation *parentRelation = parent ? &parent->relation : nullptr;
    relation.m_keyCode = {parentRelation, code};
    relation.m_keyName = {parentRelation, name ? StrHashI(name) : 0};
    relation.m_layer = 0;
    // Only the first frame may come without a parent. That makes it the head of the code table and
    // thereby the root.
    if (!parentRelation) {
        if (s_codeTable.Head())
            AssertFail("m_keyCode.m_parent || !s_codeTable.Head()", __FILE__, __LINE__);
    } else {
        // The child list keeps creation order until FrameSetSiblingOrder changes it, while the
        // depth list is sorted by layer. A new frame starts on layer 0, so it lands above its
        // siblings of layer 0 or less and below those of higher layers.
        parentRelation->m_childList.ListAddTail(&relation);
        DepthInsert(parentRelation, &relation);
    }
    s_codeTable.HashAdd(&relation, CodeHash(parentRelation, code));
    // The first child to use a name keeps it. A later one still stores the hash but can only be
    // found by its code, and does not move up when the first one goes.
    if (name && !IFrameFindByName(parent, relation.m_keyName.m_hash))
        s_nameTable.HashAdd(&relation, NameHash(parentRelation, relation.m_keyName.m_hash));
}

void IFrameRelationOnClassesReady(Frame *frame) {
    u32 kind = frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
    if (kind == (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
        AssertFail("A frame cannot be both a popup and an overlay.", __FILE__, __LINE__);
    if (!kind)
        return;
    // Construction in place on MEM_ALLOC memory pairs with the explicit destructor call and
    // MEM_FREE in IFrameRelationUnregister; plain delete would not match.
    FramePopupNode *node = new (MEM_ALLOC(sizeof(FramePopupNode), 0)) FramePopupNode();
    node->m_relation = &frame->relation;
    if (kind == FRAME_STYLE_POPUP) {
        // The new popup is active before any of its classes takes messages;
        // the popup active until now is told that it no longer is.
        FramePopupNode *active = s_popupTable.Tail();
        // The tail had to be read before this, since the new node would otherwise be taken for the
        // popup active until now.
        s_popupTable.HashAdd(node, NodeHash(&frame->relation));
        ActivateNode(node, active);
    } else {
        // Overlays have no activation order and get no activation messages.
        s_overlayTable.HashAdd(node, NodeHash(&frame->relation));
    }
}

// Has to run before IFrameRelationTeardown, which asserts that neither table still holds the
// frame. The styles must still be those the frame had when its node was made, as they select the
// table to search.
void IFrameRelationUnregister(Frame *frame) {
    FrameRelation *relation = &frame->relation;
    if (frame->styles & FRAME_STYLE_POPUP) {
        FramePopupNode *thisNode = FindNode(s_popupTable, relation);
        ASSERT(thisNode);
        // Only the popup at the tail has activation to hand on. With A, B and B leaving, B is told
        // 0, A is moved behind it and told 1, and then B's node is freed. With no popup below, B
        // is just told 0.
        if (thisNode == s_popupTable.Tail()) {
            ActivateNode(s_popupTable.Prev(thisNode), thisNode);
            // The activation messages' handlers may have changed the table.
            thisNode = FindNode(s_popupTable, relation);
            // A handler already removed the node, so there is nothing left to free.
            if (!thisNode)
                return;
        }
        thisNode->~FramePopupNode();
        MEM_FREE(thisNode);
    } else if (frame->styles & FRAME_STYLE_OVERLAY) {
        FramePopupNode *thisNode = FindNode(s_overlayTable, relation);
        ASSERT(thisNode);
        thisNode->~FramePopupNode();
        MEM_FREE(thisNode);
    }
}

// Last step of the relation's life. A frame with a parent must still be linked in both of the
// parent's lists; the root has no such links and skips those two checks.
void IFrameRelationTeardown(Frame *frame) {
    FrameRelation &relation = frame->relation;
    FrameRelation *parent = relation.m_keyCode.m_parent;
    if (!(!parent || parent->m_childList.LinkOf(&relation)->IsLinked()))
        AssertFail("!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)", __FILE__, __LINE__);
    if (!(!parent || parent->m_depthList.LinkOf(&relation)->IsLinked()))
        AssertFail("!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)", __FILE__, __LINE__);
    if (FindNode(s_overlayTable, &relation))
        AssertFail("!s_overlayTable.Find(this)", __FILE__, __LINE__);
    if (FindNode(s_popupTable, &relation))
        AssertFail("!s_popupTable.Find(this)", __FILE__, __LINE__);
    // Removes the frame from both look-ups and from its parent's lists, then detaches any
    // remaining children without destroying them.
    relation.m_codeLink.Unlink();
    relation.m_nameLink.Unlink();
    relation.m_childLink.Unlink();
    relation.m_depthLink.Unlink();
    relation.m_childList.ListUnlinkAll();
    relation.m_depthList.ListUnlinkAll();
}

// --- Engine-internal look-ups ------------------------------------------------------------

Frame *FrameGetRoot() {
    // IFrameRelationConstruct accepts a parentless frame only into an empty table, so the head is
    // the root. Calling this before the root exists stops with an assertion.
    FrameRelation *root = s_codeTable.Head();
    if (!root)
        AssertFail("s_codeTable.Head()", __FILE__, __LINE__);
    return FrameOf(root);
}

// Null for the root, which is what ends walks up the tree.
Frame *IFrameGetParent(const Frame *frame) {
    return FrameOf(frame->relation.m_keyCode.m_parent);
}

Frame *IFrameGetChild(const Frame *parent, i32 code) {
    const FrameRelation *parentRelation = &parent->relation;
    // The hash only narrows the search; parent and code are both compared to rule out collisions.
    FrameRelation *found = s_codeTable.HashFind(CodeHash(parentRelation, code), [&](const FrameRelation *r) {
        return r->m_keyCode.m_parent == parentRelation && r->m_keyCode.m_code == code;
    });
    return FrameOf(found);
}

// A null parent is allowed, and finds the root by its name.
Frame *IFrameFindByName(const Frame *parent, u32 nameHash) {
    const FrameRelation *parentRelation = parent ? &parent->relation : nullptr;
    FrameRelation *found = s_nameTable.HashFind(NameHash(parentRelation, nameHash), [&](const FrameRelation *r) {
        return r->m_keyName.m_parent == parentRelation && r->m_keyName.m_hash == nameHash;
    });
    return FrameOf(found);
}

Frame *IFrameGetRelative(const Frame *frame, u32 relation, const Frame *reference) {
    // Only these four relations use the reference, so a reference given with a first or last
    // relation is neither checked nor used.
    bool needsReference = relation == FRAME_RELATION_DEPTH_NEXT || relation == FRAME_RELATION_DEPTH_PREV ||
                          relation == FRAME_RELATION_NEXT_SIBLING || relation == FRAME_RELATION_PREV_SIBLING;
    // A reference elsewhere would walk another frame's lists.
    if (needsReference && reference && reference->relation.m_keyCode.m_parent != &frame->relation)
        AssertFail("reference->relation.GetParent() == frame", __FILE__, __LINE__);
    // A missing reference for a next or previous step is caught in RelatedEntry.
    return FrameOf(RelatedChild(&frame->relation, relation, reference ? &reference->relation : nullptr));
}

// `reference` must be a child of `frame` and not null. With children on layers 0, 0, 2, the step
// from the second to the third reports a layer change; the step past the end returns null and
// reports none.
Frame *IFrameNextInDepth(const Frame *frame, const Frame *reference, bool *layerChanged) {
    Frame *next = IFrameGetRelative(frame, FRAME_RELATION_DEPTH_NEXT, reference);
    *layerChanged = next && next->relation.m_layer != reference->relation.m_layer;
    return next;
}

// Appends a copy of the current order, active popup last, without clearing the array. Walking the
// copy spares a caller from following table links that message handlers may change.
void IFrameCollectPopups(CArray<Frame *> &frames) {
    for (FramePopupNode *node = s_popupTable.Head(); node; node = s_popupTable.Next(node))
        ArrayAdd(frames, FrameOf(node->m_relation));
}

void IFrameCollectOverlays(CArray<Frame *> &frames) {
    for (FramePopupNode *node = s_overlayTable.Head(); node; node = s_overlayTable.Next(node))
        ArrayAdd(frames, FrameOf(node->m_relation));
}

// Moves a walk on by one child and parks the marker next to it. With children A, B, a first-child
// step returns A and leaves A, M, B; a next-sibling step from M returns B and leaves A, B, M.
// Because the next step starts from M, the child just returned may be unlinked or destroyed in
// between.
Frame *IFrameStepMarker(Frame *parent, u32 relation, FrameRelation *marker) {
    ASSERT(marker && marker->IsMarker());
    FrameRelation *parentRelation = &parent->relation;
    // First and last relations start from the end of the list, so the marker need not be linked
    // yet for the opening step.
    bool fromMarker = relation == FRAME_RELATION_DEPTH_NEXT || relation == FRAME_RELATION_DEPTH_PREV ||
                      relation == FRAME_RELATION_NEXT_SIBLING || relation == FRAME_RELATION_PREV_SIBLING;
    FrameRelation *found = RelatedChild(parentRelation, relation, fromMarker ? marker : nullptr);
    // At the end of the walk the marker stays where it was.
    if (!found)
        return nullptr;
    CList<FrameRelation> &list = WalksDepth(relation) ? parentRelation->m_depthList : parentRelation->m_childList;
    // The marker goes on the far side of the child as seen by the walk: after it going forward,
    // before it going backward. On the near side the next step would return the same child again.
    list.ListInsert(marker, WalksBackward(relation) ? LIST_LINK_BEFORE : LIST_LINK_AFTER, found);
    return FrameOf(found);
}

void IFrameActivate(Frame *frame) {
    // Activation belongs to popups, so the nearest popup counts, starting with the frame itself.
    // If there is none, ActivateNode only tells the popup at the tail that it is no longer active
    // and leaves the order alone.
    Frame *popup = frame;
    while (popup && !(popup->styles & FRAME_STYLE_POPUP))
        popup = IFrameGetParent(popup);
    ActivateNode(popup ? FindNode(s_popupTable, &popup->relation) : nullptr, s_popupTable.Tail());
}

i32 IFrameGetLayer(const Frame *frame) {
    return frame->relation.m_layer;
}

// --- Public operations ---------------------------------------------------------------------

FrameId FrameGetChild(FrameId parentId, i32 code) {
    // Parent 0 stands for the root, so the root must exist by then.
    Frame *parent = parentId ? IFrameFromId(parentId) : FrameGetRoot();
    Frame *child = IFrameGetChild(parent, code);
    return child ? IFrameGetId(child) : 0;
}

FrameId FrameGetParent(FrameId frameId) {
    ASSERT(frameId);
    Frame *parent = IFrameGetParent(IFrameFromId(frameId));
    return parent ? IFrameGetId(parent) : 0;
}

FrameId FrameGetRelative(FrameId frameId, u32 relation, FrameId referenceId) {
    ASSERT(frameId);
    Frame *reference = referenceId ? IFrameFromId(referenceId) : nullptr;
    Frame *found = IFrameGetRelative(IFrameFromId(frameId), relation, reference);
    return found ? IFrameGetId(found) : 0;
}

// A frame counts as its own descendant. The walk goes up from `otherId`, so its cost depends on
// the depth of the tree and not on the number of children.
bool FrameIsDescendant(FrameId frameId, FrameId otherId) {
    ASSERT(frameId);
    if (!otherId)
        return false;
    Frame *frame = IFrameFromId(frameId);
    for (Frame *other = IFrameFromId(otherId); other; other = IFrameGetParent(other)) {
        if (other == frame)
            return true;
    }
    return false;
}

// Changes the child list only; the depth list, and with it the layer order, stays as it is. Both
// frames must share a parent, and the root cannot be ordered.
void FrameSetSiblingOrder(FrameId frameId, u32 order, FrameId siblingId) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    Frame *sibling = siblingId ? IFrameFromId(siblingId) : nullptr;
    FrameRelation *parent = frame->relation.m_keyCode.m_parent;
    ASSERT(parent);
    if (!(!sibling || sibling->relation.m_keyCode.m_parent == parent))
        AssertFail("!sibling || sibling->relation.GetParent() == parent", __FILE__, __LINE__);
    // A frame cannot be linked relative to itself, so this leaves the order unchanged.
    if (sibling == frame)
        return;
    FrameRelation *existing = sibling ? &sibling->relation : nullptr;
    // Without a sibling the frame is linked relative to null, which for BEFORE means the end of
    // the list. Other values of `order` change nothing.
    if (order == FRAME_SIBLING_AFTER)
        parent->m_childList.ListInsert(&frame->relation, LIST_LINK_AFTER, existing);
    else if (order == FRAME_SIBLING_BEFORE)
        parent->m_childList.ListInsert(&frame->relation, LIST_LINK_BEFORE, existing);
}

void FrameSetLayer(FrameId frameId, i32 layer) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    FrameRelation &relation = frame->relation;
    // Setting the same layer again does not raise the frame above its peers.
    if (relation.m_layer == layer)
        return;
    // Stored before DepthInsert, which reads it to find the place. A frame going from layer 2 to 1
    // ends up on top of those already on layer 1.
    relation.m_layer = layer;
    // The root is in no depth list, so only its number changes.
    if (relation.m_keyCode.m_parent)
        DepthInsert(relation.m_keyCode.m_parent, &relation);
    FrameCacheInvalidateDrawList();
}
