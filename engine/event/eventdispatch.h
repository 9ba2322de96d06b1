// The handler table of a context: one list per event id, ordered by
// descending priority, equal priorities in registration order. A dispatch
// walks a list with a cursor node of its own, so handlers may add and remove
// handlers (themselves included) while it runs: one removed before the
// cursor reaches it is not called, one inserted behind the cursor is.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/event/event.h"

struct EventHandlerNode {
    u32 m_cursor; // 1 for a dispatch's cursor, 0 for a handler
    EventHandler m_handler;
    i32 m_priority;
    CLink m_link;
};

typedef CListDecl<EventHandlerNode, &EventHandlerNode::m_link> EventHandlerList;

class CEventDispatch {
public:
    CEventDispatch() = default;
    ~CEventDispatch();
    CEventDispatch(const CEventDispatch &) = delete;
    CEventDispatch &operator=(const CEventDispatch &) = delete;

    void Add(u32 id, EventHandler handler, i32 priority);
    void Remove(u32 id, EventHandler handler);
    // Calls the id's handlers in order until one sets the stop flag.
    void Dispatch(u32 flags, u32 id, u32 bytes, const void *data, void *out);

    EventHandlerList m_handler[EVENTS];
};
