// The hint panel, a framed note with an optional close box in three looks,
// and the group header, a row with an expand toggle and a name that heads a
// collapsible group.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Class flags of UiCtlHintProc (the warning look wins over the third).
enum : u32 {
    UICTLHINT_CLASS_CLOSE = 0x1,
    UICTLHINT_CLASS_WARNING = 0x2,
    UICTLHINT_CLASS_THIRD = 0x4,
};

// The art of a look: its nine-part frame and its close images' file.
struct UiCtlHintArt {
    u32 frameFile;
    u32 closeFile;
    u32 closeList; // 0 standard, 1 warning, 2 third
};
UiCtlHintArt UiCtlHintArtOf(u32 classFlags);

// A skin over any frame.
int UiCtlHintProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The group header's children and own messages.
enum : i32 {
    UICTLGROUP_CHILD_TOGGLE = 0, // "CheckOpen"
    UICTLGROUP_CHILD_NAME = 1,   // "TxtName"
};
enum : u32 {
    UICTLGROUP_MSG_IS_OPEN = 70,      // -; u32
    UICTLGROUP_MSG_GET_NAME = 71,     // -; CArray<char16_t> * (the decoded name)
    UICTLGROUP_MSG_SET_OPEN = 72,     // 0 or 1 as the value
    UICTLGROUP_MSG_SET_NAME = 73,     // const char16_t *coded name
};
// Notifications to the parent.
enum : u32 {
    UICTLGROUP_NOTIFY_OPEN = 6,       // 1 opened, 0 closed
    UICTLGROUP_NOTIFY_NAME_READY = 7, // the name's decode tag
};
// Frame styles.
enum : u32 {
    UICTLGROUP_STYLE_FIXED = 0x1000,   // no toggle, the name disabled
    UICTLGROUP_STYLE_NO_MOUSE = 0x2000, // the name takes no mouse input
};

// The group header; its create value is the coded name.
int UiCtlGroupHeaderProc(const FrameMsgHdr &hdr, void *msg, void *out);
