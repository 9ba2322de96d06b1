// Progress of a long map operation (loading, converting) as nested tasks:
// each task covers a share of its parent's range, and finishing one reports
// the fraction of the whole work done to the caller's callback. There is no
// report within a task.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Receives (0, the user value, the fraction of the whole work done).
using MsProgressProc = void (*)(u32 zero, u32 user, float fraction);

class MsProgress {
public:
    // With one task covering the whole work, 0.0 to 1.0.
    explicit MsProgress(MsProgressProc callback = nullptr, u32 user = 0);

    // Starts a task of `cost` (at most 1.0) of the current task's range.
    void PushTask(float cost);
    // Ends the innermost task and reports the position reached.
    void PopTask();
    // Moves the current value to `fraction` (0..1) of the innermost task's
    // range and reports it, for a task that knows how far it has come.
    void SetTaskFraction(float fraction);

    float GetCurrent() const { return m_current; }
    u32 GetDepth() const { return m_tasks.Count(); }

private:
    struct Task {
        float start;
        float end;
    };
    MsProgressProc m_callback;
    u32 m_user;
    float m_current = 0;
    float m_position = 0;
    float m_lastReported = 0;
    CArray<Task> m_tasks{32};
};
