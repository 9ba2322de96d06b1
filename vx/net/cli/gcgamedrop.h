// Game-server messages the client does not act on. A message whose contents
// break what its handler relies on (an id it does not hold, a value out of
// range, a message out of order) changes nothing: the handler logs why and
// drops it, and the connection stays. So that a server repeating a broken
// message cannot flood the log, each message id is logged once (severity 2);
// later drops of that id are only counted.
//
// Client thread only.
#pragma once

#include "base/rtl/types.h"

// Ids tracked one by one; higher ids share the count of the last.
constexpr u32 GC_GAME_DROP_IDS = 1024;

// Drops message `id`: the formatted reason is logged at severity 2 the first
// time the id is dropped (the format follows LogMsg's conventions).
void GcGameDrop(u32 id, const char *format, ...);
// The receive handler of messages whose handling is still to come: logs
// their first arrival per id and drops them; returns 1.
u32 GcGameDropUnhandled(const void *msg, void *param);

// --- Tests only ------------------------------------------------------------------
// Times `id` was dropped since the reset.
u32 GcGameDropGetCount(u32 id);
// Forgets the counts and which ids were logged.
void GcGameDropTestReset();
