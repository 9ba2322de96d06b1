#include "engine/frame/framenc.h"

#include "engine/frame/frameint.h"

// Frames have no titles or hot-key texts yet.

void IFrameNonClientConstruct(Frame *) {}

void IFrameNonClientTeardown(Frame *) {}

void IFrameNonClientRedecodeAll() {}
