// Stand-in of the composite system's interface textures of items.
#include "vx/composite/compositeui_standin.h"

#include "vx/const/const.h"

namespace {

// The LoadUiTexture overloads check their key and hand it to Load, which records the call before
// it creates the texture. The record is shared by the whole file and lasts until
// CompositeStandinUiReset clears it. Nothing is cached, so two loads of one item create two
// textures.
constexpr ImgDims UI_TEXTURE_DIMS = {64, 64};
u32 s_loads;
CompositeStandinUiLoad s_last;

HGrTexture Load(u32 argCount, u32 a, u32 b, u32 c, u32 d) {
    ++s_loads;
    // Unused arguments are recorded as 0, so argCount is what tells the overloads apart.
    s_last = {{a, b, c, d}, argCount};
    return GrTextureCreateModifiable(GR_FORMAT_ARGB8888, UI_TEXTURE_DIMS, 0,
                                     GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPMAPS | GR_TEXTURE_ENABLE_MODIFICATION);
}

} // namespace

HGrTexture LoadUiTexture(u32 itemId) {
    ASSERT(itemId);
    return Load(1, itemId, 0, 0, 0);
}

HGrTexture LoadUiTexture(u32 fileId, u32 itemFlags, u32 value, u32 rowValue) {
    ASSERT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE));
    return Load(4, fileId, itemFlags, value, rowValue);
}

HGrTexture LoadUiTexture(u32 fileId, u32 itemFlags) {
    ASSERT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE));
    return Load(2, fileId, itemFlags, 0, 0);
}

u32 CompositeStandinUiLoadCount() {
    return s_loads;
}

CompositeStandinUiLoad CompositeStandinLastUiLoad() {
    return s_last;
}

void CompositeStandinUiReset() {
    s_loads = 0;
    s_last = {};
}
