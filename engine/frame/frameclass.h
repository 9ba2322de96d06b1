// Frame ids and classes: the handle table that maps a FrameId to its frame,
// with ids reused only from the tick after their release, and the message
// part of the frame with its class stack.
//
// A frame's behaviour is a stack of classes, the base classes first: each is
// a procedure with its own parameter slot and flags. The stack is built at
// creation by asking each procedure for its base (FRAME_MSG_QUERY_BASE) and
// then created from the bottom up, each class turning dispatchable just
// before its FRAME_MSG_CREATE, so a message sent while class k creates
// itself reaches class k and no class above it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemsg.h"

struct Frame;

// One class of a frame's stack.
struct FrameClass {
    FrameProc proc;     // null for an emptied entry, which delivery skips
    unsigned_ptr param; // the procedure's own slot, 0 at first
    u32 flags;          // CLASS_FLAG_DISPATCHABLE and the procedure's bits
};

// The message part of a frame.
class CMsg {
public:
    CArray<FrameClass> m_classes{8}; // entry 0 the bottom class
    i32 m_code = 0;                  // control code, unique among siblings
    FrameId m_frameId = 0;
    CListDecl<FrameSubscriptionNode, &FrameSubscriptionNode::frameLink> m_subscriptions;
};

// --- Ids -------------------------------------------------------------------------

// The frame of a valid id; asserts "Validate(id)".
Frame *IFrameFromId(FrameId id);
// Whether the id names a live frame (neither none, free nor released).
bool FrameIdIsValid(FrameId id);
bool FrameIsValid(FrameId id);
// The assertions of IFrameFromId alone.
void FrameAssertValid(FrameId id);
Frame *FrameGetPointer(FrameId id);
FrameId IFrameGetId(const Frame *frame);

i32 FrameGetControlCode(FrameId frameId);
u32 FrameTestStyles(FrameId frameId, u32 mask);
unsigned_ptr FrameGetUserData(FrameId frameId);
void FrameSetUserData(FrameId frameId, unsigned_ptr data);

// --- Classes -----------------------------------------------------------------------

// Passes the message a procedure handles to the next lower class of the same
// frame that has a procedure. Nothing (0) for FRAME_MSG_CREATE and
// FRAME_MSG_DESTROY, for frameless messages and for a frame gone meanwhile.
int FrameCallBaseProc(const FrameMsgHdr &hdr, void *msg, void *out);
bool FrameHasClass(FrameId frameId, FrameProc proc);
// Pushes a class on top and creates it; returns its index.
u32 FrameSubclass(FrameId frameId, FrameProc proc, u32 flags);
// Drops the top class (index must be the top) without a message.
void FrameUnsubclass(FrameId frameId, u32 index);
// Replaces the class at index (its parameter slot must be 0): the old class
// gets FRAME_MSG_DESTROY, the new one FRAME_MSG_CREATE, whose answer is
// returned. A null procedure leaves an empty entry.
int FrameSetClass(FrameId frameId, u32 index, FrameProc proc, u32 flags);
// On every entry with the procedure: flags = set | (flags & ~clear).
void FrameSetClassFlags(FrameId frameId, FrameProc proc, u32 set, u32 clear);

// --- Inside the frame system ---------------------------------------------------

// Message part construction: allocates the frame's id and stores the code.
void IFrameMsgConstruct(Frame *frame, i32 code);
// Builds the class stack from the creating procedure, tells the parts it is
// complete and creates every class from the bottom up.
void IFrameMsgCreate(Frame *frame, FrameProc proc, void *createParam);
// FRAME_MSG_DESTROY to every class, top first; then the stack is freed.
void IFrameMsgDestroy(Frame *frame);
// Message part teardown: releases the id (reusable from the next recycling),
// frees the subscriptions and, with the last live frame, unregisters every
// procedure.
void IFrameMsgTeardown(Frame *frame);
// Makes the ids released since the last call reusable, the last released
// first. Run on every tick whose smoothed frame time is above 0.
void IFrameRecycleIds();
// Number of frames whose message part exists.
u32 IFrameGetLiveCount();
