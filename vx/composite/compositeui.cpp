// Interface pictures of items and models.
#include "vx/composite/compositeui.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grbuild.h"
#include "engine/model/mdlbloat.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"

namespace {

constexpr u32 TEXTURE_FLAGS = 0x70;
constexpr u32 MASK_FLAGS = 2;
constexpr u32 WHITE = 0xFFFFFFFF;
// Blit modes: plain copy; the source's alpha only; blend by the source's
// alpha, keeping the destination's.
constexpr u32 BLT_COPY = 0;
// These are the same bits as COMPOSITE_BLT_PRESERVE_DEST_RGB (4) and, in the next constant,
// COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_ALPHA (1 | 2 = 3).
constexpr u32 BLT_ALPHA_ONLY = 4;
constexpr u32 BLT_BLEND_KEEP_ALPHA = 3;

HGrTexture FromFileId(u32 fileId, u32 flags) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

HGrTexture FromStream(u32 fileId, u8 stream, u32 flags) {
    char16_t name[ARCHIVE_STREAM_NAME_CHARS];
    FormatArchiveFileId(fileId, stream, name);
    return GrTextureCreateFromFile(name, flags);
}

} // namespace

// Both outs are cleared first, so every early return leaves them null. Only a missing picture
// stream triggers the unpacking: a file that has its picture but no mask is not unpacked again,
// and its mask stays null.
void LoadUiImpostor(const char16_t *path, HGrTexture *texture, u32 textureFlags, HGrTexture *mask, u32 maskFlags) {
    if (texture)
        *texture = nullptr;
    if (mask)
        *mask = nullptr;
    const u32 fileId = ExtractArchiveFileId(path);
    if (!fileId)
        return;
    if (!FileExists(nullptr, fileId, MDL_STREAM_UI_IMAGE) && !IMdlDecompUnpackUiImpostor(fileId))
        return;
    // Checked again because the unpacking may have just created the stream; one that is still
    // absent leaves its out null.
    if (texture && FileExists(nullptr, fileId, MDL_STREAM_UI_IMAGE))
        *texture = FromStream(fileId, MDL_STREAM_UI_IMAGE, textureFlags);
    if (mask && FileExists(nullptr, fileId, MDL_STREAM_UI_IMAGE2))
        *mask = FromStream(fileId, MDL_STREAM_UI_IMAGE2, maskFlags);
}

// Resolves the id to a model file, loads its picture and mask, then dyes the picture through the
// mask. The caller owns the one reference returned; every path releases the other textures it
// took.
HGrTexture LoadUiTexture(u32 id, u32 itemFlags, u32 colorWord, u32 colorByte) {
    const u32 fileId = (itemFlags & ITEM_FLAG_COMPOSITE) ? CompositeGetGeometry(id) : id;
    if (!fileId) {
        LogMsg(2, "LoadUiTexture(): Composite %u does not have geometry.", id);
        return GrBuildColorTexture(WHITE);
    }
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, path);
    HGrTexture texture = nullptr, mask = nullptr;
    LoadUiImpostor(path, &texture, TEXTURE_FLAGS, &mask, MASK_FLAGS);
    if (!texture) {
        // A mask without its picture is as good as none: the placeholder
        // pair stands in for both.
        if (mask)
            HandleRelease(mask);
        // The placeholder pair goes on through the steps below, so a dye colours it like a real
        // picture.
        texture = FromFileId(COMPOSITE_UI_PLACEHOLDER_FILE, TEXTURE_FLAGS);
        mask = FromFileId(COMPOSITE_UI_PLACEHOLDER_MASK_FILE, TEXTURE_FLAGS);
        LogMsg(2, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    // Without a mask nothing tells which texels take the dye, so the picture is returned as it is,
    // whatever the colour.
    if (!mask)
        return texture;
    // A dye that changes nothing skips the compositing, so this result keeps the picture's own
    // size and not COMPOSITE_UI_DYED_DIMS.
    if (ConstItemColorIsIdentity(colorWord, itemFlags)) {
        HandleRelease(mask);
        return texture;
    }
    ConstColorAdjust dye;
    ConstItemColorUnpack(colorWord, itemFlags, colorByte, &dye);
    HGrTexture colored = GrTextureShare(texture);
    GrTextureAdjustColors(colored, dye.offset, dye.scale, dye.hue, dye.saturation, dye.lightness);
    // Puts the mask's alpha into the coloured picture and leaves its colours alone; the blend
    // below then uses that alpha as the dye's coverage.
    GrTextureCopy(colored, {0, 0}, mask, BLT_ALPHA_ONLY);
    HGrTexture result = GrTextureCreateModifiable(GR_FORMAT_DXT3, COMPOSITE_UI_DYED_DIMS, 0, TEXTURE_FLAGS);
    // The undyed picture has to go in first: it supplies the final alpha and the colours under the
    // blend. Where the mask's alpha is 0 it shows unchanged, at 255 the dyed colour replaces it,
    // and values between mix the two.
    GrTextureCopy(result, {0, 0}, texture, BLT_COPY);
    HandleRelease(texture);
    GrTextureCopy(result, {0, 0}, colored, BLT_BLEND_KEEP_ALPHA);
    HandleRelease(colored);
    HandleRelease(mask);
    return result;
}

HGrTexture CompositeLoadItemUiTexture(u32 itemId) {
    if (!itemId)
        AssertFail("itemId", __FILE__, __LINE__);
    // Must come before ItemCliGetData, whose result is dereferenced without a null check.
    if (!ItemCliValidate(itemId)) {
        // Item ids come from the server: one the client does not hold shows
        // as white rather than ending the client.
        LogMsg(2, "LoadUiTexture(): Item %u is not known.", itemId);
        return GrBuildColorTexture(WHITE);
    }
    const ItemData *item = ItemCliGetData(itemId);
    return LoadUiTexture(item->fileId, item->dataFlags, item->dyeColor, item->variant);
}

HGrTexture CompositeLoadUiTextureByFlags(u32 fileId, u32 itemFlags) {
    if (!fileId && (itemFlags & ITEM_FLAG_COMPOSITE))
        AssertFail("fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)", __FILE__, __LINE__);
    // ITEM_FLAG_DYED makes the colour word count as a custom dye, here 0. A zero file id without
    // ITEM_FLAG_COMPOSITE passes the check above and ends as the white texture.
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_DYED, 0, 0);
}

HGrTexture CompositeLoadUiTextureDyed(u32 fileId, u32 itemFlags, u32 colorWord, u32 colorByte) {
    if (!fileId && (itemFlags & ITEM_FLAG_COMPOSITE))
        AssertFail("fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)", __FILE__, __LINE__);
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_DYED, colorWord, colorByte);
}

HGrTexture CompositeLoadUiTextureByFile(u32 fileId) {
    if (!fileId)
        AssertFail("fileId", __FILE__, __LINE__);
    // ITEM_FLAG_COMPOSITE is left out, so the id is taken as a model file and never looked up as a
    // composite.
    return LoadUiTexture(fileId, ITEM_FLAG_DYED, 0, 0);
}
