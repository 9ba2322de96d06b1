// Fireworks: a self-running particle show over the map for festive events.
//
// A display launches three kinds of objects at random intervals: single sky
// flashes, shells that rise and burst into a ring of sparks, and shells that
// burst into a sphere of sparks. Particles are camera-facing quads kept in
// four groups, each group one dynamic set drawn with its own texture; one
// particle at a time may drive the display's directional light so that
// bursts light the scene. The environment starts, updates, draws and stops
// the display; everything runs on the thread that owns the map.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/sound/soundplay.h"

constexpr u32 FIREWORKS_GROUPS = 4;
constexpr u32 FIREWORKS_KINDS = 3;
// A new object stays only while the live objects, itself included, are
// fewer than this.
constexpr u32 FIREWORKS_OBJECT_LIMIT = 20;
constexpr float FIREWORKS_SKY_RADIUS = 14036.0f;
constexpr float FIREWORKS_SHELL_FLIGHT = 1.0f;
constexpr float FIREWORKS_TRAIL_INTERVAL = 1.0f / 40.0f;
constexpr u32 FIREWORKS_RING_SPARKS = 60;
constexpr u32 FIREWORKS_SPHERE_SPARKS = 100;
constexpr float FIREWORKS_LIGHT_FACTOR = 2.0f;

// Object kinds, in launch-timer order.
enum : u32 {
    FIREWORKS_KIND_FLASH = 0,
    FIREWORKS_KIND_RING = 1,
    FIREWORKS_KIND_SPHERE = 2,
};

// Particle groups: 0 flashes and ring sparks, 1 sphere sparks, 2 shell
// trails; group 3 receives no particles.
enum : u32 {
    FIREWORKS_GROUP_FLASH = 0,
    FIREWORKS_GROUP_SPHERE = 1,
    FIREWORKS_GROUP_TRAIL = 2,
};

struct FireworksParticle {
    MathVec3 position;
    MathVec3 velocity;
    MathVec3 acceleration;
    float age;      // seconds
    float lifetime; // seconds
    float startSize;
    float endSize;
    u32 color;  // ARGB
    u32 light;  // 1 while this particle drives the display's light
    float fadeIn; // fraction of the lifetime
    float hold;   // fraction of the lifetime
};

struct CFireworks;

// A flash or a shell. Update returns 1 to stay alive, 0 to be destroyed.
class CFireworkObject {
public:
    explicit CFireworkObject(CFireworks *display);
    virtual ~CFireworkObject();
    virtual u32 Update(float dt) = 0;

    CFireworks *m_display;
    CLink m_link;
};

struct CFireworks {
    HGrDynaset m_sets[FIREWORKS_GROUPS];
    CList<CFireworkObject> m_objects;
    HGrLight m_light;
    u32 m_lightTaken;
    HGrModel m_model;
    float m_launchTimers[FIREWORKS_KINDS];
    CArray<FireworksParticle> m_groups[FIREWORKS_GROUPS];
    HSound m_sound;
    u32 m_palette;
};

// Builds a display whose groups draw with the four textures; plays the sound
// (null: none) for the display's life. Palette 0 selects the warm colours,
// any other value the cool ones.
CFireworks *FireworksCreate(const char16_t *const textureNames[FIREWORKS_GROUPS], const char16_t *soundName,
                            u32 palette);
// Destroys every object and releases everything the display holds.
void FireworksDestroy(CFireworks *display);
// One step of dt seconds seen from the camera looking along the unit view
// direction: launches, moves and expires particles, updates the objects and
// rewrites the four dynamic sets.
void FireworksUpdate(CFireworks *display, float dt, const MathVec3 &camera, const MathVec3 &view);
// Appends the display's model.
void FireworksRenderPrepare(CFireworks *display, CArray<HGrModel> *list);
// Appends a particle to a group; a light candidate takes the light when no
// particle drives it.
void FireworksAddParticle(CFireworks *display, u32 group, const FireworksParticle &particle, u32 lightCandidate);

// Objects alive in all displays (the launch limit counts them).
u32 FireworksGetLiveObjectCount();
