// Frame text layout and measuring, and asynchronous text decoding for frames.
#pragma once

#include "engine/frame/framemsg.h"
