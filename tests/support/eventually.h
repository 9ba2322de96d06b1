// Waits of the tests on what other threads or processes bring about: polled,
// and given up after a long time so that a failing test ends instead of
// hanging.
#pragma once

#include "platform/win32/kernel.h"

// A failing test gives up after this long instead of hanging.
constexpr DWORD GIVE_UP_MS = 10 * 60 * 1000;

// Whether pred() holds within GIVE_UP_MS one-millisecond sleeps; checked
// before each sleep.
template <typename Pred> bool Eventually(Pred pred) {
    for (DWORD waited = 0; !pred(); ++waited) {
        if (waited == GIVE_UP_MS)
            return false;
        Sleep(1);
    }
    return true;
}
