// Sound envelopes: a value that moves between keys over time, which sound
// scripts give a sound's volume offset (millibels), pitch and pan.
//
// Keys are {value, milliseconds from the envelope's start} in time order.
// Stepping by dt moves the envelope on and gives the value between the key
// it stands on and the next, linearly (computed in f32; an i32 envelope
// truncates), or the last key's value once it stands on the last key, where
// it has finished.
#pragma once

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"

template <class V>
class SndEnvelope {
public:
    struct Key {
        V m_value;
        u32 m_time;
    };

    SndEnvelope() = default;
    SndEnvelope(const SndEnvelope &other) { *this = other; }
    SndEnvelope &operator=(const SndEnvelope &other) {
        ArrayCopyExact(m_keys, other.m_keys);
        m_cursor = other.m_cursor;
        m_elapsed = other.m_elapsed;
        return *this;
    }

    // Appends a key; false for one earlier than the last. A first key after
    // the start gets a key of its value at the start before it.
    bool AddKey(V value, u32 time) {
        if (m_keys.m_count && time < m_keys.Top().m_time)
            return false;
        if (!m_keys.m_count && time > 0)
            ArrayAdd(m_keys, Key{value, 0});
        ArrayAdd(m_keys, Key{value, time});
        return true;
    }

    // Moves on by `dt` ms and returns the value there.
    V Step(u32 dt) {
        ASSERT(m_keys.Count());
        m_elapsed += dt;
        while (m_cursor + 1 < m_keys.m_count && m_keys[m_cursor + 1].m_time <= m_elapsed)
            ++m_cursor;
        const Key &key = m_keys[m_cursor];
        if (m_cursor + 1 >= m_keys.m_count)
            return key.m_value;
        const Key &next = m_keys[m_cursor + 1];
        const float f = (float)(m_elapsed - key.m_time) / (float)(next.m_time - key.m_time);
        return (V)((float)key.m_value + ((float)next.m_value - (float)key.m_value) * f);
    }

    bool IsFinished() const { return m_cursor + 1 >= m_keys.m_count; }
    bool IsEmpty() const { return !m_keys.m_count; }

    CArray<Key> m_keys;
    u32 m_cursor = 0;
    u32 m_elapsed = 0;
};
