// Texture stages: operation properties, layer flag rules, and the planner that
// packs texture layers into passes of stage records.
//
// Layer 0 is combined with the frame buffer, each later layer with the result
// below it. The planner gathers runs of layers whose operations may share a
// pass (a load followed by one chainable op, or one commutative op), uses the
// first layer's op as the frame-buffer blend of a pass, and cuts a run into
// further passes when it does not fit the caller's stage capacity. It replans
// from layer 0 for every pass asked for, which keeps it free of state and
// allocation: layer lists are short.
#include "engine/gr/grstage.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"

namespace {

// Reversed op of ops 0..15 (GR_TEXOPS: none).
const u8 s_reversedOp[GR_TEXOP_FIRST_EFFECT] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_TEXOPS};

bool IsCommutative(u32 op) {
    return op == GR_TEXOP_ADD || op == GR_TEXOP_MODULATE;
}

bool IsChainable(u32 op) {
    return op == 3 || op == 4 || op == 6 || op == 13;
}

bool IsLoad(u32 op) {
    return op <= 2;
}

// Group bits: bit i is layer layerStart + i.
struct PlanBits {
    u32 texture;             // textures still to be placed
    u32 identity;            // identity layers still to be placed
    u32 argument;            // arguments still to be placed
    u32 nonCommutativeColor; // arguments that cannot merge into the group's op
};

struct PlanState {
    u32 layerCount;
    const u32 *texOp;
    const u32 *texFlags;
    u32 pass;
    const u32 *stageCount;
    DdiStageRecord *records; // null when only checking

    u32 currentPass;
    u32 currentStage;
    u32 layerStart;
    u32 count; // layers of the current group
    u32 loadOp;
    u32 loadReversedOp;
    u32 carry; // GR_TEXFLAG_PASS_BITS seen in the pass
    bool passBreak;
    bool refused; // a planning rule is broken (checking only)
    PlanBits bits;
};

// A broken planning rule: fatal when planning, a refusal when checking.
void Break(PlanState &state, const char *rule, int line) {
    if (state.records)
        AssertFail(rule, __FILE__, line);
    state.refused = true;
}

u32 LayerFlags(const PlanState &state, u32 layer) {
    return state.texFlags ? state.texFlags[layer] : 0;
}

u32 LowBitIndex(u32 bits) {
    ASSERT(bits);
    return (u32)__builtin_ctz(bits);
}

void GatherLayers(PlanState &state) {
    const u32 n = state.layerCount - state.layerStart;
    state.passBreak = false;
    state.bits = PlanBits{};
    state.count = 0;
    const u32 base = IsLoad(state.texOp[state.layerStart]) ? 1 : 0;
    const u32 referenceOp = base < n ? state.texOp[state.layerStart + base] : GR_TEXOPS;
    bool haveNonCommutative = false;
    // Group bits are 32 wide: a longer run continues in the next group.
    for (u32 i = 0; i < n && i < 32; ++i) {
        const u32 layer = state.layerStart + i;
        const u32 flags = LayerFlags(state, layer);
        const u32 op = state.texOp[layer];
        if (i > 0 && (flags & GR_TEXFLAG_NEW_PASS)) {
            state.passBreak = true;
            break;
        }
        const u32 argOp = IGrStageArgumentOp(flags);
        bool nonCommutative = false;
        if (argOp != GR_TEXOPS && !(base < n && argOp == referenceOp && IsChainable(argOp))) {
            if (haveNonCommutative || (i > 0 && IGrStageReversedOp(op) == GR_TEXOPS))
                break;
            haveNonCommutative = true;
            nonCommutative = true;
        }
        if (i > base && (op != referenceOp || !IsChainable(op) || (base == 0 && !IsCommutative(op))))
            break;
        const u32 bit = 1u << i;
        if (flags & GR_TEXFLAG_TEXTURE_IDENTITY) {
            if (argOp == GR_TEXOPS) {
                Break(state, "colorOp != GR_TEXOPS", __LINE__);
                return;
            }
            state.bits.identity |= bit;
        } else {
            state.bits.texture |= bit;
            if (argOp != GR_TEXOPS)
                state.bits.argument |= bit;
            if (nonCommutative)
                state.bits.nonCommutativeColor |= bit;
        }
        state.count = i + 1;
    }
}

void WriteStage(PlanState &state, u32 colorOp, u32 alphaOp, u32 layer, i32 texLayer) {
    const u32 flags = LayerFlags(state, layer);
    if (state.currentPass == state.pass && state.records) {
        DdiStageRecord &record = state.records[state.currentStage];
        record.colorOp = (i32)colorOp;
        record.alphaOp = (i32)alphaOp;
        record.texFlags = flags | state.carry;
        record.texLayer = texLayer;
        record.pixelProgram = -1;
    }
    state.currentStage++;
    state.carry |= flags & GR_TEXFLAG_PASS_BITS;
}

bool HasRoom(const PlanState &state) {
    return state.currentStage + 1 < state.stageCount[state.currentPass];
}

// A layer whose argument does not merge into the group's op goes first, so
// that its texture and argument combine in one stage before the rest.
bool PlaceNonCommutative(PlanState &state) {
    PlanBits &bits = state.bits;
    if (state.currentStage != 0 || !(bits.texture & bits.argument) || !HasRoom(state))
        return false;
    u32 chosen;
    if (bits.nonCommutativeColor) {
        if (bits.nonCommutativeColor != MathLowBitValue(bits.nonCommutativeColor)) {
            Break(state, "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)", __LINE__);
            return false;
        }
        if (!(bits.nonCommutativeColor & bits.texture)) {
            Break(state, "bits->nonCommutativeColor & bits->texture", __LINE__);
            return false;
        }
        chosen = bits.nonCommutativeColor;
    } else {
        chosen = MathLowBitValue(bits.texture & bits.argument);
    }
    const u32 index = LowBitIndex(chosen);
    const u32 layer = state.layerStart + index;
    if (index > 0 && IsLoad(state.texOp[state.layerStart])) {
        const u32 reversed = IGrStageReversedOp(state.texOp[layer]);
        if (reversed == GR_TEXOPS) {
            Break(state, "loadReversedOp != GR_TEXOPS", __LINE__);
            return false;
        }
        if (reversed > 15 && state.stageCount[state.currentPass] < 2)
            return false;
        state.loadReversedOp = reversed;
    }
    const u32 colorOp = IGrStageArgumentOp(LayerFlags(state, layer));
    const u32 alphaOp = CheckLoadOp(state.loadReversedOp) || CheckLoadOp(state.loadOp) ? colorOp : GR_TEXOP_CURRENT;
    WriteStage(state, colorOp, alphaOp, layer, (i32)layer);
    bits.texture &= ~chosen;
    bits.argument &= ~chosen;
    bits.nonCommutativeColor &= ~chosen;
    return true;
}

bool PlaceTexture(PlanState &state) {
    PlanBits &bits = state.bits;
    const u32 candidates = (bits.texture | bits.identity) & ~bits.nonCommutativeColor;
    if (!HasRoom(state) || !candidates)
        return false;
    const u32 chosen = MathLowBitValue(candidates);
    const u32 layer = state.layerStart + LowBitIndex(chosen);
    const bool identity = (bits.identity & chosen) != 0;
    u32 colorOp, alphaOp;
    if (state.currentStage == 0) {
        colorOp = GR_TEXOP_LOAD;
        alphaOp = CheckLoadOp(state.loadOp) ? GR_TEXOP_LOAD : GR_TEXOP_CURRENT;
    } else {
        colorOp = state.texOp[layer];
        if (colorOp == GR_TEXOP_LOAD)
            colorOp = state.loadReversedOp;
        if (!IsLoad(colorOp) && !(CheckLoadOp(colorOp) || state.currentStage != 1 ||
                                  state.loadReversedOp == GR_TEXOP_LOAD)) {
            Break(state, "CheckLoadOp(colorOp) || state->currentStage != 1 || state->loadReversedOp == GR_TEXOP_LOAD",
                  __LINE__);
            return false;
        }
        alphaOp = GR_TEXOP_CURRENT;
    }
    WriteStage(state, colorOp, alphaOp, layer, identity ? -1 : (i32)layer);
    if (identity)
        bits.identity &= ~chosen;
    else
        bits.texture &= ~chosen;
    return true;
}

// A stage of its own for an argument whose texture is already placed.
bool PlaceArgument(PlanState &state) {
    PlanBits &bits = state.bits;
    const u32 candidates = bits.argument & ~bits.nonCommutativeColor;
    if (!HasRoom(state) || (bits.texture & ~bits.nonCommutativeColor) || !candidates ||
        (state.loadReversedOp != GR_TEXOP_LOAD && state.currentStage == 1))
        return false;
    const u32 chosen = MathLowBitValue(candidates);
    const u32 layer = state.layerStart + LowBitIndex(chosen);
    const u32 layerFlags = LayerFlags(state, layer);
    u32 argOp = IGrStageArgumentOp(layerFlags);
    if (argOp == GR_TEXOPS) {
        if (!(layerFlags & GR_TEXFLAG_MODULATE_2X_ARG)) {
            Break(state, "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG", __LINE__);
            return false;
        }
        argOp = GR_TEXOP_MODULATE_2X;
    }
    u32 colorOp, alphaOp = GR_TEXOP_CURRENT;
    if (state.currentStage == 0) {
        colorOp = GR_TEXOP_LOAD;
        state.loadOp = argOp;
        if (CheckLoadOp(state.loadOp))
            alphaOp = colorOp;
    } else {
        colorOp = argOp;
    }
    WriteStage(state, colorOp, alphaOp, layer, -1);
    bits.identity &= ~chosen;
    bits.argument &= ~chosen;
    bits.nonCommutativeColor &= ~chosen;
    return true;
}

// The planner proper: plans up to pass `state.pass` and, when it reaches it,
// gives its record count in *count. Stops at the first broken rule when
// checking.
void Plan(PlanState &state, u32 *count, bool *last) {
    const u32 layerCount = state.layerCount;
    const u32 *texOp = state.texOp;
    const u32 *stageCount = state.stageCount;
    const u32 pass = state.pass;
    *last = false;

    while (state.layerStart < layerCount) {
        GatherLayers(state);
        if (state.refused)
            return;
        if (state.currentStage == 0)
            state.loadOp = texOp[state.layerStart];
        state.loadReversedOp = GR_TEXOP_LOAD;
        PlanBits &bits = state.bits;
        while (bits.texture | bits.identity | bits.argument | bits.nonCommutativeColor) {
            bool placed = PlaceNonCommutative(state);
            placed = (!state.refused && PlaceTexture(state)) || placed;
            placed = (!state.refused && PlaceArgument(state)) || placed;
            if (state.refused)
                return;

            const u32 left = bits.argument | bits.texture;
            const bool groupIsLast = state.layerStart + state.count == layerCount;
            bool endPass = state.currentStage + 1 >= stageCount[state.currentPass] ||
                           (bits.nonCommutativeColor && !(left & ~bits.nonCommutativeColor)) ||
                           (!IsLoad(state.loadOp) && (!IsCommutative(state.loadOp) || !left)) ||
                           (groupIsLast && !left) || (state.passBreak && !left) ||
                           (state.carry & GR_TEXFLAG_NEW_PASS);
            // Layer data no rule above covers must not hold the planner in
            // place: a round that places nothing ends the pass.
            endPass = endPass || !placed;
            if (!endPass)
                continue;

            if (state.currentPass == pass) {
                if (!(state.currentStage < stageCount[pass])) {
                    Break(state, "state.currentStage <= stageCount[state.currentPass]", __LINE__);
                    return;
                }
                if (state.records) {
                    DdiStageRecord &record = state.records[state.currentStage];
                    record.colorOp = (i32)state.loadOp;
                    record.alphaOp = (i32)GR_TEXOPS;
                    record.texFlags = state.carry & GR_TEXFLAG_PASS_BITS;
                    record.texLayer = -1;
                    record.pixelProgram = -1;
                }
                *count = state.currentStage + 1;
            }
            bits.identity &= ~1u;
            state.currentStage = 0;
            state.loadReversedOp = GR_TEXOP_LOAD;
            state.carry &= ~GR_TEXFLAG_NEW_PASS;
            state.passBreak = false;
            state.loadOp = texOp[state.layerStart + state.count - 1];
            *last = !(bits.argument | bits.texture) && groupIsLast;
            if (state.currentPass == pass)
                return;
            state.currentPass++;
            if (*last)
                break;
        }
        if (*last)
            break;
        state.layerStart += state.count;
    }
    // The layers ran out before the pass asked for: it has no records.
    *count = 0;
    *last = true;
}

// The first layer flag rule that `texFlags` break, as the assertion text;
// null when they obey them all.
const char *BrokenLayerFlagRule(u32 layerCount, const u32 *texFlags) {
    bool anyDxtl = false, anyConstant = false;
    for (u32 layer = 0; layer < layerCount; ++layer) {
        const u32 flags = texFlags[layer];
        if (!(!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)))
            return "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)";
        if (!(!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) ||
              (flags & GR_TEXFLAG_ARG_ALPHA_MASK)))
            return "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
                   "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)";
        if (!(!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (flags & GR_TEXFLAG_OP_ARG_MASK)))
            return "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || "
                   "(flags & GR_TEXFLAG_OP_ARG_MASK)";
        const u32 color = flags & GR_TEXFLAG_ARG_COLOR_MASK;
        if (!(!color || color == MathLowBitValue(color)))
            return "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == "
                   "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK))";
        const u32 alpha = flags & GR_TEXFLAG_ARG_ALPHA_MASK;
        if (!(!alpha || alpha == MathLowBitValue(alpha)))
            return "!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) || ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == "
                   "MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK))";
        if (!(!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)))
            return "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)";
        anyDxtl = anyDxtl || (flags & GR_TEXFLAG_DXTL);
        anyConstant = anyConstant || (flags & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT));
    }
    if (!(!anyDxtl || !anyConstant))
        return "!anyDxtl || !anyConstant";
    return nullptr;
}

} // namespace

u32 IGrStageReversedOp(u32 op) {
    return op < GR_TEXOP_FIRST_EFFECT ? s_reversedOp[op] : GR_TEXOPS;
}

bool CheckLoadOp(u32 op) {
    return op > 15 || IGrStageReversedOp(op) > 15 || op == 11 || op == 12;
}

u32 IGrStageArgumentOp(u32 texFlags) {
    if (texFlags & GR_TEXFLAG_ADD_ARG)
        return GR_TEXOP_ADD;
    if (texFlags & GR_TEXFLAG_DXTL)
        return GR_TEXOP_BLEND;
    if (texFlags & GR_TEXFLAG_MODULATE_ARG)
        return GR_TEXOP_MODULATE;
    if (texFlags & GR_TEXFLAG_MODULATE_2X_ARG)
        return GR_TEXOP_MODULATE_2X;
    return GR_TEXOPS;
}

void IGrStageCheckLayerFlags(u32 layerCount, const u32 *texFlags) {
    ASSERT(texFlags);
    if (const char *rule = BrokenLayerFlagRule(layerCount, texFlags))
        AssertFail(rule, __FILE__, __LINE__);
}

bool IGrStageCanPlanLayers(u32 layerCount, const u32 *texOp, const u32 *texFlags, u32 pass,
                           const u32 *stageCount) {
    if (!layerCount)
        return false;
    ASSERT(texOp && stageCount);
    if (texFlags && BrokenLayerFlagRule(layerCount, texFlags))
        return false;
    for (u32 layer = 0; layer < layerCount; ++layer) {
        if (texOp[layer] >= GR_TEXOP_FIRST_EFFECT)
            return false;
    }
    PlanState state{};
    state.layerCount = layerCount;
    state.texOp = texOp;
    state.texFlags = texFlags;
    state.pass = pass;
    state.stageCount = stageCount;
    u32 count;
    bool last;
    Plan(state, &count, &last);
    return !state.refused;
}

void IGrStagePlanPass(u32 layerCount, const u32 *texOp, const u32 *texFlags, u32 pass, u32 *stageCount,
                      DdiStageRecord *records, bool *last) {
    if (!layerCount)
        AssertFail("layerCount", __FILE__, __LINE__);
    ASSERT(texOp && stageCount && records && last);
    PlanState state{};
    state.layerCount = layerCount;
    state.texOp = texOp;
    state.texFlags = texFlags;
    state.pass = pass;
    state.stageCount = stageCount;
    state.records = records;
    Plan(state, &stageCount[pass], last);
}
