// Attribute state: for every agent whose attributes the server reports (the
// controlled character, its heroes, others the player inspects), the rank of
// each attribute, the points still to spend and the player's own changes
// that the server has not confirmed yet. A raise or a lower shows at once and
// goes to the server under a sequence number; the change stays pending until
// the server confirms that number, and the server's own updates carry the
// result. Each state also keeps the sorted list of attributes the attribute
// window shows, derived from the agent's professions and the chapters the
// account may use.
//
// The states are one member of the character context, sorted by agent id.
// A server message that contradicts what the client holds (a confirmation
// out of order or with nothing pending, a second create, a base rank above
// CHAR_ATTRIB_LEVEL_MAX, an attribute id from CHAR_ATTRIBS on, points or
// ranks for an agent without a state) is logged at severity 2 and changes
// nothing; a whole list with one such rank or id is refused whole. A
// confirmation or a profession change for an agent without a state is the
// ordinary case (the agent left, or its attributes come later) and does
// nothing. The interface's own calls must name an agent that has a state
// and an attribute below CHAR_ATTRIBS (asserted).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/const/const.h"

// UI messages of the attribute window (payloads below).
enum : u32 {
    UI_MSG_ATTRIB_REMOVED = 0x1000002D,      // CharUiAttribValue: the attribute left the list
    UI_MSG_ATTRIB_POINTS_AVAIL = 0x1000002E, // CharUiAttribValue: the available points
    UI_MSG_ATTRIB_POINTS_TOTAL = 0x1000002F, // CharUiAttribValue: the total points
    UI_MSG_ATTRIB_CHANGED = 0x10000030,      // CharUiAttribChanged
};

// The most attributes one assignment request carries.
constexpr u32 CHAR_ATTRIB_REQUEST_MAX = 16;

// One attribute of an agent. `baseValue` is the rank bought with points
// (0..12 as the server sends it; a pending raise on top of the server's rank
// may show one more until it is confirmed); `value` the rank shown with
// bonuses, moved together with the base rank by pending changes. `refund`
// is what lowering one rank gives back, `cost` what raising one rank takes,
// -1 when the attribute cannot be raised.
struct AttribEntry {
    u32 attribute;
    i32 baseValue;
    i32 value;
    i32 refund;
    i32 cost;
};

// A change the player made and the server has not confirmed.
struct AttribMod {
    u32 sequence;
    u32 attribute;
    i32 baseDelta;   // +1 or -1
    i32 pointsDelta; // minus the cost, or plus the refund
};

// The attribute state of one agent. The arrays belong to the record and are
// freed when the agent is forgotten.
struct AttribState {
    u32 agent;
    AttribEntry attrib[CHAR_ATTRIBS]; // by attribute id
    CArray<AttribMod> mods;           // oldest first
    CArray<u32> freeSequences;        // given back, reused last first
    u32 nextSequence;
    CArray<u32> list;                 // attribute ids shown, ascending
    i32 attribPointsAvail;            // never negative
    u32 pointsTotal;
};

struct CharUiAttribValue {
    u32 agent;
    u32 value; // the attribute, or the points
};
struct CharUiAttribChanged {
    u32 agent;
    const AttribEntry *entry;
};

// --- Requests of the interface ---------------------------------------------------------
// Raise by one rank: takes the cost from the available points, shows the
// new rank and sends message 16. Nothing happens at the top rank, without
// enough points, or for an attribute the professions do not allow.
void CharAttribIncrease(u32 agent, u32 attribute);
// Lower by one rank: gives back the refund and sends message 14. Nothing
// happens at rank 0.
void CharAttribDecrease(u32 agent, u32 attribute);
// Sends the player's assignment of ranks (message 17, at most
// CHAR_ATTRIB_REQUEST_MAX pairs).
void CharAttribRequestSet(u32 agent, u32 count, const u32 *attributes, const u32 *ranks);

// --- Readers -------------------------------------------------------------------------------
// The entry of an attribute below CHAR_ATTRIBS.
const AttribEntry *CharAttribGet(u32 agent, u32 attribute);
// The entry of the next attribute of the agent's list from *cursor (0
// starts), advancing the cursor; null at the end.
const AttribEntry *CharAttribEnum(u32 agent, u32 *cursor);
u32 CharAttribGetPointsAvail(u32 agent);
u32 CharAttribGetPointsTotal(u32 agent);
// Whether the server described the agent's attributes (the readers above
// need it).
bool CharAttribHasState(u32 agent);

// --- Entry points of the server's messages ----------------------------------------------
// 55: the server confirms the oldest pending change, which is undone (the
// server's updates carry its result) and gives its sequence number back.
// Ignored for an agent without a state.
void CharAttribOnAck(u32 agent, u32 sequence);
// 56: a new state with its two point counts.
void CharAttribOnCreate(u32 agent, u32 available, u32 total);
// 57: the available points; pending changes count on top of them.
void CharAttribOnPointsAvail(u32 agent, u32 available);
// 58: the total points.
void CharAttribOnPointsTotal(u32 agent, u32 total);
// 59: the whole list: `count` attributes with their base ranks and values.
// Pending changes are dropped.
void CharAttribOnList(u32 agent, u32 count, const u32 *attributes, const u32 *bases, const u32 *values);
// 60: one attribute's base rank and value.
void CharAttribOnSet(u32 agent, u32 attribute, u32 base, u32 value);
// 184, after the agent's professions changed: the list follows them.
// Nothing for an agent without a state (the professions come first).
void CharAttribOnProfessions(u32 agent);
// 249: the agent is forgotten.
void CharAttribRemoveAgent(u32 agent);

// Frees every state (leaving a game, or the context going).
void CharAttribClearAll(CArray<AttribState> *states);

// --- Accessors of the character client ---------------------------------------------------
const AttribEntry *CharCliAttribEnum(u32 agent, u32 *cursor);
const AttribEntry *CharCliGetAttribute(u32 agent, u32 attribute);
u32 CharCliGetAttribPointsAvail(u32 agent);
u32 CharCliGetAttribPointsTotal(u32 agent);
void CharCliAttribIncrease(u32 agent, u32 attribute);
void CharCliAttribDecrease(u32 agent, u32 attribute);
void CharCliAttribRequestSet(u32 agent, u32 count, const u32 *attributes, const u32 *ranks);
