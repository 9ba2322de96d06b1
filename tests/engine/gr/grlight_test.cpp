/*
 * Creates lights and zones, collects the lights that reach a bound, and compares both the slots
 * chosen and the commands that arrive at a recording back end. The fixture's Collect turns the
 * returned slot mask into a set of light objects, and Sent runs the device queues and returns the
 * light commands since its last call, so their order matters within a test. Slots, the current
 * zone, the global zone and the frame count are shared by the whole process; SetUp resets slots
 * and frame count, and TearDown releases the handles and checks that the global zone has gone.
 */
#include "engine/gr/grlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtrans.h"
#include "tests/support/gr_recording_backend.h"

namespace {

const u8 kWhite[3] = {255, 255, 255};

// The corners lie radius away from the centre on each axis: Bound(510, 505, 0, 1) runs from 509 to
// 511 in x and from 504 to 506 in y.
GrBound Bound(float x, float y, float z, float radius) {
    GrBound b;
    GrBoundFromMinMax(&b, {x - radius, y - radius, z - radius}, {x + radius, y + radius, z + radius});
    return b;
}

// Lights against the recording back end on one device.
class GrLightTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        m_deviceId = (u32)GrDeviceGetDefaultId();
        // Slots outlive a device and a test, so a light could otherwise appear to be resident
        // before it was ever sent.
        IGrLightReleaseSlots();
        IGrLightEndFrame(); // no frame statistics from earlier tests
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // Empties the queues and the recording, so that the first Sent in a test counts only what
        // the test caused.
        Sent();
    }
    // The handles go before the device. They are released in the order they were made, so a zone
    // made ahead of its lights also goes ahead of them.
    void TearDown() override {
        for (void *h : m_handles)
            HandleRelease(h);
        EXPECT_EQ(IGrLightZoneGetGlobal(), nullptr) << "the global zone goes with its last light";
        HandleRelease(m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    HGrLightZone Zone(u32 flags = 0) { return Keep(GrLightZoneCreate(flags)); }
    // A null zone takes the other creation call, which puts the light in the global zone and makes
    // that zone if need be.
    HGrLight Light(HGrLightZone zone, u32 type) {
        return Keep(zone ? GrLightCreateInZone(zone, type, kWhite, 1) : GrLightCreate(type, kWhite, 1));
    }
    HGrLight Omni(HGrLightZone zone, const MathVec3 &at, float lightNear, float lightFar) {
        HGrLight light = Light(zone, GR_LIGHT_OMNI);
        GrLightSetPosition(light, at, false);
        GrLightSetRange(light, lightNear, lightFar);
        return light;
    }
    // Hands the handle over to TearDown and returns it with its own type. A handle released
    // earlier has to go through Drop.
    template <class H>
    H Keep(H handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // The handle leaves the list before its release; otherwise TearDown would release it a second
    // time.
    void Drop(void *handle) {
        std::erase(m_handles, handle);
        HandleRelease(handle);
    }

    // The lights that a draw of the bound receives, by their handles' objects.
    std::set<CIGrLight *> Collect(HGrLightZone zone, const GrBound &bound, bool includeOmni = true,
                                  CIGrLightZone *privateZone = nullptr, bool *fits = nullptr) {
        // The mask starts with junk to show that the call overwrites it. Used starts at 0, as for
        // the first draw of a batch, which is why the two must be equal afterwards.
        u32 mask = 0xDEAD, used = 0;
        bool ok = IGrLightCollect(m_deviceId, zone ? IGrLightZoneFromHandle(zone) : nullptr, privateZone, bound,
                                  includeOmni, &mask, &used);
        if (fits)
            *fits = ok;
        else
            EXPECT_TRUE(ok);
        EXPECT_EQ(mask, used);
        std::set<CIGrLight *> lights;
        // Bit n of the mask stands for slot n: a mask of 5 yields the lights in slots 0 and 2.
        for (u32 slot = 0; slot < GR_LIGHT_SLOTS; ++slot)
            if (mask & (1u << slot))
                lights.insert(IGrLightGetSlotLight(slot));
        return lights;
    }
    std::set<CIGrLight *> Set(std::initializer_list<HGrLight> lights) {
        std::set<CIGrLight *> s;
        for (HGrLight l : lights)
            s.insert(IGrLightFromHandle(l));
        return s;
    }
    // SET_LIGHT records sent since the last call.
    std::vector<DdiCmdSetLight> Sent() {
        // Commands wait in the device's queues until they are executed, so this must come before
        // the recording is read. The records are copied out before Clear empties the back end.
        EXPECT_TRUE(GrDeviceExecuteQueues(m_device));
        std::vector<DdiCmdSetLight> sent;
        for (const GrRecordingBackend::Record *r : m_backend.OfType(DDI_CMD_SET_LIGHT))
            sent.push_back(r->As<DdiCmdSetLight>());
        m_backend.Clear();
        return sent;
    }

    PropContext *m_context = nullptr;
    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    u32 m_deviceId = 0;
    std::vector<void *> m_handles;
};

TEST_F(GrLightTest, LightsTakeSlotsAndSendTheirDataOnce) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_ISOLATED);
    const u8 color[3] = {255, 128, 0}; // blue, green, red
    HGrLight sun = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, color, 2));
    GrLightSetSecondColor(sun, kWhite, 0.5f);
    GrLightSetDirection(sun, {0, 0, -3}, false);
    HGrLight lamp = Light(zone, GR_LIGHT_OMNI);
    GrLightSetPosition(lamp, {1, 2, 3}, false);

    const GrBound here = Bound(0, 0, 0, 1);
    EXPECT_EQ(Collect(zone, here), Set({sun, lamp}));
    std::vector<DdiCmdSetLight> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The test does not depend on which light is sent first, so the record is picked by its type.
    const DdiCmdSetLight &s = sent[0].lightType == GR_LIGHT_DIRECTIONAL ? sent[0] : sent[1];
    EXPECT_EQ(s.size, 60u);
    EXPECT_EQ(s.type, DDI_CMD_SET_LIGHT);
    EXPECT_EQ(s.slot, IGrLightFromHandle(sun)->m_slot);
    // Colours are scaled as byte * intensity / 255 and may exceed 1: 255 * 2 / 255 = 2 for blue,
    // about 1.004 for green. The first element is blue, as in the input.
    EXPECT_EQ(s.color[0], 2.0f);
    EXPECT_EQ(s.color[1], 128.0f * 2 / 255);
    EXPECT_EQ(s.color[2], 0.0f);
    EXPECT_EQ(s.color2[0], 0.5f);
    EXPECT_NEAR(s.vector[2], -1.0f, 0.01f);
    // A directional light has no falloff, which is expressed as infinite near and far distances.
    EXPECT_TRUE(std::isinf(s.lightNear) && std::isinf(s.lightFar));

    // Unchanged lights keep their slots and send nothing.
    EXPECT_EQ(Collect(zone, here), Set({sun, lamp}));
    EXPECT_TRUE(Sent().empty());
    GrLightSetPosition(lamp, {1, 2, 3}, false);
    EXPECT_EQ(Collect(zone, here), Set({sun, lamp}));
    // Setting the position the light already has is not a change, so it keeps its slot and nothing
    // is resent.
    EXPECT_TRUE(Sent().empty());
    // A change frees the slot; the next draw resends the light.
    GrLightSetPosition(lamp, {4, 5, 6}, false);
    EXPECT_EQ(Collect(zone, here), Set({sun, lamp}));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lightType, GR_LIGHT_OMNI);
    EXPECT_EQ(sent[0].vector[0], 4.0f);
    // Omni lights only when asked for; disabled lights never.
    EXPECT_EQ(Collect(zone, here, false), Set({sun}));
    GrLightDisable(sun);
    EXPECT_EQ(Collect(zone, here), Set({lamp}));
    GrLightEnable(sun);
    EXPECT_EQ(Collect(zone, here), Set({sun, lamp}));
    // Discards the resends caused by switching the sun off and on, so the count after the flush
    // covers that step alone.
    Sent();

    // The device releasing its render queue forgets every slot.
    EXPECT_TRUE(GrDeviceFlush(m_device));
    for (u32 slot = 0; slot < GR_LIGHT_SLOTS; ++slot)
        EXPECT_EQ(IGrLightGetSlotLight(slot), nullptr);
    EXPECT_EQ(Collect(zone, here), Set({sun, lamp}));
    EXPECT_EQ(Sent().size(), 2u);

    // A light that goes gives up its slot.
    const u32 slot = IGrLightFromHandle(lamp)->m_slot;
    Drop(lamp);
    EXPECT_EQ(IGrLightGetSlotLight(slot), nullptr);
}

TEST_F(GrLightTest, GriddedZoneFindsAttenuatedLightsNearTheBound) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_ISOLATED);
    GrLightZoneSetGrid(zone, {0, 0, 1920, 1920}, 2);
    // With a far distance of 20 the light's box runs from 480 to 520 in x and y and from -20 to 20
    // in z. The cases below are chosen around those edges.
    HGrLight torch = Omni(zone, {500, 500, 0}, 5, 20);
    HGrLight everywhere = Omni(zone, {1500, 1500, 0}, UNATTENUATING_NEAR_DIST, UNATTENUATING_NEAR_DIST);
    HGrLight sky = Light(zone, GR_LIGHT_DIRECTIONAL);
    CIGrLightZone *z = IGrLightZoneFromHandle(zone);
    EXPECT_EQ(z->m_lights.Head(), IGrLightFromHandle(everywhere)) << "omni lights at the head";
    EXPECT_EQ(z->m_lights.Tail(), IGrLightFromHandle(sky));
    EXPECT_FALSE(IGrLightFromHandle(torch)->m_zoneLink.IsLinked()) << "filed in the grid only";

    struct Case {
        GrBound bound;
        bool lit;
    } cases[] = {
        {Bound(510, 505, 0, 1), true},
        {Bound(480, 520, 10, 1), true},
        {Bound(530, 500, 0, 1), false},  // 30 beside in x
        {Bound(510, 500, 50, 1), false}, // above the light's box
        {Bound(1800, 1800, 0, 5), false},
    };
    for (const Case &c : cases) {
        std::set<CIGrLight *> expected = Set({everywhere, sky});
        if (c.lit)
            expected.insert(IGrLightFromHandle(torch));
        EXPECT_EQ(Collect(zone, c.bound), expected);
    }
    const GrBound near = Bound(510, 505, 0, 1);
    // A light filed in the grid must obey disabling just as one in the list does.
    GrLightDisable(torch);
    EXPECT_EQ(Collect(zone, near), Set({everywhere, sky}));
    GrLightEnable(torch);
    EXPECT_EQ(Collect(zone, near), Set({everywhere, sky, torch}));

    // A new grid keeps the grid's lights; unlimited reach returns a light to the list.
    GrLightZoneSetGrid(zone, {0, 0, 3840, 3840}, 4);
    EXPECT_EQ(Collect(zone, near), Set({everywhere, sky, torch}));
    // Without a limited reach the torch cannot be filed by cell, so it moves to the list and is
    // found even at 1800, 1800.
    GrLightSetRange(torch, UNATTENUATING_NEAR_DIST, UNATTENUATING_NEAR_DIST);
    EXPECT_TRUE(IGrLightFromHandle(torch)->m_zoneLink.IsLinked());
    EXPECT_EQ(Collect(zone, Bound(1800, 1800, 0, 1)), Set({everywhere, sky, torch}));

    // Death tests run their statement in a child process, so the lights and zones here are
    // unchanged by these calls.
    EXPECT_DEATH(GrLightSetRange(sky, 5, 20), "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetDirection(torch, {0, 0, 1}, false), "m_type == GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightCreateInZone(zone, GR_LIGHTTYPES, kWhite, 1), "type < GR_LIGHTTYPES");
    EXPECT_DEATH(GrLightCreateInZone(nullptr, GR_LIGHT_OMNI, kWhite, 1), "zonePtr");
}

TEST_F(GrLightTest, ZonesJoinTheGlobalZoneUnlessIsolated) {
    const GrBound here = Bound(0, 0, 0, 1);
    // No current zone and no zone of its own: no lights.
    ASSERT_EQ(IGrLightZoneGetCurrent(), nullptr);
    // A null zone means the current one, and since that is null as well the set is empty.
    EXPECT_EQ(Collect(nullptr, here), Set({}));

    HGrLight sun = Light(nullptr, GR_LIGHT_DIRECTIONAL); // makes the global zone, which becomes current
    ASSERT_NE(IGrLightZoneGetGlobal(), nullptr);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneGetGlobal());
    HGrLightZone open = Zone(0), isolated = Zone(GR_LIGHT_ZONE_ISOLATED), own = Zone(GR_LIGHT_ZONE_ISOLATED);
    HGrLight a = Light(open, GR_LIGHT_DIRECTIONAL);
    HGrLight b = Light(isolated, GR_LIGHT_DIRECTIONAL);
    HGrLight c = Light(own, GR_LIGHT_DIRECTIONAL);

    EXPECT_EQ(Collect(open, here), Set({a, sun}));
    EXPECT_EQ(Collect(isolated, here), Set({b}));
    EXPECT_EQ(Collect(nullptr, here), Set({sun}));
    // A private zone adds its lights to those of the drawn zone. Its isolated flag does not keep
    // out the global light that comes with the open zone.
    EXPECT_EQ(Collect(open, here, true, IGrLightZoneFromHandle(own)), Set({c, a, sun}));
    GrLightZoneSetCurrent(open);
    EXPECT_EQ(Collect(nullptr, here), Set({a, sun}));
    GrLightZoneResetCurrent();
    EXPECT_EQ(Collect(nullptr, here), Set({sun}));

    // The current zone going back to the global zone when it is destroyed.
    GrLightZoneSetCurrent(open);
    // The light goes first, then the zone's handle, after which the open zone is destroyed while
    // it is still current.
    Drop(a);
    Drop(open);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneGetGlobal());
    // The global zone goes with its last light; with it, the current zone.
    Drop(sun);
    EXPECT_EQ(IGrLightZoneGetGlobal(), nullptr);
    EXPECT_EQ(IGrLightZoneGetCurrent(), nullptr);
    EXPECT_EQ(Collect(nullptr, here), Set({}));
}

TEST_F(GrLightTest, ThirtyThreeLightsOverflowTheSlots) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_ISOLATED);
    for (u32 i = 0; i < 33; ++i)
        Light(zone, GR_LIGHT_DIRECTIONAL);
    u32 mask = 0, used = 0;
    EXPECT_FALSE(IGrLightCollect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Bound(0, 0, 0, 1), true, &mask,
                                 &used));
    // All 32 bits are set although the call failed: the lights that fitted are still placed and
    // sent, and the one left over is reported through the return value.
    EXPECT_EQ(used, 0xFFFFFFFFu);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    EXPECT_EQ(Sent().size(), 32u);

    // A new batch starts with no slots used: lights that kept their slots send nothing.
    mask = used = 0;
    EXPECT_FALSE(IGrLightCollect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Bound(0, 0, 0, 1), true, &mask,
                                 &used));
    // At most the light left out before can newly take a slot, so no more than one command may
    // follow.
    EXPECT_LE(Sent().size(), 1u);

    // The frame's largest count of a collection that fitted goes to its
    // counter at the end of the frame.
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(IGrLightGetFrameMaxCount(), 0u);
    HGrLightZone few = Zone(GR_LIGHT_ZONE_ISOLATED);
    for (u32 i = 0; i < 3; ++i)
        Light(few, GR_LIGHT_DIRECTIONAL);
    EXPECT_EQ(Collect(few, Bound(0, 0, 0, 1)).size(), 3u);
    HGrLightZone one = Zone(GR_LIGHT_ZONE_ISOLATED);
    Light(one, GR_LIGHT_DIRECTIONAL);
    // A later, smaller collection must not lower the frame's maximum, which stays 3.
    Collect(one, Bound(0, 0, 0, 1));
    EXPECT_EQ(IGrLightGetFrameMaxCount(), 3u);
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(5, GR_PERIOD_LAST_FRAME), 3u);
    // Ending the frame passes the maximum on to the counter and starts again from 0.
    EXPECT_EQ(IGrLightGetFrameMaxCount(), 0u);
}

TEST_F(GrLightTest, CloningCopiesListAndGridLights) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_ISOLATED);
    GrLightZoneSetGrid(zone, {0, 0, 1920, 1920}, 2);
    HGrLight sky = Light(zone, GR_LIGHT_DIRECTIONAL);
    const u8 red[3] = {0, 0, 200};
    GrLightSetColor(sky, red, 1);
    HGrLight torch = Omni(zone, {500, 500, 0}, 5, 20);
    HGrLight far = Omni(zone, {1500, 500, 0}, 5, 20);
    GrLightDisable(far);

    // The clone is a plain object with a reference and not a handle, so it does not go through
    // Keep. It is released by IGrRefRelease at the end, and IGrLightCollect is called directly
    // because the Collect helper takes a handle.
    CIGrLightZone *clone = IGrLightZoneClone(IGrLightZoneFromHandle(zone));
    ASSERT_NE(clone->m_grid, nullptr);
    EXPECT_EQ(clone->m_flags, (u32)GR_LIGHT_ZONE_ISOLATED);
    EXPECT_EQ(clone->m_grid->m_dims.x, 10u);
    EXPECT_EQ(clone->m_gridCellSize, 2u);
    u32 mask = 0, used = 0;
    EXPECT_TRUE(IGrLightCollect(m_deviceId, clone, nullptr, Bound(505, 500, 0, 1), true, &mask, &used));
    std::set<CIGrLight *> lights;
    for (u32 slot = 0; slot < GR_LIGHT_SLOTS; ++slot)
        if (mask & (1u << slot))
            lights.insert(IGrLightGetSlotLight(slot));
    ASSERT_EQ(lights.size(), 2u);
    for (CIGrLight *copy : lights) {
        EXPECT_EQ(copy->m_zone, clone);
        EXPECT_TRUE(Set({sky, torch}).count(copy) == 0) << "copies, not the originals";
        // There is one light of each type among the results, so the type is enough to pair a copy
        // with its original.
        const CIGrLight *original = IGrLightFromHandle(copy->IsOmni() ? torch : sky);
        EXPECT_EQ(memcmp(&copy->m_color, &original->m_color, sizeof(MathVec3)), 0);
        EXPECT_EQ(memcmp(&copy->m_vector, &original->m_vector, sizeof(MathVec3)), 0);
        EXPECT_EQ(copy->m_far, original->m_far);
    }
    // The clone owns its copies; releasing it frees them.
    IGrRefRelease(clone);
}

TEST_F(GrLightTest, PositionsAndDirectionsThroughTheWorldTransform) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_ISOLATED);
    HGrLight lamp = Light(zone, GR_LIGHT_OMNI);
    HGrLight sun = Light(zone, GR_LIGHT_DIRECTIONAL);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {10, 20, 30});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 2);
    GrLightSetPosition(lamp, {1, 1, 1}, true);
    const MathVec3 &p = IGrLightFromHandle(lamp)->m_vector;
    // The scale acts on the point before the translation: 1 * 2 + 10 = 12 in x and 1 * 2 + 30 = 32
    // in z.
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.z, 32.0f);
    GrLightSetDirection(sun, {0, 3, 0}, true); // no translation; normalised after the scale
    // A reference to the light's own vector, so the checks below see each new direction without
    // fetching it again.
    const MathVec3 &d = IGrLightFromHandle(sun)->m_vector;
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_NEAR(d.y, 1.0f, 0.01f);
    // A direction that cannot be normalised (from data) is no assertion.
    GrLightSetDirection(sun, {0, 0, 0}, false);
    EXPECT_EQ(d.y, 0.0f);
    GrLightSetDirection(sun, {NAN, 0, 1}, false);
    // The z given was 1 but 0 is stored, so a direction with a NaN in it is not passed on in part.
    EXPECT_EQ(d.z, 0.0f);
}

} // namespace
