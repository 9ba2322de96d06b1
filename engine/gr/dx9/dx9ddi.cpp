// The entry, the device table, the single-thread rule and the record walk.

#include "engine/gr/dx9/dx9ddi.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/dx9/dx9batch.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9state.h"
#include "engine/gr/dx9/dx9geo.h"
#include "engine/gr/dx9/dx9tex.h"
#include "engine/gr/dx9/dx9perfhud.h"
#include "engine/gr/grint.h"
#include "platform/win32/kernel.h"

namespace {

// Runs buffers of back-end command records. Dx9DdiExecute claims the thread, grows s_contexts to
// cover the device id and walks the buffer: each record is checked for size, handed to Dispatch
// and stepped over by the byte count Dispatch gives back. Dispatch creates or destroys the
// context, or forwards the record to the device, texture, shader, geometry and draw code.
// s_contexts is indexed by device id, with null for ids without a context; TrimTable cuts its null
// tail and, once nothing is left, gives up the thread.
CArray<Dx9Context *> s_contexts;
// 0 while no thread owns the back end; Windows does not use 0 as the id of a running application
// thread. The first Dx9DdiExecute sets it, and TrimTable clears it once the table is empty, so
// another thread may then start over.
u32 s_threadId = 0;

// The call in this initializer is what hands Dx9DdiExecute over for GR_INTERFACE_DX9; it runs
// during static initialization, so it must not depend on objects set up later.
const DdiExecuteProc s_dx9Entry = IGrDeviceSetInterface(GR_INTERFACE_DX9, Dx9DdiExecute);

// Only the tail is cut, because positions are device ids: {A, null, B} keeps its count of 3, and
// once B is destroyed the count falls to 1.
void TrimTable() {
    while (s_contexts.m_count && !s_contexts[s_contexts.m_count - 1])
        --s_contexts.m_count;
    if (!s_contexts.m_count) {
        ArrayClear(s_contexts);
        s_threadId = 0;
    }
}

// The least size of each record type; 0 for types the walk refuses.
u32 MinimumSize(u32 type) {
    switch (type) {
    case DDI_CMD_CLEAR:
        return sizeof(DdiCmdClear);
    case DDI_CMD_SET_CLIP_PLANES:
        return DdiCmdClipPlanesBytes(0);
    case DDI_CMD_COPY_BACKBUFFER:
        return sizeof(DdiCmdCopyBackbuffer);
    case DDI_CMD_SET_CURSOR:
        return sizeof(DdiCmdSetCursor);
    case DDI_CMD_DISABLE_CAPS:
        return sizeof(DdiCmdDisableCaps);
    case DDI_CMD_GET_DEVICE_INFO:
        return sizeof(DdiCmdGetDeviceInfo);
    case DDI_CMD_GET_WINDOW:
        return sizeof(DdiCmdGetWindow);
    case DDI_CMD_SET_FOG:
        return sizeof(DdiCmdSetFog);
    case DDI_CMD_SET_HAZE:
        return sizeof(DdiCmdSetHaze);
    case DDI_CMD_WINDOW:
        return sizeof(DdiCmdWindow);
    case DDI_CMD_CREATE_DEVICE:
        return sizeof(DdiCmdCreateDevice);
    case DDI_CMD_PERF_HUD:
        return sizeof(DdiCmdPerfHud);
    case DDI_CMD_PRESENT:
        return sizeof(DdiCmdPresent);
    case DDI_CMD_READ_PIXELS:
        return sizeof(DdiCmdReadPixels);
    case DDI_CMD_APPLY_STATE:
        return sizeof(DdiCmdApplyState);
    case DDI_CMD_SET_RENDER_TARGET:
        return sizeof(DdiCmdSetRenderTarget);
    case DDI_CMD_SET_VIEWPORT:
        return sizeof(DdiCmdSetViewport);
    case DDI_CMD_DRAW_BATCH:
        return sizeof(DdiCmdDrawBatch);
    case DDI_CMD_GET_ADAPTER_INFO:
        return sizeof(DdiCmdGetAdapterInfo);
    case DDI_CMD_GET_DISPLAY_MODE:
        return sizeof(DdiCmdGetDisplayMode);
    case DDI_CMD_RELEASE_ID:
        return sizeof(DdiCmdReleaseId);
    case DDI_CMD_SET_LIGHT:
        return sizeof(DdiCmdSetLight);
    case DDI_CMD_PERF_GRAPH:
        return sizeof(DdiCmdPerfGraph);
    case DDI_CMD_CREATE_SHADER:
        return sizeof(DdiCmdCreateShader);
    case DDI_CMD_PRELOAD_TEXTURES:
        return DdiCmdPreloadBytes(0);
    case DDI_CMD_UPDATE_TEXTURE:
        return sizeof(DdiCmdUpdateTexture);
    // A type without a case gets the bare header size, so the walk accepts its length and Dispatch
    // decides whether it is recognized.
    default:
        return sizeof(DdiCmd);
    }
}

// Fields that give a length inside the record must fit its size.
bool VariablePartFits(const DdiCmd &cmd) {
    if (cmd.type == DDI_CMD_SET_CLIP_PLANES) {
        u32 count = static_cast<const DdiCmdSetClipPlanes &>(cmd).count;
        // Dividing the room that is left avoids the overflow of count * 16: 0x10000001 * 16 would
        // wrap to 16 in 32 bits. With 40 bytes after the fixed part, 40 / 16 = 2 planes fit. The
        // subtraction cannot wrap, because the walk has already checked size against MinimumSize,
        // which is this same fixed part.
        return count <= (cmd.size - DdiCmdClipPlanesBytes(0)) / 16;
    }
    if (cmd.type == DDI_CMD_PRELOAD_TEXTURES) {
        u32 words = static_cast<const DdiCmdPreloadTextures &>(cmd).wordCount;
        return words <= (cmd.size - DdiCmdPreloadBytes(0)) / 4;
    }
    return true;
}

u32 CreateContext(u32 deviceId, const DdiCmdCreateDevice &cmd) {
    // The callbacks are global, not per context: each creation overwrites the set from the one
    // before.
    MemCopy(&g_dx9Callbacks, cmd.callbacks, sizeof(g_dx9Callbacks));
    ASSERT(!s_contexts[deviceId]);
    Dx9Context *context = new Dx9Context();
    // Entered before IDxDeviceCreate runs, so Dx9DdiGetContext already finds the context during
    // creation. It stays in the table whatever the result is, until a DDI_CMD_DESTROY_DEVICE
    // record.
    s_contexts[deviceId] = context;
    context->deviceId = deviceId;
    return IDxDeviceCreate(context, cmd);
}

u32 DestroyContext(u32 deviceId, Dx9Context *context) {
    // The order matters: the device goes while its context still exists and is in the table, and
    // the entry is nulled before TrimTable, which cuts only null entries.
    IDxDeviceDestroy(context);
    delete context;
    s_contexts[deviceId] = nullptr;
    TrimTable();
    return DDI_RESULT_OK;
}

// A negative shader or geoset id and a perf graph id of 0 or less are ignored and still count as
// success. A texture id is passed on with its sign unchecked, and the texture code's own result is
// returned.
u32 ReleaseId(Dx9Context *context, const DdiCmdReleaseId &cmd) {
    switch (cmd.idType) {
    case DDI_ID_PERF_GRAPH:
        if (cmd.id > 0)
            Dx9PerfHudReleaseGraph(context->perfHud, (u32)cmd.id);
        return DDI_RESULT_OK;
    case DDI_ID_SHADER:
        if (cmd.id >= 0)
            IDxShaderRelease(context, (u32)cmd.id);
        return DDI_RESULT_OK;
    case DDI_ID_GEOSET:
        if (cmd.id >= 0) {
            Dx9ReleaseGeosetIndices(context, static_cast<u32>(cmd.id));
            Dx9ReleaseGeosetVertices(context, static_cast<u32>(cmd.id));
        }
        return DDI_RESULT_OK;
    case DDI_ID_TEXTURE:
        return IDxTextureReleaseId(context, cmd.id);
    default:
        ASSERT_NO_VALID_CASE(cmd.type);
    }
}

// Runs one record; *advance is the number of bytes the walk moves on.
u32 Dispatch(u32 deviceId, Dx9Context *context, const DdiCmd &cmd, u32 *advance) {
    *advance = cmd.size;
    // Every handler but creation and the adapter queries needs a context.
    switch (cmd.type) {
    case DDI_CMD_CREATE_DEVICE:
        return CreateContext(deviceId, static_cast<const DdiCmdCreateDevice &>(cmd));
    case DDI_CMD_GET_ADAPTER_INFO: {
        const auto &info = static_cast<const DdiCmdGetAdapterInfo &>(cmd);
        u32 result = Dx9AdapterQueryInfo(info.adapter, info.textChars, info.text, info.flags, info.videoMemory);
        TrimTable();
        return result;
    }
    case DDI_CMD_GET_DISPLAY_MODE: {
        // Trimmed like the adapter query, so that a mode query made before
        // any device does not keep the thread.
        const auto &mode = static_cast<const DdiCmdGetDisplayMode &>(cmd);
        u32 result = Dx9AdapterQueryMode(mode.adapter, mode.index, mode.width, mode.height, mode.colorBits,
                                         mode.refreshRate);
        TrimTable();
        return result;
    }
    case 22:
    case 23:
    case 24:
        AssertFail("Encountered draw command outside of draw batch", __FILE__, __LINE__);
    default:
        break;
    }
    // The walk must step over the whole batch, not just its leading record, or it would meet the
    // draw records inside. This is set before the early returns below, so a batch that is refused
    // or skipped is stepped over whole as well.
    if (cmd.type == DDI_CMD_DRAW_BATCH)
        *advance = static_cast<const DdiCmdDrawBatch &>(cmd).batchBytes;
    // Refuses types that have no case in MinimumSize, apart from the three commands that consist
    // of a header alone. A new command without fields has to be added to this condition, or it is
    // refused here. Standing before the context check, this reports an unknown type as
    // unrecognized even when there is no device.
    if (MinimumSize(cmd.type) == sizeof(DdiCmd) && cmd.type != DDI_CMD_DESTROY_WINDOW &&
        cmd.type != DDI_CMD_DESTROY_DEVICE && cmd.type != DDI_CMD_APPLY_MODE)
        return DDI_RESULT_UNRECOGNIZED;
    if (!context)
        return DDI_RESULT_NO_DEVICE;

    switch (cmd.type) {
    case DDI_CMD_CLEAR:
        return IDxDeviceClear(context, static_cast<const DdiCmdClear &>(cmd));
    case DDI_CMD_SET_CLIP_PLANES:
        return IDxDeviceSetClipPlanes(context, static_cast<const DdiCmdSetClipPlanes &>(cmd));
    case DDI_CMD_DESTROY_WINDOW:
        return IDxDeviceDestroyWindow(context);
    case DDI_CMD_COPY_BACKBUFFER:
        return IDxDeviceCopyBackbuffer(context, static_cast<const DdiCmdCopyBackbuffer &>(cmd));
    case DDI_CMD_SET_CURSOR:
        return IDxDeviceSetCursor(context, static_cast<const DdiCmdSetCursor &>(cmd));
    case DDI_CMD_DESTROY_DEVICE:
        return DestroyContext(deviceId, context);
    case DDI_CMD_DISABLE_CAPS:
        return IDxDeviceDisableCaps(context, static_cast<const DdiCmdDisableCaps &>(cmd));
    case DDI_CMD_GET_DEVICE_INFO:
        return IDxDeviceGetInfo(context, static_cast<const DdiCmdGetDeviceInfo &>(cmd));
    case DDI_CMD_GET_WINDOW:
        return IDxDeviceGetWindow(context, static_cast<const DdiCmdGetWindow &>(cmd));
    case DDI_CMD_SET_FOG:
        return IDxDeviceSetFog(context, static_cast<const DdiCmdSetFog &>(cmd));
    case DDI_CMD_SET_HAZE:
        return IDxDeviceSetHaze(context, static_cast<const DdiCmdSetHaze &>(cmd));
    case DDI_CMD_WINDOW:
        return IDxDeviceWindowCommand(context, static_cast<const DdiCmdWindow &>(cmd));
    case DDI_CMD_APPLY_MODE:
        return IDxDeviceApplyMode(context);
    case DDI_CMD_PERF_HUD:
        return IDxDevicePerfHud(context, static_cast<const DdiCmdPerfHud &>(cmd));
    case DDI_CMD_PRESENT:
        return IDxDevicePresent(context, static_cast<const DdiCmdPresent &>(cmd));
    case DDI_CMD_READ_PIXELS:
        return IDxDeviceReadPixels(context, static_cast<const DdiCmdReadPixels &>(cmd));
    case DDI_CMD_APPLY_STATE:
        return IDxDeviceApplyState(context, static_cast<const DdiCmdApplyState &>(cmd));
    case DDI_CMD_SET_RENDER_TARGET:
        return IDxDeviceSetRenderTarget(context, static_cast<const DdiCmdSetRenderTarget &>(cmd));
    case DDI_CMD_SET_VIEWPORT:
        return IDxDeviceSetViewport(context, static_cast<const DdiCmdSetViewport &>(cmd));
    case DDI_CMD_DRAW_BATCH:
        // Skipped while the device is lost or a reset is pending inside an
        // open scene.
        if ((context->devLost || context->resetRequest) && context->inScene)
            return DDI_RESULT_OK;
        return Dx9DrawBatch(context, static_cast<const DdiCmdDrawBatch &>(cmd));
    case DDI_CMD_RELEASE_ID:
        return ReleaseId(context, static_cast<const DdiCmdReleaseId &>(cmd));
    case DDI_CMD_SET_LIGHT:
        return IDxDeviceSetLight(context, static_cast<const DdiCmdSetLight &>(cmd));
    case DDI_CMD_PERF_GRAPH:
        return Dx9PerfHudAddSamples(context->perfHud, deviceId, static_cast<const DdiCmdPerfGraph &>(cmd));
    case DDI_CMD_CREATE_SHADER:
        if (!context->device)
            return DDI_RESULT_NO_DEVICE;
        // The walk turns this result into DDI_RESULT_OK, as creating a shader is not among the
        // types in WaitsForData; the missing device above is not masked that way.
        if (context->devLost)
            return DDI_RESULT_DEVICE_LOST;
        return IDxShaderCreate(context, static_cast<const DdiCmdCreateShader &>(cmd));
    case DDI_CMD_PRELOAD_TEXTURES:
        return IDxTexturePreload(context, static_cast<const DdiCmdPreloadTextures &>(cmd));
    case DDI_CMD_UPDATE_TEXTURE:
        if (!context->device || context->devLost)
            return DDI_RESULT_OK;
        return IDxTextureUpdate(context, static_cast<const DdiCmdUpdateTexture &>(cmd));
    default:
        return DDI_RESULT_UNRECOGNIZED;
    }
}

// Records whose caller waits for data keep a lost device as their answer.
bool WaitsForData(u32 type) {
    return type == DDI_CMD_COPY_BACKBUFFER || type == DDI_CMD_READ_PIXELS;
}

} // namespace

u32 Dx9DdiExecute(u32 deviceId, u32 bytes, const void *records) {
    u32 threadId = GetCurrentThreadId();
    if (!s_threadId)
        s_threadId = threadId;
    else if (s_threadId != threadId)
        AssertFail("s_threadId == threadId", __FILE__, __LINE__);
    // The entry has to exist before the walk, because CreateContext writes s_contexts[deviceId]
    // directly. Id 3 on an empty table makes four null entries.
    if (s_contexts.m_count <= deviceId) {
        u32 old = s_contexts.m_count;
        ArraySetCount(s_contexts, deviceId + 1);
        for (u32 i = old; i <= deviceId; ++i)
            s_contexts[i] = nullptr;
    }

    // Returns the old setting, which is put back after the loop. The loop is left by break and not
    // by return, so that the restore is reached.
    u32 precision = OsFpuSetPrecision(0);
    const u8 *at = static_cast<const u8 *>(records);
    u32 remaining = bytes;
    u32 worst = DDI_RESULT_OK;
    while (remaining) {
        // Sizes come from the caller's buffer: a record must hold its header
        // and its fields, keep 4-byte steps and end inside the buffer.
        DdiCmd header;
        if (remaining < sizeof(DdiCmd)) {
            LogMsg(2, "Dx9DdiExecute(): %u stray bytes at the end of the records\n", remaining);
            worst = DDI_RESULT_UNRECOGNIZED;
            break;
        }
        MemCopy(&header, at, sizeof(header));
        u32 size = header.size;
        // These tests protect the walk itself: a size of 0 would never advance it, and one above
        // remaining would wrap the subtraction at the bottom. The minimum for the type lets
        // handlers read their fixed fields straight from the buffer.
        bool bad = size < sizeof(DdiCmd) || (size & 3) || size > remaining || size < MinimumSize(header.type);
        // A batch is stepped over by batchBytes, so that needs the same checks as size. It can be
        // read only now, when size has shown that the record is long enough to hold the field.
        if (!bad && header.type == DDI_CMD_DRAW_BATCH) {
            u32 batch = reinterpret_cast<const DdiCmdDrawBatch *>(at)->batchBytes;
            bad = batch < sizeof(DdiCmdDrawBatch) || (batch & 3) || batch > remaining;
        }
        if (!bad)
            bad = !VariablePartFits(*reinterpret_cast<const DdiCmd *>(at));
        // Without a valid size the start of the next record is unknown, so the walk cannot go on.
        // Records before this one have already run.
        if (bad) {
            LogMsg(2, "Dx9DdiExecute(): bad record (type %u, size %u, %u bytes left); execution ends\n",
                   header.type, size, remaining);
            worst = DDI_RESULT_UNRECOGNIZED;
            break;
        }
        // Looked up anew for each record, since a creation fills the entry, and a destruction or
        // an adapter query may shorten the table to below deviceId.
        Dx9Context *context = deviceId < s_contexts.m_count ? s_contexts[deviceId] : nullptr;
        u32 advance = size;
        u32 result = Dispatch(deviceId, context, *reinterpret_cast<const DdiCmd *>(at), &advance);
        if ((result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_BUSY) && !WaitsForData(header.type))
            result = DDI_RESULT_OK;
        // Asking for a display mode past the last one is how the list of
        // modes is walked to its end: an answer, not a failure to log.
        const bool listEnd = header.type == DDI_CMD_GET_DISPLAY_MODE && result == DDI_RESULT_NO_MODE;
        if (result != DDI_RESULT_OK && !listEnd)
            LogMsg(2, "Dx9DdiExecute(): record of type %u failed (%u)\n", header.type, result);
        // A failed record does not stop the walk; the numerically largest result is kept. The end
        // of the mode list is left out of the log only and still takes part here.
        if (result > worst)
            worst = result;
        at += advance;
        // advance is either size or batchBytes, both checked to be at most remaining, so this
        // cannot wrap below 0.
        remaining -= advance;
    }
    OsFpuSetPrecision(precision);
    // A call for an id without a context (or one cut short) must not keep
    // the thread: entries it added are trimmed again.
    TrimTable();
    return worst;
}

u32 Dx9DdiGetThreadId() {
    return s_threadId;
}

// Counts the entries that are set, since the table can have null gaps below its last context,
// which m_count would include.
u32 Dx9DdiGetContextCount() {
    u32 count = 0;
    for (Dx9Context *context : s_contexts)
        count += context != nullptr;
    return count;
}

// Null both for an id past the end of the table and for one whose entry is empty. The table owns
// the context, so the pointer is good only until a destroy record for that id runs.
Dx9Context *Dx9DdiGetContext(u32 deviceId) {
    return deviceId < s_contexts.m_count ? s_contexts[deviceId] : nullptr;
}
