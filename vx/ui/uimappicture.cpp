/*
 * Shows the picture of a map in a square frame, with an optional panel overlay and caption.
 * Creating the frame builds the image child first and then passes the starting map id to
 * SetPicture; a later message to the frame brings another id the same way. SetPicture turns the id
 * into an art file and the file into a material, and hands that to the image child. The references
 * to textures and materials made on the way are released once they have been handed on.
 */
#include "vx/ui/uimappicture.h"

#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/download/dlfront.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 IMAGE_STYLES = 0x80;
constexpr i32 IMAGE_LAYER = 1;
constexpr u32 CAPTION_STYLES = 0xA4080;
constexpr u32 CAPTION_TEXT = 691;
constexpr u32 CAPTION_TEXT_STYLE = 8;
constexpr u32 CAPTION_COLOR = 0xFFE6E6E6;
constexpr u32 TEXTURE_FLAGS = 0;
constexpr u32 LAYER_OP = GR_TEXOP_BLEND;
// Clamped both ways, the layer's alpha from the constant colour, modulated.
constexpr u32 LAYER_FLAGS =
    GR_TEXFLAG_CLAMP_V | GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_ARG_ALPHA_CONSTANT | GR_TEXFLAG_MODULATE_ARG;
static_assert(LAYER_FLAGS == 0x192);
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr float PICTURE_SIDE = 256.0f;

// The caller releases the material. File 0 gives a plain colour in place of a picture; null means
// that no texture or material could be made.
HGrMaterial PictureMaterial(u32 fileId) {
    if (!fileId)
        return GrBuildColorMaterialEx(UI_MAPPICTURE_MISSING_COLOR, MATERIAL_FLAGS, 0);
    DownloadRequestFiles(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(fileId), TEXTURE_FLAGS);
    if (!texture) {
        LogMsg(2, "Map picture: file %u gives no texture", fileId);
        return nullptr;
    }
    const u32 op = LAYER_OP, flags = LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // The material has been built from the texture by now, so this function gives up its own
    // reference.
    GrTextureRelease(texture);
    return material;
}

} // namespace

// The id is not checked against CONST_MAPS here; SetPicture does that before it calls.
u32 UiMapPictureFile(u32 mapId) {
    if (!mapId)
        return UI_MAPPICTURE_FILE_DEFAULT;
    return ConstMissionGetClientData(mapId)->fileId;
}

void UiMapPicture::OnCreate(void *createParam) {
    if (!createParam)
        AssertFail("createParam", __FILE__, __LINE__);
    const u32 mapId = *(const u32 *)createParam;
    const FrameId image = FrameCreate(m_frameId, IMAGE_STYLES, UI_MAPPICTURE_IMAGE, CtlImgProc, nullptr, nullptr);
    FrameSetLayer(image, IMAGE_LAYER);
    if (!FrameTestStyles(m_frameId, UI_MAPPICTURE_STYLE_NO_PANEL))
        FrameSubclass(image, UiCtlPanelProc, UICTLPANEL_CLASS_OVERLAY);
    if (!FrameTestStyles(m_frameId, UI_MAPPICTURE_STYLE_NO_CAPTION)) {
        const FrameId caption = FrameCreate(m_frameId, CAPTION_STYLES, UI_MAPPICTURE_CAPTION, CtlTextProc,
                                            (void *)TextEncodeId(CAPTION_TEXT), nullptr);
        FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
        const u32 color = CAPTION_COLOR;
        CtlTextSetColor(caption, &color);
    }
    // CONST_MAP_NONE leaves the image without a picture until a message names a map. The image
    // child must exist by this point, as SetPicture looks it up.
    if (mapId != CONST_MAP_NONE)
        SetPicture(mapId);
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
}

void UiMapPicture::OnMeasure(const FrameMsgMeasure *measure) {
    // The shorter side decides: 300 x 200 available gives 200 x 200.
    const float side = measure->availWidth < measure->availHeight ? measure->availWidth : measure->availHeight;
    measure->size[0] = side;
    measure->size[1] = side;
}

// The message's id is not looked at: whatever arrives here is read as a map id.
int UiMapPicture::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    SetPicture(FrameMsgValue(msg));
    return 0;
}

void UiMapPicture::SetPicture(u32 mapId) {
    // A map id from outside the table (a server's, say) shows nothing.
    if (mapId >= CONST_MAPS) {
        LogMsg(2, "Map picture: no map %u", mapId);
        return;
    }
    HGrMaterial material = PictureMaterial(UiMapPictureFile(mapId));
    // Without a material the image child is left as it was, so an earlier picture stays.
    if (!material)
        return;
    CtlImgSetImage(FrameGetChild(m_frameId, UI_MAPPICTURE_IMAGE), material, {1, 1}, {0, 0},
                   {PICTURE_SIDE, PICTURE_SIDE});
    GrMaterialRelease(material);
}

int UiMapPictureProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiMapPicture>(hdr, msg, out);
}
