/*
 * Keeps the order in which visible frames are drawn and a flat command list made from it, and
 * plays that list to the graphics device. A walk of the frame tree gives each drawn frame a depth
 * key, a sort by that key makes the draw list, and a pass over it gathers the frames' content
 * models into batches under viewport commands. Both results live in one static state with a
 * validity flag each and are rebuilt only when asked for. The commands follow the draw list, so a
 * new draw list always discards them, while the commands alone can be dropped and gathered again
 * in the same order.
 */
#include "engine/frame/framecache.h"

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"

// ---------------------------------------------------------------------------
// The other parts of the frame record the cache reads

static u32 StateOf(const Frame *frame) {
    return frame->state.m_bits;
}
static i32 LayerOf(Frame *frame) {
    return IFrameGetLayer(frame);
}
static Frame *FirstInDepth(Frame *frame) {
    return IFrameGetRelative(frame, FRAME_RELATION_DEPTH_FIRST, nullptr);
}
static Frame *NextInDepth(Frame *frame, Frame *child) {
    return IFrameGetRelative(frame, FRAME_RELATION_DEPTH_NEXT, child);
}
static MathRect VisibleRectOf(Frame *frame) {
    return IFrameSnapRectOutward(frame->rect.m_visibleRect, FrameGetPixelSize());
}
static MathRect ClipRectOf(Frame *frame) {
    MathRect clip;
    IFrameGetClipRect(&clip, frame);
    return clip;
}

namespace {
constexpr u32 BATCH_SLOTS = 10; // at most one per content layer of a frame

// A run of content layers of one frame that share a clipping rectangle.
struct CachePass {
    u32 firstLayer;
    u32 lastLayer;
    bool visibleRect; // the frame's own visible rectangle, else its clip rectangle
    u32 command;
};

// The passes run in this order for each frame: layers 4 to 8 are confined to the visible
// rectangle, and the layers below and above them to the clip rectangle.
const CachePass s_passes[3] = {
    {0, 3, false, FRAME_CACHE_VIEWPORT_CLIP},
    {4, 8, true, FRAME_CACHE_VIEWPORT_VISIBLE},
    {9, 9, false, FRAME_CACHE_VIEWPORT_CLIP},
};

// A command's index points into models for a draw and into commandFrames for the other kinds, so
// these three lists are filled and emptied together.
struct CacheState {
    u32 frameCount = 0;
    CArray<Frame *> drawList;
    bool drawListValid = false;
    CArray<Frame *> popups;
    CArray<Frame *> overlays;
    CArray<u32> depthCounts; // scratch of the sort by depth
    CArray<Frame *> sorted;
    CArray<FrameCacheCommand> commands;
    bool commandsValid = false;
    CArray<Frame *> commandFrames;
    CArray<HGrModel> models; // every listed model holds one cached reference
    CArray<HGrModel> slots[BATCH_SLOTS];
};
} // namespace

static CacheState s_cache;

// Starts with the frame itself. Popups and overlays are walked as roots of their own, so the
// pruning that a hidden parent causes in Walk has to be checked here.
static bool HasNotDrawnAncestry(Frame *frame) {
    for (Frame *f = frame; f; f = IFrameGetParent(f))
        if (StateOf(f) & FRAME_STATE_NOT_VISIBLE)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Draw list

// Appends the drawn frames of f's subtree; returns the largest depth used,
// or -1 when f is not drawn.
static i64 Walk(Frame *f, u32 depth) {
    if (StateOf(f) & FRAME_STATE_NOT_VISIBLE)
        return -1;
    // A frame hidden with the interface is left out and keeps its old depth key, but its children
    // are still walked.
    if (!((StateOf(f) & FRAME_STATE_HIDE_WITH_UI) && !FrameIsUiShown())) {
        ArrayAdd(s_cache.drawList, f);
        f->cache.depthKey = depth;
    }
    i64 maxDepth = depth;
    u32 childDepth = depth + 1;
    Frame *prev = nullptr;
    for (Frame *child = FirstInDepth(f); child; child = NextInDepth(f, child)) {
        // Siblings on one layer share a depth and can be batched; a new layer starts above
        // everything used so far in this subtree. With f at 0, children A and B on one layer both
        // get 1; if A has a child at 2, a next sibling C on another layer gets 3.
        if (prev && LayerOf(child) != LayerOf(prev))
            childDepth = (u32)maxDepth + 1;
        prev = child;
        // These are drawn above the main tree: BuildDrawList walks them later from their own
        // lists.
        if (child->styles & (FRAME_STYLE_OVERLAY | FRAME_STYLE_POPUP))
            continue;
        i64 r = Walk(child, childDepth);
        if (r > maxDepth)
            maxDepth = r;
    }
    return maxDepth;
}

// Each frame starts one above the largest depth used so far, so a later entry lies wholly over the
// earlier ones: after a maximum of 4, the next one starts at 5.
static void WalkTopLevel(CArray<Frame *> &frames, i64 *maxDepth) {
    for (u32 i = 0; i < frames.m_count; ++i) {
        if (HasNotDrawnAncestry(frames.m_data[i]))
            continue;
        i64 r = Walk(frames.m_data[i], (u32)(*maxDepth + 1));
        if (r > *maxDepth)
            *maxDepth = r;
    }
}

static void BuildDrawList() {
    s_cache.drawList.m_count = 0;
    s_cache.popups.m_count = 0;
    s_cache.overlays.m_count = 0;
    IFrameCollectOverlays(s_cache.overlays);
    IFrameCollectPopups(s_cache.popups);

    // An undrawn root returns -1; taking that as 0 keeps the key count below at two or more.
    i64 maxDepth = Walk(FrameGetRoot(), 0);
    if (maxDepth < 0)
        maxDepth = 0;
    WalkTopLevel(s_cache.popups, &maxDepth);
    // Overlays by relation layer; equal layers keep their table order.
    CArray<Frame *> &o = s_cache.overlays;
    for (u32 i = 1; i < o.m_count; ++i) {
        Frame *f = o.m_data[i];
        u32 j = i;
        // The strict comparison stops at an equal layer, which is what keeps the sort stable.
        for (; j > 0 && LayerOf(o.m_data[j - 1]) > LayerOf(f); --j)
            o.m_data[j] = o.m_data[j - 1];
        o.m_data[j] = f;
    }
    WalkTopLevel(s_cache.overlays, &maxDepth);

    // Stable counting sort by depth key.
    const u32 keys = (u32)maxDepth + 2;
    ArraySetCount(s_cache.depthCounts, keys);
    memset(s_cache.depthCounts.m_data, 0, keys * sizeof(u32));
    // Counts go one place up so that the running sum turns into start positions. Depths 0, 1, 1, 2
    // give counts 0, 1, 2, 1 and starts 0, 1, 3, 4, so the frames of depth 1 take places 1 and 2.
    for (Frame *f : s_cache.drawList)
        ++s_cache.depthCounts.m_data[f->cache.depthKey + 1];
    for (u32 k = 1; k < keys; ++k)
        s_cache.depthCounts.m_data[k] += s_cache.depthCounts.m_data[k - 1];
    ArraySetCount(s_cache.sorted, s_cache.drawList.m_count);
    for (Frame *f : s_cache.drawList)
        s_cache.sorted.m_data[s_cache.depthCounts.m_data[f->cache.depthKey]++] = f;
    ArrayAssign(s_cache.drawList, s_cache.sorted.m_data, s_cache.sorted.m_count);
    s_cache.drawListValid = true;
}

// ---------------------------------------------------------------------------
// Command list

static void DropModels() {
    // Gives back the references Flush took, which must happen while the list still names the
    // models. The draw list stays as it is.
    if (s_cache.models.m_count)
        GrModelsCacheRelease(s_cache.models.m_count, s_cache.models.m_data);
    s_cache.models.m_count = 0;
    s_cache.commands.m_count = 0;
    s_cache.commandFrames.m_count = 0;
    s_cache.commandsValid = false;
}

// Turns each filled slot into one draw command, in slot order. With 5 models listed, slots of 3
// and 2 become the ranges 5..7 and 8..9. The references are taken through the list after the
// append, since growing it may move its storage.
static void Flush() {
    for (CArray<HGrModel> &slot : s_cache.slots) {
        if (!slot.m_count)
            continue;
        u32 first = ArrayAddRange(s_cache.models, slot.m_data, slot.m_count);
        ArrayAdd(s_cache.commands, FrameCacheCommand{FRAME_CACHE_DRAW_MODELS, first, slot.m_count});
        GrModelsCacheAddRef(slot.m_count, s_cache.models.m_data + first);
        slot.m_count = 0;
    }
}

static void AddFrameCommand(u32 kind, Frame *frame) {
    u32 index = ArrayAdd(s_cache.commandFrames, frame);
    ArrayAdd(s_cache.commands, FrameCacheCommand{kind, index, 0});
}

static MathRect PassRect(Frame *frame, const CachePass &pass) {
    return pass.visibleRect ? VisibleRectOf(frame) : ClipRectOf(frame);
}

// Appends to the lists, so they must be empty and the draw list valid on entry. Frames of one
// depth under one viewport share the slots: the first filled layer of all of them is drawn before
// the second.
static void BuildCommands() {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    MathRect previous = {0, 0, 0, 0};
    bool usable = false;
    bool first = true;
    u32 lastDepth = 0;
    for (Frame *frame : s_cache.drawList) {
        // Slots never mix depths, or a deeper frame's first layer would be drawn before a
        // shallower frame's second.
        if (!first && frame->cache.depthKey != lastDepth)
            Flush();
        first = false;
        lastDepth = frame->cache.depthKey;
        u32 slot = 0;
        bool cacheDraw = (frame->styles & FRAME_STYLE_VIEWPORT) != 0;
        bool nextFrame = false;
        for (const CachePass &pass : s_passes) {
            MathRect r = PassRect(frame, pass);
            // The rectangle is remembered even when it is unusable, so a later return to the
            // former one issues its viewport command again.
            if (r.x0 != previous.x0 || r.y0 != previous.y0 || r.x1 != previous.x1 || r.y1 != previous.y1) {
                previous = r;
                float x0 = r.x0 > 0 ? r.x0 : 0, x1 = r.x1 < screen.x ? r.x1 : screen.x;
                float y0 = r.y0 > 0 ? r.y0 : 0, y1 = r.y1 < screen.y ? r.y1 : screen.y;
                // Only the part on the screen counts: x from -5 to 10 is usable as 0 to 10, while
                // an empty or wholly outside rectangle skips the pass.
                usable = x0 < x1 && y0 < y1;
                if (usable) {
                    // Models gathered so far belong to the old viewport and must go out before the
                    // command that replaces it.
                    Flush();
                    AddFrameCommand(pass.command, frame);
                }
            }
            if (!usable)
                continue;
            // The message command is issued once per frame, and only when the visible rectangle is
            // usable.
            if (pass.visibleRect && cacheDraw) {
                AddFrameCommand(FRAME_CACHE_SEND_CACHE_DRAW, frame);
                cacheDraw = false;
            }
            for (u32 layer = pass.firstLayer; layer <= pass.lastLayer; ++layer) {
                if (layer == FRAME_LAYER_BACKGROUND) {
                    // The dimming covers what is drawn before the modal
                    // frame, never the frame itself: a draw of its own.
                    if (HGrModel dim = FrameContentGetDimQuad(frame)) {
                        Flush();
                        ArrayAdd(s_cache.slots[0], dim);
                        Flush();
                    }
                }
                CArray<HGrModel> &batch = s_cache.slots[slot];
                const u32 before = batch.m_count;
                if (!FrameContentGatherLayer(frame, layer, &batch)) {
                    // No more layers; a pending cache-draw still needs pass 1.
                    nextFrame = !cacheDraw;
                    break;
                }
                // Empty layers use up no slot: a frame with content only in layers 1 and 4 fills
                // slots 0 and 1. With ten layers the index stays within the array at every gather.
                if (batch.m_count != before)
                    ++slot;
            }
            if (nextFrame)
                break;
        }
    }
    // Models still in the slots were gathered under the last usable
    // viewport, which a skipped one after it did not replace: they are drawn.
    Flush();
    s_cache.commandsValid = true;
}

// ---------------------------------------------------------------------------
// Interface

void IFrameCacheConstruct(Frame *frame) {
    ++s_cache.frameCount;
    frame->cache.depthKey = 0;
    s_cache.drawListValid = false;
}

void IFrameCacheTeardown(Frame *frame) {
    (void)frame;
    if (!s_cache.frameCount)
        AssertFail("s_cacheCount", __FILE__, __LINE__);
    --s_cache.frameCount;
    s_cache.drawListValid = false;
    // The lists may name the frame: both are rebuilt before their next use.
    s_cache.drawList.m_count = 0;
    DropModels();
    // With the last frame gone, the working arrays are cleared too.
    if (!s_cache.frameCount) {
        ArrayClear(s_cache.drawList);
        ArrayClear(s_cache.models);
        ArrayClear(s_cache.commands);
        ArrayClear(s_cache.commandFrames);
        ArrayClear(s_cache.popups);
        ArrayClear(s_cache.overlays);
        ArrayClear(s_cache.depthCounts);
        ArrayClear(s_cache.sorted);
        for (CArray<HGrModel> &slot : s_cache.slots)
            ArrayClear(slot);
    }
}

void IFrameCacheOnStateChange(Frame *, u32 newState, u32 changed) {
    // The changed bits flipped back give the old state: new 5 with changed 4 was 1. A change that
    // leaves the frame as visible or as hidden as before keeps the draw list.
    const u32 oldState = newState ^ changed;
    if (((oldState & FRAME_STATE_NOT_VISIBLE) != 0) != ((newState & FRAME_STATE_NOT_VISIBLE) != 0))
        FrameCacheInvalidateDrawList();
}

// The old commands and their model references stay until the rebuild, since every reader checks
// this flag first.
void FrameCacheInvalidateDrawList() {
    s_cache.drawListValid = false;
    IFrameMouseRequestUpdate();
}

// The draw order survives, so the next use only gathers the models again.
void FrameCacheResetModels() {
    DropModels();
}

static void Validate() {
    // The models are dropped between the two builds because BuildCommands appends. The other
    // branch needs no drop: the commands become invalid through DropModels, which has already
    // emptied them.
    if (!s_cache.drawListValid) {
        BuildDrawList();
        DropModels();
        BuildCommands();
    } else if (!s_cache.commandsValid) {
        BuildCommands();
    }
}

Frame *const *FrameCacheGetDrawList(u32 *count) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    // Only the order is built here; the commands made for the old order are dropped and left for
    // Validate to build. The returned array holds until the next rebuild.
    if (!s_cache.drawListValid) {
        BuildDrawList();
        DropModels();
    }
    *count = s_cache.drawList.m_count;
    return s_cache.drawList.m_data;
}

u32 FrameCacheGetDepth(Frame *frame) {
    if (!s_cache.drawListValid) {
        BuildDrawList();
        DropModels();
    }
    // For a frame that is not in the draw list this is the key of an earlier list, or 0 if it was
    // never drawn.
    return frame->cache.depthKey;
}

// The frames and models outputs may be null, the count may not. The pointers lead into the cache's
// own arrays and go stale when the lists are dropped or rebuilt.
const FrameCacheCommand *FrameCacheGetCommands(u32 *count, Frame *const **frames, const HGrModel **models) {
    Validate();
    *count = s_cache.commands.m_count;
    if (frames)
        *frames = s_cache.commandFrames.m_data;
    if (models)
        *models = s_cache.models.m_data;
    return s_cache.commands.m_data;
}

// Converts to fractions of the screen, cut to 0..1: on a width of 800, x from -80 to 400 becomes 0
// to 0.5. A zero-sized result still passes; one starting at 1.25 fails, as its end is cut to 1.
static bool ScaleViewport(const MathRect &r, const MathVec2 &screen, GrViewport *viewport) {
    viewport->x0 = r.x0 / screen.x;
    viewport->y0 = r.y0 / screen.y;
    viewport->x1 = r.x1 / screen.x;
    viewport->y1 = r.y1 / screen.y;
    if (viewport->x0 < 0)
        viewport->x0 = 0;
    if (viewport->y0 < 0)
        viewport->y0 = 0;
    if (viewport->x1 > 1)
        viewport->x1 = 1;
    if (viewport->y1 > 1)
        viewport->y1 = 1;
    return viewport->x1 >= viewport->x0 && viewport->y1 >= viewport->y0;
}

void FrameCacheRender(float seconds) {
    Validate();
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // Follows the viewport last set, so that a cache-draw handler is told the area it draws in.
    GrViewport current = {0, 0, 1, 1};
    for (u32 i = 0; i < s_cache.commands.m_count; ++i) {
        const FrameCacheCommand cmd = s_cache.commands.m_data[i];
        switch (cmd.kind) {
        case FRAME_CACHE_DRAW_MODELS:
            GrDeviceDrawModels(nullptr, cmd.count, s_cache.models.m_data + cmd.index, 1);
            break;
        case FRAME_CACHE_SEND_CACHE_DRAW: {
            Frame *frame = s_cache.commandFrames[cmd.index];
            if (StateOf(frame) & FRAME_STATE_NO_CACHE_DRAW)
                break;
            FrameMsgCacheDraw draw = {seconds, {current.x0, current.y0, current.x1, current.y1}};
            IFrameSendMessage(frame, FRAME_MSG_CACHE_DRAW, &draw, nullptr);
            // The handler may have changed frames or content: the lists are
            // rebuilt on the next drawn frame, and this one stops here.
            if (!s_cache.drawListValid || !s_cache.commandsValid)
                i = s_cache.commands.m_count;
            break;
        }
        case FRAME_CACHE_VIEWPORT_VISIBLE:
        case FRAME_CACHE_VIEWPORT_CLIP: {
            Frame *frame = s_cache.commandFrames[cmd.index];
            const bool visible = cmd.kind == FRAME_CACHE_VIEWPORT_VISIBLE;
            // The rectangle is read afresh from the frame, so it may differ from the one the
            // command was built for. If it no longer gives a valid viewport, the previous one
            // stays in force.
            MathRect r = visible ? VisibleRectOf(frame) : ClipRectOf(frame);
            GrViewport viewport;
            if (ScaleViewport(r, screen, &viewport)) {
                GrDeviceSetViewport(nullptr, viewport);
                current = viewport;
            } else {
                LogMsg(1,
                       visible ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                               : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                       (double)viewport.x0, (double)viewport.y0, (double)viewport.x1, (double)viewport.y1);
            }
            break;
        }
        default:
            ASSERT_NO_VALID_CASE(cmd.kind);
        }
    }
    // Whatever is drawn next starts with the full screen again, also after a handler has cut the
    // loop short.
    GrDeviceSetViewport(nullptr, GrViewport{0, 0, 1, 1});
}
