// Intrusive priority queue: a binary min-heap of element pointers kept in an
// array (the children of index i are 2i + 1 and 2i + 2). Every element
// carries a link with its queue and heap index, so it can leave the queue in
// logarithmic time without a search.
//
// Priorities are compared as the signed 32-bit difference, so millisecond
// times keep their order across the wrap of the clock.
#pragma once

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"

// The link inside a queued element.
struct CPriQLink {
    u32 m_user;    // the owner's use
    void *m_queue; // the queue holding the element, or null
    u32 m_index;   // heap index while queued
    i32 m_priority;

    bool IsLinked() const { return m_queue != nullptr; }

    static bool Before(const CPriQLink &a, const CPriQLink &b) {
        return (i32)((u32)a.m_priority - (u32)b.m_priority) < 0;
    }
};

// A link whose ties are broken by the smaller second key.
struct CPriQLinkKey : CPriQLink {
    u32 m_key2;

    static bool Before(const CPriQLinkKey &a, const CPriQLinkKey &b) {
        i32 diff = (i32)((u32)a.m_priority - (u32)b.m_priority);
        return diff < 0 || (diff == 0 && a.m_key2 < b.m_key2);
    }
};

template <class T, class LINK = CPriQLink>
class CPriQ : public CArray<T *> {
public:
    CPriQ() : m_linkOffset(LINK_OFFSET_UNINIT) {}
    explicit CPriQ(i32 linkOffset) : CPriQ() { PriQSetLinkOffset(linkOffset); }
    explicit CPriQ(LINK T::*link) : CPriQ() { PriQSetLinkOffset(MemberOffset(link)); }
    ~CPriQ() { PriQClear(); }
    CPriQ(const CPriQ &) = delete;
    CPriQ &operator=(const CPriQ &) = delete;

    void PriQSetLinkOffset(i32 linkOffset) {
        ASSERT(m_linkOffset == LINK_OFFSET_UNINIT);
        m_linkOffset = linkOffset;
    }

    LINK *LinkOf(const T *element) const {
        return (LINK *)((unsigned_ptr)element + (unsigned_ptr)(intptr_t)m_linkOffset);
    }

    // The first element, or null when the queue is empty.
    T *Root() const { return this->m_count ? this->m_data[0] : nullptr; }

    void PriQInsert(T *element) {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        LINK *priority = LinkOf(element);
        ASSERT(!priority->IsLinked());
        ArrayAdd(*this, element);
        SiftUp(element, this->m_count - 1);
    }

    // Takes the element at `index` out of the queue and restores heap order.
    void PriQRemoveAt(u32 index) {
        T *removed = ArrayAt(*this, index);
        LINK *priority = LinkOf(removed);
        priority->m_queue = nullptr;
        priority->m_index = 0;

        ASSERT(this->m_count);
        T *last = this->m_data[--this->m_count];
        if (index == this->m_count)
            return;
        if (index > 0 && Before(last, this->m_data[(index - 1) / 2]))
            SiftUp(last, index);
        else
            SiftDown(last, index);
    }

    // Takes a queued element out of this queue.
    void PriQRemove(T *element) {
        LINK *priority = LinkOf(element);
        ASSERT(priority->m_queue == this);
        PriQRemoveAt(priority->m_index);
    }

    // Takes the root out and returns it; null when the queue is empty.
    T *PriQPop() {
        T *root = Root();
        if (root)
            PriQRemoveAt(0);
        return root;
    }

    // Unlinks every element and frees the array.
    void PriQClear() {
        for (u32 i = 0; i < this->m_count; ++i) {
            LINK *priority = LinkOf(this->m_data[i]);
            priority->m_queue = nullptr;
            priority->m_index = 0;
        }
        ArrayClear(*this);
    }

    i32 m_linkOffset;

private:
    bool Before(const T *a, const T *b) const { return LINK::Before(*LinkOf(a), *LinkOf(b)); }

    void Place(T *element, u32 index) {
        this->m_data[index] = element;
        LINK *priority = LinkOf(element);
        priority->m_queue = this;
        priority->m_index = index;
    }

    void SiftUp(T *element, u32 index) {
        while (index > 0) {
            u32 parent = (index - 1) / 2;
            if (!Before(element, this->m_data[parent]))
                break;
            Place(this->m_data[parent], index);
            index = parent;
        }
        Place(element, index);
    }

    void SiftDown(T *element, u32 index) {
        u32 count = this->m_count;
        for (;;) {
            u32 child = 2 * index + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Before(this->m_data[child + 1], this->m_data[child]))
                ++child;
            if (Before(element, this->m_data[child]))
                break;
            Place(this->m_data[child], index);
            index = child;
        }
        Place(element, index);
    }
};

// A queue whose element type names its link member:
// CPriQDecl<Timer, &Timer::m_priority>.
template <class T, auto LINK_MEMBER>
class CPriQDecl;

template <class T, class LINK, LINK T::*LINK_MEMBER>
class CPriQDecl<T, LINK_MEMBER> : public CPriQ<T, LINK> {
public:
    CPriQDecl() : CPriQ<T, LINK>(LINK_MEMBER) {}
};
