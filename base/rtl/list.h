// Intrusive doubly linked lists.
//
// The links live inside the elements (nodes), so a list never allocates, a
// node can sit in several lists at once and can unlink itself in constant
// time. A list head keeps the offset of the link inside its nodes. The next
// pointer of a link designates the next node; at the end of the list it holds
// the address of the head's terminator link minus the link offset, tagged
// with bit 0. Because that value is pre-biased, "node + offset" yields the
// next link for every link, the terminator included, and the ends of a list
// need no special cases.
//
// An unlinked link is a ring of its own: its previous pointer is itself and
// its next pointer is its own node address (or the link itself before any
// offset is known), tagged.
#pragma once

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/types.h"

constexpr i32 LINK_OFFSET_UNINIT = (i32)0xDDDDDDDD;

enum : u32 {
    LIST_LINK_AFTER = 1,
    LIST_LINK_BEFORE = 2,
};

// Bit 0 of a node pointer marks the terminator.
inline bool TermCheck(unsigned_ptr ptr) {
    return (ptr & 1) != 0;
}

// Byte offset of a data member inside its class, from a pointer to member.
// The x86-64 C++ ABI represents a pointer to data member as that offset.
template <class T, class M>
inline i32 MemberOffset(M T::*member) {
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "pointer to data member is an offset");
    ptrdiff_t offset;
    memcpy(&offset, &member, sizeof(offset));
    return (i32)offset;
}

class CLink {
public:
    CLink() {
        ASSERT(!((unsigned_ptr)this & 3));
        SetUnlinked((unsigned_ptr)this);
    }
    ~CLink() { Unlink(); }
    CLink(const CLink &) = delete;
    CLink &operator=(const CLink &) = delete;

    bool IsLinked() const { return m_prevLink != this; }

    // The link offset of the list that holds this link, derived from the
    // previous link: its next pointer designates this link's node.
    i32 CalcLinkOffset() const {
        return (i32)((unsigned_ptr)this - (m_prevLink->m_nextNode & ~(unsigned_ptr)1));
    }

    CLink *NextLink(i32 linkOffset) const {
        return (CLink *)((m_nextNode & ~(unsigned_ptr)1) + (unsigned_ptr)(intptr_t)linkOffset);
    }

    // Takes the link out of whatever list holds it; an unlinked link is left
    // as it is.
    void Unlink() {
        if (IsLinked())
            UnlinkWithOffset(CalcLinkOffset());
    }

    // As Unlink, for a caller that knows the list's offset and wants it
    // checked against the neighbours.
    void Unlink(i32 linkOffset) {
        if (!IsLinked())
            return;
        ASSERT(linkOffset == CalcLinkOffset());
        UnlinkWithOffset(linkOffset);
    }

    // Makes the link a ring of its own whose next pointer designates `ptr`.
    void SetUnlinked(unsigned_ptr ptr) {
        ASSERT(!TermCheck(ptr));
        m_prevLink = this;
        m_nextNode = ptr | 1;
    }

    CLink *m_prevLink;
    unsigned_ptr m_nextNode; // next node, or the tagged, pre-biased terminator
private:
    void UnlinkWithOffset(i32 linkOffset) {
        CLink *next = NextLink(linkOffset);
        next->m_prevLink = m_prevLink;
        m_prevLink->m_nextNode = m_nextNode;
        SetUnlinked((unsigned_ptr)this - (unsigned_ptr)(intptr_t)linkOffset);
    }
};

// The untyped list head; CList adds the node type.
class CListBase {
public:
    CListBase() : m_linkOffset(LINK_OFFSET_UNINIT) { ResetTerminator(); }
    explicit CListBase(i32 linkOffset) : m_linkOffset(LINK_OFFSET_UNINIT) {
        ResetTerminator();
        ListSetLinkOffset(linkOffset);
    }
    ~CListBase() { ListUnlinkAll(); }
    CListBase(const CListBase &) = delete;
    CListBase &operator=(const CListBase &) = delete;

    // Sets the node type's link offset; the list must be empty.
    void ListSetLinkOffset(i32 linkOffset) {
        ASSERT(!Head());
        m_linkOffset = linkOffset;
        ResetTerminator();
    }
    i32 LinkOffset() const { return m_linkOffset; }

    bool IsEmpty() const { return TermCheck(m_terminator.m_nextNode); }

    void *Head() const {
        unsigned_ptr node = m_terminator.m_nextNode;
        return TermCheck(node) ? nullptr : (void *)node;
    }
    void *Tail() const {
        CLink *last = m_terminator.m_prevLink;
        return last == &m_terminator ? nullptr : NodeOf(last);
    }
    void *Next(const void *node) const {
        unsigned_ptr next = LinkOf(node)->m_nextNode;
        return TermCheck(next) ? nullptr : (void *)next;
    }
    void *Prev(const void *node) const {
        CLink *prev = LinkOf(node)->m_prevLink;
        return prev == &m_terminator ? nullptr : NodeOf(prev);
    }

    CLink *LinkOf(const void *node) const {
        return (CLink *)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    void *NodeOf(const CLink *link) const {
        return (void *)((unsigned_ptr)link - (unsigned_ptr)(intptr_t)m_linkOffset);
    }

    // Unlinks `node` from wherever it is, then links it after (or, with a
    // null existing node, at the head) or before (null: at the tail) the
    // existing node.
    void ListInsert(void *node, u32 linkType, void *existingNode) {
        ASSERT(node != existingNode);
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        CLink *link = LinkOf(node);
        link->Unlink();
        CLink *prev;
        if (linkType == LIST_LINK_AFTER) {
            prev = existingNode ? LinkOf(existingNode) : &m_terminator;
        } else if (linkType == LIST_LINK_BEFORE) {
            CLink *next = existingNode ? LinkOf(existingNode) : &m_terminator;
            prev = next->m_prevLink;
        } else {
            AssertFail("(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)", __FILE__,
                       __LINE__);
        }
        CLink *next = prev->NextLink(m_linkOffset);
        link->m_prevLink = prev;
        link->m_nextNode = prev->m_nextNode;
        prev->m_nextNode = (unsigned_ptr)node;
        next->m_prevLink = link;
    }

    void ListUnlink(void *node) {
        ASSERT(node);
        LinkOf(node)->Unlink(m_linkOffset);
    }

    // Unlinks every node, from the last back to the first, and empties the
    // head; the nodes themselves are not touched otherwise.
    void ListUnlinkAll() {
        CLink *link = m_terminator.m_prevLink;
        while (link != &m_terminator) {
            CLink *prev = link->m_prevLink;
            link->SetUnlinked((unsigned_ptr)NodeOf(link));
            link = prev;
        }
        ResetTerminator();
    }

    // Moves the nodes strictly between `afterNode` (null: the start of
    // `list`) and `beforeNode` (null: its end) out of `list` and places them,
    // in order, after or before `existingNode` of this list (null: at the
    // head for LIST_LINK_AFTER, at the tail for LIST_LINK_BEFORE).
    void ListSplice(CListBase *list, void *afterNode, void *beforeNode, u32 linkType,
                    void *existingNode);

    i32 m_linkOffset;
    CLink m_terminator;

private:
    void ResetTerminator() {
        m_terminator.m_prevLink = &m_terminator;
        if (m_linkOffset == LINK_OFFSET_UNINIT)
            m_terminator.m_nextNode = (unsigned_ptr)&m_terminator | 1;
        else
            m_terminator.SetUnlinked((unsigned_ptr)NodeOf(&m_terminator));
    }
};

// The node after `node` in `list`, or null at the end.
inline void *ListGetNext(const CListBase *list, const void *node) {
    ASSERT(node);
    return list->Next(node);
}

// A list of nodes of type T. The offset of the link inside T is given at
// construction or, for a list whose node type is settled later, with
// ListSetLinkOffset before the first node is linked.
template <class T>
class CList : public CListBase {
public:
    CList() = default;
    explicit CList(i32 linkOffset) : CListBase(linkOffset) {}
    explicit CList(CLink T::*link) : CListBase(MemberOffset(link)) {}

    T *Head() const { return (T *)CListBase::Head(); }
    T *Tail() const { return (T *)CListBase::Tail(); }
    T *Next(const T *node) const { return (T *)CListBase::Next(node); }
    T *Prev(const T *node) const { return (T *)CListBase::Prev(node); }
    CLink *LinkOf(const T *node) const { return CListBase::LinkOf(node); }

    void ListInsert(T *node, u32 linkType, T *existingNode) {
        CListBase::ListInsert(node, linkType, existingNode);
    }
    void ListAddHead(T *node) { CListBase::ListInsert(node, LIST_LINK_AFTER, nullptr); }
    void ListAddTail(T *node) { CListBase::ListInsert(node, LIST_LINK_BEFORE, nullptr); }
    void ListUnlink(T *node) { CListBase::ListUnlink(node); }
    void ListSplice(CList *list, T *afterNode, T *beforeNode, u32 linkType, T *existingNode) {
        CListBase::ListSplice(list, afterNode, beforeNode, linkType, existingNode);
    }
};

// A list whose node type names its link member: CListDecl<Node, &Node::m_link>.
template <class T, CLink T::*LINK>
class CListDecl : public CList<T> {
public:
    CListDecl() : CList<T>(LINK) {}
};

// Owner rings: circular doubly linked rings of records that all point at one
// owner (the buffer pools of the 3-D back end keep their buffers so).
struct CRingLink {
    CRingLink *m_prev;
    CRingLink *m_next;
    void *m_owner;
};

// Makes `link` a ring of its own with a null owner.
void RingInit(CRingLink *link);
// Takes `link` out of its ring and joins it to the ring of `ring`, after it;
// the link takes the ring's owner.
void RingInsertAfter(CRingLink *ring, CRingLink *link);
// Writes `owner` into every record of the ring.
void RingSetOwner(CRingLink *ring, void *owner);
// Makes every record of the ring a ring of its own with a null owner.
void RingUnlinkAll(CRingLink *ring);
