// The card-select control (see uicardselect.h).
#include "vx/ui/uicardselect.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/framelife.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/ui.h"
#include "vx/ui/uilanguage.h"
#include "vx/ui/uipregame.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float DEFAULT_FOV = 1.308997f;   // 75 degrees
constexpr float HALF_TAN_HALF = 0.3836635f; // tan(37.5 degrees) / 2
// At this distance a view of 75 degrees is exactly 2 wide at depth 0, which is the visible width
// used with the default angle.
constexpr float EYE_DISTANCE = 1.3032253f;  // 1 / tan(37.5 degrees)
constexpr float NEAR_DISTANCE = 100.0f;
// The picture's rectangle takes 7/8 of the card's width and height.
constexpr float CARD_INSET = 0.875f;
constexpr float FRAME_SCALE = 1.2f;
constexpr float SCALE_SELECTED = 1.2f;
constexpr float SCALE_HIGHLIGHTED = 1.1f;
constexpr float SCALE_SMOOTH = 0.1f;
constexpr float SCROLL_SMOOTH = 0.5f;
constexpr float FADE_SMOOTH = 0.2f;
// The last card starts to flip up this many seconds after the first; the others are spread evenly
// between.
constexpr float FADE_STAGGER = 0.5f;
// Mouse positions run from -1 to 1 across the control, so the outer eighth on either side scrolls
// the row.
constexpr float EDGE = 0.75f;
constexpr float BORDER_SPEED = 0.5f;
// How far inside the picture's rectangle the origin of each slab corner is placed. It is smaller
// than the slab's half size, so the rim stands out by the difference.
constexpr float CORNER = 0.18036f;
// The card faces the eye along negative z. The picture lies just in front of the slab's recess
// (-0.002), the border in front of the picture, and the rim (-0.01912) foremost.
constexpr float PICTURE_Z = -0.005f;
constexpr float BORDER_Z = -0.015f;
constexpr float BORDER_WIDTH = 0.0234375f;
// 15/32 of the caption box, measured from its middle; 0.5 would be the very edge.
constexpr float CAPTION_PLACE = 0.46875f;

constexpr u32 FLAG_FADE_STARTED = 0x1;
constexpr u32 FLAG_ENABLED = 0x2;
constexpr u32 FLAG_HIGHLIGHTED = 0x4;
constexpr u32 FLAG_SELECTED = 0x8;
constexpr u32 FLAG_VERTICAL = 0x10;
// Set by OnAnimate for a card on the path that has begun to flip up; OnCacheDraw goes by this flag
// alone.
constexpr u32 FLAG_DRAWN = 0x20;

constexpr u32 SOUND_APPEAR = 175326;
constexpr u32 SOUND_HIGHLIGHT = 175324;
constexpr u32 SOUND_SELECT = 175330;
constexpr u32 FILE_BORDER = 164397;
constexpr u32 FILE_FACE = 164307;
// A card's picture: a small texture request, drawn on the card's front; a
// card that cannot be chosen shows it with less colour and a little darker.
constexpr u32 PICTURE_TEXTURE_FLAGS = 0x40;
constexpr u32 PICTURE_LAYER_FLAGS = 0x180;
constexpr u32 PICTURE_MATERIAL_FLAGS = 0x100;
constexpr float GREY_SATURATION = 0.3f, GREY_BRIGHTNESS = 0.8f;
constexpr u32 KEYS[] = {28, 29, 30, 31}; // left, up, right, down
constexpr u32 KEY_FLAGS = 4;
constexpr u32 CLASS_FLAG = 0x40;
constexpr u32 COLOR_ENABLED = 0xFFFFFFFF;
constexpr u32 COLOR_DISABLED = 0xFFA0A0A0;
constexpr u32 LANGUAGE_SIMPLIFIED_CHINESE = 7;
constexpr u32 HIGHLIGHT_TEXTURE_SIZE = 32;

// The shared slab: a flat block with rounded corners whose four quadrants
// are vertex groups, so that each corner can be moved to its card's corner
// and the middle stretches.
constexpr float SLAB_HALF_X = 0.19459f;
constexpr float SLAB_HALF_Y = 0.19372f;
constexpr float SLAB_FRONT = -0.01912f;
constexpr float SLAB_BACK = 0.01595f;
constexpr float SLAB_RADIUS = 0.03f;
// The rim's inner edge and the recessed middle behind the picture.
constexpr float SLAB_INNER_RADIUS = 0.006f;
constexpr float SLAB_RECESS = -0.002f;
constexpr u32 ARC_POINTS = 5;
constexpr u32 OUTLINE = 4 * ARC_POINTS;

// Laid out in the order of the vertex format passed with it: position, group, normal, texture
// coordinates. The group chooses which of the model's four transforms moves the vertex.
struct SlabVertex {
    float x, y, z;
    u32 group;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(SlabVertex) == 36, "vertex format 0x107");

// The vertex of the picture and border meshes; it must keep matching GR_BUILD_FVF.
struct PlainVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// One card of the row. The control owns it and its model handles: AddCard creates them and Clear
// releases them. The model handles can be null when a part could not be built, so users test them
// first.
struct Card {
    HGrModel slab;
    u32 flags;
    HGrModel picture;
    // The picture's rectangle in card units, which the slab's corners and the hit test are
    // measured from.
    MathRect fitted;
    SmoothDamp scale;
    // Offset of the border's texture, kept within 0 to 1.
    float borderScroll;
    HGrModel border;
    // Holds the coded text with its terminator and, once decoded, the decoded text with its own
    // terminator behind it. The coded part stays so that it can be decoded again after a language
    // change.
    CArray<char16_t> caption;
    i32 decoded; // offset of the decoded text in caption, -1 none
    // Built from the decoded text by LayOutCaption and empty until then.
    FrameModelList textModels;
    float captionX, captionY;
    GrMatrix placement; // card to world as placed last; zero before that
};

// Counts the cards of all card-select controls together. The shared mesh is built for the first
// card and released with the last.
u32 s_cardCount;
HGrModel s_cardMesh;

// Makes a round spot of light, brightest in the middle and black from distance 1 outwards. The
// square of the falloff times 200 is the grey: the middle pixel gets 200, while pixel (24, 16) has
// x 0.5, a falloff of 0.5 and so grey 50.
HGrTexture HighlightTexture() {
    u32 pixels[HIGHLIGHT_TEXTURE_SIZE * HIGHLIGHT_TEXTURE_SIZE];
    for (u32 j = 0; j < HIGHLIGHT_TEXTURE_SIZE; ++j)
        for (u32 i = 0; i < HIGHLIGHT_TEXTURE_SIZE; ++i) {
            const float x = ((float)i / HIGHLIGHT_TEXTURE_SIZE - 0.5f) * 2;
            const float y = ((float)j / HIGHLIGHT_TEXTURE_SIZE - 0.5f) * 2;
            const float r = MathMax(0.0f, 1 - std::sqrt(x * x + y * y));
            const u32 grey = (u32)std::floor(r * r * 200);
            pixels[j * HIGHLIGHT_TEXTURE_SIZE + i] = 0xFF000000 | grey << 16 | grey << 8 | grey;
        }
    const void *bits[1] = {pixels};
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, ImgDims{HIGHLIGHT_TEXTURE_SIZE, HIGHLIGHT_TEXTURE_SIZE}, 1,
                           0x10);
}

HGrTexture ArchiveTexture(u32 fileId, u32 flags) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

// Builds the slab once into s_cardMesh, and AddCard clones it for its cards. The steps depend on
// each other: rounded outline, five rings of vertices, triangles by ring index, then sorting by
// group with the indices renumbered to match. Changing OUTLINE or the rings means checking the
// fans and strips too.
void BuildCardMesh() {
    // The outline runs around the slab, five points on each corner's arc.
    float outline[OUTLINE][2];
    u32 groups[OUTLINE];
    const float cx[4] = {SLAB_HALF_X - SLAB_RADIUS, -(SLAB_HALF_X - SLAB_RADIUS), -(SLAB_HALF_X - SLAB_RADIUS),
                         SLAB_HALF_X - SLAB_RADIUS};
    const float cy[4] = {SLAB_HALF_Y - SLAB_RADIUS, SLAB_HALF_Y - SLAB_RADIUS, -(SLAB_HALF_Y - SLAB_RADIUS),
                         -(SLAB_HALF_Y - SLAB_RADIUS)};
    // The outline starts at the upper right corner and runs through upper left, lower left and
    // lower right. The groups are numbered upper left, upper right, lower left, lower right, the
    // order of the corners table in PlaceCard; if the two differed, corners would move to the
    // wrong places.
    const u32 quadrantGroup[4] = {1, 0, 2, 3};
    for (u32 q = 0; q < 4; ++q)
        for (u32 k = 0; k < ARC_POINTS; ++k) {
            // Each corner sweeps a quarter turn in four steps, so q = 1 with k = 2 is 135 degrees.
            const float a = (q + (float)k / (ARC_POINTS - 1)) * PI / 2;
            outline[q * ARC_POINTS + k][0] = cx[q] + SLAB_RADIUS * std::cos(a);
            outline[q * ARC_POINTS + k][1] = cy[q] + SLAB_RADIUS * std::sin(a);
            groups[q * ARC_POINTS + k] = quadrantGroup[q];
        }
    // Five rings of the outline: the front rim's outer and inner edges (the
    // inner one recessed behind the picture), the back, and the side wall's
    // front and back with their own normals.
    constexpr u32 RINGS = 5;
    SlabVertex vertices[OUTLINE * RINGS];
    // Spreads the face texture over the slab with v growing downwards. The clamp keeps the
    // outermost points just inside the texture: x = SLAB_HALF_X would give 1 and becomes 0.9995.
    auto uv = [](float x, float y, float *u, float *v) {
        *u = MathMin(0.9995f, MathMax(0.0005f, x / (2 * SLAB_HALF_X) + 0.5f));
        *v = MathMin(0.9995f, MathMax(0.0005f, 0.5f - y / (2 * SLAB_HALF_Y)));
    };
    for (u32 i = 0; i < OUTLINE; ++i) {
        const float x = outline[i][0], y = outline[i][1];
        const u32 q = i / ARC_POINTS;
        const float a = (q + (float)(i % ARC_POINTS) / (ARC_POINTS - 1)) * PI / 2;
        // The inner edge turns about the same corner centre with a smaller radius, which leaves a
        // rim 0.024 wide.
        const float ix = cx[q] + SLAB_INNER_RADIUS * std::cos(a), iy = cy[q] + SLAB_INNER_RADIUS * std::sin(a);
        float u, v, iu, iv;
        uv(x, y, &u, &v);
        uv(ix, iy, &iu, &iv);
        vertices[i] = {x, y, SLAB_FRONT, groups[i], 0, 0, -1.0f, u, v};
        vertices[OUTLINE + i] = {ix, iy, SLAB_RECESS, groups[i], 0, 0, -1.0f, iu, iv};
        vertices[2 * OUTLINE + i] = {x, y, SLAB_BACK, groups[i], 0, 0, 1.0f, u, v};
        // The wall repeats the outline's positions because a vertex carries one normal: these
        // point outwards, those of the rim point forwards, and the edge between stays sharp.
        vertices[3 * OUTLINE + i] = {x, y, SLAB_FRONT, groups[i], std::cos(a), std::sin(a), 0, u, v};
        vertices[4 * OUTLINE + i] = {x, y, SLAB_BACK, groups[i], std::cos(a), std::sin(a), 0, u, v};
    }
    CArray<u16> indices;
    // Joins two rings with one quad for each outline point. The remainder closes the loop, so
    // point 19 connects back to point 0.
    auto strip = [&indices](u32 a0, u32 b0) {
        for (u32 i = 0; i < OUTLINE; ++i) {
            const u16 a = (u16)(a0 + i), b = (u16)(a0 + (i + 1) % OUTLINE);
            const u16 c = (u16)(b0 + i), d = (u16)(b0 + (i + 1) % OUTLINE);
            const u16 quad[6] = {a, b, c, b, d, c};
            ArrayAddRange(indices, quad, 6);
        }
    };
    // The recessed middle and the back as fans, the rim and the wall as strips.
    for (u32 i = 1; i + 1 < OUTLINE; ++i) {
        // The front and back fans run in opposite directions, as they are seen from opposite
        // sides.
        const u16 front[3] = {(u16)OUTLINE, (u16)(OUTLINE + i + 1), (u16)(OUTLINE + i)};
        const u16 back[3] = {(u16)(2 * OUTLINE), (u16)(2 * OUTLINE + i), (u16)(2 * OUTLINE + i + 1)};
        ArrayAddRange(indices, front, 3);
        ArrayAddRange(indices, back, 3);
    }
    strip(0, OUTLINE);
    strip(3 * OUTLINE, 4 * OUTLINE);
    // The vertices of a group lie together, groups in order; each group
    // has its own transform.
    SlabVertex sorted[OUTLINE * RINGS];
    // Maps a vertex's old place to its place after sorting; without the renumbering below, the
    // triangles would still name the old order. Each group ends up with 25 vertices, five arc
    // points in five rings.
    u16 newIndex[OUTLINE * RINGS];
    u32 n = 0;
    for (u32 g = 0; g < 4; ++g)
        for (u32 i = 0; i < OUTLINE * RINGS; ++i)
            if (vertices[i].group == g) {
                newIndex[i] = (u16)n;
                sorted[n++] = vertices[i];
            }
    for (u32 i = 0; i < indices.Count(); ++i)
        indices[i] = newIndex[indices[i]];
    const u32 placements[4] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGrouped(OUTLINE * RINGS, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL |
                                                              GR_FVF_TEXCOORDS(1),
                                             sorted, indices.Count(), indices.m_data, 4, nullptr, 4, placements, 0);
    HGrTexture textures[2] = {ArchiveTexture(FILE_FACE, 0), HighlightTexture()};
    const u32 texOp[2] = {0, 3};
    const u32 texFlags[2] = {0x64, 0xE00};
    const i32 texArray[2] = {0, -3};
    const i32 texTransform[2] = {-1, 0};
    HGrMaterial material = GrMaterialCreate(2, textures, texOp, texFlags, texArray, texTransform, 0x180, 1);
    const void *geometry = geoset;
    // If either part failed, s_cardMesh stays null: the card gets no slab, and the next AddCard
    // tries to build the mesh again.
    if (geoset && material)
        s_cardMesh = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    for (HGrTexture texture : textures)
        if (texture)
            HandleRelease(texture);
    if (material)
        HandleRelease(material);
    if (geoset)
        HandleRelease(geoset);
}

// Corners come in the order lower left, upper left, lower right, upper right, and uv must follow
// the same order. The normal points to the eye.
HGrGeoset Quad(const MathRect &r, float z, const float uv[4][2]) {
    const PlainVertex v[4] = {
        {r.x0, r.y0, z, 0, 0, -1.0f, uv[0][0], uv[0][1]},
        {r.x0, r.y1, z, 0, 0, -1.0f, uv[1][0], uv[1][1]},
        {r.x1, r.y0, z, 0, 0, -1.0f, uv[2][0], uv[2][1]},
        {r.x1, r.y1, z, 0, 0, -1.0f, uv[3][0], uv[3][1]},
    };
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_BUILD_FVF, v, 6, indices, 0);
}

// One ring around the rectangle: five outer and five inner points running
// around it, the strip between them textured from vOuter to vInner.
HGrGeoset Ring(const MathRect &r, float vOuter, float vInner) {
    const float w = BORDER_WIDTH;
    const float outer[5][2] = {{r.x0 - w, r.y0 - w}, {r.x0 - w, r.y1 + w}, {r.x1 + w, r.y1 + w},
                               {r.x1 + w, r.y0 - w}, {r.x0 - w, r.y0 - w}};
    const float inner[5][2] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}, {r.x0, r.y0}};
    PlainVertex v[10];
    for (u32 i = 0; i < 5; ++i) {
        // The fifth point lies on the first but has u = 1 instead of 0, so the texture runs once
        // around the whole ring. Each side gets a quarter of it, whatever its length.
        const float u = 0.25f * (float)i;
        v[i] = {outer[i][0], outer[i][1], BORDER_Z, 0, 0, -1.0f, u, vOuter};
        v[5 + i] = {inner[i][0], inner[i][1], BORDER_Z, 0, 0, -1.0f, u, vInner};
    }
    u16 indices[24];
    for (u16 i = 0; i < 4; ++i) {
        const u16 q[6] = {i, (u16)(i + 1), (u16)(5 + i), (u16)(i + 1), (u16)(6 + i), (u16)(5 + i)};
        for (u32 k = 0; k < 6; ++k)
            indices[i * 6 + k] = q[k];
    }
    return GrGeosetCreate(10, GR_BUILD_FVF, v, 24, indices, 0);
}

HGrModel BuildBorder(const MathRect &r) {
    HGrGeoset rings[2] = {Ring(r, 0.5f, 1.0f), Ring(r, 0, 0.5f)};
    HGrMaterial materials[2] = {};
    const u32 layerFlags[2] = {0x300, 0xB00};
    for (u32 i = 0; i < 2; ++i) {
        HGrTexture texture = ArchiveTexture(FILE_BORDER, 32);
        const u32 texOp = 3;
        const i32 texArray = 0, texTransform = 0;
        materials[i] = GrMaterialCreate(1, &texture, &texOp, &layerFlags[i], &texArray, &texTransform, 0x180, 15);
        if (texture)
            HandleRelease(texture);
    }
    HGrModel model = nullptr;
    const void *geometries[2] = {rings[0], rings[1]};
    if (rings[0] && rings[1] && materials[0] && materials[1])
        model = GrModelCreate(2, geometries, materials, nullptr, nullptr);
    for (u32 i = 0; i < 2; ++i) {
        if (rings[i])
            HandleRelease(rings[i]);
        if (materials[i])
            HandleRelease(materials[i]);
    }
    return model;
}

// Releases the models and empties the list, so that it can be filled again.
void ReleaseModels(FrameModelList &models) {
    for (u32 i = 0; i < models.Count(); ++i)
        if (models[i])
            HandleRelease(models[i]);
    ArrayTruncate(models, 0);
}

// Gives the handle back at once, since nothing here stops or follows a sound after it has started.
void PlaySound(u32 fileId) {
    if (HSound sound = UiSoundPlay(fileId, 0))
        HandleRelease(sound);
}

MathVec3 Cross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector comes back unchanged rather than being divided by its length.
MathVec3 Unit(const MathVec3 &v) {
    const float len = std::sqrt(MathVec3LengthSq(v));
    return len > 0 ? MathVec3{v.x / len, v.y / len, v.z / len} : v;
}

// A row of cards along a curved path, drawn as 3D models in the control's own viewport. A card's
// place is one number t from UiCardSelectPathParam: from 0 to 1 it is on the path, outside it is
// not drawn or hit. Layout derives the camera, path and caption size from the client size.
// OnAnimate moves fades, scroll and scales and places the cards through PlaceCard; OnCacheDraw
// then draws what was placed, and the mouse is tested against those same placements.
class UiCardSelect : public UiCtlBase {
public:
    // Relies on the control's message ids forming one unbroken range from ADD_CARD to SET_TEXT.
    static bool OwnsMessage(u32 msgId) {
        return msgId >= CARDSELECT_MSG_ADD_CARD && msgId <= CARDSELECT_MSG_SET_TEXT;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    void OnCreate(void *createParam) override;
    void OnDestroy() override;
    void OnKeyDown(const FrameMsgKey *key) override;
    void OnLanguageChanged(const FrameMsgLanguageChanged *change) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnMouseMove(const FrameMsgMouse *mouse) override;
    void OnAnimate(const float *elapsedSeconds) override;
    void OnCacheDraw(const FrameMsgCacheDraw *draw) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnTextReady(const FrameMsgTextReady *ready) override;

    MathRect m_fitted;
    MathRect m_full;
    CArray<Card *> m_cards{64};
    float m_width, m_height;
    // The flip of each card, 0 to 1, under the same index as m_cards. AddCard and Clear keep the
    // two arrays equally long.
    CArray<SmoothDamp> m_fadeIn{16};
    float m_fov;
    // The last mouse position, kept because OnAnimate tests the highlight anew at every step:
    // cards move under a resting mouse.
    float m_mouse[2];
    UiCardSelectParams m_params;
    CArray<HGrModel> m_drawList{64};
    // Index of the selected card, or -1 for none.
    i32 m_selected;
    // Shift of the whole row in path units, where the distance between two cards is 1 /
    // (visibleCards - 1).
    SmoothDamp m_scroll;
    CArray<MathVec3> m_path;
    // Counts the first two animation steps after a restart; m_fadeClock runs from the third step
    // on.
    u32 m_fadeState;
    float m_fadeClock;
    // Size of the caption box in text units, followed by the factors that turn text units back
    // into card units.
    float m_captionSize[2];
    float m_captionUnits[3];
    float m_visibleWidth;

private:
    float Param(u32 index) const {
        return UiCardSelectPathParam(index, m_cards.Count(), m_params.visibleCards, m_scroll.value);
    }
    void Layout(float w, float h);
    void SetCamera();
    bool Ray(float nx, float ny, MathVec3 *origin, MathVec3 *direction) const;
    void AddCard(const UiCardSelectAddCard &add);
    void Clear();
    void LayOutCaption(u32 index);
    void Select(u32 index, u32 doubleClick);
    void AdjustScroll();
    void SelectNextEnabled(i32 from, i32 step);
    void PlaceCard(Card &card, float t, float fade);
    static bool CardHit(const Card &card, const MathVec3 &origin, const MathVec3 &direction, float *distance);
};

void UiCardSelect::OnCreate(void *createParam) {
    if (!createParam)
        AssertFail("createParam", __FILE__, __LINE__);
    m_params = *(const UiCardSelectParams *)createParam;
    // The path parameter divides by visibleCards - 1, so one visible card would divide by zero.
    if (!(m_params.visibleCards >= 2))
        AssertFail("m_params.visibleCards >= 2", __FILE__, __LINE__);
    const float hw = m_params.cardWidth / 2, hh = m_params.cardHeight / 2;
    m_full = {-hw, -hh, hw, hh};
    m_fitted = {-hw * CARD_INSET, -hh * CARD_INSET, hw * CARD_INSET, hh * CARD_INSET};
    m_selected = -1;
    m_scroll = {SCROLL_SMOOTH, 0, 0, 0};
    Layout(1, 1);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    FrameSubscribe(m_frameId, FRAME_MSG_ANIMATE);
    FrameSubscribe(m_frameId, FRAME_MSG_CACHE_DRAW);
    for (u32 key : KEYS)
        FrameRegisterKey(m_frameId, key, KEY_FLAGS);
}

void UiCardSelect::OnDestroy() {
    Clear();
}

void UiCardSelect::Layout(float w, float h) {
    m_width = w;
    m_height = h;
    UiCardSelectFieldOfView(m_params, w, h, &m_visibleWidth, &m_fov);
    UiCardSelectBuildPath(m_params, m_visibleWidth, &m_path);
    // Caption metrics: the fitted rectangle projected at the front depth.
    const float aspect = h > 0 ? w / h : 1;
    const float tanX = std::tan(m_fov / 2), tanY = tanX / aspect;
    // The eye stands at -EYE_DISTANCE, so this is its distance from a card at the front of the
    // path.
    const float depth = m_params.frontDepth + EYE_DISTANCE;
    const float projW = depth > 0 ? (m_fitted.x1 - m_fitted.x0) / (depth * tanX) : 0;
    const float projH = depth > 0 ? (m_fitted.y1 - m_fitted.y0) / (depth * tanY) : 0;
    // The projected size counts in halves of the view, hence the factor 0.5. A projected width of
    // 0.5 in a client width of 800 is 200 units at text scale 1; a picture 0.5 wide then gives
    // m_captionUnits[0] = 0.0025.
    m_captionSize[0] = projW * 0.5f * w / m_params.textScale;
    m_captionSize[1] = projH * 0.5f * h / m_params.textScale;
    m_captionUnits[0] = m_captionSize[0] > 0 ? (m_fitted.x1 - m_fitted.x0) / m_captionSize[0] : 0;
    m_captionUnits[1] = m_captionSize[1] > 0 ? (m_fitted.y1 - m_fitted.y0) / m_captionSize[1] : 0;
    m_captionUnits[2] = 1;
}

// Captions were built for the old box and must be laid out again. Cards still waiting for decoded
// text are skipped, as OnTextReady lays them out later.
void UiCardSelect::OnLayout(const FrameMsgLayout *layout) {
    Layout(layout->clientWidth, layout->clientHeight);
    for (u32 i = 0; i < m_cards.Count(); ++i)
        if (m_cards[i]->decoded >= 0)
            LayOutCaption(i);
}

// Overwrites the projection and view without saving them, so callers push both before and pop them
// after.
void UiCardSelect::SetCamera() {
    const float aspect = m_height > 0 ? m_width / m_height : 1;
    // The near window grows with NEAR_DISTANCE, which therefore cancels out of the angle: m_fov is
    // the horizontal field of view, and the vertical one follows from the aspect.
    const float d = NEAR_DISTANCE * std::tan(m_fov / 2);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-d, -d / aspect, d, d / aspect}, NEAR_DISTANCE);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -EYE_DISTANCE}, {0, 0, 0}, {0, 1.0f, 0});
}

// The ray from the eye through the point of the control, -1..1 across its
// client rectangle from the lower left corner: the control is a viewport,
// and mouse messages come to it in those units.
bool UiCardSelect::Ray(float nx, float ny, MathVec3 *origin, MathVec3 *direction) const {
    if (!(m_width > 0 && m_height > 0))
        return false;
    // These slopes must stay the ones SetCamera uses, or clicks would miss the cards as drawn.
    const float tanX = std::tan(m_fov / 2), tanY = tanX * m_height / m_width;
    *origin = {0, 0, -EYE_DISTANCE};
    *direction = Unit({nx * tanX, ny * tanY, 1.0f});
    return true;
}

void UiCardSelect::AddCard(const UiCardSelectAddCard &add) {
    if (!s_cardMesh)
        BuildCardMesh();
    // Constructed in memory from MemAlloc, so Clear has to run the destructor by hand before
    // MemFree. The zeroed placement makes CardHit refuse the card until it has been placed.
    Card *card = new (MemAlloc(sizeof(Card), 0, __FILE__, __LINE__)) Card{};
    ++s_cardCount;
    card->flags = add.enabled ? FLAG_ENABLED : 0;
    card->fitted = m_fitted;
    card->scale = {SCALE_SMOOTH, 1.0f, 1.0f, 0};
    card->decoded = -1;
    // In Quad's corner order: va goes to the upper corners and vb to the lower ones.
    const float uv[4][2] = {{add.ua, add.vb}, {add.ua, add.va}, {add.ub, add.vb}, {add.ub, add.va}};
    if (HGrGeoset quad = Quad(m_fitted, PICTURE_Z, uv)) {
        const void *geometry = quad;
        // Without a picture material the card has no picture model, and a later SET_MATERIAL for
        // it does nothing.
        if (add.picture)
            card->picture = GrModelCreate(1, &geometry, &add.picture, nullptr, nullptr);
        HandleRelease(quad);
    }
    card->border = BuildBorder(m_fitted);
    // A clone for each card, because PlaceCard sets the corner transforms on the model itself.
    if (s_cardMesh)
        card->slab = GrModelClone(s_cardMesh);
    ArrayAdd(m_cards, card);
    // Starts at 0 with target 1: the card lies flat and flips up once its turn comes in OnAnimate.
    ArrayAdd(m_fadeIn, SmoothDamp{FADE_SMOOTH, 0, 1.0f, 0});
}

void UiCardSelect::Clear() {
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        Card *card = m_cards[i];
        for (HGrModel model : {card->picture, card->slab, card->border})
            if (model)
                HandleRelease(model);
        ReleaseModels(card->textModels);
        card->~Card();
        MemFree(card);
        if (!s_cardCount)
            AssertFail("s_cardCount", __FILE__, __LINE__);
        // The last card of all controls takes the shared mesh with it; clearing the pointer makes
        // the next AddCard build it again.
        if (!--s_cardCount && s_cardMesh) {
            HandleRelease(s_cardMesh);
            s_cardMesh = nullptr;
        }
    }
    // The draw list must go too, since it still names models released above. m_selected is left
    // alone here; the clear message resets it.
    ArrayTruncate(m_cards, 0);
    ArrayTruncate(m_fadeIn, 0);
    ArrayTruncate(m_drawList, 0);
}

// Rebuilds the caption's models from the decoded text in the colour of the card's enabled state,
// and works out where they stand. Does nothing before the text is decoded or while the control has
// no size.
void UiCardSelect::LayOutCaption(u32 index) {
    Card &card = *m_cards[index];
    if (card.decoded < 0 || !(m_width > 0 && m_height > 0))
        return;
    ReleaseModels(card.textModels);
    const bool vertical = card.flags & FLAG_VERTICAL;
    // A vertical caption runs along the card's height, so the box's sides are swapped.
    const float cw = vertical ? m_captionSize[1] : m_captionSize[0];
    const float ch = vertical ? m_captionSize[0] : m_captionSize[1];
    const float rect[4] = {0, 0, cw, ch};
    const char16_t *text = card.caption.m_data + card.decoded;
    const u32 color = (card.flags & FLAG_ENABLED) ? COLOR_ENABLED : COLOR_DISABLED;
    float bounds[4] = {0, 0, 0, 0};
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS, bounds, nullptr, nullptr, nullptr};
    FrameBuildText(m_frameId, text, STR_NO_LIMIT, rect, FRAME_TEXT_CENTER, FRAME_TEXT_STYLE_DEFAULT, 0, color,
                   &params, &card.textModels);
    if (!vertical) {
        // Centres the text's bounds on the card and puts their lower edge at 15/32 of the box
        // below the middle: in a box 320 high, that is at -150.
        card.captionX = -(bounds[0] + bounds[2]) / 2;
        card.captionY = -bounds[1] - CAPTION_PLACE * m_captionSize[1];
    } else {
        // With the sides swapped, the text's start is set off along the card's height and its
        // lower edge along the width.
        card.captionX = -CAPTION_PLACE * m_captionSize[1] - bounds[0];
        card.captionY = -bounds[1] - CAPTION_PLACE * m_captionSize[0];
    }
    // The new models stand on the card at once: a caption that arrives
    // after the row stopped moving would otherwise be drawn out of place
    // until the next animation step.
    const float t = Param(index);
    // A card off the path is left out, since UiCardSelectEvalPath asserts that t lies from 0 to 1.
    if (t >= 0 && t <= 1)
        PlaceCard(card, t, m_fadeIn[index].value);
}

void UiCardSelect::OnTextReady(const FrameMsgTextReady *ready) {
    // The tag is the card index given to FrameDecodeText. An answer for an index that no longer
    // exists, as after a clear, is dropped.
    if (ready->tag >= m_cards.Count() || !ready->text)
        return;
    Card &card = *m_cards[ready->tag];
    // The decoded text follows the coded one in the card's buffer.
    if (card.decoded >= 0)
        ArrayTruncate(card.caption, (u32)card.decoded);
    // The count includes the coded text's terminator, so coded text of two characters puts the
    // decoded text at offset 3.
    card.decoded = (i32)card.caption.Count();
    const u32 n = StrLen(ready->text);
    ArrayAddRange(card.caption, ready->text, n);
    ArrayAdd(card.caption, (char16_t)0);
    LayOutCaption(ready->tag);
}

void UiCardSelect::OnLanguageChanged(const FrameMsgLanguageChanged *change) {
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        Card &card = *m_cards[i];
        if (card.decoded < 0)
            continue;
        // Cuts the buffer back to the coded text and its terminator, which is what is sent for
        // decoding again. A card whose text is not decoded yet is passed over above.
        ArrayTruncate(card.caption, (u32)card.decoded);
        card.decoded = -1;
        ReleaseModels(card.textModels);
        FrameDecodeText(m_frameId, card.caption.m_data, i);
    }
}

// Keeps the selected card away from the ends of the path. Beyond 0.9 or below 0.1 it picks a place
// further in and sets the scroll's target so that the card glides there; between those limits the
// row stays put. With 5 visible cards, card 0 at t = 0 and card 4 selected at t = 1, place is 2,
// at t = 0.5, and the target moves by -0.5.
void UiCardSelect::AdjustScroll() {
    if (m_selected < 0 || (u32)m_selected >= m_cards.Count())
        return;
    const float t = Param((u32)m_selected);
    i32 first = -1;
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        const float ti = Param(i);
        if (ti >= 0 && ti <= 1) {
            first = (i32)i;
            break;
        }
    }
    i32 place;
    if (t > 0.9f)
        place = (i32)m_params.visibleCards + first - 3;
    else if (t < 0.1f)
        place = first + 1;
    else
        return;
    // The parameter of index place, built from that of index 0: place can be negative, as with 2
    // visible cards and card 0 first, and the index argument is unsigned.
    const float tPlace = UiCardSelectPathParam(0, m_cards.Count(), m_params.visibleCards, m_scroll.value) +
                         (float)place / (float)(m_params.visibleCards - 1);
    m_scroll.target = m_scroll.value - (t - tPlace);
}

void UiCardSelect::Select(u32 index, u32 doubleClick) {
    PlaySound(SOUND_SELECT);
    m_selected = (i32)index;
    FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_SELECT, doubleClick, index);
    // A double click stops after the sound and the notice; the selection flags and the scroll stay
    // as they are.
    if (doubleClick)
        return;
    // Clears the flag on the other cards in the same pass, so one card at most carries it.
    for (u32 i = 0; i < m_cards.Count(); ++i)
        m_cards[i]->flags = (m_cards[i]->flags & ~FLAG_SELECTED) | (i == index ? FLAG_SELECTED : 0);
    AdjustScroll();
}

// The next enabled card from `from` in the step's direction, wrapping; each
// card is tried once.
void UiCardSelect::SelectNextEnabled(i32 from, i32 step) {
    const i32 n = (i32)m_cards.Count();
    if (!n)
        return;
    i32 i = from;
    for (i32 tries = 0; tries < n; ++tries) {
        // The remainder of a negative number is negative, hence the added n: from card 0 a step of
        // -1 among 5 cards gives -1, then 4.
        i = ((i + step) % n + n) % n;
        if (m_cards[i]->flags & FLAG_ENABLED) {
            Select((u32)i, 0);
            return;
        }
    }
}

void UiCardSelect::OnKeyDown(const FrameMsgKey *key) {
    const i32 n = (i32)m_cards.Count();
    // With nothing selected the search starts just outside the row, so left or up tries the last
    // card first and right or down the first one.
    if (key->key == KEYS[0] || key->key == KEYS[1])
        SelectNextEnabled(m_selected < 0 ? n : m_selected, -1);
    else if (key->key == KEYS[2] || key->key == KEYS[3])
        SelectNextEnabled(m_selected < 0 ? -1 : m_selected, 1);
}

void UiCardSelect::OnMouseMove(const FrameMsgMouse *mouse) {
    m_mouse[0] = mouse->x;
    m_mouse[1] = mouse->y;
}

void UiCardSelect::OnMouseDown(const FrameMsgMouse *mouse) {
    m_mouse[0] = mouse->x;
    m_mouse[1] = mouse->y;
    MathVec3 origin, direction;
    if (!Ray(mouse->x, mouse->y, &origin, &direction))
        return;
    // The nearest card under the mouse: cards on the curved path and a
    // grown one may overlap.
    i32 nearest = -1;
    float nearestDistance = FLT_MAX;
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        const float t = Param(i);
        float distance = FLT_MAX;
        // The range test comes first because a card off the path keeps its old placement and could
        // still be hit there.
        if (t >= 0 && t <= 1 && CardHit(*m_cards[i], origin, direction, &distance) && distance < nearestDistance) {
            nearest = (i32)i;
            nearestDistance = distance;
        }
    }
    if (nearest < 0)
        return;
    // A disabled card leaves the selection as it is, but the parent hears of the click.
    if (m_cards[nearest]->flags & FLAG_ENABLED)
        Select((u32)nearest, mouse->doubleClick);
    else
        FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_DISABLED_CLICK, (u32)nearest, 0);
}

// Whether the ray meets the card anywhere on its face as placed last, rim
// and picture alike, nearer than *distance; the distance of the hit.
bool UiCardSelect::CardHit(const Card &card, const MathVec3 &origin, const MathVec3 &direction, float *distance) {
    // The first three columns are the card's axes in the world, with its scale in them; the fourth
    // is its position.
    const float(*m)[4] = card.placement.m;
    const MathVec3 axisX = {m[0][0], m[1][0], m[2][0]}, axisY = {m[0][1], m[1][1], m[2][1]};
    const MathVec3 normal = {m[0][2], m[1][2], m[2][2]};
    const MathVec3 at = {m[0][3] + normal.x * PICTURE_Z, m[1][3] + normal.y * PICTURE_Z,
                         m[2][3] + normal.z * PICTURE_Z};
    const float lengthX = Dot(axisX, axisX), lengthY = Dot(axisY, axisY);
    const float facing = Dot(direction, normal);
    // Refuses a card that was not placed yet, whose axes are zero, and a ray running along the
    // card's plane, where the division below would blow up.
    if (!(lengthX > 0 && lengthY > 0) || std::fabs(facing) < 1e-6f)
        return false;
    // The direction has length 1, so t is the distance from the eye; zero or less means the plane
    // is not in front of it.
    const float t = Dot({at.x - origin.x, at.y - origin.y, at.z - origin.z}, normal) / facing;
    if (!(t > 0 && t < *distance))
        return false;
    const MathVec3 p = {origin.x + direction.x * t - at.x, origin.y + direction.y * t - at.y,
                        origin.z + direction.z * t - at.z};
    // Dividing by the squared length takes the scale out again: at scale 1.2, a point 0.12 along x
    // gives 0.144 / 1.44 = 0.1 in card units.
    const float x = Dot(p, axisX) / lengthX, y = Dot(p, axisY) / lengthY;
    // The rim stands out of the picture's rectangle by the slab's corner
    // overhang.
    const MathRect &r = card.fitted;
    // About 0.0142 across and 0.0134 up.
    const float rimX = SLAB_HALF_X - CORNER, rimY = SLAB_HALF_Y - CORNER;
    if (!(x >= r.x0 - rimX && x <= r.x1 + rimX && y >= r.y0 - rimY && y <= r.y1 + rimY))
        return false;
    *distance = t;
    return true;
}

// Works out the card's place in the world and hands it to all its models. The steps multiply onto
// one world transform, so their order counts: path position and direction, flip, scale, then the
// parts' own offsets. t must lie from 0 to 1. The world transform is put back at the end.
void UiCardSelect::PlaceCard(Card &card, float t, float fade) {
    MathVec3 p, tangent;
    UiCardSelectEvalPath(m_path.m_data, m_path.Count(), t, &p, &tangent);
    // The tangent is zero at t = 0 and on a path of a single point; the card then faces straight
    // ahead.
    const MathVec3 T = MathVec3LengthSq(tangent) < 1e-8f ? MathVec3{1.0f, 0, 0} : Unit(tangent);
    const MathVec3 N = Unit(Cross(T, {0, 1.0f, 0}));
    const MathVec3 U = Cross(N, T);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, {T.x, U.x, N.x, p.x}, {T.y, U.y, N.y, p.y}, {T.z, U.z, N.z, p.z});
    // A fade of 0 turns the card a quarter about its horizontal axis, and 1 leaves it upright.
    GrTransformRotate(GR_TRANSFORM_WORLD, (fade - 1) * PI / 2, {1.0f, 0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, card.scale.value);
    // Taken here for CardHit, before the caption's scale is multiplied onto the transform.
    card.placement = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    if (card.slab) {
        const MathRect &r = card.fitted;
        // Moves the four corner groups in from the picture's corners by CORNER. With a right edge
        // of 0.35 the group's origin is at 0.16964, and the slab's half size brings its outer edge
        // to 0.36423.
        const float corners[4][2] = {{r.x0 + CORNER, r.y1 - CORNER},
                                     {r.x1 - CORNER, r.y1 - CORNER},
                                     {r.x0 + CORNER, r.y0 + CORNER},
                                     {r.x1 - CORNER, r.y0 + CORNER}};
        for (u32 g = 0; g < 4; ++g) {
            // Saved and restored for each corner, so that the offsets do not add up.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, {corners[g][0], corners[g][1], 0});
            GrModelSetWorldTransform(card.slab, g);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Maps -1..1 to 0..1 with the vertical axis reversed: (0, 0) goes to (0.5, 0.5) and (1, 1)
        // to (1, 0).
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
        GrModelSetTextureTransform(card.slab, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (card.picture)
        GrModelSetWorldTransform(card.picture, 0);
    if (card.border) {
        GrModelSetWorldTransform(card.border, 0);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-card.borderScroll, 0, 0});
        GrModelSetTextureTransform(card.border, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (card.textModels.Count()) {
        // From here the transform counts in text units, which is why captionX and captionY can be
        // used directly. This comes last because it would spoil the placing of the other models.
        GrTransformScale(GR_TRANSFORM_WORLD, {m_captionUnits[0], m_captionUnits[1], 1.0f});
        const bool vertical = card.flags & FLAG_VERTICAL;
        // A vertical caption is turned by a quarter, except in Simplified Chinese, where it is not
        // turned.
        const bool stacked = vertical && UiLanguageGetEffective(0) == LANGUAGE_SIMPLIFIED_CHINESE;
        if (vertical && !stacked)
            GrTransformRotate(GR_TRANSFORM_WORLD, -PI / 2, {0, 0, 1.0f});
        GrTransformTranslate(GR_TRANSFORM_WORLD, {card.captionX, card.captionY, 0});
        for (u32 i = 0; i < card.textModels.Count(); ++i)
            GrModelSetWorldTransform(card.textModels[i], 0);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void UiCardSelect::OnAnimate(const float *elapsedSeconds) {
    const float dt = *elapsedSeconds;
    const u32 n = m_cards.Count();
    // Every control hears the animation step, shown or not, and its cards
    // flip up all the same; but a control off the screen (its screen hidden
    // behind another, as character select's is behind creation) plays no
    // sound: else a hidden row's sounds join the shown one's, all at once.
    const bool heard = FrameIsVisible(m_frameId);
    // The first two steps after a restart leave the clock alone, so a long first step cannot use
    // up the stagger.
    if (m_fadeState < 2)
        ++m_fadeState;
    else
        m_fadeClock += dt;
    for (u32 i = 0; i < n; ++i) {
        // Five cards start at 0, 0.125, 0.25, 0.375 and 0.5 seconds. A single card does not wait
        // for the clock.
        const float start = n > 1 ? FADE_STAGGER * (float)i / (float)(n - 1) : 0;
        if (n > 1 && !(m_fadeClock - start > 0))
            continue;
        MathSmoothDamp(&m_fadeIn[i], dt);
        if (!(m_cards[i]->flags & FLAG_FADE_STARTED)) {
            m_cards[i]->flags |= FLAG_FADE_STARTED;
            if (heard)
                PlaySound(SOUND_APPEAR);
        }
    }
    const bool over = FrameIsMouseOver(m_frameId);
    const float mx = m_mouse[0];
    // The edges scroll while the row is at rest, so they do not work against a glide begun by
    // AdjustScroll.
    if (over && std::fabs(m_scroll.value - m_scroll.target) < 0.001f) {
        const float v = (float)m_params.visibleCards;
        if (mx < -EDGE) {
            // Grows from 0 at the edge zone's start to 1 at the border, and the speed with its
            // square: at -0.875 with 5 visible cards it is 0.25 * 8 / 5 = 0.4 path units a second.
            // Value and target move together, so no glide remains when the mouse leaves.
            const float g = (-EDGE - mx) * 4;
            m_scroll.value = m_scroll.target = m_scroll.value + g * g * 8 / v * dt;
        } else if (mx > EDGE) {
            const float g = (mx - EDGE) * 4;
            m_scroll.value = m_scroll.target = m_scroll.value - g * g * 8 / v * dt;
        }
    }
    MathSmoothDamp(&m_scroll, dt);
    // A negative limit means that the row does not scroll, and it is held in the middle.
    const float limit = UiCardSelectScrollLimit(n, m_params.visibleCards);
    if (limit >= 0) {
        if (m_scroll.value > limit)
            m_scroll.value = m_scroll.target = limit;
        else if (m_scroll.value < -limit)
            m_scroll.value = m_scroll.target = -limit;
    } else {
        m_scroll.value = m_scroll.target = 0;
    }

    MathVec3 origin = {}, direction = {};
    const bool ray = Ray(m_mouse[0], m_mouse[1], &origin, &direction);
    // Saved here and put back after the loop, as SetCamera overwrites both.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    SetCamera();
    for (u32 i = 0; i < n; ++i) {
        Card &card = *m_cards[i];
        const float t = Param(i);
        // A card off the path is neither placed nor tested, so its placement and highlight stay as
        // they were until it returns.
        if (!(t >= 0 && t <= 1)) {
            card.flags &= ~FLAG_DRAWN;
            continue;
        }
        const float fade = m_fadeIn[i].value;
        card.flags = (card.flags & ~FLAG_DRAWN) | (fade > 0 ? FLAG_DRAWN : 0);
        const float target = (card.flags & FLAG_SELECTED)      ? SCALE_SELECTED
                             : (card.flags & FLAG_HIGHLIGHTED) ? SCALE_HIGHLIGHTED
                                                               : 1.0f;
        UiCardSelectStepScale(&card.scale.value, &card.scale.velocity, target, dt);
        // At 0.5 a second the border's texture goes round once in two seconds.
        card.borderScroll = std::fmod(card.borderScroll + BORDER_SPEED * dt, 1.0f);
        // Placed before the hit test, so that the test sees this step's position and scale.
        PlaceCard(card, t, fade);
        float distance = FLT_MAX;
        const bool hit = ray && CardHit(card, origin, direction, &distance);
        // A selected card counts as highlighted even without the mouse over it.
        const bool highlighted = (hit && over) || (card.flags & FLAG_SELECTED);
        // The parent is told when the state changes, not at every step. Its first value says
        // whether the mouse ray meets the card, so a card highlighted through selection alone
        // reports 0.
        if (highlighted != ((card.flags & FLAG_HIGHLIGHTED) != 0)) {
            card.flags ^= FLAG_HIGHLIGHTED;
            FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_HIGHLIGHT, hit ? 1 : 0, i);
            // The first step after a restart is silent, as m_fadeState is 1 then.
            if (m_fadeState != 1 && heard)
                PlaySound(SOUND_HIGHLIGHT);
        }
    }
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Gathers the models of the cards marked as drawn and draws them in one call, with the same camera
// that OnAnimate used and put away again. The transforms are already on the models; nothing is
// placed here.
void UiCardSelect::OnCacheDraw(const FrameMsgCacheDraw *draw) {
    ArrayTruncate(m_drawList, 0);
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        const Card &card = *m_cards[i];
        if (!(card.flags & FLAG_DRAWN))
            continue;
        if (card.picture)
            ArrayAdd(m_drawList, card.picture);
        ArrayAddRange(m_drawList, card.textModels.m_data, card.textModels.Count());
        // The border appears on the selected card alone, though every drawn card's border is
        // placed.
        if ((card.flags & FLAG_SELECTED) && card.border)
            ArrayAdd(m_drawList, card.border);
        if (card.slab)
            ArrayAdd(m_drawList, card.slab);
    }
    if (!m_drawList.Count())
        return;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    SetCamera();
    GrModelsSetFrustum(m_drawList.Count(), m_drawList.m_data);
    const u32 depth = 0;
    GrDeviceClear(nullptr, 2, &depth);
    GrDeviceDrawModels(nullptr, m_drawList.Count(), m_drawList.m_data, 0);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

int UiCardSelect::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case CARDSELECT_MSG_ADD_CARD:
        AddCard(*(const UiCardSelectAddCard *)msg);
        break;
    // Clear leaves the selection's index behind, so it is reset here before it can name a card
    // that is gone.
    case CARDSELECT_MSG_CLEAR:
        Clear();
        m_selected = -1;
        break;
    case CARDSELECT_MSG_DISABLE_CARD: {
        const u32 index = FrameMsgValue(msg);
        if (!(index < m_cards.Count()))
            AssertFail("index < m_count", __FILE__, __LINE__);
        m_cards[index]->flags &= ~FLAG_ENABLED;
        // Lays the caption out again because its colour depends on the enabled state.
        LayOutCaption(index);
        if (m_selected == (i32)index) {
            const i32 n = (i32)m_cards.Count();
            // Passes the selection to the next enabled card, wrapping: from card 3 of 5 it tries
            // 4, 0, 1 and 2. If none is enabled, the selection stays where it was.
            for (i32 k = 1; k < n; ++k) {
                const i32 i = ((i32)index + k) % n;
                if (m_cards[i]->flags & FLAG_ENABLED) {
                    Select((u32)i, 0);
                    break;
                }
            }
        }
        break;
    }
    case CARDSELECT_MSG_ENABLE_CARD: {
        const u32 index = FrameMsgValue(msg);
        if (!(index < m_cards.Count()))
            AssertFail("index < m_count", __FILE__, __LINE__);
        m_cards[index]->flags |= FLAG_ENABLED;
        LayOutCaption(index);
        break;
    }
    case CARDSELECT_MSG_GET_SELECTION:
        *(i32 *)out = m_selected;
        break;
    // Visible means on the path at the current scroll; whether the card has flipped up yet does
    // not count.
    case CARDSELECT_MSG_IS_CARD_VISIBLE: {
        const float t = Param(FrameMsgValue(msg));
        *(u32 *)out = t >= 0 && t <= 1 ? 1 : 0;
        break;
    }
    // Lays the cards flat again and clears their started flags, so that they flip up in turn with
    // their sounds.
    case CARDSELECT_MSG_RESTART_FADE:
        m_fadeState = 0;
        m_fadeClock = 0;
        for (u32 i = 0; i < m_fadeIn.Count(); ++i) {
            m_fadeIn[i].value = 0;
            m_fadeIn[i].target = 1.0f;
            m_cards[i]->flags &= ~FLAG_FADE_STARTED;
        }
        break;
    // Sets the index and scrolls to it without a sound, a notice to the parent or a change of the
    // cards' selected flags.
    case CARDSELECT_MSG_SELECT:
        m_selected = (i32)FrameMsgValue(msg);
        AdjustScroll();
        break;
    case CARDSELECT_MSG_SET_MATERIAL: {
        const UiCardSelectSetMaterial &set = *(const UiCardSelectSetMaterial *)msg;
        if (!(set.index < m_cards.Count()))
            AssertFail("msg.index < m_cards.Count()", __FILE__, __LINE__);
        if (m_cards[set.index]->picture)
            GrModelSetMaterial(m_cards[set.index]->picture, set.material);
        break;
    }
    case CARDSELECT_MSG_SET_TEXT: {
        const UiCardSelectSetText &set = *(const UiCardSelectSetText *)msg;
        if (!(set.index < m_cards.Count()))
            AssertFail("cardIndex < m_cards.Count()", __FILE__, __LINE__);
        // The old caption goes at once, and the card shows none until OnTextReady brings the
        // decoded text. A null text leaves just the terminator.
        Card &card = *m_cards[set.index];
        ArrayTruncate(card.caption, 0);
        if (set.codedText)
            ArrayAddRange(card.caption, set.codedText, StrLen(set.codedText));
        ArrayAdd(card.caption, (char16_t)0);
        card.flags = (card.flags & ~FLAG_VERTICAL) | ((set.flags & 1) ? FLAG_VERTICAL : 0);
        card.decoded = -1;
        ReleaseModels(card.textModels);
        FrameDecodeText(m_frameId, card.caption.m_data, set.index);
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace

// Spaces the cards 1 / (visible - 1) apart and centres the row on 0.5. With 7 cards, 5 visible and
// no scroll, card 3 is at 0.5, cards 1 and 5 at the ends 0 and 1, and card 0 at -0.25, off the
// path. visible must be above 1.
float UiCardSelectPathParam(u32 index, u32 count, u32 visible, float scroll) {
    const float v1 = (float)(visible - 1);
    return 0.5f - (float)(count - 1) * 0.5f / v1 + (float)index / v1 + scroll;
}

// How far the row may scroll either way, or -1 when it may not. 7 cards with 5 visible give 3 -
// 2.5 + 2 = 2.5 places, divided by 4 = 0.625; 3 cards with 7 visible come out negative and give
// -1.
float UiCardSelectScrollLimit(u32 count, u32 visible) {
    const float limit = ((float)count - 1) * 0.5f - 0.5f * (float)visible + 2;
    const float l = limit / (float)(visible - 1);
    return l >= 0 && count + 2 > visible ? l : -1.0f;
}

void UiCardSelectFieldOfView(const UiCardSelectParams &params, float w, float h, float *visibleWidth, float *fov) {
    const float a = h > 0 ? w / h : 1;
    const float b = params.cardHeight * FRAME_SCALE;
    // At the default angle the view is 2 wide and 2 / a high. If the card with its margin fits
    // that height, the angle stays; else the view widens until its height is b. Aspect 2 and card
    // height 1 give b = 1.2, a width of 2.4 and an angle of about 85 degrees.
    if (2 / a > b) {
        *visibleWidth = 2;
        *fov = DEFAULT_FOV;
    } else {
        *visibleWidth = a * b;
        *fov = 2 * std::atan(a * b * HALF_TAN_HALF);
    }
}

// Places visibleCards - 1 points on half an ellipse from left to right: 5 visible cards give
// points at 0, 60, 120 and 180 degrees. The ends lie at pathDepth and half a card beyond the
// visible width, so cards slide fully out of view. The depth in the middle grows with e as well.
void UiCardSelectBuildPath(const UiCardSelectParams &params, float visibleWidth, CArray<MathVec3> *points) {
    ArrayTruncate(*points, 0);
    const u32 m = params.visibleCards - 1;
    const float e = params.cardWidth / 2 + visibleWidth / 2;
    const float f = e * (params.frontDepth - params.pathDepth);
    for (u32 k = 0; k < m; ++k) {
        const float angle = m > 1 ? PI * (float)k / (float)(m - 1) : 0;
        ArrayAdd(*points, MathVec3{-e * std::cos(angle), 0, f * std::sin(angle) + params.pathDepth});
    }
}

// Runs a Catmull-Rom curve through the points. With 5 points, t = 0.6 gives b = 2.4: the stretch
// from point 2 to point 3 at u = 0.4, with points 1 and 4 shaping the bend. At the ends the
// outermost point stands in for the missing neighbour. The tangent is not of unit length and may
// be zero.
void UiCardSelectEvalPath(const MathVec3 *points, u32 count, float t, MathVec3 *position, MathVec3 *tangent) {
    if (!(t >= 0.0f && t <= 1.0f))
        AssertFail("t >= 0.0f && t <= 1.0f", __FILE__, __LINE__);
    const float b = t * (float)(count - 1);
    const u32 i0 = (u32)std::floor(b), i1 = (u32)std::ceil(b);
    if (!(i0 < count))
        AssertFail("i0 < count", __FILE__, __LINE__);
    if (!(i1 < count))
        AssertFail("i1 < count", __FILE__, __LINE__);
    const MathVec3 &p0 = points[i0 > 0 ? i0 - 1 : 0];
    const MathVec3 &p1 = points[i0];
    const MathVec3 &p2 = points[i1];
    const MathVec3 &p3 = points[i1 + 1 < count ? i1 + 1 : count - 1];
    const float u = b - (float)i0;
    auto eval = [u](float q0, float q1, float q2, float q3, float *pos, float *tan) {
        const float a = (-q0 + 3 * q1 - 3 * q2 + q3) / 2;
        const float bb = (2 * q0 - 5 * q1 + 4 * q2 - q3) / 2;
        const float c = (q2 - q0) / 2;
        *pos = ((a * u + bb) * u + c) * u + q1;
        *tan = (3 * a * u + 2 * bb) * u + c;
    };
    eval(p0.x, p1.x, p2.x, p3.x, &position->x, &tangent->x);
    eval(p0.y, p1.y, p2.y, p3.y, &position->y, &tangent->y);
    eval(p0.z, p1.z, p2.z, p3.z, &position->z, &tangent->z);
}

// One step of a critically damped spring, with k standing in for exp(-x). From 1.0 at rest towards
// 1.2 with dt 0.05, x is 1 and k 0.375, which gives scale 1.05 and velocity 1.5. From rest, even a
// long step does not overshoot the target.
void UiCardSelectStepScale(float *scale, float *velocity, float target, float dt) {
    const float omega = 2.0f / SCALE_SMOOTH;
    const float x = omega * dt;
    const float k = 1.0f / (1.0f + x + x * x / 2 + x * x * x / 6);
    const float change = *scale - target;
    const float tmp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * tmp) * k;
    *scale = target + (change + tmp) * k;
}

// The texture handle stays the caller's to release, and so does the returned material.
HGrMaterial UiCardSelectTextureMaterial(HGrTexture texture) {
    const u32 texOp = 0;
    const i32 texArray = 0, texTransform = 0;
    return GrMaterialCreate(1, &texture, &texOp, &PICTURE_LAYER_FLAGS, &texArray, &texTransform,
                            PICTURE_MATERIAL_FLAGS, 0);
}

// Returns null when the texture cannot be had, which AddCard takes as a card without a picture.
// The texture handle is given up here once the material is made; the material is the caller's.
HGrMaterial UiCardSelectPictureMaterial(u32 fileId, bool greyed) {
    HGrTexture texture = ArchiveTexture(fileId, PICTURE_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    if (greyed)
        GrTextureAdjustColors(texture, 0, 1.0f, 0, GREY_SATURATION, GREY_BRIGHTNESS);
    HGrMaterial material = UiCardSelectTextureMaterial(texture);
    HandleRelease(texture);
    return material;
}

int UiCardSelectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Adds the class flag to the styles and lets the message go on, so that the control's instance
    // handling still answers it.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        *((FrameMsgQueryBase *)msg)->styles |= CLASS_FLAG;
    return UiCtlInstance<UiCardSelect>(hdr, msg, out);
}
