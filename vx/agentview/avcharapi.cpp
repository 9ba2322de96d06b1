// The agent-view API of characters (see avcharapi.h).
#include "vx/agentview/avcharapi.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliupdate.h"

namespace {

// The class flag of henchmen (word 4 of the class record).
constexpr u32 CLASS_FLAG_10 = 0x10;
// The hands: view slots 0 and 1 of the character client's equipment.
constexpr u32 HAND_MAIN = 0;
// The same two numbers index CharCliAgentGetEquipped and go to QueueEquip and QueueUnequip as the
// hand, so they must mean the same slot on both sides.
constexpr u32 HAND_OFF = 1;

// Agent id 0 names no character: a call that would write the cache for it
// comes from a server's message; it is logged and changes nothing.
bool Named(const char *name, u32 agentId) {
    // Callers test this after the view lookup has failed, as part of the condition for the cache
    // write. Calls that only forward to a view skip it and drop agent 0 without a log line.
    if (agentId)
        return true;
    AvLogPrintf(2, "%s (agent 0): No agent", name);
    return false;
}

// The views and the cache keep energy and health only.
bool KnownStat(const char *name, u32 agentId, u32 stat) {
    // The stat later indexes per-stat storage, so this test has to come before both the view call
    // and the cache call. The bound is exclusive: AV_CHAR_STATS itself is refused.
    if (stat < AV_CHAR_STATS)
        return true;
    AvLogPrintf(2, "%s (agent %u, stat %u): No such stat", name, agentId, stat);
    return false;
}

// Level, team colour and pose are bytes of the character data, the guild a
// 16-bit word.
bool Fits(const char *name, u32 agentId, u32 value, u32 limit) {
    // The limit is inclusive. With 0xff, 255 passes and 256 is refused; without the test the later
    // cast to u8 would turn 256 into 0 and store a wrong value without any sign of it.
    if (value <= limit)
        return true;
    AvLogPrintf(2, "%s (agent %u, %u): Value out of range", name, agentId, value);
    return false;
}

// The cache takes only finite values; the views check their own.
bool Finite(const char *name, u32 agentId, float value) {
    // Refuses NaN as well as both infinities. In most setters it stands in the else branch, so a
    // value bound for a view is not tested here.
    if (std::isfinite(value))
        return true;
    AvLogPrintf(2, "%s (agent %u, %g): Value not finite", name, agentId, (double)value);
    return false;
}

// For queries that have no neutral answer to give: a missing view counts as a caller's mistake and
// raises an assertion. Callers that cannot be sure of a view should use a query that returns a
// default, such as AvGetAllegiance.
CCharView *Required(u32 agentId) {
    CCharView *view = ManagerFindCharAgent(agentId);
    if (!view)
        AssertFail("agent", __FILE__, __LINE__);
    return view;
}

// Shared body of the energy and health queries. It does not check the stat itself; both callers
// pass a constant, and a new caller must pass an index below AV_CHAR_STATS.
void GetStat(u32 agentId, u32 stat, AvCharStatRecord *out) {
    if (!out)
        AssertFail("stat", __FILE__, __LINE__);
    const CCharView *view = ManagerFindCharAgent(agentId);
    // Without a view the cache fills the whole record, so the dead case and the clamping below
    // apply to views only.
    if (!view) {
        AvCharDataGetStat(agentId, stat, out);
        return;
    }
    // Reads the visible copy of the data, the same one AvGetLevel and AvGetCharFlags use, so
    // level, status and pools agree with each other.
    const IAgentView::CCharData &data = view->m_dataVisible;
    const IAgentView::CCharStat &pool = data.stats[stat];
    out->max = pool.max;
    out->status = data.status;
    // A dead character reports an empty, motionless bar with a full limit, whatever the pool still
    // holds. Maximum and status are filled in before this return, so they are valid here too.
    if (data.status & CHAR_STATUS_DEAD) {
        out->fraction = 0;
        out->rate = 0;
        out->limit = 1.0f;
        return;
    }
    // The current value is capped by the pool's limit first and then held within 0 to 1. With
    // current 0.9 and limit 0.6 the fraction is 0.6; with current -0.1 it is 0.
    out->fraction = MathMin(MathMax(MathMin(pool.limit, pool.current), 0.0f), 1.0f);
    out->rate = pool.currentRate;
    // Only the lower end is held: a limit above 1 is reported as it stands, while the fraction
    // above never exceeds 1.
    out->limit = MathMax(pool.limit, 0.0f);
}

} // namespace

// --- Actions --------------------------------------------------------------------------

void AvCharAction0(u32 agentId) {
    // All the actions share this pattern: without a view the call is dropped, with no log line and
    // no cache write. Nothing here replays it for a view made later.
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueImpactWait();
}

void AvCharAction1(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueSecondStrikeWait();
}

void AvCharAction2(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueAttackInterrupt();
}

void AvCharAction3(u32 agentId, u32 target, bool strong) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueAttack(target, strong);
}

// Variant and flags change places on the way to QueueEmote, which takes the flags second. All
// three are u32, so the compiler would not notice a wrong order.
void AvCharAction5(u32 agentId, u32 key, u32 variant, u32 emoteFlags) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueEmote(key, emoteFlags, variant);
}

void AvCharAction6(u32 agentId, u32 value, u32 level) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueProfessionGesture(value, level);
}

void AvCharAction7(u32 agentId, u32 key, u32 level) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueLevelGesture(key, level);
}

void AvCharAction8(u32 agentId, u32 key, u32 level) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueRankGesture(key, level);
}

void AvCharAction9(u32 agentId, u32 hand, u32 item) {
    // Equipment of characters out of sight is the ordinary case: the view
    // made later takes the items from the character client.
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueEquip(hand, item);
}

// The point is taken apart into position and plane; flight time and both ids go through unchanged
// and unchecked.
void AvCharAction11(u32 agentId, const AgentPoint &point, float flightTime, u32 effectId, u32 landingKey) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueProjectile(point.position, point.plane, flightTime, effectId, landingKey);
}

void AvCharAction12(u32 agentId, u32 landingKey, u32 value) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueLanding(landingKey, value);
}

void AvCharAction13(u32 agentId, u32 value) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueuePickup(value);
}

void AvCharAction15(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueCompositeRefresh();
}

void AvCharAction17(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueSkillImpactWait();
}

void AvCharAction18(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueSkillSecondStrikeWait();
}

void AvCharAction19(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueSkillInterrupt();
}

void AvCharAction21(u32 agentId, u32 target, u32 skill) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueSkillAttack(target, skill);
}

void AvCharAction22(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueSkillEndWait();
}

void AvCharAction23(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueCastInterrupt();
}

// The duration is passed on without a finite check here, as are the other float arguments that go
// straight to a view.
void AvCharAction24(u32 agentId, float seconds) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueCastDuration(seconds);
}

void AvCharAction25(u32 agentId, u32 target, u32 skill) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueCast(target, skill);
}

void AvCharAction27(u32 agentId, u32 hand) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->QueueUnequip(hand);
}

// The result tells the caller whether a view existed and the mark was set. The agent id only
// decides that: CharActionSetNextOffHand takes no agent, so the mark itself is not tied to this
// one.
bool AvCharMarkOffHandAttack(u32 agentId) {
    if (!ManagerFindCharAgent(agentId))
        return false;
    CharActionSetNextOffHand();
    return true;
}

// Belongs to no agent, so there is no lookup and no case in which the callback is dropped here.
void AvQueueGlobalCallback(CharActionCallback function) {
    QueueGlobalCallback(function);
}

// --- Effects --------------------------------------------------------------------------

void AvCharEffect0(u32 agentId, u32 aura, u32 on) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectAura(aura, on);
}

void AvCharEffect1(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectCamera();
}

// The skill reaches the view only; the cache takes source, amount and flags. The amount is tested
// for being finite only on the cache path.
void AvCharEffect2(u32 agentId, u32 source, float amount, u32 skill, u32 flags) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectDamage(source, amount, skill, flags);
    else if (Named("AvCharEffect2", agentId) && Finite("AvCharEffect2", agentId, amount))
        AvCharDataAddHealth(agentId, source, amount, flags);
}

void AvCharEffect3(u32 agentId, u32 marker) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectMarker(marker);
}

void AvCharEffect4(u32 agentId, u32 value) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectValueText(value);
}

void AvCharEffect5(u32 agentId, u32 colour, u32 value) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectColourText(colour, value);
}

// The range test comes before the lookup, so an oversized level is refused for views too, although
// EffectLevel would take the full u32. AvCharSetLevel writes the same cache field but calls a
// different view method.
void AvCharEffect6(u32 agentId, u32 level) {
    if (!Fits("AvCharEffect6", agentId, level, 0xff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectLevel(level);
    else if (Named("AvCharEffect6", agentId))
        AvCharDataSetLevel(agentId, (u8)level);
}

void AvCharEffect7(u32 agentId, u32 attacker, u32 result) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectAttackResult(attacker, result);
}

void AvCharEffect8(u32 agentId, u32 allegiance) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectAllegiance(allegiance);
}

void AvCharEffect9(u32 agentId, u32 target, u32 effectId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectModel(target, effectId);
}

// The duration is capped while still an integer and then converted: 300 seconds plays as 255.0.
// The cast to CCharView is unchecked, so the mannequin has to be a character view. Without a
// mannequin the effect is dropped.
void AvCharEffect10(const AgentPoint &point, u32 effectId, u32 value, u32 seconds, u32 tint) {
    // The ground effects belong to no agent: they play on the mannequin,
    // which lives while the views run.
    if (CAgentView *mannequin = AvGetMannequin())
        static_cast<CCharView *>(mannequin)->EffectGroundModel(point.position.x, point.position.y, point.plane,
                                                               effectId, value, (float)MathMin(seconds, 255u), tint);
}

// The stat is tested first because both paths use it. As with AvCharEffect2, the skill is not
// passed to the cache.
void AvCharEffect11(u32 agentId, u32 source, u32 stat, float amount, u32 skill, u32 flags) {
    if (!KnownStat("AvCharEffect11", agentId, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectStat(source, stat, amount, skill, flags);
    else if (Named("AvCharEffect11", agentId) && Finite("AvCharEffect11", agentId, amount))
        AvCharDataAddStat(agentId, source, stat, amount, flags);
}

// Both floats must be finite before the cache is touched, so a bad rate also keeps a good limit
// from being stored.
void AvCharEffect12(u32 agentId, u32 stat, float limit, float limitRate) {
    if (!KnownStat("AvCharEffect12", agentId, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectStatLimit(stat, limit, limitRate);
    else if (Named("AvCharEffect12", agentId) && Finite("AvCharEffect12", agentId, limit) &&
             Finite("AvCharEffect12", agentId, limitRate))
        AvCharDataSetStatLimit(agentId, stat, limit, limitRate);
}

// The number arrives unsigned but is signed in meaning: 0xFFFFFFFF reaches the view as -1.
void AvCharEffect13(u32 agentId, u32 word, u32 number) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectNumber(word, (i32)number);
}

// The maximum is an integer, so the cache path needs no finite test, unlike the limit and the
// rate.
void AvCharEffect14(u32 agentId, u32 stat, u32 maximum) {
    if (!KnownStat("AvCharEffect14", agentId, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectStatMax(stat, maximum);
    else if (Named("AvCharEffect14", agentId))
        AvCharDataSetStatMax(agentId, stat, maximum);
}

void AvCharEffect15(u32 agentId, u32 stat, float rate) {
    if (!KnownStat("AvCharEffect15", agentId, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectStatRate(stat, rate);
    else if (Named("AvCharEffect15", agentId) && Finite("AvCharEffect15", agentId, rate))
        AvCharDataSetStatRate(agentId, stat, rate);
}

// Stricter than KnownStat: health is a valid stat but is refused here, with a log line, before any
// lookup.
void AvCharEffect16(u32 agentId, u32 stat, float amount) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        AvLogPrintf(2, "AvCharEffect16 (agent %u, stat %u): Not the energy", agentId, stat);
        return;
    }
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectEnergy(stat, amount);
    else if (Finite("AvCharEffect16", agentId, amount))
        AvCharDataAddEnergy(agentId, stat, amount);
}

// With no view the status goes to the cache, where AvGetCharFlags reads it for such a character.
void AvCharEffect17(u32 agentId, u32 status) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectStatus(status);
    else if (Named("AvCharEffect17", agentId))
        AvCharDataSetStatus(agentId, status, true);
}

void AvCharEffect18(u32 agentId, u32 status) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectChangeStatus(status);
    else if (Named("AvCharEffect18", agentId))
        AvCharDataChangeStatus(agentId, status, true);
}

// A knock-down is not cached: a character without a view at this moment will not show it later
// through this call.
void AvCharEffect19(u32 agentId, float seconds) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->EffectKnockDown(seconds);
}

// --- Character data -------------------------------------------------------------------

void AvCharSetLevel(u32 agentId, u32 level) {
    if (!Fits("AvCharSetLevel", agentId, level, 0xff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetLevel((u8)level);
    else if (Named("AvCharSetLevel", agentId))
        AvCharDataSetLevel(agentId, (u8)level);
}

void AvCharSetStatFraction(u32 agentId, u32 stat, float fraction) {
    // Here the finite test guards both paths, not just the cache. The range is not tested; for a
    // view, GetStat clamps the fraction when it is read.
    if (!KnownStat("AvCharSetStatFraction", agentId, stat) || !Finite("AvCharSetStatFraction", agentId, fraction))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetStatCurrent(stat, fraction);
    else if (Named("AvCharSetStatFraction", agentId))
        AvCharDataSetStatCurrent(agentId, stat, fraction);
}

void AvSetProfessions(u32 agentId, u32 primary, u32 secondary) {
    // Both values are tested before either is used, so a bad secondary profession leaves the
    // primary unchanged as well.
    if (!Fits("AvSetProfessions", agentId, primary, 0xff) || !Fits("AvSetProfessions", agentId, secondary, 0xff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetProfessions((u8)primary, (u8)secondary);
    else if (Named("AvSetProfessions", agentId))
        AvCharDataSetProfessions(agentId, (u8)primary, (u8)secondary);
}

// The limit matches the cache's 16-bit field: 65535 is accepted and 65536 refused, since the cast
// would make it 0.
void AvCharSetGuild(u32 agentId, u32 guild) {
    if (!Fits("AvCharSetGuild", agentId, guild, 0xffff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetGuild(guild);
    else if (Named("AvCharSetGuild", agentId))
        AvCharDataSetGuild(agentId, (u16)guild);
}

// Unlike AvCharSetGuild, this writes nothing to the cache when there is no view.
void AvCharRefreshGuild(u32 agentId, u32 guild) {
    if (!Fits("AvCharRefreshGuild", agentId, guild, 0xffff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetGuildAlways(guild);
}

void AvCharSetTeamColour(u32 agentId, u32 colour) {
    if (!Fits("AvCharSetTeamColour", agentId, colour, 0xff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetTeamColour(colour);
    else if (Named("AvCharSetTeamColour", agentId))
        AvCharDataSetTeamColour(agentId, (u8)colour);
}

// The pose is only checked to fit a byte; whether the number names a known pose is not tested
// here.
void AvCharSetPose(u32 agentId, u32 pose) {
    if (!Fits("AvCharSetPose", agentId, pose, 0xff))
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetPose((u8)pose);
    else if (Named("AvCharSetPose", agentId))
        AvCharDataSetPose(agentId, (u8)pose);
}

void AvCharShowEmblem(u32 agentId, bool visible) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetEmblemVisible(visible);
}

void AvCharSetGlow(u32 agentId, u32 glow) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetGlow(glow);
}

// Goes straight to the cache without looking for a view.
void AvResetCharData(u32 agentId) {
    AvCharDataReset(agentId);
}

// --- Queries ------------------------------------------------------------------------

void AvGetCharEnergy(u32 agentId, AvCharStatRecord *out) {
    GetStat(agentId, AV_CHAR_STAT_ENERGY, out);
}

// Returns health, not a stat of the caller's choice; energy has its own query above.
void AvGetCharStat(u32 agentId, AvCharStatRecord *out) {
    GetStat(agentId, AV_CHAR_STAT_HEALTH, out);
}

u32 AvGetLevel(u32 agentId) {
    if (const CCharView *view = ManagerFindCharAgent(agentId))
        return view->m_dataVisible.level;
    return AvCharDataGetLevel(agentId);
}

// Both pointers are required. With a view the answer is what GetShownProfession reports, which
// need not be read as the cached pair; the cache is asked only when no view exists.
void AvGetProfessions(u32 agentId, u32 *primary, u32 *secondary) {
    ASSERT(primary && secondary);
    if (const CCharView *view = ManagerFindCharAgent(agentId)) {
        *primary = view->GetShownProfession(0);
        *secondary = view->GetShownProfession(1);
        return;
    }
    *primary = AvCharDataGetProfession(agentId, 0);
    *secondary = AvCharDataGetProfession(agentId, 1);
}

u32 AvGetCharFlags(u32 agentId) {
    if (const CCharView *view = ManagerFindCharAgent(agentId))
        return view->m_dataVisible.status;
    return AvCharDataGetStatus(agentId);
}

// True when either source can answer. The level, status and profession queries do not call it, so
// a caller that must tell a real value from a default asks here first.
bool AvHasData(u32 agentId) {
    return ManagerFindCharAgent(agentId) || AvCharDataIsKnown(agentId);
}

// Zero stands for two cases, no view and a view without a player id. AvIsPlayerAgent relies on
// this and answers false for both.
u32 AvGetPlayerId(u32 agentId) {
    const CCharView *view = ManagerFindCharAgent(agentId);
    return view ? view->m_playerId : 0;
}

bool AvIsPlayerAgent(u32 agentId) {
    return AvGetPlayerId(agentId) != 0;
}

bool AvGetAgentModel(u32 agentId, HModel *model, HComposite *composite) {
    ASSERT(model && composite);
    const CCharView *view = ManagerFindCharAgent(agentId);
    *composite = view ? view->m_composite : nullptr;
    *model = *composite ? CompositeGetModel(*composite) : nullptr;
    // The outputs are set together or not at all: a composite that has no model is reported as
    // none, so the caller may use both handles whenever the result is true.
    if (!*model)
        *composite = nullptr;
    return *composite != nullptr;
}

// 7 is the answer for an agent without a view.
u32 AvGetAllegiance(u32 agentId) {
    const CCharView *view = ManagerFindCharAgent(agentId);
    return view ? view->m_allegiance : 7;
}

u32 AvGetMarker(u32 agentId) {
    return Required(agentId)->m_marker;
}

// Asserts on a missing view but accepts a view without data, giving 0. It reads m_data, not the
// visible copy the level and status queries use.
u32 AvGetTeamColour(u32 agentId) {
    const CCharView *view = Required(agentId);
    return view->m_data ? view->m_data->teamColour : 0;
}

u32 AvGetNameColour(u32 agentId, u32 variant) {
    return Required(agentId)->GetNameColour(variant);
}

// Tests one bit of word 4 in the class record, found through the view's m_charClass. An agent
// without a view gives false.
bool AvHasClassFlag10(u32 agentId) {
    const CCharView *view = ManagerFindCharAgent(agentId);
    return view && (CharCliGetClassData(view->m_charClass)[4] & CLASS_FLAG_10);
}

// May return null, so the caller has to check; Required is the asserting counterpart inside this
// code.
CCharView *AvGetCharView(u32 agentId) {
    return ManagerFindCharAgent(agentId);
}

// --- Other view operations ------------------------------------------------------------

bool AvPlayScriptedSequence(u32 agentId, u32 seqId, bool loop, u32 variant) {
    // False means either that no view exists or that the view did not play the sequence.
    CCharView *view = ManagerFindCharAgent(agentId);
    return view && view->PlayScriptedSequence(seqId, loop, variant);
}

void AvStopScriptedSequence(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->StopScriptedSequence();
}

void AvStartSequenceLayer(u32 agentId, u32 seqId, bool loop) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->StartSequenceLayer(seqId, loop);
}

void AvStopSequenceLayer(u32 agentId, u32 seqId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->StopSequenceLayer(seqId);
}

void AvSetSequenceLayerPosition(u32 agentId, u32 seqId, float position) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetSequenceLayerPosition(seqId, position);
}

void AvStartLipSync(u32 agentId, HSound sound) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->StartLipSync(sound);
}

void AvStopLipSync(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->StopLipSync();
}

void AvPlayVoice(u32 agentId, const char16_t *fileName, u32 soundFlags) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->PlayVoice(fileName, soundFlags);
}

void AvSetAlphaTarget(u32 agentId, float alpha, u32 milliseconds) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetAlphaTarget(alpha, milliseconds);
}

void AvSetAttackSpeed(u32 agentId, float interval, float modifier) {
    // The server tells the speed of characters out of sight as well; a view
    // made later starts from the class's own speed.
    CCharView *view = ManagerFindCharAgent(agentId);
    // The missing view is tested before the values, so bad values for a character out of sight are
    // logged as a missing view. The speed is not cached.
    if (!view) {
        AvLogPrintf(2, "AvSetAttackSpeed (agent %u): No view", agentId);
        return;
    }
    // Zero is refused along with NaN and infinity, and one bad value rejects the pair, so the view
    // keeps its former speed.
    if (!std::isfinite(interval) || interval == 0 || !std::isfinite(modifier) || modifier == 0) {
        AvLogPrintf(2, "AvSetAttackSpeed (agent %u, %g, %g): Speed not finite and nonzero", agentId,
                    (double)interval, (double)modifier);
        return;
    }
    view->SetAttackSpeed(interval, modifier);
}

void AvCharTransform(u32 agentId, u32 classValue) {
    // A character out of sight takes its transformation when its view is
    // made (the character client keeps the current class).
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetTransformation(classValue);
}

void AvCharUntransform(u32 agentId) {
    CCharView *view = ManagerFindCharAgent(agentId);
    // The clearing is skipped when no transformation is set, so repeated calls are harmless to the
    // model.
    if (view && view->m_transformClass)
        view->ClearTransformation();
}

void AvCharSetNpcMarker(u32 agentId, u32 marker) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetNpcMarker(marker);
}

void AvCharClearNpcMarker(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->ClearNpcMarker();
}

void AvCharRefreshModel(u32 agentId) {
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->RefreshModel();
}

// Both outputs are cleared before the lookup, so a caller finds null handles, not leftovers, when
// there is no view.
void AvCharCreatePortraitModel(u32 agentId, HModel *model, HComposite *composite) {
    ASSERT(model && composite);
    *model = nullptr;
    *composite = nullptr;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->CreatePortraitModel(model, composite);
}

void AvCharSetHandSlots(u32 agentId, bool clear) {
    CCharView *view = ManagerFindCharAgent(agentId);
    if (!view)
        return;
    // Clearing queues the removal of both hands and returns. Otherwise the hands are queued again
    // from the character client's current equipment, main hand first.
    if (clear) {
        view->QueueUnequip(HAND_MAIN);
        view->QueueUnequip(HAND_OFF);
        return;
    }
    // Item 0 means the client reports nothing in that hand; no action is queued for it, not even a
    // removal.
    if (const u32 main = CharCliAgentGetEquipped(agentId, HAND_MAIN))
        view->QueueEquip(HAND_MAIN, main);
    if (const u32 off = CharCliAgentGetEquipped(agentId, HAND_OFF))
        view->QueueEquip(HAND_OFF, off);
}

// Party state is not refreshed on outpost maps. The map is tested before the lookup, so the view
// is not touched there at all.
void AvRefreshPartyState(u32 agentId) {
    if (AvMapGetKind() == AV_MAP_OUTPOST)
        return;
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->RefreshPartyState();
}

void AvRefreshAllPartyStates() {
    // The party's messages may come before the views start (no map yet):
    // there is nothing to refresh then.
    if (AvMapGetKind() == AV_MAP_OUTPOST || !ManagerGetTableCount())
        return;
    // The ids are collected first and each view is looked up again in the loop. No view pointer is
    // held from one refresh to the next, and an id whose view is gone by its turn is skipped.
    CArray<u32> ids;
    ManagerEnumAgents(AV_KIND_CHAR, &ids);
    for (u32 id : ids)
        if (CCharView *view = ManagerFindCharAgent(id))
            view->RefreshPartyState();
}
