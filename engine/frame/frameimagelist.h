// Image lists: equal-size images on shared texture pages.
#pragma once

#include "base/rtl/types.h"
