// Sound filters: readers of 16-bit PCM while it is decoded, before it
// reaches the device. They leave the samples as they are and turn them into
// values the sound core reads back in step with playback.
//
// The only filter type is the level filter: one loudness value per
// millisecond-sized window of samples, kept in a ring that the decode
// thread writes and the client thread reads. A reader starts 200 windows
// into the ring, so the level it reads leads the sound it describes; that is
// how a speaking character's mouth opens with the voice rather than after it.
//
// Filters form a chain through their next filter; the chain operations walk
// it from the filter they are called on. The decode thread initialises a
// filter and feeds it; the client thread sets the step, reads and rewinds.
#pragma once

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "platform/win32/mmreg.h"

constexpr u32 SND_FILTER_LEVEL = 0;

class CSndFilter : public CRefObject {
public:
    // Attaches the filter to the format of the PCM it will read and sizes its
    // output for `bytes` bytes of it (a whole decoded sound or a stream's
    // ring).
    virtual void Init(const WAVEFORMATEX *wfx, u32 bytes) = 0;
    // The next output value.
    virtual float GetValue() = 0;
    // Reads `bytes` bytes of PCM.
    virtual void Process(const void *samples, u32 bytes) = 0;
    // Reading starts again from the beginning of what was written.
    virtual void Reset() = 0;

    // How many outputs each GetValue of every filter of the chain moves on.
    void SetStep(u32 step);
    void ProcessChain(const void *samples, u32 bytes);
    void ResetChain();

    u32 m_step = 0;
    CSndFilter *m_next = nullptr;
};

// A filter of the type with one reference; only SND_FILTER_LEVEL exists.
CSndFilter *SndFilterCreate(u32 type);
// One reference more or less on the last filter of the chain; the last
// reference frees it.
void SndFilterAddRef(CSndFilter *filter);
void SndFilterRelease(CSndFilter *filter);

// The level filter. Its state is guarded by its own lock: the decode thread
// (re)initialises and writes it while the client thread reads it, and a
// second stream of the same sound initialises it again while the first one's
// levels are being read.
class CSndLevelFilter final : public CSndFilter {
public:
    CSndLevelFilter();
    ~CSndLevelFilter() override;

    void Init(const WAVEFORMATEX *wfx, u32 bytes) override;
    float GetValue() override;
    void Process(const void *samples, u32 bytes) override;
    void Reset() override;

    // Where reading starts.
    static constexpr u32 READ_START = 200;

    CCritSect m_lock;
    WAVEFORMATEX m_format = {};
    u32 m_count = 0; // ring entries
    CArrayExact<float> m_ring;
    u32 m_read = READ_START;
    u32 m_write = 0;
    u32 m_windowLength = 0; // values per window: samples per second / 1000
    u32 m_windowValues = 0;
    float m_peak = 0.0f;
    float m_level = 0.0f;
    float m_velocity = 0.0f;
    i32 m_hasData = 0;
};
