// Built-in material variants: the translucent materials of key 1, the dark
// materials of key 2, and the pixel-shader materials with the passes that
// stand in for them on devices without pixel shaders. Every fixed-function
// construction is offered to the device first; one it rejects is released
// and the next construction is tried.
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grprogram.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlmtls.h"

namespace {

// The lit-colour op: doubled at a non-zero effects level.
u32 LightOp() {
    return ModelGetEffectsLevel() ? 14 : 13;
}

// The material, or null when the device rejects it.
HGrMaterial Validated(HGrMaterial material) {
    // A null material passes straight through, and without a device nothing is checked. The
    // rejected handle is released here, so callers must not release it again.
    if (material && GrDeviceIsCreated() && !GrDeviceValidateMaterial(nullptr, material)) {
        HandleRelease(material);
        return nullptr;
    }
    return material;
}

// Stages of a pass construction, added one after the other.
struct Passes {
    u32 passCount = 0;
    // The constructions below need at most three passes and five stages, which these fixed arrays
    // hold. Entries stay uninitialised until Pass or Stage fills them.
    u32 bufferOps[4];
    u32 stageCounts[4];
    u32 stages = 0;
    u32 args[8];
    HGrTexture textures[8];
    u32 colorOps[8];
    u32 alphaOps[8];
    u32 flags[8];
    i32 sources[8];
    i32 transforms[8];

    // Opens a pass that the following Stage calls count towards; a Stage before the first Pass
    // would have no count to raise, hence its assertion.
    void Pass(u32 bufferOp) {
        bufferOps[passCount] = bufferOp;
        stageCounts[passCount++] = 0;
    }
    void Stage(HGrTexture texture, u32 arg, u32 colorOp, u32 alphaOp, u32 layerFlags, i32 source, i32 transform) {
        ASSERT(passCount && stages < 8);
        textures[stages] = texture;
        args[stages] = arg;
        colorOps[stages] = colorOp;
        alphaOps[stages] = alphaOp;
        flags[stages] = layerFlags;
        sources[stages] = source;
        transforms[stages] = transform;
        ++stages;
        ++stageCounts[passCount - 1];
    }
    // The renderer makes a pass material only of stages that read the
    // texture-coordinate sets from set 0 on without a gap. The sets come from
    // the model file's layers, and a construction that leaves a layer out
    // can open a gap even where the material's own layers have none.
    bool SetsWithoutGap() const {
        u32 used = 0;
        for (u32 s = 0; s < stages; ++s) {
            // A negative source reads no coordinate set, so it can neither open nor close a gap.
            if (sources[s] < 0)
                continue;
            if (sources[s] >= 32)
                return false;
            used |= 1u << sources[s];
        }
        // Sets 0 and 1 give used = 3, and 3 & 4 is 0: no gap. Set 1 alone gives 2, and 2 & 3 is 2:
        // a gap. No sets at all also passes.
        return !(used & (used + 1));
    }
    // The material, or null when the renderer would refuse the stages or the
    // device rejects them; the caller then tries its next construction.
    HGrMaterial Create(u32 materialFlags, u32 sortOrder) const {
        if (!SetsWithoutGap()) {
            LogMsg(1, "Model: material passes would read texture coordinate sets with a gap; another form is used");
            return nullptr;
        }
        return Validated(GrMaterialCreateFromPasses(passCount, bufferOps, stageCounts, stages, args, textures,
                                                    colorOps, alphaOps, flags, sources, transforms, materialFlags,
                                                    sortOrder));
    }
};

bool IsGlowLayer(u32 layerFlags) {
    // Both bits are required; either one alone does not count.
    return (layerFlags & 0x22) == 0x22;
}

// Only the textures and material flags are handed on. The layers' ops, flags, sources and
// transforms do not reach a material made this way.
HGrMaterial FromBuiltinFile(u32 file, u32 textureCount, const HGrTexture *textures, u32 materialFlags) {
    u32 bytes = 0;
    const u8 *data = ModelMtlBuiltinFile(file, &bytes);
    return GrMaterialCreateFromData(bytes, data, textureCount, textures, 0, nullptr, materialFlags);
}

} // namespace

u32 ModelMtlDeviceCaps() {
    // With 0, ModelMtlCreateShader takes neither pixel-shader branch and goes straight to the
    // passes.
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

u32 ModelMtlFadeSortOrder(u32 sortOrder, u32 firstOp) {
    // An order that is already translucent moves on to 15, as do first ops 1, 2, 7 and 8. An
    // opaque record with first op 0 or 3 gets GR_SORT_TRANSLUCENT.
    if (sortOrder == GR_SORT_TRANSLUCENT || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8)
        return 15;
    return GR_SORT_TRANSLUCENT;
}

// Tries the device program, or else a built-in file, and falls back to fixed-function passes
// whenever the layer count does not fit or the creation returns null. The effect arguments matter
// only to the passes.
HGrMaterial ModelMtlCreateShader(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder, u32 effectFlags,
                                 bool hasEffect, u32 special) {
    const u32 caps = ModelMtlDeviceCaps();
    const bool opaqueOrder = sortOrder == GR_SORT_OPAQUE && special == 0;
    if ((caps & MODEL_CAPS_PIXEL_SHADERS) && (caps & MODEL_CAPS_PROGRAMS)) {
        if (l.count == 2) {
            const HGrMaterialProgram program = ModelMtlGlowProgram();
            const u32 textureCount = 2, frameBlend = opaqueOrder ? 0 : 7;
            if (HGrMaterial made = GrMaterialCreateFromProgram(1, &program, nullptr, &textureCount, l.textures,
                                                               l.flags, l.sources, l.transforms, &frameBlend,
                                                               materialFlags | 0x1800000, sortOrder))
                return made;
        }
    } else if (caps & MODEL_CAPS_PIXEL_SHADERS) {
        const bool doubled = ModelGetEffectsLevel() != 0;
        HGrMaterial made = nullptr;
        // The level picks the file within each pair, the order picks the pair. Three layers have a
        // file only when the last op is 14 and the level is non-zero; otherwise made stays null.
        if (opaqueOrder && l.count == 2)
            made = FromBuiltinFile(doubled ? MODEL_MTL_FILE_B : MODEL_MTL_FILE_A, 2, l.textures, materialFlags);
        else if (l.count == 2)
            made = FromBuiltinFile(doubled ? MODEL_MTL_FILE_D : MODEL_MTL_FILE_C, 2, l.textures, materialFlags);
        else if (l.count == 3 && l.ops[2] == 14 && doubled)
            made = FromBuiltinFile(MODEL_MTL_FILE_E, 3, l.textures, materialFlags);
        if (made)
            return made;
    }
    return ModelMtlCreateShaderPasses(l, materialFlags, sortOrder, effectFlags, hasEffect, special);
}

HGrMaterial ModelMtlCreateShaderPasses(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder,
                                       u32 effectFlags, bool hasEffect, u32 special) {
    // Every form below reads layer 1, so a single layer cannot be built here.
    if (l.count <= 1)
        return nullptr;
    const u32 blend = sortOrder == GR_SORT_OPAQUE && special == 0 ? 0 : 7;
    // The glow stage goes to the last layer drawn: layer 2 of three, or layer 3 of four or more.
    const bool glow = hasEffect && (effectFlags & 1);
    const u32 c = LightOp();
    auto bufferOp = [&](u32 i) { return l.ops[i] == 3 ? 4u : l.ops[i]; };
    auto alphaOp = [&](u32 i) { return l.ops[i] != 7 ? 16u : 21u; };
    Passes p;
    // Layer 0 is left out of all these passes. If it alone read set 0 and layer 1 reads set 1,
    // Create finds a gap and returns null.
    if (l.count == 2) {
        p.Pass(blend);
        p.Stage(l.textures[1], 0x603, 14, 14, l.flags[1], l.sources[1], l.transforms[1]);
        return p.Create(materialFlags, sortOrder);
    }
    p.Pass(blend);
    p.Stage(l.textures[1], 0xC03, c, 14, l.flags[1], l.sources[1], l.transforms[1]);
    p.Pass(bufferOp(2));
    if (l.count == 3)
        p.Stage(l.textures[2], glow ? 0x303 : 0x003, glow ? 13 : 0, alphaOp(2), l.flags[2] | 0x80000, l.sources[2],
                l.transforms[2]);
    else
        p.Stage(l.textures[2], 0x003, 0, alphaOp(2), l.flags[2] | 0x80000, l.sources[2], l.transforms[2]);
    // Layer 1 is repeated as the second stage of each later pass.
    p.Stage(l.textures[1], 0x002, 16, 14, l.flags[1] | 0x80000, l.sources[1], l.transforms[1]);
    // Layers from index 4 on add no pass.
    if (l.count >= 4) {
        p.Pass(bufferOp(3));
        p.Stage(l.textures[3], glow ? 0x303 : 0x003, glow ? 13 : 0, alphaOp(3), l.flags[3] | 0x80000,
                l.sources[3], l.transforms[3]);
        p.Stage(l.textures[1], 0x002, 16, 14, l.flags[1] | 0x80000, l.sources[1], l.transforms[1]);
    }
    return p.Create(materialFlags, sortOrder);
}

HGrMaterial ModelMtlCreateFadePass(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder) {
    if (!l.count || l.count > 4)
        return nullptr;
    const u32 first = l.ops[0];
    if (!(first == 0 || first == 1 || first == 2 || first == 7 || first == 8))
        return nullptr;
    bool glow = false;
    // This runs before any stage is added because a glow bit on a later layer changes the
    // arguments and colour op of stage 0.
    for (u32 i = 0; i < l.count; ++i) {
        if (i && l.ops[i] != 13 && l.ops[i] != 14)
            return nullptr;
        glow = glow || IsGlowLayer(l.flags[i]);
    }
    Passes p;
    p.Pass(7);
    // With glow and first op 0 the argument is 0x601 | 0x020 = 0x621; without glow and with first
    // op 1 it is 0x201 | 0x002 = 0x203.
    p.Stage(l.textures[0], (glow ? 0x601u : 0x201u) | (first ? 0x002u : 0x020u), glow ? LightOp() : 0, 13,
            l.flags[0] & ~0x4007Bu, l.sources[0], l.transforms[0]);
    for (u32 i = 1; i < l.count; ++i) {
        // Such a layer counted towards glow above but gets no stage. Dropping it can open a gap:
        // sets 0, 1 and 2 without the middle one give used = 5, which Create refuses.
        if ((l.flags[i] & 0x200022) == 0x200022)
            continue;
        p.Stage(l.textures[i], 0x001, l.ops[i], 16, l.flags[i] & ~0x4007Bu, l.sources[i], l.transforms[i]);
    }
    return p.Create(materialFlags, ModelMtlFadeSortOrder(sortOrder, first));
}

HGrMaterial ModelMtlCreateFadeOp3(const ModelMtlLayers &l, u32 materialFlags, u32 sortOrder) {
    if (!l.count)
        return nullptr;
    // Sized for a full record without the extra layer ModelMtlLayerArrays has room for, so l must
    // not exceed MDLEXP_MAX_MTL_SHADERS layers. The copies leave the caller's arrays unchanged for
    // its next attempt.
    u32 ops[MDLEXP_MAX_MTL_SHADERS], flags[MDLEXP_MAX_MTL_SHADERS];
    for (u32 i = 0; i < l.count; ++i) {
        // One layer with another op, or with any of the three low flag bits, rules out the whole
        // construction.
        if (l.ops[i] != 3 || (l.flags[i] & 0x7))
            return nullptr;
        ops[i] = 4;
        flags[i] = l.flags[i] | 0x12;
    }
    return GrMaterialCreate(l.count, l.textures, ops, flags, l.sources, l.transforms, materialFlags,
                            ModelMtlFadeSortOrder(sortOrder, 3));
}

HGrMaterial ModelMtlBuildTranslucent(CModelGeom *geom, u32 firstLayer, const ModelMaterial *record,
                                     const HGrTexture *blitTexs, u32 texTransformBase, u32 keyFlags,
                                     u32 *resultFlags) {
    ModelMtlLayerArrays l;
    ModelMtlGatherLayers(geom, record, firstLayer, blitTexs, &l);
    const ModelMtlLayers layers = l.View();
    const u32 flags = record->flags | keyFlags;
    // Order 15 with special 1 rules out the opaque forms, so the blend is 7. Other pixelShader
    // values go on to the fixed-function attempts.
    if (record->pixelShader == 1 || record->pixelShader == 2)
        if (HGrMaterial made = ModelMtlCreateShader(layers, flags, 15, 0, false, 1))
            return made;
    if (HGrMaterial made = ModelMtlCreateFadePass(layers, flags, record->blend))
        return made;
    // ModelMtlCreateFadePass always refuses this pair, since op 5 on a later layer is neither 13
    // nor 14.
    if (l.count == 2 && l.ops[0] == 0 && l.ops[1] == 5 && IsGlowLayer(l.flags[1])) {
        Passes p;
        p.Pass(7);
        // Layer 1 becomes the first stage and layer 0 the second, the reverse of the record's
        // order.
        p.Stage(l.textures[1], 0xC03, LightOp(), 0, l.flags[1] & ~0x7Bu, l.sources[1], l.transforms[1]);
        p.Stage(l.textures[0], 0x009, 19, 0, l.flags[0] & ~0x7Bu, l.sources[0], l.transforms[0]);
        if (HGrMaterial made = p.Create(flags, ModelMtlFadeSortOrder(record->blend, 0)))
            return made;
    }
    if (HGrMaterial made = ModelMtlCreateFadeOp3(layers, flags, record->blend))
        return made;
    // The last resort, built with key 0. It is the only path that is given resultFlags; the
    // earlier ones leave them untouched.
    return ModelMtlBuildLayered(geom, record, firstLayer, 0, blitTexs, texTransformBase, keyFlags, resultFlags);
}

HGrMaterial ModelMtlBuildEffect2(CModelGeom *geom, u32 firstLayer, const HGrTexture *blitTexs,
                                 const ModelMaterial *record, u32 keyFlags) {
    ModelMtlLayerArrays l;
    ModelMtlGatherLayers(geom, record, firstLayer, blitTexs, &l);
    const u32 n = l.count;
    // The arrays have one entry more than a full record needs, which makes room for this layer.
    // Its source of -1 keeps it out of the gap check.
    l.textures[n] = ModelMtlSharedTexture(0x00000000);
    l.ops[n] = 1;
    l.flags[n] = 0;
    l.sources[n] = -1;
    l.transforms[n] = 0;
    l.count = n + 1;
    // The record's own flags are not merged in here, unlike in ModelMtlBuildTranslucent.
    const u32 flags = keyFlags | 0x10;
    HGrMaterial made = nullptr;
    switch (record->pixelShader) {
    case 0:
        break;
    case 1:
    case 2:
        // The added layer counts: a one-layer record arrives with two layers and can use the
        // two-layer forms, while a two-layer record arrives with three, the last with op 1, and
        // goes to the passes.
        made = ModelMtlCreateShader(l.View(), flags, record->blend, 0, false, 0);
        break;
    default:
        AssertFail("No valid case for switch variable 'mtlData->pixelShaderId'", __FILE__, __LINE__);
    }
    // With a first op other than 0 all layers are kept, the transparent black one last.
    if (!made && l.ops[0] != 0) {
        made = ModelMtlCreate(l.count, l.textures, l.ops, l.flags, l.sources, l.transforms, flags, 0);
    } else if (!made) {
        // With first op 0 a single white layer stands for the whole record, using layer 0's op,
        // flags, source and transform; the added black layer is dropped.
        const HGrTexture white = ModelMtlSharedTexture(0xFFFFFFFF);
        made = ModelMtlCreate(1, &white, l.ops, l.flags, l.sources, l.transforms, flags, 0);
    }
    return made ? made : ModelMtlFallback();
}
