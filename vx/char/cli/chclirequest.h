// The character client's requests: what the interface asks the game server
// to do for the controlled character and its heroes. Each request checks
// what the client knows first (a controlled character, alive or not, the
// kind of the current map, the ranges of values the server handed out),
// stops the character's own walking where the action needs it to stand,
// and then sends one character message (vx/char/charprotosend.h). A request
// that is refused sends nothing.
//
// Requests that return a value return 0 once sent and a nonzero value when
// they were refused; a refusal the player cannot cause by playing (a value
// from the server no table holds, a blob too large for its message) is also
// logged. Arguments that only the interface's own controls produce (an AI
// mode button, a skill-bar slot, a vote reason, a turning key's rate) are
// asserted. Without a game connection a request is logged and dropped on
// its way out.
//
// Preconditions named below:
// - controlled: there is a controlled character (its record);
// - alive: controlled, and its server status lacks CHAR_STATUS_DEAD;
// - game map / outpost: the kind of the current map (MissionCliGetMap);
// - stops: the controlled character's own walking stops first.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// Hero appearances of message 93: 0 resets, n + 1 selects appearance n.
constexpr u32 CHAR_HERO_APPEARANCE_RESET = 0;
// The skill flag of skills used without stopping the character.
constexpr u32 CHAR_SKILL_FLAG_NO_STOP = 0x800000;
// How long after a value update the source agent still counts, ms.
constexpr u32 CHAR_SOURCE_RECENT_MS = 2500;

// The seven values of a guild tabard after its cost.
struct CharGuildTabard {
    u32 b1, b2, b3, b4, b5;
    u32 c;
    u32 d;
};

// --- Heroes' AI ---------------------------------------------------------------------------
// Mode below CHAR_AI_MODES, hot key below CHAR_SKILL_HOTKEYS (asserted).
void CharCliRequestAiMode(u32 agent, u32 mode);
void CharCliRequestAiTarget(u32 agent, u32 target);
void CharCliRequestAiTargetClear(u32 agent);
void CharCliRequestAiSkill(u32 agent, u32 hotKey);
// Game map.
u32 CharCliRequestAiFlag(u32 agent, const CharMapPosition &point);
u32 CharCliRequestAiFlagAll(const CharMapPosition &point);

// --- Heroes of the party --------------------------------------------------------------------
// Outpost, else the map kind. Hero ids come from the server's hero records:
// one outside 1..HEROES - 1 (adding) or 1..HEROES (removing; HEROES removes
// every hero) is logged and refused.
u32 CharCliRequestHeroAdd(u32 hero);
u32 CharCliRequestHeroRemove(u32 hero);
// The hero's own appearance again: disabled, its custom appearance
// cleared, removed from the party and message 93 {hero, 0}.
void CharCliMercenaryReset(u32 hero);
// The hero wears the current composite's appearance as appearance n:
// removed from the party and message 93 {hero, n + 1}.
void CharCliMercenarySetAppearance(u32 hero, u32 n);

// The observer's automatic camera: on, the server moves the observed focus
// to where the match's action is; off, it stops following (message 35).
void CharCliSetAutoCamera(u32 on);

// --- Plain requests -------------------------------------------------------------------------
void CharCliSend36(u32 agent, u32 value);
void CharCliSend37(u32 agent, u32 value);
// A callout of a target, skill or state.
void CharCliSendCallout(u32 kind, u32 agent);
void CharCliRequestSkillMonitor(u32 agent, u32 value);
void CharCliRequestWeaponSet(u32 agent, u32 a, u32 b);
// Game map and controlled; stops.
u32 CharCliSend45(u32 agent, u32 flag);
// Alive.
u32 CharCliSend47();
// Controlled.
u32 CharCliSend48(u32 value);
// A drawing on the compass of at most CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT knots.
void CharCliSendCompassDrawing(u32 value, u32 count, const CharMapKnot *knots);
// Game map.
u32 CharCliSend51(u32 value, u32 flag = 1);
// Controlled, and it carries something (CharCliAgentGetCarried).
u32 CharCliRequestDropCarried();
void CharCliSend54(u32 value);
// The controlled character uses the item, or is given it (55 {item}); a
// hero of the player is given it (56 {hero agent, item}).
void CharCliSend55(u32 item);
void CharCliSend56(u32 agent, u32 item);
void CharCliRequestWeaponSlot(u32 slot);
// Alive; stops.
u32 CharCliSend58(u32 agent);

// --- Guild (alive) ------------------------------------------------------------------------
u32 CharCliRequestGuildAddService(u32 selection, u32 record, u32 count, const u32 *items);
u32 CharCliRequestGuildAdjustFaction(u32 a, u32 b, u32 c);
u32 CharCliRequestGuildRegister(u32 value, const char16_t *name, const char16_t *tag);
u32 CharCliRequestGuildTabard(u32 record, const CharGuildTabard &tabard);

// --- Actions of the controlled character -----------------------------------------------------
// Alive; stops.
u32 CharCliSend64(u32 agent, u32 flag);
// Alive.
u32 CharCliSendDialogChoice(u32 choice);
u32 CharCliRequestSkillPlace(u32 value);
// Alive. Walks in `direction`, the movement vector being the direction
// times `scale`; the signs of `forward` and `side` give the facing code.
// When the record finds no way the character stops (and every agent is
// put back where the server has it when the character stands off the
// path map). With `send`, message 68 reports the position, vector and
// facing code.
u32 CharCliRequestMoveInDirection(const MathVec2 &direction, float scale, float forward, float side, u32 send);
// A point inside the map rectangle (x0 <= x < x1, y0 <= y < y1); alive.
// Walks there like a click and sends message 69.
u32 CharCliRequestMoveTo(const CharMapPosition &point);
// Alive; stops.
u32 CharCliSend70(u32 agent, u32 flag);
void CharCliSend72(u32 agent, u32 value);
void CharCliSend73(u32 agent);
void CharCliSend74(u32 value);
void CharCliSend75(u32 value);
// Uses the skill on `agent`'s hot key (below CHAR_SKILL_HOTKEYS,
// asserted): game map, else the map kind; alive; a skill on the hot key,
// else 0 with nothing sent; its recharge left, while it recharges; its
// chapter's bit, when the account lacks the chapter (the test maps allow
// every chapter). Marks the use pending and sends message 46 (attack
// skills) or 77.
u32 CharCliRequestUseSkill(u32 agent, u32 hotKey, u32 target, u32 flag);
// Controlled. The character's preference blob; one larger than message
// 76 holds is logged and refused.
u32 CharCliSendPrefBlob(u32 bytes, const void *data);
// Alive. Reports the controlled character's position unless it lies within
// 1.0 of the last report on both axes on the same plane; the agent then
// stops where it is.
u32 CharCliSendPosition();
// A point inside the map rectangle; alive.
u32 CharCliRequestMoveToPoint(const CharMapPosition &point);
// Alive; stops.
u32 CharCliSend80(u32 agent);

// --- Trade ---------------------------------------------------------------------------------
// A transaction: give and receive lists of at most CHAR_MAX_TRANSACT_ITEM_COUNT
// items with their quantities (null: none). Without a controlled character
// nothing is sent and the result is 0; with a dead one the result is
// nonzero. Give quantities that all match the items' current quantities
// are left out; with quantities it is message 84, else 81.
u32 CharCliRequestTransact(u32 service, u32 giveValue, u32 giveCount, const u32 *giveItems,
                           const u32 *giveQuantities, u32 receiveValue, u32 receiveCount, const u32 *receiveItems,
                           const u32 *receiveQuantities);
// Alive: a trader's quote ended, a quote asked.
u32 CharCliSend82(u32 value);
u32 CharCliSend83(u32 service, u32 flag, u32 giveValue, u32 giveCount, const u32 *giveItems, u32 receiveValue,
                  u32 receiveCount, const u32 *receiveItems);
// Alive.
u32 CharCliRequestAcctNameSet(u32 value, const char16_t *text);
// What the controlled character (86) or a hero of the player (87) wears in
// an equipment slot goes into a slot of the bag with that bag id.
void CharCliSend86(u32 equipSlot, u32 bagId, u32 slot);
void CharCliSend87(u32 agent, u32 equipSlot, u32 bagId, u32 slot);
// Alive; stops.
u32 CharCliSend88(u32 agent, u32 flag);
u32 CharCliSend89(u32 agent, u32 value);
// Alive.
u32 CharCliSend90(u32 value);
void CharCliSend92(u32 value);
void CharCliSend94(u32 a, u32 b);
void CharCliSend95(u32 value);
void CharCliSend96();
void CharCliSend97();
void CharCliSend98(u32 value);
void CharCliSend103(u32 a, u32 b);
// Vote below CHAR_VOTES (asserted).
void CharCliSendVote(const char16_t *text, u32 vote);

// --- Facing ----------------------------------------------------------------------------------
// Controlled and not dead, else nonzero: the direction to face.
u32 CharCliSetFacingDirection(const MathVec2 &direction);
// The direction the controlled character wants to face; (0, 0) without one.
void CharCliGetFacingDirection(MathVec2 *out);
// Controlled.
void CharCliSetAutoFace(u32 on);
// Rate in -1..1 (asserted); alive.
void CharCliTurn(float rate);
// Whether a value update named a source agent for the controlled character
// less than CHAR_SOURCE_RECENT_MS ago.
u32 CharCliControlledSourceIsRecent();
// Whether the server holds the controlled character in place.
u32 CharCliControlledIsHeld();
