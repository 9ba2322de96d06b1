// A bridge over a ditch (see mapwrite.h): the input of the path build's
// pathable props, a prop of two walkable planes over ground it cannot cross.
#include <cmath>

#include "tools/mapwrite/mapwrite.h"
#include "tools/modelwrite/modelwrite.h"

MwModel MapwBridgeModel() {
    MwModel m = MwSquareModel(1600);
    m.geometry.materials[0].textures.clear();
    m.skeleton.sequences[0].end = 0;
    m.skeleton.cylinders.clear();
    // Each half: its seed point (flag 0x1), then its outline closed by
    // repeating the first corner (0x2 ends it); the edge along the middle
    // line is the portal (portal 1, partner the other half), open toward the
    // half's own side, which lies right of the outline's direction (0x8).
    const uint8_t SEED = 0x1, LAST = 0x2, RIGHT = 0x8;
    m.shapes = {
        {1, SEED, 0, 0, {-500, 0, 0}},    {1, 0, 0, 0, {-800, -200, 0}}, {1, 0, 0, 0, {-800, 200, 0}},
        {1, RIGHT, 1, 2, {0, 200, 0}},    {1, 0, 0, 0, {0, -200, 0}},    {1, LAST, 0, 0, {-800, -200, 0}},
        {2, SEED, 0, 0, {500, 0, 0}},     {2, RIGHT, 1, 1, {0, -200, 0}}, {2, 0, 0, 0, {0, 200, 0}},
        {2, 0, 0, 0, {800, 200, 0}},      {2, 0, 0, 0, {800, -200, 0}},  {2, LAST, 0, 0, {0, -200, 0}},
    };
    return m;
}

float MapwDitchDepth(float x) {
    const float d = std::fabs(x);
    if (d >= 400)
        return 0;
    if (d <= 200)
        return -600;
    return -3.0f * (400 - d);
}

void MapwAddBridge(MapwMap *map, const std::u16string &modelName,
                   const std::function<float(uint32_t vx, uint32_t vy)> &ground) {
    const float x0 = map->rect[0];
    MapwTerrainSetHeights(&map->terrain, [&](uint32_t vx, uint32_t vy) {
        return ground(vx, vy) + MapwDitchDepth(x0 + 96.0f * (float)vx);
    });
    map->props.present = true;
    map->props.names.push_back(modelName);
    MapwProp bridge;
    bridge.model = (uint16_t)(map->props.names.size() - 1);
    map->props.props.push_back(bridge);
    map->path.present = true;
    map->path.starts = {{-2000, 0}, {2000, 0}};
}
