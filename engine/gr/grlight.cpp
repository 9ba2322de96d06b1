// Lights and light zones.
//
// A zone's list holds the lights that a draw always considers: directional
// lights, omni lights of unlimited reach, and every enabled light when the
// zone has no grid. With a grid, an enabled omni light of finite reach sits
// in the grid only, filed as a circle of its far distance about its x and y.
// Disabled lights are in neither. Omni lights join the list at its head,
// directional lights at its tail.
#include "engine/gr/grlight.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/prop.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtrans.h"

namespace {

// Statistics counter of the largest number of lights one collection found.
constexpr u32 GR_COUNTER_LIGHTS = 5;

// One light slot of the device. The entry is tied to its index for good; what changes is the light
// it names and its place in the recency order.
struct SlotEntry {
    u32 index;
    // Null while the slot is free. It holds no reference, so the light's destructor has to clear
    // it.
    CIGrLight *light;
    CLink link;
};

// The device light slots in recency order: most recently used at the head.
struct SlotTable {
    SlotEntry entries[GR_LIGHT_SLOTS];
    // Entries stay linked from the constructor on and are only moved. Occupied entries come before
    // free ones: taking a slot moves it to the head, giving it up moves it to the tail.
    // AcquireSlot and IGrLightReleaseSlots both depend on this.
    CListDecl<SlotEntry, &SlotEntry::link> order;

    SlotTable() {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i) {
            entries[i].index = i;
            entries[i].light = nullptr;
            order.ListAddTail(&entries[i]);
        }
    }
};

SlotTable s_slots;
CIGrLightZone *s_globalZone;  // no reference: its lights keep it
CIGrLightZone *s_currentZone; // no reference
// Largest number of lights that one complete walk of a zone gave slots to since the last
// IGrLightEndFrame.
u32 s_frameMaxCount;

// Infinity minus infinity and NaN minus NaN both give NaN, which does not compare equal to 0, so
// the test fails for exactly those values.
bool LightIsFinite(float value) {
    return value - value == 0;
}

// Scales bytes to 0..1 and multiplies by the intensity without clamping: byte 255 at intensity 2
// gives 2.0. The byte order is kept, and the light record expects blue, green, red.
void ColorFromBytes(MathVec3 *out, const u8 *color, float intensity) {
    ASSERT(color);
    out->x = (float)color[0] * intensity / 255.0f;
    out->y = (float)color[1] * intensity / 255.0f;
    out->z = (float)color[2] * intensity / 255.0f;
}

// The slot the light holds, if it still holds one, becomes free and least
// recently used, so that the next draw resends the light's data.
void GiveUpSlot(CIGrLight *light) {
    // m_slot is only a memory of the last slot taken, and another light may have that slot by now.
    // Without this check the other light would lose its slot.
    SlotEntry &entry = s_slots.entries[light->m_slot];
    if (entry.light != light)
        return;
    entry.light = nullptr;
    s_slots.order.ListAddTail(&entry);
}

// The slot of the light for a draw that already uses the slots of
// `usedSlots`; GR_LIGHT_SLOTS when none is left. A light that takes a new
// slot queues its data.
u32 AcquireSlot(CIGrLight *light, u32 deviceId, u32 usedSlots) {
    SlotEntry *entry = &s_slots.entries[light->m_slot];
    // The slot still names this light, so the back end has already been sent its current data:
    // every setter that changes the data gives the slot up first. Only the recency is refreshed
    // and no record is queued.
    if (entry->light == light) {
        s_slots.order.ListAddHead(entry);
        return entry->index;
    }
    // If the remembered slot is free it is taken again directly. Otherwise the search runs from
    // the tail, so free slots go first and then the least recently used one. Slots in usedSlots
    // are skipped, because overwriting one would change a light the draw already relies on. The
    // shift needs slot indices below 32.
    if (entry->light) {
        entry = nullptr;
        for (SlotEntry *e = s_slots.order.Tail(); e; e = s_slots.order.Prev(e))
            if (!(usedSlots & (1u << e->index))) {
                entry = e;
                break;
            }
        if (!entry)
            return GR_LIGHT_SLOTS;
    }
    // A light evicted here is not told. Its m_slot still points to this entry, but the entry no
    // longer names it, so its next use takes a slot and resends its data.
    entry->light = light;
    s_slots.order.ListAddHead(entry);
    light->m_slot = entry->index;

    // The record goes into the draw queue so that it reaches the back end ahead of the draws
    // recorded after it. The allocation has already written the size word.
    auto *cmd = (DdiCmdSetLight *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_DRAW, sizeof(DdiCmdSetLight));
    cmd->type = DDI_CMD_SET_LIGHT;
    cmd->slot = entry->index;
    cmd->lightType = light->m_type;
    // Each copy takes 12 bytes, so MathVec3 must be three consecutive floats.
    memcpy(cmd->color, &light->m_color, sizeof(cmd->color));
    memcpy(cmd->color2, &light->m_color2, sizeof(cmd->color2));
    memcpy(cmd->vector, &light->m_vector, sizeof(cmd->vector));
    cmd->lightNear = light->m_near;
    cmd->lightFar = light->m_far;
    return entry->index;
}

// Puts the light where its zone keeps it (see the top of the file).
void FileLight(CIGrLight *light) {
    CIGrLightZone *zone = light->m_zone;
    CPartition *grid = zone->m_grid;
    if (!light->m_enabled) {
        // The light may be in the list or in the grid, depending on its range, so it is taken out
        // of both.
        zone->m_lights.ListUnlink(light);
        if (light->IsOmni() && grid)
            grid->Remove(light);
        return;
    }
    if (light->IsOmni() && grid) {
        if (light->m_far != UNATTENUATING_NEAR_DIST) {
            // Also runs for a light already in the grid, to follow a changed position or range.
            // The circle ignores z; CollectLight tests the height later.
            grid->UpdateCircle(light, {light->m_vector.x, light->m_vector.y}, light->m_far);
            zone->m_lights.ListUnlink(light);
            return;
        }
        grid->Remove(light);
    }
    if (light->IsOmni())
        zone->m_lights.ListAddHead(light);
    else
        zone->m_lights.ListAddTail(light);
}

// Sets up the references so that no cycle arises. A light with a handle holds a reference on its
// zone, which keeps the zone alive as long as the light. A light owned by the zone is referenced
// by the zone and holds none back, otherwise neither could ever be freed.
CIGrLight *NewLight(CIGrLightZone *zone, u32 type, bool ownedByZone) {
    CIGrLight *light = new CIGrLight;
    light->m_zone = zone;
    light->m_ownedByZone = ownedByZone;
    if (ownedByZone) {
        IGrRefAdd(light);
        ArrayAdd(zone->m_owned, light);
    } else {
        IGrRefAdd(zone);
    }
    light->m_type = type;
    return light;
}

HGrLight MakeHandle(CIGrLight *light) {
    GiveUpSlot(light);
    FileLight(light);
    return (HGrLight)HandleCreate(light, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr);
}

CPartition *NewGrid(const MathRect &rect, u32 cellSize) {
    CPartition *grid = new CPartition;
    // Tells the partition where inside a light its own entry data is embedded.
    grid->m_entryOffset = (u32)MemberOffset(&CIGrLight::m_partition);
    grid->m_queryStamp = 0;
    grid->Create(rect, cellSize);
    return grid;
}

// Every light filed in the grid, each once.
void GridLights(CPartition *grid, CArray<CIGrLight *> *out) {
    // The query selects the tiles of the whole grid rectangle, and the collection then gathers the
    // lights from that selection, so the two calls belong together in this order.
    grid->QueryRect(grid->GetTileRange(grid->m_rect));
    grid->CollectObjects(out);
}

// One light considered for a draw: finite-range lights must reach the bound's
// box. False when no slot is left.
bool CollectLight(CIGrLight *light, u32 deviceId, const GrBound &bound, bool includeOmni, u32 *mask, u32 *used,
                  u32 *count) {
    // The box spans the far distance around the position: a light at (10, 0, 5) with range 4
    // covers (6, -4, 1) to (14, 4, 9). A light that misses the bound returns true, since false is
    // kept for running out of slots and ends the whole collection.
    if (light->m_near != UNATTENUATING_NEAR_DIST) {
        const MathVec3 &p = light->m_vector;
        const float r = light->m_far;
        if (!GrBoundIntersectsBox(bound, {p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}))
            return true;
    }
    if (light->IsOmni() && !includeOmni)
        return true;
    const u32 slot = AcquireSlot(light, deviceId, *used);
    if (slot == GR_LIGHT_SLOTS)
        return false;
    *mask |= 1u << slot;
    *used |= 1u << slot;
    ++*count;
    return true;
}

bool CollectZone(CIGrLightZone *zone, u32 deviceId, const GrBound &bound, bool includeOmni, u32 *mask, u32 *used) {
    u32 count = 0;
    for (CIGrLight *light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        // A finite omni light in the list of a zone with a grid would mean that FileLight was not
        // run after a change.
        if (zone->m_grid && !(!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST))
            AssertFail("!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST", __FILE__, __LINE__);
        if (!CollectLight(light, deviceId, bound, includeOmni, mask, used, &count))
            return false;
    }
    // The grid holds omni lights only, so it is skipped when they are not wanted.
    if (zone->m_grid && includeOmni) {
        CPartition *grid = zone->m_grid;
        const float cx = bound.m_center.x, cy = bound.m_center.y, r = bound.m_sphereRadius;
        // The square around the bounding sphere in x and y: centre (10, 20) and radius 5 query (5,
        // 15) to (15, 25). This is a coarse choice by tiles; CollectLight makes the exact test
        // including z.
        grid->QueryRect(grid->GetTileRange({cx - r, cy - r, cx + r, cy + r}));
        CArray<CIGrLight *> near;
        grid->CollectObjects(&near);
        for (CIGrLight *light : near)
            if (!CollectLight(light, deviceId, bound, includeOmni, mask, used, &count))
                return false;
    }
    // The count covers one zone, so lights from the private, current and global zones of one draw
    // are not added up.
    if (count > s_frameMaxCount)
        s_frameMaxCount = count;
    return true;
}

// Applies the world matrix with the translation in its fourth column. `out` must not be the same
// object as `p`, because x is overwritten before y and z are computed from it.
void TransformPoint(MathVec3 *out, const MathVec3 &p) {
    const GrMatrix &m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    out->x = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3];
    out->y = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3];
    out->z = m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3];
}

// Uses only the 3x3 part, since a direction must not be moved by the translation. A scale in the
// matrix changes the length, which the caller normalises afterwards. As above, `out` and `v` must
// be different objects.
void TransformVector(MathVec3 *out, const MathVec3 &v) {
    const GrMatrix &m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    out->x = m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z;
    out->y = m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z;
    out->z = m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z;
}

// Adapts the hook signature. The slot table is not kept per device, so the id is ignored.
void LightSlotsHook(u32) {
    IGrLightReleaseSlots();
}

bool RegisterLights() {
    IGrDeviceSetEndFrameStep(GR_END_FRAME_LIGHT, IGrLightEndFrame);
    IGrDeviceSetHook(GR_HOOK_LIGHT_SLOTS, LightSlotsHook);
    return true;
}

// Its initialiser runs the registration at program start, before a device cycle needs the steps.
const bool s_lightsRegistered = RegisterLights();

} // namespace

// ---------------------------------------------------------------------------
// Objects

CIGrLight::~CIGrLight() {
    // A slot table entry must not name a light that is gone.
    GiveUpSlot(this);
    // The light must leave the list and the grid before the zone reference is dropped below,
    // because that release may destroy the zone together with both.
    m_zone->m_lights.ListUnlink(this);
    if (m_zone->m_grid)
        m_zone->m_grid->Remove(this);
    if (!m_ownedByZone)
        IGrRefRelease(m_zone);
}

CIGrLightZone::CIGrLightZone() : m_lights(MemberOffset(&CIGrLight::m_zoneLink)) {}

CIGrLightZone::~CIGrLightZone() {
    // The global zone is cleared first, so that if it was also the current zone, the current zone
    // becomes null and not a dangling pointer.
    if (s_globalZone == this)
        s_globalZone = nullptr;
    if (s_currentZone == this)
        s_currentZone = s_globalZone;
    // Must come before the grid is deleted: the destructor of each light unlinks itself from this
    // zone's list and grid.
    for (CIGrLight *light : m_owned)
        IGrRefRelease(light);
    ArrayClear(m_owned);
    if (m_grid) {
        m_grid->Destroy();
        delete m_grid;
        m_grid = nullptr;
    }
    m_lights.ListUnlinkAll();
}

// ---------------------------------------------------------------------------
// Lights

HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u8 *color, float intensity) {
    ASSERT(PropIsInteractive());
    if (!(type < GR_LIGHTTYPES))
        AssertFail("type < GR_LIGHTTYPES", __FILE__, __LINE__);
    CIGrLightZone *zonePtr = static_cast<CIGrLightZone *>(HandleFind(zone, GR_KEY_LIGHT_ZONE));
    if (!zonePtr)
        AssertFail("zonePtr", __FILE__, __LINE__);
    CIGrLight *light = NewLight(zonePtr, type, false);
    ColorFromBytes(&light->m_color, color, intensity);
    return MakeHandle(light);
}

HGrLight GrLightCreate(u32 type, const u8 *color, float intensity) {
    ASSERT(PropIsInteractive());
    if (!(type < GR_LIGHTTYPES))
        AssertFail("type < GR_LIGHTTYPES", __FILE__, __LINE__);
    // The global zone is made on demand and kept alive by the references of its lights. When the
    // last one goes, its destructor resets s_globalZone and the next call here makes a new zone.
    if (!s_globalZone) {
        s_globalZone = new CIGrLightZone;
        if (!s_currentZone)
            s_currentZone = s_globalZone;
    }
    CIGrLight *light = NewLight(s_globalZone, type, false);
    ColorFromBytes(&light->m_color, color, intensity);
    return MakeHandle(light);
}

CIGrLight *IGrLightFromHandle(HGrLight light) {
    CIGrLight *ptr = static_cast<CIGrLight *>(HandleFind(light, GR_KEY_LIGHT));
    ASSERT(ptr);
    return ptr;
}

void GrLightEnable(HGrLight light) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    // Returning early keeps the slot, so a repeated call does not cause the light data to be sent
    // again.
    if (ptr->m_enabled)
        return;
    ptr->m_enabled = 1;
    GiveUpSlot(ptr);
    FileLight(ptr);
}

void GrLightDisable(HGrLight light) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    if (!ptr->m_enabled)
        return;
    ptr->m_enabled = 0;
    GiveUpSlot(ptr);
    FileLight(ptr);
}

void GrLightSetColor(HGrLight light, const u8 *color, float intensity) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    ColorFromBytes(&ptr->m_color, color, intensity);
    // The colour does not affect where the light is filed, so giving up the slot is enough to have
    // it resent.
    GiveUpSlot(ptr);
}

void GrLightSetSecondColor(HGrLight light, const u8 *color, float intensity) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    ColorFromBytes(&ptr->m_color2, color, intensity);
    GiveUpSlot(ptr);
}

void GrLightSetRange(HGrLight light, float lightNear, float lightFar) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    if (!(ptr->m_type != GR_LIGHT_DIRECTIONAL))
        AssertFail("m_type != GR_LIGHT_DIRECTIONAL", __FILE__, __LINE__);
    if (ptr->m_near == lightNear && ptr->m_far == lightFar)
        return;
    ptr->m_near = lightNear;
    ptr->m_far = lightFar;
    GiveUpSlot(ptr);
    // The far distance decides between list and grid and is the radius of the grid circle, so the
    // light is filed again.
    FileLight(ptr);
}

void GrLightSetPosition(HGrLight light, const MathVec3 &position, bool throughWorld) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    if (!(ptr->m_type != GR_LIGHT_DIRECTIONAL))
        AssertFail("m_type != GR_LIGHT_DIRECTIONAL", __FILE__, __LINE__);
    MathVec3 p = position;
    if (throughWorld)
        TransformPoint(&p, position);
    // Compared after the transform, so the same local position under a changed world matrix still
    // counts as a move.
    if (p.x == ptr->m_vector.x && p.y == ptr->m_vector.y && p.z == ptr->m_vector.z)
        return;
    ptr->m_vector = p;
    GiveUpSlot(ptr);
    FileLight(ptr);
}

void GrLightSetDirection(HGrLight light, const MathVec3 &direction, bool throughWorld) {
    CIGrLight *ptr = IGrLightFromHandle(light);
    if (!(ptr->m_type == GR_LIGHT_DIRECTIONAL))
        AssertFail("m_type == GR_LIGHT_DIRECTIONAL", __FILE__, __LINE__);
    MathVec3 d = direction;
    if (throughWorld)
        TransformVector(&d, direction);
    // Directions come from data files too: one that cannot be normalised
    // (zero or not finite) is kept as the zero vector instead of asserting.
    const float lengthSq = MathVec3LengthSq(d);
    if (lengthSq > 0 && LightIsFinite(lengthSq))
        MathVec3Normalize(&d, d);
    else
        d = {0, 0, 0};
    ptr->m_vector = d;
    // No filing is needed: a directional light is kept in the list whatever its direction.
    GiveUpSlot(ptr);
}

// ---------------------------------------------------------------------------
// Zones

HGrLightZone GrLightZoneCreate(u32 flags) {
    ASSERT(PropIsInteractive());
    CIGrLightZone *zone = new CIGrLightZone;
    zone->m_flags = flags;
    return (HGrLightZone)HandleCreate(zone, "HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr);
}

CIGrLightZone *IGrLightZoneFromHandle(HGrLightZone zone) {
    CIGrLightZone *zonePtr = static_cast<CIGrLightZone *>(HandleFind(zone, GR_KEY_LIGHT_ZONE));
    if (!zonePtr)
        AssertFail("zonePtr", __FILE__, __LINE__);
    return zonePtr;
}

void GrLightZoneSetGrid(HGrLightZone zone, const MathRect &rect, u32 cellSize) {
    CIGrLightZone *zonePtr = zone ? IGrLightZoneFromHandle(zone) : s_globalZone;
    if (!zonePtr)
        AssertFail("s_globalZone", __FILE__, __LINE__);
    // The lights of the old grid go into the new one (or the list), so that
    // replacing a grid loses no light.
    CArray<CIGrLight *> gridLights;
    if (zonePtr->m_grid) {
        GridLights(zonePtr->m_grid, &gridLights);
        zonePtr->m_grid->Destroy();
        delete zonePtr->m_grid;
        zonePtr->m_grid = nullptr;
    }
    // Kept so that IGrLightZoneClone can build an equal grid.
    zonePtr->m_gridRect = rect;
    zonePtr->m_gridCellSize = cellSize;
    // The new grid must be in place before the loops below, because FileLight reads it from the
    // zone.
    zonePtr->m_grid = NewGrid(rect, cellSize);
    CIGrLight *next;
    for (CIGrLight *light = zonePtr->m_lights.Head(); light; light = next) {
        // Fetched first, because FileLight either unlinks the light or moves it to the head. Moved
        // lights end up behind the walk and are not visited twice. Directional lights are skipped,
        // as a grid does not change their place.
        next = zonePtr->m_lights.Next(light);
        if (light->IsOmni())
            FileLight(light);
    }
    for (CIGrLight *light : gridLights)
        FileLight(light);
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    // No reference is taken; when the zone is destroyed, its destructor falls back to the global
    // zone.
    s_currentZone = IGrLightZoneFromHandle(zone);
}

void GrLightZoneResetCurrent() {
    s_currentZone = s_globalZone;
}

void GrLightZoneSelect(HGrLightZone zone) {
    s_currentZone = zone ? IGrLightZoneFromHandle(zone) : s_globalZone;
}

// Also makes the global zone current. The null it returns is the handle value that
// GrLightZoneSelect and GrLightZoneSetGrid take to mean the global zone.
HGrLightZone GrLightZoneGetGlobal() {
    s_currentZone = s_globalZone;
    return nullptr;
}

CIGrLightZone *IGrLightZoneGetCurrent() {
    return s_currentZone;
}

CIGrLightZone *IGrLightZoneGetGlobal() {
    return s_globalZone;
}

// Returns the copy with one reference, which the caller must release; that also frees the copied
// lights. Disabled lights are in neither the list nor the grid, so the copy does not contain them.
CIGrLightZone *IGrLightZoneClone(CIGrLightZone *zone) {
    ASSERT(zone);
    CIGrLightZone *clone = new CIGrLightZone;
    IGrRefAdd(clone);
    clone->m_flags = zone->m_flags;
    clone->m_gridCellSize = zone->m_gridCellSize;
    clone->m_gridRect = zone->m_gridRect;
    if (zone->m_grid)
        clone->m_grid = NewGrid(zone->m_gridRect, zone->m_gridCellSize);
    CArray<CIGrLight *> sources;
    for (CIGrLight *light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light))
        ArrayAdd(sources, light);
    if (zone->m_grid)
        GridLights(zone->m_grid, &sources);
    for (CIGrLight *source : sources) {
        // The copies have no handles: the new zone owns them.
        CIGrLight *light = NewLight(clone, source->m_type, true);
        light->m_color = source->m_color;
        light->m_color2 = source->m_color2;
        light->m_vector = source->m_vector;
        light->m_near = source->m_near;
        light->m_far = source->m_far;
        light->m_enabled = source->m_enabled;
        // Only a hint: the slot table still names the source, so the copy takes a slot and sends
        // its own data when first drawn.
        light->m_slot = source->m_slot;
        FileLight(light);
    }
    return clone;
}

// ---------------------------------------------------------------------------
// Drawing

bool IGrLightCollect(u32 deviceId, CIGrLightZone *zone, CIGrLightZone *privateZone, const GrBound &worldBound,
                     bool includeOmni, u32 *mask, u32 *usedSlots) {
    *mask = 0;
    // The private zone goes first, so its lights get slots before the others when slots run short.
    // The mask starts empty on each call, while usedSlots carries over from the caller and
    // protects slots taken by earlier calls. On false both hold the partial result.
    if (privateZone && !CollectZone(privateZone, deviceId, worldBound, includeOmni, mask, usedSlots))
        return false;
    if (!zone)
        zone = s_currentZone;
    if (!zone)
        return true;
    if (!CollectZone(zone, deviceId, worldBound, includeOmni, mask, usedSlots))
        return false;
    // The global lights are added on top of the zone, unless that zone is the global one, which
    // would count them twice, or it is isolated.
    if (zone == s_globalZone || (zone->m_flags & GR_LIGHT_ZONE_ISOLATED) || !s_globalZone)
        return true;
    return CollectZone(s_globalZone, deviceId, worldBound, includeOmni, mask, usedSlots);
}

u32 IGrLightGetAmbient() {
    return 0;
}

void IGrLightReleaseSlots() {
    // May stop at the first free entry, because the order keeps occupied slots in front. The
    // lights keep their m_slot but are no longer named there, so their next use resends the data.
    for (SlotEntry *entry = s_slots.order.Head(); entry && entry->light; entry = s_slots.order.Next(entry))
        entry->light = nullptr;
}

void IGrLightEndFrame() {
    // Reported before the reset, so IGrLightGetFrameMaxCount gives 0 from here until the next
    // collection.
    IGrPerfAddCounter(GR_COUNTER_LIGHTS, s_frameMaxCount);
    s_frameMaxCount = 0;
}

u32 IGrLightGetFrameMaxCount() {
    return s_frameMaxCount;
}

CIGrLight *IGrLightGetSlotLight(u32 slot) {
    ASSERT(slot < GR_LIGHT_SLOTS);
    // Null for a free slot; the pointer carries no reference.
    return s_slots.entries[slot].light;
}
