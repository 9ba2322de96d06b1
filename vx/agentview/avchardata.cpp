// The character data cache (see avchardata.h).
#include "vx/agentview/avchardata.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/avselect.h"

using IAgentView::CCharData;
using IAgentView::CCharStat;

namespace {

// Agent ids are 16-bit on the wire; the cap keeps a stray id from growing
// the array without bound.
constexpr u32 CHAR_DATA_ID_LIMIT = 65536;

// Indexed directly by agent id; a slot stays null until a writer first asks for the record through
// AvCharDataGet. The array holds pointers, so growing it does not move a record already handed
// out. AvCharDataShutdown frees them.
CArray<CCharData *> s_records;

// Covers both ways a record can be missing, an id past the end and an unfilled slot. The readers
// use this instead of AvCharDataGet, so a query never creates a record.
CCharData *Find(u32 agentId) {
    return agentId < s_records.Count() ? s_records[agentId] : nullptr;
}

// The pool of a record, or null (logged) for a stat the cache does not keep.
CCharStat *Pool(u32 agentId, u32 stat) {
    // Tested before the lookup, so a refused stat does not leave a new record behind.
    if (stat >= AV_CHAR_STATS) {
        LogMsg(2, "AvCharData: agent %u stat %u ignored", agentId, stat);
        return nullptr;
    }
    CCharData *data = AvCharDataGet(agentId);
    return data ? &data->stats[stat] : nullptr;
}

// The limit, its rate and the maximum stay. With the current rate at 0, AvCharDataUpdateAll cannot
// refill the pool until a new rate is set.
void Empty(CCharData *data) {
    for (CCharStat &pool : data->stats) {
        pool.current = 0;
        pool.currentRate = 0;
    }
}

void BroadcastStatus(u32 agentId, u32 status, u32 changed) {
    AvCharStatusMsg msg = {agentId, status & AV_CHAR_STATUS_NOTIFY_MASK, changed};
    FrameBroadcast(UI_MSG_CHAR_STATUS_CHANGED, &msg, nullptr);
}

} // namespace

// --- Pool arithmetic ---------------------------------------------------------------------

float StatClampAdd(float a, float x, float *change) {
    // The outer maximum gives the floor. 0.9 + 0.3 gives 1.0 with a change of 0.1; 0.2 - 0.5 stops
    // at 0; -0.2 - 0.1 stays at -0.2.
    const float value = MathMax(MathMin(a + x, 1.0f), MathMin(a, 0.0f));
    if (change)
        *change = value - a;
    return value;
}

void StatPoolAdd(CCharStat *pool, float x) {
    // Starts from the smaller fraction so that a loss shows at once: with limit 0.6 and current
    // 0.9, adding -0.2 gives 0.4. Taken from 0.9 it would leave 0.7, and the pool would still show
    // 0.6.
    pool->current = StatClampAdd(MathMin(pool->limit, pool->current), x);
}

void StatPoolUpdate(CCharStat *pool, float seconds) {
    // The two fractions move independently, so current may pass limit here; the smaller is taken
    // when the pool is read or added to.
    if (pool->currentRate != 0)
        pool->current = StatClampAdd(pool->current, pool->currentRate * seconds);
    if (pool->limitRate != 0)
        pool->limit = StatClampAdd(pool->limit, pool->limitRate * seconds);
}

void StatRescale(u32 newMax, u32 oldMax, float *fraction, float *rate) {
    ASSERT(newMax && oldMax);
    const float n = (float)newMax, o = (float)oldMax;
    const float points = o * *fraction;
    float change = n - o;
    // Bites only when the old fraction was above 1; the result then ends at exactly 1.
    if (change > 0)
        change = MathMin(change, n - points);
    *fraction = (points + change) / n;
    *rate = *rate * o / n;
}

void StatPoolSetMax(CCharStat *pool, u32 newMax) {
    // Handled first because StatRescale divides by the new maximum.
    if (!newMax) {
        StatPoolInit(pool);
        return;
    }
    // With the old maximum unknown there are no points to convert, so the fractions and rates
    // stand as they are.
    if (pool->max) {
        StatRescale(newMax, pool->max, &pool->current, &pool->currentRate);
        StatRescale(newMax, pool->max, &pool->limit, &pool->limitRate);
    }
    // Stored last: both rescales above need the old maximum.
    pool->max = newMax;
}

// The values follow the field order of CCharStat: both rates, limit, current, max.
void StatPoolInit(CCharStat *pool) {
    *pool = {0, 0, 1.0f, 1.0f, 0};
}

void AvCharDataInit(CCharData *data) {
    *data = {};
    // Zero would count as a known level; AvCharDataIsKnown tests for 255.
    data->level = 255;
    for (CCharStat &pool : data->stats)
        StatPoolInit(&pool);
}

// --- The cache ---------------------------------------------------------------------------

CCharData *AvCharDataGet(u32 agentId) {
    if (agentId >= CHAR_DATA_ID_LIMIT) {
        LogMsg(2, "AvCharData: agent %u out of range", agentId);
        return nullptr;
    }
    if (agentId >= s_records.Count()) {
        const u32 old = s_records.Count();
        ArraySetCount(s_records, agentId + 1);
        // Growing from 4 slots for id 10 adds slots 4 to 10, and each must be null for Find and
        // the creation test below.
        for (u32 i = old; i <= agentId; ++i)
            s_records[i] = nullptr;
    }
    if (!s_records[agentId]) {
        s_records[agentId] = new CCharData;
        AvCharDataInit(s_records[agentId]);
    }
    return s_records[agentId];
}

void AvCharDataUpdateAll(float seconds) {
    for (u32 i = 1; i < s_records.Count(); ++i) {
        if (CCharData *data = s_records[i]) {
            StatPoolUpdate(&data->stats[AV_CHAR_STAT_ENERGY], seconds);
            StatPoolUpdate(&data->stats[AV_CHAR_STAT_HEALTH], seconds);
        }
    }
}

u8 AvCharDataGetLevel(u32 agentId) {
    const CCharData *data = Find(agentId);
    return data ? data->level : 255;
}

u8 AvCharDataGetProfession(u32 agentId, u32 which) {
    ASSERT(which < 2);
    const CCharData *data = Find(agentId);
    return !data ? 0 : which ? data->secondary : data->primary;
}

void AvCharDataGetStat(u32 agentId, u32 stat, AvCharStatRecord *out) {
    ASSERT(out);
    const CCharData *data = Find(agentId);
    // The unknown answer has a full fraction but a maximum of 0, which tells it from a pool whose
    // maximum is known.
    if (!data || stat >= AV_CHAR_STATS) {
        *out = {1.0f, 0, 0, 0, 0};
        return;
    }
    const CCharStat &pool = data->stats[stat];
    const bool dead = (data->status & CHAR_STATUS_DEAD) != 0;
    // Death overrides the pool, even if a current fraction or rate was set after the dead status.
    // Otherwise limit 0.8 and current 0.95 show 0.8.
    out->fraction = dead ? 0 : MathMin(MathMax(MathMin(pool.limit, pool.current), 0.0f), 1.0f);
    out->max = pool.max;
    out->rate = dead ? 0 : pool.currentRate;
    out->limit = MathMax(pool.limit, 0.0f);
    out->status = data->status;
}

u32 AvCharDataGetStatus(u32 agentId) {
    const CCharData *data = Find(agentId);
    return data ? data->status : 0;
}

bool AvCharDataIsKnown(u32 agentId) {
    const CCharData *data = Find(agentId);
    // A record made by another setter, such as the guild's, does not count until a level arrives.
    return data && data->level != 255;
}

void AvCharDataSetGuild(u32 agentId, u16 guild) {
    if (CCharData *data = AvCharDataGet(agentId))
        data->guildId = guild;
}

void AvCharDataSetLevel(u32 agentId, u8 level) {
    CCharData *data = AvCharDataGet(agentId);
    if (!data)
        return;
    // Stored before the broadcast, so a listener that reads the cache back gets the new level. The
    // message goes out even if the level is unchanged.
    data->level = level;
    AvCharLevelMsg msg = {agentId, level};
    FrameBroadcast(UI_MSG_AGENT_LEVEL, &msg, nullptr);
}

void AvCharDataSetProfessions(u32 agentId, u8 primary, u8 secondary) {
    CCharData *data = AvCharDataGet(agentId);
    if (!data)
        return;
    data->primary = primary;
    data->secondary = secondary;
    AvCharProfessionsMsg msg = {agentId, primary, secondary};
    FrameBroadcast(UI_MSG_AGENT_PROFESSIONS, &msg, nullptr);
}

void AvCharDataSetTeamColour(u32 agentId, u8 colour) {
    CCharData *data = AvCharDataGet(agentId);
    if (!data)
        return;
    data->teamColour = colour;
    AvSelectRefreshAgent(agentId);
}

void AvCharDataSetPose(u32 agentId, u8 pose) {
    if (CCharData *data = AvCharDataGet(agentId))
        data->pose = pose;
}

void AvCharDataAddHealth(u32 agentId, u32, float amount, u32 flags) {
    // Leaves before Pool, so a skipped change creates no record.
    if (flags & AV_CHAR_ADD_HEALTH_SKIP)
        return;
    if (CCharStat *pool = Pool(agentId, AV_CHAR_STAT_HEALTH))
        StatPoolAdd(pool, amount);
}

void AvCharDataAddStat(u32 agentId, u32, u32 stat, float amount, u32 flags) {
    if (flags & AV_CHAR_ADD_STAT_SKIP)
        return;
    if (CCharStat *pool = Pool(agentId, stat))
        StatPoolAdd(pool, amount);
}

void AvCharDataAddEnergy(u32 agentId, u32 stat, float amount) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsg(2, "AvCharData: agent %u energy added to stat %u ignored", agentId, stat);
        return;
    }
    if (CCharStat *pool = Pool(agentId, stat))
        StatPoolAdd(pool, amount);
}

void AvCharDataSetStatLimit(u32 agentId, u32 stat, float limit, float limitRate) {
    if (CCharStat *pool = Pool(agentId, stat)) {
        pool->limit = limit;
        pool->limitRate = limitRate;
    }
}

void AvCharDataSetStatCurrent(u32 agentId, u32 stat, float current) {
    if (CCharStat *pool = Pool(agentId, stat))
        pool->current = current;
}

void AvCharDataSetStatMax(u32 agentId, u32 stat, u32 max) {
    // The fraction stays, so the points scale: 0.5 of 100 becomes 0.5 of 200. StatPoolSetMax would
    // give 150 of 200, or 0.75.
    if (CCharStat *pool = Pool(agentId, stat))
        pool->max = max;
}

void AvCharDataSetStatRate(u32 agentId, u32 stat, float rate) {
    if (CCharStat *pool = Pool(agentId, stat))
        pool->currentRate = rate;
}

void AvCharDataSetStatus(u32 agentId, u32 status, bool notify) {
    CCharData *data = AvCharDataGet(agentId);
    if (!data)
        return;
    data->status = status;
    if (status & CHAR_STATUS_DEAD)
        Empty(data);
    // The whole mask is sent as changed, whatever the old status was.
    if (notify)
        BroadcastStatus(agentId, status, AV_CHAR_STATUS_NOTIFY_MASK);
}

void AvCharDataChangeStatus(u32 agentId, u32 status, bool notify) {
    CCharData *data = AvCharDataGet(agentId);
    if (!data)
        return;
    // Needs the old status, so it comes before the store. A repeated dead status leaves alone any
    // rate or fraction set since the death.
    if ((status & CHAR_STATUS_DEAD) && !(data->status & CHAR_STATUS_DEAD))
        Empty(data);
    // Bits outside the mask are still stored, but cause no broadcast by themselves.
    const u32 changed = (status ^ data->status) & AV_CHAR_STATUS_NOTIFY_MASK;
    data->status = status;
    if (notify && changed)
        BroadcastStatus(agentId, status, changed);
}

void AvCharDataReset(u32 agentId) {
    CCharData *data = AvCharDataGet(agentId);
    if (!data)
        return;
    // Saved because AvCharDataInit zeroes the whole record.
    const u8 pose = data->pose, spare = data->spare;
    AvCharDataInit(data);
    data->pose = pose;
    data->spare = spare;
}

void AvCharDataShutdown() {
    for (CCharData *data : s_records)
        delete data;
    // Drops the freed pointers; a later AvCharDataGet starts again with new records.
    ArrayClear(s_records);
}
