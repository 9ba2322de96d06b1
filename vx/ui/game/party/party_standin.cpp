// Stand-ins of the party windows' contexts (see party_standin.h).
#include "vx/ui/game/party/party_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/ui/uistandin.h"

namespace {

bool s_atn;
bool s_ob;
// {client value, stored value}: the second and third choices are stored
// swapped, so that both forms stay distinct.
const u32 s_partySort[][2] = {{0, 0}, {1, 2}, {2, 1}};

} // namespace

void AtnContextCreate() {
    if (s_atn)
        AssertFail("!s_context", __FILE__, __LINE__);
    s_atn = true;
}

void AtnContextDestroy() {
    s_atn = false;
}

void AtnContextInvalidate() {
}

bool AtnContextExists() {
    return s_atn;
}

void AtnContextGetDefaultList(const u32 **table, u32 *pairs) {
    *table = &s_partySort[0][0];
    *pairs = arrsize(s_partySort);
}

void ObContextCreate() {
    if (s_ob)
        AssertFail("!s_context", __FILE__, __LINE__);
    s_ob = true;
}

void ObContextDestroy() {
    s_ob = false;
}

void ObContextInvalidate() {
}

bool ObContextExists() {
    return s_ob;
}

int GmMatchScoreBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_MEASURE) {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = 160;
        measure.size[1] = 24;
        return 1;
    }
    return UiStandinPanelProc(hdr, msg, out, "ScoreBox");
}
