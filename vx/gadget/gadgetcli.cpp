// The gadget client (see gadgetcli.h).
#include "vx/gadget/gadgetcli.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclichat.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"
#include "vx/mission/missionteam.h"
#include "vx/net/cli/gcgamedrop.h"

namespace {

// Counts the terminator: handlers overwrite the last unit with zero, which leaves at most 121
// units of text. It is also even, so the text takes 244 bytes and the words after it in MsgNotice
// stay aligned without padding.
constexpr u32 TEXT_CHARS = 122;
constexpr u32 TYPE_CHUNK = 16;

// The sequences of message 273, by number (14 and 15 are one sequence).
constexpr u32 PROP_SEQUENCES[GADGET_PROP_SEQUENCES] = {
    0,          0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0, 0x3176CDA7, 0x31D9039E,
    0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4, 0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342,
    0xB303D4B2, 0x8B83B5DE, 0x33DCAD77, 0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

// The message structs mirror the message buffer word for word, with the message id first, because
// DecodeGadgetMsg copies the bytes straight in. Reordering or resizing a field changes what is
// read. Here `a` becomes the type's model file id, and the low byte of `c` its scale.
struct MsgType {
    u32 id;
    u32 index;
    u32 a;
    u32 flags;
    u32 c;
    char16_t name[GADGET_NAME_CHARS];
};
struct MsgAgentText {
    u32 id;
    u32 agent;
    char16_t text[TEXT_CHARS];
};
struct MsgNotice {
    u32 id;
    u32 value;
    char16_t text[TEXT_CHARS];
    u32 value2;
    u32 value3;
};
struct MsgText {
    u32 id;
    char16_t text[TEXT_CHARS];
};
struct MsgAgentName {
    u32 id;
    u32 agent;
    char16_t name[GADGET_NAME_CHARS];
};

// Copies a fixed sizeof(T), however long the text inside is, so the message buffer must hold at
// least that much. Texts come out without a sure terminator; each handler sets one.
template <class T>
void DecodeGadgetMsg(const void *msg, T *out) {
    memcpy(out, msg, sizeof(*out));
}

// Word 0 is the message id, so the first argument is word 1. Narrower arguments are masked by the
// caller.
u32 GadgetWord(const void *msg, u32 n) {
    return static_cast<const u32 *>(msg)[n];
}

// For handlers that need the type table or the dialog text. A null result is already reported, so
// they just return.
GadgetCliContext *Context(u32 msgId) {
    GadgetCliContext *context = GadgetCliGetContext();
    if (!context)
        GcGameDrop(msgId, "Gadget message %u: No gadget context; dropped", msgId);
    return context;
}

// The record of a gadget agent, or null for any other agent.
GadgetRecord *RecordOf(u32 agent) {
    u32 def = 0;
    void *classData = nullptr;
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_GADGET)
        return nullptr;
    return static_cast<GadgetRecord *>(classData);
}

// Whether the gadget shows through a view that is there to drive.
bool HasView(const GadgetRecord *record) {
    return !(record->flags & GADGET_TYPE_NO_VIEW) && AvGadgetHasView(record->agent);
}

// The record leaves the context's list before it is deleted; otherwise ContextDestroy would delete
// it a second time. The name is the record's own copy and goes with it.
void FreeRecord(GadgetRecord *record) {
    if (GadgetCliContext *context = GadgetCliGetContext()) {
        for (u32 i = 0; i < context->records.Count(); ++i) {
            if (context->records[i] == record) {
                ArrayRemoveOrdered(context->records, i);
                break;
            }
        }
    }
    if (record->name)
        MemFree(record->name);
    delete record;
}

void OnGadgetNotify(const AgentNotification *notification) {
    GadgetRecord *record = static_cast<GadgetRecord *>(notification->targetClassData);
    if (!record)
        return;
    switch (notification->code) {
    // The view follows the agent's life: made on create and, on destroy, removed before the
    // record, whose agent number is still needed for that.
    case NOTIFY_CREATE:
        if (!(record->flags & GADGET_TYPE_NO_VIEW))
            AvCreateGadgetView(record->agent, record->type);
        break;
    case NOTIFY_DESTROY:
        if (!(record->flags & GADGET_TYPE_NO_VIEW) && AvGadgetHasView(record->agent))
            AvRemoveGadgetView(record->agent);
        FreeRecord(record);
        break;
    default:
        break;
    }
}

// The owner of every gadget agent: its record, with the view flags of its
// type. A type the server never announced is an empty one.
void GadgetFactory(u32 agent, u32 type, u32, AgentNotifyFunc *notifyFunc, void **classData, float *, u32 *) {
    // The type's flags are copied at this moment, so a type message that comes later does not
    // change gadgets that already exist. For a type beyond the table the flags stay zero, which
    // allows a view.
    GadgetCliContext *context = GadgetCliGetContext();
    GadgetRecord *record = new GadgetRecord();
    record->agent = agent;
    record->type = type;
    if (context && type < context->types.Count())
        record->flags = context->types[type].flags;
    else
        LogMsg(2, "Gadget agent %u: Type %u never announced; an empty type", agent, type);
    // Listed so that ContextDestroy can free records whose agents were never destroyed through a
    // notification.
    if (context)
        ArrayAdd(context->records, record);
    *notifyFunc = OnGadgetNotify;
    *classData = record;
}

// Agents of the second gadget definition have no owner here: their
// notifications go nowhere.
void NoneNotify(const AgentNotification *) {}

void NoneFactory(u32, u32, u32, AgentNotifyFunc *notifyFunc, void **classData, float *, u32 *) {
    *notifyFunc = NoneNotify;
    *classData = nullptr;
}

void *ContextCreate() {
    GadgetCliContext *context = new GadgetCliContext();
    context->types.m_chunk = TYPE_CHUNK;
    // Definitions can be registered only where an agent context is already present, so that one
    // has to be created first. Without it the gadget context still works as a plain type table.
    if (PropContextGetSlot(PROP_SLOT_AGENT)) {
        AgentRegisterDef(VX_AGENTDEF_GADGET, GadgetFactory);
        AgentRegisterDef(VX_AGENTDEF_GADGET_NONE, NoneFactory);
    }
    return context;
}

void ContextDestroy(void *record) {
    GadgetCliContext *context = static_cast<GadgetCliContext *>(record);
    if (!context)
        return;
    for (GadgetType &type : context->types)
        if (type.name)
            MemFree(type.name);
    // Deletes the records directly instead of through FreeRecord, which would take entries out of
    // the list while this loop walks it.
    for (GadgetRecord *gadget : context->records) {
        if (gadget->name)
            MemFree(gadget->name);
        delete gadget;
    }
    delete context;
}

// The constructor of the single static object hooks the gadget context into the property system,
// so nobody has to call a start function.
class CGadgetCliRegister {
public:
    CGadgetCliRegister() {
        PropRegisterCreate(PROP_SLOT_GADGET, ContextCreate);
        PropRegisterDestroy(PROP_SLOT_GADGET, ContextDestroy);
    }
};
CGadgetCliRegister s_register VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Grows the type table so that `index` is valid (new types empty).
void GrowTypes(GadgetCliContext *context, u32 index) {
    const u32 old = context->types.Count();
    if (index < old)
        return;
    ArraySetCount(context->types, index + 1);
    for (u32 i = old; i <= index; ++i)
        context->types[i] = {};
}

// Must come before GrowTypes: the index comes from the message and would otherwise set the size of
// the table.
bool TypeIndexOk(u32 msgId, u32 index) {
    if (index < GADGET_TYPES_MAX)
        return true;
    GcGameDrop(msgId, "Gadget message %u (type %u): Type index out of range; ignored", msgId, index);
    return false;
}

// The team colour's tint on a texture.
void TintTexture(HGrTexture texture, u32 colour) {
    const ConstColorAdjust *tint = ConstColorIdGetTint(colour);
    GrTextureAdjustColors(texture, tint->offset, tint->scale, tint->hue, tint->saturation, tint->lightness);
}

bool MapReady(u32 msgId) {
    if (MapIsCreated())
        return true;
    GcGameDrop(msgId, "Gadget message %u: No map; ignored", msgId);
    return false;
}

// Whether a name the server sends is fit for a name tag: coded text, or
// empty (no name).
bool NameIsCoded(const char16_t *name) {
    return !*name || TextValidateCoded(name);
}

} // namespace

GadgetCliContext *GadgetCliGetContext() {
    return static_cast<GadgetCliContext *>(PropContextGetSlot(PROP_SLOT_GADGET));
}

// Overwrites the numbers of a type on every call, but a null or empty name leaves an earlier name
// in place. The type keeps its own copy of the name, freed on the next change or in
// ContextDestroy.
bool GadgetCliSetType(u32 index, u32 modelFileId, u32 flags, u32 scale, const char16_t *name) {
    GadgetCliContext *context = GadgetCliGetContext();
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    if (index >= GADGET_TYPES_MAX)
        return false;
    GrowTypes(context, index);
    GadgetType &type = context->types[index];
    type.modelFileId = modelFileId;
    type.flags = flags;
    type.scale = scale;
    if (name && name[0]) {
        if (type.name)
            MemFree(type.name);
        type.name = StrDup(name);
    }
    return true;
}

// For callers sure of the index: one that no message has reached yet fails the assert.
// GadgetCliGetData is the lenient way in, by agent. The pointer does not outlast growth of the
// table.
const GadgetType *GadgetCliGetType(u32 index) {
    GadgetCliContext *context = GadgetCliGetContext();
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    if (index >= context->types.Count())
        AssertFail("index < m_count", __FILE__, __LINE__);
    return &context->types[index];
}

const GadgetType *GadgetCliGetData(u32 agent) {
    const GadgetRecord *record = RecordOf(agent);
    GadgetCliContext *context = GadgetCliGetContext();
    if (!record || !context)
        return nullptr;
    // A gadget whose type was never announced gets this shared empty type, so null is left to mean
    // "not a gadget" or "no context".
    static const GadgetType s_empty = {};
    return record->type < context->types.Count() ? &context->types[record->type] : &s_empty;
}

// The name sent for this one agent wins over the name of its type. The result is null for other
// agents and where neither name is set, and the string belongs to the record or type.
const char16_t *GadgetCliGetName(u32 agent) {
    const GadgetRecord *record = RecordOf(agent);
    if (!record)
        return nullptr;
    if (record->name)
        return record->name;
    const GadgetType *type = GadgetCliGetData(agent);
    return type ? type->name : nullptr;
}

u32 GadgetCliGetState(u32 agent) {
    const GadgetRecord *record = RecordOf(agent);
    return record ? record->state : 0;
}

// Also handed to the map as a callback by GadgetCliOnPropTeam, which does not check the token, so
// the team is checked here. With an emblem wanted and present, the emblem call takes the colour
// along and the plain tint is skipped.
void GadgetCliTeamColorProps(HGrTexture texture, u32 teamToken, u32 withEmblem) {
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsg(2, "GadgetCliTeamColorProps (team %u): Team not in the team table; no tint", teamToken);
        return;
    }
    const u32 party = MissionCliGetTeamPartyId(teamToken, 0);
    const u32 colour = MissionCliGetPartyTeamColor(party);
    const GuildEmblem *emblem = MissionCliGetPartyGuildEmblem(party);
    if (withEmblem && emblem) {
        CompositeSetEmblem(texture, 0, emblem, colour);
        return;
    }
    // Outside a game map the team has no colour: the texture stays as it is.
    if (colour)
        TintTexture(texture, colour);
}

// --- Handlers -----------------------------------------------------------------------------------

u32 GadgetCliOnType(const void *msg, void *) {
    // Every handler returns 1, also for a message it drops or ignores.
    if (!Context(266))
        return 1;
    MsgType m;
    DecodeGadgetMsg(msg, &m);
    if (!TypeIndexOk(m.id, m.index))
        return 1;
    // The copied array may be full, so the end is forced before the name is read as a string.
    m.name[GADGET_NAME_CHARS - 1] = 0;
    // The name goes into the gadget's name tag as coded text, which fails
    // on anything else: such a type keeps no name.
    const bool named = NameIsCoded(m.name);
    if (!named)
        LogMsg(2, "GadgetCliOnType (type %u): Name is not coded text", m.index);
    // Only the low byte of the last number is the scale: 0x164 gives 0x64, or 100.
    GadgetCliSetType(m.index, m.a, m.flags, m.c & 0xFF, named ? m.name : nullptr);
    return 1;
}

u32 GadgetCliOnTypeNoView(const void *msg, void *) {
    GadgetCliContext *context = Context(267);
    if (!context)
        return 1;
    const u32 index = GadgetWord(msg, 1);
    if (!TypeIndexOk(267, index))
        return 1;
    // The message may name a type not seen before, so the table grows first. The flags are
    // replaced as a whole; model, scale and name stay as they were. Gadgets already created keep
    // the flags they copied.
    GrowTypes(context, index);
    context->types[index].flags = GADGET_TYPE_NO_VIEW;
    return 1;
}

u32 GadgetCliOnSpeech(const void *msg, void *) {
    MsgAgentText m;
    DecodeGadgetMsg(msg, &m);
    m.text[TEXT_CHARS - 1] = 0;
    // Points into the local message, so a receiver must copy the text if it needs it after the
    // broadcast.
    UiGadgetText speech = {m.agent, m.text};
    FrameBroadcast(UI_MSG_GADGET_SPEECH, &speech, nullptr);
    return 1;
}

u32 GadgetCliOnNotice(const void *msg, void *) {
    MsgNotice m;
    DecodeGadgetMsg(msg, &m);
    m.text[TEXT_CHARS - 1] = 0;
    const CharNoticeRecord record = {m.value & 0xFF, m.text, m.value2, m.value3 & 0xFFFF};
    CharCliOnNotice(&record);
    return 1;
}

// A long dialog text arrives in pieces. Each is added without its terminator, and
// GadgetCliOnDialog closes the whole and shows it.
u32 GadgetCliOnDialogText(const void *msg, void *) {
    GadgetCliContext *context = Context(270);
    if (!context)
        return 1;
    MsgText m;
    DecodeGadgetMsg(msg, &m);
    m.text[TEXT_CHARS - 1] = 0;
    const u32 chars = StrLen(m.text);
    // One more unit for the terminator the dialog adds.
    if (context->dialogText.Count() + chars + 1 > GADGET_DIALOG_TEXT_MAX) {
        GcGameDrop(270, "Gadget message 270: Dialog text beyond %u units; dropped", GADGET_DIALOG_TEXT_MAX);
        // Too much text discards the pieces gathered so far too, so no cut-off text is shown. If a
        // dialog message follows directly, it opens without text.
        ArrayClear(context->dialogText);
        return 1;
    }
    ArrayAddRange(context->dialogText, m.text, chars);
    return 1;
}

u32 GadgetCliOnDialog(const void *msg, void *) {
    GadgetCliContext *context = Context(271);
    if (!context)
        return 1;
    const char16_t *text = nullptr;
    // The terminator is added before the data pointer is taken, as adding may move the array.
    // Without any pieces the dialog gets a null text.
    if (context->dialogText.Count()) {
        ArrayAdd(context->dialogText, u'\0');
        text = context->dialogText.m_data;
    }
    CharUiNpcInteract dialog = {1, GadgetWord(msg, 1), text};
    FrameBroadcast(UI_MSG_OPEN_NPC_INTERACT, &dialog, nullptr);
    // Cleared only after the broadcast, because the dialog's text pointer looks into this array.
    // The next dialog then starts empty.
    ArrayClear(context->dialogText);
    return 1;
}

u32 GadgetCliOnTrigger(const void *msg, void *) {
    GadgetRecord *record = RecordOf(GadgetWord(msg, 1));
    if (!record || (record->flags & GADGET_TYPE_NO_VIEW))
        return 1;
    if (AvGadgetHasView(record->agent))
        AvGadgetTrigger(record->agent);
    // A trigger ends the active state in the record even when no view exists to play it. The other
    // state bits stay.
    record->state &= ~GADGET_STATE_ACTIVE;
    return 1;
}

u32 GadgetCliOnPropSequence(const void *msg, void *) {
    const u32 prop = GadgetWord(msg, 1) & 0xFFFF;
    const u32 number = GadgetWord(msg, 2) & 0xFF;
    const u32 flags = GadgetWord(msg, 3);
    // The number indexes PROP_SEQUENCES, so it is checked before anything else is done with it.
    if (number >= GADGET_PROP_SEQUENCES) {
        GcGameDrop(273, "Gadget message 273 (sequence %u): No such sequence; ignored", number);
        return 1;
    }
    if (!MapReady(273))
        return 1;
    // Turns the message's two low bits into play flags: 1 gives 3, 2 gives 4, and both together
    // give 7. Higher bits are ignored.
    const u32 play = ((flags & 0x1) ? 3u : 0u) | ((flags & 0x2) ? 4u : 0u);
    MapPropsPlaySequence(prop, PROP_SEQUENCES[number], play);
    return 1;
}

u32 GadgetCliOnPropColour(const void *msg, void *) {
    const u32 prop = GadgetWord(msg, 1) & 0xFFFF;
    const u32 colour = GadgetWord(msg, 2) & 0xFF;
    if (!MapReady(274))
        return 1;
    // Colour 0 has no tint to look up and takes the other branch, which blits textures 1 and 2 of
    // the prop instead.
    if (colour) {
        const ConstColorAdjust *tint = ConstColorIdGetTint(colour);
        const float values[5] = {tint->offset, tint->scale, tint->hue, tint->saturation, tint->lightness};
        MapPropsSetModelEntry(prop, values);
    } else {
        MapPropsBlitTexture(prop, 1);
        MapPropsBlitTexture(prop, 2);
    }
    return 1;
}

u32 GadgetCliOnPropTeam(const void *msg, void *) {
    const u32 prop = GadgetWord(msg, 1) & 0xFFFF;
    const u32 token = GadgetWord(msg, 2);
    if (!MapReady(275))
        return 1;
    // Token 0 means no team and passes a null callback. For any other token the map gets
    // GadgetCliTeamColorProps to do the colouring.
    MapPropsSetEntry2(prop, token, token ? GadgetCliTeamColorProps : nullptr);
    return 1;
}

u32 GadgetCliOnPropBlock(const void *msg, void *) {
    const u32 prop = GadgetWord(msg, 1) & 0xFFFF;
    const u32 blocked = GadgetWord(msg, 2);
    const u32 changed = GadgetWord(msg, 3);
    if (!changed || !MapReady(276))
        return 1;
    // `changed` tells which layers the message speaks about and `blocked` their new state. With
    // changed 3 and blocked 1, layer 0 is disabled for paths, layer 1 enabled, and the other 30
    // are left alone.
    for (u32 layer = 0; layer < 32; ++layer) {
        const u32 bit = 1u << layer;
        if (!(changed & bit))
            continue;
        const bool isBlocked = blocked & bit;
        MapPathSetPropEnabled(prop, layer, isBlocked ? 0 : 1);
        MapSightSetPropState(prop, isBlocked ? 2 : 1);
    }
    return 1;
}

// The value is not kept in the record, so it has no effect on a gadget without a view.
u32 GadgetCliOnValue(const void *msg, void *) {
    GadgetRecord *record = RecordOf(GadgetWord(msg, 1));
    if (record && HasView(record))
        AvGadgetSetValue(record->agent, GadgetWord(msg, 2) & 0xFF);
    return 1;
}

u32 GadgetCliOnName(const void *msg, void *) {
    MsgAgentName m;
    DecodeGadgetMsg(msg, &m);
    GadgetRecord *record = RecordOf(m.agent);
    m.name[GADGET_NAME_CHARS - 1] = 0;
    // An empty name is ignored and does not clear the earlier one.
    if (!record || !m.name[0])
        return 1;
    if (!NameIsCoded(m.name)) {
        LogMsg(2, "GadgetCliOnName (agent %u): Name is not coded text", m.agent);
        return 1;
    }
    // The new text is known to be good by now, so a bad name never costs the gadget its old one.
    if (record->name)
        MemFree(record->name);
    record->name = StrDup(m.name);
    return 1;
}

u32 GadgetCliOnTeam(const void *msg, void *) {
    const u32 agent = GadgetWord(msg, 1);
    const u32 token = GadgetWord(msg, 2);
    GadgetRecord *record = RecordOf(agent);
    if (!record)
        return 1;
    // Checked before the view is asked for the colour, and a bad token is reported even for a
    // gadget without a view.
    if (!MissionCliValidateTeam(token)) {
        GcGameDrop(279, "Gadget message 279 (agent %u, team %u): Team not in the team table; ignored", agent, token);
        return 1;
    }
    if (HasView(record))
        AvGadgetSetTeamColor(agent, token);
    return 1;
}

u32 GadgetCliOnState(const void *msg, void *) {
    GadgetRecord *record = RecordOf(GadgetWord(msg, 1));
    if (!record)
        return 1;
    const u32 state = GadgetWord(msg, 2);
    // Read before the new state is stored, to find out below which bits changed.
    const u32 previous = record->state;
    // Stored before the view test, so GadgetCliGetState is right for gadgets without a view too.
    record->state = state;
    if (!HasView(record))
        return 1;
    if (state & GADGET_STATE_ACTIVE)
        AvGadgetSetActive(record->agent, state);
    else
        AvGadgetSetInactive(record->agent, state);
    // The XOR leaves only bits that differ, so the view hears of the flag when it flips and not
    // when the same state is sent again. The active state has no such test and is passed on each
    // time.
    if ((state ^ previous) & GADGET_STATE_FLAG)
        AvGadgetSetFlag(record->agent, (state & GADGET_STATE_FLAG) ? 1 : 0);
    return 1;
}
