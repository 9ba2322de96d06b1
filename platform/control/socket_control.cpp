// Test controls of the Windows Sockets stand-in.
#include "platform/control/socket_control.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex s_holdLock;
std::condition_variable s_holdReleased;
bool s_hold;
unsigned s_held;

} // namespace

void PlatformLookupHold(bool hold) {
    std::lock_guard<std::mutex> guard(s_holdLock);
    s_hold = hold;
    if (!hold)
        s_holdReleased.notify_all();
}

unsigned PlatformLookupHeldCount() {
    std::lock_guard<std::mutex> guard(s_holdLock);
    return s_held;
}

void PlatformLookupWaitReleased() {
    std::unique_lock<std::mutex> guard(s_holdLock);
    ++s_held;
    s_holdReleased.wait(guard, [] { return !s_hold; });
    --s_held;
}
