// The render cache: every drawn frame in drawing order with a depth key (the
// draw list), and the commands that draw their content layers (viewport
// changes, cache-draw messages and batched model draws), both kept between
// drawn frames and rebuilt only when frames or their content change.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/grmodel.h"

struct Frame;

// The cache part of the frame record.
struct FrameCachePart {
    u32 depthKey = 0; // written when the draw list is built
};

// One replayed command.
struct FrameCacheCommand {
    u32 kind;  // FRAME_CACHE_*
    u32 index; // first model in the model list, or command-frame index
    u32 count; // models drawn (kind 0)
};
static_assert(sizeof(FrameCacheCommand) == 12);

enum : u32 {
    FRAME_CACHE_DRAW_MODELS = 0,
    FRAME_CACHE_SEND_CACHE_DRAW = 1,
    FRAME_CACHE_VIEWPORT_VISIBLE = 2,
    FRAME_CACHE_VIEWPORT_CLIP = 3,
};

// Part hooks: every frame counts itself; creation, destruction and a flip
// of drawability make the draw list out of date.
void IFrameCacheConstruct(Frame *frame);
void IFrameCacheOnStateChange(Frame *frame, u32 newState, u32 changed);
void IFrameCacheTeardown(Frame *frame);

// Rebuilds what is out of date and replays the commands; once per drawn frame.

void FrameCacheRender(float seconds);
// The drawn frames in drawing order (the last ones are the top-most).
Frame *const *FrameCacheGetDrawList(u32 *count);
u32 FrameCacheGetDepth(Frame *frame);
// Frames appeared, went, changed drawability or tree order.
void FrameCacheInvalidateDrawList();
// Content models were added or released: the command list is rebuilt.
void FrameCacheResetModels();

// The command list as it stands (for the render pass's users and tests);
// built first when it is out of date.
const FrameCacheCommand *FrameCacheGetCommands(u32 *count, Frame *const **frames, const HGrModel **models);
