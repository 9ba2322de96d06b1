// The stepped program clock kept moving in real time: between Start and
// Stop a thread advances it by a millisecond every real millisecond. The
// first log-in data makes the client time the processor against the
// millisecond clock, which would wait for ever on a clock that only the
// frames move; once that is past, Stop leaves the frames to move it alone.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/control/platform_control.h"

class SteppedClockTicker {
public:
    SteppedClockTicker() = default;
    ~SteppedClockTicker() { Stop(); }
    SteppedClockTicker(const SteppedClockTicker &) = delete;
    SteppedClockTicker &operator=(const SteppedClockTicker &) = delete;

    void Start() {
        Stop();
        m_ticking = true;
        m_thread = std::thread([this] {
            while (m_ticking) {
                PlatformClockAdvance(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop() {
        m_ticking = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_ticking{false};
    std::thread m_thread;
};
