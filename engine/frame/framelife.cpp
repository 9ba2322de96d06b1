// The life of the frame system and of each frame: start and stop on a
// device, creation under a parent, close requests that may be refused,
// destruction children first, and the state word with its change fan-out,
// the show and enable switches and the UI language switch.
#include "engine/frame/framelife.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/event/event.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grimage/grimage.h"

namespace {

constexpr u32 CAPTURE_WIDTH = 640;
constexpr u32 CAPTURE_HEIGHT = 480;
// The screen the scale is derived from while the window has no size yet.
constexpr u32 DEFAULT_SCREEN_WIDTH = 1024;
constexpr u32 DEFAULT_SCREEN_HEIGHT = 768;

bool s_initialized;
void **s_captureBits;
void **s_bufferBits;

// --- Event handlers ------------------------------------------------------------------

void OnNetEvent(const EventHdr *hdr, const void *data) {
    // Network payloads come from outside: a short one is dropped, not read.
    if (hdr->bytes < sizeof(EventNet)) {
        LogMsg(2, "FrameOnNetEvent: %u bytes are too few for a network event; dropped\n", hdr->bytes);
        return;
    }
    FrameMsgNetEvent msg;
    memcpy(msg.header, data, sizeof(msg.header));
    msg.data = (const u8 *)data + sizeof(msg.header);
    IFrameBroadcast(FRAME_MSG_NET_EVENT, &msg, nullptr);
}

// A button entering relative mouse mode hides the cursor (0), leaving it
// shows it again (1).
void OnMouseRelease(const EventHdr *hdr, const void *data) {
    ASSERT(hdr->bytes == sizeof(u32));
    u32 show;
    memcpy(&show, data, sizeof(show));
    FrameShowCursor(show ? 1 : 0);
}

struct FrameEventHandler {
    u32 id;
    EventHandler handler;
};

const FrameEventHandler s_lifeHandlers[] = {
    {EVENT_MOUSE_RELEASE, OnMouseRelease},
    {EVENT_NET, OnNetEvent},
    {EVENT_WINDOW_SIZE, FrameOnWindowSize},
};

// The screen size from the window's client size, or from the default screen
// while the window has none. True when the window has a size.
bool SetScreenSizeFromWindow() {
    u32 size[2];
    EventGetClientSize(size);
    if (size[0] && size[1]) {
        IFrameSetScreenSize(size[0], size[1]);
        return true;
    }
    IFrameSetScreenSize(DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT);
    return false;
}

// Captures of played-back input go to a "Capture" entry beside the program;
// they need the hidden 640 x 480 device mode and two images.
void StartCapture(HGrDevice device) {
    char16_t folder[260];
    IFrameCaptureFolder(folder, 260);
    CArray<PathFindRecord> found;
    PathFindFiles(&found, folder, PATH_FIND_FILE | PATH_FIND_DIRECTORY | PATH_FIND_HIDDEN);
    if (!found.Count())
        return;
    GrDeviceSetMetric(device, GR_MODE_HIDDEN, GR_METRIC_WIDTH, CAPTURE_WIDTH);
    GrDeviceSetMetric(device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT, CAPTURE_HEIGHT);
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    const ImgDims dims = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    ASSERT(!s_captureBits);
    s_captureBits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    ASSERT(!s_bufferBits);
    s_bufferBits = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
}

// --- Frame records ---------------------------------------------------------------------

// Allocates a frame record and constructs its parts in record order.
Frame *ConstructFrame(Frame *parent, u32 styles, i32 code, const char16_t *name) {
    Frame *frame = new (MEM_ALLOC(sizeof(Frame), 0)) Frame();
    IFrameCacheConstruct(frame);
    FrameContentInit(frame);
    IFrameCursorConstruct(frame);
    IFrameFormConstruct(frame);
    IFrameKeyConstruct(frame);
    IFrameLayoutConstruct(frame);
    IFrameMouseConstruct(frame);
    IFrameMsgConstruct(frame, code);
    IFrameRectConstruct(frame);
    IFrameRelationConstruct(frame, parent, code, name);
    IFrameStateConstruct(frame);
    frame->styles = styles;
    IFrameTextConstruct(frame, parent);
    IFrameTimerConstruct(frame);
    IFrameTipConstruct(frame);
    frame->userData = 0;
    return frame;
}

// Tears the parts down and frees the record.
void TeardownFrame(Frame *frame) {
    IFrameRelationTeardown(frame);
    IFrameRectTeardown(frame);
    IFrameNonClientTeardown(frame);
    IFrameMsgTeardown(frame);
    IFrameMouseTeardown(frame);
    IFrameLayoutTeardown(frame);
    IFrameKeyTeardown(frame);
    IFrameCursorTeardown(frame);
    FrameContentDestroy(frame);
    IFrameCacheTeardown(frame);
    frame->~Frame();
    MEM_FREE(frame);
}

void SetOrClear(Frame *frame, u32 bit, bool set) {
    IFrameChangeState(frame, set ? bit : 0u, set ? 0u : bit, 0);
}

// Destroys the frame's children, the last first, while the frame lives.
// False when the frame went meanwhile, or when a child's destruction is
// under way further up the stack: a frame being destroyed is then marked to
// go when that child is done.
bool DestroyChildren(Frame *frame, FrameId id, bool wholeFrame) {
    while (Frame *child = IFrameGetRelative(frame, FRAME_RELATION_LAST_CHILD, nullptr)) {
        if (child->state.m_tearingDown) {
            if (wholeFrame)
                frame->state.m_destroyPending = true;
            return false;
        }
        IFrameDestroy(child);
        if (!FrameIdIsValid(id))
            return false;
    }
    return true;
}

Frame *LifeFrameFromPublicId(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId);
}

} // namespace

// --- The frame system --------------------------------------------------------------------

void FrameInitialize(HGrDevice device) {
    ASSERT(!s_initialized);
    ASSERT(device);
    if (EventContextIsPlayback()) {
        FrameShowCursor(0);
        StartCapture(device);
    }
    EventSetGrDevice(device);
    for (const FrameEventHandler &h : s_lifeHandlers)
        EventSetHandler(h.id, h.handler, 0);
    IFrameSetWindowDrawable(SetScreenSizeFromWindow());

    Frame *root = ConstructFrame(nullptr, 0, 0, nullptr);
    IFrameChangeState(root, FRAME_STATE_CREATED, 0, 0);
    s_initialized = true;
}

void FrameShutdown() {
    if (!s_initialized)
        return;
    IFrameDestroy(FrameGetRoot());
    if (s_captureBits) {
        GrImageFree(s_captureBits);
        s_captureBits = nullptr;
        ASSERT(s_bufferBits);
        GrImageFree(s_bufferBits);
        s_bufferBits = nullptr;
    }
    FrameReleaseArtCache();
    FrameFontReset();
    // Forms go with the frames bound to them: a new start loads or
    // registers its own.
    IFrameFormShutdown();
    IFrameRectShutdown();
    // The handlers would reach a frame system that is gone; a new start
    // registers them again.
    if (EventContextGetActive()) {
        for (const FrameEventHandler &h : s_lifeHandlers)
            EventClearHandler(h.id, h.handler);
    }
    s_initialized = false;
}

bool FrameIsInitialized() {
    return s_initialized;
}

void **IFrameGetCaptureBits() {
    return s_captureBits;
}

void **IFrameGetCaptureBufferBits() {
    return s_bufferBits;
}

// --- Creation and destruction -------------------------------------------------------------

namespace {

FrameId CreateFrame(Frame *parent, u32 styles, i32 code, FrameProc proc, void *createParam, const char16_t *name) {
    Frame *frame = ConstructFrame(parent, styles, code, name);
    FrameId id = frame->msg.m_frameId;
    IFrameMsgCreate(frame, proc, createParam);
    IFrameChangeState(frame, FRAME_STATE_CREATED, 0, 0);
    // The parent may destroy the new frame when it hears of it.
    IFrameNotifyParent(frame, FRAME_NOTIFY_CREATED, 0, 0);
    if (FrameIdIsValid(id))
        IFrameSendMessage(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    return id;
}

} // namespace

Frame *IFrameCreate(Frame *parent, u32 styles, i32 code, FrameProc proc, void *createParam,
                    const char16_t *name) {
    FrameId id = CreateFrame(parent ? parent : FrameGetRoot(), styles, code, proc, createParam, name);
    return FrameIdIsValid(id) ? IFrameFromId(id) : nullptr;
}

FrameId FrameCreate(FrameId parentId, u32 styles, i32 code, FrameProc proc, void *createParam,
                    const char16_t *name) {
    return CreateFrame(parentId ? IFrameFromId(parentId) : FrameGetRoot(), styles, code, proc, createParam, name);
}

void IFrameDestroy(Frame *frame) {
    ASSERT(frame);
    if (!frame->state.Test(FRAME_STATE_CREATED))
        AssertFail("frame->state.Test(FRAME_STATE_CREATED)", __FILE__, __LINE__);
    // A request made by a handler while the frame tears itself down leaves
    // the work to the destruction under way instead of freeing the record
    // under it.
    if (frame->state.m_tearingDown)
        return;
    bool wasDestroying = frame->state.Test(FRAME_STATE_DESTROYING);
    IFrameChangeState(frame, FRAME_STATE_DESTROYING, 0, 0);
    FrameId id = frame->msg.m_frameId;
    if (!wasDestroying)
        IFrameNotifyParent(frame, FRAME_NOTIFY_DESTROYING, 0, 0);
    if (!FrameIdIsValid(id))
        return;
    if (!DestroyChildren(frame, id, true))
        return;

    frame->state.m_tearingDown = true;
    IFrameRelationUnregister(frame);
    IFrameMsgDestroy(frame);
    IFrameKeyReleaseTies(frame);
    IFrameMouseReleaseTies(frame);
    IFrameTextReleaseTies(frame);
    IFrameTipReleaseTies(frame);
    IFrameTimerReleaseTies(frame);

    Frame *parent = IFrameGetParent(frame);
    FrameId parentId = parent ? parent->msg.m_frameId : 0;
    TeardownFrame(frame);
    // A parent whose destruction waited for this frame goes now.
    if (parentId && FrameIdIsValid(parentId) && parent->state.m_destroyPending) {
        parent->state.m_destroyPending = false;
        IFrameDestroy(parent);
    }
}

void FrameDestroy(FrameId frameId) {
    ASSERT(frameId);
    if (!FrameIdIsValid(frameId))
        return;
    IFrameDestroy(IFrameFromId(frameId));
}

void FrameDestroyChildren(FrameId frameId) {
    ASSERT(frameId);
    if (!FrameIdIsValid(frameId))
        return;
    DestroyChildren(IFrameFromId(frameId), frameId, false);
}

bool IFrameClose(Frame *frame) {
    ASSERT(frame);
    FrameId id = frame->msg.m_frameId;
    int veto = 0;
    IFrameSendMessage(frame, FRAME_MSG_CLOSE_QUERY, nullptr, &veto);
    if (!FrameIdIsValid(id))
        return true;
    if (veto)
        return false;
    IFrameNotifyParent(frame, FRAME_NOTIFY_CLOSE_QUERY, 0, (unsigned_ptr)&veto);
    if (!FrameIdIsValid(id))
        return true;
    if (veto)
        return false;
    IFrameDestroy(frame);
    return true;
}

void FrameClose(FrameId frameId) {
    IFrameClose(LifeFrameFromPublicId(frameId));
}

void FrameActivate(FrameId frameId) {
    IFrameActivate(LifeFrameFromPublicId(frameId));
}

// --- States -----------------------------------------------------------------------------------

void IFrameStateConstruct(Frame *frame) {
    frame->state.m_bits = FRAME_STATE_HIDE_WITH_UI;
}

void IFrameStateOnClassesReady(Frame *frame) {
    u32 set = 0;
    if (frame->styles & FRAME_STYLE_HIDDEN)
        set |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        set |= FRAME_STATE_DISABLED;
    if (set)
        IFrameChangeState(frame, set, 0, 0);
}

void IFrameChangeState(Frame *frame, u32 set, u32 clear, u32 toggle) {
    ASSERT(frame);
    u32 oldState = frame->state.m_bits;
    u32 newState = ((oldState & ~clear) | set) ^ toggle;
    u32 changed = oldState ^ newState;
    frame->state.m_bits = newState;
    IFrameCacheOnStateChange(frame, newState, changed);
    FrameContentOnStateChange(frame, newState, changed);
    IFrameKeyOnStateChange(frame, newState, changed);
    IFrameMouseOnStateChange(frame, newState, changed);
}

bool IFrameIsVisible(const Frame *frame) {
    for (; frame; frame = IFrameGetParent(frame)) {
        if (frame->state.Test(FRAME_STATE_NOT_VISIBLE))
            return false;
    }
    return true;
}

int FrameShow(FrameId frameId, int show) {
    Frame *frame = LifeFrameFromPublicId(frameId);
    bool shown = !frame->state.Test(FRAME_STATE_HIDDEN);
    if (shown == (show != 0))
        return shown ? 1 : 0;
    IFrameChangeState(frame, 0, 0, FRAME_STATE_HIDDEN);
    return IFrameSendMessage(frame, FRAME_MSG_SHOW, (void *)(unsigned_ptr)(show != 0), nullptr);
}

int FrameEnable(FrameId frameId, int enable) {
    Frame *frame = LifeFrameFromPublicId(frameId);
    bool enabled = !frame->state.Test(FRAME_STATE_DISABLED);
    if (enabled == (enable != 0))
        return enabled ? 1 : 0;
    IFrameChangeState(frame, 0, 0, FRAME_STATE_DISABLED);
    return IFrameSendMessage(frame, FRAME_MSG_ENABLE, (void *)(unsigned_ptr)(enable != 0), nullptr);
}

bool FrameIsShown(FrameId frameId) {
    return !LifeFrameFromPublicId(frameId)->state.Test(FRAME_STATE_HIDDEN);
}

bool FrameIsVisible(FrameId frameId) {
    return IFrameIsVisible(LifeFrameFromPublicId(frameId));
}

bool FrameIsEnabled(FrameId frameId) {
    return !LifeFrameFromPublicId(frameId)->state.Test(FRAME_STATE_DISABLED);
}

bool FrameIsEnabledInTree(FrameId frameId) {
    for (const Frame *frame = LifeFrameFromPublicId(frameId); frame; frame = IFrameGetParent(frame)) {
        if (frame->state.Test(FRAME_STATE_DISABLED))
            return false;
        if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            return true;
    }
    return true;
}

bool FrameHasFocus(FrameId frameId) {
    return LifeFrameFromPublicId(frameId)->state.Test(FRAME_STATE_FOCUS);
}

bool FrameIsMouseOver(FrameId frameId) {
    return LifeFrameFromPublicId(frameId)->state.Test(FRAME_STATE_MOUSE_OVER);
}

bool FrameIsDestroying(FrameId frameId) {
    return LifeFrameFromPublicId(frameId)->state.Test(FRAME_STATE_DESTROYING);
}

void FrameSetOpacityNotify(FrameId frameId, int on) {
    Frame *frame = LifeFrameFromPublicId(frameId);
    SetOrClear(frame, FRAME_STATE_OPACITY_NOTIFY, on != 0);
}

void FrameSetStateFlag4000(FrameId frameId, int on) {
    Frame *frame = LifeFrameFromPublicId(frameId);
    SetOrClear(frame, FRAME_STATE_HIDE_WITH_UI, on != 0);
}

void FrameEnableCacheDraw(FrameId frameId, int enable) {
    Frame *frame = LifeFrameFromPublicId(frameId);
    SetOrClear(frame, FRAME_STATE_NO_CACHE_DRAW, !enable);
}

bool FrameIsUiShown() {
    return IFrameGetShowUiCount() >= 0;
}

// --- Global switches ---------------------------------------------------------------------

void FrameSetUiLanguage(u32 language, u32 flags) {
    if (!(flags & FRAME_LANGUAGE_KEEP_FONTS)) {
        FrameFontSetUiLanguage(language);
        // The language's fonts may scale the interface: the screen is sized
        // again as for a new size class, from the window or, without one,
        // the last size the frames were given.
        FrameSetUiSize(FrameFontGetUiSize());
    }
    IFrameNonClientRedecodeAll();
    FrameMsgLanguageChanged msg = {language, (flags >> 1) & 1};
    IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &msg, nullptr);
}

int FrameGetUiSizeClass() {
    return FrameFontGetUiSize();
}

bool FrameIsUiSizeAuto() {
    return false;
}

void FrameSnapPointToPixel(float out[2], const float point[2]) {
    float p = FrameGetPixelSize();
    out[0] = MathRound(point[0] / p) * p;
    out[1] = MathRound(point[1] / p) * p;
}
