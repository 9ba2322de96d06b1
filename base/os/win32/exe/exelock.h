// The program's lock: a recursive critical section.
#pragma once

#include "base/rtl/types.h"

class CCritSect {
public:
    CCritSect();
    ~CCritSect();
    CCritSect(const CCritSect &) = delete;
    CCritSect &operator=(const CCritSect &) = delete;

    void Enter();
    void Leave();

private:
    alignas(8) u8 m_section[64]; // the platform's critical-section record
};
