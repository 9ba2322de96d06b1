// The test peer's portal role.
#include "tools/vxpeer/peer_role.h"

void PeerServePortal(VxPeer::Impl *peer, int) {
    PeerLog(peer, "-- portal connect");
}

int PeerPortalSetting(const std::string &, std::istream &, PeerScenario *) {
    return 0;
}
