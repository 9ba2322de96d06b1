// The gadget client: the world's objects that are neither characters nor
// items (doors, chests, levers, banners), agents of definition
// VX_AGENTDEF_GADGET. The game server announces gadget types (266, 267) by
// index; every gadget agent it creates names its type, and the client keeps
// one record per gadget agent (its type, state and name) and shows it
// through a gadget view unless its type says it has none. The server's
// gadget commands go to the gadget's view, to the props of the map and to
// the interface; team props take the colour and emblem of their team from
// the mission client's team table.
//
// Server data the client cannot use is logged once per message id and
// ignored: a type index of GADGET_TYPES_MAX or more, a dialog text that grows
// past GADGET_DIALOG_TEXT_MAX units (the text is dropped whole), a team
// token the team table does not know (no tint). A gadget whose type was
// never announced gets an empty type (logged). Commands for agents that are
// not gadgets are ignored.
//
// Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

constexpr u32 VX_AGENTDEF_GADGET = 2;
// Agents of this definition have no owner on the client.
constexpr u32 VX_AGENTDEF_GADGET_NONE = 3;

constexpr u32 GADGET_TYPES_MAX = 4096;
constexpr u32 GADGET_DIALOG_TEXT_MAX = 4096;
constexpr u32 GADGET_NAME_CHARS = 32;
// The sequences message 273 can play on a prop, by number.
constexpr u32 GADGET_PROP_SEQUENCES = 26;

// View flags of a gadget type.
constexpr u32 GADGET_TYPE_NO_VIEW = 0x1;
// State bits of a gadget.
enum : u32 {
    GADGET_STATE_ACTIVE = 0x1,
    GADGET_STATE_FLAG = 0x20,
};

// UI messages of the gadget client: a gadget's words; its notices and
// dialogs go as the character client's (UI_MSG_NOTICE through
// CharCliOnNotice, UI_MSG_OPEN_NPC_INTERACT with the dialog text or null).
enum : u32 {
    UI_MSG_GADGET_SPEECH = 0x100000A2, // UiGadgetText
};

struct UiGadgetText {
    u32 agent;
    const char16_t *text;
};

// A gadget type: its model file, its view flags (GADGET_TYPE_NO_VIEW; bits
// 0x2 and 0x4 make the gadget selectable), its scale in percent and its
// name (null without one).
struct GadgetType {
    u32 modelFileId;
    u32 flags;
    u32 scale;
    char16_t *name;
};

// The record of a gadget agent.
struct GadgetRecord {
    u32 agent;
    u32 flags; // its type's view flags when it was created
    u32 type;
    u32 state;
    char16_t *name; // overrides its type's; null without one
};

struct GadgetCliContext {
    CArray<GadgetType> types;
    CArray<char16_t> dialogText;
    // Every gadget agent's record: those whose agents go without a
    // notification (with the agent context) go with this context.
    CArray<GadgetRecord *> records;
};

// The current context's record (slot PROP_SLOT_GADGET); null without one.
GadgetCliContext *GadgetCliGetContext();

// Sets a type as message 266 does (growing the table with empty types); a
// null or empty name keeps the type's name. False (nothing changed) for an
// index of GADGET_TYPES_MAX or more.
bool GadgetCliSetType(u32 index, u32 modelFileId, u32 flags, u32 scale, const char16_t *name);
// The type of an index; asserts that it was announced.
const GadgetType *GadgetCliGetType(u32 index);
// The type row of a gadget agent; null when the agent is no gadget.
const GadgetType *GadgetCliGetData(u32 agent);
// The gadget's own name, else its type's; null when it has none or the
// agent is no gadget.
const char16_t *GadgetCliGetName(u32 agent);
// The state the server last gave a gadget agent, 0 for other agents.
u32 GadgetCliGetState(u32 agent);
// The props' painter of a team's colour (and guild emblem with
// `withEmblem`); a token the team table does not know leaves the texture as
// it is.
void GadgetCliTeamColorProps(HGrTexture texture, u32 teamToken, u32 withEmblem);

// --- Handlers of the receive rows ------------------------------------------------------------
u32 GadgetCliOnType(const void *msg, void *);
u32 GadgetCliOnTypeNoView(const void *msg, void *);
u32 GadgetCliOnSpeech(const void *msg, void *);
u32 GadgetCliOnNotice(const void *msg, void *);
u32 GadgetCliOnDialogText(const void *msg, void *);
u32 GadgetCliOnDialog(const void *msg, void *);
u32 GadgetCliOnTrigger(const void *msg, void *);
u32 GadgetCliOnPropSequence(const void *msg, void *);
u32 GadgetCliOnPropColour(const void *msg, void *);
u32 GadgetCliOnPropTeam(const void *msg, void *);
u32 GadgetCliOnPropBlock(const void *msg, void *);
u32 GadgetCliOnValue(const void *msg, void *);
u32 GadgetCliOnName(const void *msg, void *);
u32 GadgetCliOnTeam(const void *msg, void *);
u32 GadgetCliOnState(const void *msg, void *);
