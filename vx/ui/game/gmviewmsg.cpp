// The game view's UI messages (see gmviewmsg.h).
#include "vx/ui/game/gmviewmsg.h"

#include <cmath>
#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/frameform.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/text.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/chat/chatlog.h"
#include "vx/cinematic/cli/cineplay.h"
#include "vx/comm/commcli.h"
#include "vx/friend/friend.h"
#include "vx/const/const.h"
#include "vx/guild/guildcli.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemrequest.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/net/cli/gclogin.h"
#include "vx/mission/missiondisplay.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/controls/uictldistrict.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/ui.h"
#include "vx/ui/uierror.h"
#include "vx/ui/game/atfloat.h"
#include "vx/ui/game/atmonolog.h"
#include "vx/ui/game/atbase.h"
#include "vx/ui/game/atname.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmlabel.h"
#include "vx/ui/game/gmnotifytext.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmhint.h"
#include "vx/ui/game/gmunlockblurb.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/hud/gmviewmsg_standin.h"
#include "vx/ui/game/gmwalk.h"
#include "vx/ui/game/hud/hud_standin.h"
#include "vx/ui/game/inventory/gmitem.h"
#include "vx/ui/game/inventory/vninventory_standin.h"
#include "vx/ui/game/skill/gmskill_standin.h"
#include "vx/ui/game/window/gmherocommander.h"
#include "vx/ui/game/window/agentdialogue.h"
#include "vx/ui/game/window/person.h"
#include "vx/ui/uiicon.h"
#include "vx/ui/uiplacement.h"
#include "vx/ui/uistandin.h"

namespace {

// The messages the view takes while it exists (a few only so that they end
// with it: it does nothing with them).
constexpr u32 s_subscribed[] = {
    0x10000001, 0x10000007, 0x10000008, 0x10000009, 0x1000000c, 0x1000000d, 0x1000000e, 0x1000000f, 0x10000010,
    0x10000011, 0x10000012, 0x10000017, 0x10000018, 0x10000019, 0x1000001a, 0x1000001b, 0x1000001f, 0x10000020,
    0x10000021, 0x10000022, 0x10000028, 0x10000029, 0x1000002d, 0x10000030, 0x10000034, 0x10000038, 0x1000003a,
    0x10000040, 0x10000041, 0x10000042, 0x10000043, 0x10000044, 0x10000045, 0x10000048, 0x1000004f, 0x10000052,
    0x10000055, 0x10000057, 0x10000066, 0x1000006d, 0x1000006e, 0x1000006f, 0x10000070, 0x10000071, 0x10000072,
    0x10000073, 0x10000075, 0x10000079, 0x1000007e, 0x1000007f, 0x10000081, 0x10000083, 0x10000089, 0x1000008a,
    0x1000008b, 0x1000008c, 0x10000090, 0x10000091, 0x10000092, 0x10000097, 0x100000a0, 0x100000a2, 0x100000a3,
    0x100000a4, 0x100000b1, 0x100000b2, 0x100000b3, 0x100000bc, 0x100000be, 0x100000c0, 0x100000c1, 0x100000c3,
    0x100000c9, 0x100000ca, 0x100000d3, 0x100000d8, 0x100000df, 0x100000e0, 0x100000e1, 0x100000ef, 0x100000f2,
    0x100000f4, 0x100000f7, 0x100000fb, 0x100000fc, 0x100000fd, 0x100000fe, 0x100000ff, 0x10000100, 0x10000101,
    0x10000104, 0x10000105, 0x10000106, 0x10000107, 0x10000108, 0x1000010a, 0x10000116, 0x10000117, 0x1000011c,
    0x1000011d, 0x10000121, 0x10000128, 0x1000012b, 0x1000012d, 0x1000012e, 0x10000135, 0x10000138, 0x1000013f,
    0x10000141, 0x10000144, 0x10000145, 0x10000146, 0x10000149, 0x10000150, 0x10000151, 0x10000152, 0x10000153,
    0x10000154, 0x10000158, 0x10000160, 0x10000169, 0x1000016a, 0x1000016b, 0x10000185, 0x10000187, 0x1000018d,
    0x10000190, 0x10000191, 0x10000192, 0x10000193, 0x10000196, 0x10000197, 0x10000198, 0x10000199, 0x1000019b,
    0x1000019d, 0x1000019e, 0x1000019f, 0x100001a0, 0x100001a1, 0x100001a3, 0x100001a8, 0x100001aa, 0x100001ad,
    0x100001af, 0x100001b4, 0x100001b5, 0x100001b6, 0x100001b7, 0x100001b8, 0x100001b9,
};

// An agent's monologue as the character client raises it.
struct MonologueMsg {
    u32 agent;
    const char16_t *text;
};

// Texts the view posts.
constexpr u32 TEXT_FEATURE_UNLOCKED = 1728;
constexpr u32 TEXT_HERO_MODE = 1643;
constexpr u32 TEXT_HERO_MODE_FIRST = 56359; // the three modes' names follow
constexpr u32 TEXT_AGENT_UNKNOWN = 3;
constexpr u32 TEXT_PLAIN = 8; // {the string}
constexpr u32 HERO_MODES = 3;

// Text parameter types of the text builders: a number, a plain string and a
// coded text.
constexpr u32 PARAM_NUMBER = 1;
constexpr u32 PARAM_STRING = 7;
constexpr u32 PARAM_CODED = 10;

// Chat channels the view's speech bubbles come from.
constexpr u32 CHANNEL_ALL = 1;
constexpr u32 CHANNEL_TEAM = 3;
constexpr u32 CHANNEL_EMOTE = 11;
constexpr u32 CHANNEL_ERROR = 7;

// Game maps with this flag show no chat speech over heads.
constexpr u32 MAP_FLAG_NO_CHAT_BUBBLES = 0x40000;
constexpr u32 SPEECH_MAP_KIND_GAME = 1;

// Layers and styles of the view's children.
constexpr i32 LAYER_TEXTS = -7;
constexpr u32 STYLE_NAME = 256;
constexpr u32 STYLE_PROMOTION_CENTRED = 816;
constexpr u32 STYLE_PROMOTION = 800;
constexpr float PROMOTION_W = 350.0f, PROMOTION_H = 128.0f;
constexpr float PROMOTION_LEFT = 25.0f, PROMOTION_BOTTOM_GAP = 70.0f;
constexpr float PROMOTION_FADE_SECONDS = 0.5f;

// Salvage: data flags that make an item no plain material salvage, that let
// it be salvaged all the same, that ask for a confirmation, and a rare
// item's; the kit that salvages for upgrades; the texts.
constexpr u32 SALVAGE_FLAGS_NOT_PLAIN = 0x1100;
constexpr u32 SALVAGE_FLAGS_SPECIAL = 0x4110000;
constexpr u32 SALVAGE_FLAGS_CONFIRM = 0x420000;
constexpr u32 SALVAGE_FLAG_RARE = 0x800000;
constexpr u32 SALVAGE_TOOL_EXPERT = 3;
constexpr u32 TEXT_CANNOT_SALVAGE = 2516;
constexpr u32 TEXT_SALVAGE_CONFIRM = 31618;
constexpr u32 TEXT_SALVAGE_RARE = 44178;

// The player's flag preferences the view hands on.
constexpr u32 SWITCH_SKILL_NUMBER_SOURCE = 17;
constexpr u32 SWITCH_CLICK_ACTION = 21;
constexpr u32 SWITCH_INVERT_Y = 22;
constexpr u32 SWITCH_CLICK_MOVE = 23;
constexpr u32 SWITCH_DOUBLE_TAP = 66;
constexpr u32 SWITCH_NAMES_ALLIES = 89;
constexpr u32 SWITCH_NAMES_FOES = 90;
constexpr u32 SWITCH_AUTO_TARGET_COMBAT = 57;
constexpr u32 SWITCH_AUTO_TARGET_OTHER = 58;

// Party icons: none in this world, in maps of these types or with these
// flags; a party state of 1 shows in the plain colour, others in this one.
constexpr u32 PARTY_ICON_NO_WORLD = 1;
constexpr u32 PARTY_ICON_NO_MAP_TYPE[] = {13, 19};
constexpr u32 PARTY_ICON_NO_MAP_FLAGS = 0x80010;
constexpr u32 PARTY_ICON_COLOUR = 0xff00ffff;
constexpr u32 PARTY_ICON_COLOUR_SINGLE = 0xffffffff;
constexpr u32 STYLE_PARTY_ICON = 256;
// The agent views that may be a party's leader at entry: players' characters
// (only those when observing).
constexpr u32 PARTY_ICON_AGENTS = 0x2000100;
constexpr u32 PARTY_ICON_AGENTS_OBSERVING = 0x100;

// The hero reminders: unspent attribute points (above this many, and more
// than half the total) with the key that opens the attributes; the hero of
// this number on maps with this flag gets a line of its own.
constexpr u32 REMIND_ATTRIBUTES_MIN = 9;
constexpr u32 KEY_COMMAND_ATTRIBUTES = 143;
constexpr u32 TEXT_REMIND_ATTRIBUTES = 56362;
constexpr u32 HERO_WITH_NOTICE = 16;
// At entry on game maps: a hero without skills on its bar, or without a
// weapon, is named with the key of the window that gives it one.
constexpr u32 TEXT_REMIND_SKILLS = 56560;
constexpr u32 TEXT_REMIND_WEAPON = 56561;
constexpr u32 KEY_COMMAND_SKILLS = 143;
constexpr u32 KEY_COMMAND_INVENTORY = 139;
constexpr u32 HERO_WEAPON_SLOT = 0;
constexpr u32 MAP_FLAG_HERO_NOTICE = 0x40000;
constexpr u32 TEXT_HERO_NOTICE = 82876;
constexpr u32 TEXT_HERO_NOTICE_PARAM = 82779;

// The credits: the roll's layer; the window's style, its dialog style, its
// place and least size.
constexpr i32 LAYER_CREDITS_ROLL = -4;
constexpr u32 STYLE_CREDITS_ROLL = 128;
constexpr u32 STYLE_CREDITS_WINDOW = 0x1020;
constexpr u32 DIALOG_STYLE_CREDITS = 89;
constexpr float CREDITS_X = 362.0f, CREDITS_Y = 234.0f, CREDITS_SIZE = 300.0f;

// The deck builder never opens on maps with this flag nor on this map.
constexpr u32 MAP_FLAG_NO_DECK_BUILDER = 0x40000;
constexpr u32 MAP_NO_DECK_BUILDER = 212;

// Outposts with this flag hide the party window while the party's battle
// is offered.
constexpr u32 MAP_FLAG_PARTY_BATTLE_HIDES_PARTY = 0x80000;
// The redirect panel's layer.
constexpr i32 LAYER_REDIRECT = 2;

// A guild's invitation by its kind: to join (the guild's name), or from a
// character to ally or join (the character's and the guild's names).
constexpr u32 TEXT_GUILD_INVITED[] = {32919, 1844, 32920};
// The first item the player picks up in the first world shows in the
// inventory (unless of these data types); the preference that asks for it
// is spent either way.
constexpr u32 SWITCH_SHOW_FIRST_PICKUP = 48;
constexpr u32 FIRST_PICKUP_WORLD = 1;
constexpr u32 FIRST_PICKUP_NOT_TYPES[] = {6, 20};
constexpr u32 INVENTORY_MSG_SHOW_ITEM = 72;
// A challenge's name in the notice line.
constexpr u32 TEXT_CHALLENGE_NAMED = 1735;
// Another party asks to join the own party's search listing.
constexpr u32 TEXT_PARTY_SEARCH_REQUEST = 57793;

// The controlled character's death greys the world.
constexpr float DEATH_GREY_SECONDS = 4.0f;
constexpr float DEATH_SATURATION = 0.4f;
constexpr u8 BLACK[3] = {0, 0, 0};

// Destroys a window when it is up.
void DestroyIfUp(FrameId frame) {
    if (frame)
        FrameDestroy(frame);
}

// Whether the player hid a queue of the HUD (its window preference).
bool HiddenByPlayer(i32 code) {
    return (GmViewGetHideBits(code) & (1u << GMVIEW_SHOW_PREFERENCE)) != 0;
}

void MakeText(FrameId view, i32 base, u32 agent, u32 style, FrameProc proc, void *record) {
    i32 code;
    if (!AtChildCode(base, agent, &code))
        return;
    const FrameId text = FrameCreate(view, style, code, proc, record, nullptr);
    // A name takes the layer its agent's view chose (a highlighted name
    // over a selected one over the rest); the other texts share one.
    if (text && base != AT_CODE_NAME)
        FrameSetLayer(text, LAYER_TEXTS);
}

void RemoveTexts(FrameId view, i32 base, u32 agent) {
    i32 code;
    if (AtChildCode(base, agent, &code))
        GmViewRemoveChildren(view, code);
}

// Chat speech over an agent, unless the map shows none.
bool MapShowsChatSpeech() {
    return !(MissionCliGetMap() == SPEECH_MAP_KIND_GAME && (MissionCliGetMapFlags() & MAP_FLAG_NO_CHAT_BUBBLES));
}

// The agent-view payloads that are the agent id itself.
u32 AgentOf(const void *msg) {
    return (u32)(uintptr_t)msg;
}

void OnFeature(const AccountUiFeature &feature) {
    if (feature.feature >= ACCOUNT_FEATURES) {
        LogMsg(2, "Game view: account feature %u is beyond the known features; ignored", feature.feature);
        return;
    }
    if (!feature.total)
        return;
    const u32 name = ConstAccountFeatureGetName(feature.feature);
    CommCliPostMessage(CHAT_CHANNEL_INFO, TextEncodeIdParams(TEXT_FEATURE_UNLOCKED, PARAM_NUMBER, feature.total,
                                                             PARAM_CODED, TextEncodeId(name), 0));
}

// The name of a key command's first key, or of the command's number when no
// key is bound to it.
const char16_t *KeyNameOf(u32 command) {
    u32 enumIndex = 0, osKey = 0;
    return ConstKeyGetName(FrameEnumOsKey(command, &enumIndex, &osKey) ? osKey : command);
}

// An agent's name for the chat, the unknown agent's text when it has none.
const char16_t *AgentNameText(u32 agent) {
    const char16_t *name = AvIsStarted() && AvValidate(agent) ? CharCliGetName(agent) : nullptr;
    return name ? name : TextEncodeId(TEXT_AGENT_UNKNOWN);
}

// The hero with the notice has its line on maps with the flag.
void PostHeroNotice(u32 hero) {
    if (hero == HERO_WITH_NOTICE && (MissionCliGetMapFlags() & MAP_FLAG_HERO_NOTICE))
        CommCliPostMessage(CHAT_CHANNEL_INFO, TextEncodeIdParams(TEXT_HERO_NOTICE, PARAM_CODED,
                                                                 TextEncodeId(TEXT_HERO_NOTICE_PARAM), 0));
}

// A reminder in the hero's name with the key that opens what it needs.
void RemindHero(u32 agent, u32 text, u32 keyCommand) {
    const char16_t *remind = TextEncodeIdParams(text, PARAM_STRING, KeyNameOf(keyCommand), 0);
    CommCliPostMessage(CHANNEL_EMOTE,
                       TextEncodeIdParams(TEXT_HERO_MODE, PARAM_CODED, AgentNameText(agent), PARAM_CODED, remind, 0));
}

void OnHeroActivated(const CharHeroActive &hero) {
    GmViewRemindHeroAttributes(hero.agent);
    PostHeroNotice(hero.hero);
}

void OnHeroMode(const CharHeroActive &hero) {
    if (hero.aiMode >= HERO_MODES) {
        LogMsg(2, "Game view: hero %u reports behaviour %u, which the client does not know; ignored", hero.hero,
               hero.aiMode);
        return;
    }
    CommCliPostMessage(CHANNEL_EMOTE, TextEncodeIdParams(TEXT_HERO_MODE, PARAM_CODED, AgentNameText(hero.agent),
                                                         PARAM_CODED, TextEncodeId(TEXT_HERO_MODE_FIRST + hero.aiMode),
                                                         0));
}

// The code of the last dialogue box queued.
u32 s_dialogueCode;

// The queued frames of a HUD queue that wait to be shown.
u32 QueueWaiting(FrameId queue, FrameId *oldest) {
    u32 waiting = 0, oldestOrder = 0;
    *oldest = 0;
    for (FrameId child = FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, child)) {
        const u32 order = (u32)FrameGetUserData(child);
        if (order == FRAMEQUEUE_NOT_QUEUED || FrameIsShown(child))
            continue;
        ++waiting;
        if (!*oldest || order < oldestOrder) {
            *oldest = child;
            oldestOrder = order;
        }
    }
    return waiting;
}

// Puts a frame into a HUD queue; a queue that holds GMVIEW_QUEUE_WAITING_MAX
// waiting frames first drops the oldest of them, so that a flood of notices
// from the server cannot pile up without end.
FrameId EnqueueCapped(FrameId queue, u32 styles, i32 code, FrameProc proc, void *createParam) {
    FrameId oldest = 0;
    if (QueueWaiting(queue, &oldest) >= GMVIEW_QUEUE_WAITING_MAX && oldest) {
        LOG_MSG_ONCE(2, "Game view: HUD queue %d holds %u waiting frames; the oldest goes", FrameGetControlCode(queue),
                     GMVIEW_QUEUE_WAITING_MAX);
        FrameDestroy(oldest);
    }
    UiPlacementAdd add = {styles, code, proc, createParam};
    FrameId item = 0;
    FrameSendMessage(queue, FRAMEQUEUE_MSG_ENQUEUE, &add, &item);
    return item;
}

// A hint from the server or the client joins the hint queue under its id
// unless one with that id is there. Its id is the queue's child code, so
// ids beyond the codes' range are refused.
void OnHintAdd(FrameId view, const UiMsgHint *hint) {
    if (!hint) {
        LOG_MSG_ONCE(2, "Game view: a hint without its record; ignored");
        return;
    }
    if (hint->hintId > GMVIEW_HINT_ID_MAX) {
        LOG_MSG_ONCE(2, "Game view: hint id %#x is beyond the hint ids; ignored", hint->hintId);
        return;
    }
    const FrameId hints = FrameGetChild(view, CONTROL_GMVIEW_HINT);
    if (!hints || HiddenByPlayer(CONTROL_GMVIEW_HINT))
        return;
    FrameId queued = 0;
    FrameSendMessage(hints, FRAMEQUEUE_MSG_GET_ITEM, (void *)(unsigned_ptr)hint->hintId, &queued);
    if (!queued)
        EnqueueCapped(hints, 0, (i32)hint->hintId, GmHintProc, (void *)hint);
}

// A hint withdrawn: a waiting one goes, a shown one fades out.
void OnHintRemove(FrameId view, const u32 *hintId) {
    if (!hintId) {
        LOG_MSG_ONCE(2, "Game view: a hint removal without its id; ignored");
        return;
    }
    const FrameId hints = FrameGetChild(view, CONTROL_GMVIEW_HINT);
    if (*hintId > GMVIEW_HINT_ID_MAX || !hints || HiddenByPlayer(CONTROL_GMVIEW_HINT))
        return;
    FrameSendMessage(hints, FRAMEQUEUE_MSG_REMOVE, (void *)(unsigned_ptr)*hintId, nullptr);
}

// A person's speech: into its dialogue queue (the second one, its portrait
// on the right, without the flag), or to the chat when the player hid that
// queue. The speaker's name must be valid coded text (or none).
void OnAgentSpeech(FrameId view, CharUiAgentSpeech *speech) {
    if (!speech || !speech->text) {
        LOG_MSG_ONCE(2, "Game view: speech without its text; ignored");
        return;
    }
    if (speech->name && !TextValidateCoded(speech->name)) {
        LOG_MSG_ONCE(2, "Game view: the speaker's name of agent %u is not valid text; ignored", speech->agent);
        return;
    }
    const i32 queue = speech->value ? CONTROL_GMVIEW_NPC_DIALOGUE1 : CONTROL_GMVIEW_NPC_DIALOGUE2;
    if (HiddenByPlayer(queue)) {
        CharUiAgentChat chat = {CHANNEL_EMOTE, speech->text, speech->name, speech->agent, 0};
        FrameBroadcast(UI_MSG_AGENT_CHAT, &chat, nullptr);
        return;
    }
    const FrameId frame = FrameGetChild(view, queue);
    if (!frame) {
        LogMsg(2, "Game view: no dialogue queue for the speech of agent %u", speech->agent);
        return;
    }
    AgentDialogueCreate create = {speech->agent, speech->name, speech->text, speech->reserved};
    const u32 styles = speech->value ? 0 : AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT;
    // Each box a code of its own in its queue.
    s_dialogueCode = s_dialogueCode >= GMVIEW_HINT_ID_MAX ? 1 : s_dialogueCode + 1;
    EnqueueCapped(frame, styles, (i32)s_dialogueCode, AgentDialogueProc, &create);
}

// Whether the unlock names a hero, item, map or skill the client knows;
// the server's record is refused (logged) when it does not.
bool UnlockIsKnown(u32 kind, const void *payload) {
    if (!payload) {
        LOG_MSG_ONCE(2, "Game view: unlock of kind %u without its record; ignored", kind);
        return false;
    }
    u32 id = 0, limit = 0;
    switch (kind) {
    case GMVIEW_UNLOCK_KIND_FLAG:
        id = ((const AccountUiFlag *)payload)->bit;
        limit = CONST_HEROES;
        break;
    case GMVIEW_UNLOCK_KIND_PVP:
        id = ((const AccountUiPvpUnlock *)payload)->unlock;
        limit = ITEM_PVP_UNLOCK_COUNT;
        break;
    case GMVIEW_UNLOCK_KIND_MISSION:
        id = ((const CharUiMissionExtra *)payload)->missionId;
        limit = MISSIONS;
        break;
    default:
        id = ((const AccountUiValue *)payload)->value;
        limit = CONST_SKILLS;
        break;
    }
    if (id < limit)
        return true;
    LOG_MSG_ONCE(2, "Game view: unlock of kind %u names %u, beyond the %u the client knows; ignored", kind, id,
                 limit);
    return false;
}

// An unlock the account or character client reports joins the unlock
// blurbs' queue, made on the first one; the queue goes with its last blurb.
void OnUnlock(FrameId view, u32 kind, const void *payload) {
    if (!UnlockIsKnown(kind, payload))
        return;
    FrameId blurbs = FrameGetChild(view, CONTROL_GMVIEW_UNLOCK_BLURB);
    if (!blurbs) {
        static const i32 s_priority = GMVIEW_QUEUE_PRIORITY_UNLOCK;
        blurbs = FrameCreate(view, FRAMEQUEUE_STYLE_TEMPORARY, CONTROL_GMVIEW_UNLOCK_BLURB, UiFrameQueueProc,
                             (void *)&s_priority, u"UnlockBlurb");
        // Over the middle of the world until the popup layout places it.
        if (blurbs)
            FrameSetRectEx(blurbs, {GMVIEW_UNLOCK_BLURB_RECT.x0, GMVIEW_UNLOCK_BLURB_RECT.y0},
                           {GMVIEW_UNLOCK_BLURB_RECT.x1, GMVIEW_UNLOCK_BLURB_RECT.y1},
                           FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSetForm(view, u"GmView-Popup");
    }
    if (!blurbs)
        return;
    GmViewUnlockBlurbEntry entry = {kind, payload};
    EnqueueCapped(blurbs, 0, 0, GmUnlockBlurbProc, &entry);
}

// A camera jitter from an agent or a point, weaker with its distance to
// the focus agent.
void JitterFrom(const MathVec3 &from, bool ground, float strength, float seconds) {
    const u32 focus = AvGetFocusAgent();
    if (!focus || !AvValidate(focus))
        return;
    MathVec3 at;
    AvGetPosition(&at, focus);
    const float dx = at.x - from.x, dy = at.y - from.y, dz = ground ? 0.0f : at.z - from.z;
    const float left = strength - GMVIEW_JITTER_FALLOFF * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (left > 0)
        GmCamSetJitter(left, seconds);
}

// A trade with another player's character: the open trade window keeps a
// request for its own partner and is closed for another one.
void OnTradeRequest(FrameId view, u32 agent) {
    if (!AvIsStarted() || !AvValidate(agent)) {
        LogMsg(2, "Game view: trade asked with agent %u, which has no view; ignored", agent);
        return;
    }
    const FrameId window = DialogGetFrame(view, DLG_TRADE);
    if (!window)
        return;
    u32 partner = 0;
    FrameSendMessage(window, GMVIEW_TRADE_MSG_PARTNER, nullptr, &partner);
    if (partner && partner == AvGetPlayerId(agent)) {
        FrameSendMessage(window, GMVIEW_TRADE_MSG_RESTORE, nullptr, nullptr);
        return;
    }
    DialogOpen(view, DLG_TRADE, false, nullptr);
    TradeCliCancel();
}

// The target changed: the trade button offers a trade with a player's
// character while none is under way; a click's target ends a pending pick
// and becomes the hover; a game master in examine mode has it examined.
void OnTargetChanged(FrameId view, const AvTargetChangedMsg &change) {
    const u32 target = change.target;
    bool trading = false;
    if (const FrameId trade = DialogGetFrame(view, DLG_TRADE)) {
        u32 state = 0;
        FrameSendMessage(trade, GMVIEW_TRADE_MSG_QUERY, nullptr, &state);
        trading = state != 0;
    }
    const bool offer = target && AvIsStarted() && GmViewCanTradeWith(target) && !trading;
    GmViewSetHidden(view, CONTROL_GMVIEW_TRADE_BUTTON, offer, GMVIEW_SHOW_GAME_STATE);
    if (change.targetChanged) {
        GmViewChangeFlags(0, GMVIEW_FLAG_PICK_PENDING);
        if (target && AvIsStarted())
            AvSetHighlight(target);
    }
    if (change.manualChanged)
        GmCamSetLockAgent(0);
    if ((GmViewGetFlags() & GMVIEW_FLAG_EXAMINE) && target)
        GmViewExamine();
}

// The character client's completion messages go to the completion window,
// made on the first one.
void OnCompletion(FrameId view, u32 msgId, void *msg) {
    FrameId window = FrameGetChild(view, CONTROL_GMVIEW_COMPLETION);
    if (!window)
        window = FrameCreate(view, 0, CONTROL_GMVIEW_COMPLETION, GmCompletionProc, nullptr, nullptr);
    if (window)
        FrameSendMessage(window, msgId, msg, nullptr);
}

// The district picker follows the district the player is in.
void OnDistrict(FrameId view, u32 district) {
    const FrameId picker = FrameGetChild(view, CONTROL_GMVIEW_DISTRICT);
    if (!picker)
        return;
    UiDistrict record = {MissionCliGetMapId(), GcGetRegion(), MissionCliGetDistrictLanguage(), district};
    FrameSendMessage(picker, GMVIEW_DISTRICT_MSG_SET, &record, nullptr);
}

// The upgrade the bag windows asked about last.
GmViewUpgradeRequest s_upgrade;

// The server's answer about an upgrade: with it the upgrade is asked for,
// when its item is still held (the answer may come after the item went).
void OnUpgradeAnswer(const u32 *answer) {
    s_upgrade.answer = answer[1];
    if (!s_upgrade.upgradeItem || !ItemCliValidate(s_upgrade.upgradeItem)) {
        LogMsg(2, "Game view: an upgrade answer for item %u, which the client does not hold; ignored",
               s_upgrade.upgradeItem);
        return;
    }
    ItemCliSend134(s_upgrade.value, s_upgrade.upgradeItem);
}

// The credits of a chapter as a roll over the view, or the window with the
// last chapter; each made once and told the chapter.
void OnCredits(FrameId view, bool window, u32 chapter) {
    const i32 code = window ? CONTROL_GMVIEW_CREDITS : CONTROL_GMVIEW_CREDITS_ROLL;
    FrameId credits = FrameGetChild(view, code);
    if (!credits && window) {
        credits = FrameCreate(view, STYLE_CREDITS_WINDOW, code, CreditsProc, nullptr, nullptr);
        if (credits) {
            FrameSubclass(credits, UiCtlDlgProc, DIALOG_STYLE_CREDITS);
            const i32 least[2] = {(i32)CREDITS_SIZE, (i32)CREDITS_SIZE};
            FrameSetMinSize(credits, least);
            FrameSetRect(credits, {CREDITS_X, CREDITS_Y}, {CREDITS_SIZE, CREDITS_SIZE});
        }
    } else if (!credits) {
        credits = FrameCreate(view, STYLE_CREDITS_ROLL, code, CreditsProc, nullptr, nullptr);
        if (credits)
            FrameSetLayer(credits, LAYER_CREDITS_ROLL);
    }
    if (credits)
        FrameSendMessage(credits, GMVIEW_CREDITS_MSG_CHAPTER, (void *)(uintptr_t)chapter, nullptr);
}

// A changed stat: the deck builder opens with its stat's value, except on
// the maps that have none.
void OnStat(FrameId view, u32 stat) {
    if (stat != GMVIEW_DECK_BUILDER_STAT || CharCliGetStat(stat) != GMVIEW_DECK_BUILDER_STAT_VALUE)
        return;
    if ((MissionCliGetMapFlags() & MAP_FLAG_NO_DECK_BUILDER) || MissionCliGetMapId() == MAP_NO_DECK_BUILDER)
        return;
    DialogOpen(view, DLG_DECK_BUILDER, true, nullptr);
}

// The party's battle offered: in the outposts that make room for it the
// party window hides while it is; the leader of a party the server locked
// gets the battle window unless a message box is up.
void OnOpenPartyBattle(FrameId view, u32 on) {
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && (MissionCliGetMapFlags() & MAP_FLAG_PARTY_BATTLE_HIDES_PARTY))
        GmViewSetHidden(view, CONTROL_PARTY_MAIN, on != 0, GMVIEW_SHOW_GAME_STATE);
    if (!on && PartyCliIsServerLocked() && !FrameGetChild(view, CONTROL_GMVIEW_MESSAGE) && PartyCliIsLeader())
        DialogOpen(view, DLG_PARTY_BATTLE, true, nullptr);
}

// The answer to the leader's battle request: the reason in a message box
// (the wide one when the request went out).
void OnBattleAnswer(FrameId view, const PartyUiBattleAnswer &answer) {
    if (!PartyCliIsLeader() || answer.index != PARTY_ANSWER_REASON)
        return;
    if (!answer.text) {
        LogMsg(2, "Game view: a battle answer (code %u) without a text; ignored", answer.code);
        return;
    }
    UiMessageFrameCreate(view, CONTROL_GMVIEW_MESSAGE, answer.text, 0, answer.code == PARTY_REASONS ? 1 : 0);
}

// The panel that offers to start the battle elsewhere, made anew.
void OnBattleStartable(FrameId view) {
    DestroyIfUp(FrameGetChild(view, CONTROL_GMVIEW_REDIRECT));
    FrameSetForm(view, u"GmView-Popup");
    const FrameId panel = FrameCreate(view, 0, CONTROL_GMVIEW_REDIRECT, GmRedirectProc, nullptr, u"DlgRedirect");
    if (panel)
        FrameSetLayer(panel, LAYER_REDIRECT);
}

void OnGuildInvitation(const GuildInvitation *invitation) {
    if (!invitation)
        AssertFail("msg.data", __FILE__, __LINE__);
    if (invitation->kind >= sizeof(TEXT_GUILD_INVITED) / sizeof(TEXT_GUILD_INVITED[0]))
        return;
    const u32 text = TEXT_GUILD_INVITED[invitation->kind];
    CommCliPostMessage(CHAT_CHANNEL_INFO,
                       invitation->kind == 0
                           ? TextEncodeIdParams(text, PARAM_STRING, invitation->guildName, 0)
                           : TextEncodeIdParams(text, PARAM_STRING, invitation->characterName, PARAM_STRING,
                                                invitation->guildName, 0));
}

void OnItemPickedUp(FrameId view, u32 item) {
    if (!PrefGetFlag(SWITCH_SHOW_FIRST_PICKUP))
        return;
    bool show = MissionCliGetMapWorld() == FIRST_PICKUP_WORLD && ItemCliValidate(item);
    for (u32 type : FIRST_PICKUP_NOT_TYPES)
        show = show && ItemCliGetData(item)->type != type;
    if (show) {
        if (const FrameId inventory = DialogOpen(view, DLG_INVENTORY, true, nullptr))
            FrameSendMessage(inventory, INVENTORY_MSG_SHOW_ITEM, (void *)(uintptr_t)item, nullptr);
    }
    PrefSetFlag(SWITCH_SHOW_FIRST_PICKUP, 0);
}

void OnPartySearchRequest(const u32 *request) {
    const PartyListing *party = PartyCliSearchGetParty(request[0]);
    if (!party) {
        LogMsg(2, "Game view: a search request from listing %u, which the client does not hold; ignored",
               request[0]);
        return;
    }
    CommCliPostMessage(CHAT_CHANNEL_INFO, TextEncodeIdParams(TEXT_PARTY_SEARCH_REQUEST, PARAM_STRING, party->name, 0));
}

// A challenge the character client learned of is told in the notice line
// by its name.
void OnChallenge(const CharUiChallenge &challenge) {
    CharChallengeInfo info = {};
    CharCliGetChallenge(challenge.challengeId, &info);
    if (!info.name || !*info.name)
        return;
    FrameBroadcast(UI_MSG_NOTIFY_TEXT,
                   (void *)TextEncodeIdParams(TEXT_CHALLENGE_NAMED, PARAM_STRING, info.name, 0), nullptr);
}

// A friend came online or went offline (a status of 4 is not known yet:
// no change from it counts as going offline).
void OnFriendChanged(const FriendUiChanged &change) {
    const FriendEntry *entry = change.entry;
    if (!entry || entry->category != FRIEND_CATEGORY_FRIEND || !PersonExists())
        return;
    if (change.previousStatus == 0 && entry->status != 0)
        PersonNoteFriendOnline(entry->friendName, entry->characterName);
    else if (change.previousStatus != 0 && change.previousStatus != FRIEND_STATUS_UNKNOWN && entry->status == 0)
        PersonNoteFriendOffline(entry->friendName, entry->characterName);
}

// Another guild member came online or went offline.
void OnGuildMemberUpdated(const GuildUiMemberUpdate &update) {
    const GuildMember *member = update.member;
    if (!member || !PersonExists())
        return;
    const char16_t *own = GuildCliGetOwnName();
    if (own && !StrCmpI(own, member->characterName))
        return;
    if (update.previousStatus == 0 && member->status != 0)
        PersonNoteGuildMemberOnline(member->name, member->characterName);
    else if (update.previousStatus != 0 && member->status == 0)
        PersonNoteGuildMemberOffline(member->name, member->characterName);
}

// The own party was set: its other players are remembered as met, the
// party window is made anew and the hero commanders follow the party.
void OnOwnPartySet(FrameId view) {
    const u32 self = MissionCliGetPlayerId();
    for (u32 i = 0; i < PartyCliGetPlayerCount(0); ++i) {
        const PartyPlayer *player = PartyCliGetPlayer(0, i);
        if (player && player->playerId != self)
            GmViewRememberPlayer(player->playerId, GMVIEW_MET_IN_PARTY);
    }
    GmViewShowParty(view, false);
    GmViewShowParty(view, true);
    GmHeroCommanderSync();
}

void OnPartyPlayerAdded(const PartyUiPlayer &added) {
    if (!added.player)
        return;
    const u32 controlled = CharCliAgentGetControlled();
    if (controlled && CharCliPlayerGetAgent(added.player->playerId) == controlled)
        return;
    GmViewRememberPlayer(added.player->playerId, GMVIEW_MET_IN_PARTY);
}

// A hero joined a party: its owner's skill list contexts hear of it, and a
// hero of the player's in the own party gets its commander slot and roster
// number.
void OnPartyHeroAdded(const PartyUiHero &added) {
    if (!added.hero)
        return;
    // The skill lists' remembered groups follow the hero's attributes (the
    // contexts keep only the player's own heroes).
    SkillListContextSyncAgent(*added.hero);
    if (added.party != 0 || added.hero->ownerId != MissionCliGetPlayerId())
        return;
    GmHeroCommanderFindRoster(added.hero->first);
}

// The hero of one of the player's heroes, by its agent (the hero may have
// left the world already: its pool entry still names the agent); 0 when
// none.
u32 HeroOfAgent(u32 agent) {
    if (const CharHeroActive *active = CharCliFindHero(agent))
        return active->hero;
    u32 cursor = 0;
    while (const CharHeroPoolEntry *entry = CharCliEnumHeroPool(&cursor)) {
        if (entry->agent == agent)
            return entry->hero;
    }
    return 0;
}

// A hero left the own party {party, .., agent, owner}: a hero of the
// player's closes its commander window and frees its slot.
void OnPartyHeroRemoved(const u32 *removed) {
    if (removed[0] != 0 || removed[3] != MissionCliGetPlayerId())
        return;
    u32 hero = HeroOfAgent(removed[2]);
    if (!hero) {
        // The commanders follow the party as it is now.
        LogMsg(2, "Game view: the party's hero agent %u is none of the player's heroes; commanders synchronised",
               removed[2]);
        GmHeroCommanderSync();
        return;
    }
    FrameBroadcast(UI_MSG_CLOSE_HERO_COMMANDER, &hero, nullptr);
    GmHeroCommanderRemove(hero);
}

// The salvage the item windows asked for last: the item and the kit.
u32 s_salvageItem;
u32 s_salvageKit;

// A salvage confirmation box over the view.
void SalvageBox(FrameId view, i32 code, u32 textId, u32 item) {
    DestroyIfUp(FrameGetChild(view, code));
    GmSalvageBoxCreate create = {textId, ItemCliGetName(item, 0, 0), GMVIEW_SALVAGE_BOX_STYLE,
                                 GMVIEW_SALVAGE_BUTTON_YES, GMVIEW_SALVAGE_BUTTON_NO};
    FrameCreate(view, 0, code, GmSalvageBoxProc, &create, nullptr);
}

// Destroys a floating dialog and opens it anew with the payload.
void Reopen(FrameId view, u32 dialog, void *payload) {
    DestroyIfUp(DialogGetFrame(view, dialog));
    DialogOpen(view, dialog, true, payload);
}

} // namespace

void GmViewSubscribe(FrameId view) {
    for (u32 msgId : s_subscribed)
        FrameSubscribe(view, msgId);
    FrameSubscribe(view, MissionCliIsObserver() ? UI_MSG_OPEN_MAP_WINDOW : UI_MSG_PARTY_OWN_SET);
}

void GmViewRemoveChildren(FrameId view, i32 code) {
    while (const FrameId child = FrameGetChild(view, code))
        FrameDestroy(child);
}

void GmViewOpenSpeech(FrameId view, const GmViewSpeech &record) {
    RemoveTexts(view, AT_CODE_MONOLOG, record.agent);
    AtMonologCreate create = {record.agent, record.text, record.milliseconds, record.player};
    MakeText(view, AT_CODE_MONOLOG, record.agent, 0, AtMonologProc, &create);
}

void GmViewShowHint(FrameId view, u32 kind, void *payload) {
    if (!(kind < 3))
        AssertFail("kind < 3", __FILE__, __LINE__);
    const FrameId old = FrameGetChild(view, CONTROL_GMVIEW_PROMOTION);
    if (old)
        FrameDestroy(old);
    GmPromotionCreate create = {kind, payload};
    const FrameId window = FrameCreate(view, kind == 0 ? STYLE_PROMOTION_CENTRED : STYLE_PROMOTION,
                                       CONTROL_GMVIEW_PROMOTION, GmPromotionProc, &create, nullptr);
    if (!window)
        return;
    // The view's size in the units its children are placed in.
    MathVec2 pos, size, root;
    u32 anchors;
    FrameGetRects(window, &pos, &size, &root, &anchors);
    const MathVec2 at = kind == 0 ? MathVec2{(root.x - PROMOTION_W) * 0.5f, (root.y - PROMOTION_H) * 0.5f}
                                  : MathVec2{PROMOTION_LEFT, root.y - PROMOTION_H - PROMOTION_BOTTOM_GAP};
    FrameSetRectEx(window, {at.x, at.y}, {PROMOTION_W, PROMOTION_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    if (!old)
        FrameFade(window, 0.0f, 1.0f, PROMOTION_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

void GmViewMoveItem(FrameId view, const GmViewMoveItemMsg &move) {
    if (!move.ask) {
        ItemCliRequestMove(move.item, move.bag, move.slot);
        return;
    }
    GmViewAskMoveItem(view, move.item, move.bag, move.slot);
}

void GmViewSalvage(FrameId view, const GmViewSalvageMsg &salvage) {
    const u32 item = salvage.item;
    // The item comes from the server; the kit from the item windows.
    if (!ItemCliValidate(item) || !ItemCliValidate(s_salvageKit)) {
        LogMsg(2, "Game view: salvage of item %u with kit %u, which the client does not hold; cancelled", item,
               s_salvageKit);
        ItemCliSend127();
        return;
    }
    const u32 flags = ItemCliGetData(item)->dataFlags;
    const bool plain = ItemCliGetFormula(item) != ITEM_FORMULAS && !(flags & SALVAGE_FLAGS_NOT_PLAIN);
    if (!plain && !(flags & SALVAGE_FLAGS_SPECIAL)) {
        CommCliPostMessage(CHANNEL_ERROR, TextEncodeId(TEXT_CANNOT_SALVAGE));
        ItemCliSend127();
        return;
    }
    if (ItemCliGetTool(s_salvageKit) == SALVAGE_TOOL_EXPERT) {
        if (flags & SALVAGE_FLAGS_CONFIRM)
            SalvageBox(view, CONTROL_GMVIEW_SALVAGE_CONFIRM, TEXT_SALVAGE_CONFIRM, item);
        else
            ItemCliSend129();
        return;
    }
    if (!plain || (flags & (SALVAGE_FLAGS_SPECIAL | SALVAGE_FLAG_RARE | SALVAGE_FLAGS_CONFIRM))) {
        if (flags & SALVAGE_FLAG_RARE) {
            SalvageBox(view, CONTROL_GMVIEW_SALVAGE_RARE, TEXT_SALVAGE_RARE, item);
        } else {
            GmViewSalvageDialog record = {item, {salvage.words[0], salvage.words[1], salvage.words[2]},
                                          s_salvageItem, s_salvageKit};
            DialogOpen(view, DLG_SALVAGE, true, &record);
        }
        return;
    }
    ItemCliSend129();
}

bool GmViewOnSalvageNotify(FrameId view, const FrameMsgNotify &notify) {
    const i32 code = notify.childCode;
    if (code != CONTROL_GMVIEW_SALVAGE_CONFIRM && code != CONTROL_GMVIEW_SALVAGE_RARE)
        return false;
    if (notify.notifyId == GMVIEW_SALVAGE_NOTIFY_YES) {
        if (code == CONTROL_GMVIEW_SALVAGE_CONFIRM)
            ItemCliSend129();
        else
            ItemCliSend128();
    } else if (notify.notifyId == GMVIEW_SALVAGE_NOTIFY_NO) {
        ItemCliSend127();
    } else {
        return false;
    }
    DestroyIfUp(notify.childId);
    return true;
}

void GmViewCreatePartyIcon(FrameId view, u32 playerId) {
    if (MissionCliGetMap() == MISSION_MAP_GAME || MissionCliGetMapWorld() == PARTY_ICON_NO_WORLD ||
        (MissionCliGetMapFlags() & PARTY_ICON_NO_MAP_FLAGS))
        return;
    for (u32 type : PARTY_ICON_NO_MAP_TYPE) {
        if (MissionCliGetMapType() == type)
            return;
    }
    const u32 agent = CharCliPlayerGetAgent(playerId);
    i32 code;
    if (!AtChildCode(AT_CODE_PARTY, agent, &code))
        return;
    GmViewRemoveChildren(view, code);
    if (!agent || !AvIsStarted() || !AvValidate(agent) || playerId == MissionCliGetPlayerId())
        return;
    // A party's leader follows itself: its record holds the party's size as
    // the server reports it. A member follows its leader and shows none.
    const CharFollowRecord *party = CharCliPlayerGetFollowed(playerId);
    if (!party || party->playerId != playerId)
        return;
    AtPartyCreate create = {playerId, party->state,
                            party->state != 1 ? PARTY_ICON_COLOUR : PARTY_ICON_COLOUR_SINGLE};
    const FrameId icon = FrameCreate(view, STYLE_PARTY_ICON, code, AtPartyProc, &create, nullptr);
    if (icon)
        FrameSetLayer(icon, LAYER_TEXTS);
}

void GmViewCreatePartyIcons(FrameId view) {
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST || !AvIsStarted())
        return;
    CArray<u32> agents;
    AvEnumAgents(MissionCliIsObserver() ? PARTY_ICON_AGENTS_OBSERVING : PARTY_ICON_AGENTS, &agents);
    for (u32 agent : agents) {
        if (!AvValidate(agent))
            continue;
        if (const u32 player = AvGetPlayerId(agent))
            GmViewCreatePartyIcon(view, player);
    }
}

void GmViewRemindHeroAttributes(u32 agent) {
    // A hero whose attributes the server has not described yet has no
    // points to remind of.
    if (!CharAttribHasState(agent))
        return;
    const u32 unspent = CharCliGetAttribPointsAvail(agent);
    if (unspent <= REMIND_ATTRIBUTES_MIN || unspent <= CharCliGetAttribPointsTotal(agent) / 2)
        return;
    const char16_t *remind = TextEncodeIdParams(TEXT_REMIND_ATTRIBUTES, PARAM_NUMBER, unspent, PARAM_STRING,
                                                KeyNameOf(KEY_COMMAND_ATTRIBUTES), 0);
    CommCliPostMessage(CHANNEL_EMOTE,
                       TextEncodeIdParams(TEXT_HERO_MODE, PARAM_CODED, AgentNameText(agent), PARAM_CODED, remind, 0));
}

void GmViewRemindHeroes() {
    const bool gameMap = MissionCliGetMap() == MISSION_MAP_GAME;
    u32 cursor = 0;
    while (const CharHeroActive *hero = CharCliEnumHeroes(&cursor)) {
        GmViewRemindHeroAttributes(hero->agent);
        if (gameMap) {
            bool emptyBar = true;
            for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS && emptyBar; ++slot) {
                u32 skill = 0, copy = 0;
                CharSkillGetHotKey(hero->agent, slot, &skill, &copy);
                emptyBar = skill == 0;
            }
            if (emptyBar)
                RemindHero(hero->agent, TEXT_REMIND_SKILLS, KEY_COMMAND_SKILLS);
            if (!ItemCliGetEquippedItem(hero->inventoryId, HERO_WEAPON_SLOT, nullptr))
                RemindHero(hero->agent, TEXT_REMIND_WEAPON, KEY_COMMAND_INVENTORY);
        }
        PostHeroNotice(hero->hero);
    }
}

void GmViewWhisper(FrameId view, const char16_t *name) {
    if (!name)
        AssertFail("name", __FILE__, __LINE__);
    if (const FrameId chat = FrameGetChild(view, CONTROL_GMVIEW_CHAT))
        FrameSendMessage(chat, GMVIEW_CHAT_MSG_WHISPER, (void *)name, nullptr);
}

void GmViewExamine() {
    if (!MissionCliIsGameMaster())
        return;
    const u32 target = AvIsStarted() ? AvSelectGetTarget() : 0;
    if (!target)
        return;
    char16_t command[32];
    StrPrintf(command, 32, u"/.examine %u", target);
    CommCliSendChat(command, 0);
}

void GmViewRememberPlayer(u32 playerId, u32 kind) {
    const char16_t *name = CharCliPlayerGetAccountName(playerId);
    if (!name || !*name) {
        LogMsg(2, "Game view: player %u, met, has no name; not remembered", playerId);
        return;
    }
    FriendAdd(name, name, kind);
}

bool GmViewOnUiMessage(FrameId view, u32 msgId, void *msg, void *out) {
    switch (msgId) {
    case UI_MSG_ACCOUNT_FEATURE:
        OnFeature(*(const AccountUiFeature *)msg);
        return true;
    case UI_MSG_HERO_AI_MODE:
        OnHeroMode(*(const CharHeroActive *)msg);
        return true;
    case UI_MSG_CHAR_STATUS_CHANGED: {
        // Only a change with bit 31 (the highlight) reaches the name.
        const AvCharStatusMsg &status = *(const AvCharStatusMsg *)msg;
        i32 code;
        if ((i32)status.changed < 0 && AtChildCode(AT_CODE_NAME, status.agentId, &code)) {
            if (const FrameId name = FrameGetChild(view, code))
                FrameSendMessage(name, msgId, msg, nullptr);
        }
        return true;
    }
    case UI_MSG_AGENT_SPEECH:
        OnAgentSpeech(view, (CharUiAgentSpeech *)msg);
        return true;
    case UI_MSG_AGENT_FLOAT_TEXT: {
        const AvFloatTextMsg &text = *(const AvFloatTextMsg *)msg;
        AtFloatCreate create = {text.agent, text.kind, text.text, text.colour, text.style, text.option};
        MakeText(view, AT_CODE_FLOAT, text.agent, 0, AtFloatProc, &create);
        return true;
    }
    case UI_MSG_AGENT_MODEL_NUMBER: {
        const AvModelNumberMsg &number = *(const AvModelNumberMsg *)msg;
        AtModelNumberCreate create = {number.agent, number.mode,  number.skillName, number.reserved0,
                                      number.style, number.reserved1, number.skill, number.display,
                                      number.source, number.value};
        MakeText(view, AT_CODE_FLOAT, number.agent, 0, AtModelNumberProc, &create);
        return true;
    }
    case UI_MSG_AGENT_MODEL_TEXT: {
        const AvModelTextMsg &text = *(const AvModelTextMsg *)msg;
        AtModelTextCreate create = {text.agent, text.option, text.text, text.colour, text.style, {0, 0, 0},
                                    text.reserved[3]};
        MakeText(view, AT_CODE_FLOAT, text.agent, 0, AtModelTextProc, &create);
        return true;
    }
    case UI_MSG_AGENT_FLOAT_TEXT_END:
    case UI_MSG_AGENT_MODEL_NUMBER_END:
    case UI_MSG_AGENT_MODEL_TEXT_END:
        RemoveTexts(view, AT_CODE_FLOAT, AgentOf(msg));
        return true;
    case UI_MSG_AGENT_MONOLOGUE: {
        const MonologueMsg &said = *(const MonologueMsg *)msg;
        GmViewOpenSpeech(view, {said.agent, said.text, 0, 0});
        return true;
    }
    case UI_MSG_AGENT_MONOLOGUE_END:
        RemoveTexts(view, AT_CODE_MONOLOG, AgentOf(msg));
        return true;
    case UI_MSG_AGENT_NAME_SHOW: {
        const AvNameTagMsg &tag = *(const AvNameTagMsg *)msg;
        AtNameCreate create = {tag.agent,     tag.emphasis,  tag.emphasis2,   tag.name,
                               tag.layer,     tag.nameColour, tag.nameStyle,  tag.textFlags,
                               tag.description, tag.descriptionColour, tag.descriptionStyle};
        MakeText(view, AT_CODE_NAME, tag.agent, STYLE_NAME, AtNameProc, &create);
        return true;
    }
    case UI_MSG_AGENT_NAME_HIDE:
        RemoveTexts(view, AT_CODE_NAME, AgentOf(msg));
        return true;
    case UI_MSG_AGENT_NAME_UPDATE: {
        const AvNameTagMsg &tag = *(const AvNameTagMsg *)msg;
        i32 code;
        if (AtChildCode(AT_CODE_NAME, tag.agent, &code)) {
            if (const FrameId name = FrameGetChild(view, code))
                FrameSendMessage(name, UI_MSG_AT_NAME_UPDATE, msg, nullptr);
        }
        return true;
    }
    // The floating dialogs the client modules open.
    case UI_MSG_OPEN_ANNOUNCEMENT:
        Reopen(view, DLG_ANNOUNCEMENT, msg);
        return true;
    case UI_MSG_OPEN_ACCOUNT_STORAGE:
        Reopen(view, DLG_INV_ACCOUNT, msg);
        return true;
    case UI_MSG_OPEN_AUTO_TOURN:
        DialogOpen(view, DLG_AUTO_TOURN, true, msg);
        return true;
    case UI_MSG_OPEN_FEAT_BOARD:
        if (!DialogGetFrame(view, DLG_FEAT_BOARD)) {
            if (const FrameId board = DialogOpen(view, DLG_FEAT_BOARD, true, nullptr))
                FrameSendMessage(board, msgId, msg, nullptr);
        }
        return true;
    case UI_MSG_OPEN_HAIR_STYLE:
    case UI_MSG_OPEN_HAIR_STYLE_2:
        DialogOpen(view, DLG_HAIR_STYLE, true, nullptr);
        return true;
    case UI_MSG_OPEN_MERCENARY_ROSTER:
        DialogOpen(view, DLG_MERCENARY_ROSTER, true, nullptr);
        return true;
    case UI_MSG_OPEN_SKILL_CAPTURE:
        Reopen(view, DLG_SKILL_CAPTURE, msg);
        return true;
    case UI_MSG_OPEN_VOTE:
        DialogOpen(view, DLG_VOTE, true, msg);
        return true;
    case UI_MSG_OPEN_SKILL_PLACE:
        GmViewCloseNpcDialogs(view);
        DialogOpen(view, DLG_SKILL_PLACE, true, msg);
        return true;
    case UI_MSG_OPEN_NPC_INTERACT: {
        const CharUiNpcInteract &interact = *(const CharUiNpcInteract *)msg;
        if (interact.text && *interact.text) {
            GmViewCloseNpcDialogs(view);
            DialogOpen(view, DLG_NPC_INTERACT, true, msg);
            GmViewSetLastInteractionAgent(interact.agent);
        } else {
            DestroyIfUp(DialogGetFrame(view, DLG_NPC_INTERACT));
        }
        return true;
    }
    case UI_MSG_ITEM_RELAY_359:
        GmViewSalvage(view, *(const GmViewSalvageMsg *)msg);
        return true;
    case UI_MSG_SALVAGE_CHOSEN: {
        const u32 *chosen = (const u32 *)msg;
        s_salvageItem = chosen[0];
        s_salvageKit = chosen[1];
        return true;
    }
    case UI_MSG_ITEM_RELAY_362:
    case UI_MSG_ITEM_RELAY_363:
        ItemCliSend128();
        return true;
    case UI_MSG_ITEM_RELAY_360:
        DestroyIfUp(DialogGetFrame(view, DLG_SALVAGE));
        return true;
    case UI_MSG_OPEN_ITEM_UPGRADE:
        DialogOpen(view, DLG_INV_UPGRADE, true, &s_upgrade);
        return true;
    case UI_MSG_UPGRADE_ASK: {
        const u32 *ask = (const u32 *)msg;
        s_upgrade = {ask[1], ask[2], ask[3], 0};
        if (ItemCliHasInventory())
            ItemCliSend135(ItemCliGetInventoryId(), s_upgrade.item);
        return true;
    }
    case UI_MSG_ITEM_RELAY_366:
        OnUpgradeAnswer((const u32 *)msg);
        return true;
    case UI_MSG_ITEM_RELAY_367:
        DestroyIfUp(DialogGetFrame(view, DLG_INV_UPGRADE));
        return true;
    case UI_MSG_TOGGLE_AUTO_TOURN:
        DialogToggle(view, DLG_AUTO_TOURN, nullptr);
        return true;
    case UI_MSG_SHOW_AUTO_TOURN:
        if (const FrameId tourn = DialogOpen(view, DLG_AUTO_TOURN, true, nullptr))
            FrameSendMessage(tourn, 70, msg, nullptr);
        return true;
    case UI_MSG_TOGGLE_DECK_BUILDER:
        DialogToggle(view, DLG_DECK_BUILDER, msg);
        return true;
    case UI_MSG_OPEN_DYE:
        DialogOpen(view, DLG_DYE, true, msg);
        return true;
    case UI_MSG_OPEN_HELP_GUIDE:
        DialogOpen(view, DLG_HELP_GUIDE, true, nullptr);
        return true;
    case UI_MSG_TOGGLE_PARTY_SEARCH:
        DialogToggle(view, DLG_PARTY_SEARCH, nullptr);
        return true;
    case UI_MSG_DIALOG:
        GmViewOpenVendor(view, (const CharUiDialog *)msg);
        return true;
    case UI_MSG_CLOSE_HERO_COMMANDER:
    case UI_MSG_OPEN_HERO_COMMANDER:
    case UI_MSG_TOGGLE_HERO_COMMANDER:
        return GmViewOnHeroCommanderMessage(view, msgId, *(const u32 *)msg);
    case UI_MSG_CLOSE_PET_COMMANDER:
    case UI_MSG_OPEN_PET_COMMANDER:
    case UI_MSG_TOGGLE_PET_COMMANDER:
        return GmViewOnPetCommanderMessage(view, msgId, *(const u32 *)msg);
    case UI_MSG_OPEN_SKILL_TOME: {
        // {item, a, b}: a tome only for an item the client holds.
        const u32 *tome = (const u32 *)msg;
        DestroyIfUp(DialogGetFrame(view, DLG_SKILL_TOME));
        if (ItemCliValidate(tome[0]))
            DialogOpen(view, DLG_SKILL_TOME, true, msg);
        return true;
    }
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        // Locked: the party search closes and is not opened at the next map.
        if (*(const u32 *)msg)
            DialogOpen(view, DLG_PARTY_SEARCH, false, nullptr);
        return true;
    case UI_MSG_CONTROLLED_STOPPED:
        // Walking away from the person the player talked to closes its
        // windows.
        if (!AvIsStarted() || AvSelectGetTarget() != GmViewGetLastInteractionAgent())
            GmViewCloseNpcDialogs(view);
        GmWalkStop();
        return true;
    case UI_MSG_OPEN_BOOK: {
        GmViewCloseNpcDialogs(view);
        FrameId book = FrameGetChild(view, CONTROL_GMVIEW_BOOK);
        if (!book) {
            // The view's main form places it.
            FrameSetForm(view, u"GmView");
            book = FrameCreate(view, 0, CONTROL_GMVIEW_BOOK, GmBookProc, nullptr, u"Book");
        }
        if (book)
            FrameSendMessage(book, GMVIEW_BOOK_MSG_OPEN, msg, nullptr);
        return true;
    }
    // The HUD's queues.
    case UI_MSG_NOTIFY_TEXT:
        if (const FrameId notify = FrameGetChild(view, CONTROL_GMVIEW_NOTIFY_TEXT))
            GmNotifyTextEnqueue(notify, (const char16_t *)msg);
        return true;
    case UI_MSG_HINT_ADD:
        OnHintAdd(view, (const UiMsgHint *)msg);
        return true;
    case UI_MSG_HINT_REMOVE:
        OnHintRemove(view, (const u32 *)msg);
        return true;
    // The player's switches that the agent views and the camera follow.
    case UI_MSG_PREF_FLAG_CHANGED: {
        const UiMsgPrefChanged &pref = *(const UiMsgPrefChanged *)msg;
        if (pref.pref == SWITCH_INVERT_Y)
            GmCamSetInvertY(pref.value);
        if (pref.pref == SWITCH_DOUBLE_TAP)
            GmWalkSetDoubleTap(pref.value);
        // Clicks act on and walk to what they hit unless the player said no.
        if (pref.pref == SWITCH_CLICK_ACTION || pref.pref == SWITCH_CLICK_MOVE) {
            const u32 flag = pref.pref == SWITCH_CLICK_ACTION ? (u32)GMVIEW_FLAG_NO_CLICK_ACTION
                                                              : (u32)GMVIEW_FLAG_NO_CLICK_MOVE;
            GmViewChangeFlags(pref.value ? 0u : flag, pref.value ? flag : 0u);
        }
        if (pref.pref == SWITCH_NAMES_ALLIES || pref.pref == SWITCH_NAMES_FOES) {
            const u32 flag = pref.pref == SWITCH_NAMES_ALLIES ? (u32)GMVIEW_FLAG_NAMES_ALLIES
                                                              : (u32)GMVIEW_FLAG_NAMES_FOES;
            GmViewChangeFlags(pref.value ? flag : 0u, pref.value ? 0u : flag);
            GmViewApplyNameMasks();
        }
        if (!AvIsStarted())
            return true;
        if (pref.pref == SWITCH_SKILL_NUMBER_SOURCE)
            AvSetDisplayOption3(pref.value);
        else if (pref.pref == SWITCH_AUTO_TARGET_COMBAT)
            AvSetDisplayOptions(pref.value);
        else if (pref.pref == SWITCH_AUTO_TARGET_OTHER)
            AvSetDisplayOptions2(pref.value);
        return true;
    }
    // The camera.
    case UI_MSG_FOCUS_MARKER_SET:
        GmCamSetMarker(((const AvUiFocusMarker *)msg)->markerId);
        return true;
    case UI_MSG_CAMERA_EFFECT: {
        const CharUiFloats &jitter = *(const CharUiFloats *)msg;
        GmCamSetJitter(jitter.f1, jitter.f2);
        return true;
    }
    case UI_MSG_CAMERA_EFFECT_EX: {
        const CineUiCameraEffectEx &shake = *(const CineUiCameraEffectEx *)msg;
        GmCamShake((float)shake.a, shake.strength, shake.seconds);
        return true;
    }
    case UI_MSG_AGENT_CAMERA_EFFECT: {
        const AvCharCameraMsg &jitter = *(const AvCharCameraMsg *)msg;
        if (AvIsStarted() && AvValidate(jitter.agentId)) {
            MathVec3 from;
            AvGetPosition(&from, jitter.agentId);
            JitterFrom(from, false, jitter.strength, jitter.seconds);
        }
        return true;
    }
    case UI_MSG_EFFECT_AT_POINT: {
        const CharUiFloatsAtPoint &jitter = *(const CharUiFloatsAtPoint *)msg;
        if (AvIsStarted())
            JitterFrom({jitter.point.x, jitter.point.y, 0}, true, jitter.f1, jitter.f2);
        return true;
    }
    // The controlled character died or came back: the camera circles it
    // and the world greys while it is dead.
    case UI_MSG_FOCUS_CHAR_DIED:
        GmCamSetMode(GMCAM_MODE_ORBIT, 1);
        if (!MissionCliIsObserver() && PostProcIsInitialized()) {
            PostProcSetLevel(DEATH_GREY_SECONDS);
            PostProcSetTint(0.0f, BLACK, DEATH_SATURATION);
        }
        return true;
    case UI_MSG_FOCUS_CHAR_RESURRECTED:
        GmCamSetMode(GMCAM_MODE_ORBIT, 0);
        if (!MissionCliIsObserver() && PostProcIsInitialized())
            PostProcReset();
        return true;
    // Speech from the chat over the speaker's head.
    case UI_MSG_AGENT_CHAT: {
        const CharUiAgentChat &chat = *(const CharUiAgentChat *)msg;
        if ((chat.channel == CHANNEL_ALL || chat.channel == CHANNEL_EMOTE) && !chat.reserved && MapShowsChatSpeech())
            GmViewOpenSpeech(view, {chat.agent, chat.text, GMVIEW_CHAT_SPEECH_MS, 0});
        return true;
    }
    case UI_MSG_PLAYER_CHAT: {
        const CharUiPlayerChat &chat = *(const CharUiPlayerChat *)msg;
        const bool channel = chat.channel == CHANNEL_ALL || chat.channel == CHANNEL_TEAM || chat.channel == CHANNEL_EMOTE;
        const u32 agent = CharCliPlayerGetAgent(chat.playerId);
        if (channel && agent && MapShowsChatSpeech())
            GmViewOpenSpeech(view, {agent, chat.text, GMVIEW_CHAT_SPEECH_MS, 1});
        return true;
    }
    case UI_MSG_PARTY_REQUEST_REFUSED: {
        const PartyUiReason &reason = *(const PartyUiReason *)msg;
        if (reason.text)
            CommCliPostMessage(CHANNEL_ERROR, reason.text);
        return true;
    }
    case UI_MSG_CHAT_WHISPER_TO:
        GmViewWhisper(view, (const char16_t *)msg);
        return true;
    case UI_MSG_ACCOUNT_PROMOTION_REMOVED:
    case UI_MSG_ACCOUNT_PROMOTION_ACTIVE:
    case UI_MSG_ACCOUNT_PROMOTION_WARNING:
        GmViewShowHint(view, msgId - UI_MSG_ACCOUNT_PROMOTION_REMOVED, msg);
        return true;
    case UI_MSG_EXAMINE_TARGET:
        GmViewExamine();
        return true;
    case UI_MSG_EXAMINE_TOGGLE: {
        if (!MissionCliIsGameMaster())
            return true;
        const bool on = !(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE);
        const u32 examine = GMVIEW_FLAG_EXAMINE;
        GmViewChangeFlags(on ? examine : 0u, on ? 0u : examine);
        CommCliPostMessage(CHAT_CHANNEL_INFO,
                           TextEncodeIdParams(TEXT_PLAIN, PARAM_STRING,
                                              on ? u"Examine mode enabled." : u"Examine mode disabled.", 0));
        return true;
    }
    case UI_MSG_TARGET_CHANGED:
        OnTargetChanged(view, *(const AvTargetChangedMsg *)msg);
        return true;
    case UI_MSG_AT_AGENT_HOVER: {
        // A text over an agent holds the hover while the mouse is on it.
        const u32 agent = AgentOf(msg);
        const u32 forced = GMVIEW_FLAG_HOVER_FORCED;
        GmViewChangeFlags(agent ? forced : 0u, agent ? 0u : forced);
        if (agent && AvIsStarted())
            AvSetHighlight(agent);
        return true;
    }
    case UI_MSG_QUERY_SUPPRESSING_ACTIONS:
        if (!out)
            AssertFail("suppressingActions", __FILE__, __LINE__);
        *(u32 *)out = (GmViewGetFlags() & GMVIEW_FLAG_SUPPRESS_ACTIONS) ? 1 : 0;
        return true;
    case UI_MSG_MOVE_ITEM:
        GmViewMoveItem(view, *(const GmViewMoveItemMsg *)msg);
        return true;
    case UI_MSG_TRADE_REQUEST:
        OnTradeRequest(view, *(const u32 *)msg);
        return true;
    case UI_MSG_AGENT_VIEW_CREATED: {
        const u32 agent = AgentOf(msg);
        const u32 player = AvIsStarted() && AvValidate(agent) ? AvGetPlayerId(agent) : 0;
        if (player)
            GmViewCreatePartyIcon(view, player);
        return true;
    }
    case UI_MSG_PLAYER_FOLLOW:
        GmViewCreatePartyIcon(view, (u32)(uintptr_t)msg);
        return true;
    case UI_MSG_HERO_ACTIVATED:
        OnHeroActivated(*(const CharHeroActive *)msg);
        return true;
    case UI_MSG_SERVER_MESSAGE: {
        const CharUiServerMessage &notice = *(const CharUiServerMessage *)msg;
        GmLabelShow(view, 0, {notice.shortText, notice.text, notice.value, notice.seconds, notice.extra});
        return true;
    }
    case UI_MSG_ATTRIB_REMOVED: {
        const CharUiAttribValue &removed = *(const CharUiAttribValue *)msg;
        SkillListContextNotify(removed.agent, removed.value);
        return true;
    }
    case UI_MSG_ATTRIB_CHANGED: {
        const CharUiAttribChanged &changed = *(const CharUiAttribChanged *)msg;
        if (!changed.entry)
            AssertFail("msg.entry", __FILE__, __LINE__);
        SkillListContextNotify(changed.agent, changed.entry->attribute);
        return true;
    }
    case UI_MSG_OPEN_WINDOW45:
        FrameBroadcast(GMVIEW_PROMOTION_NOTICE, (void *)(uintptr_t)1, nullptr);
        return true;
    // Unlocks for the blurb; a mission's extra only when it is set.
    case UI_MSG_ACCOUNT_HERO_UNLOCKED:
        OnUnlock(view, GMVIEW_UNLOCK_KIND_FLAG, msg);
        return true;
    case UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED:
        OnUnlock(view, GMVIEW_UNLOCK_KIND_PVP, msg);
        return true;
    case UI_MSG_MISSION_EXTRA_BIT:
        if (((const CharUiMissionExtra *)msg)->value)
            OnUnlock(view, GMVIEW_UNLOCK_KIND_MISSION, msg);
        return true;
    case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
        OnUnlock(view, GMVIEW_UNLOCK_KIND_SKILL, msg);
        return true;
    case UI_MSG_DISTRICT_NUMBER:
        OnDistrict(view, (u32)(uintptr_t)msg);
        return true;
    case UI_MSG_ENTRY78:
    case UI_MSG_ENTRY108:
    case UI_MSG_RECORD_LIST:
    case UI_MSG_ENTRY151:
    case UI_MSG_EXTRA_BIT:
        OnCompletion(view, msgId, msg);
        return true;
    case UI_MSG_ITEM_BAG_ADDED: {
        // {inventory, bag slot, bag item}: the player has seen the new bag.
        const u32 flag = VnBagSelectGetPrefFlag(((const u32 *)msg)[1]);
        if (flag < PREF_FLAGS)
            PrefSetFlag(flag, 1);
        return true;
    }
    case UI_MSG_CREATE_VALUE:
        OnCredits(view, false, *(const u32 *)msg);
        return true;
    case UI_MSG_OPEN_CREDITS:
        OnCredits(view, true, GMVIEW_CREDITS_WINDOW_CHAPTER);
        return true;
    case UI_MSG_STAT:
        OnStat(view, (u32)(uintptr_t)msg);
        return true;
    case UI_MSG_OPEN_PARTY_BATTLE:
        OnOpenPartyBattle(view, *(const u32 *)msg);
        return true;
    case UI_MSG_SHOW_PARTY_BATTLE:
        if (PartyCliIsLeader())
            DialogOpen(view, DLG_PARTY_BATTLE, *(const u32 *)msg != 0, nullptr);
        return true;
    case UI_MSG_PARTY_BATTLE_ANSWER:
        OnBattleAnswer(view, *(const PartyUiBattleAnswer *)msg);
        return true;
    case UI_MSG_PARTY_BATTLE_STARTABLE:
        OnBattleStartable(view);
        return true;
    case UI_MSG_ITEM_PICKED_UP:
        OnItemPickedUp(view, AgentOf(msg));
        return true;
    case UI_MSG_GUILD_INVITE_ADDED:
        OnGuildInvitation((const GuildInvitation *)msg);
        return true;
    case UI_MSG_PARTY_SEARCH_REQUEST_IN:
        OnPartySearchRequest((const u32 *)msg);
        return true;
    case UI_MSG_PARTY_LOCK_CHANGED:
        // An unlocked party's leader looks for no more members.
        if (!*(const u32 *)msg && PartyCliIsLeader())
            DestroyIfUp(DialogGetFrame(view, DLG_PARTY_SEARCH));
        return true;
    case UI_MSG_CONTROLLED_CHANGED:
        GmWalkSetAgent((u32)(uintptr_t)msg);
        GmViewSetSkillBarAgent(view, CharCliAgentGetControlled());
        GmViewSetStatusAgent(view, CharCliAgentGetControlled());
        return true;
    case UI_MSG_CHALLENGE:
        OnChallenge(*(const CharUiChallenge *)msg);
        return true;
    case UI_MSG_FRIEND_CHANGED:
        OnFriendChanged(*(const FriendUiChanged *)msg);
        return true;
    case UI_MSG_GUILD_MEMBER_UPDATED:
        OnGuildMemberUpdated(*(const GuildUiMemberUpdate *)msg);
        return true;
    case UI_MSG_PARTY_OWN_SET:
        OnOwnPartySet(view);
        return true;
    case UI_MSG_PARTY_PLAYER_ADDED:
        OnPartyPlayerAdded(*(const PartyUiPlayer *)msg);
        return true;
    case UI_MSG_PARTY_HERO_ADDED:
        OnPartyHeroAdded(*(const PartyUiHero *)msg);
        return true;
    case UI_MSG_PARTY_HERO_REMOVED:
        OnPartyHeroRemoved((const u32 *)msg);
        return true;
    case UI_MSG_USE_ITEM_ON_AGENT: {
        const u32 *use = (const u32 *)msg;
        if (!use[0])
            AssertFail("msg.sourceItemId", __FILE__, __LINE__);
        if (!use[1])
            AssertFail("msg.targetAgentId", __FILE__, __LINE__);
        GmItemGiveToAgent(use[0], use[1]);
        return true;
    }
    // The cached icon of an item that went is dropped; that of a changed
    // item (or one whose files arrived) is made again by those showing it.
    case UI_MSG_ITEM_REMOVED:
        UiIconRemoveModelIcon(((const u32 *)msg)[1]);
        return true;
    case UI_MSG_ITEM_DESTROYED:
        UiIconRemoveModelIcon(((const u32 *)msg)[0]);
        return true;
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ITEM_FILES_READY:
        UiIconReleaseModelIcon(((const u32 *)msg)[0]);
        return true;
    default:
        return GmViewOnTemplatesMessage(view, msgId, msg, out);
    }
}
