// Stand-ins of the game view and of the game UI's services until they are
// built: the game view "GmView" (game-frame child 6) draws the current map
// (MapUpdate, MapRender) from a camera circling the map's first start point,
// does the per-frame work the root frame hands it while it is shown
// (the agents' time step, downloads, text, the message queue's flush
// interval), and otherwise
// notes what it is asked under a label in the screen's bottom band, as the
// account screens' stand-ins do (vx/ui/account/act_standin.h). The label
// names the controlled character and its shown position, renewed every
// frame. The skill icon cache counts its references.
#pragma once

#include "engine/frame/frame.h"

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Loads the icons of `count` skills ahead of their use.
void GmApiPreloadSkillIcons(u32 count, const u32 *skillIds);

namespace Controls::SkillImage {
void CacheAddRef();
void CacheRelease();
void CacheTrim();
} // namespace Controls::SkillImage

// --- Tests only ----------------------------------------------------------------
u32 GmStandinGetSkillCacheRefs();
// The game view's label as last built.
const char16_t *GmStandinGetLabel();
