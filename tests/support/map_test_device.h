// A default device on the recording back end for tests that load maps: a
// loaded map makes its environment, which sends its fog and haze to the
// default device.
#pragma once

#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "tests/support/gr_recording_backend.h"

class MapTestDevice {
public:
    MapTestDevice() {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        EXPECT_NE(m_device, nullptr);
        if (m_device) {
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
            EXPECT_TRUE(GrDeviceValidate(m_device));
        }
    }
    ~MapTestDevice() {
        if (m_device) {
            GrDeviceFlush(m_device);
            HandleRelease(m_device);
        }
    }
    MapTestDevice(const MapTestDevice &) = delete;
    MapTestDevice &operator=(const MapTestDevice &) = delete;

private:
    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
};
