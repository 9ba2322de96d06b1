// File ids and drawing of the root area's part of the asset pack: what the
// interface's start-up and its root frame read.
#pragma once

#include <cstdint>

namespace assetpack {

enum : uint32_t {
    ROOT_FILE_FORMS = 96337,          // the frame forms, a text profile
    ROOT_FILE_MARKUP_BULLET = 192402, // the marked-up text's list bullet, 16 x 16
    ROOT_FILE_MESSAGE_IMAGES = 144535, // four 64 x 64 message-box pictures side by side
    ROOT_FILE_CURSOR_ARROW = 8957,
    ROOT_FILE_CURSOR_HAND = 134682,
    ROOT_FILE_CURSOR_SIZE_FIRST = 134688, // four cursors, every second id
    ROOT_FILE_RATING_NOTICE = 106033,     // the rating notice, 256 x 128
};

// Glyphs a font file holds at most: the large East Asian ranges keep their
// first characters (the sample font draws a few of them; the rest are boxes).
constexpr uint32_t ROOT_FONT_FILE_GLYPHS = 1024;

} // namespace assetpack
