// Interface pictures of items and models: the impostor texture and its alpha
// mask a model file keeps in extra streams of its archive file (stream 1 the
// picture, stream 12 the mask), unpacked from the model file on first use,
// with the item's dye applied through the mask. A model without a picture
// gets the placeholder pair; an item without a model, a white texture.
// Client thread only.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

// The placeholder picture and mask of a model without a picture.
constexpr u32 COMPOSITE_UI_PLACEHOLDER_FILE = 54560;
constexpr u32 COMPOSITE_UI_PLACEHOLDER_MASK_FILE = 54561;
// The dyed result's size.
constexpr ImgDims COMPOSITE_UI_DYED_DIMS = {64, 64};

// A new texture reference (never null) for the model file `id` or, with
// ITEM_FLAG_COMPOSITE in `itemFlags`, the composite item `id`, dyed by the
// colour word and byte.
HGrTexture LoadUiTexture(u32 id, u32 itemFlags, u32 colorWord, u32 colorByte);
// The picture and mask of the model file at an archive path (either out may
// be null; what the file lacks is null).
void LoadUiImpostor(const char16_t *path, HGrTexture *texture, u32 textureFlags, HGrTexture *mask, u32 maskFlags);

// The picture of an item the client holds, dyed as the item is.
HGrTexture CompositeLoadItemUiTexture(u32 itemId);
// The picture of a model file (or composite item) by the item flags; the
// colour word is a custom dye.
HGrTexture CompositeLoadUiTextureByFlags(u32 fileId, u32 itemFlags);
HGrTexture CompositeLoadUiTextureDyed(u32 fileId, u32 itemFlags, u32 colorWord, u32 colorByte);
// The picture of a model file, undyed.
HGrTexture CompositeLoadUiTextureByFile(u32 fileId);
