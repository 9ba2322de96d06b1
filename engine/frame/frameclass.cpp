/*
 * Gives frames their ids and runs the stack of class procedures on each of them. Construction
 * takes an id from the table, creation builds the stack and sends the create messages, destruction
 * sends the destroy messages, and teardown hands the id back, to be reused after IFrameRecycleIds.
 * The table s_handles and the sorted list s_registered are shared by all frames. A procedure can
 * destroy the frame it is called for, so FrameSetClass looks the id up again after its calls out.
 */
#include "engine/frame/frameclass.h"

#include "base/os/win32/exe/exeheap.h"
#include "engine/frame/frameint.h"

namespace {

// Entry of a released id, not reusable before the next recycling.
Frame *const FRAME_REF_RELEASED = (Frame *)~(unsigned_ptr)0;

// An id's slot goes from the frame pointer to FRAME_REF_RELEASED at teardown, then to null when
// IFrameRecycleIds moves the id from m_pending to m_freeIds. Both of the last two states make
// IdIsValid answer false.
struct FrameHandleTable {
    CArray<Frame *> m_refArray{64}; // by id: the frame, null when free, FRAME_REF_RELEASED
    CArray<FrameId> m_freeIds{64};  // reused from the top
    CArray<FrameId> m_pending{64};  // released since the last recycling, in release order
    u32 m_liveCount = 0;
};

FrameHandleTable s_handles;

// Every procedure a live frame has used, sorted by address.
CArray<FrameProc> s_registered{32};

bool IdIsValid(FrameId id) {
    if (!id || id >= s_handles.m_refArray.Count())
        return false;
    Frame *frame = s_handles.m_refArray[id];
    return frame && frame != FRAME_REF_RELEASED;
}

// Binary search for the first entry not below proc. With addresses 10, 20 and 40 and proc 30, lo
// ends at 2, so 40 moves up one place and 30 goes in before it. FRAME_MSG_CLASS_REGISTER is sent
// only when the procedure was not listed yet.
void RegisterProc(FrameProc proc) {
    u32 lo = 0, hi = s_registered.Count();
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if ((unsigned_ptr)s_registered[mid] < (unsigned_ptr)proc)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < s_registered.Count() && s_registered[lo] == proc)
        return;
    ArrayPush(s_registered);
    for (u32 i = s_registered.Count() - 1; i > lo; --i)
        s_registered[i] = s_registered[i - 1];
    // Stored before the message goes out, so that a procedure creating frames of its own class
    // while it registers is found in the list.
    s_registered[lo] = proc;
    FrameMsgHdr hdr = {};
    hdr.msgId = FRAME_MSG_CLASS_REGISTER;
    proc(hdr, nullptr, nullptr);
}

void UnregisterAll() {
    while (s_registered.Count()) {
        // The entry is taken off before its procedure is called, and the count is read anew on
        // each round, so the loop does not depend on the list staying unchanged during the call.
        FrameProc proc = s_registered.Top();
        ArrayTruncate(s_registered, s_registered.Count() - 1);
        FrameMsgHdr hdr = {};
        hdr.msgId = FRAME_MSG_CLASS_UNREGISTER;
        proc(hdr, nullptr, nullptr);
    }
}

int SendCreate(Frame *frame, u32 index, void *createParam) {
    FrameClass &cls = frame->msg.m_classes[index];
    FrameMsgHdr hdr;
    hdr.frameId = frame->msg.m_frameId;
    hdr.msgId = FRAME_MSG_CREATE;
    hdr.param = &cls.param;
    hdr.styles = frame->styles;
    hdr.classFlags = cls.flags;
    // The class's own index in the stack, from which FrameCallBaseProc goes downwards.
    hdr.reserved = index;
    FrameProc proc = cls.proc;
    // Set after the flags went into the header, so classes created by IFrameMsgCreate see their
    // flags without this bit. The reference cls is not used once proc runs, because the handler
    // may push classes and move the array.
    cls.flags |= CLASS_FLAG_DISPATCHABLE;
    void *word = createParam;
    return proc(hdr, &word, nullptr);
}

void SendDestroy(Frame *frame, u32 index) {
    FrameClass &cls = frame->msg.m_classes[index];
    FrameMsgHdr hdr;
    hdr.frameId = frame->msg.m_frameId;
    hdr.msgId = FRAME_MSG_DESTROY;
    hdr.param = &cls.param;
    hdr.styles = frame->styles;
    hdr.classFlags = cls.flags;
    hdr.reserved = index;
    cls.proc(hdr, nullptr, nullptr);
}

} // namespace

Frame *IFrameFromId(FrameId id) {
    if (!IdIsValid(id))
        AssertFail("Validate(id)", __FILE__, __LINE__);
    return s_handles.m_refArray[id];
}

bool FrameIdIsValid(FrameId id) {
    return IdIsValid(id);
}

bool FrameIsValid(FrameId id) {
    return IdIsValid(id);
}

void FrameAssertValid(FrameId id) {
    ASSERT(id);
    IFrameFromId(id);
}

Frame *FrameGetPointer(FrameId id) {
    ASSERT(id);
    return IFrameFromId(id);
}

FrameId IFrameGetId(const Frame *frame) {
    ASSERT(frame);
    return frame->msg.m_frameId;
}

i32 FrameGetControlCode(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId)->msg.m_code;
}

u32 FrameTestStyles(FrameId frameId, u32 mask) {
    ASSERT(frameId);
    // Returns the matching bits themselves, not 0 or 1.
    return IFrameFromId(frameId)->styles & mask;
}

unsigned_ptr FrameGetUserData(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId)->userData;
}

void FrameSetUserData(FrameId frameId, unsigned_ptr data) {
    ASSERT(frameId);
    IFrameFromId(frameId)->userData = data;
}

// --- Message part ------------------------------------------------------------------

void IFrameMsgConstruct(Frame *frame, i32 code) {
    ASSERT(frame);
    FrameHandleTable &t = s_handles;
    // With slot 0 taken, the first frame gets id 1.
    if (!t.m_refArray.Count())
        ArrayAdd(t.m_refArray, FRAME_REF_RELEASED); // id 0 is never a frame
    FrameId id;
    if (t.m_freeIds.Count()) {
        id = t.m_freeIds.Top();
        ArrayTruncate(t.m_freeIds, t.m_freeIds.Count() - 1);
        // A free id's slot must be null, as IFrameRecycleIds left it.
        ASSERT(!t.m_refArray[id]);
    } else {
        id = t.m_refArray.Count();
        ArrayAdd(t.m_refArray, (Frame *)nullptr);
    }
    t.m_refArray[id] = frame;
    t.m_liveCount++;
    frame->msg.m_frameId = id;
    frame->msg.m_code = code;
    ArrayClear(frame->msg.m_classes);
}

void IFrameMsgCreate(Frame *frame, FrameProc proc, void *createParam) {
    ASSERT(frame);
    CMsg &msg = frame->msg;
    // The stack is built once, on a frame that has no classes yet.
    ASSERT(!msg.m_classes.Count());

    // Ask each procedure for its base, the creating procedure first.
    Frame *parent = IFrameGetParent(frame);
    FrameProc baseProc = nullptr;
    u32 baseFlags = 0;
    void *baseParam = createParam;
    FrameMsgQueryBase query;
    query.parentId = parent ? parent->msg.m_frameId : 0;
    // Passed by address, so whatever a query writes there already counts for FrameContentCreateDim
    // below.
    query.styles = &frame->styles;
    query.baseProc = &baseProc;
    query.baseFlags = &baseFlags;
    query.baseCreateParam = &baseParam;
    CArray<void *> params{8};
    u32 flags = 0;
    void *param = createParam;
    while (proc) {
        RegisterProc(proc);
        FrameClass &cls = *ArrayPush(msg.m_classes);
        cls.proc = proc;
        cls.param = 0;
        // The flags come from the class above, which named this one as its base; the creating
        // procedure has 0.
        cls.flags = flags;
        ArrayAdd(params, param);
        // Reset before each query. A procedure that leaves the answers alone thereby ends the
        // chain, and one that names only a base hands its own create parameter on to it.
        baseFlags = 0;
        baseProc = nullptr;
        baseParam = param;
        query.createParam = param;
        FrameMsgHdr hdr = {};
        hdr.msgId = FRAME_MSG_QUERY_BASE;
        proc(hdr, &query, nullptr);
        ASSERT(!(baseFlags & CLASS_FLAG_DISPATCHABLE));
        ASSERT(baseProc != proc);
        proc = baseProc;
        flags = baseFlags;
        param = baseParam;
    }

    // The bottom-most base becomes entry 0.
    u32 count = msg.m_classes.Count();
    // If A names B and B names C, the entries were pushed as A, B, C and become C, B, A. The
    // parameters are swapped in step, so params[i] still belongs to class i.
    for (u32 i = 0; i < count / 2; ++i) {
        FrameClass c = msg.m_classes[i];
        msg.m_classes[i] = msg.m_classes[count - 1 - i];
        msg.m_classes[count - 1 - i] = c;
        void *p = params[i];
        params[i] = params[count - 1 - i];
        params[count - 1 - i] = p;
    }

    // The parts are told while the stack is complete but no class has had its create message.
    FrameContentCreateDim(frame);
    IFrameKeyOnClassesReady(frame);
    IFrameMouseOnClassesReady(frame);
    IFrameRectOnClassesReady(frame);
    IFrameRelationOnClassesReady(frame);
    IFrameStateOnClassesReady(frame);

    // Bottom up: each class takes messages from just before its create, so a
    // message sent during class k's create reaches class k.
    for (u32 i = 0; i < count; ++i)
        SendCreate(frame, i, params[i]);
}

void IFrameMsgDestroy(Frame *frame) {
    ASSERT(frame);
    CMsg &msg = frame->msg;
    for (u32 i = msg.m_classes.Count(); i-- > 0;) {
        // A class's destroy handler may have dropped classes above it.
        if (i >= msg.m_classes.Count() || !msg.m_classes[i].proc)
            continue;
        SendDestroy(frame, i);
        // Cleared only after the message, so the class still takes messages while it destroys
        // itself, while the classes above it no longer do.
        msg.m_classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    ArrayClear(msg.m_classes);
}

void IFrameMsgTeardown(Frame *frame) {
    ASSERT(frame);
    FrameHandleTable &t = s_handles;
    FrameId id = frame->msg.m_frameId;
    ASSERT(id && id < t.m_refArray.Count() && t.m_refArray[id] == frame);
    // The marker makes the old id invalid at once yet keeps it from being handed out until the
    // next recycling.
    t.m_refArray[id] = FRAME_REF_RELEASED;
    ArrayAdd(t.m_pending, id);
    IFrameFreeSubscriptions(&frame->msg);
    ArrayClear(frame->msg.m_classes);
    ASSERT(t.m_liveCount);
    // The list is emptied with the last frame, so procedures used by later frames get
    // FRAME_MSG_CLASS_REGISTER again.
    if (!--t.m_liveCount)
        UnregisterAll();
}

void IFrameRecycleIds() {
    FrameHandleTable &t = s_handles;
    // Ids released as 5, then 7, are pushed in that order, so 7 is handed out first.
    for (FrameId id : t.m_pending) {
        ASSERT(t.m_refArray[id]);
        t.m_refArray[id] = nullptr;
        ArrayAdd(t.m_freeIds, id);
    }
    ArrayClear(t.m_pending);
}

u32 IFrameGetLiveCount() {
    return s_handles.m_liveCount;
}

// --- Classes -----------------------------------------------------------------------

int FrameCallBaseProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (!hdr.frameId || !IdIsValid(hdr.frameId) || hdr.msgId == FRAME_MSG_CREATE ||
        hdr.msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame *frame = s_handles.m_refArray[hdr.frameId];
    ASSERT(frame);
    CArray<FrameClass> &classes = frame->msg.m_classes;
    if (!(hdr.reserved < classes.Count()))
        AssertFail("hdr.reserved < frame->msg.m_classes.Count()", __FILE__, __LINE__);
    // From index 2 with entry 1 empty, entry 0 is called with reserved set to 0; if it calls down
    // in turn, the loop has nothing left and the answer is 0.
    for (u32 i = hdr.reserved; i-- > 0;) {
        FrameClass &cls = classes[i];
        if (!cls.proc)
            continue;
        // A copy, since the lower class needs its own slot, flags and index while the caller goes
        // on using its header.
        FrameMsgHdr base = hdr;
        base.param = &cls.param;
        base.classFlags = cls.flags;
        base.reserved = i;
        return cls.proc(base, msg, out);
    }
    return 0;
}

bool FrameHasClass(FrameId frameId, FrameProc proc) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    for (const FrameClass &cls : frame->msg.m_classes) {
        if (cls.proc == proc)
            return true;
    }
    return false;
}

u32 FrameSubclass(FrameId frameId, FrameProc proc, u32 flags) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    FrameClass &cls = *ArrayPush(frame->msg.m_classes);
    // The entry is pushed empty, so FrameSetClass finds no old class to destroy and a zero slot.
    cls.proc = nullptr;
    cls.param = 0;
    cls.flags = 0;
    u32 index = frame->msg.m_classes.Count() - 1;
    FrameSetClass(frameId, index, proc, flags);
    return index;
}

void FrameUnsubclass(FrameId frameId, u32 index) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    CArray<FrameClass> &classes = frame->msg.m_classes;
    // Only the top may go; removing a lower entry would shift the indexes FrameSubclass gave out.
    if (!(index == classes.Count() - 1))
        AssertFail("index == m_classes.Count() - 1", __FILE__, __LINE__);
    ArrayTruncate(classes, index);
}

int FrameSetClass(FrameId frameId, u32 index, FrameProc proc, u32 flags) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    if (!(index < frame->msg.m_classes.Count()))
        AssertFail("index < m_classes.Count()", __FILE__, __LINE__);
    if (frame->msg.m_classes[index].param)
        AssertFail("!m_classes[index].param", __FILE__, __LINE__);
    if (frame->msg.m_classes[index].proc) {
        SendDestroy(frame, index);
        // The old class may have destroyed the frame.
        if (!IdIsValid(frameId))
            return 0;
    }
    // Looked up again, because the destroy handler may have made the array grow and move.
    FrameClass &cls = frame->msg.m_classes[index];
    cls.proc = proc;
    cls.flags = flags | CLASS_FLAG_DISPATCHABLE;
    if (!proc)
        return 0;
    RegisterProc(proc);
    // Registering calls the procedure too, and the frame may be gone afterwards.
    if (!IdIsValid(frameId))
        return 0;
    return SendCreate(frame, index, nullptr);
}

void FrameSetClassFlags(FrameId frameId, FrameProc proc, u32 set, u32 clear) {
    ASSERT(frameId);
    if (!proc)
        AssertFail("subclassFrameProc", __FILE__, __LINE__);
    ASSERT(!(set & CLASS_FLAG_DISPATCHABLE));
    ASSERT(!(clear & CLASS_FLAG_DISPATCHABLE));
    Frame *frame = IFrameFromId(frameId);
    // Flags 5 with set 2 and clear 1 give 2 | 4 = 6. A bit in both masks ends up set.
    for (FrameClass &cls : frame->msg.m_classes) {
        if (cls.proc == proc)
            cls.flags = set | (cls.flags & ~clear);
    }
}
