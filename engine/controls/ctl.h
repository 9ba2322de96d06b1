// The engine controls: includes every public header of the module.
#pragma once

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctlmarkup.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctleditml.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctlautocomplete.h"
