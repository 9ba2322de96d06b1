#include "engine/frame/framerect.h"

#include "engine/frame/frameint.h"

void IFrameRectConstruct(Frame *) {}

void IFrameRectOnClassesReady(Frame *) {}

void IFrameRectTeardown(Frame *) {}
