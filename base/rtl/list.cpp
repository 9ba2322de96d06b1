// Out-of-line list operations: splicing runs of nodes and owner rings.
#include "base/rtl/list.h"

// Moves the run as one piece by rewriting only its two end links and their outer neighbours, so
// the cost does not depend on its length. With source A, B, C, after-node A and a null
// before-node, A and the terminator close up while B and C move.
void CListBase::ListSplice(CListBase *list, void *afterNode, void *beforeNode, u32 linkType,
                           void *existingNode) {
    // This list's offset also turns the source's node pointers into links, so the two must agree.
    ASSERT(m_linkOffset == list->m_linkOffset);
    CLink *sourceTerminator = &list->m_terminator;
    ASSERT(sourceTerminator != &m_terminator);

    CLink *afterLink = afterNode ? LinkOf(afterNode) : sourceTerminator;
    CLink *beforeLink = beforeNode ? LinkOf(beforeNode) : sourceTerminator;
    CLink *lastLink = beforeLink->m_prevLink;
    if (lastLink == afterLink)
        return; // the run is empty

    CLink *firstLink = afterLink->NextLink(m_linkOffset);
    ASSERT(firstLink != beforeLink);
    // The run must not pass through the source's terminator: that happens
    // when the before-node precedes the after-node.
    unsigned_ptr firstNode = TermCheck(afterLink->m_nextNode) ? 0 : afterLink->m_nextNode;
    ASSERT(firstNode);
    unsigned_ptr lastNextNode = lastLink == sourceTerminator ? 0 : lastLink->m_nextNode;
    ASSERT(lastNextNode);

    CLink *destPrev;
    switch (linkType) {
    case LIST_LINK_AFTER:
        destPrev = existingNode ? LinkOf(existingNode) : &m_terminator;
        break;
    case LIST_LINK_BEFORE:
        destPrev = (existingNode ? LinkOf(existingNode) : &m_terminator)->m_prevLink;
        break;
    default:
        ASSERT_NO_VALID_CASE(linkType);
    }
    CLink *destNext = destPrev->NextLink(m_linkOffset);

    // Close the gap in the source.
    afterLink->m_nextNode = lastNextNode;
    beforeLink->m_prevLink = afterLink;
    // Place the run between destPrev and destNext.
    firstLink->m_prevLink = destPrev;
    // Has to come before the next write replaces the value; at the tail it hands this list's
    // tagged terminator value to the run's last link.
    lastLink->m_nextNode = destPrev->m_nextNode;
    destPrev->m_nextNode = firstNode;
    destNext->m_prevLink = lastLink;
}

void RingInit(CRingLink *link) {
    link->m_prev = link;
    link->m_next = link;
    link->m_owner = nullptr;
}

void RingInsertAfter(CRingLink *ring, CRingLink *link) {
    ASSERT(ring != link);
    // The old neighbours are dereferenced, so the link must already be in a ring; in a ring of
    // one, both writes just land on the link itself.
    link->m_prev->m_next = link->m_next;
    link->m_next->m_prev = link->m_prev;
    link->m_prev = ring;
    link->m_next = ring->m_next;
    ring->m_next->m_prev = link;
    ring->m_next = link;
    link->m_owner = ring->m_owner;
}

void RingSetOwner(CRingLink *ring, void *owner) {
    CRingLink *link = ring;
    do {
        link->m_owner = owner;
        link = link->m_next;
    } while (link != ring);
}

void RingUnlinkAll(CRingLink *ring) {
    CRingLink *link = ring;
    do {
        // Read first, because RingInit points the record at itself and the walk could not go on
        // from there.
        CRingLink *next = link->m_next;
        RingInit(link);
        link = next;
    } while (link != ring);
}
