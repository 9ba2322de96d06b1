// The environment tests' fixture: a device on the recording back end (the
// environment sends fog and haze to the default device and makes lights),
// the stand-ins reset, and helpers to make chunks and name lists.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/map/environment/env.h"
#include "engine/map/environment/envimport.h"
#include "engine/map/environment/envnames.h"
#include "engine/map/environment/envsky_standin.h"
#include "engine/map/mapwater.h"
#include "engine/services/postproc/postproc.h"
#include "tests/support/gr_recording_backend.h"
#include "tools/mapwrite/mapwrite.h"

// A name list as the map hands it over: the strings, each ending with 0,
// then an empty string.
inline std::u16string EnvTestNames(const std::vector<std::u16string> &names) {
    std::u16string list;
    for (const std::u16string &n : names) {
        list += n;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

class EnvTest : public testing::Test {
protected:
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        EnvSkyStandinReset();
        PostProcReset();
        EnvSetFogScale(1.0f);
        m_backend.Clear();
    }
    void TearDown() override {
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
        u32 references = 0;
        EXPECT_EQ(EnvNamesCount(&references), 0u) << "every interned name was released";
    }

    CEnvironment *Import(const MapwEnv &env) {
        const std::vector<uint8_t> chunk = MapwEnvChunk(env);
        const std::u16string names = EnvTestNames(env.names);
        return EnvDataImport((u32)chunk.size(), chunk.data(), env.names.empty() ? nullptr : names.c_str());
    }
    CEnvironment *Load(const MapwEnv &env, MapWater *water = nullptr) {
        const std::vector<uint8_t> chunk = MapwEnvChunk(env);
        const std::u16string names = EnvTestNames(env.names);
        return EnvLoad(m_rect, (u32)chunk.size(), chunk.data(), env.names.empty() ? nullptr : names.c_str(),
                       nullptr, water);
    }
    // Sends what is queued and answers the fog records among it.
    std::vector<DdiCmdSetFog> FlushFog() {
        GrDeviceFlush(m_device);
        std::vector<DdiCmdSetFog> fogs;
        for (const GrRecordingBackend::Record *r : m_backend.OfType(DDI_CMD_SET_FOG))
            fogs.push_back(r->As<DdiCmdSetFog>());
        m_backend.Clear();
        return fogs;
    }

    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    MathRect m_rect = {-3072, -3072, 3072, 3072};
};
