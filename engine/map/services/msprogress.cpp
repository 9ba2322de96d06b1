// Progress of a long map operation (see msprogress.h).
#include "engine/map/services/msprogress.h"

#include "base/os/win32/exe/errdump/ederror.h"

// Nested ranges are kept as a stack whose root, pushed here, is 0..1. PushTask carves its share
// from m_position onwards; only PopTask moves m_position, to the end of the range it removes.
MsProgress::MsProgress(MsProgressProc callback, u32 user) : m_callback(callback), m_user(user) {
    ArrayAdd(m_tasks, Task{0.0f, 1.0f});
}

void MsProgress::PushTask(float cost) {
    ASSERT(cost <= 1.0f);
    ASSERT(m_tasks.Count());
    const Task &top = m_tasks.Top();
    // With the position at 0.2 inside 0.2..0.6, a cost of 0.5 gives 0.2..0.4.
    ArrayAdd(m_tasks, Task{m_position, m_position + cost * (top.end - top.start)});
}

void MsProgress::PopTask() {
    // The root must stay, as the next push needs a parent.
    ASSERT(m_tasks.Count() > 1);
    const float end = m_tasks.Top().end;
    ArrayTruncate(m_tasks, m_tasks.Count() - 1);
    m_position = end;
    m_current = end;
    if (m_callback) {
        m_callback(0, m_user, m_current);
        m_lastReported = m_current;
    }
}

void MsProgress::SetTaskFraction(float fraction) {
    ASSERT(m_tasks.Count());
    const Task &top = m_tasks.Top();
    m_current = top.start + (top.end - top.start) * fraction;
    if (m_callback) {
        m_lastReported = m_current;
        m_callback(0, m_user, m_current);
    }
}
