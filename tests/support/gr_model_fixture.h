// Helpers for the model tests: geosets of given group placements, solid
// colour materials of a sort order, a device on the recording back end and
// a reader of the log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "tests/support/gr_recording_backend.h"

// Messages logged while the object lives, as UTF-16 lines.
class GrLogCapture {
public:
    GrLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~GrLogCapture() { LogQueueDestroy(m_queue); }
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        int severity;
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            if (severity == LOG_QUEUE_END)
                break;
            lines.push_back(line);
        }
        return lines;
    }

private:
    LogQueue *m_queue;
};

inline std::u16string GrU16(const char *text) {
    return std::u16string(text, text + strlen(text));
}

// Owns the handles the tests make.
class GrModelObjects {
public:
    ~GrModelObjects() { ReleaseAll(); }

    void ReleaseAll() {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleRelease(*it);
        m_handles.clear();
    }
    template <class H>
    H Keep(H handle) {
        EXPECT_NE(handle, nullptr);
        m_handles.push_back(handle);
        return handle;
    }
    void Forget(const void *handle) {
        for (auto it = m_handles.begin(); it != m_handles.end(); ++it)
            if (*it == handle) {
                m_handles.erase(it);
                return;
            }
    }

    // A geoset of one triangle per group; group g's placements are
    // placements[g] (1..4 transform indices). Group g's vertices lie about
    // (10 g + offset.x, offset.y, offset.z) within one unit.
    HGrGeoset Grouped(const std::vector<std::vector<u32>> &placements, const MathVec3 &offset = {0, 0, 0}) {
        const u32 groups = (u32)placements.size();
        const u32 fvf = groups > 1 ? (GR_FVF_POSITION | GR_FVF_GROUP) : GR_FVF_POSITION;
        const u32 size = GrFvfGetVertexSize(fvf);
        std::vector<u8> vertices(groups * 3 * size);
        std::vector<u16> indices;
        std::vector<u32> counts, flat;
        for (u32 g = 0; g < groups; ++g) {
            const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            for (u32 k = 0; k < 3; ++k) {
                float p[3] = {10.0f * g + offset.x + corners[k][0], offset.y + corners[k][1], offset.z + corners[k][2]};
                u8 *v = &vertices[(g * 3 + k) * size];
                memcpy(v, p, 12);
                if (groups > 1)
                    memcpy(v + 12, &g, 4);
                indices.push_back((u16)(g * 3 + k));
            }
            counts.push_back((u32)placements[g].size());
            flat.insert(flat.end(), placements[g].begin(), placements[g].end());
        }
        return Keep(GrGeosetCreateGrouped(groups * 3, fvf, vertices.data(), (u32)indices.size(), indices.data(),
                                          groups, counts.data(), (u32)flat.size(), flat.data(), 0));
    }
    // A quad of two triangles in the x-y plane at z.
    HGrGeoset Quad(float x0, float y0, float x1, float y1, float z) {
        return Keep(GrBuildQuadGeoset({x0, y0, x1, y1}, z, 1));
    }
    // A material of one solid-colour texture; the colour picks the texture
    // set, materialFlags and sortOrder as given.
    HGrMaterial Material(u32 color, u32 sortOrder, u32 materialFlags = 0, u32 texOp = 0) {
        HGrTexture texture = Keep(GrBuildColorTexture(color));
        return Keep(GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, materialFlags, sortOrder));
    }
    HGrModel Model(const std::vector<HGrGeoset> &geosets, const std::vector<HGrMaterial> &materials,
                   const u32 *visible = nullptr, const u32 *colors = nullptr) {
        std::vector<const void *> geometries(geosets.begin(), geosets.end());
        return Keep(GrModelCreate((u32)geosets.size(), geometries.data(), materials.data(), visible, colors));
    }

private:
    std::vector<void *> m_handles;
};

// Sets the world stack's top to a translation (with an optional uniform
// scale) and stores it as world transform `index` of the model.
inline void GrTestSetWorld(HGrModel model, u32 index, const MathVec3 &t, float scale = 1.0f) {
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    if (scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, index);
}

// A windowed device on the recording back end with a perspective view down
// +z from the origin (far plane at 1000).
class GrModelDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
        m_backend.Clear();
    }
    void TearDown() override {
        GrDeviceFlush(m_device);
        m_objects.ReleaseAll();
        HandleRelease(m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }

    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    GrModelObjects m_objects;
};
