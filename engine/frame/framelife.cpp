#include "engine/frame/framelife.h"

#include "engine/frame/frameint.h"

void IFrameStateConstruct(Frame *) {}

void IFrameStateOnClassesReady(Frame *) {}
