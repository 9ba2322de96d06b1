#include "engine/frame/framefont.h"

#include "engine/frame/frameint.h"

void IFrameTextConstruct(Frame *, Frame *) {}

void IFrameTextReleaseTies(Frame *) {}
