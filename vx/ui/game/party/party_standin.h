// Stand-ins of the party windows' contexts until those windows are built:
// the automated-tournament context (with the party sort order its window
// offers by default) and the observer context, otherwise empty. Each is
// created once with the game context, reset when it is invalidated and
// destroyed with it.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

void AtnContextCreate();
void AtnContextDestroy();
void AtnContextInvalidate();
bool AtnContextExists();
// The default party sort list: `*pairs` pairs {client value, stored value}.
void AtnContextGetDefaultList(const u32 **table, u32 *pairs);

void ObContextCreate();
void ObContextDestroy();
void ObContextInvalidate();
bool ObContextExists();

// The score box of the match over the mission status, until the match
// display is built: a labelled box of a fixed size, wider than tall.
int GmMatchScoreBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
