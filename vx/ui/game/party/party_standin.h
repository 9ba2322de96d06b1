// Stand-ins of the party windows' contexts until those windows are built:
// the automated-tournament context (with the party sort order its window
// offers by default) and the observer context, otherwise empty. Each is
// created once with the game context, reset when it is invalidated and
// destroyed with it.
#pragma once

#include "base/rtl/types.h"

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
