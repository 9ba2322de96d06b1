// The device check for builds without the renderer: a device is valid while
// its handle names a live device object. The renderer's own definition
// replaces this one wherever the renderer is linked in.
#include "engine/event/eventgr.h"

__attribute__((weak)) bool GrDeviceValidate(HGrDevice device) {
    return HandleFind(device, HandleMakeKey("grdv")) != nullptr;
}
