// The object a control-instance class keeps for a frame, for tests that look
// at a widget's state.
#pragma once

#include "engine/controls/ctlinstance.h"
#include "engine/frame/frameint.h"

template <class T>
T *UiTestObject(FrameId frameId, FrameProc proc) {
    Frame *frame = IFrameFromId(frameId);
    if (!frame)
        return nullptr;
    for (u32 i = 0; i < frame->msg.m_classes.Count(); ++i)
        if (frame->msg.m_classes.m_data[i].proc == proc)
            return static_cast<T *>((CtlInstance *)frame->msg.m_classes.m_data[i].param);
    return nullptr;
}
