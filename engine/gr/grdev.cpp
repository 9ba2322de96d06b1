// Devices: the device record, creation and destruction, the back-end
// interfaces, the command queues and their execution, modes, metrics and
// change bits, the frame cycle, the device's drawing state and services, and
// the callback table handed to the back ends.
#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"

#include "base/os/win32/osstr.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grdebug.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfgraph.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// One level of the fog stack. Fog and haze share an entry, so a push or pop saves and restores
// both together.
struct GrFogEntry {
    u32 color;
    float start;
    float end;
    float hazeFar;
    float hazeNear;
};

// Exactly four floats without padding, which lets IGrDeviceGetConstants hand out the array as a
// plain run of floats.
struct GrConstant {
    float value[4];
};

// The record of one device. Setters change this record and mark change bits or queue records;
// nothing reaches the back end until ExecuteQueues runs. The back end reads the record, and writes
// to it, through the callback entries near the end.
class CIGrDevice : public IGrIdObject {
public:
    CIGrDevice();
    ~CIGrDevice() override;

    bool InFrame() const { return m_inFrame; }
    bool InSubFrame() const { return m_inSubFrame; }

    CIGrDebugDraw *m_debugDraw = nullptr;
    u32 m_debugMode = 0;
    // Set by IGrDeviceNotifyReset, handed to the next present as its skip value and cleared there.
    u32 m_resetFlag = 0;
    // Holds at least one entry for the device's whole life: the constructor adds the bottom one
    // and GrDevicePopFog refuses to remove it, so Top can be used without a check.
    CArray<GrFogEntry> m_fogStack{12};
    // Set when a sub-frame opens and cleared by GrDeviceEndFrame alone, so one frame may contain
    // several sub-frames.
    bool m_inFrame = false;
    bool m_inSubFrame = false;
    u32 m_interfaceId = GR_INTERFACE_DX9;
    CArray<GrConstant> m_constants{16};
    u32 m_metrics[GR_MODES][GR_METRICS] = {};
    // Bit n tells whether metric n of that mode has been given a value, which keeps a stored zero
    // apart from a value never set.
    u32 m_validMask[GR_MODES] = {};
    // GR_MODES, one past the last valid mode, stands for "no mode known yet"; code that indexes by
    // mode has to rule it out first.
    u32 m_mode = GR_MODES;
    HWND m_parentWindow = nullptr;
    CArray<u8> m_queues[GR_QUEUES] = {CArray<u8>(65536), CArray<u8>(65536), CArray<u8>(65536)};
    // The queue being executed, or GR_QUEUES when none is. It serves both as the guard against
    // nested execution and as the queue AllocCommand must not append to.
    u32 m_queueFlushing = GR_QUEUES;
    IGrIdObject *m_cursorTexture = nullptr;
    IGrIdObject *m_renderTarget = nullptr;
    // Grows with each reset the back end reports and each GrDeviceApplyMode; callers compare it
    // with an earlier value to notice a reset.
    u32 m_resetCount = 0;
    char *m_title = nullptr;
    // Starts with every mode bit set, so the first state application sends the complete state.
    u32 m_changeBits = GR_CHANGE_ALL_MODE;
    u64 m_lastFrameTime = 0;
    CIGrPerfGraph *m_frameGraph = nullptr;
    // Objects whose data queued records point to, held until an execution
    // has carried those records.
    CArray<CRefObject *> m_held;
};

// Globals of the devices; all belong to the thread that drives them.
CIGrDevice *s_defaultDevice;
CArray<CIGrDevice *> s_devices;
// The interface found by GrDeviceGetDefaultInterface; 0 means not yet chosen.
// IGrDeviceSetInterface sets it back to 0.
u32 s_defaultInterface;
DdiExecuteProc s_interfaces[GR_INTERFACES];
// The running average and the carry of FrameStatistics, in seconds. They are shared by all
// devices.
float s_frameAverage = 0.03f;
float s_frameCarry = 0.0f;
// Set by IGrDeviceCaptureBlt and read by GrDeviceCaptureScreen to learn whether pixels really
// arrived.
bool s_captureCopied;

GrEndFrameProc s_endFrameSteps[GR_END_FRAME_STEPS] = {nullptr, nullptr, GrPerfEndFrame};
// Zero before any static initialiser runs, so modules may register hooks from their own
// initialisers, as the frustum module does, whatever the order.
GrDeviceHookProc s_hooks[GR_HOOKS];

// Change bits raised when a metric of the current mode changes. Metrics with 0 are stored without
// causing a state application.
constexpr u32 s_metricBits[GR_METRICS] = {
    0x1,    0x4,    0x8,     0x10,  0x20,    0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800,  0x82400, 0,     0,     0,     0,     0,     0,      0,      0,      0,
};

// Series of every device's frame-time graph.
const char16_t *const s_frameSeries[] = {u"Time", u"Smooth time"};
const u32 s_frameColors[] = {0xFF4040FF, 0xFFFFFF00};
const float s_frameRange[] = {0.0f, 100.0f};

void RunHook(u32 hook, u32 id) {
    if (s_hooks[hook])
        s_hooks[hook](id);
}

// A null handle stands for the default device, so one must exist by then; a real handle is checked
// against the device key and id type.
CIGrDevice *DeviceFromHandle(HGrDevice device) {
    CIGrDevice *ptr = device ? static_cast<CIGrDevice *>(IGrIdFromHandle(device, GR_KEY_DEVICE, DDI_ID_DEVICE))
                             : s_defaultDevice;
    ASSERT(ptr);
    return ptr;
}

CIGrDevice *DeviceFromId(u32 deviceId) {
    return static_cast<CIGrDevice *>(IGrIdGet(DDI_ID_DEVICE, deviceId));
}

// Stands in for a stub interface without an entry point: it fails each call, so creating a device
// on it fails too.
u32 StubExecute(u32, u32, const void *) {
    return DDI_RESULT_FAILED;
}

// Appends a zeroed record and fills in its size. The queue is one growing byte array, so fill the
// record before queueing another one. Sizes must be multiples of four.
void *AllocCommand(CIGrDevice *ptr, u32 queue, u32 bytes) {
    ASSERT(queue < GR_QUEUES);
    ASSERT(bytes >= sizeof(DdiCmd) && !(bytes & 3));
    // The back end is reading the queue being executed, so a record for it moves to the next one.
    // With three queues, a record for queue 0 during queue 0 goes to queue 1 and still runs in
    // this pass; one for queue 2 during queue 2 goes to queue 0 and waits for the next execution.
    if (queue == ptr->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    DdiCmd *cmd = (DdiCmd *)ArrayAddCount(ptr->m_queues[queue], bytes);
    MemZero(cmd, bytes);
    cmd->size = bytes;
    return cmd;
}

// The byte count can be larger than T for records with data behind the fixed part, such as the
// clip planes.
template <class T>
T *QueueRecord(CIGrDevice *ptr, u32 queue, u32 type, u32 bytes = sizeof(T)) {
    T *cmd = (T *)AllocCommand(ptr, queue, bytes);
    cmd->type = type;
    return cmd;
}

// Keeps the worse of two results and logs the one dropped.
u32 KeepWorst(u32 worst, u32 result, u32 deviceId) {
    // A higher number counts as worse and 0 as success. Results 2 and then 1 return 2 and log the
    // 1; equal results are not logged.
    if (!result)
        return worst;
    if (worst && worst != result)
        LogMsg(2, "Device %u: back-end result %u dropped for %u.\n", deviceId, worst < result ? worst : result,
               worst < result ? result : worst);
    return worst > result ? worst : result;
}

// Hands each non-empty queue to the back end in index order and returns the worst result. A queue
// is emptied whatever its result, so failed records are not sent again.
u32 ExecuteQueues(CIGrDevice *ptr) {
    // Execution must not nest: a callback running inside the back end may queue records but must
    // not execute the queues.
    if (!(ptr->m_queueFlushing == GR_QUEUES))
        AssertFail("m_queueFlushing == GR_QUEUES", __FILE__, __LINE__);
    u32 deviceId = (u32)ptr->m_id;
    // Both calls come before any queue is marked as flushing, so records they queue land in the
    // queue asked for and go out in this pass.
    IGrDeviceQueuePreload(deviceId);
    RunHook(GR_HOOK_TEXTURE_UPDATES, deviceId);

    // Counted before the first queue runs. Objects held from here on belong to records that may
    // have been put off to the next execution, so they must survive this one.
    u32 held = ptr->m_held.Count();
    u32 worst = DDI_RESULT_OK;
    for (u32 q = 0; q < GR_QUEUES; ++q) {
        ptr->m_queueFlushing = q;
        CArray<u8> &queue = ptr->m_queues[q];
        if (!queue.Count())
            continue;
        u32 result = IGrDeviceCallInterface(ptr->m_interfaceId, deviceId, queue.Count(), queue.m_data);
        // Emptied only after the call, as the back end reads the records from this very storage.
        queue.m_count = 0;
        worst = KeepWorst(worst, result, deviceId);
    }
    ptr->m_queueFlushing = GR_QUEUES;
    IGrDeviceClearPreload(deviceId);
    // Records queued during the execution may still wait: keep what they hold.
    for (u32 i = 0; i < held; ++i)
        IGrRefRelease(ptr->m_held[i]);
    // Moves the later objects to the front. With 2 of 5 carried, entries 2 to 4 become 0 to 2 and
    // the count drops to 3.
    for (u32 i = held; i < ptr->m_held.Count(); ++i)
        ptr->m_held[i - held] = ptr->m_held[i];
    ptr->m_held.m_count -= held;
    return worst;
}

// Sends the pending change bits together with everything else in the queues. The bits are cleared
// only if the whole execution succeeds; otherwise the next call sends them again.
void ApplyState(CIGrDevice *ptr) {
    if (!ptr->m_changeBits)
        return;
    auto *cmd = QueueRecord<DdiCmdApplyState>(ptr, GR_QUEUE_DRAW, DDI_CMD_APPLY_STATE);
    cmd->changeBits = ptr->m_changeBits;
    if (ExecuteQueues(ptr) == DDI_RESULT_OK)
        ptr->m_changeBits = 0;
}

// Opens a sub-frame, or does nothing more if one is open, so drawing calls can call it freely.
// State is applied just once, at the opening; the frame flag is set first, so from here on state
// records ask to be applied at once.
void BeginSubFrame(CIGrDevice *ptr) {
    ptr->m_inFrame = true;
    if (!ptr->m_inSubFrame) {
        ApplyState(ptr);
        ptr->m_inSubFrame = true;
    }
}

// Lets the hook owners drop what they keep for this device. It runs after the queues at the end of
// a sub-frame, and first of all when the device is destroyed.
void ReleaseRenderQueue(CIGrDevice *ptr) {
    RunHook(GR_HOOK_QUEUE_RELEASE, (u32)ptr->m_id);
    RunHook(GR_HOOK_LIGHT_SLOTS, (u32)ptr->m_id);
}

// Closes the sub-frame even when execution fails, and leaves the frame itself open. The hooks run
// after the queues have been carried out.
u32 EndSubFrame(CIGrDevice *ptr) {
    u32 result = ExecuteQueues(ptr);
    ReleaseRenderQueue(ptr);
    ptr->m_inSubFrame = false;
    return result;
}

void AssertNoSubFrame(CIGrDevice *ptr) {
    if (ptr->InSubFrame())
        AssertFail("!ptr->InSubFrame()", __FILE__, __LINE__);
}

// Replaces a held texture reference.
void ReplaceTexture(IGrIdObject **slot, IGrIdObject *texture) {
    // The new reference is taken before the old one is dropped, so setting the same texture again
    // cannot destroy it in between.
    if (texture)
        IGrRefAdd(texture);
    if (*slot)
        IGrRefRelease(*slot);
    *slot = texture;
}

// Texture handles hold a reference object; devices work with the data
// object behind it, which carries the texture's id.
IGrIdObject *TextureFromHandle(HGrTexture texture) {
    return IGrTextureDataFromHandle(texture);
}

// Feeds the frame graph with the raw and a smoothed time. The clock difference is divided by 10000
// to get milliseconds, then by 1000 for the seconds used in the smoothing.
void FrameStatistics(CIGrDevice *ptr) {
    if (!ptr->m_frameGraph)
        return;
    u64 now = TimeGetRealTime();
    float t = (float)(now - ptr->m_lastFrameTime) / 10000.0f;
    float s = t / 1000.0f;
    float shown;
    // The carry keeps the time measured but not yet shown, so the smoothed times do not drift from
    // real time. With average 0.03, carry 0 and a frame of 0.046 s, the average becomes 0.032,
    // 0.032 is shown and 0.014 is carried; later frames show an eighth of the carry on top.
    if (s < 0.25f) {
        s_frameAverage = s_frameAverage + (s - s_frameAverage) * 0.125f;
        shown = s_frameAverage + s_frameCarry * 0.125f;
        s_frameCarry = s_frameCarry + (s - shown);
    } else {
        // A pause of a quarter second or more is shown in full along with the whole carry, and
        // leaves the average alone so that it does not disturb the following frames.
        shown = s + s_frameCarry;
        s_frameCarry = 0.0f;
    }
    ptr->m_lastFrameTime = now;
    float samples[2] = {t, shown * 1000.0f};
    IGrPerfGraphAddSamples(ptr->m_frameGraph, samples);
}

// Sets up the record only; the back end learns of the device through the create record that
// GrDeviceCreate queues. The device already counts in s_devices from here on.
CIGrDevice::CIGrDevice() : IGrIdObject(DDI_ID_DEVICE) {
    ArrayAdd(m_fogStack, GrFogEntry{});
    for (u32 mode = 0; mode < GR_MODES; ++mode) {
        // Each mode gets a valid quality of 3, the same value IGrDeviceGetQualityLevel falls back
        // to.
        m_metrics[mode][GR_METRIC_QUALITY] = 3;
        m_validMask[mode] = 1u << GR_METRIC_QUALITY;
    }
    m_frameGraph = IGrPerfGraphCreate(u"Frame Time (ms)", 2, s_frameSeries, s_frameColors, s_frameRange, 0, nullptr);
    ArrayAdd(s_devices, this);
}

// The order matters: hooks release what they keep while the id still resolves and commands can be
// queued, then the back end destroys its device, then the ids are freed for it, and last the
// record drops its own references.
CIGrDevice::~CIGrDevice() {
    u32 deviceId = (u32)m_id;
    ReleaseRenderQueue(this);
    RunHook(GR_HOOK_DEVICE_FONT, deviceId);

    // Goes behind the records already waiting in the draw queue, so those are still carried out
    // before the device is destroyed.
    QueueRecord<DdiCmd>(this, GR_QUEUE_DRAW, DDI_CMD_DESTROY_DEVICE);
    ExecuteQueues(this);
    IGrIdFreeDevice(deviceId);

    // ExecuteQueues released the objects of the records it carried; what remains was held during
    // that last execution.
    for (CRefObject *object : m_held)
        IGrRefRelease(object);
    ArrayClear(m_held);
    if (m_debugDraw)
        IGrRefRelease(m_debugDraw);
    m_debugDraw = nullptr;
    ReplaceTexture(&m_cursorTexture, nullptr);
    ReplaceTexture(&m_renderTarget, nullptr);
    MEM_FREE(m_title);
    m_title = nullptr;
    if (m_frameGraph)
        IGrRefRelease(IGrPerfGraphAsObject(m_frameGraph));
    m_frameGraph = nullptr;

    // No other device takes over as default. Until GrDeviceSetCurrent or the next successful
    // GrDeviceCreate, null handles have nothing to stand for.
    if (s_defaultDevice == this)
        s_defaultDevice = nullptr;
    for (u32 i = 0; i < s_devices.Count(); ++i) {
        if (s_devices[i] == this) {
            for (u32 j = i + 1; j < s_devices.Count(); ++j)
                s_devices[j - 1] = s_devices[j];
            s_devices.m_count--;
            break;
        }
    }
    // Runs once this device has left the list. The frustum module's hook releases the current and
    // spare frustums here.
    if (!s_devices.Count()) {
        RunHook(GR_HOOK_LAST_DEVICE, 0);
        RunHook(GR_HOOK_LAST_DEVICE_FONT, 0);
        ArrayClear(s_devices);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Registries

GrEndFrameProc IGrDeviceSetEndFrameStep(u32 step, GrEndFrameProc proc) {
    // Each step has a single slot, so a new procedure replaces the old one; the old one is
    // returned for the caller to chain or restore.
    ASSERT(step < GR_END_FRAME_STEPS);
    GrEndFrameProc old = s_endFrameSteps[step];
    s_endFrameSteps[step] = proc;
    return old;
}

// One procedure per hook, as with the end-of-frame steps; null turns the hook off.
GrDeviceHookProc IGrDeviceSetHook(u32 hook, GrDeviceHookProc proc) {
    ASSERT(hook < GR_HOOKS);
    GrDeviceHookProc old = s_hooks[hook];
    s_hooks[hook] = proc;
    return old;
}

u32 GrDeviceMetricChangeBits(u32 metric) {
    ASSERT(metric < GR_METRICS);
    return s_metricBits[metric];
}

// ---------------------------------------------------------------------------
// Interfaces and queues

DdiExecuteProc IGrDeviceSetInterface(u32 interfaceId, DdiExecuteProc entry) {
    ASSERT(interfaceId == GR_INTERFACE_DX9 || interfaceId == GR_INTERFACE_STUB);
    DdiExecuteProc old = s_interfaces[interfaceId];
    s_interfaces[interfaceId] = entry;
    // Forgets the cached default, so that the next request probes the interfaces again with the
    // new entry.
    s_defaultInterface = 0;
    return old;
}

// Calls the back end directly, without the queues. With no entry set, the DX9 interface answers
// unavailable and the stub interface answers failed.
u32 IGrDeviceCallInterface(u32 interfaceId, u32 deviceId, u32 bytes, const void *records) {
    switch (interfaceId) {
    case GR_INTERFACE_DX9:
        return s_interfaces[interfaceId] ? s_interfaces[interfaceId](deviceId, bytes, records)
                                         : DDI_RESULT_UNAVAILABLE;
    case GR_INTERFACE_STUB:
        return s_interfaces[interfaceId] ? s_interfaces[interfaceId](deviceId, bytes, records)
                                         : StubExecute(deviceId, bytes, records);
    default:
        ASSERT_NO_VALID_CASE(interfaceId);
    }
}

void *IGrDeviceAllocCommand(u32 deviceId, u32 queue, u32 bytes) {
    if (!(queue < GR_QUEUES))
        AssertFail("type < GR_QUEUES", __FILE__, __LINE__);
    return AllocCommand(DeviceFromId(deviceId), queue, bytes);
}

void *GrDeviceAllocCommand(HGrDevice device, u32 queue, u32 bytes) {
    return AllocCommand(DeviceFromHandle(device), queue, bytes);
}

bool GrDeviceExecuteQueues(HGrDevice device) {
    return ExecuteQueues(DeviceFromHandle(device)) == DDI_RESULT_OK;
}

// For callers that need the actual result code rather than success or failure.
u32 IGrDeviceExecuteQueuesResult(u32 deviceId) {
    return ExecuteQueues(DeviceFromId(deviceId));
}

// Takes a reference that ExecuteQueues drops after carrying the records queued so far. When called
// during an execution, the object stays held until the next one.
void IGrDeviceHoldUntilExecuted(u32 deviceId, CRefObject *object) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    IGrRefAdd(object);
    ArrayAdd(ptr->m_held, object);
}

// ---------------------------------------------------------------------------
// Creation and lookup

HGrDevice GrDeviceCreate(u32 interfaceId, u32 adapter, HGrDevice templateDevice) {
    // Here a null handle means no template; it does not fall back to the default device.
    CIGrDevice *templatePtr = templateDevice ? DeviceFromHandle(templateDevice) : nullptr;
    CIGrDevice *ptr = new CIGrDevice;
    if (interfaceId == GR_INTERFACE_DEFAULT)
        interfaceId = GrDeviceGetDefaultInterface();
    if (interfaceId != GR_INTERFACE_DX9 && interfaceId != GR_INTERFACE_STUB)
        ASSERT_NO_VALID_CASE(interfaceId);
    ptr->m_interfaceId = interfaceId;
    if (templatePtr) {
        // Metrics must be copied together with their valid masks, or set values would read as
        // missing. Change bits need no copy, as a new device starts with all of them set.
        MemCopy(ptr->m_metrics, templatePtr->m_metrics, sizeof(ptr->m_metrics));
        MemCopy(ptr->m_validMask, templatePtr->m_validMask, sizeof(ptr->m_validMask));
        ptr->m_mode = templatePtr->m_mode;
        if (templatePtr->m_title) {
            if (ptr->m_title)
                AssertFail("!m_title", __FILE__, __LINE__);
            ptr->m_title = StrDup(templatePtr->m_title);
        }
    }

    // The create record is the first one in the draw queue, and it gives the back end the callback
    // table through which it reads this record.
    auto *cmd = QueueRecord<DdiCmdCreateDevice>(ptr, GR_QUEUE_DRAW, DDI_CMD_CREATE_DEVICE);
    cmd->adapter = adapter;
    cmd->callbacks = IGrCallbacksGet();
    if (ExecuteQueues(ptr) != DDI_RESULT_OK) {
        // No handle exists yet, so the device is deleted directly. The destructor still sends a
        // destroy record, and if this was the only device the last-device hooks run as well.
        delete ptr;
        return nullptr;
    }
    // The first device created successfully becomes the default; later ones leave it alone.
    if (!s_defaultDevice)
        s_defaultDevice = ptr;
    ASSERT(PropIsInteractive());
    return (HGrDevice)HandleCreate(ptr, "HGrDevice", GR_KEY_DEVICE, nullptr, nullptr);
}

void GrDeviceSetCurrent(HGrDevice device) {
    s_defaultDevice = DeviceFromHandle(device);
}

bool GrDeviceIsCreated() {
    return s_defaultDevice != nullptr;
}

// Returns -1 without a default device, so callers such as GrDebugCreate can test for one without
// hitting the assertion in DeviceFromHandle.
i32 GrDeviceGetDefaultId() {
    return s_defaultDevice ? s_defaultDevice->m_id : -1;
}

u32 IGrDeviceGetCount() {
    return s_devices.Count();
}

u32 GrDeviceGetInterface(HGrDevice device) {
    return DeviceFromHandle(device)->m_interfaceId;
}

// Asks the stub interface and then DX9 about adapter 0, and takes the first that succeeds without
// flag 0x40000. If neither qualifies, DX9 remains. The answer is cached until an interface entry
// changes.
u32 GrDeviceGetDefaultInterface() {
    if (s_defaultInterface)
        return s_defaultInterface;
    static const u32 s_order[] = {GR_INTERFACE_STUB, GR_INTERFACE_DX9};
    s_defaultInterface = GR_INTERFACE_DX9;
    for (u32 interfaceId : s_order) {
        u32 flags = 0;
        // Sent straight to the interface with device id 0, because no device has to exist for this
        // query.
        DdiCmdGetAdapterInfo cmd = {};
        cmd.size = sizeof(cmd);
        cmd.type = DDI_CMD_GET_ADAPTER_INFO;
        cmd.flags = &flags;
        if (IGrDeviceCallInterface(interfaceId, 0, sizeof(cmd), &cmd) == DDI_RESULT_OK && !(flags & 0x40000)) {
            s_defaultInterface = interfaceId;
            break;
        }
    }
    return s_defaultInterface;
}

bool GrDeviceGetAdapterInfo(u32 interfaceId, u32 adapter, u32 textChars, char16_t *text, u32 *flags,
                            u32 *videoMemory) {
    // Outputs are cleared first, so a failed query leaves an empty text and zeros unless the back
    // end wrote something. Each output may be null.
    if (text && textChars)
        text[0] = 0;
    if (flags)
        *flags = 0;
    if (videoMemory)
        *videoMemory = 0;
    if (interfaceId == GR_INTERFACE_DEFAULT)
        interfaceId = GrDeviceGetDefaultInterface();
    DdiCmdGetAdapterInfo cmd = {};
    cmd.size = sizeof(cmd);
    cmd.type = DDI_CMD_GET_ADAPTER_INFO;
    cmd.adapter = adapter;
    // Without a text buffer the length is forced to 0, so a null pointer is never sent with a
    // size.
    cmd.textChars = text ? textChars : 0;
    cmd.text = text;
    cmd.flags = flags;
    cmd.videoMemory = videoMemory;
    return IGrDeviceCallInterface(interfaceId, 0, sizeof(cmd), &cmd) == DDI_RESULT_OK;
}

// Unlike GrDeviceGetAdapterInfo, all four outputs are required. They are zeroed before the query.
bool GrDeviceGetDisplayMode(u32 interfaceId, u32 adapter, u32 index, u32 *width, u32 *height, u32 *colorBits,
                            u32 *refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    *width = *height = *colorBits = *refreshRate = 0;
    if (interfaceId == GR_INTERFACE_DEFAULT)
        interfaceId = GrDeviceGetDefaultInterface();
    DdiCmdGetDisplayMode cmd = {};
    cmd.size = sizeof(cmd);
    cmd.type = DDI_CMD_GET_DISPLAY_MODE;
    cmd.adapter = adapter;
    cmd.index = index;
    cmd.width = width;
    cmd.height = height;
    cmd.colorBits = colorBits;
    cmd.refreshRate = refreshRate;
    return IGrDeviceCallInterface(interfaceId, 0, sizeof(cmd), &cmd) == DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Frames

void IGrDeviceBeginSubFrame(HGrDevice device) {
    BeginSubFrame(DeviceFromHandle(device));
}

bool GrDeviceInFrame(HGrDevice device) {
    return DeviceFromHandle(device)->InFrame();
}

bool GrDeviceInSubFrame(HGrDevice device) {
    return DeviceFromHandle(device)->InSubFrame();
}

// The sub-frame is opened before the record is queued, so pending state reaches the back end ahead
// of the clear.
void GrDeviceClear(HGrDevice device, u32 flags, const u32 *color) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    BeginSubFrame(ptr);
    // A local copy, so the debug hook can change the colour without touching the caller's value.
    u32 clearColor = *color;
    if (ptr->m_debugDraw)
        GrDebugClearHook(ptr->m_debugDraw, &flags, &clearColor);
    auto *cmd = QueueRecord<DdiCmdClear>(ptr, GR_QUEUE_DRAW, DDI_CMD_CLEAR);
    cmd->flags = flags;
    cmd->color = clearColor;
}

// Opens a sub-frame first even if nothing was drawn, so pending state is applied and the release
// hooks run in any case.
bool GrDeviceFlush(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    BeginSubFrame(ptr);
    return EndSubFrame(ptr) == DDI_RESULT_OK;
}

// Switches drawing to a texture, or away from it with a null texture, which is sent as id -1 and
// requires the depth buffer. Changing to a texture is allowed only with no sub-frame open, so end
// one texture's drawing with a null call or a flush before choosing the next.
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(texture || useDepthBuffer);
    IGrIdObject *texturePtr = nullptr;
    if (texture) {
        texturePtr = TextureFromHandle(texture);
        AssertNoSubFrame(ptr);
    }
    // Everything queued so far runs while the old target is still referenced; only then is the
    // reference replaced.
    ApplyState(ptr);
    ExecuteQueues(ptr);
    ReplaceTexture(&ptr->m_renderTarget, texturePtr);
    auto *cmd = QueueRecord<DdiCmdSetRenderTarget>(ptr, GR_QUEUE_DRAW, DDI_CMD_SET_RENDER_TARGET);
    cmd->textureId = texturePtr ? texturePtr->m_id : -1;
    cmd->useDepthBuffer = useDepthBuffer;
    // For a texture the sub-frame stays open for the drawing that follows. For a null texture it
    // is closed again at once, which executes the record just queued.
    BeginSubFrame(ptr);
    if (!texturePtr)
        EndSubFrame(ptr);
}

// Opens a sub-frame if needed, so a frame without any drawing still applies its state and
// presents. The present record is queued last and goes out when the sub-frame ends.
void GrDeviceEndFrame(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    BeginSubFrame(ptr);
    ASSERT(ptr->InFrame());
    FrameStatistics(ptr);
    auto *cmd = QueueRecord<DdiCmdPresent>(ptr, GR_QUEUE_DRAW, DDI_CMD_PRESENT);
    // After a reported reset this one present is marked to be skipped; the flag is used up here.
    cmd->skip = ptr->m_resetFlag;
    ptr->m_resetFlag = 0;
    if (ptr->InSubFrame())
        EndSubFrame(ptr);
    ptr->m_inFrame = false;
    // The steps are shared by all devices and run at the end of each device's frame, after the
    // frame flag is cleared.
    for (GrEndFrameProc step : s_endFrameSteps)
        if (step)
            step();
}

// ---------------------------------------------------------------------------
// Modes and metrics

void GrDeviceSetMode(HGrDevice device, u32 mode) {
    // Choosing the current mode again changes nothing. A real change raises all mode bits, because
    // every metric of the new mode may differ.
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(mode < GR_MODES);
    if (mode != ptr->m_mode) {
        ptr->m_mode = mode;
        ptr->m_changeBits = GR_CHANGE_ALL_MODE;
    }
}

u32 GrDeviceGetMode(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    // Applying the state can make the back end correct the mode through IGrDeviceSetMode, so
    // outside a frame this happens before the answer is read. Inside a frame the stored mode is
    // returned as it is.
    if (!ptr->InFrame())
        ApplyState(ptr);
    return ptr->m_mode;
}

void GrDeviceSetMetric(HGrDevice device, u32 mode, u32 metric, u32 value) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    // The two texture limits cannot be set from this side; the back end can store them through
    // IGrDeviceSetModeMetric, which has no such check.
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    ptr->m_metrics[mode][metric] = value;
    ptr->m_validMask[mode] |= 1u << metric;
    // A change to another mode needs no bits now, since switching to it raises them all.
    if (mode == ptr->m_mode)
        ptr->m_changeBits |= s_metricBits[metric];
}

// While no mode is known (the state application failed) there is no value.
static u32 ModeMetric(CIGrDevice *ptr, u32 mode, u32 metric) {
    // The mode is tested first, since GR_MODES would index past the end of the mask. A metric
    // never set also reads as 0.
    if (mode >= GR_MODES || !(ptr->m_validMask[mode] & (1u << metric)))
        return 0;
    return ptr->m_metrics[mode][metric];
}

u32 GrDeviceGetMetric(HGrDevice device, u32 metric) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(metric < GR_METRICS);
    if (!ptr->InFrame())
        ApplyState(ptr);
    return ModeMetric(ptr, ptr->m_mode, metric);
}

// Reads a mode that need not be the current one; the state is still applied first outside a frame,
// as the back end may fill in metrics then.
u32 GrDeviceGetModeMetric(HGrDevice device, u32 mode, u32 metric) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    if (!ptr->InFrame())
        ApplyState(ptr);
    return ModeMetric(ptr, mode, metric);
}

u32 GrDeviceGetResetCount(HGrDevice device) {
    return DeviceFromHandle(device)->m_resetCount;
}

u32 GrDeviceGetChangeBits(HGrDevice device) {
    return DeviceFromHandle(device)->m_changeBits;
}

// Runs the queues first, then sends the record by itself, so the returned result is that of the
// mode change alone. The reset count goes up even when it fails.
u32 GrDeviceApplyMode(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ExecuteQueues(ptr);
    DdiCmd cmd = {sizeof(DdiCmd), DDI_CMD_APPLY_MODE};
    u32 result = IGrDeviceCallInterface(ptr->m_interfaceId, (u32)ptr->m_id, sizeof(cmd), &cmd);
    ptr->m_resetCount++;
    return result;
}

// ---------------------------------------------------------------------------
// Other state

void GrDeviceSetConstant(HGrDevice device, u32 index, const float value[4]) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    // Grows the array up to the index and zeroes the gap. With 2 constants, setting index 5 zeroes
    // entries 2 to 5 and then writes entry 5. Nothing is queued: the back end reads the constants
    // through IGrDeviceGetConstants.
    if (index >= ptr->m_constants.Count()) {
        u32 old = ptr->m_constants.Count();
        ArraySetCount(ptr->m_constants, index + 1);
        for (u32 i = old; i <= index; ++i)
            ptr->m_constants[i] = GrConstant{};
    }
    for (u32 i = 0; i < 4; ++i)
        ptr->m_constants[index].value[i] = value[i];
}

void GrDeviceSetTitle(HGrDevice device, const char16_t *title) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(title);
    MEM_FREE(ptr->m_title);
    // Room for three bytes per UTF-16 unit and the terminator, so a title of 8 units gets 25
    // bytes.
    u32 bytes = StrLen(title) * 3 + 1;
    ptr->m_title = (char *)MEM_ALLOC(bytes, 0);
    OsStrToAnsi(ptr->m_title, title, bytes);
    ptr->m_changeBits |= GR_CHANGE_TITLE;
}

// Executed at once, so the capabilities are already disabled for whatever is queued next.
void GrDeviceDisableCaps(HGrDevice device, u32 bits) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    auto *cmd = QueueRecord<DdiCmdDisableCaps>(ptr, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS);
    cmd->bits = bits;
    ExecuteQueues(ptr);
}

// Does the work of ApplyState but reports the outcome. On failure the change bits stay, so a later
// call tries again; with no bits pending it succeeds without contacting the back end.
bool GrDeviceValidate(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    AssertNoSubFrame(ptr);
    if (!ptr->m_changeBits)
        return true;
    auto *cmd = QueueRecord<DdiCmdApplyState>(ptr, GR_QUEUE_DRAW, DDI_CMD_APPLY_STATE);
    cmd->changeBits = ptr->m_changeBits;
    if (ExecuteQueues(ptr) != DDI_RESULT_OK)
        return false;
    ptr->m_changeBits = 0;
    return true;
}

u32 GrDeviceGetDebugMode(HGrDevice device) {
    return DeviceFromHandle(device)->m_debugMode;
}

void GrDeviceSetDebugMode(HGrDevice device, u32 debugMode) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    if (debugMode >= GR_DEBUGS)
        AssertFail("debugMode < GR_DEBUGS", __FILE__, __LINE__);
    // Drops the reference GrDebugCreate returned for the old mode. Modes 0 and 1 have no object,
    // so the pointer may be null before and after.
    if (ptr->m_debugDraw)
        IGrRefRelease(ptr->m_debugDraw);
    ptr->m_debugDraw = GrDebugCreate(debugMode);
    ptr->m_debugMode = debugMode;
}

CIGrDebugDraw *IGrDeviceGetDebugDraw(u32 deviceId) {
    return DeviceFromId(deviceId)->m_debugDraw;
}

// Asks the back end to create the material's shader now and reports whether that, and all else
// waiting in the queues, succeeded. A material without a shader fails at once.
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice *devicePtr = DeviceFromHandle(device);
    CIGrMaterial *materialPtr = IGrMaterialFromHandle(material);
    AssertNoSubFrame(devicePtr);
    if (!materialPtr->m_shader)
        return false;
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(materialPtr, &info); // binds a file material first
    auto *cmd = QueueRecord<DdiCmdCreateShader>(devicePtr, GR_QUEUE_DRAW, DDI_CMD_CREATE_SHADER);
    cmd->shaderId = info.shaderId;
    return ExecuteQueues(devicePtr) == DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Drawing state

// Inside a frame a state record applies at once; outside it waits for the
// next state application, marked by a change bit.
static u32 ApplyNow(CIGrDevice *ptr, u32 changeBit) {
    // A viewport set between frames is queued with 0 and raises its change bit, which makes the
    // next sub-frame send a state application; set within a frame, it is queued with 1 and raises
    // no bit.
    if (ptr->InFrame())
        return 1;
    ptr->m_changeBits |= changeBit;
    return 0;
}

void GrDeviceSetViewport(HGrDevice device, const GrViewport &viewport) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    // Coordinates are fractions from 0 to 1. A viewport of zero width or height passes the checks.
    ASSERT(viewport.x0 >= 0);
    ASSERT(viewport.y0 >= 0);
    ASSERT(viewport.x1 >= viewport.x0);
    ASSERT(viewport.y1 >= viewport.y0);
    ASSERT(viewport.x1 <= 1);
    ASSERT(viewport.y1 <= 1);
    auto *cmd = QueueRecord<DdiCmdSetViewport>(ptr, GR_QUEUE_DRAW, DDI_CMD_SET_VIEWPORT);
    cmd->x0 = viewport.x0;
    cmd->y0 = viewport.y0;
    cmd->x1 = viewport.x1;
    cmd->y1 = viewport.y1;
    cmd->applyNow = ApplyNow(ptr, GR_CHANGE_VIEWPORT);
}

void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float (*planes)[4]) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(!count || planes);
    // The record is 16 bytes followed by four floats per plane, so two planes are 32 bytes copied
    // to offset 16. A count of 0 is allowed, with a null pointer, and queues a record with no
    // planes.
    auto *cmd = QueueRecord<DdiCmdSetClipPlanes>(ptr, GR_QUEUE_DRAW, DDI_CMD_SET_CLIP_PLANES,
                                                 DdiCmdClipPlanesBytes(count));
    cmd->applyNow = ApplyNow(ptr, GR_CHANGE_CLIP_PLANES);
    cmd->count = count;
    if (count)
        MemCopy((u8 *)cmd + 16, planes, count * 16);
}

static void QueueFog(CIGrDevice *ptr, const GrFogEntry &fog) {
    auto *cmd = QueueRecord<DdiCmdSetFog>(ptr, GR_QUEUE_DRAW, DDI_CMD_SET_FOG);
    cmd->color = fog.color;
    cmd->start = fog.start;
    cmd->end = fog.end;
    cmd->applyNow = ApplyNow(ptr, GR_CHANGE_FOG);
}

// Haze has its own record but shares the fog change bit, as both belong to one stack entry.
static void QueueHaze(CIGrDevice *ptr, const GrFogEntry &fog) {
    auto *cmd = QueueRecord<DdiCmdSetHaze>(ptr, GR_QUEUE_DRAW, DDI_CMD_SET_HAZE);
    cmd->hazeNear = fog.hazeNear;
    cmd->hazeFar = fog.hazeFar;
    cmd->applyNow = ApplyNow(ptr, GR_CHANGE_FOG);
}

// Replaces the fog part of the top entry and leaves its haze and the entries below untouched, so a
// later pop brings the earlier values back.
void GrDeviceSetFog(HGrDevice device, const u32 *color, float start, float end) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    GrFogEntry &top = ptr->m_fogStack.Top();
    top.color = *color;
    top.start = start;
    top.end = end;
    QueueFog(ptr, top);
}

void GrDeviceSetHaze(HGrDevice device, float hazeNear, float hazeFar) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    GrFogEntry &top = ptr->m_fogStack.Top();
    top.hazeNear = hazeNear;
    top.hazeFar = hazeFar;
    QueueHaze(ptr, top);
}

// The copy equals the entry below it, so the values in force do not change and nothing is queued.
void GrDevicePushFog(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ArrayAdd(ptr->m_fogStack, ptr->m_fogStack.Top());
}

void GrDevicePopFog(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    if (!ptr->m_fogStack.m_count)
        AssertFail("this->m_count", __FILE__, __LINE__);
    // The bottom entry has to stay, since other calls read the top without checking. Pops must
    // match pushes.
    if (!(ptr->m_fogStack.m_count - 1))
        AssertFail("m_count", __FILE__, __LINE__);
    ptr->m_fogStack.m_count--;
    GrFogEntry top = ptr->m_fogStack.Top();
    // Either part may have changed since the push, so both are sent again from the uncovered
    // entry.
    QueueFog(ptr, top);
    QueueHaze(ptr, top);
}

// Mind the order: haze far comes before haze near here, the reverse of GrDeviceSetHaze.
void GrDeviceGetFog(HGrDevice device, u32 *color, float *start, float *end, float *hazeFar, float *hazeNear) {
    const GrFogEntry &top = DeviceFromHandle(device)->m_fogStack.Top();
    *color = top.color;
    *start = top.start;
    *end = top.end;
    *hazeFar = top.hazeFar;
    *hazeNear = top.hazeNear;
}

// ---------------------------------------------------------------------------
// Services

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const i32 hotSpot[2]) {
    // With a null texture id -1 is sent, but the hot spot is read all the same and must be given.
    // The record itself waits in the queue for the next execution.
    CIGrDevice *ptr = DeviceFromHandle(device);
    IGrIdObject *texturePtr = nullptr;
    if (texture) {
        texturePtr = TextureFromHandle(texture);
        AssertNoSubFrame(ptr);
    }
    // Earlier records run before the old cursor texture loses its reference here.
    ApplyState(ptr);
    ExecuteQueues(ptr);
    // Gives the texture's owner the chance to finish its data before the back end is handed the
    // id.
    if (texturePtr)
        RunHook(GR_HOOK_TEXTURE_COMPLETE, (u32)texturePtr->m_id);
    ReplaceTexture(&ptr->m_cursorTexture, texturePtr);
    auto *cmd = QueueRecord<DdiCmdSetCursor>(ptr, GR_QUEUE_DRAW, DDI_CMD_SET_CURSOR);
    cmd->textureId = texturePtr ? texturePtr->m_id : -1;
    cmd->hotSpotX = hotSpot[0];
    cmd->hotSpotY = hotSpot[1];
}

// The state is applied first, so that the answer reflects the pending changes. Returns null if the
// back end does not fill in the window.
HWND GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    AssertNoSubFrame(ptr);
    ApplyState(ptr);
    HWND window = nullptr;
    auto *cmd = QueueRecord<DdiCmdGetWindow>(ptr, GR_QUEUE_DRAW, DDI_CMD_GET_WINDOW);
    // The record points to a local variable, so it has to be executed before this function
    // returns.
    cmd->window = &window;
    ExecuteQueues(ptr);
    return window;
}

// Executed at once, outside any sub-frame, so that the result can be returned to the caller.
bool GrDeviceWindowCommand(HGrDevice device, u32 operation, u32 arg1, u32 arg2) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    AssertNoSubFrame(ptr);
    auto *cmd = QueueRecord<DdiCmdWindow>(ptr, GR_QUEUE_DRAW, DDI_CMD_WINDOW);
    cmd->operation = operation;
    cmd->arg1 = arg1;
    cmd->arg2 = arg2;
    return ExecuteQueues(ptr) == DDI_RESULT_OK;
}

bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    AssertNoSubFrame(ptr);
    IGrIdObject *texturePtr = TextureFromHandle(texture);
    auto *cmd = QueueRecord<DdiCmdCopyBackbuffer>(ptr, GR_QUEUE_DRAW, DDI_CMD_COPY_BACKBUFFER);
    cmd->textureId = texturePtr->m_id;
    u32 result = ExecuteQueues(ptr);
    if (result != DDI_RESULT_OK)
        LogMsg(2, "Device %u: copy of the back buffer to texture %d failed (%u).\n", (u32)ptr->m_id,
               texturePtr->m_id, result);
    return result == DDI_RESULT_OK;
}

// Called by the back end while it carries out the read record of GrDeviceCaptureScreen. Without
// source bits it clears the image and leaves s_captureCopied false, which turns the capture into a
// failure.
void IGrDeviceCaptureBlt(void *destBits, u32 destFormat, const u32 *destDims, i32 sourcePitch, u32 sourceFormat,
                         const u32 *sourceDims, const void *sourceBits) {
    // Bytes per row without padding: 640 pixels of 32 bits make 2560 bytes.
    u32 destPitch = destDims[0] * ImgFmtGetBitsPerPixel(destFormat) / 8;
    if (!sourceBits) {
        MemZero(destBits, destPitch * destDims[1]);
        return;
    }
    // Converts only the area both images share, so neither is read or written past its edge.
    ImgDims dims = {destDims[0] < sourceDims[0] ? destDims[0] : sourceDims[0],
                    destDims[1] < sourceDims[1] ? destDims[1] : sourceDims[1]};
    void *dest[1] = {destBits};
    const void *source[1] = {sourceBits};
    i32 destPitches[1] = {(i32)destPitch};
    i32 sourcePitches[1] = {sourcePitch};
    ImgBltLevels(dest, nullptr, destFormat, destPitches, source, nullptr, sourceFormat, sourcePitches, dims, 1, 0,
                 nullptr);
    s_captureCopied = true;
}

bool GrDeviceCaptureScreen(HGrDevice device, u32 format, const u32 size[2], void *bits) {
    CIGrDevice *ptr = DeviceFromHandle(device);
    ASSERT(bits);
    u32 flags = ImgFmtClassify(format);
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    // An open sub-frame is ended first, so all drawing queued so far is carried out before the
    // pixels are read.
    if (ptr->InSubFrame())
        EndSubFrame(ptr);
    auto *cmd = QueueRecord<DdiCmdReadPixels>(ptr, GR_QUEUE_DRAW, DDI_CMD_READ_PIXELS);
    cmd->blt = IGrDeviceCaptureBlt;
    cmd->format = format;
    cmd->width = size[0];
    cmd->height = size[1];
    cmd->bits = bits;
    // Must be cleared before the execution, or an earlier capture would make this one look
    // successful.
    s_captureCopied = false;
    u32 result = ExecuteQueues(ptr);
    // A good result alone does not show that the back end delivered pixels, so the flag set by the
    // copy is required too.
    if (result == DDI_RESULT_OK && s_captureCopied)
        return true;
    // Nothing was read: the caller gets a cleared image and a failure.
    MemZero(bits, size[0] * ImgFmtGetBitsPerPixel(format) / 8 * size[1]);
    LogMsg(2, "Device %u: screen capture failed (%u).\n", (u32)ptr->m_id, result);
    return false;
}

void GrDevicePreloadTextures(HGrDevice device, u32 count, const HGrTexture *textures) {
    if (!count)
        return;
    CIGrDevice *ptr = DeviceFromHandle(device);
    CArray<i32> ids;
    for (u32 i = 0; i < count; ++i)
        ArrayAdd(ids, TextureFromHandle(textures[i])->m_id);
    // The marks must be set before the execution, because ExecuteQueues queues the marked preloads
    // at its start and clears the marks at its end.
    IGrDeviceMarkPreload((u32)ptr->m_id, count, ids.m_data, 0xFFFFFFFF, 0);
    ExecuteQueues(ptr);
}

// ---------------------------------------------------------------------------
// Callback entries of the device record

void IGrCallbackNop() {
}

// Hands out the device's own array, not a copy, so the pointer should not be kept across a
// GrDeviceSetConstant that may grow it. It is null when there is no storage.
void IGrDeviceGetConstants(u32 deviceId, u32 *count, const float **constants) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    *count = ptr->m_constants.Count();
    *constants = ptr->m_constants.m_data ? ptr->m_constants.m_data->value : nullptr;
}

// Tells a missing metric from a zero one, which the GrDeviceGetMetric family does not. A mode must
// be known by now.
bool IGrDeviceGetMetric(u32 deviceId, u32 metric, u32 *value) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    ASSERT(ptr->m_mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    if (!(ptr->m_validMask[ptr->m_mode] & (1u << metric)))
        return false;
    *value = ptr->m_metrics[ptr->m_mode][metric];
    return true;
}

// Returns false and leaves the output alone while no mode is known.
bool IGrDeviceGetMode(u32 deviceId, u32 *mode) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    if (ptr->m_mode >= GR_MODES)
        return false;
    *mode = ptr->m_mode;
    return true;
}

HWND IGrDeviceGetParentWindow(u32 deviceId) {
    return DeviceFromId(deviceId)->m_parentWindow;
}

// Gives a fixed text for a device without a title, so the caller never gets null.
const char *IGrDeviceGetTitle(u32 deviceId) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    return ptr->m_title ? ptr->m_title : "Untitled";
}

// The back end's way to store a metric. With markChanged false it can record a value it already
// uses without causing another state application.
void IGrDeviceSetModeMetric(u32 deviceId, u32 mode, u32 metric, u32 value, bool markChanged) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    ptr->m_metrics[mode][metric] = value;
    ptr->m_validMask[mode] |= 1u << metric;
    if (markChanged && mode == ptr->m_mode)
        ptr->m_changeBits |= s_metricBits[metric];
}

// As with metrics, the back end can report the mode it ended up in without marking the state for
// sending; markAll raises every mode bit. The same mode again is ignored.
void IGrDeviceSetMode(u32 deviceId, u32 mode, bool markAll) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    if (mode == ptr->m_mode)
        return;
    ptr->m_mode = mode;
    if (markAll)
        ptr->m_changeBits = GR_CHANGE_ALL_MODE;
}

// The count lets callers of GrDeviceGetResetCount notice the reset, and the flag makes the next
// present a skipped one.
void IGrDeviceNotifyReset(u32 deviceId) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    ptr->m_resetCount++;
    ptr->m_resetFlag = 1;
}

// Unlike IGrDeviceGetMetric it may be called before a mode is known, and then answers 3.
u32 IGrDeviceGetQualityLevel(u32 deviceId) {
    CIGrDevice *ptr = DeviceFromId(deviceId);
    if (ptr->m_mode >= GR_MODES || !(ptr->m_validMask[ptr->m_mode] & (1u << GR_METRIC_QUALITY)))
        return 3;
    return ptr->m_metrics[ptr->m_mode][GR_METRIC_QUALITY];
}

// ---------------------------------------------------------------------------
// The callback table: the entries of this module are fixed here, the others
// are filled by their modules' static initialisers.

static DdiCallbacks s_callbacks = {
    .textureSetGet = nullptr,
    .nop = IGrCallbackNop,
    .deviceGetConstants = IGrDeviceGetConstants,
    .deviceGetMetric = IGrDeviceGetMetric,
    .deviceGetMode = IGrDeviceGetMode,
    .deviceGetParentWindow = IGrDeviceGetParentWindow,
    .deviceGetTitle = IGrDeviceGetTitle,
    .deviceSetModeMetric = IGrDeviceSetModeMetric,
    .deviceSetMode = IGrDeviceSetMode,
    .deviceNotifyReset = IGrDeviceNotifyReset,
    .idMarkChanged = IGrIdMarkChanged,
    .perfAddCounter = GrPerfAddCounter,
    .perfGraphGetDesc = IGrPerfGraphGetDesc,
    .perfGraphSetToggles = IGrPerfGraphSetToggles,
};

// The read-only view that GrDeviceCreate passes to the back end. It points to the one shared
// table, so entries filled in later show through it too.
const DdiCallbacks *IGrCallbacksGet() {
    return &s_callbacks;
}

// For modules that add their entries at start-up, as the frustum module does with
// frustumGetMatrices. The table holds constants and function addresses only, so it is ready before
// any such initialiser runs.
DdiCallbacks *IGrCallbacksEdit() {
    return &s_callbacks;
}
