// The decode thread and its tasks: whole-file MP3 decodes, stream refills
// from MP3 data or the music plug-in, and fades of stopped sounds.
#include "engine/sound/snddecode.h"

#include <atomic>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/exe/exetime.h"
#include "base/rtl/array.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/mp3/mp3.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/sndint.h"
#include "platform/win32/kernel.h"
#include "platform/win32/msctf.h"

namespace {

constexpr u32 DECODE_WAIT_FOREVER = 0xFFFFFFFF;
// Bytes a whole-file decode adds per block: one frame's PCM at most.
constexpr u32 DECODE_BLOCK_BYTES = 4608;
// A whole-file decode reserves this many times the MP3 data for its PCM,
// up to DECODE_PCM_LIMIT, the most PCM one decoded sound may hold: a file
// that decodes to more is cut there.
constexpr u32 DECODE_PCM_RESERVE = 16;
constexpr u32 DECODE_PCM_LIMIT = 0x8000000;
// MP3 stream rings hold this many frames' PCM; plug-in rings this many ms,
// refilled in hundredths.
constexpr u32 DECODE_MP3_RING_FRAMES = 152;
constexpr u32 DECODE_PLUGIN_RING_MS = 4000;
constexpr u32 DECODE_PLUGIN_CHUNKS = 100;
// A refill stays this many bytes behind the play cursor.
constexpr u32 DECODE_CURSOR_GAP = 32;
constexpr u32 DECODE_FILE_PERIOD_MS = 1;
constexpr u32 DECODE_LOOP_FLAGS = SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP;

class CDecodeTask;

// The object behind an HDecodeTask handle; its last release tells the task,
// which then ends at its next run and is freed by the reaper.
class CDecodeTaskHandle final : public CRefObject {
public:
    ~CDecodeTaskHandle() override;
    CDecodeTask *m_task = nullptr; // client thread only
};

class CDecodeTask {
public:
    CDecodeTask(ISndDevice *device, u32 flags) : m_device(device), m_flags(flags) {}
    virtual ~CDecodeTask() = default;
    CDecodeTask(const CDecodeTask &) = delete;
    CDecodeTask &operator=(const CDecodeTask &) = delete;

    // Non-zero: run me again.
    virtual i32 Run() = 0;
    virtual u32 GetPeriod() = 0;
    virtual bool IsStream() const { return false; }
    virtual bool IsFade() const { return false; }

    // Whether its owner still wants it: a handle held and no end callback.
    bool IsWanted() const { return m_handle.load() && !m_endProc.load(); }

    CLink m_link; // in the task queue or the done list
    std::atomic<CDecodeTaskHandle *> m_handle{nullptr};
    ISndDevice *m_device;
    u32 m_flags;
    // The result: written by the thread before m_ready is set, read by the
    // owner after it saw m_ready.
    SndDeviceSound *m_sound = nullptr;
    std::atomic<i32> m_ready{0};
    u32 m_size = 0;
    WAVEFORMATEX m_format = {};
    CSndFilter *m_filter = nullptr;
    std::atomic<SoundDecodeEndProc> m_endProc{nullptr};
    void *m_endData = nullptr;
};

CDecodeTaskHandle::~CDecodeTaskHandle() {
    if (m_task)
        m_task->m_handle.store(nullptr);
}

// Marks the place in the queue where a pass began.
class CDecodeSentinel final : public CDecodeTask {
public:
    CDecodeSentinel() : CDecodeTask(nullptr, 0) {}
    i32 Run() override { return 0; }
    u32 GetPeriod() override { return 0; }
};

class CDecodeFadeTask final : public CDecodeTask {
public:
    CDecodeFadeTask(ISndDevice *device, u32 durationMs, i32 baseAttenuation)
        : CDecodeTask(device, 0), m_duration(durationMs), m_start(ExeTimeGetMs()), m_base(baseAttenuation) {}

    // Lowers the sound along the fade; a fade without duration silences it
    // at once.
    i32 Run() override {
        float f = 0.0f;
        if (m_duration) {
            f = 1.0f - (float)(ExeTimeGetMs() - m_start) / (float)m_duration;
            f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        }
        m_device->SetVolume(m_sound, SoundVolumeToAttenuation(f) + m_base);
        return f != 0.0f;
    }
    u32 GetPeriod() override { return SND_DECODE_FADE_PERIOD_MS; }
    bool IsFade() const override { return true; }

    u32 m_duration;
    u32 m_start;
    i32 m_base;
};

// The locked MP3 data a task reads, held through a duplicate of the owner's
// file handle so that it outlives the owner's own lock.
struct DecodeData {
    HFile m_file = nullptr;
    const u8 *m_locked = nullptr;
    const u8 *m_data = nullptr; // after the AMP header
    u32 m_size = 0;

    void Take(HFile file, const void *data, u32 size) {
        const u8 *bytes = (const u8 *)data;
        if (file) {
            m_file = (HFile)HandleDuplicate(file);
            u32 locked = 0;
            m_locked = (const u8 *)FileLock(m_file, &locked);
            if (m_locked) {
                bytes = m_locked;
                size = locked;
            }
        }
        const u32 header = SoundDecodeReadAmpHeader(bytes, size, &m_lead, &m_trail);
        m_data = bytes + header;
        m_size = size - header;
    }
    void Release() {
        if (m_file) {
            if (m_locked)
                FileUnlock(m_file, m_locked);
            HandleRelease(m_file);
        }
        m_file = nullptr;
        m_locked = nullptr;
    }

    i32 m_lead = 0;
    i32 m_trail = 0;
};

u32 s_fileTasks; // whole-file tasks in existence

class CDecodeMp3FileTask final : public CDecodeTask {
public:
    CDecodeMp3FileTask(ISndDevice *device, u32 flags) : CDecodeTask(device, flags), m_pcm(256) { ++s_fileTasks; }
    ~CDecodeMp3FileTask() override {
        m_input.Release();
        --s_fileTasks;
    }

    i32 Run() override {
        const u32 steps = SoundGetDecodeStepsPerRun();
        if (!steps)
            return 1;
        for (u32 i = 0; i < steps; ++i) {
            if (!DecodeBlock()) {
                Finish();
                return 0;
            }
        }
        return 1;
    }
    u32 GetPeriod() override { return DECODE_FILE_PERIOD_MS; }

    // One frame more; 0 at the end of the data, after the AMP trim.
    i32 DecodeBlock() {
        if (m_opened && m_pcm.m_count + DECODE_BLOCK_BYTES <= DECODE_PCM_LIMIT) {
            const u32 before = m_pcm.m_count;
            // The PCM doubles its room when full: growing by a block at a
            // time would copy a long file's PCM once per frame.
            if (m_pcm.m_alloc < before + DECODE_BLOCK_BYTES) {
                const u32 room = before * 2 > DECODE_PCM_LIMIT ? DECODE_PCM_LIMIT : before * 2;
                ArraySetCapacity(m_pcm, room > before + DECODE_BLOCK_BYTES ? room : before + DECODE_BLOCK_BYTES);
            }
            ArraySetCount(m_pcm, before + DECODE_BLOCK_BYTES);
            u8 *dst = m_pcm.m_data + before;
            u32 left = DECODE_BLOCK_BYTES;
            const i32 more = Mp3Decode(&m_mp3, &dst, &left);
            ArrayTruncate(m_pcm, before + DECODE_BLOCK_BYTES - left);
            if (more == 1)
                return 1;
        } else if (m_opened) {
            LOG_MSG_ONCE(2, "Sound: Decoded sound cut at %u bytes", DECODE_PCM_LIMIT);
        }
        Trim();
        return 0;
    }

    // Drops the AMP header's lead from the front and its trail from the end.
    void Trim() {
        const u64 sampleBytes = m_format.wBitsPerSample / 8;
        const u64 lead = (m_input.m_lead > 0 ? (u64)m_input.m_lead : 0) * sampleBytes;
        const u64 trail = (m_input.m_trail > 0 ? (u64)m_input.m_trail : 0) * sampleBytes;
        if (lead + trail >= m_pcm.m_count) {
            ArrayTruncate(m_pcm, 0);
            return;
        }
        const u32 kept = m_pcm.m_count - (u32)lead - (u32)trail;
        if (lead)
            memmove(m_pcm.m_data, m_pcm.m_data + lead, kept);
        ArrayTruncate(m_pcm, kept);
    }

    void Finish() {
        m_size = m_pcm.m_count;
        if (m_size) {
            m_sound = m_device->CreateSound(m_flags, m_format, m_size, m_pcm.m_data);
            if (m_filter) {
                m_filter->Init(&m_format, m_size);
                m_filter->ProcessChain(m_pcm.m_data, m_size);
            }
        }
        m_ready.store(1);
    }

    DecodeData m_input;
    Mp3State m_mp3;
    i32 m_opened = 0;
    CArray<u8> m_pcm;
};

class CDecodeStreamTask : public CDecodeTask {
public:
    using CDecodeTask::CDecodeTask;

    i32 Run() override {
        i32 work;
        if (!m_sound) {
            work = Open();
            m_ready.store(1);
        } else {
            work = Refill();
        }
        return work && IsWanted();
    }
    u32 GetPeriod() override { return SND_DECODE_STREAM_PERIOD_MS; }
    bool IsStream() const override { return true; }

    // Opens the source and sizes the ring; 0 on failure.
    virtual i32 Open() = 0;
    // Fills `bytes` bytes of the ring at `region` and says how many it
    // wrote; non-zero while the source has more.
    virtual i32 Fill(u8 *region, u32 bytes, u32 *written) = 0;
    virtual void OnEnd() {}

    // Makes the ring and fills it whole.
    i32 OpenBuffer() {
        m_sound = m_device->CreateSound(m_flags, m_format, m_size, nullptr);
        if (!m_sound)
            return 0;
        if (m_filter)
            m_filter->Init(&m_format, m_size);
        void *region = nullptr;
        u32 bytes = 0;
        if (!m_device->Lock(m_sound, 0, m_size, &region, &bytes, nullptr, nullptr)) {
            m_device->ReleaseSound(m_sound);
            m_sound = nullptr;
            return 0;
        }
        u32 written = 0;
        Fill((u8 *)region, bytes, &written);
        if (m_filter)
            m_filter->ProcessChain(region, written);
        if (written < bytes)
            memset((u8 *)region + written, 0, bytes - written);
        m_device->Unlock(m_sound, region, bytes, nullptr, 0);
        return 1;
    }

    // Writes what was played since the last refill, in whole chunks, a
    // little behind the play cursor. 0 once the source has ended.
    i32 Refill() {
        if (!m_sound)
            return 0;
        u32 play = 0;
        if (!m_device->GetPlayPosition(m_sound, &play))
            return 1;
        const u32 free = play - m_write + (play < m_write ? m_size : 0);
        if (free - DECODE_CURSOR_GAP <= m_chunk)
            return 1;
        const u32 n = (free - DECODE_CURSOR_GAP) / m_chunk * m_chunk;
        if (!n || n > m_size)
            return 1;
        void *first = nullptr, *second = nullptr;
        u32 firstBytes = 0, secondBytes = 0;
        if (!m_device->Lock(m_sound, m_write, n, &first, &firstBytes, &second, &secondBytes))
            return 0;
        u32 written = 0;
        i32 more = Fill((u8 *)first, firstBytes, &written);
        if (m_filter)
            m_filter->ProcessChain(first, written);
        // Data that ends in the wrapped part still lies ahead of the cursor's
        // next lap, so the ring must keep looping until that lap.
        bool endedInSecond = false;
        if (more && second && secondBytes) {
            u32 secondWritten = 0;
            more = Fill((u8 *)second, secondBytes, &secondWritten);
            if (m_filter)
                m_filter->ProcessChain(second, secondWritten);
            written += secondWritten;
            endedInSecond = !more;
        }
        m_device->Unlock(m_sound, first, firstBytes, second, secondBytes);
        if (more || endedInSecond || m_write + n < m_size) {
            m_write = (m_write + written) % m_size;
            return 1;
        }
        m_device->StopLooping(m_sound);
        OnEnd();
        return 0;
    }

    u32 m_write = 0;
    u32 m_chunk = 0;
};

class CDecodeMp3StreamTask final : public CDecodeStreamTask {
public:
    using CDecodeStreamTask::CDecodeStreamTask;
    ~CDecodeMp3StreamTask() override { m_input.Release(); }

    i32 Open() override {
        if (!Mp3Open(&m_mp3, m_input.m_data, m_input.m_size, &m_format))
            return 0;
        m_produced = false;
        m_flags |= SND_FLAG_STREAMING;
        m_chunk = Mp3GetFrameBytes(m_format.nSamplesPerSec, m_format.nChannels, 2);
        m_size = m_chunk * DECODE_MP3_RING_FRAMES;
        return OpenBuffer();
    }

    // Decodes into the region until it is full; a looping sound starts its
    // data again at the end, any other zeroes the rest and reports the end.
    i32 Fill(u8 *region, u32 bytes, u32 *written) override {
        *written = bytes;
        u8 *dst = region;
        u32 left = bytes;
        while (left) {
            // What is left of a frame that did not fit the last region.
            if (m_mp3.outStart < m_mp3.outEnd) {
                const u32 pending = m_mp3.outEnd - m_mp3.outStart;
                const u32 n = pending < left ? pending : left;
                memcpy(dst, (const u8 *)m_mp3.pcm + m_mp3.outStart, n);
                m_mp3.outStart += n;
                dst += n;
                left -= n;
                continue;
            }
            const i32 result = Mp3Decode(&m_mp3, &dst, &left);
            if (result == 1 || result == MP3_DECODE_BUFFER_SMALL) {
                m_produced = true;
                continue;
            }
            // Data that gave nothing since it was opened would give nothing
            // again: a loop of it ends rather than spinning.
            if ((m_flags & DECODE_LOOP_FLAGS) && m_produced &&
                Mp3Open(&m_mp3, m_input.m_data, m_input.m_size, nullptr)) {
                m_produced = false;
                continue;
            }
            memset(dst, 0, left);
            return 0;
        }
        return 1;
    }

    DecodeData m_input;
    Mp3State m_mp3;
    bool m_produced = false;
};

class CDecodePluginStreamTask final : public CDecodeStreamTask {
public:
    CDecodePluginStreamTask(ISndDevice *device, i32 id) : CDecodeStreamTask(device, SND_FLAG_STREAMING), m_id(id) {}
    ~CDecodePluginStreamTask() override { ArtistryCloseStream(m_id); }

    // A ring of four seconds of the plug-in's format, refilled in
    // hundredths; a format that gives no ring fails.
    i32 Open() override {
        if (!ArtistryGetStreamFormat(m_id, &m_format) || !m_format.nBlockAlign)
            return 0;
        const u64 bytes = (u64)m_format.nAvgBytesPerSec * DECODE_PLUGIN_RING_MS / 1000;
        const u64 size = bytes / m_format.nBlockAlign * m_format.nBlockAlign;
        if (!size || size > DECODE_PCM_LIMIT || size / DECODE_PLUGIN_CHUNKS == 0)
            return 0;
        m_size = (u32)size;
        m_chunk = m_size / DECODE_PLUGIN_CHUNKS;
        return OpenBuffer();
    }

    i32 Fill(u8 *region, u32 bytes, u32 *written) override {
        const u32 n = ArtistryReadStream(m_id, region, bytes);
        if (n) {
            *written = n;
            return 1;
        }
        memset(region, 0, bytes);
        *written = bytes;
        return 0;
    }

    i32 m_id;
};

typedef CListDecl<CDecodeTask, &CDecodeTask::m_link> DecodeTaskList;

// Guards the queue and the done list: the client thread appends to the one
// and reaps the other while the thread runs tasks.
CCritSect s_decodeLock VX_INIT_PRIORITY(VX_INIT_ENGINE);
DecodeTaskList s_queue VX_INIT_PRIORITY(VX_INIT_ENGINE);
DecodeTaskList s_done VX_INIT_PRIORITY(VX_INIT_ENGINE);
CDecodeSentinel s_sentinel VX_INIT_PRIORITY(VX_INIT_ENGINE);
HANDLE s_decodeThread;
HANDLE s_decodeEvent;
std::atomic<i32> s_running{0};
u32 s_lastReap;
bool s_inline;
bool s_failStart;

void Queue(CDecodeTask *task) {
    s_decodeLock.Enter();
    s_queue.ListAddTail(task);
    s_decodeLock.Leave();
    if (s_decodeEvent)
        SetEvent(s_decodeEvent);
}

HDecodeTask MakeHandle(CDecodeTask *task) {
    CDecodeTaskHandle *object = new CDecodeTaskHandle;
    object->m_task = task;
    task->m_handle.store(object);
    return (HDecodeTask)HandleCreate(object, "HDecodeTask", DECODE_TASK_KEY, nullptr, nullptr);
}

// Frees a task that no thread runs any more.
void Destroy(CDecodeTask *task) {
    if (task->m_filter)
        SndFilterRelease(task->m_filter);
    if (task->m_sound)
        task->m_device->ReleaseSound(task->m_sound);
    if (CDecodeTaskHandle *object = task->m_handle.load())
        object->m_task = nullptr;
    if (s_running.load())
        if (SoundDecodeEndProc proc = task->m_endProc.load())
            proc(task->m_endData);
    task->m_link.Unlink();
    delete task;
}

void DestroyAll(DecodeTaskList *list) {
    for (;;) {
        s_decodeLock.Enter();
        CDecodeTask *task = list->Head();
        if (task)
            task->m_link.Unlink();
        s_decodeLock.Leave();
        if (!task)
            break;
        Destroy(task);
    }
}

u32 DecodeThreadProc(ThreadRecord *) {
    CoInitialize(nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    u32 wait = DECODE_WAIT_FOREVER;
    for (;;) {
        WaitForSingleObject(s_decodeEvent, wait);
        if (!s_running.load())
            break;
        wait = SoundDecodeThreadRun();
        if (SoundGetDevice()->HasFailed())
            break;
    }
    CoUninitialize();
    return 0;
}

// Counts the fade tasks (writing their durations) or the others.
u32 CountTasks(bool fades, u32 *durations, u32 max) {
    u32 n = 0;
    s_decodeLock.Enter();
    for (DecodeTaskList *list : {&s_queue, &s_done}) {
        for (CDecodeTask *task = list->Head(); task; task = list->Next(task)) {
            if (task == &s_sentinel || task->IsFade() != fades)
                continue;
            if (n < max)
                durations[n] = static_cast<CDecodeFadeTask *>(task)->m_duration;
            ++n;
        }
    }
    s_decodeLock.Leave();
    return n;
}

} // namespace

i32 SoundDecodeThreadStart() {
    Mp3Startup();
    ArtistryLoadPlugin();
    if (s_failStart)
        return 0;
    s_running.store(1);
    if (s_inline)
        return 1;
    ASSERT(!s_decodeThread);
    s_decodeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s_decodeThread = ThreadCreate(DecodeThreadProc, 0, u"DsDecodeThread");
    return s_decodeThread ? 1 : 0;
}

void SoundDecodeThreadStop() {
    s_running.store(0);
    if (s_decodeThread) {
        SetEvent(s_decodeEvent);
        ThreadJoin(s_decodeThread);
        s_decodeThread = nullptr;
    }
    if (s_decodeEvent) {
        CloseHandle(s_decodeEvent);
        s_decodeEvent = nullptr;
    }
    DestroyAll(&s_queue);
    DestroyAll(&s_done);
    ArtistryUnloadPlugin();
}

HDecodeTask SoundDecodeTaskCreate(HFile file, const void *data, u32 size, u32 flags, CSndFilter *filter) {
    if (!data)
        AssertFail("fileDataPtr", __FILE__, __LINE__);
    ISndDevice *device = SoundGetDevice();
    CDecodeTask *task;
    if (flags & SND_FLAG_STREAMING) {
        CDecodeMp3StreamTask *stream = new CDecodeMp3StreamTask(device, flags);
        stream->m_input.Take(file, data, size);
        task = stream;
    } else {
        CDecodeMp3FileTask *whole = new CDecodeMp3FileTask(device, flags);
        whole->m_input.Take(file, data, size);
        whole->m_opened = Mp3Open(&whole->m_mp3, whole->m_input.m_data, whole->m_input.m_size, &whole->m_format);
        const u64 reserve = (u64)whole->m_input.m_size * DECODE_PCM_RESERVE;
        ArrayReserve(whole->m_pcm, (u32)(reserve < DECODE_PCM_LIMIT ? reserve : DECODE_PCM_LIMIT));
        task = whole;
    }
    if (filter) {
        SndFilterAddRef(filter);
        task->m_filter = filter;
    }
    HDecodeTask handle = MakeHandle(task);
    Queue(task);
    return handle;
}

HDecodeTask SoundDecodeTaskCreatePlugin(i32 id) {
    if (!id)
        AssertFail("m_context", __FILE__, __LINE__);
    CDecodeTask *task = new CDecodePluginStreamTask(SoundGetDevice(), id);
    HDecodeTask handle = MakeHandle(task);
    Queue(task);
    return handle;
}

void SoundDecodeTaskFade(SndDeviceSound *sound, u32 durationMs, i32 baseAttenuation) {
    if (!sound)
        AssertFail("buffer", __FILE__, __LINE__);
    ISndDevice *device = SoundGetDevice();
    CDecodeFadeTask *task = new CDecodeFadeTask(device, durationMs, baseAttenuation);
    device->AddRefSound(sound);
    task->m_sound = sound;
    Queue(task);
}

i32 SoundDecodeTaskPoll(HDecodeTask *handle, SndDeviceSound **sound, u32 *size, WAVEFORMATEX *wfx) {
    ASSERT(handle && *handle);
    *sound = nullptr;
    *size = 0;
    CDecodeTaskHandle *object = (CDecodeTaskHandle *)HandleFind(*handle, DECODE_TASK_KEY);
    CDecodeTask *task = object ? object->m_task : nullptr;
    if (!task) {
        HandleRelease(*handle);
        *handle = nullptr;
        return 1;
    }
    if (!task->m_ready.load())
        return 0;
    if (task->m_sound) {
        ASSERT(wfx);
        task->m_device->AddRefSound(task->m_sound);
        *sound = task->m_sound;
        *size = task->m_size;
        *wfx = task->m_format;
    }
    if (!task->IsStream() || !task->m_sound) {
        HandleRelease(*handle);
        *handle = nullptr;
    }
    return 1;
}

void SoundDecodeTaskSetEndCallback(HDecodeTask handle, SoundDecodeEndProc proc, void *userData) {
    ASSERT(handle);
    CDecodeTaskHandle *object = (CDecodeTaskHandle *)HandleFind(handle, DECODE_TASK_KEY);
    if (CDecodeTask *task = object ? object->m_task : nullptr) {
        task->m_endData = userData;
        task->m_endProc.store(proc);
    } else if (proc) {
        proc(userData);
    }
}

u32 SoundDecodeReadAmpHeader(const void *data, u32 size, i32 *lead, i32 *trail) {
    *lead = 0;
    *trail = 0;
    const u8 *bytes = (const u8 *)data;
    if (!bytes || size < SND_AMP_HEADER_BYTES || bytes[0] != 'A' || bytes[1] != 'M' || bytes[2] != 'P')
        return 0;
    memcpy(lead, bytes + 3, 4);
    memcpy(trail, bytes + 7, 4);
    return SND_AMP_HEADER_BYTES;
}

i32 SoundDecodeShouldStream(const void *data, u32 size, u32 flags) {
    if (size <= SND_DECODE_STREAM_ABOVE)
        return 0;
    i32 lead, trail;
    if (SoundDecodeReadAmpHeader(data, size, &lead, &trail) && (lead || trail) && (flags & DECODE_LOOP_FLAGS))
        return 0;
    return 1;
}

void SoundDecodeReap() {
    if (s_inline && s_running.load())
        SoundDecodeThreadRun();
    const u32 now = SoundGetTimeMs();
    if (now - s_lastReap < SND_DECODE_STREAM_PERIOD_MS)
        return;
    s_lastReap = now;
    DecodeTaskList reaped;
    s_decodeLock.Enter();
    while (CDecodeTask *task = s_done.Head()) {
        if (!task->m_handle.load() || task->m_endProc.load()) {
            reaped.ListAddTail(task);
            continue;
        }
        s_done.ListAddTail(task);
        break;
    }
    s_decodeLock.Leave();
    while (CDecodeTask *task = reaped.Head())
        Destroy(task);
}

u32 SoundDecodeThreadRun() {
    u32 result = DECODE_WAIT_FOREVER;
    s_decodeLock.Enter();
    s_queue.ListAddHead(&s_sentinel);
    while (CDecodeTask *task = s_queue.Next(&s_sentinel)) {
        s_decodeLock.Leave();
        const i32 again = task->Run();
        s_decodeLock.Enter();
        if (again) {
            const u32 period = task->GetPeriod();
            result = period < result ? period : result;
            s_queue.ListInsert(task, LIST_LINK_BEFORE, &s_sentinel);
        } else {
            s_done.ListAddTail(task);
        }
    }
    s_queue.ListUnlink(&s_sentinel);
    s_decodeLock.Leave();
    return result;
}

u32 SoundDecodeGetFileTaskCount() {
    return s_fileTasks;
}

bool SoundDecodeThreadIsRunning() {
    return s_running.load() != 0;
}

void SoundDecodeTestSetInline(bool runInline) {
    ASSERT(!s_running.load());
    s_inline = runInline;
}

void SoundDecodeTestFailStart(bool fail) {
    s_failStart = fail;
}

u32 SoundDecodeTestGetFades(u32 *durations, u32 max) {
    return CountTasks(true, durations, max);
}

u32 SoundDecodeTestCountTasks() {
    return CountTasks(false, nullptr, 0);
}

void SoundDecodeTestReset() {
    SoundDecodeThreadStop();
    s_failStart = false;
    s_lastReap = 0;
}
