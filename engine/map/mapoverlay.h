// Map overlays: textured patches laid on the ground of the current map, a
// disc of a radius or a turned rectangle around a centre point, on the
// terrain or on the walkable surface of a prop. An overlay draws the ground's
// own triangles under the patch with a material of up to several texture
// layers projected from above, so it follows every bump of the ground. Layers
// can pulse in alpha, pulse in size and spin.
//
// Overlays are reference-counted objects reached through HMapOverlay
// handles; each lives in the overlay list of the map that was current when
// it was made, and every handle must be released before that map goes. Only
// the thread of the map's event context makes, changes and draws them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/mappoint.h"

struct MapData;

HANDLE_DECLARE(HMapOverlay);
constexpr u32 MAP_OVERLAY_KEY = HandleMakeKey("ovrl");
constexpr u32 MAP_OVERLAY_PARAMS = 7;

// Overlay flags.
enum : u32 {
    MAP_OVERLAY_DISC = 0x1,  // a disc of the radius; clear: the rectangle
    MAP_OVERLAY_DIRTY = 0x2, // the geometry is fetched again in the next pass
    MAP_OVERLAY_HIDDEN = 0x4,
};

// Layer flags.
enum : u32 {
    MAP_OVERLAY_LAYER_ALPHA_PULSE = 0x01, // params 0 depth, 1 phase, 2 frequency
    MAP_OVERLAY_LAYER_BLEND = 0x02,       // material layer flags 0x99A instead of 0x980
    MAP_OVERLAY_LAYER_SIZE_PULSE = 0x04,  // params 3 depth, 4 phase, 5 frequency
    MAP_OVERLAY_LAYER_ADD = 0x08,         // texture operation 15 instead of 7
    MAP_OVERLAY_LAYER_SPIN = 0x10,        // param 6 radians a second
};

struct MapOverlayLayer {
    HGrTexture texture; // a reference of its own
    u32 flags;
    float params[MAP_OVERLAY_PARAMS];
};

class MapOverlay : public CRefObject {
public:
    ~MapOverlay() override;

    u32 checksum;  // of the last ground query
    u32 color;     // ARGB
    float direction[2]; // (u, v): the patch's turn; (0, 1) unturned
    u32 flags;     // MAP_OVERLAY_*
    HGrGeoset geoset;
    CArrayExact<MapOverlayLayer> m_layerArray;
    HGrMaterial material;
    HGrModel model; // null while there is no ground under the patch
    MapPoint centre;
    float radius;   // the disc's, or half the rectangle's diagonal
    MathRect rect;  // relative to the centre
    float textureScale[2];
    float inverseScale;
    CLink link;
};

struct MapOverlayList {
    double time; // seconds of animation; back to 0 while the list is empty
    CListDecl<MapOverlay, &MapOverlay::link> m_list;
    u32 cameraMoved;
};

// A parameter change of MapOverlaySetLayerParams.
struct MapOverlayParam {
    u32 layerIndex;
    u32 param;
    float value;
};

// --- Handles (all need a current map) -------------------------------------------

// A rectangle overlay (the rect relative to the centre, widened to at least
// one unit each way) of `count` layers; `flags` may be null (all 0).
HMapOverlay MapOverlayCreate(const MathRect &rect, u32 count, const HGrTexture *textures, const u32 *flags);
// A disc overlay; a radius below 1.0 becomes 1.0.
HMapOverlay MapOverlayCreateCentered(float radius, u32 count, const HGrTexture *textures, const u32 *flags);
// A new reference to the layer's texture (the caller releases it).
HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, u32 layerIndex);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
// The ARGB colour's bytes, alpha last.
void MapOverlaySetColor(HMapOverlay overlay, const u8 color[4]);
void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha);
// Sets layer parameters; the layers must still pass MapOverlayValidateParams.
void MapOverlaySetLayerParams(HMapOverlay overlay, u32 count, const MapOverlayParam *params);
// Moves and turns the patch; a change of the cell alone changes nothing.
void MapOverlaySetCenter(HMapOverlay overlay, const MapPoint &centre, const float direction[2]);
// Shrinks the textures' span: one texture spans the patch times 1 / scale
// (scale at most 1).
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetRect(HMapOverlay overlay, const MathRect &rect);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layerIndex, HGrTexture texture);

// 1 when the layers' parameters follow the rules: pulse depths in (0, 1],
// frequencies not negative, and every alpha-pulsing layer with the depth,
// phase and frequency of the others.
u32 MapOverlayValidateParams(const MapOverlay *overlay);

// --- The map's list ------------------------------------------------------------

void MapOverlayListInit(MapOverlayList *list);
// Asserts that every overlay of the list was released.
void MapOverlayListDestroy(MapOverlayList *list);
// The camera moved: every shown overlay fetches its ground again. Null is
// allowed.
void MapOverlayListCameraMoved(MapOverlayList *list);
// The per-frame pass: advances the animation by `dt`, fetches the ground of
// changed overlays (all of them after a camera move), animates the layers
// and appends the models of the shown overlays to `models`. Null is allowed.
void MapOverlayListQueueModels(MapOverlayList *list, MapData *map, float dt, CArray<HGrModel> *models);

// The overlay of a handle (tests and the map).
MapOverlay *MapOverlayFind(HMapOverlay overlay);
