// The item image control (see gmctlitemimage.h).
#include "vx/ui/game/gmctlitemimage.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/frametimer.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmtipitem.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uiicon.h"

namespace gm_ctl_item_image {

// Blended art, clamped.
constexpr u32 ART_TEXOP = 7;
constexpr u32 ART_ARGS = FRAME_ART_CLAMP_ARGS;
// The quads are taller than the control by this factor: at a painted height of 45 one icon unit is
// 50, so the plate runs from y 45 down to -5, past the bottom edge.
constexpr float ICON_SCALE = 10.0f / 9.0f;
constexpr u32 DIM_ALPHA = 192;
constexpr u32 TIP_FLAGS = 255;

// Shared art of every item image, by part.
enum Art : u32 { ART_PLATE, ART_GLYPHS, ART_FRAME, ART_DIGITS, ART_MARK_B, ART_PLACEHOLDER, ART_WAITING, ART_COUNT };
// Kept in the order of the Art enum, because SharedAcquire loads entry i into s_materials[i]. A
// new part needs a place in both.
constexpr u32 ART_FILES[ART_COUNT] = {GM_CTL_ITEM_FILE_PLATE,  GM_CTL_ITEM_FILE_GLYPHS,      GM_CTL_ITEM_FILE_FRAME,
                                      GM_CTL_ITEM_FILE_DIGITS, GM_CTL_ITEM_FILE_MARK_B,      GM_CTL_ITEM_FILE_PLACEHOLDER,
                                      GM_CTL_ITEM_FILE_WAITING};

// Materials shared while any item image exists.
HGrMaterial s_materials[ART_COUNT];
// Counts the live controls. The waiting image draws from s_materials without being counted, so it
// leans on its control's share.
u32 s_users;

// The first user creates the materials and later ones return early, as the old count is tested
// before it goes up. Each call needs one SharedRelease to match it.
void SharedAcquire() {
    if (s_users++)
        return;
    for (u32 i = 0; i < ART_COUNT; ++i) {
        // A filled slot means the last release did not run to its end; writing over it would lose
        // a reference.
        if (s_materials[i])
            AssertFail("!sm_iconGeosets[modelIndex]", __FILE__, __LINE__);
        s_materials[i] = FrameArtMaterial(UiArtName(ART_FILES[i]), ART_TEXOP, ART_ARGS);
    }
}

// Releases the materials when the count falls back to zero. The check on s_users keeps an
// unmatched call from wrapping the unsigned count.
void SharedRelease() {
    if (!s_users)
        AssertFail("sm_iconGeosets[i]", __FILE__, __LINE__);
    if (--s_users)
        return;
    for (HGrMaterial &material : s_materials) {
        if (material)
            GrMaterialRelease(material);
        // SharedAcquire demands empty slots, so the handles are cleared for the next time the
        // count leaves zero.
        material = nullptr;
    }
}

// A part's place in icon units (y down from the top).
struct Quad {
    // y0 is the upper edge and y1 the lower one; AddQuad turns them round, as a frame's y runs
    // upwards.
    float x0, y0, x1, y1;
};
constexpr Quad QUAD_PLATE = {0, 0, 0.734375f, 1};
// The negative y0 lifts the glyph above the top of the control: at a height of 45 its upper edge
// lies at 46.5625.
constexpr Quad QUAD_GLYPH = {0.34375f, -0.03125f, 0.84375f, 0.46875f};
// Paint also uses x1 as the right edge of the texture, so a change here crops the icon differently
// as well.
constexpr Quad QUAD_ICON = {0, 0, 0.8125f, 1};
constexpr Quad QUAD_MARK_A = {0.4375f, 0.0625f, 0.75f, 0.375f};
constexpr Quad QUAD_MARK_B = {0.3125f, 0, 0.8125f, 0.5f};
// A step is shorter than a digit is wide, so neighbouring cells overlap by 0.125 units. Four
// digits reach from 0 to 0.875.
constexpr float DIGIT_STEP = 0.1875f, DIGIT_WIDTH = 0.3125f, DIGIT_Y0 = 0.625f, DIGIT_Y1 = 0.9375f;

// An atlas of W x H texels in cells of w x h.
struct Atlas {
    float w, h, cellW, cellH;
};
// Two columns and two rows, images 0 to 3. The frame art is cut by the same layout as the plate
// art.
constexpr Atlas ATLAS_PLATE = {128, 128, 52, 64};
// Five columns fit, which gives the glyphs 0 to 21 of GmCtlItemImageKeyGlyph five rows at most.
constexpr Atlas ATLAS_GLYPHS = {128, 128, 24, 24};
constexpr Atlas ATLAS_DIGITS = {128, 64, 20, 20};
// Shares the digits' atlas, whose six columns put cell 11 in column 5 of row 1, clear of the
// digits in cells 0 to 9.
constexpr u32 CELL_MARK_A = 11;

// Texture coordinates of cell n, inset by half a texel.
void CellUv(const Atlas &atlas, u32 n, MathVec2 *uv0, MathVec2 *uv1) {
    // The cast drops the part of a column left over at the right: 128 / 52 gives 2 columns.
    const u32 columns = (u32)(atlas.w / atlas.cellW);
    // Plate image 3 has column 1 and row 1, so x is 52 and y is 64, and u runs from 52.5 / 128 to
    // 103.5 / 128. The half texel keeps filtering from mixing in the neighbouring cell.
    const float x = (float)(n % columns) * atlas.cellW, y = (float)(n / columns) * atlas.cellH;
    *uv0 = {(x + 0.5f) / atlas.w, (y + 0.5f) / atlas.h};
    *uv1 = {(x + atlas.cellW - 0.5f) / atlas.w, (y + atlas.cellH - 0.5f) / atlas.h};
}

// The file that holds an item's icon (0 for none), after the composite
// mapping for items drawn as parts of composites.
u32 IconFile(u32 fileId, u32 itemFlags) {
    // A file of 0 goes back as it is, without a composite lookup.
    return (itemFlags & ITEM_FLAG_COMPOSITE) && fileId ? CompositeGetGeometry(fileId) : fileId;
}

// The item's flags (rarity) and icon file, by kind.
bool ItemRow(u32 type, u32 item, u32 *flags, u32 *file) {
    *flags = 0;
    *file = 0;
    // Both results are zeroed beforehand, so a refused item leaves no flags and no file behind.
    switch (type) {
    // This kind hands out its file id unmapped, while the two PvP kinds map theirs through
    // IconFile. A caller that needs the drawn file must map it itself, as IconFileExists does.
    case GM_CTL_ITEM_TYPE_ITEM:
        if (!ItemCliValidate(item))
            return false;
        *flags = ItemCliGetData(item)->dataFlags;
        *file = ItemCliGetData(item)->fileId;
        return true;
    case GM_CTL_ITEM_TYPE_PVP:
        if (item >= ITEM_PVP_ITEM_COUNT)
            return false;
        *flags = ConstItemPvpGetItem(item)->itemFlags;
        *file = IconFile(ConstItemPvpGetItem(item)->modelFileId, *flags);
        return true;
    case GM_CTL_ITEM_TYPE_UNLOCK:
        if (item >= ITEM_PVP_UNLOCK_COUNT)
            return false;
        *flags = ConstItemPvpGetUnlock(item)->itemFlags;
        *file = IconFile(ConstItemPvpGetUnlock(item)->modelFileId, *flags);
        return true;
    }
    // An unset type ends here, as it matches none of the kinds.
    return false;
}

// False means that a waiting image is needed. An item without a row or without a file therefore
// counts as present, or the wait for it would go on without end.
bool IconFileExists(u32 type, u32 item) {
    u32 flags, file;
    if (!ItemRow(type, item, &flags, &file))
        return true; // nothing to wait for
    // The PvP kinds come out of ItemRow already mapped; mapping them again would look up a
    // composite's result as if it were a composite.
    if (type == GM_CTL_ITEM_TYPE_ITEM)
        file = IconFile(file, flags);
    return !file || FileExists(nullptr, file, 0);
}

// Holds what one control shows. The messages that change the look store a value and call Redraw,
// and Paint builds the quads from these members, so a new property needs a member, a message and a
// part in Paint.
class GmCtlItemImage : public CtlInstance {
public:
    void OnCreate(void *createParam);
    void OnDestroy();
    // The hooked frame messages and the own ones alike.
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }

private:
    void Handle(const FrameMsgHdr &hdr, void *msg, void *out);
    void Paint(const FrameMsgPaint &paint);
    void AddQuad(const FrameMsgPaint &paint, u32 layer, const Quad &quad, HGrMaterial material, const MathVec2 &uv0,
                 const MathVec2 &uv1, u32 color, u32 alpha);
    HGrMaterial IconMaterial();
    void UpdateTip();
    // AddQuad adds models to the frame's content, so the old ones must go before parts with new
    // values are added.
    void Redraw() { FrameClearContent(m_frameId); }
    u32 Count() const;

    u32 m_styles = 0;
    // A character code; 0 has no glyph, so nothing is drawn for it.
    u32 m_keyHint = 0;
    u32 m_itemId = 0;
    MathVec2 m_size = {1, 1};
    u32 m_extra = 0;
    // Starts as no override, which makes Count ask the item client for the quantity.
    u32 m_stackCountOverride = GM_CTL_ITEM_COUNT_NONE;
    u32 m_type = GM_CTL_ITEM_TYPES;
};

void GmCtlItemImage::OnCreate(void *createParam) {
    // Taken whether or not there is a create parameter, because OnDestroy gives it back in either
    // case.
    SharedAcquire();
    if (const GmCtlItemImageCreate *create = (const GmCtlItemImageCreate *)createParam) {
        m_styles = create->styles;
        m_extra = create->extra;
        m_itemId = create->item;
        m_type = create->type;
    }
}

void GmCtlItemImage::OnDestroy() {
    SharedRelease();
}

// An override wins even when there is no item, so callers test m_itemId first. Without one, only
// items of the item client have a quantity; the PvP kinds count as 0 and show no digits.
u32 GmCtlItemImage::Count() const {
    if (m_stackCountOverride != GM_CTL_ITEM_COUNT_NONE)
        return m_stackCountOverride;
    if (!m_itemId || m_type != GM_CTL_ITEM_TYPE_ITEM || !ItemCliValidate(m_itemId))
        return 0;
    return ItemCliGetQuantity(m_itemId);
}

// The caller owns the returned reference on both paths. The shared placeholder is duplicated for
// that reason: Paint releases what it gets, and would otherwise use up the reference that
// SharedRelease gives back.
HGrMaterial GmCtlItemImage::IconMaterial() {
    if (m_styles & GM_CTL_ITEM_STYLE_PLACEHOLDER)
        return (HGrMaterial)HandleDuplicate(s_materials[ART_PLACEHOLDER]);
    HGrTexture texture = nullptr;
    if (m_type == GM_CTL_ITEM_TYPE_ITEM)
        texture = UiIconGetItem(m_itemId);
    else if (m_type == GM_CTL_ITEM_TYPE_PVP)
        texture = UiIconGetPvpItem(m_itemId, m_extra);
    else
        texture = UiIconGetUnlock(m_itemId);
    if (!texture)
        AssertFail("iconTexture", __FILE__, __LINE__);
    const u32 op = ART_TEXOP, args = ART_ARGS | FRAME_ART_ALPHA_ARGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &args, nullptr, nullptr, FRAME_MATERIAL_FLAGS, 0);
    // The material has been built, so the reference to the texture taken above is given up; just
    // the material goes to the caller.
    HandleRelease(texture);
    return material;
}

void GmCtlItemImage::AddQuad(const FrameMsgPaint &paint, u32 layer, const Quad &quad, HGrMaterial material,
                             const MathVec2 &uv0, const MathVec2 &uv1, u32 color, u32 alpha) {
    // Bit n of the mask asks for layer n. Parts on layers not asked for are skipped, and so is a
    // part without a material.
    if (!(paint.layers & (1u << layer)) || !material)
        return;
    const float s = paint.height * ICON_SCALE, top = paint.height;
    // At a height of 90 the scale is 100, and mark A lands at x 43.75 to 75 and y 52.5 to 83.75.
    const MathRect rect = {quad.x0 * s, top - quad.y1 * s, quad.x1 * s, top - quad.y0 * s};
    HGrModel model = FrameModelCreateQuad(rect, uv0, uv1, material);
    // White and an alpha of 255 stand for the model as it was built, so neither is set.
    if (color != 0xFFFFFFFF)
        GrModelSetColor(model, color);
    if (alpha != 255)
        GrModelSetAlpha(model, alpha);
    FrameAddModels(m_frameId, 1, &model, layer);
    HandleRelease(model);
}

void GmCtlItemImage::Paint(const FrameMsgPaint &paint) {
    MathVec2 uv0, uv1;
    if (!(m_styles & GM_CTL_ITEM_STYLE_NO_PLATE)) {
        // PLATE2 wins when both plate styles are set.
        const u32 image = (m_styles & GM_CTL_ITEM_STYLE_PLATE2) ? 2 : (m_styles & GM_CTL_ITEM_STYLE_PLATE3) ? 3 : 0;
        u32 color = 0xFFFFFFFF;
        u32 flags, file;
        // Only plate image 0 is tinted, and only while the preference is on. An item without a row
        // keeps a white plate.
        if (m_itemId && image == 0 && PrefGetFlag(GM_CTL_ITEM_PREF_RARITY) && ItemRow(m_type, m_itemId, &flags, &file))
            color = GmCtlItemImagePlateColor(flags);
        CellUv(ATLAS_PLATE, image, &uv0, &uv1);
        AddQuad(paint, GM_CTL_ITEM_LAYER_PLATE, QUAD_PLATE, s_materials[ART_PLATE], uv0, uv1, color, 255);
    }
    // The first style that matches wins, so DIM together with FRAME1 gives image 2.
    const u32 frameImage = (m_styles & GM_CTL_ITEM_STYLE_PLATE3) ? 3
                           : (m_styles & GM_CTL_ITEM_STYLE_DIM)  ? 2
                           : (m_styles & GM_CTL_ITEM_STYLE_FRAME1) ? 1
                                                                   : 0;
    CellUv(ATLAS_PLATE, frameImage, &uv0, &uv1);
    AddQuad(paint, GM_CTL_ITEM_LAYER_FRAME, QUAD_PLATE, s_materials[ART_FRAME], uv0, uv1, 0xFFFFFFFF, 255);
    // An empty control keeps its plate and frame; everything below needs an item.
    if (!m_itemId)
        return;

    // AddQuad tests the layer too, but only after its material exists. Testing here spares the
    // texture lookup and the new material when the icon is not wanted.
    if (paint.layers & (1u << GM_CTL_ITEM_LAYER_ICON)) {
        HGrMaterial icon = IconMaterial();
        // The quad is 0.8125 wide and 1 high, and the same share of the texture's width is shown,
        // so a square icon is cropped at the right instead of squeezed.
        AddQuad(paint, GM_CTL_ITEM_LAYER_ICON, QUAD_ICON, icon, {0, 0}, {QUAD_ICON.x1, 1}, 0xFFFFFFFF,
                (m_styles & GM_CTL_ITEM_STYLE_DIM) ? DIM_ALPHA : 255);
        GrMaterialRelease(icon);
    }
    if (m_styles & GM_CTL_ITEM_STYLE_MARK_B) {
        AddQuad(paint, GM_CTL_ITEM_LAYER_MARKS, QUAD_MARK_B, s_materials[ART_MARK_B], {0, 0}, {1, 1}, 0xFFFFFFFF,
                255);
    } else if (m_styles & GM_CTL_ITEM_STYLE_MARK_A) {
        CellUv(ATLAS_DIGITS, CELL_MARK_A, &uv0, &uv1);
        AddQuad(paint, GM_CTL_ITEM_LAYER_MARKS, QUAD_MARK_A, s_materials[ART_DIGITS], uv0, uv1, 0xFFFFFFFF, 255);
    }
    const i32 glyph = GmCtlItemImageKeyGlyph(m_keyHint);
    // The test must come before the cast, since -1 would turn into a huge cell number.
    if (glyph >= 0) {
        CellUv(ATLAS_GLYPHS, (u32)glyph, &uv0, &uv1);
        AddQuad(paint, GM_CTL_ITEM_LAYER_MARKS, QUAD_GLYPH, s_materials[ART_GLYPHS], uv0, uv1, 0xFFFFFFFF, 255);
    }
    if (m_styles & GM_CTL_ITEM_STYLE_STACK) {
        u32 digits[4];
        // A count of 250 gives the digits 2, 5 and 0 at x 0, 0.1875 and 0.375. For 0 or 1 the loop
        // does not run.
        const u32 count = GmCtlItemImageStackDigits(Count(), digits);
        for (u32 i = 0; i < count; ++i) {
            CellUv(ATLAS_DIGITS, digits[i], &uv0, &uv1);
            const float x = DIGIT_STEP * (float)i;
            AddQuad(paint, GM_CTL_ITEM_LAYER_DIGITS, {x, DIGIT_Y0, x + DIGIT_WIDTH, DIGIT_Y1},
                    s_materials[ART_DIGITS], uv0, uv1, 0xFFFFFFFF, 255);
        }
    }
    // The child test comes first: it holds the control to one waiting image however often it
    // paints, and spares the file lookup while one is there.
    if (!FrameGetChild(m_frameId, 0) && !IconFileExists(m_type, m_itemId)) {
        // A local is enough, because WaitProc copies the item and type into its own record on
        // creation.
        GmCtlItemImageCreate wait = {0, m_extra, m_itemId, m_type};
        const FrameId child = FrameCreate(m_frameId, 128, 0, GmCtlItemImageWaitProc, &wait, nullptr);
        FrameSetLayer(child, 1);
        // Without mouse flags the cover lets the mouse through to the control, which carries the
        // tooltip.
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    }
}

void GmCtlItemImage::UpdateTip() {
    if (m_styles & (GM_CTL_ITEM_STYLE_NO_TIP | GM_CTL_ITEM_STYLE_DIM))
        return;
    if (!m_itemId) {
        FrameClearTip(m_frameId);
        return;
    }
    // An override has to reach the tooltip too, so this case uses the parameter with a count; the
    // other cases have no count to pass.
    if (m_type == GM_CTL_ITEM_TYPE_ITEM && m_stackCountOverride != GM_CTL_ITEM_COUNT_NONE) {
        GmTipItemParamParam param = {m_itemId, TIP_FLAGS, m_stackCountOverride};
        FrameSetTip(m_frameId, GM_TIP_ITEM_STYLE_LEVEL, GmTipItemParamProc, &param, sizeof(param));
    } else {
        GmTipItemParam param = {m_itemId, TIP_FLAGS};
        const FrameProc proc = m_type == GM_CTL_ITEM_TYPE_PVP      ? GmTipItemPvpProc
                               : m_type == GM_CTL_ITEM_TYPE_UNLOCK ? GmTipItemUnlockProc
                                                                   : GmTipItemProc;
        FrameSetTip(m_frameId, GM_TIP_ITEM_STYLE_LEVEL, proc, &param, sizeof(param));
    }
    const float offset[2] = {0, 0};
    if (m_styles & GM_CTL_ITEM_STYLE_TIP_OTHER_SIDE)
        FrameSetTipPlacement(m_frameId, 10, 5, offset);
    else
        FrameSetTipPlacement(m_frameId, 12, 3, offset);
}

void GmCtlItemImage::Handle(const FrameMsgHdr &hdr, void *msg, void *out) {
    // SET_COUNT, SET_STYLES and SET_KEY carry their value in the msg pointer itself, while
    // SET_ITEM and SET_SIZE point to data. The two GET messages write through out.
    switch (hdr.msgId) {
    case FRAME_MSG_PAINT:
        Paint(*(const FrameMsgPaint *)msg);
        break;
    case GM_CTL_ITEM_MSG_GET_ITEM:
        *(u32 *)out = m_itemId;
        break;
    // Count would return an override even for an empty control, hence the test of the item.
    case GM_CTL_ITEM_MSG_GET_COUNT:
        *(u32 *)out = m_itemId ? Count() : 0;
        break;
    case GM_CTL_ITEM_MSG_SET_COUNT: {
        const u32 count = (u32)(unsigned_ptr)msg;
        // The value for no override lies far above the limit and needs its own test; 0 to 250 pass
        // by the first.
        if (!(count <= ITEM_STACK_SIZE_MAX || count == GM_CTL_ITEM_COUNT_NONE))
            AssertFail("m_stackCountOverride <= ITEM_STACK_SIZE_MAX || m_stackCountOverride == (unsigned)-1",
                       __FILE__, __LINE__);
        m_stackCountOverride = count;
        Redraw();
        // The tooltip was given the old count, so it is set again.
        UpdateTip();
        break;
    }
    case GM_CTL_ITEM_MSG_SET_STYLES:
        // Replaces the whole set of flags; a sender that wants to change one bit must send the
        // others along.
        m_styles = (u32)(unsigned_ptr)msg;
        Redraw();
        break;
    case GM_CTL_ITEM_MSG_SET_KEY:
        m_keyHint = (u32)(unsigned_ptr)msg;
        Redraw();
        break;
    case GM_CTL_ITEM_MSG_SET_ITEM: {
        const GmCtlItemImageItem *item = (const GmCtlItemImageItem *)msg;
        if (!item)
            AssertFail("data", __FILE__, __LINE__);
        m_extra = item->extra;
        m_itemId = item->item;
        m_type = item->type;
        // A PvP item whose row names no icon file shows nothing.
        u32 flags, file;
        // An id of 0 makes Paint, UpdateTip and the GET messages all treat the control as empty.
        if (m_type == GM_CTL_ITEM_TYPE_PVP && (!ItemRow(m_type, m_itemId, &flags, &file) || !file))
            m_itemId = 0;
        Redraw();
        // The waiting image watches the old item's file. With it gone, Paint can create one for
        // the new item, which it does only while child 0 is missing.
        if (const FrameId wait = FrameGetChild(m_frameId, 0))
            FrameDestroy(wait);
        // Must follow the check above, so that a dropped PvP item clears the tooltip.
        UpdateTip();
        break;
    }
    case GM_CTL_ITEM_MSG_SET_SIZE: {
        const float *size = (const float *)msg;
        if (!size)
            AssertFail("data", __FILE__, __LINE__);
        m_size = {size[0], size[1]};
        // The measure message answers with m_size, so the frame has to be measured again.
        FrameInvalidateSize(m_frameId);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure *measure = (const FrameMsgMeasure *)msg;
        measure->size[0] = m_size.x;
        measure->size[1] = m_size.y;
        break;
    }
    // Sent as the cover begins to fade. The content is cleared so that the icon is built anew from
    // the file that has arrived.
    case FRAME_MSG_NOTIFY:
        if (((const FrameMsgNotify *)msg)->notifyId == GM_CTL_ITEM_NOTIFY_FILE_READY)
            Redraw();
        break;
    }
}

// The waiting image's record.
struct GmCtlItemImageWait {
    u32 itemId;
    u32 type;
    // Set once the file is there; it keeps a later timer message from starting a second fade and
    // notification.
    bool fading;
};


int WaitProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The record hangs on the frame's param word from creation to destruction, and is null outside
    // that span.
    GmCtlItemImageWait *wait = hdr.param ? (GmCtlItemImageWait *)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const GmCtlItemImageCreate *create = *(const GmCtlItemImageCreate **)msg;
        if (!create || !create->item)
            AssertFail("m_itemId", __FILE__, __LINE__);
        if (!(create->type < GM_CTL_ITEM_TYPES))
            AssertFail("m_type < GM_CTL_ITEM_TYPES", __FILE__, __LINE__);
        if (!s_materials[ART_WAITING])
            AssertFail("m_material", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr) new GmCtlItemImageWait{create->item, create->type, false};
        // The timer is armed again after each failed check, so the file is looked for about ten
        // times a second.
        FrameSetTimer(hdr.frameId, 0, GM_CTL_ITEM_WAIT_CHECK_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete wait;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & (1u << GM_CTL_ITEM_LAYER_PLATE)) {
            // Image 0 of the waiting art: 56 x 56 of 64 x 64.
            HGrModel model = FrameModelCreateQuad({0, 0, paint.width, paint.height}, {0.5f / 64, 0.5f / 64},
                                                  {55.5f / 64, 55.5f / 64}, s_materials[ART_WAITING]);
            FrameAddModels(hdr.frameId, 1, &model, GM_CTL_ITEM_LAYER_PLATE);
            HandleRelease(model);
        }
        break;
    }
    case FRAME_MSG_TIMER:
        if (wait && !wait->fading) {
            if (IconFileExists(wait->type, wait->itemId)) {
                wait->fading = true;
                // The parent is told at the start of the fade, not at its end, so that the icon
                // can be drawn beneath the cover while it clears.
                FrameFade(hdr.frameId, 1, 0, GM_CTL_ITEM_WAIT_FADE_SECONDS, FRAME_FADE_DESTROY);
                FrameNotifyParent(hdr.frameId, GM_CTL_ITEM_NOTIFY_FILE_READY, 0, 0);
            } else {
                FrameSetTimer(hdr.frameId, 0, GM_CTL_ITEM_WAIT_CHECK_SECONDS);
            }
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace gm_ctl_item_image

// Each place is tested against the whole number and not against its own digit, so inner zeros
// stay: 1005 gives 1, 0, 0, 5 and returns 4, and 12000 gives four nines.
u32 GmCtlItemImageStackDigits(u32 count, u32 digits[4]) {
    // Quantities come from the server as 16 bits; four digits show them
    // all up to 9999, so more shows as 9999.
    const u32 n = count > GM_CTL_ITEM_COUNT_SHOWN_MAX ? GM_CTL_ITEM_COUNT_SHOWN_MAX : count;
    u32 shown = 0;
    if (n >= 1000)
        digits[shown++] = n / 1000 % 10;
    if (n >= 100)
        digits[shown++] = n / 100 % 10;
    if (n > 9)
        digits[shown++] = n / 10 % 10;
    // Testing against 1 hides the number of a single item. The last digit of 10 still shows, as n
    // is 10 here and not 0.
    if (n > 1)
        digits[shown++] = n % 10;
    return shown;
}

// Four ranges map onto glyphs 0 to 21. '5' gives 4, and so does code 100 from the last range; code
// 35 gives 13. A key hint of 0 falls through to -1.
i32 GmCtlItemImageKeyGlyph(u32 c) {
    if (c >= '1' && c <= '9')
        return (i32)(c - '1');
    if (c == '0' || c == '_')
        return 9;
    if (c >= 32 && c <= 43)
        return (i32)(c - 32 + 10);
    if (c >= 96 && c <= 104)
        return (i32)(c - 96);
    return -1;
}

// The first match wins: 0x10 comes before the other bits, and 0x400000 before 0x20000. The bit
// 0x10000000 counts only together with 0x10.
u32 GmCtlItemImagePlateColor(u32 flags) {
    if (flags & 0x10)
        return (flags & 0x10000000) ? 0xFFED1C24 : 0xFF00FF00;
    if (flags & 0x400000)
        return 0xFFAF78FF;
    if (flags & 0x20000)
        return 0xFFFFD232;
    return 0xFFFFFFFF;
}

int GmCtlItemImageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<gm_ctl_item_image::GmCtlItemImage>(hdr, msg, out);
}

int GmCtlItemImageWaitProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_ctl_item_image::WaitProc(hdr, msg, out);
}
