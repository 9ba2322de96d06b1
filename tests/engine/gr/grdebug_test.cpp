// Debug drawing modes through the device: the overlay switch, the forced
// clear, and the choice among substitute materials.
#include "engine/gr/grdebug.h"

#include <gtest/gtest.h>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grshader.h"
#include "tests/support/gr_recording_backend.h"

namespace {

// Runs debug modes on one windowed device whose records m_backend keeps. As a member, m_backend
// exists before SetUp and outlives TearDown, so both the creation and the release of the device
// reach it.
class GrDebugTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
        // Counted before the device exists, so materials made later by the debug modes must be
        // gone again once the device is released.
        m_liveMaterials = IGrMaterialGetLiveCount();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_backend.Clear();
    }
    void TearDown() override {
        if (m_device)
            HandleRelease(m_device);
        EXPECT_EQ(IGrMaterialGetLiveCount(), m_liveMaterials) << "debug materials leaked";
        TimeSetLive();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    u32 DeviceId() const { return (u32)IGrIdFromHandle(m_device, GR_KEY_DEVICE, DDI_ID_DEVICE)->m_id; }
    // Records reach the back end only when the queue runs, hence the flush first. The values are
    // copied out before Clear drops the records, and the clearing makes a call report just the
    // switches since the one before.
    std::vector<u32> HudSwitches() {
        GrDeviceFlush(m_device);
        std::vector<u32> shown;
        for (const auto *r : m_backend.OfType(DDI_CMD_PERF_HUD))
            shown.push_back(r->As<DdiCmdPerfHud>().show);
        m_backend.Clear();
        return shown;
    }

    PropContext *m_context = nullptr;
    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    u32 m_liveMaterials = 0;
};

TEST_F(GrDebugTest, OverlayModeHasNoDebugObject) {
    EXPECT_EQ(GrDeviceGetDebugMode(m_device), 0u);
    GrDeviceSetDebugMode(m_device, 1);
    EXPECT_EQ(GrDeviceGetDebugMode(m_device), 1u);
    EXPECT_EQ(IGrDeviceGetDebugDraw(DeviceId()), nullptr);
    EXPECT_EQ(HudSwitches(), std::vector<u32>{1});
    GrDeviceSetDebugMode(m_device, 0);
    EXPECT_EQ(HudSwitches(), std::vector<u32>{0});
    // Mode 4 sends a switch of 0 although the overlay is already off, so the result is {0} and not
    // empty.
    GrDeviceSetDebugMode(m_device, 4);
    EXPECT_NE(IGrDeviceGetDebugDraw(DeviceId()), nullptr);
    EXPECT_EQ(HudSwitches(), std::vector<u32>{0});
}

TEST_F(GrDebugTest, ForcedClearInModesTwoAndThree) {
    // A request to clear depth alone with 0xFFFFFFFF stays as it is in modes 0, 4 and 5. Modes 2
    // and 3 add the colour flag and replace the colour.
    struct {
        u32 mode, flags, color;
    } cases[] = {
        {0, DDI_CLEAR_DEPTH, 0xFFFFFFFF},
        {2, DDI_CLEAR_DEPTH | DDI_CLEAR_COLOR, GR_DEBUG_CLEAR_COLOR},
        {3, DDI_CLEAR_DEPTH | DDI_CLEAR_COLOR, GR_DEBUG_CLEAR_COLOR},
        {4, DDI_CLEAR_DEPTH, 0xFFFFFFFF},
        {5, DDI_CLEAR_DEPTH, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        GrDeviceSetDebugMode(m_device, c.mode);
        m_backend.Clear();
        const u32 color = 0xFFFFFFFF;
        GrDeviceClear(m_device, DDI_CLEAR_DEPTH, &color);
        GrDeviceFlush(m_device);
        auto clears = m_backend.OfType(DDI_CMD_CLEAR);
        ASSERT_EQ(clears.size(), 1u) << c.mode;
        EXPECT_EQ(clears[0]->As<DdiCmdClear>().flags, c.flags) << c.mode;
        EXPECT_EQ(clears[0]->As<DdiCmdClear>().color, c.color) << c.mode;
        // The clear opened a frame; it is closed so that the next mode starts outside one.
        GrDeviceEndFrame(m_device);
    }
}

TEST_F(GrDebugTest, SubstitutesBySurfaceKind) {
    GrDeviceSetDebugMode(m_device, 5);
    CIGrDebugDraw *object = IGrDeviceGetDebugDraw(DeviceId());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->m_variantCount, 6u);
    // Translucent shaders choose among variants 2 to 4, the others among 0, 1 and 5; the material
    // flags decide within the group.
    struct {
        u32 shaderFlags, materialFlags, variant;
    } cases[] = {
        {0, 0x20080, 5},
        {GR_SHADER_FLAG_TRANSLUCENT, 0, 2},
        {GR_SHADER_FLAG_TRANSLUCENT, 0x80, 3},
        {GR_SHADER_FLAG_TRANSLUCENT, 0x40000, 4},
        {0, 0, 0},
        {0, 0x80, 1},
    };
    for (const auto &c : cases) {
        // Both ids start at -1, so a Select that left one unset would show in the comparison.
        // Select writes its choice back into this struct, flags included.
        GrDebugMaterialIds ids = {-1, c.shaderFlags, -1, c.materialFlags};
        object->Select(&ids);
        const GrDebugVariant &v = object->m_variant[c.variant];
        EXPECT_EQ(ids.shaderId, v.info.shaderId) << c.variant;
        EXPECT_EQ(ids.textureSetId, v.info.textureSetId) << c.variant;
        EXPECT_EQ(ids.materialFlags, v.info.materialFlags) << c.variant;
        EXPECT_EQ(ids.shaderFlags, v.info.shaderFlags) << c.variant;
    }
    // Pairs differ in their colours, and so do the two variants of pair 0.
    EXPECT_NE(object->m_variant[0].info.textureSetId, object->m_variant[2].info.textureSetId);
    EXPECT_NE(object->m_variant[0].info.textureSetId, object->m_variant[1].info.textureSetId);
    EXPECT_EQ(object->m_variant[0].info.materialFlags, (u32)GR_MATERIAL_NO_FOG);
    EXPECT_EQ(object->m_variant[1].info.materialFlags, (u32)(GR_MATERIAL_NO_FOG | GR_MATERIAL_DISABLE_CULLING));

    GrDeviceSetDebugMode(m_device, 3);
    // The new mode brings its own debug object with two variants, so the pointer has to be fetched
    // again.
    object = IGrDeviceGetDebugDraw(DeviceId());
    ASSERT_EQ(object->m_variantCount, 2u);
    GrDebugMaterialIds ids = {-1, 0, -1, GR_MATERIAL_DISABLE_CULLING};
    object->Select(&ids);
    EXPECT_EQ(ids.shaderId, object->m_variant[1].info.shaderId);
    CIGrTextureSet *set = object->m_variant[0].material->m_textureSet;
    ASSERT_EQ(set->Count(), 2u);
    EXPECT_EQ(set->m_texture[0], set->m_texture[1]); // one texture in both layers
}

TEST_F(GrDebugTest, ModesBeyondTheLastAreRefused) {
    EXPECT_DEATH(GrDeviceSetDebugMode(m_device, GR_DEBUGS), "debugMode < GR_DEBUGS");
    // GrDebugCreate answers a mode of 7 with null, where the device call above asserts. The
    // assertion runs in a child process, so the device stays usable.
    EXPECT_EQ(GrDebugCreate(7), nullptr);
}

TEST_F(GrDebugTest, ValidateMaterialAsksTheBackEndForTheShader) {
    GrDeviceSetDebugMode(m_device, 2);
    CIGrMaterial *material = IGrDeviceGetDebugDraw(DeviceId())->m_variant[0].material;
    HGrMaterial handle = (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    m_backend.Clear();
    EXPECT_TRUE(GrDeviceValidateMaterial(m_device, handle));
    auto created = m_backend.OfType(DDI_CMD_CREATE_SHADER);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->As<DdiCmdCreateShader>().shaderId, material->m_shader->m_id);
    // The earlier success must not be remembered: the second call has to ask the back end again
    // and pass on its failure.
    m_backend.AnswerOnce(DDI_CMD_CREATE_SHADER, DDI_RESULT_FAILED);
    EXPECT_FALSE(GrDeviceValidateMaterial(m_device, handle));
    HandleRelease(handle);
}

} // namespace
