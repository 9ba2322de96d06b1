// File ids of the models area of the asset pack: the pregame scene's models.
#pragma once

#include <cstdint>

namespace assetpack {

// The scene's models, as the pregame reads them.
enum : uint32_t {
    SCENE_FLOOR = 301007,      // carries the centre's action point
    SCENE_HIGHLIGHT = 301072,  // at the highlighted character
    SCENE_HILLS_LOW = 300852,  // without the device capability
    SCENE_HILLS_HIGH = 300851, // with it
    SCENE_POST = 229360,       // takes the post-processing material
    SCENE_PLINTH = 164377,     // at the centre while a character is highlighted
    SCENE_SKY = 301069,        // drawn with a rotation-only view
    SCENE_STONES = 301016,     // always drawn
    SCENE_BRAZIERS = 301026,   // always drawn
};
constexpr uint32_t SCENE_MODEL_FILES[] = {SCENE_FLOOR, SCENE_HIGHLIGHT, SCENE_HILLS_LOW, SCENE_HILLS_HIGH, SCENE_POST,
                                          SCENE_PLINTH, SCENE_SKY,   SCENE_STONES,    SCENE_BRAZIERS};

} // namespace assetpack
