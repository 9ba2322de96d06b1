// The character client's requests to the game server.
#include "vx/char/cli/chclirequest.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "vx/char/charagentpools.h"
#include "vx/char/charprotosend.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/item/itemquery.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"

namespace {

// The result of a refused request.
constexpr u32 REFUSED = 1;
// Message 76's room for the preference blob.
constexpr u32 PREF_BLOB_BYTES = 256;
// A report this close to the last one on both axes is not sent again.
constexpr float POSITION_REPORT_STEP = 1.0f;
// Skill types: never sent; attack skills (message 46).
constexpr u32 SKILL_TYPE_NONE = 0;
// CharCliRequestUseSkill returns 0 for this type and for SKILL_TYPE_NONE without sending anything.
constexpr u32 SKILL_TYPE_UNUSABLE = 17;
constexpr u32 SKILL_TYPE_ATTACK = 14;

CCharBase *Controlled() {
    // Null while no character is controlled, so callers must test it.
    return CharCliGetContext()->playerControlledChar;
}

CCharBase *Alive() {
    CCharBase *character = Controlled();
    // Null stands both for no controlled character and for a dead one; requests built on this
    // refuse the two cases alike.
    return character && !(character->m_status & CHAR_STATUS_DEAD) ? character : nullptr;
}

bool OnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool InsideMap(const CharMapPosition &point) {
    // The rectangle is asked for only once a map exists; without one every point counts as
    // outside.
    if (!MapIsCreated())
        return false;
    MathRect rect;
    MapGetRect(&rect);
    // The lower edges belong to the map and the upper ones do not: with x0 = 0 and x1 = 100, x = 0
    // is inside and x = 100 is outside.
    return point.x >= rect.x0 && point.x < rect.x1 && point.y >= rect.y0 && point.y < rect.y1;
}

// The hero ids of the server's hero records are 1..limit.
bool HeroInRange(const char *operation, u32 hero, u32 limit) {
    // The limit itself is allowed, so callers choose the highest id they accept by what they pass.
    if (hero != HERO_UNUSED && hero <= limit)
        return true;
    LogMsg(2, "%s (hero %u): Hero id out of range", operation, hero);
    return false;
}

// The facing code of the walking input: forward ahead, none or back, each
// with the side none, negative or positive.
u32 FacingCodeOf(float forward, float side) {
    // Picks the column in the tables below: 0 for no side input, 1 for negative, 2 for positive.
    // Forward 0 with side -0.5 gives index 1 and so FACING_CODE_SIDE_NEG.
    const u32 sideIndex = side < 0 ? 1 : side > 0 ? 2 : 0;
    if (forward > 0) {
        const u32 codes[] = {FACING_CODE_AHEAD, FACING_CODE_AHEAD_NEG, FACING_CODE_AHEAD_POS};
        return codes[sideIndex];
    }
    if (forward < 0) {
        const u32 codes[] = {FACING_CODE_BACK, FACING_CODE_BACK_NEG, FACING_CODE_BACK_POS};
        return codes[sideIndex];
    }
    // With neither forward nor side input the code is FACING_CODE_AHEAD, the same as for walking
    // straight on.
    const u32 codes[] = {FACING_CODE_AHEAD, FACING_CODE_SIDE_NEG, FACING_CODE_SIDE_POS};
    return codes[sideIndex];
}

// A walk the record found no way for: the character stands, and when it
// stands off the path map every agent goes back where the server has it.
void OnWalkRefused(CCharBase *character, const AgentPoint &position) {
    character->StopMoving();
    const MapPoint point = {position.position.x, position.position.y, position.plane, position.reserved};
    // Resyncing touches every agent, so it is kept for a character standing off the path map; one
    // on it is merely stopped.
    if (MapIsCreated() && !MapIsPointOnPathMap(point))
        AgentResyncAll();
}

} // namespace

// --- Heroes' AI ---------------------------------------------------------------------------

void CharCliRequestAiMode(u32 agent, u32 mode) {
    if (!(mode < CHAR_AI_MODES))
        AssertFail("mode < CHAR_AI_MODES", __FILE__, __LINE__);
    CharProtoSendMsg23(agent, mode);
}

void CharCliRequestAiTarget(u32 agent, u32 target) {
    CharProtoSendMsg24(agent, target);
}

void CharCliRequestAiTargetClear(u32 agent) {
    CharProtoSendMsg25(agent);
}

void CharCliRequestAiSkill(u32 agent, u32 hotKey) {
    if (!(hotKey < CHAR_SKILL_HOTKEYS))
        AssertFail("hotKey < CHAR_SKILL_HOTKEYS", __FILE__, __LINE__);
    CharProtoSendMsg27(agent, hotKey);
}

u32 CharCliRequestAiFlag(u32 agent, const CharMapPosition &point) {
    if (!OnGameMap())
        return REFUSED;
    CharProtoSendMsg29(agent, point.x, point.y, point.plane);
    return 0;
}

u32 CharCliRequestAiFlagAll(const CharMapPosition &point) {
    if (!OnGameMap())
        return REFUSED;
    CharProtoSendMsg30(point.x, point.y, point.plane);
    return 0;
}

// --- Heroes of the party --------------------------------------------------------------------

u32 CharCliRequestHeroAdd(u32 hero) {
    if (!HeroInRange("CharCliRequestHeroAdd", hero, HEROES - 1))
        return REFUSED;
    // On any map but an outpost the map kind itself is the result instead of REFUSED, and nothing
    // is sent.
    if (const u32 kind = MissionCliGetMap(); kind != MISSION_MAP_OUTPOST)
        return kind;
    CharProtoSendMsg33(hero);
    return 0;
}

u32 CharCliRequestHeroRemove(u32 hero) {
    // The limit is one higher than in CharCliRequestHeroAdd: id HEROES can be removed but not
    // added.
    if (!HeroInRange("CharCliRequestHeroRemove", hero, HEROES))
        return REFUSED;
    if (const u32 kind = MissionCliGetMap(); kind != MISSION_MAP_OUTPOST)
        return kind;
    CharProtoSendMsg34(hero);
    return 0;
}

void CharCliMercenaryReset(u32 hero) {
    if (!HeroInRange("CharCliMercenaryReset", hero, HEROES - 1))
        return;
    // The local hero record is changed first, then the server is told. The removal's result is not
    // read, so outside an outpost only message 93 goes out.
    HeroDisable(hero);
    CharHeroSetAppearance(hero, 0);
    CharCliRequestHeroRemove(hero);
    CharProtoSendMsg93(hero, CHAR_HERO_APPEARANCE_RESET);
}

void CharCliMercenarySetAppearance(u32 hero, u32 n) {
    if (!HeroInRange("CharCliMercenarySetAppearance", hero, HEROES - 1))
        return;
    CompositeSummary summary;
    CompositeGetSummary(nullptr, &summary);
    CharHeroSetAppearance(hero, summary.appearance);
    CharCliRequestHeroRemove(hero);
    // n goes out one higher, so 0 is sent as 1. CharCliMercenaryReset puts
    // CHAR_HERO_APPEARANCE_RESET in the same field.
    CharProtoSendMsg93(hero, n + 1);
}

void CharCliSetAutoCamera(u32 on) {
    CharProtoSendMsg35(on ? 1 : 0);
}

// --- Plain requests -------------------------------------------------------------------------

void CharCliSend36(u32 agent, u32 value) {
    CharProtoSendMsg36(agent, value);
}

void CharCliSend37(u32 agent, u32 value) {
    CharProtoSendMsg37(agent, value);
}

void CharCliSendCallout(u32 kind, u32 agent) {
    CharProtoSendMsg38(kind, agent);
}

void CharCliRequestSkillMonitor(u32 agent, u32 value) {
    CharProtoSendMsg43(agent, value);
}

void CharCliRequestWeaponSet(u32 agent, u32 a, u32 b) {
    CharProtoSendMsg44(agent, a, b);
}

u32 CharCliSend45(u32 agent, u32 flag) {
    CCharBase *character = Controlled();
    // A character must be controlled but need not be alive, unlike in the requests that start from
    // Alive().
    if (!OnGameMap() || !character)
        return REFUSED;
    character->StopMoving();
    CharProtoSendMsg45(agent, flag);
    return 0;
}

u32 CharCliSend47() {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg47();
    return 0;
}

u32 CharCliSend48(u32 value) {
    // A dead character may still send this one; only the lack of a controlled character refuses
    // it.
    if (!Controlled())
        return REFUSED;
    CharProtoSendMsg48(value);
    return 0;
}

void CharCliSendCompassDrawing(u32 value, u32 count, const CharMapKnot *knots) {
    CharProtoSendMsg50(value, count, knots);
}

u32 CharCliSend51(u32 value, u32 flag) {
    if (!OnGameMap())
        return REFUSED;
    CharProtoSendMsg51(value, flag);
    return 0;
}

u32 CharCliRequestDropCarried() {
    CCharBase *character = Controlled();
    // Refused when the character carries nothing. Being dead does not refuse it.
    if (!character || !CharCliAgentGetCarried(character->m_agent))
        return REFUSED;
    CharProtoSendMsg53();
    return 0;
}

void CharCliSend54(u32 value) {
    CharProtoSendMsg54(value);
}

void CharCliSend55(u32 item) {
    CharProtoSendMsg55(item);
}

void CharCliSend56(u32 agent, u32 item) {
    CharProtoSendMsg56(agent, item);
}

void CharCliRequestWeaponSlot(u32 slot) {
    CharProtoSendMsg57(slot);
}

u32 CharCliSend58(u32 agent) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    // The local walk is stopped before the message goes out; messages 45, 64, 70, 80, 88 and 89
    // keep the same order. The test for a living character comes first, so a refused request
    // leaves the walk alone.
    character->StopMoving();
    CharProtoSendMsg58(agent);
    return 0;
}

// --- Guild ---------------------------------------------------------------------------------

u32 CharCliRequestGuildAddService(u32 selection, u32 record, u32 count, const u32 *items) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg59(selection, record, count, items);
    return 0;
}

u32 CharCliRequestGuildAdjustFaction(u32 a, u32 b, u32 c) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg60(a, b, c);
    return 0;
}

u32 CharCliRequestGuildRegister(u32 value, const char16_t *name, const char16_t *tag) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg61(value, name, tag);
    return 0;
}

u32 CharCliRequestGuildTabard(u32 record, const CharGuildTabard &tabard) {
    if (!Alive())
        return REFUSED;
    // The tabard travels as separate fields, so the order of the arguments is what tells them
    // apart.
    CharProtoSendMsg63(record, tabard.b1, tabard.b2, tabard.b3, tabard.b4, tabard.b5, tabard.c, tabard.d);
    return 0;
}

// --- Actions of the controlled character -----------------------------------------------------

u32 CharCliSend64(u32 agent, u32 flag) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    character->StopMoving();
    CharProtoSendMsg64(agent, flag);
    return 0;
}

u32 CharCliSendDialogChoice(u32 choice) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg66(choice);
    return 0;
}

u32 CharCliRequestSkillPlace(u32 value) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg67(value);
    return 0;
}

u32 CharCliRequestMoveInDirection(const MathVec2 &direction, float scale, float forward, float side, u32 send) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    AgentPoint position;
    // Read before the walk starts: this is the point the walk begins at, and the same point is
    // used for the refusal test and message 68.
    AgentGetPosition(&position, character->m_agent);
    // The unscaled direction and the scaled vector both go to MoveInDirection, but the server gets
    // only the scaled one. Direction (0, 1) with scale 2 is sent as (0, 2).
    const MathVec2 vector = {direction.x * scale, direction.y * scale};
    const u32 facingCode = FacingCodeOf(forward, side);
    if (!character->MoveInDirection(position, direction, vector, facingCode))
        OnWalkRefused(character, position);
    // With send 0 the character walks only locally. A walk refused locally is still reported when
    // send is set, and the result is 0 either way.
    if (send)
        CharProtoSendMsg68(position.position.x, position.position.y, position.plane, vector.x, vector.y, facingCode);
    return 0;
}

u32 CharCliRequestMoveTo(const CharMapPosition &point) {
    if (!InsideMap(point))
        return REFUSED;
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    const AgentPoint destination = {{point.x, point.y}, point.plane, point.reserved};
    // A destination the local record finds no way to stops the character here, but message 69
    // below still goes out and the result is still 0.
    if (!character->MoveToPoint(destination)) {
        AgentPoint position;
        AgentGetPosition(&position, character->m_agent);
        OnWalkRefused(character, position);
    }
    CharProtoSendMsg69(point.x, point.y, point.plane);
    return 0;
}

u32 CharCliSend70(u32 agent, u32 flag) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    character->StopMoving();
    CharProtoSendMsg70(agent, flag);
    return 0;
}

void CharCliSend72(u32 agent, u32 value) {
    CharProtoSendMsg72(agent, value);
}

void CharCliSend73(u32 agent) {
    CharProtoSendMsg73(agent);
}

void CharCliSend74(u32 value) {
    CharProtoSendMsg74(value);
}

void CharCliSend75(u32 value) {
    CharProtoSendMsg75(value);
}

u32 CharCliRequestUseSkill(u32 agent, u32 hotKey, u32 target, u32 flag) {
    if (!(hotKey < CHAR_SKILL_HOTKEYS))
        AssertFail("hotKey < CHAR_SKILL_HOTKEYS", __FILE__, __LINE__);
    if (!OnGameMap())
        return REFUSED;
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    // Both start at 0, so a slot the lookup leaves untouched reads as empty.
    u32 skill = 0, copy = 0;
    CharSkillGetHotKey(agent, hotKey, &skill, &copy);
    // An empty slot gives 0, the same result as a sent request, so 0 does not prove that a message
    // went out.
    if (!skill)
        return 0;
    // The bar holds what the server put on it.
    if (skill >= CONST_SKILLS) {
        LogMsg(2, "CharCliRequestUseSkill (agent %u, skill %u): Skill not known", agent, skill);
        return REFUSED;
    }
    // A skill still recharging is not sent, and its recharge value becomes the result.
    if (const u32 recharge = CharSkillGetRecharge(agent, hotKey))
        return recharge;
    const ConstSkill *data = ConstSkillGetData(skill);
    const u32 mapId = (u32)MissionCliGetMapId();
    // Maps in either set skip the chapter test, so skills of every chapter pass there.
    if (!ConstMapTestSetA(mapId) && !ConstMapTestSetB(mapId)) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such a chapter gets bit 0,
        // which no mask can contain. Chapter 3 gives 8.
        const u32 chapterBit = data->chapter < 32 ? 1u << data->chapter : 0;
        const u32 chapters = CharCliIsPvpCharacter() ? MissionCliGetChaptersPvp() : MissionCliGetChapters();
        // The missing chapter's bit is the result: with chapters 5 (bits 0 and 2) and a skill of
        // chapter 3, that is 8. Chapter 0 gives 1, the same value as REFUSED.
        if (!(chapters & chapterBit))
            return chapterBit ? chapterBit : REFUSED;
    }
    if (data->type == SKILL_TYPE_NONE || data->type == SKILL_TYPE_UNUSABLE)
        return 0;
    // The walk goes on for skill types that pass ConstSkillTypeTest and for skills flagged
    // CHAR_SKILL_FLAG_NO_STOP; any other skill stops it before the message is sent.
    if (!ConstSkillTypeTest(data->type) && !(data->flags & CHAR_SKILL_FLAG_NO_STOP))
        character->StopMoving();
    // Reached only after every refusal above, so a skill that is not sent leaves no pending entry
    // behind.
    CharSkillOnPendingAdd(agent, skill, copy);
    // Both messages take the same four arguments; only the skill type chooses between them.
    if (data->type == SKILL_TYPE_ATTACK)
        CharProtoSendMsg46(skill, copy, target, flag);
    else
        CharProtoSendMsg77(skill, copy, target, flag);
    return 0;
}

u32 CharCliSendPrefBlob(u32 bytes, const void *data) {
    // Data without a length is a caller's mistake; no bytes with a null pointer is allowed.
    ASSERT(bytes || !data);
    if (!Controlled())
        return REFUSED;
    // The blob grows with the texts the player keeps in the preferences.
    if (bytes > PREF_BLOB_BYTES) {
        LogMsg(2, "CharCliSendPrefBlob (%u bytes): More than %u bytes; not sent", bytes, PREF_BLOB_BYTES);
        return REFUSED;
    }
    CharProtoSendMsg76(bytes, data);
    return 0;
}

u32 CharCliSendPosition() {
    CharCliContext *context = CharCliGetContext();
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    // A reference, so the assignment below updates the context that the next call compares with.
    CharMapPosition &last = context->lastSentPosition;
    // The comparison is with the last position sent, not the last one seen, so small steps add up.
    // From x = 10, a move to 10.5 is skipped and one to 11 is sent. A change of plane is sent
    // however short the distance.
    if (std::fabs(position.position.x - last.x) < POSITION_REPORT_STEP &&
        std::fabs(position.position.y - last.y) < POSITION_REPORT_STEP && position.plane == last.plane)
        return 0;
    if (!(character == context->playerControlledChar))
        AssertFail("character == context->playerControlledChar", __FILE__, __LINE__);
    last = {position.position.x, position.position.y, position.plane, 0};
    // Runs only when a report is due; a call that skips the report does not stop the agent.
    character->StopAgent();
    CharProtoSendMsg78(position.position.x, position.position.y, position.plane);
    return 0;
}

u32 CharCliRequestMoveToPoint(const CharMapPosition &point) {
    // Unlike CharCliRequestMoveTo, this starts no local walk and only asks the server.
    if (!InsideMap(point) || !Alive())
        return REFUSED;
    CharProtoSendMsg79(point.x, point.y, point.plane);
    return 0;
}

u32 CharCliSend80(u32 agent) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    character->StopMoving();
    CharProtoSendMsg80(agent);
    return 0;
}

// --- Trade ---------------------------------------------------------------------------------

u32 CharCliRequestTransact(u32 service, u32 giveValue, u32 giveCount, const u32 *giveItems,
                           const u32 *giveQuantities, u32 receiveValue, u32 receiveCount, const u32 *receiveItems,
                           const u32 *receiveQuantities) {
    CCharBase *character = Controlled();
    // Without a controlled character the result is 0 although nothing is sent; only a dead
    // character gives REFUSED.
    if (!character)
        return 0;
    if (character->m_status & CHAR_STATUS_DEAD)
        return REFUSED;
    if (!(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT))
        AssertFail("giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT", __FILE__, __LINE__);
    // Whole stacks need no quantities.
    if (giveQuantities) {
        // Stays true only while each item is valid and its full stack is given. Stacks of 5 and 3
        // with quantities 5 and 3 drop the array; 5 and 2 keep it. With giveCount 0 the loop does
        // not run and the array is dropped too.
        bool whole = true;
        // ItemCliValidate comes first so that the quantity is read only for an item that passed
        // it.
        for (u32 i = 0; i < giveCount && whole; ++i)
            whole = ItemCliValidate(giveItems[i]) && ItemCliGetQuantity(giveItems[i]) == giveQuantities[i];
        if (whole)
            giveQuantities = nullptr;
    }
    CharProtoSendMsg81(service, giveValue, giveCount, giveItems, giveQuantities, receiveValue, receiveCount,
                       receiveItems, receiveQuantities);
    return 0;
}

u32 CharCliSend82(u32 value) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg82(value);
    return 0;
}

u32 CharCliSend83(u32 service, u32 flag, u32 giveValue, u32 giveCount, const u32 *giveItems, u32 receiveValue,
                  u32 receiveCount, const u32 *receiveItems) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg83(service, flag, giveValue, giveCount, giveItems, receiveValue, receiveCount, receiveItems);
    return 0;
}

u32 CharCliRequestAcctNameSet(u32 value, const char16_t *text) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg85(value, text);
    return 0;
}

void CharCliSend86(u32 equipSlot, u32 bagId, u32 slot) {
    CharProtoSendMsg86(equipSlot, bagId, slot);
}

void CharCliSend87(u32 agent, u32 equipSlot, u32 bagId, u32 slot) {
    CharProtoSendMsg87(agent, equipSlot, bagId, slot);
}

u32 CharCliSend88(u32 agent, u32 flag) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    character->StopMoving();
    CharProtoSendMsg88(agent, flag);
    return 0;
}

u32 CharCliSend89(u32 agent, u32 value) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    character->StopMoving();
    CharProtoSendMsg89(agent, value);
    return 0;
}

u32 CharCliSend90(u32 value) {
    if (!Alive())
        return REFUSED;
    CharProtoSendMsg90(value);
    return 0;
}

void CharCliSend92(u32 value) {
    CharProtoSendMsg92(value);
}

void CharCliSend94(u32 a, u32 b) {
    CharProtoSendMsg94(a, b);
}

void CharCliSend95(u32 value) {
    CharProtoSendMsg95(value);
}

void CharCliSend96() {
    CharProtoSendMsg96();
}

void CharCliSend97() {
    CharProtoSendMsg97();
}

void CharCliSend98(u32 value) {
    CharProtoSendMsg98(value);
}

void CharCliSend103(u32 a, u32 b) {
    CharProtoSendMsg103(a, b);
}

void CharCliSendVote(const char16_t *text, u32 vote) {
    // The vote must lie below CHAR_VOTES; the text is handed on as it is.
    if (!(vote < CHAR_VOTES))
        AssertFail("vote < CHAR_VOTES", __FILE__, __LINE__);
    CharProtoSendMsg200(text, vote);
}

// --- Facing ----------------------------------------------------------------------------------

u32 CharCliSetFacingDirection(const MathVec2 &direction) {
    CCharBase *character = Alive();
    if (!character)
        return REFUSED;
    character->SetFacingDirection(direction);
    return 0;
}

void CharCliGetFacingDirection(MathVec2 *out) {
    // Without a controlled character the result is the zero vector, so a caller should not
    // normalise it untested. A dead character still gives its desired facing.
    const CCharBase *character = Controlled();
    *out = character ? character->m_desiredFacing : MathVec2{0, 0};
}

void CharCliSetAutoFace(u32 on) {
    // Does nothing without a controlled character, but a dead one still takes the setting, unlike
    // in CharCliTurn.
    if (CCharBase *character = Controlled())
        character->SetAutoFace(on);
}

void CharCliTurn(float rate) {
    // Written as two positive comparisons, so a NaN rate fails the assertion as well.
    if (!((rate >= -1.0f) && (rate <= 1.0f)))
        AssertFail("(rotation >= -1.0f) && (rotation <= 1.0f)", __FILE__, __LINE__);
    if (CCharBase *character = Alive())
        character->Turn(rate);
}

u32 CharCliControlledSourceIsRecent() {
    const CCharBase *character = Controlled();
    // A source time of 0 counts as none and is never recent. The limit is exclusive: an age of
    // exactly CHAR_SOURCE_RECENT_MS gives 0.
    return character && character->m_sourceTime && AgentGetTime() - character->m_sourceTime < CHAR_SOURCE_RECENT_MS
               ? 1
               : 0;
}

u32 CharCliControlledIsHeld() {
    const CCharBase *character = Controlled();
    // Turns the flag bit into 0 or 1; without a controlled character the answer is 0.
    return character && (character->m_flags & CCharBase::FLAG_HELD) ? 1 : 0;
}
