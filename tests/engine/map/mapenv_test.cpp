// The environment as a kind of the map: a map's chunk gives its environment,
// a map without one gets the default, and a refused chunk fails the map.
// The environment draws through the renderer, so every map test of this
// program runs with a device on the recording back end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/map/environment/env.h"
#include "engine/map/mapdata.h"
#include "tests/support/gr_recording_backend.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

// The program's device. A test that makes a device of its own the default
// leaves no default once it releases that device, so before every test the
// program's device becomes the default again where none is left: no test
// depends on which tests ran before it.
HGrDevice s_programDevice = nullptr;

class MapDeviceEnvironment : public testing::Environment {
public:
    void SetUp() override {
        m_backend = std::make_unique<GrRecordingBackend>();
        s_programDevice = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(s_programDevice, nullptr);
        GrDeviceSetMode(s_programDevice, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(s_programDevice));
    }
    void TearDown() override {
        GrDeviceFlush(s_programDevice);
        HandleRelease(s_programDevice);
        s_programDevice = nullptr;
        m_backend.reset();
    }

private:
    std::unique_ptr<GrRecordingBackend> m_backend;
};

class MapDefaultDeviceListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo &) override {
        if (s_programDevice && !GrDeviceIsCreated())
            GrDeviceSetCurrent(s_programDevice);
    }
};

testing::Environment *const s_device = testing::AddGlobalTestEnvironment(new MapDeviceEnvironment);

const bool s_listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new MapDefaultDeviceListener);
    return true;
}();

MapData *LoadBloated(const MapwMap &map) {
    const std::vector<uint8_t> bloated = MapwWriteBloated(map);
    MsProgress progress;
    return MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bloated.size(), bloated.data(), &progress);
}

TEST(MapEnvironment, TheChunkGivesTheEnvironmentAndItsAbsenceTheDefault) {
    MapwMap map;
    MapData *plain = LoadBloated(map);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->environment, nullptr);
    EXPECT_FLOAT_EQ(((CEnvironment *)plain->environment)->m_global.fogEnd, 15000.0f);
    MapDataDestroy(plain);

    map.environment = true;
    map.env.names = {u"sky/ramp"};
    map.env.skies[0].textures[0] = 0;
    map.env.fogs[0].end = 9000;
    MapData *loaded = LoadBloated(map);
    ASSERT_NE(loaded, nullptr);
    const CEnvironment *env = (const CEnvironment *)loaded->environment;
    ASSERT_NE(env, nullptr);
    EXPECT_FLOAT_EQ(env->m_global.fogEnd, 9000.0f);
    EXPECT_EQ(std::u16string(env->m_global.skyTexture[0]), u"sky/ramp");
    MapDataDestroy(loaded);

    map.env.version = 17;
    EXPECT_EQ(LoadBloated(map), nullptr) << "a refused environment chunk fails the map";
}

} // namespace
