// The seconds counter of timed dialogs.
#include "vx/ui/uicountdown.h"

#include <cmath>

#include "base/rtl/str.h"
#include "engine/text/text.h"

namespace {

// Keeps a fractional number of seconds and reports its floor as a whole number or as minutes and
// seconds.
constexpr u32 TEXT_COUNTDOWN = 1130;

} // namespace

void Countdown::Set(i32 seconds) {
    value = (float)seconds;
}

void Countdown::Advance(float delta, u32 *changed) {
    // Going from 10.0 to 9.9 already counts as a change, since the floor drops to 9.
    const float before = std::floor(value);
    value += delta;
    *changed = before != std::floor(value);
}

i32 Countdown::GetSeconds() const {
    return (i32)std::floor(value);
}

const char16_t *Countdown::GetText() const {
    // 125.4 gives 02 and 05; -0.5 floors to -1 and gives 00 and 01.
    const i64 floor = (i64)std::floor(value);
    const u64 s = (u64)(floor < 0 ? -floor : floor);
    char16_t minutes[16];
    char16_t seconds[16];
    StrPrintf(minutes, 16, u"%02i", (int)(s / 60));
    StrPrintf(seconds, 16, u"%02i", (int)(s % 60));
    return TextEncodeIdParams(TEXT_COUNTDOWN, TEXT_PARAM_STR1, minutes, TEXT_PARAM_STR1 + 1, seconds, 0);
}
