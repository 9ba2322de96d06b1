// The stand-in module "d3d9.dll": the program loads it with LoadLibrary and
// resolves Direct3DCreate9 from it.

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_object.h"
#include "platform/win32/module.h"

IDirect3D9 *Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION || D3d9ControlCreateFails())
        return nullptr;
    return new D3d9Object();
}

namespace {

const PlatformExport s_exports[] = {
    {"Direct3DCreate9", 0, PlatformExportAddress(&Direct3DCreate9)},
};

} // namespace

// Also reached by the test controls, which take the module away and back.
PlatformModule g_d3d9Module = {"d3d9.dll", s_exports, sizeof s_exports / sizeof s_exports[0], nullptr, 0};

static PlatformModuleRegistrar s_registrar(&g_d3d9Module);
