// The engine controls: includes every public header of the module.
#pragma once

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctltext.h"
