// Stand-in of the network client's life cycle.
#include "vx/net/cli/netclient_standin.h"

#include <atomic>

#include "base/rtl/calltrace.h"
#include "base/rtl/str.h"

namespace {

std::atomic<u32> s_initResult{1};
std::atomic<u32> s_port;
char16_t s_authServer[260];

} // namespace

u32 NetClientInit(u32 port) {
    CallTraceNote("NetClientInit");
    s_port.store(port);
    return s_initResult.load();
}

void NetClientShutdown() {
    CallTraceNote("NetClientShutdown");
}

void NetClientSetAuthServer(const char16_t *text) {
    CallTraceNote("NetClientSetAuthServer");
    StrCopy(s_authServer, text, arrsize(s_authServer));
}

void NetClientStandinSetInitResult(u32 result) {
    s_initResult.store(result);
}

const char16_t *NetClientStandinGetAuthServer() {
    return s_authServer;
}

u32 NetClientStandinGetPort() {
    return s_port.load();
}
