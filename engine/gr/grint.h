// Renderer internals shared by its modules and by the back ends.
//
// The renderer and a back end never exchange object pointers. Every object a
// back end must know is an IGrIdObject with a small id, unique within its DDI
// id type. The renderer talks to a back end only by writing command records
// into three queues per device and handing one queue over per call of the
// back end's execute entry; the back end reads object data back through the
// callback table (DdiCallbacks) that it receives when a device is created.
//
// Command records on this 64-bit build
// ------------------------------------
// Records lie back to back in a byte buffer, 4-byte aligned, each beginning
// with {u32 size, u32 type}; the size counts the header and is a multiple of
// 4. All words are little-endian. Records never leave the process, and the
// fields that carry an address (output pointers, the callback table, the
// capture blit callback, sample arrays, pixel buffers) hold a native 8-byte
// pointer in place. The layout is the field order of the record with every
// pointer field 8 bytes wide and no padding (records are packed to 4-byte
// alignment, so a pointer field may sit at an address of the form 8n + 4; the
// x86-64 processor reads it as it is). Records without pointers keep their
// classic sizes. The record structs below are the layout; their sizes are:
//
//   CLEAR 16, SET_CLIP_PLANES 16 + 16n, DESTROY_WINDOW 8, COPY_BACKBUFFER 12,
//   SET_CURSOR 20, DESTROY_DEVICE 8, DISABLE_CAPS 12, GET_DEVICE_INFO 28
//   (flags pointer at 8, length at 16, text pointer at 20), GET_WINDOW 16,
//   SET_FOG 24, SET_HAZE 20, WINDOW 20, CREATE_DEVICE 20 (callbacks at 12),
//   APPLY_MODE 8, PERF_HUD 12, PRESENT 12, READ_PIXELS 36 (callback at 8,
//   format 16, width 20, height 24, bits at 28), APPLY_STATE 12,
//   SET_RENDER_TARGET 16, SET_VIEWPORT 28, DRAW_BATCH 16 (nested records
//   follow), GET_ADAPTER_INFO 40 (adapter 8, chars 12, text 16, flags 24,
//   video memory 32), GET_DISPLAY_MODE 48 (adapter 8, index 12, width 16,
//   height 24, bits 32, refresh 40), RELEASE_ID 16, SET_LIGHT 60,
//   PERF_GRAPH 20 (samples at 12), CREATE_SHADER 12, PRELOAD_TEXTURES
//   12 + 4n, UPDATE_TEXTURE 28.
//
// The seam to the back ends
// -------------------------
// A back end is one execute entry, DdiExecuteProc(deviceId, bytes, records),
// registered for its interface id with IGrDeviceSetInterface. Interface 1 is
// the Direct3D 9 back end: its module registers Dx9DdiExecute from a static
// initialiser, e.g.
//     static const DdiExecuteProc s_dx9Entry = IGrDeviceSetInterface(GR_INTERFACE_DX9, Dx9DdiExecute);
// While nothing is registered for interface 1 it answers DDI_RESULT_UNAVAILABLE
// (5) to every call, so creating a device on it fails cleanly. Interface 2 is
// the stub, which answers DDI_RESULT_FAILED (7) to everything. Device id 0 is
// used for adapter queries made before any device exists.
//
// The entry walks the records it is given and returns one result code:
//   - 2 (device lost) and 3 (busy) count as success, so a lost device never
//     fails a queue of drawing; the renderer learns of a loss from
//     IGrDeviceNotifyReset;
//   - except for the records whose caller waits for data (COPY_BACKBUFFER,
//     READ_PIXELS): their 2 is returned as it is, since nothing was copied;
//   - the entry returns the worst result of the walk (the highest code after
//     the rule above), not the last one, and logs the failures it does not
//     return.
// The renderer keeps the worst result over the three queues of an execution
// the same way (IGrDeviceExecuteQueuesResult).
//
// Threads: id tables are locked; devices, queues and the callback table
// belong to the thread that drives the devices.
#pragma once

#include <atomic>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "platform/win32/wintypes.h"

struct GrMatrix;

// ---------------------------------------------------------------------------
// Ids

constexpr i32 DDI_INVALID_ID = -1;

// DDI id types.
enum : u32 {
    DDI_ID_TEXTURE_SET = 0,
    DDI_ID_DEVICE = 1,
    DDI_ID_DYNASET = 2,
    DDI_ID_FRUSTUM = 3,
    DDI_ID_GEOSET = 4,
    DDI_ID_MODEL = 5,
    DDI_ID_PERF_GRAPH = 6,
    DDI_ID_SHADER = 7,
    DDI_ID_PROGRAM_PIXEL = 8,
    DDI_ID_PROGRAM_VERTEX = 9,
    DDI_ID_TEXTURE = 10,
    DDI_IDS = 11,
};

// Access keys of the renderer's handles.
constexpr u32 GR_KEY_DEVICE = HandleMakeKey("grdv");
constexpr u32 GR_KEY_GEOSET = HandleMakeKey("grgm"); // geosets and every dynamic set
constexpr u32 GR_KEY_MODEL = HandleMakeKey("grmd");
constexpr u32 GR_KEY_MATERIAL = HandleMakeKey("grmt");
constexpr u32 GR_KEY_MATERIAL_PROGRAM = HandleMakeKey("grmp");
constexpr u32 GR_KEY_TEXTURE = HandleMakeKey("grtx"); // 2D and cube textures
constexpr u32 GR_KEY_TEXTURE_SHEET = HandleMakeKey("grts");
constexpr u32 GR_KEY_FONT = HandleMakeKey("grfo");
constexpr u32 GR_KEY_LIGHT = HandleMakeKey("grlt");
constexpr u32 GR_KEY_LIGHT_ZONE = HandleMakeKey("grlz");
constexpr u32 GR_KEY_PERF_GRAPH = HandleMakeKey("grpg");

HANDLE_DECLARE(HGrDevice);
HANDLE_DECLARE(HGrPerfGraph);

// Base of every renderer object the back end knows. The constructor takes an
// id of its type (DDI_IDS: no id); the destructor, which runs after every
// derived part, tells the devices that held the id and frees it.
class IGrIdObject : public CRefObject {
public:
    explicit IGrIdObject(u32 type);
    ~IGrIdObject() override;

    i32 m_id = DDI_INVALID_ID;
    u32 m_type = DDI_IDS;
};

// Renderer-internal references (besides handles): the release of the last
// one destroys the object.
void IGrRefAdd(CRefObject *object);
void IGrRefRelease(CRefObject *object);

// One id table per id type.
struct IdMgr;
IdMgr *IdMgrTable(u32 type);
u32 IdMgrAlloc(IdMgr *table, IGrIdObject *object);
IGrIdObject *IdMgrGet(IdMgr *table, u32 id);
void IdMgrFree(IdMgr *table, u32 id);
bool IdMgrIsValid(IdMgr *table, u32 id);

// Typed lookups; a missing object or one of another type is fatal.
IGrIdObject *IGrIdGet(u32 type, u32 id);
IGrIdObject *IGrIdFromHandle(const void *handle, u32 accessKey, u32 type);

// Device marks: which device holds a back-end resource for which id.
void IGrIdMarkChanged(u32 deviceId, u32 type, u32 id);
bool IGrIdIsMarked(u32 deviceId, u32 type, u32 id);
void IGrIdReleaseDevices(u32 type, u32 id);
void IGrIdQueueTextureUpdate(u32 textureId, const u32 rect[4]);
void IGrDeviceMarkPreload(u32 deviceId, u32 count, const i32 *ids, u32 mask, i32 depth);
void IGrDeviceQueuePreload(u32 deviceId);
void IGrDeviceClearPreload(u32 deviceId);
u32 IGrDeviceGetPreloadCount(u32 deviceId);
void IGrIdFreeDevice(u32 deviceId);

// ---------------------------------------------------------------------------
// Command records

enum : u32 {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_SET_CLIP_PLANES = 1,
    DDI_CMD_DESTROY_WINDOW = 2,
    DDI_CMD_COPY_BACKBUFFER = 3,
    DDI_CMD_SET_CURSOR = 4,
    DDI_CMD_DESTROY_DEVICE = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_GET_DEVICE_INFO = 7,
    DDI_CMD_GET_WINDOW = 8,
    DDI_CMD_SET_FOG = 9,
    DDI_CMD_SET_HAZE = 10,
    DDI_CMD_WINDOW = 11,
    DDI_CMD_CREATE_DEVICE = 12,
    DDI_CMD_APPLY_MODE = 13,
    DDI_CMD_PERF_HUD = 14,
    DDI_CMD_PRESENT = 15,
    DDI_CMD_READ_PIXELS = 16,
    DDI_CMD_APPLY_STATE = 17,
    DDI_CMD_SET_RENDER_TARGET = 18,
    DDI_CMD_SET_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_CMD_GET_ADAPTER_INFO = 26,
    DDI_CMD_GET_DISPLAY_MODE = 27,
    DDI_CMD_RELEASE_ID = 28,
    DDI_CMD_SET_LIGHT = 29,
    DDI_CMD_PERF_GRAPH = 30,
    DDI_CMD_CREATE_SHADER = 32,
    DDI_CMD_PRELOAD_TEXTURES = 33,
    DDI_CMD_UPDATE_TEXTURE = 34,
};

// Result codes of the execute entry.
enum : u32 {
    DDI_RESULT_OK = 0,
    DDI_RESULT_NOT_APPLIED = 1,
    DDI_RESULT_DEVICE_LOST = 2,
    DDI_RESULT_BUSY = 3,
    DDI_RESULT_NO_DEVICE = 4,
    DDI_RESULT_UNAVAILABLE = 5,
    DDI_RESULT_NO_MODE = 6,
    DDI_RESULT_FAILED = 7,
    DDI_RESULT_OUT_OF_VIDMEM = 8,
    DDI_RESULT_UNRECOGNIZED = 9,
};

// DDI_CMD_CLEAR flags.
enum : u32 {
    DDI_CLEAR_COLOR = 0x1,
    DDI_CLEAR_DEPTH = 0x2,
    DDI_CLEAR_STENCIL = 0x4,
};

// Capture blit callback of DDI_CMD_READ_PIXELS: destination bits, format and
// {width, height}; source pitch, format, {width, height} and bits (null when
// the target could not be read).
typedef void (*DdiBltProc)(void *destBits, u32 destFormat, const u32 *destDims, i32 sourcePitch, u32 sourceFormat,
                           const u32 *sourceDims, const void *sourceBits);

struct DdiCallbacks;

#pragma pack(push, 4)
struct DdiCmd {
    u32 size;
    u32 type;
};
struct DdiCmdClear : DdiCmd {
    u32 flags;
    u32 color;
};
struct DdiCmdSetClipPlanes : DdiCmd {
    u32 applyNow;
    u32 count;
    float planes[1][4]; // count planes follow
};
struct DdiCmdCopyBackbuffer : DdiCmd {
    i32 textureId;
};
struct DdiCmdSetCursor : DdiCmd {
    i32 textureId;
    i32 hotSpotX;
    i32 hotSpotY;
};
struct DdiCmdDisableCaps : DdiCmd {
    u32 bits;
};
struct DdiCmdGetDeviceInfo : DdiCmd {
    u32 *flags;
    u32 textChars;
    char16_t *text;
};
struct DdiCmdGetWindow : DdiCmd {
    HWND *window;
};
struct DdiCmdSetFog : DdiCmd {
    u32 color;
    float start;
    float end;
    u32 applyNow;
};
struct DdiCmdSetHaze : DdiCmd {
    float hazeNear;
    float hazeFar;
    u32 applyNow;
};
struct DdiCmdWindow : DdiCmd {
    u32 operation;
    u32 arg1;
    u32 arg2;
};
struct DdiCmdCreateDevice : DdiCmd {
    u32 adapter;
    const DdiCallbacks *callbacks;
};
struct DdiCmdPerfHud : DdiCmd {
    u32 show;
};
struct DdiCmdPresent : DdiCmd {
    u32 skip;
};
struct DdiCmdReadPixels : DdiCmd {
    DdiBltProc blt;
    u32 format;
    u32 width;
    u32 height;
    void *bits;
};
struct DdiCmdApplyState : DdiCmd {
    u32 changeBits;
};
struct DdiCmdSetRenderTarget : DdiCmd {
    i32 textureId;
    u32 useDepthBuffer;
};
struct DdiCmdSetViewport : DdiCmd {
    float x0, y0, x1, y1;
    u32 applyNow;
};
struct DdiCmdDrawBatch : DdiCmd {
    u32 ambient;
    u32 batchBytes;
};
struct DdiCmdGetAdapterInfo : DdiCmd {
    u32 adapter;
    u32 textChars;
    char16_t *text;
    u32 *flags;
    u32 *videoMemory;
};
struct DdiCmdGetDisplayMode : DdiCmd {
    u32 adapter;
    u32 index;
    u32 *width;
    u32 *height;
    u32 *colorBits;
    u32 *refreshRate;
};
struct DdiCmdReleaseId : DdiCmd {
    u32 idType;
    i32 id;
};
struct DdiCmdSetLight : DdiCmd {
    u32 slot;
    u32 lightType;
    float color[3];  // blue, green, red
    float color2[3]; // blue, green, red
    float vector[3]; // direction or position
    float lightNear;
    float lightFar;
};
struct DdiCmdPerfGraph : DdiCmd {
    i32 graphId;
    const float *samples;
};
struct DdiCmdCreateShader : DdiCmd {
    i32 shaderId;
};
struct DdiCmdPreloadTextures : DdiCmd {
    u32 wordCount;
    u32 words[1]; // wordCount words follow
};
struct DdiCmdUpdateTexture : DdiCmd {
    i32 textureId;
    u32 rect[4];
};

// One texture stage of a material shader's pass, or the terminator that ends
// the pass (alphaOp GR_TEXOPS) and carries the pass's frame-buffer blend in
// colorOp. The renderer writes them for the back end through callback 23; the
// operations and flag bits are in engine/gr/grstage.h.
struct DdiStageRecord {
    u32 args;          // argument word
    i32 colorOp;       // texture operation; in the terminator the buffer op
    i32 alphaOp;       // texture operation; GR_TEXOPS in the terminator
    u32 texFlags;      // stage flags; pass flags in the terminator
    i32 texLayer;      // texture of the material's texture set, -1 for none
    i32 texArray;      // coordinate set >= 0, or -1..-3 for generated coordinates
    i32 texTransform;  // material texture transform, -1 for none
    i32 pixelProgram;  // DDI id of the pass's pixel program, -1 for none
    i32 vertexProgram; // DDI id of the pass's vertex program, -1 for none
};
static_assert(sizeof(DdiStageRecord) == 36, "a stage record is nine words");
#pragma pack(pop)

// Byte size of the variable records.
constexpr u32 DdiCmdClipPlanesBytes(u32 count) {
    return 16 + 16 * count;
}
constexpr u32 DdiCmdPreloadBytes(u32 words) {
    return 12 + 4 * words;
}

// ---------------------------------------------------------------------------
// Interfaces and queues

enum : u32 {
    GR_INTERFACE_DEFAULT = 0,
    GR_INTERFACE_DX9 = 1,
    GR_INTERFACE_STUB = 2,
    GR_INTERFACES = 3,
};

constexpr u32 GR_QUEUES = 3;
constexpr u32 GR_QUEUE_RELEASE = 0; // id releases
constexpr u32 GR_QUEUE_TEXTURE = 1; // texture transfers, overlay switch
constexpr u32 GR_QUEUE_DRAW = 2;    // everything else

typedef u32 (*DdiExecuteProc)(u32 deviceId, u32 bytes, const void *records);

// Registers the execute entry of interface 1 or 2 (null: back to the built-in
// answer); returns the previous entry. Forgets the cached default interface.
DdiExecuteProc IGrDeviceSetInterface(u32 interfaceId, DdiExecuteProc entry);
// Calls an interface directly (no queue).
u32 IGrDeviceCallInterface(u32 interfaceId, u32 deviceId, u32 bytes, const void *records);

// A new record of `bytes` at the end of a queue of the device (the next queue
// while that one is being executed); the size word is written.
void *IGrDeviceAllocCommand(u32 deviceId, u32 queue, u32 bytes);
void *GrDeviceAllocCommand(HGrDevice device, u32 queue, u32 bytes);
// Executes the three queues; true when no queue failed.
bool GrDeviceExecuteQueues(HGrDevice device);
// The same, giving the worst result over the queues.
u32 IGrDeviceExecuteQueuesResult(u32 deviceId);
// Keeps a reference on an object whose data a queued record points to, until
// an execution of the device has carried the record.
void IGrDeviceHoldUntilExecuted(u32 deviceId, CRefObject *object);

// ---------------------------------------------------------------------------
// Devices seen from the other renderer modules

u32 IGrDeviceGetCount();
i32 GrDeviceGetDefaultId();

// Steps that other renderer modules hang into the device's cycle. Each is a
// registry filled from static initialisers, called in slot order.
enum : u32 {
    // End of frame, in this order.
    GR_END_FRAME_FONT = 0,
    GR_END_FRAME_LIGHT = 1,
    GR_END_FRAME_PERF = 2,
    GR_END_FRAME_TEXMOD_RESET = 3,
    GR_END_FRAME_MATERIAL_LOADS = 4,
    GR_END_FRAME_TEXTURE = 5,
    GR_END_FRAME_TEXTURE_CUBE = 6,
    GR_END_FRAME_FONT_COLOR = 7,
    GR_END_FRAME_STEPS = 8,
};
enum : u32 {
    GR_HOOK_QUEUE_RELEASE = 0,   // (deviceId) a device releases its render queue: models
    GR_HOOK_LIGHT_SLOTS = 1,     // (deviceId) the same: light slots
    GR_HOOK_TEXTURE_UPDATES = 2, // (deviceId) before an execution: pending texture rectangles
    GR_HOOK_DEVICE_FONT = 3,     // (deviceId) a device is destroyed: fonts
    GR_HOOK_LAST_DEVICE = 4,     // (0) the last device is gone: view snapshots
    GR_HOOK_LAST_DEVICE_FONT = 5, // (0) the last device is gone: colour ramps
    GR_HOOK_TEXTURE_COMPLETE = 6, // (textureId) a texture's load and modifications finish before a device takes it
    GR_HOOKS = 7,
};
typedef void (*GrEndFrameProc)();
typedef void (*GrDeviceHookProc)(u32 deviceId);
// Both return the previous entry, so that a static initialiser can keep it.
GrEndFrameProc IGrDeviceSetEndFrameStep(u32 step, GrEndFrameProc proc);
GrDeviceHookProc IGrDeviceSetHook(u32 hook, GrDeviceHookProc proc);

// ---------------------------------------------------------------------------
// Callback table for the back end. Entries owned by a module that is not
// linked stay null; their owner fills them from a static initialiser with
// IGrCallbacksEdit.

struct DdiCallbacks {
    void (*textureSetGet)(u32 id, u32 *count, const i32 **textureIds);                                 // 0
    void (*nop)();                                                                                      // 1
    void (*deviceGetConstants)(u32 deviceId, u32 *count, const float **constants);                     // 2
    bool (*deviceGetMetric)(u32 deviceId, u32 metric, u32 *value);                                     // 3
    bool (*deviceGetMode)(u32 deviceId, u32 *mode);                                                    // 4
    HWND (*deviceGetParentWindow)(u32 deviceId);                                                       // 5
    const char *(*deviceGetTitle)(u32 deviceId);                                                       // 6
    void (*deviceSetModeMetric)(u32 deviceId, u32 mode, u32 metric, u32 value, bool markChanged);      // 7
    void (*deviceSetMode)(u32 deviceId, u32 mode, bool markAll);                                       // 8
    void (*deviceNotifyReset)(u32 deviceId);                                                           // 9
    u32 (*dynasetGetVertexFvf)(u32 id);                                                                // 10
    u32 (*dynasetGetIndexCount)(u32 id);                                                               // 11
    u32 (*dynasetGetVertexCount)(u32 id);                                                              // 12
    void (*dynasetOutput)(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                          u32 dynasetId, u32 frustumId, const GrMatrix *world, u32 *outTransformed,
                          u32 materialFlags);                                                          // 13
    void (*fvfPlaneDistances)(float *distances, const void *vertices, u32 fvf, u32 count,
                              const float *planes);                                                    // 14
    void (*convertFvf)(void *dest, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                       const GrMatrix *matrices);                                                      // 15
    void (*geosetGetIndexData)(u32 id, u32 *indexCount, const u16 **indices, u32 *vertexCount);       // 16
    void (*geosetGetVertexData)(u32 id, u32 *vertexTotal, const void **vertices, u32 *fvf);           // 17
    void (*idMarkChanged)(u32 deviceId, u32 type, u32 id);                                             // 18
    const char *(*modelGetTag)(u32 modelId);                                                           // 19
    void (*perfAddCounter)(u32 counter, u32 amount);                                                   // 20
    void (*perfGraphGetDesc)(u32 graphId, const char16_t **title, u32 *seriesCount,
                             const char16_t *const **seriesNames, const u32 **seriesColors, float *range,
                             u32 *toggleCount, const char16_t *const **toggleNames, u32 *toggleState); // 21
    void (*perfGraphSetToggles)(u32 graphId, u32 toggles);                                             // 22
    bool (*shaderGetPass)(u32 shaderId, u32 pass, u32 *stageCounts, DdiStageRecord *records, u32 *flags,
                          bool *lastPass);                                                             // 23
    u32 (*materialConstantRegister)(const char *name, u32 registerCount);                             // 24
    const char *(*materialConstantGetName)(u32 index);                                                 // 25
    bool (*shaderGetBinary)(u32 shaderId, u32 chunkId, const void **data, u32 *bytes, u32 *extra);    // 26
    void (*pixelProgramGet)(u32 id, u32 *bytes, const void **code, u32 *constantCount,
                            const char *const **constantNames);                                        // 27
    void (*vertexProgramGet)(u32 id, u32 *bytes, const void **code, u32 *constantCount,
                             const char *const **constantNames);                                       // 28
    bool (*shaderIsBinary)(u32 shaderId);                                                              // 29
    void (*textureReleaseBits)(u32 textureId);                                                         // 30
    void (*textureBlt)(u32 textureId, void *destLevel, u32 destFormat, i32 destPitch, u32 level);      // 31
    void (*textureBltRect)(u32 textureId, void *const *destLevels, u32 destFormat, const u32 *destPos,
                           const u32 *destDims, const i32 *destPitches, const u32 *sourceRect,
                           u32 levelCount);                                                            // 32
    void (*textureCubeBlt)(u32 textureId, u32 face, void *dest, u32 destFormat, i32 destPitch,
                           u32 level);                                                                 // 33
    void (*textureGetDesc)(u32 textureId, u32 *dims, u32 *levelCount, u32 *flags);                    // 34
    bool (*textureEnumFormats)(u32 textureId, u32 n, u32 *format, u32 *bits);                         // 35
    u32 (*textureGetTypeById)(u32 textureId);                                                          // 36
    bool (*textureIsValid)(u32 textureId);                                                             // 37
    void (*frustumGetMatrices)(u32 frustumId, float *view, float *projection, float *eye);            // 38
    void (*modelGetDepthPlanes)(u32 frustumId, u32 modelId, u32 submodel, const float **planes);     // 39
    void (*modelGetWorldTransforms)(u32 modelId, u32 submodel, const GrMatrix **transforms);          // 40
    void (*modelGetWorldMatrices)(u32 modelId, u32 submodel, u32 *count, const float **matrices);     // 41
    void (*modelGetPerturbationTransforms)(u32 modelId, u32 indexCount, const u32 *indices,
                                           const float **out);                                         // 42
    void (*modelGetTextureMatrices)(u32 modelId, u32 indexCount, const u32 *indices, const u32 *flags3d,
                                    const float **out);                                                // 43
};
constexpr u32 DDI_CALLBACKS = 44;
static_assert(sizeof(DdiCallbacks) == DDI_CALLBACKS * sizeof(void *), "the callback table has 44 entries");

const DdiCallbacks *IGrCallbacksGet();
DdiCallbacks *IGrCallbacksEdit(); // static initialisers only

// ---------------------------------------------------------------------------
// Callback entries of the device record

void IGrCallbackNop();
void IGrDeviceGetConstants(u32 deviceId, u32 *count, const float **constants);
bool IGrDeviceGetMetric(u32 deviceId, u32 metric, u32 *value);
bool IGrDeviceGetMode(u32 deviceId, u32 *mode);
HWND IGrDeviceGetParentWindow(u32 deviceId);
const char *IGrDeviceGetTitle(u32 deviceId);
void IGrDeviceSetModeMetric(u32 deviceId, u32 mode, u32 metric, u32 value, bool markChanged);
void IGrDeviceSetMode(u32 deviceId, u32 mode, bool markAll);
void IGrDeviceNotifyReset(u32 deviceId);
u32 IGrDeviceGetQualityLevel(u32 deviceId);
