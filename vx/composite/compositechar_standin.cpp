// Stand-in of the composite character models' item slots and emblem
// textures.
#include "vx/composite/compositechar_standin.h"

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "vx/comm/guildcli_standin.h"

namespace {

class CCompositeStandin : public CRefObject {
public:
    u32 m_items[ITEM_EQUIP_SLOTS] = {};
    u32 m_dyes[ITEM_EQUIP_SLOTS] = {};
    u32 m_sets = 0;
};

CCompositeStandin *Find(HComposite composite) {
    CCompositeStandin *object = static_cast<CCompositeStandin *>(HandleFind(composite, COMPOSITE_KEY));
    if (!object)
        AssertFail("composite", __FILE__, __LINE__);
    return object;
}

void CheckSlot(u32 slot) {
    if (slot >= ITEM_EQUIP_SLOTS)
        AssertFail("equipSlot < ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
}

// The cape picture: a dark edge around a lighter cloth, opaque.
constexpr u32 CAPE_EDGE = 0xFF3A2A1A, CAPE_CLOTH = 0xFFB89A60;
u32 s_textures;
u32 s_paints;
CompositeStandinEmblemCall s_lastPaint;

} // namespace

void CompositeSetSlotItem(HComposite composite, u32 slot, u32 itemId, u32 dye) {
    CallTraceNote("CompositeSetSlotItem");
    CCompositeStandin *object = Find(composite);
    CheckSlot(slot);
    object->m_items[slot] = itemId;
    object->m_dyes[slot] = dye;
    ++object->m_sets;
}

u32 CompositeGetSlotItem(HComposite composite, u32 slot) {
    CCompositeStandin *object = Find(composite);
    CheckSlot(slot);
    return object->m_items[slot];
}

HGrTexture CompositeCreateEmblemTexture(u32 resolution) {
    CallTraceNote("CompositeCreateEmblemTexture");
    ++s_textures;
    const ImgDims dims = resolution == COMPOSITE_RESOLUTION_FULL ? ImgDims{64, 128} : ImgDims{32, 64};
    CArray<u32> bits;
    ArraySetCount(bits, dims.x * dims.y);
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x) {
            const bool edge = x < 2 || y < 2 || x + 2 >= dims.x || y + 2 >= dims.y;
            bits[y * dims.x + x] = edge ? CAPE_EDGE : CAPE_CLOTH;
        }
    const void *levels[1] = {bits.m_data};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, dims, 1,
                           GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPMAPS | GR_TEXTURE_ENABLE_MODIFICATION);
}

void CompositeSetEmblem(HGrTexture texture, u32 resolution, const GuildEmblem *emblem, u32 value) {
    CallTraceNote("CompositeSetEmblem");
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    ++s_paints;
    s_lastPaint = {resolution, emblem != nullptr, emblem ? emblem->color[0] : 0, value};
}

HComposite CompositeStandinCreate() {
    return (HComposite)HandleCreate(new CCompositeStandin, "HCompositePlayer", COMPOSITE_KEY, nullptr, nullptr);
}

u32 CompositeStandinGetSlotDye(HComposite composite, u32 slot) {
    CheckSlot(slot);
    return Find(composite)->m_dyes[slot];
}

u32 CompositeStandinGetSetCount(HComposite composite) {
    return Find(composite)->m_sets;
}

u32 CompositeStandinEmblemTextureCount() {
    return s_textures;
}

u32 CompositeStandinEmblemPaintCount() {
    return s_paints;
}

CompositeStandinEmblemCall CompositeStandinLastEmblemPaint() {
    return s_lastPaint;
}

void CompositeStandinEmblemReset() {
    s_textures = 0;
    s_paints = 0;
    s_lastPaint = {};
}
