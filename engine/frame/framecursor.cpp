// Cursors. The art shown is the own art of the frame under the mouse, system
// cursor 0 for a frame without art of its own, or the current system cursor
// where no frame is under the mouse. An adapter with a hardware cursor gets
// the art uploaded when it changes; otherwise a quad model carries the art
// and is drawn after every frame.
//
// The software cursor model is queued on the device from its draw until the
// device frame ends, and a queued model may be neither changed nor released:
// changes asked for meanwhile (by handlers of the end of the frame, say) wait
// for the end of the device frame.
#include "engine/frame/framecursor.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"

namespace {

constexpr u32 CURSOR_TEXTURE_FLAGS = 0x44;
constexpr u32 CURSOR_MATERIAL_FLAGS = 0x3E0;
constexpr u32 CURSOR_SORT_ORDER = 11;
// DXT1 packs each 4x4 block of texels into 8 bytes, so half a byte per texel gives the size of the
// whole image.
constexpr u32 ARROW_BLOCK_BYTES = FRAME_CURSOR_DIM * FRAME_CURSOR_DIM / 2;

// One art file's texture, kept while any frame lives.
class CFrameCursorFile {
public:
    // The entry copies the name but takes over the caller's texture handle, which the destructor
    // releases.
    CFrameCursorFile(const char16_t *name, HGrTexture texture) : m_name(StrDup(name)), m_texture(texture) {}
    // Unlinking here is what lets StopCursors empty the cache by deleting the list head until none
    // is left.
    virtual ~CFrameCursorFile() {
        if (m_texture)
            GrTextureRelease(m_texture);
        m_hashLink.Unlink();
        m_listLink.Unlink();
        MEM_FREE(m_name);
    }
    char16_t *m_name;
    HGrTexture m_texture;
    CHashLink m_hashLink;
    CLink m_listLink;
};

struct CursorFiles {
    CHashDecl<CFrameCursorFile, &CFrameCursorFile::m_hashLink> m_table;
    CListDecl<CFrameCursorFile, &CFrameCursorFile::m_listLink> m_list;
};

CursorFiles s_files VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Each record holds its own texture handle, so several records can show one texture and still be
// released separately.
FrameCursorArt s_sysArt[FRAME_CURSORS];
u32 s_currentSystem;
// Points into s_sysArt or at the own record of the part in s_cursorFrame, so a record must be
// taken out of here before its memory goes.
FrameCursorArt *s_activeArt;
FrameCursorPart *s_cursorFrame;
u32 s_cursorCount;
// The cursor shows while this is 0 or more. Hides and shows nest: after two hides (-2) it takes
// two shows to get back to 0.
i32 s_showCount;
HGrModel s_swCursorModel;
float s_cursorPos[2];
// Work on the software model waiting for the end of the device frame.
bool s_rebuildPending;
// These flags record only that work is due. When it finally runs, it reads the art and position
// current at that time, so several requests during one device frame collapse into the last one.
bool s_applyPending;
bool s_placePending;

// The built-in arrow, row by row from the tip: 'B' black, 'W' white, the
// rest transparent.
const char *const s_arrowRows[FRAME_ARROW_HEIGHT] = {
    "B",           "BB",          "BWB",         "BWWB",        "BWWWB",       "BWWWWB",      "BWWWWWB",
    "BWWWWWWB",    "BWWWWWWWB",   "BWWWWWWWWB",  "BWWWWWWWWWB", "BWWWWWBBBBB", "BWWBWWB",     "BWBBWWB",
    "BB..BWWB",    "....BWWB",    ".....BWWB",   ".....BWWB",   "......BWWB",  "......BWWB",  ".......BB",
};

// DXT1 indices with colour 0 black and colour 1 white (colour 0 not above
// colour 1: three colours and transparency).
enum : u32 { DXT_BLACK = 0, DXT_WHITE = 1, DXT_TRANSPARENT = 3 };

// Rows differ in length, so anything past the end of a row or below the last row counts as
// transparent. The row check must come first, since it guards the array access in the length
// check.
u32 ArrowIndex(u32 x, u32 y) {
    if (y >= FRAME_ARROW_HEIGHT || x >= strlen(s_arrowRows[y]))
        return DXT_TRANSPARENT;
    switch (s_arrowRows[y][x]) {
    case 'B':
        return DXT_BLACK;
    case 'W':
        return DXT_WHITE;
    default:
        return DXT_TRANSPARENT;
    }
}

// --- Art records

void ReleaseArt(FrameCursorArt *art) {
    // The material was created from the texture, so both go together. Clearing the handles makes a
    // second call harmless and lets ArtMaterial build a new material for the next texture.
    if (art->material)
        GrMaterialRelease(art->material);
    if (art->texture)
        GrTextureRelease(art->texture);
    art->material = nullptr;
    art->texture = nullptr;
}

bool ModelQueued() {
    // A render reference count above zero means the device still holds the model for drawing.
    return s_swCursorModel && IGrModelFromHandle(s_swCursorModel)->m_renderRefCount;
}

// The material is made on first use and kept until ReleaseArt. With a hardware cursor most records
// get none, because only the model code asks for it.
HGrMaterial ArtMaterial(FrameCursorArt *art) {
    if (!art->material) {
        ASSERT(art->texture);
        const u32 texOp = GR_TEXOP_BLEND;
        const u32 texArgs = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
        art->material = GrMaterialCreate(1, &art->texture, &texOp, &texArgs, nullptr, nullptr,
                                         CURSOR_MATERIAL_FLAGS, CURSOR_SORT_ORDER);
    }
    return art->material;
}

// Puts the art on the software model, its hot-spot pixel's centre at the
// model's origin.
void ApplyToModel(FrameCursorArt *art) {
    if (ModelQueued()) {
        s_applyPending = true;
        return;
    }
    s_applyPending = false;
    GrModelSetSubmodelMaterial(s_swCursorModel, 0, ArtMaterial(art));
    const float p = FrameGetPixelSize();
    // The transform stack serves as scratch space: the matrix is built on a pushed copy, captured
    // by the model, then popped, so the caller's world transform is unchanged.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The quad starts at its lower-left corner with y going up, while the hot spot counts rows
    // from the top, hence the flipped y. Hot spot (0, 0) shifts the quad by half a pixel left and
    // by FRAME_CURSOR_DIM - 0.5 pixels down, which puts the centre of the top-left pixel on the
    // origin.
    GrTransformTranslate(GR_TRANSFORM_WORLD, MathVec3{-((float)art->hotSpot[0] + 0.5f) * p,
                                                      -((float)FRAME_CURSOR_DIM - 0.5f - (float)art->hotSpot[1]) * p,
                                                      0});
    GrModelSetWorldTransform(s_swCursorModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Places the software model at the cursor position in the root's space:
// the whole screen, origin at its lower-left corner (the root frame itself
// may not be built yet).
void PlaceModel() {
    if (ModelQueued()) {
        s_placePending = true;
        return;
    }
    s_placePending = false;
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, MathRect{0, 0, screen.x, screen.y}, 1.0f);
    // The position is a fraction of the screen: (0.5, 0.25) on a 1024 x 768 screen moves the
    // model's origin to (512, 192).
    GrTransformTranslate(GR_TRANSFORM_VIEW, MathVec3{s_cursorPos[0] * screen.x, s_cursorPos[1] * screen.y, 0});
    GrModelSetFrustum(s_swCursorModel);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void BuildModel() {
    const float side = (float)FRAME_CURSOR_DIM * FrameGetPixelSize();
    // System cursor 0's material only gets the quad built. Callers must put the active art on it
    // afterwards, as RebuildModel does directly and StartCursors does through Select.
    s_swCursorModel =
        FrameModelCreateQuad(MathRect{0, 0, side, side}, MathVec2{0, 0}, MathVec2{1, 1}, ArtMaterial(&s_sysArt[0]));
}

void RebuildModel() {
    if (ModelQueued()) {
        s_rebuildPending = true;
        return;
    }
    s_rebuildPending = false;
    // The new model has not been drawn yet, so the apply and place calls below run at once and
    // also clear their own pending flags.
    GrModelRelease(s_swCursorModel);
    BuildModel();
    ASSERT(s_activeArt);
    ApplyToModel(s_activeArt);
    PlaceModel();
}

// A software cursor changes its model here; a hardware cursor is only marked, and the next
// IFrameCursorUpload sends it to the device.
void MakeActive(FrameCursorArt *art) {
    if (art == s_activeArt)
        return;
    s_activeArt = art;
    if (s_swCursorModel)
        ApplyToModel(art);
    else
        art->changed = true;
}

// Gives the record its own handle on the texture (the old one goes) and the
// hot spot; the shown record shows the new art.
void SetArt(FrameCursorArt *art, HGrTexture texture, const i32 hotSpot[2]) {
    // The new handle is taken before the old one is released, because the caller may pass the very
    // texture this record already holds.
    HGrTexture shared = GrTextureShare(texture);
    ReleaseArt(art);
    art->texture = shared;
    art->hotSpot[0] = hotSpot[0];
    art->hotSpot[1] = hotSpot[1];
    art->changed = true;
    if (art == s_activeArt && s_swCursorModel)
        ApplyToModel(art);
}

// The texture of an art file from the cache; null (logged) when the file
// gives none.
HGrTexture FileTexture(const char16_t *filename) {
    // The lookup ignores case, so the entry must be added under the case-insensitive hash as well.
    // The handle returned stays the cache's; SetArt takes its own share.
    CFrameCursorFile *file = s_files.m_table.HashFindStringI(filename, &CFrameCursorFile::m_name);
    if (file)
        return file->m_texture;
    HGrTexture texture = filename[0] ? GrTextureCreateFromFile(filename, CURSOR_TEXTURE_FLAGS) : nullptr;
    // A failure is not cached, so the next request for the same name tries the file again and logs
    // again.
    if (!texture) {
        LogMsg(2, u"Cursor art '%s' could not be loaded; the cursor keeps its art", filename);
        return nullptr;
    }
    file = new CFrameCursorFile(filename, texture);
    s_files.m_table.HashAdd(file, StrHashI(filename));
    s_files.m_list.ListAddTail(file);
    return texture;
}

void Select(FrameCursorPart *part) {
    FrameCursorArt *art = part ? (part->art ? part->art : &s_sysArt[0]) : &s_sysArt[s_currentSystem];
    MakeActive(art);
    s_cursorFrame = part;
}

// The frame's own record, made when it has none: zeroed, or with system
// cursor 0's image and hot spot.
FrameCursorArt *OwnArt(Frame *frame, bool fromSystem0) {
    FrameCursorPart &part = frame->cursor;
    if (!part.art) {
        // Raw memory plus placement new: the record has to be freed the same way, by the explicit
        // destructor call and MEM_FREE in FreeArt.
        part.art = new (MEM_ALLOC(sizeof(FrameCursorArt), 0)) FrameCursorArt();
        if (fromSystem0)
            SetArt(part.art, s_sysArt[0].texture, s_sysArt[0].hotSpot);
    }
    return part.art;
}

void FreeArt(FrameCursorPart &part) {
    if (!part.art)
        return;
    // This can leave no active art at all. Callers that free the shown record must select again,
    // before or after, so that the cursor has art to show.
    if (s_activeArt == part.art)
        s_activeArt = nullptr;
    ReleaseArt(part.art);
    part.art->~FrameCursorArt();
    MEM_FREE(part.art);
    part.art = nullptr;
}

Frame *CursorFrameOf(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId);
}

void StartCursors() {
    u8 blocks[ARROW_BLOCK_BYTES];
    IFrameCursorBuildArrow(blocks);
    const void *levels[1] = {blocks};
    HGrTexture arrow =
        GrTextureCreate(levels, GR_FORMAT_DXT1, ImgDims{FRAME_CURSOR_DIM, FRAME_CURSOR_DIM}, 1, CURSOR_TEXTURE_FLAGS);
    ASSERT(arrow);
    const i32 origin[2] = {0, 0};
    // Every system cursor starts as the arrow with its hot spot at the tip. The records hold their
    // own shares, so the local handle is released right after.
    for (FrameCursorArt &art : s_sysArt)
        SetArt(&art, arrow, origin);
    GrTextureRelease(arrow);

    u32 flags = 0;
    // Without adapter information no hardware cursor is assumed, and the software model is used.
    if (!GrDeviceGetAdapterInfo(GrDeviceGetDefaultInterface(), 0, 0, nullptr, &flags, nullptr))
        flags = 0;
    if (!(flags & FRAME_ADAPTER_HARDWARE_CURSOR)) {
        BuildModel();
        PlaceModel();
    }
    // No art is active yet, so this selection takes full effect: it puts the art on a software
    // model or marks it for upload.
    Select(nullptr);
}

void StopCursors() {
    if (s_swCursorModel)
        GrModelRelease(s_swCursorModel);
    s_swCursorModel = nullptr;
    // Resetting the records and the state below lets a later first frame start the cursors afresh.
    for (FrameCursorArt &art : s_sysArt) {
        ReleaseArt(&art);
        art = FrameCursorArt();
    }
    while (CFrameCursorFile *file = s_files.m_list.Head())
        delete file;
    s_currentSystem = 0;
    s_activeArt = nullptr;
    s_cursorFrame = nullptr;
    s_showCount = 0;
    s_cursorPos[0] = s_cursorPos[1] = 0;
    s_rebuildPending = s_applyPending = s_placePending = false;
}

} // namespace

// --- Parts

void IFrameCursorConstruct(Frame *frame) {
    frame->cursor.art = nullptr;
    // The first part constructed starts the cursors and the tick; the last one torn down stops
    // them in the reverse order.
    if (s_cursorCount++)
        return;
    StartCursors();
    IFrameTickStart();
}

void IFrameCursorTeardown(Frame *frame) {
    FrameCursorPart &part = frame->cursor;
    // Moving to the system cursor first keeps s_activeArt and s_cursorFrame from pointing into a
    // frame that is going away.
    if (s_cursorFrame == &part)
        Select(nullptr);
    FreeArt(part);
    if (!s_cursorCount)
        AssertFail("s_cursorCount", __FILE__, __LINE__);
    if (--s_cursorCount)
        return;
    IFrameTickStop();
    StopCursors();
}

// --- Public operations

void FrameSetSystemCursorArt(u32 cursor, const char16_t *filename, const int hotSpot[2]) {
    if (!(cursor < FRAME_CURSORS))
        AssertFail("cursor < FRAME_CURSORS", __FILE__, __LINE__);
    if (!filename)
        AssertFail("filename", __FILE__, __LINE__);
    HGrTexture texture = FileTexture(filename);
    if (!texture)
        return;
    const i32 hot[2] = {hotSpot[0], hotSpot[1]};
    // Frames that copied this cursor's image earlier hold their own share and keep the old one;
    // frames without own art follow system record 0.
    SetArt(&s_sysArt[cursor], texture, hot);
}

void FrameSetSystemCursor(FrameId frameId, u32 cursor) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!(cursor < FRAME_CURSORS))
        AssertFail("cursor < arrsize(s_sysArt)", __FILE__, __LINE__);
    Frame *frame = CursorFrameOf(frameId);
    // SetArt refreshes the display only for a record that is already active. A record made just
    // now is not, so the frame under the mouse has to be selected again to switch to it.
    const bool hadArt = frame->cursor.art != nullptr;
    SetArt(OwnArt(frame, false), s_sysArt[cursor].texture, s_sysArt[cursor].hotSpot);
    if (!hadArt && s_cursorFrame == &frame->cursor)
        Select(&frame->cursor);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    Frame *frame = CursorFrameOf(frameId);
    const bool hadArt = frame->cursor.art != nullptr;
    FrameCursorArt *art = OwnArt(frame, true);
    // The hot spot stays as it was; a new record has just taken over system cursor 0's.
    SetArt(art, texture, art->hotSpot);
    if (!hadArt && s_cursorFrame == &frame->cursor)
        Select(&frame->cursor);
}

void FrameSetCursorFile(FrameId frameId, const char16_t *filename) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    if (!filename)
        AssertFail("filename", __FILE__, __LINE__);
    HGrTexture texture = FileTexture(filename);
    if (texture)
        FrameSetCursorTexture(frameId, texture);
}

void FrameSetCursorArt(FrameId frameId, const char16_t *filename, const int hotSpot[2]) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    ASSERT(filename);
    Frame *frame = CursorFrameOf(frameId);
    // The file is loaded before OwnArt, so a failed load does not leave the frame with an empty
    // record.
    HGrTexture texture = FileTexture(filename);
    if (!texture)
        return;
    const i32 hot[2] = {hotSpot[0], hotSpot[1]};
    SetArt(OwnArt(frame, false), texture, hot);
    Select(&frame->cursor);
}

void FrameClearCursor(FrameId frameId) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    Frame *frame = CursorFrameOf(frameId);
    FreeArt(frame->cursor);
    // With its own record gone, selecting the same part again falls back to system cursor 0.
    if (s_cursorFrame == &frame->cursor || !s_activeArt)
        Select(s_cursorFrame);
}

void FrameShowCursor(int show) {
    const i32 before = s_showCount;
    s_showCount += show ? 1 : -1;
    if (s_swCursorModel)
        return;
    // Marking the art is enough, since the upload checks the count itself. Going from -2 to -1
    // sets the mark too, but nothing is sent until the count reaches 0.
    if (show && before < 0) {
        if (s_activeArt)
            s_activeArt->changed = true;
    } else if (!show && before >= 0) {
        // Only the step from shown to hidden takes the cursor off the device; deeper hides just
        // count.
        const i32 origin[2] = {0, 0};
        GrDeviceSetCursor(nullptr, nullptr, origin);
    }
}

// --- For the other parts

void IFrameCursorSelect(Frame *frame) {
    Select(frame ? &frame->cursor : nullptr);
}

void IFrameCursorSetSystem(u32 cursor) {
    if (!(cursor < FRAME_CURSORS))
        AssertFail("cursor < arrsize(s_sysArt)", __FILE__, __LINE__);
    s_currentSystem = cursor;
    // While a frame is under the mouse the choice is only remembered, and it shows once Select is
    // called with no part.
    if (!s_cursorFrame)
        MakeActive(&s_sysArt[cursor]);
}

void IFrameCursorOnMouseMove(float x, float y) {
    s_cursorPos[0] = x;
    s_cursorPos[1] = y;
    if (s_swCursorModel)
        PlaceModel();
    MathVec2 offset;
    if (Frame *drag = IFrameGetDragFrame(&offset)) {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        // The dragged frame follows the mouse at a fixed offset: x = 0.25 on an 800 pixel wide
        // screen with an offset of 10 gives 200 - 10 = 190.
        FrameSetPosition(drag->msg.m_frameId, MathVec2{x * screen.x - offset.x, y * screen.y - offset.y});
    }
}

void IFrameCursorOnWindowSize() {
    // The quad's size and its projection depend on the pixel and screen size, so both must be made
    // again.
    if (s_swCursorModel)
        RebuildModel();
}

void IFrameCursorUpload() {
    // Flushes software model work still pending if the model is no longer queued. The rest of the
    // function concerns the hardware cursor alone.
    IFrameCursorOnEndFrame();
    // While the cursor is hidden the changed mark stays set, so art chosen in the meantime is
    // uploaded after it is shown again.
    if (s_swCursorModel || s_showCount < 0 || !s_activeArt || !s_activeArt->changed)
        return;
    if (!s_activeArt->texture)
        AssertFail("m_texture", __FILE__, __LINE__);
    GrDeviceSetCursor(nullptr, s_activeArt->texture, s_activeArt->hotSpot);
    s_activeArt->changed = false;
}

void IFrameCursorDraw() {
    if (s_showCount >= 0 && s_swCursorModel)
        GrDeviceDrawModels(nullptr, 1, &s_swCursorModel, GR_DRAW_REUSE_NEAREST);
}

void IFrameCursorOnEndFrame() {
    if (!s_swCursorModel || ModelQueued())
        return;
    // A rebuild applies the art and places the model itself, so it replaces the other two pending
    // steps.
    if (s_rebuildPending) {
        RebuildModel();
        return;
    }
    if (s_applyPending && s_activeArt)
        ApplyToModel(s_activeArt);
    if (s_placePending)
        PlaceModel();
}

// --- Inspection

HGrTexture IFrameCursorGetActiveTexture() {
    return s_activeArt ? s_activeArt->texture : nullptr;
}

HGrTexture IFrameCursorGetSystemTexture(u32 cursor) {
    ASSERT(cursor < FRAME_CURSORS);
    return s_sysArt[cursor].texture;
}

// Null means the frame has no art of its own, even though a system cursor is shown over it.
HGrTexture IFrameCursorGetFrameTexture(FrameId frameId) {
    FrameCursorArt *art = CursorFrameOf(frameId)->cursor.art;
    return art ? art->texture : nullptr;
}

void IFrameCursorGetActiveHotSpot(i32 out[2]) {
    out[0] = s_activeArt ? s_activeArt->hotSpot[0] : 0;
    out[1] = s_activeArt ? s_activeArt->hotSpot[1] : 0;
}

i32 IFrameCursorGetShowCount() {
    return s_showCount;
}

// Null when the adapter has a hardware cursor.
HGrModel IFrameCursorGetSoftwareModel() {
    return s_swCursorModel;
}

void IFrameCursorBuildArrow(u8 blocks[FRAME_CURSOR_DIM * FRAME_CURSOR_DIM / 2]) {
    const u32 blocksPerRow = FRAME_CURSOR_DIM / 4;
    for (u32 by = 0; by < blocksPerRow; ++by) {
        for (u32 bx = 0; bx < blocksPerRow; ++bx) {
            u8 *block = blocks + (by * blocksPerRow + bx) * 8;
            // Colour 0 is not above colour 1, which selects the DXT1 mode where index 3 is
            // transparent.
            const u16 color0 = 0x0000, color1 = 0xFFFF;
            u32 indices = 0;
            // Each texel takes two bits, the top-left one lowest. The first block covers the rows
            // B, BB, BWB and BWWB, which give the bytes 0xFC, 0xF0, 0xC4 and 0x14, so indices
            // becomes 0x14C4F0FC.
            for (u32 y = 0; y < 4; ++y)
                for (u32 x = 0; x < 4; ++x)
                    indices |= ArrowIndex(bx * 4 + x, by * 4 + y) << (2 * (y * 4 + x));
            memcpy(block, &color0, 2);
            memcpy(block + 2, &color1, 2);
            memcpy(block + 4, &indices, 4);
        }
    }
}
