#include "engine/frame/frametip.h"

#include "engine/frame/frameint.h"

// Frames have no tooltips yet.

void IFrameTipConstruct(Frame *) {}

void IFrameTipReleaseTies(Frame *) {}
