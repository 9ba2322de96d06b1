// Stand-in of the help guide's context until the help guide is built:
// created once with the game context, reset when it is invalidated and
// destroyed with it; it holds nothing yet.
#pragma once

#include "base/rtl/types.h"

void HelpGuideCreate();
void HelpGuideDestroy();
void HelpGuideInvalidate();
bool HelpGuideExists();
// Registers the help-guide entry of a map (noted in the call trace) and
// returns its number, the count of registrations so far.
u32 HelpGuideGetMissionEntry(u32 mapId, u32 mapKind);

