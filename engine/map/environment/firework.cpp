// Fireworks display.
#include "engine/map/environment/firework.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/rand.h"
#include "base/rtl/random.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"

namespace {

// Runs a fireworks display made of launched objects and the particles they emit. Each
// FireworksUpdate launches objects whose timers ran out, moves the existing particles, lets the
// objects add new ones, and then rewrites every group as quads facing the view.
// FireworksRenderPrepare hands out the one model that draws all groups. At most one particle at a
// time carries the display's light: FireworksAddParticle grants it and MoveParticles takes it back
// when that particle expires.
constexpr u32 PARTICLE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr float FIREWORK_PI = 3.14159265358979f;

// Group texture operations; 7 (blend) draws the trails below the glowing
// groups.
constexpr u32 GROUP_TEXOP[FIREWORKS_GROUPS] = {4, 4, 7, 4};
constexpr u32 GROUP_TEXFLAGS = 482;
constexpr u32 GROUP_MATERIAL_FLAGS = 448;

// Launch interval values (a, b) of the three kinds.
constexpr float LAUNCH_A[FIREWORKS_KINDS] = {5.0f, 3.0f, 3.0f};
constexpr float LAUNCH_B[FIREWORKS_KINDS] = {1.0f, 0.25f, 0.5f};

constexpr u32 PALETTE_COLORS = 6;
constexpr u32 PALETTES[2][PALETTE_COLORS] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};

constexpr float SPARK_LIFETIME = 2.0f;
constexpr float RING_SPEED_MIN = 1200.0f;
constexpr float RING_SPEED_MAX = 2500.0f;
constexpr float SPHERE_SPEED = 2000.0f;

// Counts the objects of all displays together, so the launch limit is shared between them.
u32 s_liveObjects;

// The member order must match PARTICLE_FVF: position, diffuse colour, one texture coordinate pair.
struct ParticleVertex {
    MathVec3 position;
    u32 color;
    float u, v;
};
static_assert(sizeof(ParticleVertex) == 24, "position, colour and one coordinate pair");

MathVec3 Add(const MathVec3 &a, const MathVec3 &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MathVec3 Scale(const MathVec3 &a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The vector scaled to unit length; the zero vector stays zero.
MathVec3 Normalised(const MathVec3 &v) {
    float lengthSq = MathVec3LengthSq(v);
    // Avoids dividing by zero; callers recognise a missing direction by the zero length of the
    // result.
    if (lengthSq <= 0.0f)
        return {0, 0, 0};
    return Scale(v, 1.0f / sqrtf(lengthSq));
}

// A point on the half cylinder of the sky radius around the world origin,
// above the ground (world z grows downwards).
MathVec3 RandomSkyPoint() {
    float azimuth = RandomGetFloatRange(-FIREWORK_PI, 0.0f);
    // From 11.25 to 72 degrees. Only the height depends on it, from about 0.2 to 0.95 of the
    // radius, while x and y stay at the full radius. The azimuth range keeps y at or below zero.
    float elevation = RandomGetFloatRange(FIREWORK_PI / 16.0f, 2.0f * FIREWORK_PI / 5.0f);
    return {FIREWORKS_SKY_RADIUS * cosf(azimuth), FIREWORKS_SKY_RADIUS * sinf(azimuth),
            -FIREWORKS_SKY_RADIUS * sinf(elevation)};
}

float RandComponent() {
    // Maps 0 to -1 and RAND_LIMIT to 1.
    return (float)Rand() * 2.0f / (float)RAND_LIMIT - 1.0f;
}

// A random direction, not normalised; straight up when it came out too short.
MathVec3 RandomVector() {
    MathVec3 v;
    v.x = RandComponent();
    v.y = RandComponent();
    v.z = RandComponent();
    // The limit is on the squared length, so vectors shorter than 0.1 are replaced. Callers can
    // therefore normalise the result without meeting a zero vector.
    if (MathVec3LengthSq(v) < 0.01f)
        return {0, 0, -1};
    return v;
}

// The fade-in and the hold are fractions of the lifetime, not seconds. Velocity is not a
// parameter, so moving sparks set it afterwards.
FireworksParticle Particle(const MathVec3 &position, float lifetime, float startSize, float endSize, u32 color,
                           float fadeIn, float hold) {
    FireworksParticle p = {};
    p.position = position;
    p.lifetime = lifetime;
    p.startSize = startSize;
    p.endSize = endSize;
    p.color = color;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

u32 PaletteColor(const CFireworks *display) {
    return PALETTES[display->m_palette ? 1 : 0][Rand() % PALETTE_COLORS];
}

// Lives for a single update: it emits one light-carrying flash and returns 0, which makes
// FireworksUpdate delete it in the frame of its launch.
class CFireworkFlash final : public CFireworkObject {
public:
    using CFireworkObject::CFireworkObject;
    u32 Update(float dt) override {
        FireworksAddParticle(m_display, FIREWORKS_GROUP_FLASH,
                             Particle(RandomSkyPoint(), 0.6f, 250.0f, 5000.0f, 0xFFFFFFFF, 0.1f, 0.0f), 1);
        return 0;
    }
};

// Rises from the ground to a random sky point, leaving a trail, and bursts once on arrival. Update
// returns 1 while it climbs and 0 after Burst, so the object is deleted right after bursting.
class CFireworkShell : public CFireworkObject {
public:
    explicit CFireworkShell(CFireworks *display) : CFireworkObject(display) {
        m_end = RandomSkyPoint();
        // Directly below the burst point, so the climb is vertical.
        m_start = {m_end.x, m_end.y, 0.0f};
    }
    u32 Update(float dt) override {
        m_age += dt;
        // Clamped so that a long last frame does not carry the shell past its end point.
        float t = MathMin(1.0f, m_age / FIREWORKS_SHELL_FLIGHT);
        MathVec3 position;
        MathVec3Lerp(&position, m_start, m_end, t);
        m_trailTimer += dt;
        if (m_trailTimer > FIREWORKS_TRAIL_INTERVAL) {
            // Starting again from zero gives at most one puff per update, however long the frame
            // was.
            m_trailTimer = 0.0f;
            FireworksAddParticle(m_display, FIREWORKS_GROUP_TRAIL,
                                 Particle(position, 2.0f, 100.0f, 2000.0f, 0x30FFFFFF, 0.1f, 0.4f), 0);
        }
        if (m_age >= FIREWORKS_SHELL_FLIGHT) {
            Burst();
            return 0;
        }
        return 1;
    }
    virtual void Burst() = 0;

    MathVec3 m_start;
    MathVec3 m_end;
    float m_age = 0.0f;
    float m_trailTimer = 0.0f;
};

class CFireworkRing final : public CFireworkShell {
public:
    using CFireworkShell::CFireworkShell;
    void Burst() override {
        float r = RandomGetFloat();
        // The same r sets the flash size below, so faster rings get bigger flashes: 0.5 gives
        // speed 1850 and an end size of 5750.
        float speed = RING_SPEED_MIN + (RING_SPEED_MAX - RING_SPEED_MIN) * r;
        MathVec3 axis = Normalised(RandomVector());
        float fadeIn = RandomGetFloatRange(0.05f, 0.15f);
        float hold = RandomGetFloatRange(0.0f, 0.6f);
        FireworksAddParticle(m_display, FIREWORKS_GROUP_FLASH,
                             Particle(m_end, 0.6f, 250.0f, 4000.0f + 3500.0f * r, 0xFFFFFFFF, fadeIn, hold), 0);
        u32 color = PaletteColor(m_display);
        for (u32 i = 0; i < FIREWORKS_RING_SPARKS; ++i) {
            // The last spark has no size and no velocity. It stays unseen at the burst point and
            // is the burst's only light candidate, so the light shines from the centre in the
            // spark colour.
            bool last = i + 1 == FIREWORKS_RING_SPARKS;
            FireworksParticle spark = Particle(m_end, SPARK_LIFETIME, 100.0f, 500.0f, color, 0.1f, 0.3f);
            if (last) {
                spark.startSize = spark.endSize = 0.0f;
            } else {
                MathVec3 v = Normalised(RandomVector());
                // A direction within about 18 degrees of the axis leaves little once its axial
                // part is removed, so it is drawn again, once.
                if (Dot(v, axis) >= 0.95f)
                    v = Normalised(RandomVector());
                // Removing the axial part puts every spark in the plane across the axis, and the
                // shared speed makes them spread as a ring. With axis (0, 0, 1), v = (0.6, 0, 0.8)
                // leaves (0.6, 0, 0), which becomes (1, 0, 0) times the speed.
                MathVec3 along = Scale(axis, Dot(v, axis));
                spark.velocity = Scale(Normalised({v.x - along.x, v.y - along.y, v.z - along.z}), speed);
            }
            FireworksAddParticle(m_display, FIREWORKS_GROUP_FLASH, spark, last ? 1 : 0);
        }
    }
};

class CFireworkSphere final : public CFireworkShell {
public:
    using CFireworkShell::CFireworkShell;
    // All visible sparks leave at one speed, so they form a growing shell that reaches a radius of
    // 4000 in their 2 seconds. The last spark is again the unseen light carrier.
    void Burst() override {
        u32 color = PaletteColor(m_display);
        for (u32 i = 0; i < FIREWORKS_SPHERE_SPARKS; ++i) {
            bool last = i + 1 == FIREWORKS_SPHERE_SPARKS;
            FireworksParticle spark = Particle(m_end, SPARK_LIFETIME, 100.0f, 1000.0f, color, 0.1f, 0.3f);
            if (last)
                spark.startSize = spark.endSize = 0.0f;
            else
                spark.velocity = Scale(Normalised(RandomVector()), SPHERE_SPEED);
            FireworksAddParticle(m_display, FIREWORKS_GROUP_SPHERE, spark, last ? 1 : 0);
        }
    }
};

// The caller owns the object, which its constructor has already counted in s_liveObjects.
CFireworkObject *CreateObject(CFireworks *display, u32 kind) {
    switch (kind) {
    case FIREWORKS_KIND_FLASH:
        return new CFireworkFlash(display);
    case FIREWORKS_KIND_RING:
        return new CFireworkRing(display);
    case FIREWORKS_KIND_SPHERE:
        return new CFireworkSphere(display);
    default:
        ASSERT_NO_VALID_CASE(kind);
    }
    return nullptr;
}

void MoveParticles(CFireworks *display, float dt) {
    for (u32 g = 0; g < FIREWORKS_GROUPS; ++g) {
        CArray<FireworksParticle> &group = display->m_groups[g];
        // Runs backwards because removal fills the gap with the last particle. That one has
        // already been moved this frame, so no particle is skipped or moved twice.
        for (u32 i = group.Count(); i-- > 0;) {
            FireworksParticle &p = group[i];
            p.age += dt;
            if (p.age > p.lifetime) {
                // The light is blackened as it is freed, or it would keep shining until another
                // particle took it.
                if (p.light) {
                    display->m_lightTaken = 0;
                    const u8 black[3] = {0, 0, 0};
                    GrLightSetColor(display->m_light, black, 0.0f);
                }
                group[i] = group[group.Count() - 1];
                ArraySetCount(group, group.Count() - 1);
                continue;
            }
            MathVec3 dv = Scale(p.acceleration, dt);
            // Adding half the velocity change makes the step exact for constant acceleration: from
            // rest, with acceleration 10 and dt 0.5, the particle moves 1.25.
            p.position = Add(p.position, Scale(Add(p.velocity, Scale(dv, 0.5f)), dt));
            p.velocity = Add(p.velocity, dv);
        }
    }
}

// Fade of a particle at its lifetime fraction: in over the fade-in, held,
// then out until the end of its life.
float Fade(const FireworksParticle &p, float j) {
    if (p.fadeIn != 0.0f && j < p.fadeIn)
        return j / p.fadeIn;
    // The sum must stay below 1, or the division below loses its meaning; the largest used here is
    // 0.75. With fade-in 0.1 and hold 0.4, j = 0.05 gives 0.5, j = 0.3 gives 1 and j = 0.75 gives
    // 0.5.
    float full = p.fadeIn + p.hold;
    if (j < full)
        return 1.0f;
    return 1.0f - (j - full) / (1.0f - full);
}

void Grow(MathVec3 *boxMin, MathVec3 *boxMax, const MathVec3 &p) {
    *boxMin = {MathMin(boxMin->x, p.x), MathMin(boxMin->y, p.y), MathMin(boxMin->z, p.z)};
    *boxMax = {MathMax(boxMax->x, p.x), MathMax(boxMax->y, p.y), MathMax(boxMax->z, p.z)};
}

// Rewrites a group's dynamic set; its bound is the box of the quads written.
void WriteGroup(CFireworks *display, u32 g, const MathVec3 &right, const MathVec3 &up) {
    CArray<FireworksParticle> &group = display->m_groups[g];
    const u32 count = group.Count();
    ParticleVertex *v = (ParticleVertex *)GrDynasetLockVertices(display->m_sets[g], 4 * count);
    u16 *index = GrDynasetLockIndices(display->m_sets[g], 6 * count);
    // Inverted infinite bounds, so that the first vertex sets both ends of the box.
    MathVec3 boxMin = {INFINITY, INFINITY, INFINITY}, boxMax = {-INFINITY, -INFINITY, -INFINITY};
    // Corners run around the quad from up-left through up-right and down-right to down-left,
    // matching the texture coordinates below. The axes arrive already halved.
    const MathVec3 corner[4] = {
        {up.x - right.x, up.y - right.y, up.z - right.z},
        {right.x + up.x, right.y + up.y, right.z + up.z},
        {right.x - up.x, right.y - up.y, right.z - up.z},
        {-right.x - up.x, -right.y - up.y, -right.z - up.z},
    };
    const float cornerU[4] = {0, 1, 1, 0}, cornerV[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < count; ++i) {
        const FireworksParticle &p = group[i];
        // A particle without a lifetime counts as finished, which avoids dividing by zero.
        float j = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
        j = MathMax(0.0f, MathMin(1.0f, j));
        float size = p.startSize + j * (p.endSize - p.startSize);
        float f = MathMax(0.0f, MathMin(1.0f, Fade(p, j)));
        // Scales the colour's own alpha by the fade in whole numbers: a trail puff with alpha 0x30
        // at fade 0.5 gets 127 * 48 / 255 = 23.
        u32 alpha = (u32)floorf(f * 255.0f) * (p.color >> 24) / 255;
        u32 color = (p.color & 0x00FFFFFF) | (alpha << 24);
        for (u32 k = 0; k < 4; ++k) {
            ParticleVertex &out = v[4 * i + k];
            out.position = Add(p.position, Scale(corner[k], size));
            out.color = color;
            out.u = cornerU[k];
            out.v = cornerV[k];
            Grow(&boxMin, &boxMax, out.position);
        }
        // Indices have 16 bits, so a group can address at most 16384 particles.
        const u16 o = (u16)(4 * i);
        // Two triangles that share the edge between corners 1 and 3.
        const u16 quad[6] = {o, (u16)(o + 1), (u16)(o + 3), (u16)(o + 3), (u16)(o + 1), (u16)(o + 2)};
        for (u32 k = 0; k < 6; ++k)
            index[6 * i + k] = quad[k];
        if (p.light) {
            // The light travels from the particle towards the world origin. At the origin itself
            // there is no direction, and the last one stays.
            MathVec3 toward = Normalised(Scale(p.position, -1.0f));
            if (MathVec3LengthSq(toward) > 0.0f)
                GrLightSetDirection(display->m_light, toward, false);
            const u8 rgb[3] = {(u8)p.color, (u8)(p.color >> 8), (u8)(p.color >> 16)};
            // The intensity follows the particle's fade, so the lighting dims together with the
            // spark.
            GrLightSetColor(display->m_light, rgb, FIREWORKS_LIGHT_FACTOR * f);
        }
    }
    // An empty group would otherwise pass the inverted infinite box to the unlock.
    if (!count)
        boxMin = boxMax = {0, 0, 0};
    GrDynasetUnlockIndices(display->m_sets[g]);
    GrDynasetUnlockVertices(display->m_sets[g], boxMin, boxMax);
}

} // namespace

CFireworkObject::CFireworkObject(CFireworks *display) : m_display(display) {
    ++s_liveObjects;
}

CFireworkObject::~CFireworkObject() {
    --s_liveObjects;
}

u32 FireworksGetLiveObjectCount() {
    return s_liveObjects;
}

CFireworks *FireworksCreate(const char16_t *const textureNames[FIREWORKS_GROUPS], const char16_t *soundName,
                            u32 palette) {
    CFireworks *display = new CFireworks();
    display->m_objects.ListSetLinkOffset(MemberOffset(&CFireworkObject::m_link));
    for (u32 g = 0; g < FIREWORKS_GROUPS; ++g)
        display->m_groups[g].m_chunk = 3;
    display->m_palette = palette;
    const u8 black[3] = {0, 0, 0};
    display->m_light = GrLightCreate(GR_LIGHT_DIRECTIONAL, black, 0.0f);
    GrLightSetDirection(display->m_light, {0, 0, 1}, false);

    HGrMaterial materials[FIREWORKS_GROUPS];
    const void *geometries[FIREWORKS_GROUPS];
    for (u32 g = 0; g < FIREWORKS_GROUPS; ++g) {
        display->m_sets[g] = GrDynasetCreate(PARTICLE_FVF, 0);
        geometries[g] = display->m_sets[g];
        HGrTexture texture = GrTextureCreateFromFile(textureNames[g], 0);
        const u32 op = GROUP_TEXOP[g], flags = GROUP_TEXFLAGS;
        materials[g] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GROUP_MATERIAL_FLAGS,
                                        op == 7 ? 9 : 10);
        HandleReleaseSafe(texture);
    }
    display->m_model = GrModelCreate(FIREWORKS_GROUPS, geometries, materials, nullptr, nullptr);
    // The materials and textures were needed only to build the model, so the references taken here
    // are given up; the display keeps the sets, the model, the light and the sound.
    for (u32 g = 0; g < FIREWORKS_GROUPS; ++g)
        HandleReleaseSafe(materials[g]);
    // Particle positions are world coordinates, so the model takes an identity world transform,
    // which must be set first.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(display->m_model, 0);
    if (soundName)
        display->m_sound = SoundPlay(soundName, 1);
    return display;
}

void FireworksDestroy(CFireworks *display) {
    if (!display)
        AssertFail("display", __FILE__, __LINE__);
    while (CFireworkObject *object = display->m_objects.Head())
        delete object; // the link leaves the list with the object
    HandleReleaseSafe(display->m_model);
    for (u32 g = 0; g < FIREWORKS_GROUPS; ++g)
        HandleReleaseSafe(display->m_sets[g]);
    HandleReleaseSafe(display->m_light);
    HandleReleaseSafe(display->m_sound);
    delete display;
}

void FireworksAddParticle(CFireworks *display, u32 group, const FireworksParticle &particle, u32 lightCandidate) {
    if (!(group < FIREWORKS_GROUPS))
        AssertFail("group < FIREWORKS_GROUPS", __FILE__, __LINE__);
    CArray<FireworksParticle> &particles = display->m_groups[group];
    // The reference points into the array and holds only until the next particle is added to this
    // group.
    FireworksParticle &added = particles[ArrayAdd(particles, particle)];
    // Whatever the caller put in the flag is dropped; the light is granted only here, to the first
    // candidate that finds it free.
    added.light = 0;
    if (lightCandidate && !display->m_lightTaken) {
        display->m_lightTaken = 1;
        added.light = 1;
    }
}

void FireworksUpdate(CFireworks *display, float dt, const MathVec3 &camera, const MathVec3 &view) {
    for (u32 k = 0; k < FIREWORKS_KINDS; ++k) {
        display->m_launchTimers[k] -= dt;
        if (display->m_launchTimers[k] > 0.0f)
            continue;
        float r1 = RandomGetFloat();
        float r2 = RandomGetFloat();
        // Between 0 and the kind's longer interval, weighted towards short waits by the product of
        // two random numbers. For the flash, r1 = r2 = 0.5 gives 0.5 * 3 = 1.5 seconds.
        display->m_launchTimers[k] = r2 * (LAUNCH_A[k] + (LAUNCH_B[k] - LAUNCH_A[k]) * r1);
        CFireworkObject *object = CreateObject(display, k);
        // The count already includes the new object, so the live total stays below the limit. A
        // launch over the limit is dropped, not delayed, because the timer has been set again.
        if (s_liveObjects < FIREWORKS_OBJECT_LIMIT)
            display->m_objects.ListInsert(object, LIST_LINK_BEFORE, nullptr);
        else
            delete object;
    }

    // Billboard axes, halved so that a quad of size N spans 2 N... N along
    // each axis. A vertical view has no horizontal right axis; x serves.
    MathVec3 right = Normalised({view.y, -view.x, 0.0f});
    if (MathVec3LengthSq(right) == 0.0f)
        right = {1, 0, 0};
    // The cross product of view and right, of unit length only if the view is. Looking along x,
    // right is (0, -1, 0) and up is (0, 0, -1), which is upwards in this world.
    MathVec3 up = {view.y * right.z - view.z * right.y, view.z * right.x - view.x * right.z,
                   view.x * right.y - view.y * right.x};
    right = Scale(right, 0.5f);
    up = Scale(up, 0.5f);

    // Before the objects update, so particles added this frame are first drawn at age zero where
    // they were emitted, and a light freed here can be taken again at once.
    MoveParticles(display, dt);

    for (CFireworkObject *object = display->m_objects.Head(); object;) {
        // Read before Update, because the object may be deleted below.
        CFireworkObject *next = display->m_objects.Next(object);
        if (!object->Update(dt))
            delete object;
        object = next;
    }

    // Last, so that the quads include this frame's new particles; empty groups are rewritten too,
    // which removes their old quads.
    for (u32 g = 0; g < FIREWORKS_GROUPS; ++g)
        WriteGroup(display, g, right, up);
}

void FireworksRenderPrepare(CFireworks *display, CArray<HGrModel> *list) {
    if (display->m_model)
        ArrayAdd(*list, display->m_model);
}
