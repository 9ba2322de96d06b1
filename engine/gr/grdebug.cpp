// Debug drawing modes: the performance overlay and the flat-coloured
// substitute materials of modes 2 to 5.
#include "engine/gr/grdebug.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Substitute materials: the first of a pair with material flags 0x100 (no
// fog), the second with 0x180 (no fog, no culling).
constexpr u32 DEBUG_FLAGS[2] = {GR_MATERIAL_NO_FOG, GR_MATERIAL_NO_FOG | GR_MATERIAL_DISABLE_CULLING};

// A 4 x 4 DXT1 texture of one colour (0xRRGGBB).
CIGrTextureRef *SolidTexture(u32 rgb) {
    // A 4 x 4 DXT1 image is exactly one compressed block, so this single block is the whole only
    // level and one pointer is enough for the level table.
    ImgDxtColorBlock block;
    ImgDxtSolidColorBlock(&block, rgb, false);
    const void *levels[1] = {&block};
    return IGrTextureCreate(levels, GR_FORMAT_DXT1, {4, 4}, 1, GR_TEXTURE_NO_MIPMAPS);
}

// One layer description of a debug material.
struct DebugLayers {
    // Number of layers in use; the arrays always have two entries, and the second is ignored when
    // this is 1.
    u32 count;
    u32 colors[2];
    u32 ops[2];
    u32 flags[2];
};

// Creates one substitute and reads its draw information at once, so that selecting it later is a
// plain copy of ids and flags.
void FillVariant(GrDebugVariant *variant, const DebugLayers &layers, CIGrTextureRef *const *textures, u32 flags) {
    static const i32 texArray[2] = {-1, -1};
    variant->material = IGrMaterialCreate(layers.count, textures, layers.ops, layers.flags, texArray, nullptr, flags,
                                          GR_SORT_DEFAULT);
    IGrMaterialGetDrawInfo(variant->material, &variant->info);
}

// A pair of variants from one layer description.
void FillPair(GrDebugVariant *pair, const DebugLayers &layers) {
    CIGrTextureRef *textures[2] = {};
    for (u32 layer = 0; layer < layers.count; ++layer) {
        // Layers of one colour share their texture.
        if (layer && layers.colors[layer] == layers.colors[0]) {
            // The shared texture takes a second reference, because the loop at the end releases
            // one per layer. In mode 3 both layers are 0x202020, so one texture is created,
            // referenced twice and released twice.
            textures[layer] = textures[0];
            IGrRefAdd(textures[layer]);
        } else {
            textures[layer] = SolidTexture(layers.colors[layer]);
        }
    }
    // Both variants use the same textures and layers and differ in the material flags alone; the
    // index here is the one that Select computes later.
    for (u32 i = 0; i < 2; ++i)
        FillVariant(&pair[i], layers, textures, DEBUG_FLAGS[i]);
    // The materials hold the textures now.
    for (u32 layer = 0; layer < layers.count; ++layer)
        IGrRefRelease(textures[layer]);
}

class CIGrDebugDrawPair : public CIGrDebugDraw {
public:
    // The count of 2 passed to the base must match what FillPair creates, since the base
    // destructor expects a material in each counted slot.
    CIGrDebugDrawPair(u32 forceClear, const DebugLayers &layers) : CIGrDebugDraw(forceClear, 2) {
        FillPair(m_variant, layers);
    }
    void Select(GrDebugMaterialIds *ids) override {
        // Variant 1 was built with culling disabled, so two-sided surfaces stay visible from both
        // sides when substituted.
        SelectVariant((ids->materialFlags & GR_MATERIAL_DISABLE_CULLING) ? 1 : 0, ids);
    }
};

class CIGrDebugDrawKinds : public CIGrDebugDraw {
public:
    // Lays out six variants as three pairs: slot 2 * pair + i, where i is 1 for the variant
    // without culling. Select uses the same formula.
    CIGrDebugDrawKinds() : CIGrDebugDraw(0, 6) {
        // Opaque, translucent and order-blended surfaces.
        static const u32 colors[3][2] = {{0xE0E0E0, 0x00A0FF}, {0xFF0000, 0xFF0000}, {0xE000E0, 0xE000E0}};
        for (u32 pair = 0; pair < 3; ++pair) {
            for (u32 i = 0; i < 2; ++i) {
                const DebugLayers layers = {1, {colors[pair][i], 0}, {0, 0}, {34, 0}};
                CIGrTextureRef *texture = SolidTexture(colors[pair][i]);
                FillVariant(&m_variant[2 * pair + i], layers, &texture, DEBUG_FLAGS[i]);
                IGrRefRelease(texture);
            }
        }
    }
    void Select(GrDebugMaterialIds *ids) override {
        // The order bits are tested before translucency, so a surface with both counts as
        // order-blended. A translucent surface without order bits and with culling disabled gets 2
        // * 1 + 1 = slot 3.
        u32 pair = 0;
        if (ids->materialFlags & GR_MATERIAL_ORDER_BITS)
            pair = 2;
        else if (ids->shaderFlags & GR_SHADER_FLAG_TRANSLUCENT)
            pair = 1;
        SelectVariant(2 * pair + ((ids->materialFlags & GR_MATERIAL_DISABLE_CULLING) ? 1 : 0), ids);
    }
};

} // namespace

CIGrDebugDraw::CIGrDebugDraw(u32 forceClear, u32 variantCount) : m_forceClear(forceClear), m_variantCount(variantCount) {
    // Clears all six slots, also those beyond the variant count, so that SelectVariant can
    // recognise an unfilled slot by its null material.
    for (GrDebugVariant &variant : m_variant)
        variant = {};
}

CIGrDebugDraw::~CIGrDebugDraw() {
    // Visits the counted slots only; the slots behind them hold no material to release.
    for (u32 i = 0; i < m_variantCount; ++i) {
        if (!m_variant[i].material)
            AssertFail("m_material", __FILE__, __LINE__);
        IGrRefRelease(m_variant[i].material);
    }
    if (m_refCount.load())
        AssertFail("!m_refCount", __FILE__, __LINE__);
}

// Overwrites the flags that Select took as input, so the index has to be worked out before this
// call.
void CIGrDebugDraw::SelectVariant(u32 index, GrDebugMaterialIds *ids) {
    const GrDebugVariant &variant = m_variant[index];
    if (!variant.material)
        AssertFail("m_material", __FILE__, __LINE__);
    ids->shaderId = variant.info.shaderId;
    ids->shaderFlags = variant.info.shaderFlags;
    ids->textureSetId = variant.info.textureSetId;
    ids->materialFlags = variant.info.materialFlags;
}

CIGrDebugDraw *GrDebugCreate(u32 mode) {
    const i32 defaultId = GrDeviceGetDefaultId();
    if (defaultId >= 0) {
        // The overlay switch goes to the default device, whichever device the mode is set on, and
        // waits in its texture queue for the next execution. It is queued for each mode, so
        // leaving mode 1 turns the overlay off.
        auto *cmd = (DdiCmdPerfHud *)IGrDeviceAllocCommand((u32)defaultId, GR_QUEUE_TEXTURE, sizeof(DdiCmdPerfHud));
        cmd->type = DDI_CMD_PERF_HUD;
        cmd->show = mode == 1 ? 1 : 0;
    }
    CIGrDebugDraw *object = nullptr;
    switch (mode) {
    case 2:
        object = new CIGrDebugDrawPair(1, {1, {0x202020, 0}, {3, 0}, {0, 0}});
        break;
    case 3:
        object = new CIGrDebugDrawPair(1, {2, {0x202020, 0x202020}, {3, 3}, {0, 0x400000}});
        break;
    case 4:
        object = new CIGrDebugDrawPair(0, {2, {0xE0E0FF, 0x303040}, {0, 0}, {34, 0x400000}});
        break;
    case 5:
        object = new CIGrDebugDrawKinds;
        break;
    default:
        return nullptr;
    }
    // This reference belongs to the caller; GrDeviceSetDebugMode keeps it and drops it at the next
    // mode change, or the device destructor does.
    IGrRefAdd(object);
    return object;
}

// Adds the colour flag as well as replacing the colour, so a clear that asked for depth alone also
// clears the colour target.
void GrDebugClearHook(CIGrDebugDraw *object, u32 *flags, u32 *color) {
    if (!object->m_forceClear)
        return;
    *flags |= DDI_CLEAR_COLOR;
    *color = GR_DEBUG_CLEAR_COLOR;
}
