// The frame system: the tree of user-interface frames with their classes,
// messages, lifecycle, layout, content and drawing. Includes every public
// header of the module.
#pragma once

#include "engine/frame/framecache.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framemsg.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/frame/frametimer.h"
#include "engine/frame/frametip.h"
