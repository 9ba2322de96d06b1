// Stand-ins of the help guide's and the person notifications' contexts until
// those windows are built: each created once with the game context, reset
// when it is invalidated and destroyed with it; they hold nothing yet.
#pragma once

#include "base/rtl/types.h"

void HelpGuideCreate();
void HelpGuideDestroy();
void HelpGuideInvalidate();
bool HelpGuideExists();
// Registers the help-guide entry of a map (noted in the call trace) and
// returns its number, the count of registrations so far.
u32 HelpGuideGetMissionEntry(u32 mapId, u32 mapKind);

void PersonCreate();
void PersonDestroy();
void PersonInvalidate();
bool PersonExists();
