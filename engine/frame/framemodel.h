// Frame models: quads, art quads, nine-part borders, outlines and the art
// texture cache.
#pragma once

#include "base/rtl/types.h"
