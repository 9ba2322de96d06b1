// Stand-in of the network client's life cycle.
#include "vx/net/cli/netclient_standin.h"

#include <atomic>

#include "base/rtl/calltrace.h"

namespace {

// Keeps a settable start result and the last port in atomics: NetClientInit stores the port and
// returns the result, which is 1 until a test changes it.
std::atomic<u32> s_initResult{1};
std::atomic<u32> s_port;

} // namespace

u32 NetClientInit(u32 port) {
    CallTraceNote("NetClientInit");
    s_port.store(port);
    return s_initResult.load();
}

void NetClientShutdown() {
    CallTraceNote("NetClientShutdown");
}

void NetClientStandinSetInitResult(u32 result) {
    s_initResult.store(result);
}

u32 NetClientStandinGetPort() {
    return s_port.load();
}
