// The key part: the focus frame, the modal stack with the focus saved for
// each level, key and all-character registrations, the table of keys that
// are down (so each key-up reaches the frame that got the key-down), the
// key remap table and the routing of input-method events.
#include "engine/frame/framekey.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"

namespace {

// The registrations of one key, in registration order. An entry lives while
// the key has registrations.
struct KeyEntry {
    u32 key = 0;
    CHashLink hashLink;
    CListDecl<FrameKeyRegistration, &FrameKeyRegistration::keyLink> list;
};

// A key that is down: from its key-down to its key-up. Holds the dispatch
// node of the frame that received the key-down, if one did.
struct DownEntry {
    u32 key = 0;
    CHashLink hashLink;
    CListDecl<FrameKeyDispatch, &FrameKeyDispatch::entryLink> list;
};

struct KeyState {
    Frame *focus = nullptr;
    Frame *root = nullptr; // the frame whose life spans the frame system's
    u32 imeKind = 0;
    u32 remap[KEYS];
    CArray<Frame *> modalStack; // oldest first
    CArray<Frame *> savedFocus; // the focus when each level came
    CHashDecl<KeyEntry, &KeyEntry::hashLink> keys;
    CListDecl<FrameKeyRegistration, &FrameKeyRegistration::keyLink> chars;
    CHashDecl<DownEntry, &DownEntry::hashLink> down;

    KeyState() { ResetRemap(); }
    ~KeyState() { FreeDownEntries(); }

    void ResetRemap() {
        for (u32 i = 0; i < KEYS; ++i)
            remap[i] = i;
    }
    void FreeDownEntries() {
        while (DownEntry *entry = down.Head()) {
            entry->list.ListUnlinkAll();
            entry->~DownEntry();
            MEM_FREE(entry);
        }
    }
};

KeyState s_key VX_INIT_PRIORITY(VX_INIT_ENGINE);

template <class T>
T *NewNode() {
    return new (MEM_ALLOC(sizeof(T), 0)) T();
}

template <class T>
void FreeNode(T *node) {
    node->~T();
    MEM_FREE(node);
}

FrameId IdOf(const Frame *frame) {
    return frame->msg.m_frameId;
}

Frame *FrameFromPublicId(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId);
}

// --- Eligibility and the choice between candidates ------------------------------------

bool IsEligible(Frame *frame) {
    if (!frame || !FrameIdIsValid(IdOf(frame)) || frame->state.m_tearingDown)
        return false;
    if (!IFrameIsVisible(frame) || !FrameIsEnabledInTree(IdOf(frame)))
        return false;
    if (frame == s_key.focus || !s_key.modalStack.m_count)
        return true;
    return FrameIsDescendant(IdOf(s_key.modalStack.m_data[s_key.modalStack.m_count - 1]), IdOf(frame));
}

// The frame's place in the drawing order; -1 when it is not drawn.
i64 DrawPosition(Frame *frame) {
    u32 count;
    Frame *const *list = FrameCacheGetDrawList(&count);
    for (u32 i = count; i-- > 0;) {
        if (list[i] == frame)
            return i;
    }
    return -1;
}

bool IsFunctionKey(u32 key) {
    return key >= FRAME_KEY_F1 && key <= FRAME_KEY_F12;
}

// Whether the candidate replaces the current choice for the event key.
bool Wins(Frame *current, u32 currentFlags, Frame *candidate, u32 candidateFlags, u32 eventKey) {
    if (!IsEligible(candidate))
        return false;
    if (!IsEligible(current))
        return true;
    if (IsFunctionKey(eventKey)) {
        u32 a = currentFlags & FRAME_KEY_REGISTERED, b = candidateFlags & FRAME_KEY_REGISTERED;
        if (a != b)
            return b != 0;
    }
    u32 a = currentFlags & FRAME_KEY_PRIORITY, b = candidateFlags & FRAME_KEY_PRIORITY;
    if (a != b)
        return b != 0;
    if (current == s_key.focus)
        return false;
    if (candidate == s_key.focus)
        return true;
    a = currentFlags & FRAME_KEY_ANY_MODS;
    b = candidateFlags & FRAME_KEY_ANY_MODS;
    if (a != b)
        return b == 0;
    return DrawPosition(candidate) > DrawPosition(current);
}

// The modifiers a registration of `key` requires: its own flags, plus the
// key's own modifier when the key is one (Alt is key 0, Ctrl 1, Shift 2).
u32 RequiredModifiers(u32 key, u32 flags) {
    u32 req = 0;
    if ((flags & FRAME_KEY_ALT) || key == 0)
        req |= EVENT_MODIFIER_ALT;
    if ((flags & FRAME_KEY_CTRL) || key == 1)
        req |= EVENT_MODIFIER_CTRL;
    if ((flags & FRAME_KEY_SHIFT) || key == 2)
        req |= EVENT_MODIFIER_SHIFT;
    return req;
}

// The winning registration of a list for the event key; null for none.
// Comparing sends no message, so the list cannot change under the walk.
template <class LIST>
FrameKeyRegistration *FindWinner(const LIST &list, u32 eventKey, bool checkModifiers, u32 modifiers) {
    FrameKeyRegistration *best = nullptr;
    for (FrameKeyRegistration *node = list.Head(); node; node = list.Next(node)) {
        if (checkModifiers && !(node->flags & FRAME_KEY_ANY_MODS) &&
            RequiredModifiers(node->key, node->flags) != modifiers)
            continue;
        if (Wins(best ? best->frame : nullptr, best ? best->flags : 0, node->frame, node->flags, eventKey))
            best = node;
    }
    return best;
}

FrameKeyRegistration *FindKeyRegistration(u32 key, u32 modifiers, u32 eventKey) {
    KeyEntry *entry = s_key.keys.HashFindDword(key, &KeyEntry::key);
    return entry ? FindWinner(entry->list, eventKey, true, modifiers) : nullptr;
}

// --- Registrations ------------------------------------------------------------------------

void FreeRegistration(FrameKeyRegistration *node) {
    KeyEntry *entry = nullptr;
    if (node->key != FRAME_KEY_ALL_CHARS)
        entry = s_key.keys.HashFindDword(node->key, &KeyEntry::key);
    FreeNode(node); // the node's links unlink themselves
    if (entry && !entry->list.Head())
        FreeNode(entry);
}

FrameKeyRegistration *FindCharRegistration(Frame *frame) {
    for (FrameKeyRegistration *node = frame->key.m_registerList.Head(); node;
         node = frame->key.m_registerList.Next(node)) {
        if (node->key == FRAME_KEY_ALL_CHARS)
            return node;
    }
    return nullptr;
}

// --- Focus ------------------------------------------------------------------------------------

void SendFocus(Frame *frame, u32 on) {
    IFrameSendMessage(frame, FRAME_MSG_FOCUS, (void *)(unsigned_ptr)on, nullptr);
}

void DropFocus() {
    Frame *old = s_key.focus;
    if (!old)
        return;
    s_key.focus = nullptr;
    IFrameChangeState(old, 0, FRAME_STATE_FOCUS, 0);
    SendFocus(old, 0);
}

// --- Held keys ---------------------------------------------------------------------------------

// Lets go of every key the frame holds. A frame still in service hears
// FRAME_MSG_KEY_UP for each; one being torn down has no classes to hear it.
void ReleaseHeldKeys(Frame *frame) {
    FrameId id = IdOf(frame);
    bool send = !frame->state.m_tearingDown;
    while (FrameKeyDispatch *node = frame->key.m_dispatchList.Head()) {
        if (node->frame != frame)
            AssertFail("node->frame == frame", __FILE__, __LINE__);
        FrameMsgKey msg = {node->key, 0, 0};
        FreeNode(node);
        if (!send)
            continue;
        IFrameSendMessage(frame, FRAME_MSG_KEY_UP, &msg, nullptr);
        if (!FrameIdIsValid(id))
            return;
    }
}

// --- Event payloads -----------------------------------------------------------------------------

// Input events come from recordings too: a payload shorter than its record is
// dropped with a log line rather than read.
bool HasBytes(const EventHdr *hdr, u32 bytes, const char *what) {
    if (hdr->bytes >= bytes)
        return true;
    LogMsg(2, "Frames: %u bytes are too few for a %s event; dropped\n", hdr->bytes, what);
    return false;
}

Frame *EligibleFocus() {
    return IsEligible(s_key.focus) ? s_key.focus : nullptr;
}

void SendChar(Frame *frame, const EventChar &ev) {
    FrameMsgChar msg = {(char16_t)ev.ch, ev.repeat, ev.modifiers};
    IFrameSendMessage(frame, FRAME_MSG_CHAR, &msg, nullptr);
}

// A clause of a reading event: {first, end, kind}.
constexpr u32 READING_CLAUSE_BYTES = 12;

struct KeyEventHandler {
    u32 id;
    EventHandler handler;
};

const KeyEventHandler s_handlers[] = {
    {EVENT_KEY_DOWN, FrameOnKeyDown},
    {EVENT_KEY_UP, FrameOnKeyUp},
    {EVENT_CHAR, FrameOnChar},
    {EVENT_CHAR_POSTED, FrameOnCharPosted},
    {EVENT_INPUT_LANGUAGE, FrameOnInputLanguage},
    {EVENT_IME_CANDIDATE_OPEN, FrameOnImeEvent},
    {EVENT_IME_CANDIDATE_CLOSE, FrameOnImeEvent},
    {EVENT_IME_CANDIDATE_CHANGE, FrameOnImeEvent},
    {EVENT_IME_COMPOSITION, FrameOnImeEvent},
    {EVENT_IME_COMPOSITION_END, FrameOnImeEvent},
    {EVENT_IME_STATE, FrameOnImeEvent},
    {EVENT_IME_READING, FrameOnImeEvent},
};

} // namespace

// --- Part hooks ------------------------------------------------------------------------------

void IFrameKeyConstruct(Frame *frame) {
    // The root is built while the frame system starts: the key handlers
    // come and go with it.
    if (FrameIsInitialized())
        return;
    ASSERT(!s_key.root);
    s_key.root = frame;
    for (const KeyEventHandler &h : s_handlers)
        EventSetHandler(h.id, h.handler, 0);
    // The extra mouse buttons arrive as keys.
    IFrameMouseSetKeyHandlers(FrameOnKeyDown, FrameOnKeyUp);
}

void IFrameKeyOnClassesReady(Frame *frame) {
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    ArrayAdd(s_key.modalStack, frame);
    ArrayAdd(s_key.savedFocus, s_key.focus);
    frame->key.m_modalPushed = true;
    DropFocus();
}

void IFrameKeyReleaseTies(Frame *frame) {
    CArray<Frame *> &saved = s_key.savedFocus;
    for (u32 i = 0; i < saved.m_count; ++i) {
        if (saved.m_data[i] == frame)
            saved.m_data[i] = nullptr;
    }
    if (frame->key.m_modalPushed) {
        CArray<Frame *> &stack = s_key.modalStack;
        if (!stack.m_count)
            AssertFail("s_modalStack.Count()", __FILE__, __LINE__);
        u32 index = (u32)-1;
        for (u32 i = stack.m_count; i-- > 0;) {
            if (stack.m_data[i] == frame) {
                index = i;
                break;
            }
        }
        if (index == (u32)-1)
            AssertFail("index != (unsigned)-1", __FILE__, __LINE__);
        Frame *restore = saved.m_data[index];
        for (u32 i = index + 1; i < stack.m_count; ++i) {
            stack.m_data[i - 1] = stack.m_data[i];
            saved.m_data[i - 1] = saved.m_data[i];
        }
        --stack.m_count;
        --saved.m_count;
        frame->key.m_modalPushed = false;
        IFrameSetFocus(restore);
    }
    // A restored focus that could not be taken leaves the frame holding it.
    if (s_key.focus == frame)
        DropFocus();
}

void IFrameKeyTeardown(Frame *frame) {
    while (FrameKeyRegistration *node = frame->key.m_registerList.Head())
        FreeRegistration(node);
    ReleaseHeldKeys(frame);
    if (Frame::FromKey(&frame->key) == s_key.focus)
        AssertFail("Frame::FromKey(this)!= s_focus", __FILE__, __LINE__);
    if (frame->key.m_dispatchList.Head())
        AssertFail("!m_dispatchList.Head()", __FILE__, __LINE__);
    if (frame->key.m_registerList.Head())
        AssertFail("!m_registerList.Head()", __FILE__, __LINE__);
    if (frame != s_key.root)
        return;
    // The frame system stops: what it leaves starts afresh with the next.
    s_key.root = nullptr;
    s_key.FreeDownEntries();
    s_key.ResetRemap();
    s_key.imeKind = 0;
    IFrameMouseSetKeyHandlers(nullptr, nullptr);
    if (EventContextGetActive()) {
        for (const KeyEventHandler &h : s_handlers)
            EventClearHandler(h.id, h.handler);
    }
}

void IFrameKeyOnStateChange(Frame *frame, u32 newState, u32 changed) {
    if ((changed & FRAME_STATE_DISABLED) && (newState & FRAME_STATE_DISABLED))
        ReleaseHeldKeys(frame);
    if (IFrameStateVisibilityChanged(newState, changed) && s_key.focus && !IFrameIsVisible(s_key.focus))
        DropFocus();
}

// --- Focus ---------------------------------------------------------------------------------------

int IFrameSetFocus(Frame *frame) {
    if (frame == s_key.focus)
        return 0;
    if (frame && (frame->state.m_tearingDown || !IFrameIsVisible(frame)))
        return 0;
    FrameId newId = frame ? IdOf(frame) : 0;
    Frame *old = s_key.focus;
    DropFocus();
    // A handler of the old frame chose a focus of its own: that choice stands.
    if (old && s_key.focus)
        return 0;
    if (frame && !FrameIdIsValid(newId))
        return 0;
    s_key.focus = frame;
    if (!frame)
        return 0;
    IFrameChangeState(frame, FRAME_STATE_FOCUS, 0, 0);
    return IFrameSendMessage(frame, FRAME_MSG_FOCUS, (void *)(unsigned_ptr)1, nullptr);
}

int FrameSetFocus(FrameId frameId) {
    return IFrameSetFocus(frameId ? IFrameFromId(frameId) : nullptr);
}

FrameId FrameGetFocus() {
    return s_key.focus ? IdOf(s_key.focus) : 0;
}

Frame *IFrameGetFocus() {
    return s_key.focus;
}

// --- Registrations ----------------------------------------------------------------------------------

void FrameRegisterKey(FrameId frameId, u32 key, u32 flags) {
    Frame *frame = FrameFromPublicId(frameId);
    if (key == FRAME_KEY_ALL_CHARS)
        AssertFail("key != FRAME_KEY_ALL_CHARS", __FILE__, __LINE__);
    flags |= FRAME_KEY_REGISTERED;
    KeyEntry *entry = s_key.keys.HashFindDword(key, &KeyEntry::key);
    if (!entry) {
        entry = NewNode<KeyEntry>();
        entry->key = key;
        s_key.keys.HashAdd(entry, HashDword(key));
    }
    for (FrameKeyRegistration *node = entry->list.Head(); node; node = entry->list.Next(node)) {
        if (node->frame == frame && (node->flags == flags || (node->flags & FRAME_KEY_ANY_MODS)))
            return;
    }
    if (flags & FRAME_KEY_ANY_MODS) {
        for (FrameKeyRegistration *node = entry->list.Head(); node;) {
            FrameKeyRegistration *next = entry->list.Next(node);
            if (node->frame == frame)
                FreeNode(node);
            node = next;
        }
    }
    FrameKeyRegistration *node = NewNode<FrameKeyRegistration>();
    node->key = key;
    node->flags = flags;
    node->frame = frame;
    entry->list.ListAddTail(node);
    frame->key.m_registerList.ListAddTail(node);
}

void FrameUnregisterKey(FrameId frameId, u32 key, u32 flags) {
    Frame *frame = FrameFromPublicId(frameId);
    for (FrameKeyRegistration *node = frame->key.m_registerList.Head(); node;) {
        FrameKeyRegistration *next = frame->key.m_registerList.Next(node);
        if (node->key == key && key != FRAME_KEY_ALL_CHARS && (node->flags & ~FRAME_KEY_REGISTERED) == flags)
            FreeRegistration(node);
        node = next;
    }
}

void FrameUnregisterAllKeys(FrameId frameId) {
    Frame *frame = FrameFromPublicId(frameId);
    while (FrameKeyRegistration *node = frame->key.m_registerList.Head())
        FreeRegistration(node);
}

void FrameRegisterChars(FrameId frameId, u32 flags) {
    Frame *frame = FrameFromPublicId(frameId);
    if (FrameKeyRegistration *node = FindCharRegistration(frame)) {
        node->flags = flags;
        return;
    }
    FrameKeyRegistration *node = NewNode<FrameKeyRegistration>();
    node->key = FRAME_KEY_ALL_CHARS;
    node->flags = flags;
    node->frame = frame;
    s_key.chars.ListAddTail(node);
    frame->key.m_registerList.ListAddTail(node);
}

void FrameUnregisterChars(FrameId frameId) {
    if (FrameKeyRegistration *node = FindCharRegistration(FrameFromPublicId(frameId)))
        FreeRegistration(node);
}

// --- Key remapping -------------------------------------------------------------------------------------

void FrameSetKeyRemapTable(u32 count, const u32 *table) {
    if (count != KEYS)
        AssertFail("count == arrsize(s_remapTable)", __FILE__, __LINE__);
    ASSERT(table);
    memcpy(s_key.remap, table, sizeof(s_key.remap));
    IFrameBroadcast(FRAME_MSG_KEY_BINDINGS_CHANGED, nullptr, nullptr);
}

void FrameGetKeyRemapTable(u32 count, u32 *out) {
    if (count != KEYS)
        AssertFail("count == arrsize(s_remapTable)", __FILE__, __LINE__);
    ASSERT(out);
    memcpy(out, s_key.remap, sizeof(s_key.remap));
}

bool FrameEnumOsKey(u32 key, u32 *enumIndex, u32 *osKey) {
    if (!enumIndex)
        AssertFail("enumIndex", __FILE__, __LINE__);
    if (!osKey)
        AssertFail("osKey", __FILE__, __LINE__);
    for (u32 i = *enumIndex; i < KEYS; ++i) {
        if (s_key.remap[i] == key) {
            *osKey = i;
            *enumIndex = i + 1;
            return true;
        }
    }
    *enumIndex = KEYS;
    return false;
}

// --- Input events --------------------------------------------------------------------------------------

u32 FrameGetImeKind() {
    return s_key.imeKind;
}

void FrameOnKeyDown(const EventHdr *hdr, const void *data) {
    if (!HasBytes(hdr, sizeof(EventKey), "key-down"))
        return;
    EventKey ev;
    memcpy(&ev, data, sizeof(ev));
    const u32 k = ev.key;
    // Escape ends a drag or closes the open menu before any frame sees it.
    if (IFrameMouseOnKeyDown(k))
        return;

    DownEntry *entry = nullptr;
    if (!ev.repeat) {
        if (s_key.down.HashFindDword(k, &DownEntry::key))
            return;
        entry = NewNode<DownEntry>();
        entry->key = k;
        s_key.down.HashAdd(entry, HashDword(k));
    }

    // A focus frame that cannot take input now (disabled, or outside the top
    // modal frame) is no target: its keys go to registrations or nowhere.
    Frame *target = EligibleFocus();
    u32 targetFlags = 0;
    u32 delivered = k;
    if (FrameKeyRegistration *reg = FindKeyRegistration(k, ev.modifiers, k)) {
        if (Wins(target, targetFlags, reg->frame, reg->flags, k)) {
            target = reg->frame;
            targetFlags = reg->flags;
        }
    }
    if (k < KEYS && s_key.remap[k] != k) {
        u32 r = s_key.remap[k];
        if (FrameKeyRegistration *reg = FindKeyRegistration(r, ev.modifiers, k)) {
            if (Wins(target, targetFlags, reg->frame, reg->flags, k)) {
                target = reg->frame;
                targetFlags = reg->flags;
                delivered = r;
            }
        }
    }
    if (!target)
        return;
    if (ev.repeat && target != s_key.focus && !(targetFlags & FRAME_KEY_REPEATS))
        return;
    if (entry) {
        FrameKeyDispatch *node = NewNode<FrameKeyDispatch>();
        node->key = delivered;
        node->flags = targetFlags;
        node->frame = target;
        entry->list.ListAddTail(node);
        target->key.m_dispatchList.ListAddTail(node);
    }
    FrameMsgKey msg = {delivered, ev.repeat, ev.modifiers};
    IFrameSendMessage(target, FRAME_MSG_KEY_DOWN, &msg, nullptr);
}

void FrameOnKeyUp(const EventHdr *hdr, const void *data) {
    if (!HasBytes(hdr, sizeof(EventKey), "key-up"))
        return;
    EventKey ev;
    memcpy(&ev, data, sizeof(ev));
    DownEntry *entry = s_key.down.HashFindDword(ev.key, &DownEntry::key);
    if (!entry)
        return;
    while (FrameKeyDispatch *node = entry->list.Head()) {
        Frame *frame = node->frame;
        FrameMsgKey msg = {node->key, ev.repeat, ev.modifiers};
        FreeNode(node);
        IFrameSendMessage(frame, FRAME_MSG_KEY_UP, &msg, nullptr);
    }
    FreeNode(entry);
}

void FrameOnChar(const EventHdr *hdr, const void *data) {
    if (!HasBytes(hdr, sizeof(EventChar), "character"))
        return;
    EventChar ev;
    memcpy(&ev, data, sizeof(ev));
    // Characters carry their modifiers in the character itself: an
    // all-character registration takes them whatever is held.
    if (FrameKeyRegistration *reg = FindWinner(s_key.chars, FRAME_KEY_ALL_CHARS, false, 0)) {
        if (!ev.repeat || (reg->flags & FRAME_KEY_REPEATS))
            SendChar(reg->frame, ev);
        return;
    }
    // Only a focus frame holding a key that is down: one that gained the
    // focus while the key was down does not get its characters.
    Frame *focus = EligibleFocus();
    if (focus && focus->key.m_dispatchList.Head())
        SendChar(focus, ev);
}

void FrameOnCharPosted(const EventHdr *hdr, const void *data) {
    if (!HasBytes(hdr, sizeof(EventChar), "posted character"))
        return;
    EventChar ev;
    memcpy(&ev, data, sizeof(ev));
    if (Frame *focus = EligibleFocus())
        SendChar(focus, ev);
}

void FrameOnInputLanguage(const EventHdr *hdr, const void *data) {
    if (!HasBytes(hdr, sizeof(EventImeStatus), "input-language"))
        return;
    EventImeStatus ev;
    memcpy(&ev, data, sizeof(ev));
    // Simplified Chinese input through window messages turns the dialog mode
    // of the full-screen mode on, without antialiasing.
    if (ev.kind == 3 && ev.origin == 0 && !GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE)) {
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, 1);
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 0);
    }
    u32 oldKind = s_key.imeKind;
    s_key.imeKind = ev.kind;
    if (Frame *focus = EligibleFocus()) {
        FrameMsgInputLanguage msg = {ev.status, ev.kind};
        IFrameSendMessage(focus, FRAME_MSG_INPUT_LANGUAGE, &msg, nullptr);
    }
    if (ev.kind != oldKind) {
        FrameMsgInputLanguageChanged msg = {oldKind, ev.kind};
        IFrameBroadcast(FRAME_MSG_INPUT_LANGUAGE_CHANGED, &msg, nullptr);
    }
}

void FrameOnImeEvent(const EventHdr *hdr, const void *data) {
    const u8 *bytes = (const u8 *)data;
    Frame *focus = EligibleFocus();
    switch (hdr->id) {
    case EVENT_IME_CANDIDATE_OPEN:
    case EVENT_IME_CANDIDATE_CHANGE: {
        if (!HasBytes(hdr, sizeof(EventImeList), "candidate list"))
            return;
        FrameMsgImeList msg;
        memcpy(msg.header, bytes, sizeof(msg.header));
        msg.data = bytes + sizeof(msg.header);
        if (focus) {
            u32 id = hdr->id == EVENT_IME_CANDIDATE_OPEN ? FRAME_MSG_IME_CANDIDATE_OPEN : FRAME_MSG_IME_CANDIDATE_CHANGE;
            IFrameSendMessage(focus, id, &msg, nullptr);
        }
        return;
    }
    case EVENT_IME_CANDIDATE_CLOSE:
        if (focus)
            IFrameSendMessage(focus, FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr, nullptr);
        return;
    case EVENT_IME_COMPOSITION: {
        if (!HasBytes(hdr, sizeof(EventImeComposition), "composition"))
            return;
        FrameMsgImeComposition msg;
        memcpy(msg.header, bytes, sizeof(msg.header));
        msg.data = bytes + sizeof(msg.header);
        if (!focus)
            return;
        if (msg.header[1])
            IFrameSendMessage(focus, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
        else
            IFrameSendMessage(focus, FRAME_MSG_IME_COMPOSITION_END, nullptr, nullptr);
        return;
    }
    case EVENT_IME_COMPOSITION_END:
        if (focus)
            IFrameSendMessage(focus, FRAME_MSG_IME_COMPOSITION_END, nullptr, nullptr);
        return;
    case EVENT_IME_STATE: {
        if (!HasBytes(hdr, sizeof(FrameMsgImeState), "input-method state"))
            return;
        FrameMsgImeState msg;
        memcpy(&msg, bytes, sizeof(msg));
        if (focus)
            IFrameSendMessage(focus, FRAME_MSG_IME_STATE, &msg, nullptr);
        return;
    }
    case EVENT_IME_READING: {
        if (!HasBytes(hdr, sizeof(EventImeReading), "reading"))
            return;
        EventImeReading ev;
        memcpy(&ev, bytes, sizeof(ev));
        // The text and the clause array must lie inside the payload.
        u64 textEnd = (u64)sizeof(ev) + ev.textBytes;
        u64 clauseEnd = textEnd + (u64)ev.header[5] * READING_CLAUSE_BYTES;
        if ((ev.textBytes & 1) || textEnd > hdr->bytes || clauseEnd > hdr->bytes) {
            LogMsg(2, "Frames: a reading event of %u bytes holds %u text bytes and %u clauses; dropped\n",
                   hdr->bytes, ev.textBytes, ev.header[5]);
            return;
        }
        FrameMsgImeReading msg;
        msg.cursor = ev.header[0];
        msg.selectionTerm = ev.header[1];
        msg.word3 = ev.header[2];
        msg.composing = ev.header[3];
        msg.target = ev.header[4];
        msg.text = (const char16_t *)(bytes + sizeof(ev));
        msg.chars = ev.textBytes / 2;
        msg.clauses = ev.header[5] ? bytes + textEnd : nullptr;
        msg.clauseCount = ev.header[5];
        if (focus)
            IFrameSendMessage(focus, FRAME_MSG_IME_READING, &msg, nullptr);
        return;
    }
    default:
        return;
    }
}
