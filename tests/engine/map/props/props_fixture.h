// Props from the map writer's props chunk and prop models from the model
// writer in a test archive: box models with collision planes, shapes and a
// bounding cylinder, the chunk bloated and loaded through the props module.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/map/mapvis.h"
#include "engine/map/props/props.h"
#include "engine/model/mdlint.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/mapwrite/mapwrite.h"

namespace props_test {

// Sets every bit of every level of one kind of the map visibility, or none.
inline void SetVisible(u32 kind, bool visible) {
    for (u32 level = 0; level < MAP_VIS_LEVELS; ++level) {
        u32 *term = nullptr;
        for (u32 *word = MapVisGetLevel(kind, level, &term); word < term; ++word)
            *word = visible ? 0xFFFFFFFFu : 0;
    }
}

// The visibility the props tests start from: everything in the main view,
// nothing in the reflection.
inline void ResetVisibility() {
    SetVisible(MAP_VIS_NORMAL, true);
    SetVisible(MAP_VIS_REFLECT, false);
}

using Bytes = std::vector<uint8_t>;

// The six planes of a box of half sides hx, hy over the ground (z from -h to
// 0; world z grows downwards) in model space.
inline std::vector<std::array<float, 4>> BoxPlanes(float hx, float hy, float h) {
    return {{1, 0, 0, -hx}, {-1, 0, 0, -hx}, {0, 1, 0, -hy}, {0, -1, 0, -hy}, {0, 0, 1, 0}, {0, 0, -1, -h}};
}

// A drawable square of `size` with one box solid of plane kind `kind` and a
// bounding cylinder of radius `radius` reaching 72 units up.
inline MwModel BoxModel(float size, uint32_t kind = 4, float radius = 36) {
    MwModel m = MwSquareModel(size);
    m.geometry.materials[0].textures.clear();
    m.skeleton.sequences[0].end = 0;
    // Placed upright, the square faces the sky (-z in the world).
    m.geometry.submodels[0].indices = {0, 2, 1, 2, 3, 1};
    m.skeleton.cylinders = {MwCylinder{0, radius, 72, 0}};
    m.planeSets = {MwPlaneSet{kind, BoxPlanes(size / 2, size / 2, 50)}};
    return m;
}

// The dependency multi-string of names.
inline std::u16string MultiString(const std::vector<std::u16string> &names) {
    std::u16string out;
    for (const std::u16string &n : names) {
        out += n;
        out += u'\0';
    }
    out += u'\0';
    return out;
}

class PropsFixture : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        ResetVisibility();
    }
    void TearDown() override {
        for (Props *props : m_props)
            PropsDestroy(props);
        ResetVisibility();
        PropsSetDetailFactor(1);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }

    // The bloated chunk of the writer's props chunk, or empty when the bloat
    // fails.
    Bytes Bloat(const MapwMap &map) {
        const Bytes stripped = MapwPropsChunk(map);
        const std::u16string names = MultiString(map.props.names);
        CArray<u8> out;
        if (!PropsBloat((u32)stripped.size(), stripped.data(), map.props.names.empty() ? nullptr : names.c_str(), &out,
                        nullptr))
            return {};
        return Bytes(out.m_data, out.m_data + out.Count());
    }

    Props *Load(const MapwMap &map, const Bytes &bloated, u32 withPathData = 0) {
        const std::u16string names = MultiString(map.props.names);
        Props *props = PropsLoad(m_rect, (u32)bloated.size(), bloated.data(),
                                 map.props.names.empty() ? nullptr : names.c_str(), withPathData);
        if (props)
            m_props.push_back(props);
        return props;
    }

    MathRect m_rect = {-6144, -6144, 6144, 6144};
    std::vector<Props *> m_props;
};

} // namespace props_test
