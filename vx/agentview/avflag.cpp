// Map flags (see avflag.h) and their part of the agent-view API.
#include "vx/agentview/avflag.h"

#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"

namespace {

// The model of each flag.
constexpr u32 AV_FLAG_MODELS[AV_FLAGS] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};
// A flag stands until it is moved or cleared, and its model is made at once
// without waiting for a preload.
constexpr float AV_FLAG_LIFE = std::numeric_limits<float>::infinity();
constexpr u32 AV_FLAG_GHOST_FLAGS = GHOST_FLAG_NO_PRELOAD;

CArray<AvGhost *> s_flagGhostArray;

// The ghost module ends a flag's ghost on its own: its entry empties.
void FlagOnGhostDestroyed(AvGhost *ghost) {
    u32 index = 0;
    const u32 count = s_flagGhostArray.Count();
    while (index != count && s_flagGhostArray[index] != ghost)
        ++index;
    if (index == count)
        AssertFail("index != count", __FILE__, __LINE__);
    s_flagGhostArray[index] = nullptr;
}

} // namespace

void AvFlagSet(u32 flag, const AgentPoint &point) {
    if (!(flag < AV_FLAGS))
        AssertFail("flag < AV_FLAGS", __FILE__, __LINE__);
    AvFlagClear(flag);
    if (!ManagerViewsShown())
        return;
    if (flag >= s_flagGhostArray.Count()) {
        const u32 old = s_flagGhostArray.Count();
        ArraySetCount(s_flagGhostArray, flag + 1);
        for (u32 i = old; i <= flag; ++i)
            s_flagGhostArray[i] = nullptr;
    }
    MathVec3 ground;
    AvMapGroundPoint(&ground, point.position, point.plane);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(AV_FLAG_MODELS[flag], name);
    s_flagGhostArray[flag] = AvGhostCreateFromFile(name, 0, AV_FLAG_LIFE, ground, AV_FLAG_GHOST_FLAGS);
    if (!s_flagGhostArray[flag])
        AssertFail("s_flagGhostArray[flag]", __FILE__, __LINE__);
    AvGhostSetDestroyCallback(s_flagGhostArray[flag], FlagOnGhostDestroyed);
}

void AvFlagClear(u32 flag) {
    if (flag >= s_flagGhostArray.Count() || !s_flagGhostArray[flag])
        return;
    AvGhostDestroy(s_flagGhostArray[flag]);
    s_flagGhostArray[flag] = nullptr;
}

void AvFlagShutdown() {
    ArrayClear(s_flagGhostArray);
}

AvGhost *AvFlagGetGhost(u32 flag) {
    return flag < s_flagGhostArray.Count() ? s_flagGhostArray[flag] : nullptr;
}

u32 AvFlagTableCount() {
    return s_flagGhostArray.Count();
}
