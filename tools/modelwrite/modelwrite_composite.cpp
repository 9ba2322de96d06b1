// Composited figures: a skeleton without geometry and part files made for
// it, whose borders carry seam keys.
#include "tools/modelwrite/modelwrite.h"

MwModel MwCompositeSkeleton(const std::vector<MwCompositeBone> &bones, uint32_t signature, uint32_t visSignature) {
    MwModel model;
    model.geometry.present = false;
    model.skeleton.flags = 1; // composited
    model.skeleton.word12 = signature;
    model.skeleton.word16 = visSignature;
    model.skeleton.bones.clear();
    for (const MwCompositeBone &b : bones) {
        MwBone bone;
        bone.pivot = b.pivot;
        bone.flags = b.parent;
        model.skeleton.bones.push_back(bone);
    }
    model.skeleton.sequences[0].id = 1;
    return model;
}

MwModel MwCompositePart(const MwCompositePartDesc &d, uint32_t signature, uint32_t visSignature,
                        const std::vector<std::u16string> &textureNames) {
    MwModel model;
    model.textureNames = textureNames;
    MwGeometry &g = model.geometry;
    g.word12 = signature;
    g.word16 = visSignature;
    g.skinned = true;
    for (uint8_t t = 0; t < 2; ++t) {
        MwMaterial material;
        MwTexture texture;
        texture.fileIndex = (uint8_t)(t < textureNames.size() ? t : 0);
        material.textures.push_back(texture);
        g.materials.push_back(material);
    }
    MwSubmodel s;
    s.material = d.material;
    s.groupData = {d.bone};
    const uint32_t columns = d.columns ? d.columns : 1;
    s.texCoords.resize(1);
    // Three rows of vertices (bottom, middle, top), left to right: the
    // middle row is the part's own, the outer rows may be borders.
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t c = 0; c <= columns; ++c) {
            const float x = d.x0 + (d.x1 - d.x0) * (float)c / (float)columns;
            const float y = d.y0 + (d.y1 - d.y0) * (float)row / 2;
            s.positions.push_back({x, y, 0});
            s.normals.push_back({0, 0, -1});
            s.texCoords[0].push_back({x / 64, y / 64});
        }
    const uint16_t stride = (uint16_t)(columns + 1);
    for (uint16_t row = 0; row < 2; ++row)
        for (uint16_t c = 0; c < columns; ++c) {
            const uint16_t a = (uint16_t)(row * stride + c), b = (uint16_t)(a + 1), e = (uint16_t)(a + stride),
                           f = (uint16_t)(e + 1);
            s.indices.insert(s.indices.end(), {a, b, e, e, b, f});
        }
    for (uint32_t row = 0; row < 2; ++row) {
        const uint32_t seam = row ? d.topSeam : d.bottomSeam;
        if (!seam)
            continue;
        for (uint32_t c = 0; c <= columns; ++c)
            s.locked.push_back({row * 2u * stride + c, seam, c});
    }
    g.submodels.push_back(s);
    if (d.cloth) {
        MwCloth cloth;
        cloth.material = 1;
        cloth.groupCounts = {1};
        cloth.groupBones = {d.bone};
        cloth.anchorBones = {d.bone};
        g.cloths.push_back(cloth);
    }
    if (d.cloud) {
        MwCloud cloud;
        cloud.bone = (int32_t)d.bone;
        cloud.material = 1;
        g.clouds.push_back(cloud);
        MwEmitter emitter;
        emitter.bone = (int32_t)d.bone;
        emitter.offset = {(d.x0 + d.x1) / 2, d.y1, 0};
        g.emitters.push_back(emitter);
    }
    model.skeleton.present = false;
    return model;
}
