// Input translation: the game window's input records become events in the
// interactive context's main queue. The translator keeps what later records
// depend on (keys and buttons held, modifiers, the last mouse position, the
// client size, relative-mouse mode). A second state is updated from every
// event as it is dispatched, so that handlers' queries see the event stream
// (live or played back) rather than the operating system.
//
// Both states belong to the thread that runs the interactive context; no lock.
#include "engine/event/eventcontext.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ime/imeinput.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/log.h"

namespace {

// Turns window input into queued events and answers input queries from the events once they are
// dispatched. EventPumpOsInput feeds records to EventTranslateOsInput, whose helpers update
// s_translator and push events. When such an event is raised, EventNoteInput copies its result
// into s_asyncState, which the query functions read. The translator therefore runs ahead of the
// dispatched state by whatever is still queued, and EventSetRelativeMouse has to consult both. The
// input-method status is the exception, being written directly at translation.
struct EventTranslator {
    CBitArray keysHeld;
    // One bit for each key from 0 to OS_KEY_SHIFT, at the key's own number: key 1 is the value 2.
    u32 modifiers;
    u32 buttonsHeld;
    float x, y; // last position sent
    u32 width, height;
    // One bit for each held button that asked for relative mode. The mode is on while the word is
    // not 0.
    u32 relativeButtons;
};

struct EventAsyncState {
    CBitArray keysDown;
    u32 buttonState;
    u32 width, height;
    u32 imeStatus;
    u32 imeKind;
};

EventTranslator s_translator;
EventAsyncState s_asyncState;

// The held mask is a parameter, not read from s_translator, because CaptureLost reports 0 while
// its own mask is still set.
void PushMouse(CEventQueue *queue, u32 id, u32 button, u32 flags, float x, float y, u32 held) {
    EventMouse mouse = {button, flags, x, y, held, s_translator.modifiers};
    queue->Push(id, sizeof(mouse), &mouse);
}

// The modifiers are passed in because ReleaseKeys sends 0 before it has cleared the translator's
// own.
void PushKey(CEventQueue *queue, u32 id, u32 key, u32 repeat, u32 modifiers) {
    EventKey event = {key, repeat, modifiers};
    queue->Push(id, sizeof(event), &event);
}

void PushWords(CEventQueue *queue, u32 id, u32 a, u32 b, u32 c) {
    u32 words[3] = {a, b, c};
    queue->Push(id, sizeof(words), words);
}

// A value of 0 tells that a button has claimed relative mode, and 1 that a claim ended through
// ButtonUp or CaptureLost.
void PushRelease(CEventQueue *queue, u32 left) {
    queue->Push(EVENT_MOUSE_RELEASE, sizeof(left), &left);
}

// The record's client position in 0..1, y upward.
void Normalise(const OsMsg *record, float *x, float *y) {
    u32 width = s_translator.width, height = s_translator.height;
    // Without a client size, as before the first OS_MSG_SIZE, the position is 0, 0 and no division
    // by zero takes place. In an 800 by 600 client, pixel 400, 299 gives 0.5, 0.5, and the bottom
    // row 599 gives y = 0.
    if (!width || !height) {
        *x = *y = 0;
        return;
    }
    *x = (float)record->x / (float)width;
    *y = 1.0f - (float)(record->y + 1) / (float)height;
}

// An input-method record: its head is copied with the byte counts it
// names, provided the block really holds them. The block comes from the
// input-method layer; what does not add up is dropped with a log line.
void PushIme(CEventQueue *queue, u32 id, const OsMsg *record, u32 headBytes, u32 dataBytes,
             const void *extraWord) {
    const u8 *block = static_cast<const u8 *>(record->data);
    u32 extraBytes = extraWord ? 4 : 0;
    u64 total = (u64)headBytes + extraBytes + dataBytes;
    // The sums are 64 bits wide, so a byte count of 0xFFFFFFFF, which TranslateIme uses for a
    // block too short for its head, is dropped here and does not wrap. The block must hold the
    // head and the data, while the added word counts only towards the event's limit.
    if (!block || (u64)headBytes + dataBytes > MemSize(block) || total > EVENT_PAYLOAD_MAX_BYTES) {
        LogMsg(2, "Input-method record of type %u with %u data bytes dropped\n", record->type,
               dataBytes);
        return;
    }
    if (!extraWord) {
        queue->Push(id, headBytes + dataBytes, block);
        return;
    }
    // The head, the added word, then the data that followed the head.
    u8 head[64];
    // The head and the added word are joined in this fixed buffer, so a larger head type needs a
    // larger buffer.
    ASSERT(headBytes + extraBytes <= sizeof(head));
    memcpy(head, block, headBytes);
    memcpy(head + headBytes, extraWord, extraBytes);
    queue->Push(id, headBytes + extraBytes, head, dataBytes, block + headBytes);
}

void TranslateIme(const OsMsg *record, CEventQueue *queue) {
    const void *block = record->data;
    // The real size of the block decides whether its head may be read at all. A missing block
    // counts as 0 bytes and ends up dropped by PushIme.
    u32 available = block ? MemSize(block) : 0;
    switch (record->type) {
    case OS_MSG_IME_CANDIDATES_OPEN:
    case OS_MSG_IME_CANDIDATES_CHANGE: {
        u32 id = record->type == OS_MSG_IME_CANDIDATES_OPEN ? EVENT_IME_CANDIDATE_OPEN
                                                             : EVENT_IME_CANDIDATE_CHANGE;
        u32 bytes = available >= sizeof(EventImeList)
                        ? static_cast<const OsImeCandidates *>(block)->textBytes
                        : 0xFFFFFFFF;
        PushIme(queue, id, record, sizeof(EventImeList), bytes, nullptr);
        break;
    }
    case OS_MSG_IME_READING: {
        u32 bytes = available >= sizeof(OsImeReading)
                        ? static_cast<const OsImeReading *>(block)->slotBytes
                        : 0xFFFFFFFF;
        PushIme(queue, EVENT_IME_COMPOSITION, record, sizeof(OsImeReading), bytes, nullptr);
        break;
    }
    case OS_MSG_IME_COMPOSITION: {
        u64 bytes = 0xFFFFFFFF;
        if (available >= sizeof(OsImeCompositionHead)) {
            const OsImeCompositionHead *head = static_cast<const OsImeCompositionHead *>(block);
            // Added in 64 bits, since lengths of 0xFFFFFFFF and 2 would wrap to 1 in 32 and look
            // valid. The line below turns any such sum into 0xFFFFFFFF, which PushIme refuses.
            bytes = (u64)head->textBytes + head->runBytes;
        }
        u32 count = bytes > 0xFFFFFFFF ? 0xFFFFFFFF : (u32)bytes;
        // The combined length goes in as the added word, which gives the payload the single total
        // that EventPayloadIsValid compares with its two parts.
        PushIme(queue, EVENT_IME_READING, record, sizeof(OsImeCompositionHead), count, &count);
        break;
    }
    default:
        break;
    }
    // The block is released here whether or not its event was pushed.
    if (block)
        MEM_FREE(record->data);
}

void KeyDown(const OsMsg *record, CEventQueue *queue) {
    u32 key = record->value;
    if (key >= KEYS)
        return;
    // A key that is already held still sends its event, so repeats reach the handlers. The
    // modifier bit is set before the push, and a modifier's own press therefore reports itself as
    // active.
    s_translator.keysHeld.BitSet(key);
    if (key <= OS_KEY_SHIFT)
        s_translator.modifiers |= 1u << key;
    PushKey(queue, EVENT_KEY_DOWN, key, record->flag, s_translator.modifiers);
}

void KeyUp(const OsMsg *record, CEventQueue *queue) {
    u32 key = record->value;
    if (key >= KEYS)
        return;
    // A release without a known press is ignored, for instance after ReleaseKeys has already
    // reported the key as up.
    if (!s_translator.keysHeld.BitTest(key)) {
        // The system reports only the release of Print Screen.
        if (key != OS_KEY_PRINT_SCREEN)
            return;
        PushKey(queue, EVENT_KEY_DOWN, key, 0, s_translator.modifiers);
    }
    // The state is cleared before the push, so a modifier's own release no longer carries its bit.
    s_translator.keysHeld.SetBits(key, 1, 0);
    if (key <= OS_KEY_SHIFT)
        s_translator.modifiers &= ~(1u << key);
    PushKey(queue, EVENT_KEY_UP, key, record->flag, s_translator.modifiers);
}

// Deactivation releases every held key; mouse buttons stay held.
void ReleaseKeys(CEventQueue *queue) {
    // The search returns a negative number when no held key is left. The bits stay set during the
    // walk and are dropped together afterwards.
    for (int key = s_translator.keysHeld.FindNextSet(0, ~0u); key >= 0;
         key = s_translator.keysHeld.FindNextSetAfter((u32)key))
        PushKey(queue, EVENT_KEY_UP, (u32)key, 0, 0);
    s_translator.keysHeld.Trim(0);
    s_translator.modifiers = 0;
}

void ButtonDown(const OsMsg *record, CEventQueue *queue) {
    u32 button = record->value;
    // The range test comes first because the button number is used as a shift count. A second
    // press of a held button is ignored, which keeps presses and releases in pairs.
    if (button >= BUTTONS || (s_translator.buttonsHeld & (1u << button)))
        return;
    // No absolute position is tracked in relative mode. Infinity equals no position that Normalise
    // returns, so the next absolute Move cannot be mistaken for a repeat and dropped.
    if (s_translator.relativeButtons)
        s_translator.x = INFINITY;
    else
        Normalise(record, &s_translator.x, &s_translator.y);
    s_translator.buttonsHeld |= 1u << button;
    PushMouse(queue, EVENT_MOUSE_DOWN, button, record->flag, s_translator.x, s_translator.y,
              s_translator.buttonsHeld);
}

void ButtonUp(const OsMsg *record, CEventQueue *queue) {
    u32 button = record->value;
    if (button >= BUTTONS || !(s_translator.buttonsHeld & (1u << button)))
        return;
    // Relative mode lasts until its last claim is gone. With buttons 0 and 2 claimed the mask is
    // 5; releasing 0 leaves 4 and the mode stays on, then releasing 2 leaves 0 and it ends. Such a
    // release reports the stored position and comes after its EVENT_MOUSE_RELEASE.
    if (s_translator.relativeButtons & (1u << button)) {
        s_translator.relativeButtons &= ~(1u << button);
        if (!s_translator.relativeButtons)
            OsInputLeaveRelativeMouse();
        PushRelease(queue, 1);
    } else {
        Normalise(record, &s_translator.x, &s_translator.y);
    }
    s_translator.buttonsHeld &= ~(1u << button);
    PushMouse(queue, EVENT_MOUSE_UP, button, 0, s_translator.x, s_translator.y,
              s_translator.buttonsHeld);
}

void Move(const OsMsg *record, CEventQueue *queue) {
    // In relative mode the record holds a distance, not a position. In an 800 by 600 client a move
    // of 80, 60 becomes 0.1, -0.1, with y turned upward as in Normalise. The stored position is
    // left alone.
    if (s_translator.relativeButtons) {
        float dx = 0, dy = 0;
        if (s_translator.width && s_translator.height) {
            dx = (float)record->x / (float)s_translator.width;
            dy = -(float)record->y / (float)s_translator.height;
        }
        PushMouse(queue, EVENT_MOUSE_MOVE_RELATIVE, EVENT_BUTTON_NONE, 0, dx, dy,
                  s_translator.buttonsHeld);
        return;
    }
    float x, y;
    Normalise(record, &x, &y);
    // A record that does not change the position sends nothing. Comparing floats exactly works
    // because equal pixels and an equal client size give equal results.
    if (x == s_translator.x && y == s_translator.y)
        return;
    s_translator.x = x;
    s_translator.y = y;
    PushMouse(queue, EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, 0, x, y, s_translator.buttonsHeld);
}

void CaptureLost(CEventQueue *queue) {
    // Relative mode is ended first, so its release event precedes the button releases.
    if (s_translator.relativeButtons) {
        s_translator.relativeButtons = 0;
        OsInputLeaveRelativeMouse();
        PushRelease(queue, 1);
    }
    // With buttons 0 and 1 held, two releases go out in that order and both already report no
    // button held. A real release arriving later finds its bit clear and is ignored by ButtonUp.
    for (u32 button = 0; button < BUTTONS; ++button) {
        if (s_translator.buttonsHeld & (1u << button))
            PushMouse(queue, EVENT_MOUSE_UP, button, 0, s_translator.x, s_translator.y, 0);
    }
    s_translator.buttonsHeld = 0;
}

void Wheel(const OsMsg *record, CEventQueue *queue) {
    if (s_translator.relativeButtons)
        return;
    // The position is stored as well, so a Move to the same place right after the wheel is dropped
    // as a repeat. The wheel value travels in the event's button field.
    Normalise(record, &s_translator.x, &s_translator.y);
    PushMouse(queue, EVENT_MOUSE_WHEEL, record->value, 0, s_translator.x, s_translator.y,
              s_translator.buttonsHeld);
}

} // namespace

void EventTranslateOsInput(const OsMsg *record, CEventQueue *queue) {
    switch (record->type) {
    case OS_MSG_CHAR:
        PushWords(queue, EVENT_CHAR, record->value, record->flag, s_translator.modifiers);
        break;
    case OS_MSG_DEVICE_EVENT:
        queue->Push(EVENT_DEVICE_ERROR, 0, nullptr);
        break;
    case OS_MSG_MODE_CHANGED:
        queue->Push(EVENT_DEVICE_RESET, 0, nullptr);
        break;
    case OS_MSG_IME_CANDIDATES_OPEN:
    case OS_MSG_IME_CANDIDATES_CHANGE:
    case OS_MSG_IME_READING:
    case OS_MSG_IME_COMPOSITION:
        TranslateIme(record, queue);
        // TranslateIme has already freed the block, so this case must not reach the release at the
        // end of the function.
        return;
    case OS_MSG_IME_CANDIDATES_CLOSE:
        queue->Push(EVENT_IME_CANDIDATE_CLOSE, 0, nullptr);
        break;
    case OS_MSG_IME_CHAR:
        PushWords(queue, EVENT_CHAR_POSTED, record->value, record->flag, s_translator.modifiers);
        break;
    case OS_MSG_IME_STATE:
        // EventNoteInput has no case for these two values, so they are set here. Queries see them
        // before EVENT_INPUT_LANGUAGE is dispatched, and a played-back event does not change them.
        s_asyncState.imeStatus = record->value;
        s_asyncState.imeKind = record->flag;
        PushWords(queue, EVENT_INPUT_LANGUAGE, (u32)record->x, record->value, record->flag);
        break;
    case OS_MSG_IME_READING_END:
        queue->Push(EVENT_IME_COMPOSITION_END, 0, nullptr);
        break;
    case OS_MSG_IME_SELECTION:
        PushWords(queue, EVENT_IME_STATE, (u32)record->x, record->value, record->flag);
        break;
    case OS_MSG_KEY_DOWN:
        KeyDown(record, queue);
        break;
    case OS_MSG_KEY_UP:
        KeyUp(record, queue);
        break;
    case OS_MSG_FOCUS_LOST:
        queue->Push(EVENT_FOCUS_LOST, 0, nullptr);
        break;
    case OS_MSG_BUTTON_DOWN:
        ButtonDown(record, queue);
        break;
    case OS_MSG_MOUSE_LEAVE:
        queue->Push(EVENT_MOUSE_LEAVE, 0, nullptr);
        break;
    case OS_MSG_MOUSE_MOVE:
        Move(record, queue);
        break;
    case OS_MSG_BUTTON_UP:
        ButtonUp(record, queue);
        break;
    case OS_MSG_CAPTURE_LOST:
        CaptureLost(queue);
        break;
    case OS_MSG_WHEEL:
        Wheel(record, queue);
        break;
    case OS_MSG_WINDOW_MOVE: {
        i32 position[2] = {record->x, record->y};
        queue->Push(EVENT_WINDOW_MOVE, sizeof(position), position);
        break;
    }
    case OS_MSG_APP_ACTIVATE: {
        u32 active = record->value ? 1 : 0;
        queue->Push(EVENT_APP_ACTIVATE, sizeof(active), &active);
        break;
    }
    case OS_MSG_WINDOW_ACTIVATE:
        // Only deactivation matters here, and it shows up as key releases without an event of its
        // own.
        if (!record->value)
            ReleaseKeys(queue);
        break;
    case OS_MSG_FOCUS_GAINED:
        queue->Push(EVENT_FOCUS_GAINED, 0, nullptr);
        break;
    case OS_MSG_SIZE: {
        // Later mouse records are scaled by the new size at once, while EventGetClientSize keeps
        // giving the old one until the event is dispatched.
        s_translator.width = (u32)record->x;
        s_translator.height = (u32)record->y;
        u32 size[2] = {s_translator.width, s_translator.height};
        queue->Push(EVENT_WINDOW_SIZE, sizeof(size), size);
        break;
    }
    default:
        break;
    }
    // Only input-method records carry a block; a stray one is not kept.
    if (record->data)
        MEM_FREE(record->data);
}

void EventPumpOsInput(CEventQueue *queue) {
    i32 quit = 0;
    // Pumping stops when no message is left or a quit arrives.
    while (OsInputPumpMessage(&quit) && !quit) {
    }
    OsMsg record;
    while (OsInputGet(&record))
        EventTranslateOsInput(&record, queue);
    // Pushed last, so input collected before the quit is still queued ahead of it.
    if (quit)
        queue->Push(EVENT_QUIT, 0, nullptr);
}

void EventNoteInput(u32 id, const void *data) {
    switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
        EventKey key;
        memcpy(&key, data, sizeof(key));
        // A played-back payload has had its size checked but not its values, so the key is tested
        // before it is used as a bit index.
        if (key.key >= KEYS)
            break;
        if (id == EVENT_KEY_DOWN)
            s_asyncState.keysDown.BitSet(key.key);
        else
            s_asyncState.keysDown.SetBits(key.key, 1, 0);
        break;
    }
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL: {
        EventMouse mouse;
        memcpy(&mouse, data, sizeof(mouse));
        // The whole mask is replaced, so this state follows the event even if an earlier one was
        // missed.
        s_asyncState.buttonState = mouse.buttons;
        break;
    }
    case EVENT_WINDOW_SIZE: {
        u32 size[2];
        memcpy(size, data, sizeof(size));
        s_asyncState.width = size[0];
        s_asyncState.height = size[1];
        break;
    }
    default:
        break;
    }
}

bool EventIsKeyDown(u32 key) {
    ASSERT(key < KEYS);
    return s_asyncState.keysDown.BitTest(key);
}

bool EventIsButtonDown(u32 button) {
    ASSERT(button < BUTTONS);
    return (s_asyncState.buttonState >> button) & 1;
}

// Asks the operating system instead of s_asyncState, so during playback the answer need not match
// the recorded events.
bool EventIsKeyDownAsync(u32 key) {
    ASSERT(key < KEYS);
    return OsKeyIsToggled(key) != 0;
}

void EventGetClientSize(u32 size[2]) {
    size[0] = s_asyncState.width;
    size[1] = s_asyncState.height;
}

u32 EventGetImeStatus() {
    return s_asyncState.imeStatus;
}

u32 EventGetImeKind() {
    return s_asyncState.imeKind;
}

// Changes only the stored values and pushes no event. The next OS_MSG_IME_STATE record overwrites
// them.
void EventSetImeStatus(const EventImeStatus *status) {
    ASSERT(status);
    s_asyncState.imeStatus = status->status;
    s_asyncState.imeKind = status->kind;
}

void EventSetRelativeMouse(u32 button) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    ASSERT(button < BUTTONS);
    // A playback context leaves the real mouse alone.
    if (context->m_flags & EVENT_CONTEXT_PLAYBACK)
        return;
    ASSERT(s_asyncState.buttonState);
    // The handler may be acting on a press whose release is already translated but still queued.
    // Entering the mode then would leave it without a ButtonUp to end it.
    if (!(s_translator.buttonsHeld & (1u << button)))
        return;
    if (!OsInputEnterRelativeMouse())
        return;
    // Claimed only after the system has entered the mode, so a failure leaves the translator in
    // absolute mode.
    s_translator.relativeButtons |= 1u << button;
    PushRelease(&context->m_queue, 0);
}

// Clears both states together, so that neither describes input the other has forgotten. With the
// size at 0, positions come out as 0, 0 until the next OS_MSG_SIZE.
void IEventInputReset() {
    s_translator.keysHeld.Trim(0);
    s_translator.modifiers = s_translator.buttonsHeld = s_translator.relativeButtons = 0;
    s_translator.x = s_translator.y = 0;
    s_translator.width = s_translator.height = 0;
    s_asyncState.keysDown.Trim(0);
    s_asyncState.buttonState = 0;
    s_asyncState.width = s_asyncState.height = 0;
    s_asyncState.imeStatus = s_asyncState.imeKind = 0;
}
