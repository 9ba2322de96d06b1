#include "engine/frame/framecache.h"

#include "engine/frame/frameint.h"

void IFrameCacheConstruct(Frame *) {}

void IFrameCacheOnStateChange(Frame *, u32, u32) {}

void IFrameCacheTeardown(Frame *) {}
