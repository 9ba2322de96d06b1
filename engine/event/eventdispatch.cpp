// Handler registration and dispatch.
#include "engine/event/eventdispatch.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

// Keeps a sorted handler list per event id that may change while it is being walked. Add places a
// handler by priority, Remove deletes the first match, and Dispatch marks its place with a cursor
// node that the other two step over.
CEventDispatch::~CEventDispatch() {
    for (EventHandlerList &list : m_handler) {
        while (EventHandlerNode *node = list.Head()) {
            list.ListUnlink(node);
            node->~EventHandlerNode();
            MEM_FREE(node);
        }
    }
}

void CEventDispatch::Add(u32 id, EventHandler handler, i32 priority) {
    ASSERT(id < EVENTS);
    ASSERT(handler);
    EventHandlerNode *node = new (MEM_ALLOC(sizeof(EventHandlerNode), 0)) EventHandlerNode;
    node->m_cursor = 0;
    node->m_handler = handler;
    node->m_priority = priority;
    EventHandlerList &list = m_handler[id];
    EventHandlerNode *before = list.Head();
    // Equal priorities are passed as well: adding 3 to 5, 3, 1 puts it between 3 and 1.
    while (before && (before->m_cursor || before->m_priority >= priority))
        before = list.Next(before);
    list.ListInsert(node, LIST_LINK_BEFORE, before);
}

void CEventDispatch::Remove(u32 id, EventHandler handler) {
    ASSERT(id < EVENTS);
    ASSERT(handler);
    EventHandlerList &list = m_handler[id];
    for (EventHandlerNode *node = list.Head(); node; node = list.Next(node)) {
        // One call removes one registration, so a handler added twice must be removed twice.
        if (!node->m_cursor && node->m_handler == handler) {
            list.ListUnlink(node);
            node->~EventHandlerNode();
            MEM_FREE(node);
            return;
        }
    }
}

void CEventDispatch::Dispatch(u32 flags, u32 id, u32 bytes, const void *data, void *out) {
    ASSERT(id < arrsize(m_handler));
    int stop = 0;
    EventHdr hdr = {flags, id, bytes, &stop, out};
    EventHandlerList &list = m_handler[id];
    EventHandlerNode cursor;
    cursor.m_cursor = 1;
    cursor.m_handler = nullptr;
    cursor.m_priority = 0;
    list.ListAddHead(&cursor);
    while (EventHandlerNode *node = list.Next(&cursor)) {
        // The cursor moves past the node before the call, because the handler may remove and free
        // that very node.
        list.ListInsert(&cursor, LIST_LINK_AFTER, node);
        if (node->m_cursor)
            continue;
        node->m_handler(&hdr, data);
        if (stop)
            break;
    }
    // The cursor lives on this stack frame and must leave the list before the return.
    list.ListUnlink(&cursor);
}
