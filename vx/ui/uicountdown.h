// A seconds counter that screens use for timed dialogs; the reconnect dialog
// and the countdown texts show it as minutes and seconds.
#pragma once

#include "base/rtl/types.h"

struct Countdown {
    float value = 0; // seconds

    // value = seconds.
    void Set(i32 seconds);
    // Adds delta (negative to count down); *changed says whether the whole
    // seconds (the floor) changed.
    void Advance(float delta, u32 *changed);
    // floor(value).
    i32 GetSeconds() const;
    // Text id 1130 with |floor(value)| as minutes and seconds, "%02i" each.
    const char16_t *GetText() const;
};
