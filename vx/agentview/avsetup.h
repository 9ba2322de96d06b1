// The agent views' module statics: every unit of the agent views keeps its
// state in file-level statics (arrays, lists, hash tables, record pools,
// small tables). They are built before the program's main function, unit by
// unit in a fixed order, so that AvInit finds them empty and ready; the
// model system learns the views' sequence fallbacks then, before any model
// plays a sequence. At process exit, after AvShutdown has emptied them,
// the units are torn down in the reverse order; a unit that still holds
// what the views filled fails its assertion there.
#pragma once

#include "base/rtl/types.h"

// --- Tests only ----------------------------------------------------------------
// The units in the order they were built.
u32 AvSetupUnitCount();
const char *AvSetupUnitName(u32 index);
// Hears each unit's name as it is torn down at exit; null stops.
using AvSetupExitObserver = void (*)(const char *unit);
void AvSetupObserveExit(AvSetupExitObserver observer);
