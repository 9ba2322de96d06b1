// The agents' notifications: who owns each agent, and the two queues that
// hold what happened until a dispatch between timer firings delivers it.
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agentlocal.h"

using namespace IAgent;

void CAgentNotifyQueue::Register(u32 agent, AgentNotifyFunc func, void *classData) {
    if (!agent)
        AssertFail("agent", __FILE__, __LINE__);
    if (!func)
        AssertFail("func", __FILE__, __LINE__);
    if (agent >= m_registrations.Count()) {
        const u32 old = m_registrations.Count();
        ArraySetCount(m_registrations, agent + 1);
        for (u32 i = old; i <= agent; ++i)
            m_registrations[i] = {nullptr, nullptr};
    }
    m_registrations[agent] = {func, classData};
}

void CAgentNotifyQueue::Unregister(u32 agent) {
    if (!agent)
        AssertFail("agent", __FILE__, __LINE__);
    if (agent < m_registrations.Count())
        m_registrations[agent] = {nullptr, nullptr};
}

NotifyRegistration CAgentNotifyQueue::Registration(u32 agent) const {
    return agent < m_registrations.Count() ? m_registrations[agent] : NotifyRegistration{nullptr, nullptr};
}

void CAgentNotifyQueue::Queue(u32 code, const CAgent *target, const CAgent *other, u32 cookie) {
    if (!target)
        AssertFail("target", __FILE__, __LINE__);
    // Nothing more is said about an agent that is being removed, nor about
    // one that met it.
    const CAgent *syncTarget = IAgentFind(WORLD_SYNC, target->Id());
    if (syncTarget && (syncTarget->m_flags & INTERNAL_FLAG_DESTROYING))
        return;
    if (other) {
        const CAgent *syncOther = IAgentFind(WORLD_SYNC, other->Id());
        if (syncOther && (syncOther->m_flags & INTERNAL_FLAG_DESTROYING))
            return;
    }
    NotifyEntry entry = {};
    const NotifyRegistration owner = Registration(target->Id());
    entry.func = owner.func;
    if (!entry.func)
        AssertFail("entry.func", __FILE__, __LINE__);
    entry.record.code = code;
    entry.record.targetAgent = target->Id();
    entry.record.targetDef = target->m_agentDef;
    entry.record.targetClassData = owner.classData;
    if (other) {
        entry.record.otherAgent = other->Id();
        entry.record.otherDef = other->m_agentDef;
        entry.record.otherClassData = Registration(other->Id()).classData;
    }
    entry.record.cookie = cookie;
    ArrayAdd(m_queue[m_current], entry);
}

void CAgentNotifyQueue::Pass(u32 index) {
    CArray<NotifyEntry> &queue = m_queue[index];
    // The functions may queue more (into the other queue): entries are read
    // by index, as the array cannot move under them.
    for (u32 i = 0; i < queue.Count(); ++i) {
        const NotifyEntry entry = queue[i];
        entry.func(&entry.record);
        if (entry.record.code != NOTIFY_DESTROY)
            continue;
        for (u32 world = 0; world < AGENT_WORLDS; ++world) {
            CAgent *agentPtr = IAgentFind(world, entry.record.targetAgent);
            if (!agentPtr)
                AssertFail("agentPtr", __FILE__, __LINE__);
            delete agentPtr;
        }
    }
    ArrayTruncate(queue, 0);
}

void CAgentNotifyQueue::Dispatch() {
    Pass(m_current ^ 1);
    if (!m_queue[m_current].Count())
        return;
    m_current ^= 1;
    Pass(m_current ^ 1);
}
