/*
 * Keeps frames' titles and hot-key texts in a table sorted by frame id, and turns mouse input on a
 * frame's non-client elements into moving, sizing, closing and hover messages. Setting a text
 * stores its coded form and starts a decode; the result comes back through a callback that finds
 * the record again by frame id and appends the decoded form. A press stores the element, the mouse
 * position and the starting geometry; later mouse moves compute the placement from that start, and
 * the release ends the drag. The mouse state is one set of variables shared by all frames, so a
 * press, move or release first makes its frame the followed one.
 */
#include "engine/frame/framenc.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "engine/event/event.h"
#include "engine/frame/frameint.h"
#include "engine/text/text.h"

namespace {

// A frame's title and hot-key text: each holds the coded text and its 0,
// then the decoded text and its 0 once decoding has finished.
struct NcRecord {
    FrameId frame;
    // Coded "ab" with decoded "xyz" is stored as a b 0 x y z 0: Count() is 3 until the result
    // arrives and 7 afterwards.
    CArray<char16_t> hotkey;
    CArray<char16_t> title;
};

// Sorted by frame id.
CArray<NcRecord *> s_records;

// The frame whose non-client part follows the mouse, and its press state.
Frame *s_ncFocus;
// 0 while nothing is pressed. Mouse moves are dispatched on this value, so a drag goes on when the
// mouse slips off its handle.
u32 s_clickElement;
u32 s_trackElement;
// A fraction of the screen, clamped to 0..1; Travel scales it to frame units.
MathVec2 s_pressPos;
MathVec2 s_pressOffset; // from the parent's top-left client corner, y downward
// Set by a resize press only; an extent of 0 marks an axis that is left to measuring.
MathVec2 s_pressSize;
// False until the drag passes the threshold; the end message is sent on release only when this is
// set.
bool s_started;
u32 s_cursor;

// --- Texts

bool FindRecord(FrameId frame, u32 *index) {
    // Lower-bound search: *index is also set on a miss, to the place where the id belongs. With
    // ids 3, 7, 9, looking for 8 gives index 2 and false, and MakeRecord inserts there.
    u32 lo = 0, hi = s_records.Count();
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_records[mid]->frame < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return lo < s_records.Count() && s_records[lo]->frame == frame;
}

NcRecord *GetRecord(FrameId frame) {
    u32 index;
    return FindRecord(frame, &index) ? s_records[index] : nullptr;
}

NcRecord *MakeRecord(FrameId frame) {
    u32 at;
    if (FindRecord(frame, &at))
        return s_records[at];
    // Constructed in place, so IFrameNonClientTeardown has to run the destructor itself before
    // MEM_FREE.
    NcRecord *record = new (MEM_ALLOC(sizeof(NcRecord), 0)) NcRecord();
    record->frame = frame;
    record->hotkey.m_chunk = 128;
    record->title.m_chunk = 128;
    ArrayAddCount(s_records, 1);
    // Shifts from the end downward so that no pointer is overwritten before it has been copied up.
    for (u32 i = s_records.Count() - 1; i > at; --i)
        s_records[i] = s_records[i - 1];
    s_records[at] = record;
    return record;
}

void *DecodeKey(FrameId frame) {
    // The callback gets the id and not a record pointer, so a result that comes after the record
    // is gone finds nothing instead of touching freed memory.
    return (void *)(unsigned_ptr)frame;
}

// The decoded part of a text, or "" while it has none.
const char16_t *Decoded(const CArray<char16_t> &text) {
    for (u32 i = 0; i < text.Count(); ++i) {
        // A 0 in the last slot means only the coded part is there. The returned pointer points
        // into the array, so it must not be kept across a change of the text.
        if (!text[i])
            return i + 1 < text.Count() ? &text[i + 1] : u"";
    }
    return u"";
}

// Cuts a text back to its coded part and its 0.
void CutToCoded(CArray<char16_t> *text) {
    for (u32 i = 0; i < text->Count(); ++i) {
        if (!(*text)[i]) {
            // Keeps the 0 itself, so cutting a text that is already cut changes nothing.
            ArraySetCount(*text, i + 1);
            return;
        }
    }
}

void Arrived(CArray<char16_t> NcRecord::*member, void *param, const char16_t *decoded) {
    FrameId frameId = (FrameId)(unsigned_ptr)param;
    NcRecord *record = GetRecord(frameId);
    if (!record)
        return;
    CArray<char16_t> &text = record->*member;
    // Drops an earlier decoded part first, so a new result replaces it instead of landing behind
    // it.
    CutToCoded(&text);
    ArrayAddRange(text, decoded, StrLen(decoded) + 1);
    if (FrameIsValid(frameId))
        FrameContentInvalidate(IFrameFromId(frameId), FRAME_CONTENT_RESIZED);
}

void TitleArrived(void *param, const char16_t *decoded) {
    Arrived(&NcRecord::title, param, decoded);
}

void HotkeyArrived(void *param, const char16_t *decoded) {
    Arrived(&NcRecord::hotkey, param, decoded);
}

// Decodes a text of the record again from its coded part. A decode still
// pending for it is dropped, so the newest text is the one that arrives.
void StartDecode(NcRecord *record, bool title) {
    // The callback and key given to the cancel are the same pair that TextDecode gets below.
    TextResultFunc func = title ? TitleArrived : HotkeyArrived;
    CArray<char16_t> &text = title ? record->title : record->hotkey;
    TextDecodeCancel(func, DecodeKey(record->frame));
    CutToCoded(&text);
    // A frame given only one of the two texts has the other one empty; decoding everything again
    // reaches this case.
    if (!text.Count())
        return;
    // The result may arrive inside TextDecode, which appends to this text.
    CArray<char16_t> coded;
    ArrayAddRange(coded, text.m_data, text.Count());
    TextDecode(coded.m_data, func, DecodeKey(record->frame));
}

void SetText(FrameId frameId, const char16_t *coded, bool title) {
    IFrameFromId(frameId);
    NcRecord *record = MakeRecord(frameId);
    CArray<char16_t> &text = title ? record->title : record->hotkey;
    // The old decoded part goes at once, so the getters return "" until the new result arrives.
    ArraySetCount(text, 0);
    ArrayAddRange(text, coded, StrLen(coded) + 1);
    StartDecode(record, title);
}

// --- Mouse

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

bool IsResize(u32 element) {
    // Relies on the eight resize codes being contiguous, 4 to 11; a code added between them would
    // become a resize handle.
    return element >= FRAME_NC_TOP_LEFT && element <= FRAME_NC_LEFT;
}

bool MovesLeftEdge(u32 e) {
    // A corner moves two edges, so it appears in one horizontal and one vertical test.
    return e == FRAME_NC_TOP_LEFT || e == FRAME_NC_BOTTOM_LEFT || e == FRAME_NC_LEFT;
}
bool MovesRightEdge(u32 e) {
    return e == FRAME_NC_TOP_RIGHT || e == FRAME_NC_BOTTOM_RIGHT || e == FRAME_NC_RIGHT;
}
bool MovesTopEdge(u32 e) {
    return e == FRAME_NC_TOP_LEFT || e == FRAME_NC_TOP_RIGHT || e == FRAME_NC_TOP;
}
bool MovesBottomEdge(u32 e) {
    return e == FRAME_NC_BOTTOM_RIGHT || e == FRAME_NC_BOTTOM_LEFT || e == FRAME_NC_BOTTOM;
}

u32 CursorFor(u32 element) {
    // Opposite handles share a cursor because they resize along the same line; the move handle and
    // the close button get 0.
    switch (element) {
    case FRAME_NC_TOP_LEFT:
    case FRAME_NC_BOTTOM_RIGHT:
        return 5;
    case FRAME_NC_TOP_RIGHT:
    case FRAME_NC_BOTTOM_LEFT:
        return 4;
    case FRAME_NC_RIGHT:
    case FRAME_NC_LEFT:
        return 2;
    case FRAME_NC_TOP:
    case FRAME_NC_BOTTOM:
        return 3;
    default:
        return 0;
    }
}

void ChooseCursor(u32 element) {
    s_cursor = CursorFor(element);
}

u32 Bit(u32 element) {
    // Shifting a 32-bit value by 32 or more is undefined, so larger codes have no bit. Element 0,
    // meaning none, does have one: bit 0.
    return element < 32 ? 1u << element : 0;
}

// Tells the frame which element is pressed and which is under the mouse.
void NonClientSet(Frame *frame, u32 click, u32 track, u32 flags) {
    if (click == s_clickElement && track == s_trackElement)
        return;
    u32 changed = 0;
    // Both the element left and the one entered are marked. Pressing element 12 after none gives
    // bits 12 and 0, which is 4097.
    if (click != s_clickElement)
        changed |= Bit(click) | Bit(s_clickElement);
    if (track != s_trackElement)
        changed |= Bit(track) | Bit(s_trackElement);
    // Stored before the message is sent, so a handler that asks for the elements already sees the
    // new ones.
    s_clickElement = click;
    s_trackElement = track;
    FrameMsgNonClientHover msg = {flags, changed, click, track};
    IFrameSendMessage(frame, FRAME_MSG_NONCLIENT_HOVER, &msg, nullptr);
}

// The mouse's travel since the press in frame units, upward positive.
MathVec2 Travel(const EventMouse &event) {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    float x = Clamp01(event.x);
    float y = Clamp01(event.y);
    // On a screen 1000 units wide, going from 0.5 to 0.6 is a travel of 100. The clamping stops
    // the travel at the screen's edges.
    return {(x - s_pressPos.x) * screen.x, (y - s_pressPos.y) * screen.y};
}

void PlaceTopLeft(Frame *frame, const MathVec2 &offset, const MathVec2 &size);

bool PastThreshold(const MathVec2 &d) {
    // Compares squares to avoid a root. The test is strict: a travel of exactly 4 units along one
    // axis gives 16 against 16 and does not start a drag.
    return d.x * d.x + d.y * d.y > FRAME_NC_THRESHOLD * FRAME_NC_THRESHOLD;
}

void Resize(Frame *frame, u32 e, const MathVec2 &d) {
    // Once started, the threshold no longer counts, so the frame can be dragged back to its
    // starting size.
    if (!s_started && !PastThreshold(d))
        return;
    float w = s_pressSize.x, h = s_pressSize.y;
    float newW = w, newH = h;
    if (MovesLeftEdge(e))
        newW = MathMax(w - d.x, FRAME_NC_MIN_EXTENT);
    else if (MovesRightEdge(e))
        newW = MathMax(w + d.x, FRAME_NC_MIN_EXTENT);
    // Travel is positive upward, so pulling the bottom edge down gives a negative d.y and a larger
    // height.
    if (MovesBottomEdge(e))
        newH = MathMax(h - d.y, FRAME_NC_MIN_EXTENT);
    else if (MovesTopEdge(e))
        newH = MathMax(h + d.y, FRAME_NC_MIN_EXTENT);
    // Taken now because the begin message below may end the frame, after which only the id can be
    // tested.
    FrameId frameId = IFrameGetId(frame);
    u32 minSize[2];
    FrameGetMinSize(minSize, frameId);
    // A limit of 0 means none. The maximum is applied last and wins if it is below the minimum.
    if (minSize[0])
        newW = MathMax(newW, (float)minSize[0]);
    if (minSize[1])
        newH = MathMax(newH, (float)minSize[1]);
    if (frame->rect.m_maxSize[0])
        newW = MathMin(newW, (float)frame->rect.m_maxSize[0]);
    if (frame->rect.m_maxSize[1])
        newH = MathMin(newH, (float)frame->rect.m_maxSize[1]);
    MathVec2 pos = s_pressOffset;
    // Shifts by the extent after limiting, which keeps the opposite edge still. With w 100 and d.x
    // 95, newW is held at 10 and pos.x grows by 90, so the right edge stays at offset + 100.
    if (MovesLeftEdge(e))
        pos.x -= newW - w;
    if (MovesTopEdge(e))
        pos.y += h - newH;
    // Runs once per drag, on the first step past the threshold.
    if (!s_started) {
        s_started = true;
        IFrameChangeState(frame, FRAME_STATE_SIZING, 0, 0);
        IFrameSendMessage(frame, FRAME_MSG_SIZE_BEGIN, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    PlaceTopLeft(frame, pos, {newW, newH});
}

void Move(Frame *frame, const MathVec2 &d, u32 flags) {
    if (!s_started && !PastThreshold(d)) {
        // Too short a travel leaves the frame in place but still reports the handle as pressed and
        // hovered.
        NonClientSet(frame, FRAME_NC_MOVE, FRAME_NC_MOVE, flags);
        return;
    }
    FrameId frameId = IFrameGetId(frame);
    if (!s_started) {
        s_started = true;
        IFrameChangeState(frame, FRAME_STATE_MOVING, 0, 0);
        IFrameSendMessage(frame, FRAME_MSG_MOVE_BEGIN, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    // A measured extent stays measured.
    const FramePlacement &placement = frame->rect.m_placement;
    const MathRect &rect = frame->rect.m_frameRect;
    MathVec2 size = {placement.x1 == placement.x2 ? 0.0f : rect.x1 - rect.x0,
                     placement.y1 == placement.y2 ? 0.0f : rect.y1 - rect.y0};
    // The offset counts downward and the travel upward, hence the minus.
    PlaceTopLeft(frame, {s_pressOffset.x + d.x, s_pressOffset.y - d.y}, size);
    NonClientSet(frame, s_clickElement, FRAME_NC_MOVE, flags);
}

// Places the frame anchored LEFT and TOP at an offset from the parent's
// top-left client corner (y downward); an extent of 0 is left to measuring.
void PlaceTopLeft(Frame *frame, const MathVec2 &offset, const MathVec2 &size) {
    // TOP distances: y1 to the bottom edge, y2 to the top edge.
    FramePlacement placement = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, offset.x, offset.y + size.y,
                                offset.x + size.x, offset.y};
    // Offset {30, 20} with size {100, 50} gives x 30 and 130, and TOP distances 70 and 20. An
    // extent of 0 makes the two distances equal, which is how Move recognises a measured axis.
    FrameSetPlacement(IFrameGetId(frame), placement);
}

void Follow(Frame *frame) {
    ASSERT(frame);
    if (s_ncFocus != frame) {
        // The old frame must leave while it is still s_ncFocus, since IFrameNonClientLeave ignores
        // other frames. It also zeroes the shared elements before the new frame takes over.
        if (s_ncFocus)
            IFrameNonClientLeave(s_ncFocus);
        s_ncFocus = frame;
    }
}

} // namespace

void IFrameNonClientConstruct(Frame *) {}

void IFrameNonClientTeardown(Frame *frame) {
    // The frame has to be released with IFrameNonClientLeave before it is torn down, or s_ncFocus
    // would dangle.
    if (frame == s_ncFocus)
        AssertFail("this != s_ncFocus", __FILE__, __LINE__);
    FrameId frameId = IFrameGetId(frame);
    TextDecodeCancel(TitleArrived, DecodeKey(frameId));
    TextDecodeCancel(HotkeyArrived, DecodeKey(frameId));
    u32 index;
    if (!FindRecord(frameId, &index))
        return;
    NcRecord *record = s_records[index];
    // Closes the gap by shifting down, which keeps the table sorted for FindRecord.
    for (u32 i = index; i + 1 < s_records.Count(); ++i)
        s_records[i] = s_records[i + 1];
    ArraySetCount(s_records, s_records.Count() - 1);
    record->~NcRecord();
    MEM_FREE(record);
    if (!s_records.Count())
        ArrayClear(s_records);
}

void IFrameNonClientRedecodeAll() {
    // Hot-key texts too: they name keys in the UI's language as well.
    for (u32 i = 0; i < s_records.Count(); ++i) {
        // Decoding the title may deliver its result at once and invalidate the frame's content, so
        // the record is looked up again by id before the hot-key text.
        FrameId frameId = s_records[i]->frame;
        StartDecode(s_records[i], true);
        NcRecord *record = GetRecord(frameId);
        if (record)
            StartDecode(record, false);
    }
}

void FrameSetTitle(FrameId frameId, const char16_t *encodedTitle) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!encodedTitle)
        AssertFail("encodedTitle", __FILE__, __LINE__);
    SetText(frameId, encodedTitle, true);
}

void FrameSetHotkeyText(FrameId frameId, const char16_t *encodedHotkey) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!encodedHotkey)
        AssertFail("encodedHotkey", __FILE__, __LINE__);
    SetText(frameId, encodedHotkey, false);
}

const char16_t *FrameGetTitle(FrameId frameId) {
    // A frame given only a hot-key text has a record without a title.
    NcRecord *record = GetRecord(frameId);
    return record ? Decoded(record->title) : u"";
}

const char16_t *FrameGetHotkeyText(FrameId frameId) {
    NcRecord *record = GetRecord(frameId);
    return record ? Decoded(record->hotkey) : u"";
}

void IFrameNonClientPress(Frame *frame, const EventMouse &event, u32 hit) {
    Follow(frame);
    // Other button states still make the frame the followed one, but start nothing.
    if (event.buttons != 1)
        return;
    s_pressPos = MathVec2{Clamp01(event.x), Clamp01(event.y)};
    s_started = false;
    if (IsResize(hit)) {
        IFrameGetOffsetFromTopLeft(&s_pressOffset, frame);
        const MathRect &rect = frame->rect.m_frameRect;
        const FramePlacement &placement = frame->rect.m_placement;
        s_pressSize = {rect.x1 - rect.x0, rect.y1 - rect.y0};
        // Dragging only the top or bottom edge must not fix a measured width, so it is passed on
        // as 0. Corners drag both axes and keep the real extents.
        if ((hit == FRAME_NC_TOP || hit == FRAME_NC_BOTTOM) && placement.x1 == placement.x2)
            s_pressSize.x = 0;
        if ((hit == FRAME_NC_RIGHT || hit == FRAME_NC_LEFT) && placement.y1 == placement.y2)
            s_pressSize.y = 0;
    } else if (hit == FRAME_NC_MOVE) {
        // No size is stored for a move; Move reads the current rectangle at each step.
        IFrameGetOffsetFromTopLeft(&s_pressOffset, frame);
    } else if (hit != FRAME_NC_CLOSE) {
        // Any other element is tracked for hover only and never becomes the pressed one.
        return;
    }
    ChooseCursor(hit);
    NonClientSet(frame, hit, hit, event.flags);
}

void IFrameNonClientMove(Frame *frame, const EventMouse &event, u32 hit) {
    Follow(frame);
    if (IsResize(s_clickElement)) {
        Resize(frame, s_clickElement, Travel(event));
    } else if (s_clickElement == FRAME_NC_CLOSE) {
        // The hovered element keeps changing while the close button is held, so the frame can show
        // whether a release would still close it.
        NonClientSet(frame, s_clickElement, hit, event.flags);
    } else if (s_clickElement == FRAME_NC_MOVE) {
        Move(frame, Travel(event), event.flags);
    } else {
        ChooseCursor(hit);
        // The pressed element is 0 here, because a press stores only resize, move and close codes.
        NonClientSet(frame, s_clickElement, hit, event.flags);
    }
}

void IFrameNonClientRelease(Frame *frame, const EventMouse &event, u32 hit) {
    Follow(frame);
    FrameId frameId = IFrameGetId(frame);
    if (IsResize(s_clickElement) && s_started) {
        s_started = false;
        IFrameChangeState(frame, 0, FRAME_STATE_SIZING, 0);
        IFrameSendMessage(frame, FRAME_MSG_SIZE_END, nullptr, nullptr);
    } else if (s_clickElement == FRAME_NC_CLOSE && hit == FRAME_NC_CLOSE) {
        // Cleared before FrameClose, so code running inside it no longer finds the button pressed.
        s_clickElement = 0;
        FrameClose(frameId);
        if (!FrameIsValid(frameId))
            return;
    } else if (s_clickElement == FRAME_NC_MOVE && s_started) {
        s_started = false;
        IFrameChangeState(frame, 0, FRAME_STATE_MOVING, 0);
        IFrameSendMessage(frame, FRAME_MSG_MOVE_END, nullptr, nullptr);
    }
    // The handlers above may have ended the frame or made another one followed; the shared state
    // is then no longer this frame's to change.
    if (!FrameIsValid(frameId) || s_ncFocus != frame)
        return;
    ChooseCursor(hit);
    NonClientSet(frame, 0, hit, event.flags);
}

void IFrameNonClientLeave(Frame *frame) {
    if (frame != s_ncFocus)
        return;
    // Reports the elements as cleared while the frame is still the followed one.
    NonClientSet(frame, 0, 0, 0);
    s_ncFocus = nullptr;
    s_started = false;
}

void IFrameNonClientGetElements(const Frame *frame, u32 *clickElement, u32 *trackElement) {
    if (!clickElement)
        AssertFail("clickElement", __FILE__, __LINE__);
    if (!trackElement)
        AssertFail("trackElement", __FILE__, __LINE__);
    // A null frame is allowed and reads as {0, 0}.
    bool follows = frame && frame == s_ncFocus;
    *clickElement = follows ? s_clickElement : 0;
    *trackElement = follows ? s_trackElement : 0;
}

u32 IFrameNonClientGetCursor() {
    return s_cursor;
}
