// Loading the map the game server names (see missioncli.h).
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/uigame.h"

float MissionCliHeadingAngle(u32 heading) {
    return (float)heading * (2 * 3.1415927f) / 255;
}

void MissionCliLoadMap(u32 mapFileId, u32 mapId, u32 mapKind, const float position[2], u32 heading, u32 mapValue,
                       u32 reportLoaded) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS + 1] = {};
    FormatArchiveFileId(mapFileId, name);
    u32 started = 0;
    UiMapFileReady ready = {};
    ready.mapFile = (unsigned_ptr)name;
    ready.mapId = mapId;
    ready.flag = mapKind;
    ready.start[0] = position[0];
    ready.start[1] = position[1];
    ready.startHeading = MissionCliHeadingAngle(heading);
    ready.connectFlags = mapValue;
    ready.mapOut = &started;
    FrameBroadcast(UI_MSG_MAP_FILE_READY, &ready, nullptr);
    if (!started) {
        // The map's file may be damaged: the ids that share its archive
        // entry go, so that they are fetched anew.
        LogMsg(2, "MissionCliLoadMap (map %u, file %u): The map did not load", mapId, mapFileId);
        // Without a data archive, or with the file not in it, nothing is
        // there to delete.
        u32 lowest = 0, highest = 0;
        if (mapFileId && FileExists(nullptr, mapFileId, 0) &&
            FileGetLinkRange(nullptr, mapFileId, &lowest, &highest)) {
            if (lowest)
                FileDelete(nullptr, lowest);
            if (highest)
                FileDelete(nullptr, highest);
        }
        MissionCliSendMapLoadFailed();
        return;
    }
    if (reportLoaded)
        MissionCliSendMapLoaded();
}
