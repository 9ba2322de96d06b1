// The level filter: a loudness envelope of 16-bit PCM, one value per
// millisecond-sized window, eased so that a mouth opens and closes smoothly.
#include "engine/sound/sndfilter.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// The level follows a window's peak at 0.9 of full scale, moving by at most
// these accelerations per window, and never above its ceiling.
constexpr float LEVEL_PEAK_SCALE = 0.9f;
constexpr float LEVEL_FULL_SCALE = 1.0f / 32768.0f;
constexpr float LEVEL_ACCEL_DOWN = -0.00004f;
constexpr float LEVEL_ACCEL_UP = 0.00009f;
constexpr float LEVEL_CEILING = 0.4f;

CSndFilter *LastOfChain(CSndFilter *filter) {
    while (filter->m_next)
        filter = filter->m_next;
    return filter;
}

} // namespace

void CSndFilter::SetStep(u32 step) {
    for (CSndFilter *filter = this; filter; filter = filter->m_next)
        filter->m_step = step;
}

void CSndFilter::ProcessChain(const void *samples, u32 bytes) {
    for (CSndFilter *filter = this; filter; filter = filter->m_next)
        filter->Process(samples, bytes);
}

void CSndFilter::ResetChain() {
    for (CSndFilter *filter = this; filter; filter = filter->m_next)
        filter->Reset();
}

CSndFilter *SndFilterCreate(u32 type) {
    if (type != SND_FILTER_LEVEL) {
        AssertFail("0", __FILE__, __LINE__);
        return nullptr;
    }
    CSndFilter *filter = new CSndLevelFilter;
    filter->m_refCount.store(1);
    return filter;
}

void SndFilterAddRef(CSndFilter *filter) {
    ASSERT(filter);
    LastOfChain(filter)->m_refCount.fetch_add(1);
}

void SndFilterRelease(CSndFilter *filter) {
    ASSERT(filter);
    CSndFilter *last = LastOfChain(filter);
    const i32 prevCount = last->m_refCount.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete last;
}

CSndLevelFilter::CSndLevelFilter() = default;

CSndLevelFilter::~CSndLevelFilter() = default;

void CSndLevelFilter::Init(const WAVEFORMATEX *wfx, u32 bytes) {
    ASSERT(wfx);
    m_lock.Enter();
    m_format = *wfx;
    m_windowLength = wfx->nSamplesPerSec / 1000;
    // Room for every window of the bytes, and for the reader's start.
    const u32 values = bytes / 2;
    const u32 windows = values / (m_windowLength ? m_windowLength : 1) + 1;
    m_count = windows + READ_START + 1;
    ArraySetCountExact(m_ring, m_count);
    memset(m_ring.m_data, 0, (size_t)m_count * sizeof(float));
    // A ring made again starts empty: its writer from the beginning, its
    // reader where every reader starts.
    m_read = READ_START;
    m_write = 0;
    m_windowValues = 0;
    m_peak = 0.0f;
    m_lock.Leave();
}

float CSndLevelFilter::GetValue() {
    m_lock.Enter();
    float value;
    if (!m_step || !m_hasData) {
        value = m_level;
    } else if (m_read == m_write) {
        value = 0.0f;
    } else {
        value = m_ring[m_read];
        for (u32 i = 0; i < m_step && m_read != m_write; ++i)
            m_read = (m_read + 1) % m_count;
    }
    m_lock.Leave();
    return value;
}

void CSndLevelFilter::Process(const void *samples, u32 bytes) {
    // Whole 16-bit values only: an odd last byte is not half a sample.
    const u32 count = bytes / 2;
    if ((unsigned_ptr)samples + bytes < (unsigned_ptr)samples)
        return;
    m_lock.Enter();
    ASSERT(m_count);
    const u8 *cursor = (const u8 *)samples;
    for (u32 i = 0; i < count; ++i, cursor += 2) {
        if (m_windowValues >= m_windowLength) {
            const float target = m_peak * LEVEL_FULL_SCALE * LEVEL_PEAK_SCALE;
            float accel = (target - m_level) - m_velocity;
            accel = accel < LEVEL_ACCEL_DOWN ? LEVEL_ACCEL_DOWN : accel > LEVEL_ACCEL_UP ? LEVEL_ACCEL_UP : accel;
            m_velocity += accel;
            m_level += m_velocity;
            if (m_level < 0.0f) {
                m_level = 0.0f;
                m_velocity = 0.0f;
            } else if (m_level > LEVEL_CEILING) {
                m_level = LEVEL_CEILING;
                m_velocity = 0.0f;
            }
            m_ring[m_write] = m_level;
            m_write = (m_write + 1) % m_count;
            m_windowValues = 0;
            m_peak = 0.0f;
        }
        i16 value;
        memcpy(&value, cursor, 2);
        const float magnitude = value < 0 ? -(float)value : (float)value;
        if (magnitude > m_peak)
            m_peak = magnitude;
        ++m_windowValues;
    }
    m_hasData = 1;
    m_lock.Leave();
}

void CSndLevelFilter::Reset() {
    m_lock.Enter();
    m_read = READ_START;
    m_lock.Leave();
}
