// The mission progress display (see gmmissionprogress.h).
#include "vx/ui/game/gmmissionprogress.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/text/text.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missiondisplay.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uitip.h"

namespace gm_mission_progress {

constexpr u32 BAR_STYLES = 0x300, TEXT_STYLES = 0x80300, CONTROL_STYLES = 0x80;
// The time scale of GmMissionProgressEase in seconds; a larger value makes the bar trail its
// target longer.
constexpr float SMOOTH_TIME = 0.5f;
// Gaps between stacked entries: 3 units across, 2 up and down.
constexpr float GAP_WIDE = 3.0f, GAP_TALL = 2.0f;
// The text's insets {left, bottom, right, top}.
constexpr float TEXT_INSETS[4] = {5, 5, 5, 2};
// Tooltip placement in the left half of the screen, and in the right.
constexpr u32 TIP_LEFT[2] = {12, 10}, TIP_RIGHT[2] = {10, 12};
// The panel art behind an entry.
constexpr ImgDims PANEL_CELLS = {32, 32};
constexpr u32 PANEL_MODE = 7;

// The object of the outer frame. The two flags say which screen quarter it is in, and
// ContainerLayout stacks the entries from the matching corner. Zeroed memory makes it start as
// upper right until the first rectangle change.
struct Container {
    FrameId frame;
    bool lowerHalf; // A
    bool leftHalf;  // B
};
// One meter's panel: a name above a bar. The id is the meter's and also the entry's child code in
// the container, which is how Show and Hide find it again.
struct Entry {
    FrameId frame;
    u32 id;
    u32 orientation;
    bool lowerHalf;
    bool leftHalf;
};
// The bar inside an entry. Value and target are fractions of the full bar and velocity is a
// fraction per second; all three stay 0 unless the map is the eased one, as otherwise the control
// is fed directly.
struct Bar {
    FrameId frame;
    u32 id;
    u32 orientation;
    float value;
    float target;
    float velocity;
};

// Null when the frame has no object, before its creation or after its destruction; the procedures
// then fall back to the default one.
template <typename T> T *ObjectOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (T *)*hdr.param : nullptr;
}
// The memory is zeroed and no constructor runs, so T must be a plain struct for which all zeros is
// a valid start, with a frame member to fill in.
template <typename T> T *NewObject(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    T *object = (T *)MEM_ALLOC(sizeof(T), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)object;
    object->frame = hdr.frameId;
    return object;
}
// Empties the slot as well, so that ObjectOf returns null for messages after the destruction.
template <typename T> void FreeObject(const FrameMsgHdr &hdr, T *object) {
    MEM_FREE(object);
    *hdr.param = 0;
}

// The meter of an id as the display can show it: held by the mission
// client and named with a valid coded text. A meter without one is logged
// and left out; a description that is no coded text is dropped.
bool Record(u32 id, MissionMeterInfo *out) {
    // On false the contents of out are not to be used; every caller returns or skips its work.
    // Dropping a bad description changes the caller's record and not the mission client's.
    if (!MissionCliProgressGet(id, out))
        return false;
    if (!out->name || !*out->name) {
        LOG_MSG_ONCE(2, "Mission progress: meter %u without a name; not shown", id);
        return false;
    }
    if (!TextValidateCoded(out->name)) {
        LOG_MSG_ONCE(2, "Mission progress: meter %u with a name that is no coded text; not shown", id);
        return false;
    }
    if (out->description && !TextValidateCoded(out->description)) {
        LOG_MSG_ONCE(2, "Mission progress: meter %u with a description that is no coded text; shown without", id);
        out->description = nullptr;
    }
    return true;
}

bool EasedMap() {
    return MissionCliGetMapId() == MISSION_PROGRESS_EASED_MAP;
}

// Turns a fraction into the control's whole units, rounded to the nearest: 0.25 is a quarter of
// MISSION_PROGRESS_RANGE. Negative fractions and NaN become 0; fractions above 1 are not capped
// here.
u32 Units(float fraction) {
    const float f = fraction > 0 ? fraction : 0;
    return (u32)std::lround(f * (float)MISSION_PROGRESS_RANGE);
}

// Whether the frame's middle lies in the lower and in the left half of the
// screen.
void Halves(FrameId frame, bool *lower, bool *left) {
    // Y grows upwards, so lower means a small y. A middle exactly on the centre line counts as
    // neither lower nor left.
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    MathRect r;
    FrameGetFrameRect(&r, frame);
    *lower = (r.y0 + r.y1) / 2 < screen.y / 2;
    *left = (r.x0 + r.x1) / 2 < screen.x / 2;
}

// --- Bar -------------------------------------------------------------------------------

void BarRefresh(Bar *bar) {
    MissionMeterInfo meter;
    // A meter that can no longer be shown leaves the bar with what it last had.
    if (!Record(bar->id, &meter))
        return;
    const FrameId control = FrameGetChild(bar->frame, GM_MISSION_PROGRESS_BAR_CONTROL);
    if (EasedMap()) {
        // On the eased map a change moves the target alone. The control is sent the value reached
        // so far, and the tick messages bring it to the target.
        bar->target = meter.position;
        FrameSendMessage(control, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)Units(bar->value), nullptr);
    } else {
        // Elsewhere the control gets the new position at once, with the meter's rate scaled from
        // fractions to the units of the position.
        const float rate = meter.rate * (float)MISSION_PROGRESS_RANGE;
        FrameSendMessage(control, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)Units(meter.position), nullptr);
        FrameSendMessage(control, CTL_PROGRESS_MSG_SET_RATE, (void *)&rate, nullptr);
    }
    FrameSendMessage(control, UI_PROGRESS_MSG_82, (void *)(unsigned_ptr)(u32)meter.value, nullptr);
    FrameSendMessage(control, UI_PROGRESS_MSG_81, &meter.colour, nullptr);
    FrameSendMessage(control, UI_PROGRESS_MSG_80, &meter.colour2, nullptr);
}

void BarCreate(const FrameMsgHdr &hdr, u32 id) {
    Bar *bar = NewObject<Bar>(hdr);
    bar->id = id;
    const FrameId control = FrameCreate(hdr.frameId, CONTROL_STYLES, GM_MISSION_PROGRESS_BAR_CONTROL,
                                        UiCtlProgressColorProc, nullptr, u"Progress");
    // The range is set before BarRefresh sends the first position, which is measured in it.
    FrameSendMessage(control, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)MISSION_PROGRESS_RANGE, nullptr);
    FrameSubscribe(hdr.frameId, UI_MSG_METER_CHANGED);
    if (EasedMap()) {
        MissionMeterInfo meter;
        // Starting with value and target equal shows the meter where it stands, without a sweep up
        // from 0.
        if (Record(id, &meter))
            bar->value = bar->target = meter.position;
        // Ticks are subscribed to on the eased map alone, so on other maps the easing code does
        // not run.
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
    }
    BarRefresh(bar);
}

// --- Entry -----------------------------------------------------------------------------

void EntryRefresh(Entry *entry) {
    // Sets the name and the tooltip; the bar is a frame of its own and refreshes itself from the
    // same UI_MSG_METER_CHANGED.
    MissionMeterInfo meter;
    if (!Record(entry->id, &meter))
        return;
    FrameSendMessage(FrameGetChild(entry->frame, GM_MISSION_PROGRESS_ENTRY_TEXT), CTLTEXT_MSG_SET_CODED_TEXT,
                     (void *)meter.name, nullptr);
    // The tip's size is in bytes and includes the terminator: a coded text of 10 characters takes
    // 22. Without a description the old tip is cleared, or it would outlive the text it was made
    // from.
    if (meter.description && *meter.description)
        FrameSetTip(entry->frame, 0, UiTipProc, (void *)meter.description,
                    (TextCodedLength(meter.description) + 1) * sizeof(char16_t));
    else
        FrameClearTip(entry->frame);
}

void EntryPlaceTip(const Entry &entry) {
    const u32 *edges = entry.leftHalf ? TIP_LEFT : TIP_RIGHT;
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(entry.frame, edges[0], edges[1], offset);
}

// Both children must exist before EntryRefresh, which sends the name to the text child. The tip is
// first placed for the right half, as leftHalf is still false, and is moved when a rectangle
// change finds the entry on the left.
void EntryCreate(const FrameMsgHdr &hdr, u32 id) {
    Entry *entry = NewObject<Entry>(hdr);
    entry->id = id;
    FrameCreate(hdr.frameId, BAR_STYLES, GM_MISSION_PROGRESS_ENTRY_BAR, GmMissionProgressBarProc,
                (void *)(unsigned_ptr)id, u"Bar");
    FrameCreate(hdr.frameId, TEXT_STYLES, GM_MISSION_PROGRESS_ENTRY_TEXT, CtlTextProc, nullptr, u"Text");
    EntryPlaceTip(*entry);
    EntryRefresh(entry);
    FrameSubscribe(hdr.frameId, UI_MSG_METER_CHANGED);
}

void EntrySetOrientation(Entry *entry, u32 orientation) {
    if (orientation >= MISSION_PROGRESS_ORIENTATIONS)
        AssertFail("orientation < MISSION_PROGRESS_ORIENTATIONS", __FILE__, __LINE__);
    // The orientation is kept here for the entry's own layout and measuring and passed to the bar,
    // which measures itself by it. A vertical entry has no room for the name, so the text is
    // hidden.
    entry->orientation = orientation;
    FrameSendMessage(FrameGetChild(entry->frame, GM_MISSION_PROGRESS_ENTRY_BAR), GM_MISSION_PROGRESS_MSG_ORIENTATION,
                     (void *)(unsigned_ptr)orientation, nullptr);
    FrameShow(FrameGetChild(entry->frame, GM_MISSION_PROGRESS_ENTRY_TEXT),
              orientation == MISSION_PROGRESS_HORIZONTAL);
    FrameInvalidateLayout(entry->frame);
}

// The text's height for a width, its insets included.
float TextHeight(FrameId entry, float width) {
    MathVec2 size = {0, 0};
    // The text is measured in the width left between its side insets, and 0 if they leave none.
    // For a width of 100 that is 90; a text 14 high then needs 14 + 5 + 2 = 21.
    const float inner = width - TEXT_INSETS[0] - TEXT_INSETS[2];
    FrameMeasure(&size, FrameGetChild(entry, GM_MISSION_PROGRESS_ENTRY_TEXT), {inner > 0 ? inner : 0, 0});
    return size.y + TEXT_INSETS[1] + TEXT_INSETS[3];
}

void EntryLayout(const Entry &entry, const FrameMsgLayout &layout) {
    const FrameId bar = FrameGetChild(entry.frame, GM_MISSION_PROGRESS_ENTRY_BAR);
    const float w = layout.clientWidth, h = layout.clientHeight;
    // The text is hidden in this orientation, so the bar takes the whole entry.
    if (entry.orientation == MISSION_PROGRESS_VERTICAL) {
        FrameSetRect(bar, {0, 0}, {w, h});
        return;
    }
    // The text goes at the top and the bar gets the rest. For an entry of 100 by 40 with a text
    // height of 21, the text stands at y 24, 14 high and 2 below the top edge, and the bar covers
    // 0 to 19.
    const float textHeight = TextHeight(entry.frame, w);
    FrameSetRect(FrameGetChild(entry.frame, GM_MISSION_PROGRESS_ENTRY_TEXT),
                 {TEXT_INSETS[0], h - textHeight + TEXT_INSETS[1]},
                 {w - TEXT_INSETS[0] - TEXT_INSETS[2], textHeight - TEXT_INSETS[1] - TEXT_INSETS[3]});
    // An entry shorter than its text leaves the bar with height 0 instead of a negative one.
    const float rest = h - textHeight;
    FrameSetRect(bar, {0, 0}, {w, rest > 0 ? rest : 0});
}

void EntryMeasure(const Entry &entry, const FrameMsgMeasure &measure) {
    // The bar is measured first, as it sets the entry's thickness either way. A vertical entry is
    // as wide as its bar and as tall as offered; a horizontal one takes the offered width and the
    // height of bar and text together.
    MathVec2 bar = {0, 0};
    FrameMeasure(&bar, FrameGetChild(entry.frame, GM_MISSION_PROGRESS_ENTRY_BAR),
                 {measure.availWidth, measure.availHeight});
    if (entry.orientation == MISSION_PROGRESS_VERTICAL) {
        measure.size[0] = bar.x;
        measure.size[1] = measure.availHeight;
        return;
    }
    measure.size[0] = measure.availWidth;
    measure.size[1] = bar.y + TextHeight(entry.frame, measure.availWidth);
}

// --- Container -------------------------------------------------------------------------

void Show(FrameId frame, u32 id) {
    // The id becomes a child code, so it is checked before it is used as one.
    if (id >= MISSION_METERS) {
        LOG_MSG_ONCE(2, "Mission progress: meter %u out of range; ignored", id);
        return;
    }
    MissionMeterInfo meter;
    if (!Record(id, &meter))
        return;
    // A meter added again while its entry exists, even one fading out, reuses that entry, so no id
    // has two.
    FrameId entry = FrameGetChild(frame, (i32)id);
    if (!entry) {
        entry = FrameCreate(frame, 0, (i32)id, GmMissionProgressEntryProc, (void *)(unsigned_ptr)id, nullptr);
        // Invisible from the start, so the entry does not flash at full strength before the
        // fade-in below.
        FrameSetOpacity(entry, 0);
        FrameInvalidateLayout(frame);
    }
    // From the opacity it has: a hiding entry turns back without going.
    FrameFade(entry, 0, 1, MISSION_PROGRESS_FADE_IN, 0);
}

// The entry keeps its place in the stack while it fades and is destroyed at the end of the fade.
// An id out of range, or one without an entry, is ignored.
void Hide(FrameId frame, u32 id) {
    if (id >= MISSION_METERS)
        return;
    if (const FrameId entry = FrameGetChild(frame, (i32)id))
        FrameFade(entry, 1, 0, MISSION_PROGRESS_FADE_OUT, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
}

// Stacks the entries in child order: a wide container holds full-width rows, a tall or square one
// full-height columns. Stacking starts at the screen edge the container is nearer to and grows
// towards the centre.
void ContainerLayout(const Container &container, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const bool wide = h < w;
    float along = 0;
    for (FrameId entry = FrameGetRelative(container.frame, FRAME_RELATION_FIRST_CHILD, 0); entry;
         entry = FrameGetRelative(container.frame, FRAME_RELATION_NEXT_SIBLING, entry)) {
        // Has to come before the measuring, because an entry's size depends on its orientation.
        FrameSendMessage(entry, GM_MISSION_PROGRESS_MSG_ORIENTATION,
                         (void *)(unsigned_ptr)(wide ? MISSION_PROGRESS_HORIZONTAL : MISSION_PROGRESS_VERTICAL),
                         nullptr);
        MathVec2 size = {0, 0};
        FrameMeasure(&size, entry, wide ? MathVec2{w, 0} : MathVec2{0, h});
        if (wide) {
            const float x = container.leftHalf ? 0 : w - size.x;
            // With a height of 200 and entries 30 high, the rows in the upper half stand at 170
            // and 137, going down; in the lower half at 0 and 33, going up.
            const float y = container.lowerHalf ? along : h - along - size.y;
            FrameSetRect(entry, {x, y}, size);
            // GAP_WIDE separates the rows of a wide container and GAP_TALL the columns of a tall
            // one.
            along += size.y + GAP_WIDE;
        } else {
            const float x = container.leftHalf ? along : w - along - size.x;
            const float y = container.lowerHalf ? 0 : h - size.y;
            FrameSetRect(entry, {x, y}, size);
            along += size.x + GAP_TALL;
        }
    }
}

} // namespace gm_mission_progress

void GmMissionProgressEase(float *value, float *velocity, float target, float seconds) {
    using namespace gm_mission_progress;
    const float omega = 2.0f / SMOOTH_TIME;
    const float x = omega * seconds;
    // A polynomial in place of exp(-x). It stays between 0 and 1 for any positive time, so a long
    // frame cannot make the value run away.
    const float f = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    const float d = *value - target;
    // Both d and g are taken from the old value and velocity, so they must be computed before
    // either is written.
    const float g = seconds * (*velocity + omega * d);
    *value = target + f * (d + g);
    *velocity = f * (*velocity - omega * g);
}

int GmMissionProgressProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_mission_progress;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        // The entries are made later, one for each UI_MSG_METER_ADDED that Show accepts.
        NewObject<Container>(hdr);
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        FrameSubscribe(hdr.frameId, UI_MSG_METER_ADDED);
        FrameSubscribe(hdr.frameId, UI_MSG_METER_REMOVED);
        return 0;
    }
    Container *container = ObjectOf<Container>(hdr);
    if (!container)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_DESTROY:
        FreeObject(hdr, container);
        break;
    case UI_MSG_METER_ADDED:
        Show(hdr.frameId, *(const u32 *)msg);
        return 1;
    case UI_MSG_METER_REMOVED:
        Hide(hdr.frameId, *(const u32 *)msg);
        return 1;
    case FRAME_MSG_RECT_CHANGED: {
        bool lower, left;
        Halves(hdr.frameId, &lower, &left);
        // The quarter decides the corner the stack starts from, so a change of quarter needs a new
        // layout even if the size stayed the same.
        if (lower != container->lowerHalf || left != container->leftHalf) {
            container->lowerHalf = lower;
            container->leftHalf = left;
            FrameInvalidateLayout(hdr.frameId);
        }
        break;
    }
    case FRAME_MSG_LAYOUT:
        ContainerLayout(*container, *(const FrameMsgLayout *)msg);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // Takes all the space offered; the entries are placed inside it by ContainerLayout.
        measure.size[0] = measure.availWidth;
        measure.size[1] = measure.availHeight;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int GmMissionProgressEntryProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_mission_progress;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        // The create parameter is the meter id itself, stored in the pointer, and is not to be
        // followed.
        EntryCreate(hdr, (u32)(unsigned_ptr) * (void *const *)msg);
        return 0;
    }
    Entry *entry = ObjectOf<Entry>(hdr);
    if (!entry)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // its panel art is its background
    case FRAME_MSG_DESTROY:
        FreeObject(hdr, entry);
        break;
    case GM_MISSION_PROGRESS_MSG_ORIENTATION:
        // The container sends the orientation in every layout. Without this test each one would
        // invalidate the entry's layout again, though nothing had changed.
        if (FrameMsgValue(msg) != entry->orientation)
            EntrySetOrientation(entry, FrameMsgValue(msg));
        return 1;
    case UI_MSG_METER_CHANGED:
        // The message reaches every entry, so each picks out its own meter by id.
        if (*(const u32 *)msg == entry->id)
            EntryRefresh(entry);
        return 1;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // The panel is added just for paint passes that include layer bit 0.
        if (paint.layers & 1)
            FrameAddArtFrame(hdr.frameId, paint.frameRect, UiArtName(UICTLTIP_FILE_PLAIN), PANEL_CELLS, PANEL_MODE, 0,
                             0, nullptr);
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED: {
        bool lower, left;
        Halves(hdr.frameId, &lower, &left);
        if (lower != entry->lowerHalf || left != entry->leftHalf) {
            entry->lowerHalf = lower;
            entry->leftHalf = left;
            // The tooltip opens on a different side in each half of the screen, so its placement
            // follows the entry.
            EntryPlaceTip(*entry);
            FrameInvalidateLayout(hdr.frameId);
        }
        break;
    }
    case FRAME_MSG_LAYOUT:
        EntryLayout(*entry, *(const FrameMsgLayout *)msg);
        return 1;
    case FRAME_MSG_MEASURE:
        EntryMeasure(*entry, *(const FrameMsgMeasure *)msg);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int GmMissionProgressBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_mission_progress;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        BarCreate(hdr, (u32)(unsigned_ptr) * (void *const *)msg);
        return 0;
    }
    Bar *bar = ObjectOf<Bar>(hdr);
    if (!bar)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_DESTROY:
        FreeObject(hdr, bar);
        break;
    case GM_MISSION_PROGRESS_MSG_ORIENTATION:
        bar->orientation = FrameMsgValue(msg);
        // The thickness changes between width and height with the orientation, so the size
        // measured before no longer holds.
        FrameInvalidateSize(hdr.frameId);
        return 1;
    case UI_MSG_METER_CHANGED:
        if (*(const u32 *)msg == bar->id)
            BarRefresh(bar);
        return 1;
    case FRAME_MSG_TICK:
        // Steps by the time since the last tick, so the speed does not depend on the frame rate.
        // The position is sent on each tick, also once the target is reached.
        GmMissionProgressEase(&bar->value, &bar->velocity, bar->target, ((const FrameMsgTick *)msg)->seconds);
        FrameSendMessage(FrameGetChild(hdr.frameId, GM_MISSION_PROGRESS_BAR_CONTROL), CTL_PROGRESS_MSG_SET_CURRENT,
                         (void *)(unsigned_ptr)Units(bar->value), nullptr);
        return 1;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        FrameSetRect(FrameGetChild(hdr.frameId, GM_MISSION_PROGRESS_BAR_CONTROL), {0, 0},
                     {layout.clientWidth, layout.clientHeight});
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // The length is at least MISSION_PROGRESS_BAR_LENGTH even if less is offered, and more if
        // there is room; the thickness is fixed. The two swap between width and height with the
        // orientation.
        if (bar->orientation == MISSION_PROGRESS_VERTICAL) {
            measure.size[0] = MISSION_PROGRESS_BAR_THICKNESS;
            measure.size[1] = measure.availHeight > MISSION_PROGRESS_BAR_LENGTH ? measure.availHeight
                                                                                : MISSION_PROGRESS_BAR_LENGTH;
        } else {
            measure.size[0] = measure.availWidth > MISSION_PROGRESS_BAR_LENGTH ? measure.availWidth
                                                                               : MISSION_PROGRESS_BAR_LENGTH;
            measure.size[1] = MISSION_PROGRESS_BAR_THICKNESS;
        }
        return 1;
    }
    // Copies the easing state out; the caller must pass a GmMissionProgressBarState to receive it.
    case GM_MISSION_PROGRESS_MSG_GET_BAR:
        *(GmMissionProgressBarState *)out = {bar->orientation, bar->value, bar->target, bar->velocity};
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
