// Names as the server sends a monster class's name and the name overrides:
// coded text, here the given words as the one literal of a text id.
#pragma once

#include <string>

#include "engine/text/text.h"

namespace char_test {

constexpr u32 CODED_NAME_TEXT = 600;

// Needs the text context of the current property context.
inline std::u16string CodedName(const char16_t *words) {
    return TextEncodeIdParams(CODED_NAME_TEXT, TEXT_PARAM_STR1, words, 0);
}

} // namespace char_test
