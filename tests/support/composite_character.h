// A composited character for tests: a character figure of the model writer
// split into a composited skeleton (its bones, sequences and action points)
// and one part file with its geometry, and a composite data file that builds
// player composites of race 0, profession 1, both sexes, from them: the
// figure is the face's part; hair has no geometry; the four body parts are
// specks hidden inside the figure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/compositewrite/compositewrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "vx/composite/compositedata.h"

struct CompositeCharacterFiles {
    uint32_t skeleton = 310000;
    uint32_t figure = 310001; // the figure's geometry
    uint32_t speck = 310002;  // a body part too small to see
};

// Composite ids of the data the character is built from.
enum : unsigned {
    COMPOSITE_TEST_SKELETON = 1,
    COMPOSITE_TEST_FACE = 2,
    COMPOSITE_TEST_HAIR = 3,
    COMPOSITE_TEST_BODY_PART = 4, // 4..7 for types 3..6
    COMPOSITE_TEST_PROFESSION = 1,
};

using CompositeTestStore = std::function<void(uint32_t id, uint8_t stream, const std::vector<uint8_t> &bytes)>;

// Writes the skeleton, the figure and the speck through `store` (as model
// files: loadable and collision streams). The figure's geometry needs the
// description's texture (a part without a material is refused).
inline void CompositeTestStoreFigure(const CompositeTestStore &store, const MwCharacterDesc &desc,
                                     const std::u16string &textureName, const CompositeCharacterFiles &files = {}) {
    constexpr uint32_t SIGNATURE = 0x51A7E001, VIS_SIGNATURE = 0x51A7E002;
    const MwModel figure = MwCharacterModel(desc);
    MwModel skeleton = figure;
    skeleton.geometry.present = false;
    skeleton.skeleton.flags |= 1; // composited
    skeleton.skeleton.word12 = SIGNATURE;
    skeleton.skeleton.word16 = VIS_SIGNATURE;
    MwModel part = figure;
    part.geometry.word12 = SIGNATURE;
    part.geometry.word16 = VIS_SIGNATURE;
    part.geometry.skinned = true;
    MwCompositePartDesc speckDesc;
    speckDesc.x0 = speckDesc.y0 = 0;
    speckDesc.x1 = speckDesc.y1 = 0.01f;
    const MwModel speck = MwCompositePart(speckDesc, SIGNATURE, VIS_SIGNATURE, {textureName});
    auto put = [&](uint32_t id, const MwModel &model) {
        store(id, 2, MwWriteLoadable(model));
        store(id, 11, MwWriteCollision(model));
    };
    put(files.skeleton, skeleton);
    put(files.figure, part);
    put(files.speck, speck);
}

// The composite data of the figure (see above).
inline CwData CompositeTestFigureData(const CompositeCharacterFiles &files = {}) {
    CwData data;
    data.raceCount = 1;
    const unsigned p = COMPOSITE_TEST_PROFESSION;
    auto record = [&](unsigned id, unsigned type, uint32_t geometry) {
        CwRecord r;
        r.flags = CwFlags(type, p);
        r.files[0] = r.files[5] = geometry;
        CwSetRecord(&data, id, r);
    };
    record(COMPOSITE_TEST_SKELETON, 1, files.skeleton);
    record(COMPOSITE_TEST_FACE, 11, files.figure);
    record(COMPOSITE_TEST_HAIR, 13, 0);
    for (unsigned i = 0; i < 4; ++i)
        record(COMPOSITE_TEST_BODY_PART + i, 3 + i, files.speck);
    data.lists.push_back({0, p, 1, {COMPOSITE_TEST_SKELETON}});
    data.lists.push_back({0, p, 10, {COMPOSITE_TEST_FACE}});
    data.lists.push_back({0, p, 11, {COMPOSITE_TEST_FACE}});
    data.lists.push_back({0, p, 12, {COMPOSITE_TEST_HAIR}});
    data.lists.push_back({0, p, 13, {COMPOSITE_TEST_HAIR}});
    for (unsigned i = 0; i < 4; ++i)
        data.lists.push_back({0, p, 3 + i, {(uint16_t)(COMPOSITE_TEST_BODY_PART + i)}});
    return data;
}

// Loads the data into the client's tables.
inline void CompositeTestLoadData(const CwData &data) {
    const std::vector<uint8_t> bytes = CwWrite(data);
    CompositeDataLoadBytes(bytes.data(), (uint32_t)bytes.size());
}
