// Stand-in of the character doll (see charcreate_standin.h).
#include "vx/ui/game/charcreate/charcreate_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameclass.h"

// Notes messages 70, 71 and 82 in the call trace with the frame's control code, or -1 when the
// header carries no frame, then hands each message, noted or not, to the base procedure and
// returns its result.
int CrDollStandinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    char line[64];
    line[0] = 0;
    const i32 code = hdr.frameId ? FrameGetControlCode(hdr.frameId) : -1;
    switch (hdr.msgId) {
    case 70:
        std::snprintf(line, sizeof(line), "Doll %d delay", code);
        break;
    case 71:
        std::snprintf(line, sizeof(line), "Doll %d appearance %x", code, FrameMsgValue(msg));
        break;
    case 82: {
        const u32 *pose = (const u32 *)msg;
        std::snprintf(line, sizeof(line), "Doll %d pose %u %u", code, pose[0], pose[1]);
        break;
    }
    default:
        break;
    }
    // The text stays empty for other messages, so they leave no line in the trace.
    if (line[0])
        CallTraceNote(line);
    return FrameCallBaseProc(hdr, msg, out);
}
