// Stand-in of the frames' queued 3-D model objects until the frame system
// queues them: releasing them is noted in the call trace
// (base/rtl/calltrace.h).
#pragma once

// Destroys every queued frame model object (before travel from the pregame).
void FrameReleaseAllModels();
