#include "engine/frame/frameplace.h"

#include "engine/frame/frameint.h"

void IFrameLayoutConstruct(Frame *) {}

void IFrameLayoutTeardown(Frame *) {}
