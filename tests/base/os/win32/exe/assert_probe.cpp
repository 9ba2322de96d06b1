// Helper program of the assertion tests. Its own static initialiser fails
// when VX_PROBE_STATIC_ASSERT is set; the platform's fault switch
// (VX_PLATFORM_FAULTS) makes the operating-system layer's initialisers fail.
// Reaching main prints "main reached".
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ProbeInit {
    ProbeInit() {
        bool probeStaticOk = !getenv("VX_PROBE_STATIC_ASSERT");
        ASSERT(probeStaticOk);
    }
};

ProbeInit s_probeInit VX_INIT_PRIORITY(VX_INIT_CLIENT);

} // namespace

int main() {
    puts("main reached");
    return 0;
}
