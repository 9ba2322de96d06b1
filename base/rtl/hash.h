// Intrusive hash tables.
//
// A table is a list of all its nodes in insertion order (the full list) plus a
// power-of-two array of slot lists. Every node embeds a CHashLink that holds
// the node's hash and its links in both lists, so adding never allocates
// (except when the slots double) and rehashing never touches keys. A node
// leaves its table by unlinking or destroying its CHashLink; the slot count
// never shrinks.
#pragma once

#include <cstddef>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"
#include "base/rtl/types.h"

// Byte hash: any byte string, and its 4- and 8-byte instances (integers are
// hashed in their little-endian byte order). A running hash continues over
// several byte ranges in a row when each call starts from the previous result.
constexpr u32 HASH_BYTES_START = 0x325D1EAE;
u32 HashBytes(const void *data, u32 bytes, u32 hash = HASH_BYTES_START);
u32 HashDword(u32 key);
u32 HashQword(u64 key);

constexpr u32 HASH_INITIAL_SLOTS = 8;
constexpr u32 HASH_MAX_SLOTS = 1024;
// Nodes a slot may already hold before an add doubles the slots.
constexpr u32 HASH_SLOT_FILL = 4;

class CHashLink {
public:
    CHashLink() : m_hashValue(0) {}
    ~CHashLink() { Unlink(); }
    CHashLink(const CHashLink &) = delete;
    CHashLink &operator=(const CHashLink &) = delete;

    bool IsLinked() const { return m_linkToFull.IsLinked(); }
    // Takes the node out of its table.
    void Unlink() {
        m_linkToSlot.Unlink();
        m_linkToFull.Unlink();
    }

    u32 m_hashValue;
    CLink m_linkToFull;
    CLink m_linkToSlot;
};

// The untyped table; CHash adds the node type and the key look-ups.
class CHashBase {
public:
    // A table whose node type is settled later (HashSetOffset).
    CHashBase() : m_hashOffset(LINK_OFFSET_UNINIT), m_slotMask(0), m_maxSlots(HASH_MAX_SLOTS) {}
    explicit CHashBase(i32 hashOffset) : CHashBase() { HashSetOffset(hashOffset); }
    ~CHashBase() { HashDestroy(); }
    CHashBase(const CHashBase &) = delete;
    CHashBase &operator=(const CHashBase &) = delete;

    // Sets the offset of the CHashLink inside every node of an empty table
    // without slots, and gives the table its first slots.
    void HashSetOffset(i32 hashOffset) {
        ASSERT(!m_fullList.Head());
        ASSERT(!m_slotListArray.Count());
        ASSERT(!m_slotMask);
        m_hashOffset = hashOffset;
        m_fullList.ListSetLinkOffset(hashOffset + (i32)offsetof(CHashLink, m_linkToFull));
        HashSetSlotCount(HASH_INITIAL_SLOTS);
    }

    CHashLink *HashLinkOf(const void *node) const {
        return (CHashLink *)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_hashOffset);
    }

    u32 SlotCount() const { return m_slotListArray.Count(); }

    // Adds a node at the end of the full list and of its slot's list,
    // doubling the slots first when that slot already holds HASH_SLOT_FILL
    // nodes and the maximum allows it.
    void HashAdd(void *node, u32 hash) {
        if (m_fullList.m_linkOffset == LINK_OFFSET_UNINIT)
            AssertFail("m_linkOffset != LINK_OFFSET_UNINIT", __FILE__, __LINE__);
        HashLinkOf(node)->m_hashValue = hash;
        u32 slot = hash & m_slotMask;
        ASSERT(slot < m_slotListArray.Count());
        u32 slotCount = m_slotListArray.Count();
        if (2 * slotCount <= m_maxSlots && SlotHolds(slot, HASH_SLOT_FILL)) {
            HashSetSlotCount(2 * slotCount);
            slot = hash & m_slotMask;
        }
        m_fullList.ListInsert(node, LIST_LINK_BEFORE, nullptr);
        m_slotListArray[slot].ListInsert(node, LIST_LINK_BEFORE, nullptr);
    }

    // First node in the slot of `hash` whose stored hash equals it and that
    // `match` accepts; keys are compared only on equal hashes.
    template <class MATCH>
    void *HashFind(u32 hash, MATCH match) const {
        if (!m_slotListArray.Count())
            return nullptr;
        const CListBase &slotList = m_slotListArray[hash & m_slotMask];
        for (void *node = slotList.Head(); node; node = slotList.Next(node)) {
            if (HashLinkOf(node)->m_hashValue == hash && match(node))
                return node;
        }
        return nullptr;
    }

    // Moves a node of the table to another place in the full list; the slot
    // lists are untouched.
    void HashMoveNode(void *node, u32 linkType, void *existingNode) {
        CHashLink &link = *HashLinkOf(node);
        ASSERT(link.m_linkToFull.IsLinked());
        m_fullList.ListInsert(node, linkType, existingNode);
    }

    // Rebuilds the slot lists for a power-of-two count (at least 2), in full
    // list order, from the stored hashes.
    void HashSetSlotCount(u32 count);

    // Unlinks every node and frees the slots; the nodes are not freed. The
    // table has no slots afterwards.
    void HashDestroy();

    CListBase m_fullList;
    i32 m_hashOffset;
    CArrayExact<CListBase> m_slotListArray;
    u32 m_slotMask;
    u32 m_maxSlots;

private:
    bool SlotHolds(u32 slot, u32 count) const {
        const CListBase &slotList = m_slotListArray[slot];
        u32 n = 0;
        for (void *node = slotList.Head(); node && n < count; node = slotList.Next(node))
            ++n;
        return n >= count;
    }
};

// A table of nodes of type T. Look-ups name the key's member:
//   table.HashFindDword(id, &Node::m_id)
template <class T>
class CHash : public CHashBase {
public:
    CHash() = default;
    explicit CHash(i32 hashOffset) : CHashBase(hashOffset) {}
    explicit CHash(CHashLink T::*link) : CHashBase(MemberOffset(link)) {}

    void HashSetOffset(CHashLink T::*link) { CHashBase::HashSetOffset(MemberOffset(link)); }
    using CHashBase::HashSetOffset;

    void HashAdd(T *node, u32 hash) { CHashBase::HashAdd(node, hash); }
    void HashMoveNode(T *node, u32 linkType, T *existingNode) {
        CHashBase::HashMoveNode(node, linkType, existingNode);
    }

    // Iteration over the full list: insertion order unless nodes were moved.
    T *Head() const { return (T *)m_fullList.Head(); }
    T *Tail() const { return (T *)m_fullList.Tail(); }
    T *Next(const T *node) const { return (T *)m_fullList.Next(node); }
    T *Prev(const T *node) const { return (T *)m_fullList.Prev(node); }

    template <class MATCH>
    T *HashFind(u32 hash, MATCH match) const {
        return (T *)CHashBase::HashFind(hash, [&](void *node) { return match((const T *)node); });
    }

    T *HashFindDword(u32 key, u32 T::*keyField) const {
        return HashFind(HashDword(key), [&](const T *node) { return node->*keyField == key; });
    }
    T *HashFindQword(u64 key, u64 T::*keyField) const {
        return HashFind(HashQword(key), [&](const T *node) { return node->*keyField == key; });
    }
    // Tables whose 32-bit keys are already well spread use the key as hash.
    T *HashFindById(u32 id, u32 T::*keyField) const {
        return HashFind(id, [&](const T *node) { return node->*keyField == id; });
    }
    // Names compared without ASCII case; the field may be a pointer or an
    // array of UTF-16 characters.
    template <class F>
    T *HashFindStringI(const char16_t *name, F T::*nameField) const {
        return HashFind(StrHashI(name),
                        [&](const T *node) { return !StrCmpI(node->*nameField, name); });
    }
    template <class F>
    T *HashFindString(const char16_t *name, F T::*nameField) const {
        return HashFind(StrHash(name),
                        [&](const T *node) { return !StrCmp(node->*nameField, name); });
    }
};

// A table whose node type names its link member: CHashDecl<Node, &Node::m_link>.
template <class T, CHashLink T::*LINK>
class CHashDecl : public CHash<T> {
public:
    CHashDecl() : CHash<T>(LINK) {}
};
