// The name page of character creation ("Name", shown in the name state):
// a label over the name entry, which takes the focus. Every change of the
// typed name tells the creation context whether the name is valid, which
// with the rest of the choices enables the create button; the creation
// frame reads the name through the page's message.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the page.
enum : i32 {
    CR_NAME_CHILD_LABEL = 0,
    CR_NAME_CHILD_ENTRY = 1,
};
// The page's message: the name, as the name entry's message 70 (the
// buffer's size in characters as the value, the buffer as the answer).
constexpr u32 CR_NAME_MSG_GET_NAME = 70;
// Space between the label and the entry.
constexpr float CR_NAME_GAP = 4;

// The page; its create parameter is the creation context.
int CrNamePageProc(const FrameMsgHdr &hdr, void *msg, void *out);
