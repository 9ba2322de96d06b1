#include "engine/frame/framecontent.h"

#include "engine/frame/frameint.h"

void FrameContentInit(Frame *) {}

void FrameContentCreateDim(Frame *) {}

void FrameContentOnStateChange(Frame *, u32, u32) {}

void FrameContentDestroy(Frame *) {}
