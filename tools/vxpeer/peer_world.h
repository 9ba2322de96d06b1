// The test peer's world: the game server's side of the agent protocol and of
// the character client's session. It tells the map, names the players,
// steps the server clock, creates agents and moves, stops, teleports and
// removes them, makes one the controlled character, sends chat lines and
// notices, and sends messages as a scenario gives them word by word
// (damaged or out of order ones included); every character message the
// client sends is logged with its fields. It keeps its own copy of the
// messages' field tables (peer_world_rows.h for the character and map
// rows), so that a mistake in the client's tables shows as a disagreement
// rather than being shared.
//
// The world runs on its own clock in milliseconds since it began; whoever
// owns the connection calls PeerWorld::Advance with that clock (the peer's
// game role with real time, tests with their stepped clock).
#pragma once

#include "base/rtl/types.h"

#include <functional>
#include <istream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MsgConn;

// One world line of a scenario, in the order the scenario gives them.
struct PeerWorldLine {
    enum Kind : u32 {
        AGENT, ROUTE, STOP, TELEPORT, REMOVE, WAIT, SEND, MAP, PLAYER, CONTROL, CHAT, MONSTER,
        MANIFEST, VERSIONS, REDIRECT, FORWARD, GADGET, PARTY, PARTY_INVITE,
        SKILLS, NAMED_CHAT,
        TRADE
    };
    Kind kind = AGENT;
    u32 agent = 0;
    u32 player = 0;
    u32 ms = 0;               // WAIT: how long
    float speed = 0;          // AGENT: units per second
    std::vector<float> points; // AGENT, TELEPORT, MAP: x y; ROUTE: the corners' x y
    // SEND: the id, then one 32-bit word per value word of its row (a text's
    // index in `texts`); MAP: file id, map id, kind (1 explorable); PLAYER:
    // appearance; CHAT, NAMED_CHAT: channel; MONSTER: class, model file;
    // AGENT: a monster's class (none: a player's character); MANIFEST: type, mission, version; VERSIONS: each
    // entry's mission and version; REDIRECT: map, explorable; FORWARD: the
    // slot index; PARTY, PARTY_INVITE: the party, then its players;
    // SKILLS: the eight skills; TRADE: the partner's gold, then its items.
    std::vector<u32> words;
    std::vector<u32> files, items; // MANIFEST: the file ids and composite item ids
    std::vector<std::u16string> texts; // PLAYER, MONSTER: the name; CHAT: the line; NAMED_CHAT: name, line
    std::vector<u32> block;            // SEND: the values of its block; MONSTER: composite ids
};

struct PeerWorldScenario {
    u32 clockMs = 0; // the server's time step; 0: no world
    std::vector<PeerWorldLine> lines;
};

// The demo character's inventory of the world-items line, and its items.
constexpr u32 PEER_WORLD_ITEMS_INVENTORY = 1;
constexpr u32 PEER_WORLD_ITEM_BAG = 101, PEER_WORLD_ITEM_SWORD = 102, PEER_WORLD_ITEM_STACK = 103,
              PEER_WORLD_ITEM_ARMOUR = 104;
// The lines the world-items line stands for, in order.
std::vector<PeerWorldLine> PeerWorldItemLines();

// The server clock's value when the world begins.
constexpr u32 PEER_WORLD_CLOCK_START = 1000000;
// Monster characters' classes: the class index on this base.
constexpr u32 PEER_WORLD_MONSTER_CLASS_BASE = 0x20000000;
// The bounding radius of the peer's agents.
constexpr float PEER_WORLD_AGENT_RADIUS = 20.0f;
// The team token of the players the world names, which their characters
// carry.
constexpr u32 PEER_WORLD_TEAM_TOKEN = 1;
// The most units of one piece of a chat text.
constexpr u32 PEER_WORLD_CHAT_PIECE_UNITS = 121;

// The region a redirect names (the log-in's), and the game type of its
// game server.
constexpr u32 PEER_WORLD_REDIRECT_REGION = 3;
constexpr u32 PEER_WORLD_REDIRECT_GAME_TYPE = 1;
// The version of the manifests world-manifest sends.
constexpr u32 PEER_WORLD_MANIFEST_VERSION = 1;
// The missions a version check may name.
constexpr u32 PEER_WORLD_MISSIONS = 877;

// World scenario lines (texts are one word or a "quoted" run, UTF-8):
//   world-map FILE MAP X Y [explorable]
//                                    426: the local player (the first
//                                    world-player line's) enters map MAP
//                                    (an outpost of district 1, or with
//                                    "explorable" a game map), whose map
//                                    file is FILE, at (X, Y); then the
//                                    world-manifest and world-versions
//                                    lines right after it; then 415, the
//                                    same map's information again, which
//                                    asks the client for its ready request
//                                    (426 loads the map but asks for
//                                    nothing). The lines after them wait for
//                                    the ready request (144 or 153), as a
//                                    game server holds the world back until
//                                    then
//   world-manifest FILE ... [items ITEM ...]
//                                    the map's manifest (tools/manifest):
//                                    414 {1}, the files' ids as 412 pieces
//                                    of at most 1024 bytes, with items 414
//                                    {0} and theirs, then 413 {type 0, the
//                                    mission of the last world-map line's
//                                    map, version 1}; needs a world-map
//                                    line before it
//   world-versions MISSION:VERSION ...  421: the version check (at most 16
//                                    entries a message; missions below
//                                    877), which the client answers with 155
//                                    for a mission whose cached version
//                                    differs, else 154 with its mission mask
//   world-redirect MAP [explorable]  427: to another game server, the peer
//                                    itself (family 2, its own address, port
//                                    0: the client puts its own), game type
//                                    1, region 3, map MAP; the client
//                                    connects again (a second "-- game
//                                    connect"). Played once per peer: the
//                                    next game connection plays the world
//                                    from its start without it
//   world-resume                     404: in an outpost the client continues
//                                    its manifest queue and keeps its resume
//                                    record (explorable connects only)
//   world-config NAME VALUE          396: a configuration value (integer
//                                    table B; NAME below 128 characters)
//   world-player-flags FLAGS         372: the player flags (0..255: bit 1
//                                    developer, bit 2 game master)
//   world-chapters A B C D           386: the four chapter masks (0..255)
//   world-forward SLOT               265 {SLOT}: the client forwards its
//                                    stored chat text SLOT to the
//                                    authentication server; this line and
//                                    the lines after it wait until the
//                                    client has sent a chat line (107)
//   world-player PLAYER NAME APPEARANCE  89: a player; the first one is the
//                                    local player, told its team token (243)
//                                    first
//   world-clock MS                   32 at the start, then 31 {MS} every MS
//   world-agent AGENT PLAYER X Y SPEED  33: a standing character of definition 1,
//                                    with the team token when the player was
//                                    named, then 89 again: the player's
//                                    record naming its character
//   world-gadget AGENT TYPE MODEL X Y NAME  266: gadget type TYPE (its model
//                                    file MODEL, selectable, scale 100, the
//                                    name), then 33: a standing gadget agent
//                                    of definition 2 and that type
//   world-control AGENT              35 {AGENT, 3}: the controlled character,
//                                    its state reset
//   world-route AGENT X Y [X Y ...]  42 to each corner in turn, looping
//   world-stop AGENT | world-remove AGENT | world-teleport AGENT X Y
//   world-chat PLAYER CHANNEL TEXT   93 pieces of the text as coded text, then 94
//   chat CHANNEL NAME TEXT           93 pieces of the text as coded text, then 96
//                                    {CHANNEL, NAME, no guild tag}: a named
//                                    sender's line
//   world-monster AGENT CLASS NAME MODEL X Y SPEED [ID ...]
//                                    86 and 87: a monster class of level 1
//                                    whose model is file MODEL, its name as
//                                    coded text (the words as one literal:
//                                    at most 4 characters fit), its
//                                    composite ids (at most 8); then, unless
//                                    AGENT is 0, 33: a standing character of
//                                    that class at (X, Y), of no team
//   world-value TYPE AGENT SOURCE VALUE  160 (SOURCE 0) or 161: an agent value
//   world-float TYPE AGENT SOURCE VALUE  163 (SOURCE 0) or 164: an agent float
//   world-equip AGENT ITEM x 9       110: the agent's nine equipment props
//   world-status AGENT STATUS [change]  241: the agent's status word, or 242
//                                    with "change": a change of it
//   world-attack-speed AGENT INTERVAL MODIFIER  54: the agent's attack speed
//   world-mannequin INDEX dress APPEARANCE [ITEM COLOUR BYTE ...]
//                                    135: mannequin INDEX (0..255) dressed
//                                    in at most five composite items
//   world-mannequin INDEX place X Y Z FACINGX FACINGY
//                                    137: where the mannequin stands
//   world-mannequin INDEX clear      136: the mannequin taken away
//   world-target AGENT               173 {AGENT, 1}: the local player's manual
//                                    target, which the client marks with its
//                                    ring (0: none); after a world-control
//                                    line, 173 {controlled agent, 0} follows,
//                                    which gives the observer focus (and the
//                                    views' focus) back to the controlled
//                                    character
//   world-notice ID FIELD ...        one of the notices (49-52, 61, 95-97,
//                                    122, 123, 126, 128, 129, 159, 254) as
//                                    game-send, coded texts written from the
//                                    given words
//   world-cinematic FILE             a cinematic: the script FILE (the
//                                    cinematic script assembler's text,
//                                    tools/cinescript) as 262 pieces of up to
//                                    1024 bytes and an empty one, its bind
//                                    lines as 260, the start 261, its run
//                                    lines as 258 (with their waits), then
//                                    263, the end once its statements played
//   world-party PARTY PLAYER ...     the local player's own party PARTY
//                                    (1..65535) with these players, the
//                                    local player leading it: 472 {PARTY},
//                                    465 {PARTY, PLAYER, 0} for each, 473
//                                    {PARTY}, then 440 {PARTY, 1}
//   world-party-invite PARTY PLAYER ...  another party with these players,
//                                    built as world-party's, that invites
//                                    the own party: 459 {PARTY}
//                                  The party answers what the client asks:
//                                    inviting a player (168) sends that
//                                    player's party (its id the player's
//                                    plus 1000), links it into the
//                                    outgoing invitations (458), then, the
//                                    player accepting, ends the invitation
//                                    (460) and adds the player to the own
//                                    party (465); accepting an invitation
//                                    (164) ends it (461) and makes the
//                                    inviting party, with the local player
//                                    joined, the own party, not led (440
//                                    {PARTY, 0}); leaving (170) makes a new
//                                    own party of the local player alone
//                                    (its id the player's plus 2000), led
//   world-guild GUILD RANK TAG NAME  291: guild GUILD (1..65535) with its
//                                    name and tag (at most 4 characters),
//                                    status 40 and a cape, then 283: the
//                                    local player's own guild at RANK (0..5)
//   world-skills AGENT S1 ... S8     219 {AGENT, the eight skills, their
//                                    copies, 1}: the character's skill bar
//                                    (skill 0: an empty key; a skill twice
//                                    on the bar is its copies 0 and 1). The
//                                    peer keeps the bar, follows the
//                                    client's edits of it (99 to 102) and
//                                    answers a use of one of its skills by
//                                    the controlled character (46 or 77;
//                                    see OnSkillRequest)
//   world-skills-disabled AGENT MASK 101 {AGENT, MASK}: the keys whose bit
//                                    is set are disabled (0..255)
//   world-trade NAME [GOLD [ITEM ...]]  the player an earlier world-player
//                                    line named NAME asks the local player to
//                                    trade: 357 for each of its items (a lake
//                                    pearl each, at most seven), then trade
//                                    message 0 {player}. The peer plays that
//                                    trader (see OnTradeRequest): once the
//                                    local player submits an offer, the
//                                    trader offers the items (4) and the GOLD
//                                    (3)
//   world-effect AGENT SKILL SECONDS  66 {AGENT, SKILL, 0, buff id,
//                                    SECONDS}: a timed effect of the skill
//                                    (below the game's skills) on the agent;
//                                    each line's buff id one more than the
//                                    last one's, from 1
//   world-wait MS                    the lines after it play MS later
//   game-send ID FIELD ...           one message as given: a value per field
//                                    word, floats where the field is one
//                                    ("nan", "inf" and negative values pass),
//                                    texts as they stand, a block as its
//                                    count and values
// Returns 1 when the key is a world line and its values are good, -1 when
// the key is one but the values are not, 0 when the key is not one.
int PeerWorldSetting(const std::string &key, std::istream &words, PeerWorldScenario *world);
// The skill lines (world-skills, world-skills-disabled), as PeerWorldSetting.
int PeerWorldSkillSetting(const std::string &key, std::istream &words, PeerWorldScenario *world);
// The trade line (world-trade), as PeerWorldSetting.
int PeerWorldTradeSetting(const std::string &key, std::istream &words, PeerWorldScenario *world);
// The effect line (world-effect), as PeerWorldSetting.
int PeerWorldEffectSetting(const std::string &key, std::istream &words, PeerWorldScenario *world);
// The mission HUD's lines, as PeerWorldSetting:
//   world-progress ID FRACTION RATE [NAME]  422: mission meter ID (0..31) at
//                                    FRACTION (0..1) moving RATE a second,
//                                    named NAME ("Progress" when none)
//   world-weapon-set SET FIRST SECOND  330: the items of weapon set SET
//                                    (0..3) of the world-items inventory
//   world-experience GAINED          239: the experience stat grows by GAINED
//   world-bundle AGENT ITEM          357 (a carried item) and 111: AGENT's
//                                    hands take bundle ITEM (0: put down)
int PeerWorldHudSetting(const std::string &key, std::istream &words, PeerWorldScenario *world);
// The notices of the heads-up display, as PeerWorldSetting:
//   world-hint ID TEXT SECONDS [PICTURE [KIND]]  122: hint ID showing the
//                                    game's text TEXT (a text id) for
//                                    SECONDS, with the picture file PICTURE
//                                    (0: none) and KIND (6..13: a skill bar
//                                    slot's)
//   world-speech AGENT FLAG NAME TEXT  159: AGENT's speech of the game's
//                                    text TEXT under the speaker's NAME (a
//                                    word or a "quoted" run); FLAG 1 puts it
//                                    in the first dialogue queue
//   world-unlock-map MAP             154 {MAP, 1}: the map's extra unlocked
int PeerWorldNoticeSetting(const std::string &key, std::istream &words, PeerWorldScenario *world);
// The lines of a world-cinematic line; false with the reason when the file
// cannot be read or assembled. A relative path is read from the folder
// PeerWorldSetFolder names (the scenario file's), else from the current one.
bool PeerWorldCinematic(const std::string &path, PeerWorldScenario *world, std::string *error);
void PeerWorldSetFolder(const std::string &folder);

// The peer's mirror of the game channel under its own owner key: the
// network client's server and client rows, the agent rows, and the
// character, account and map rows of peer_world_rows.h. Registered once per
// process.
void PeerGameRegister();
const void *PeerGameOwnerKey();

// What the game connections of one peer share (they come one after
// another: a redirect's reconnection is a second one): the redirect lines
// already played.
struct PeerWorldShared {
    std::mutex lock;
    std::vector<size_t> redirects; // the scenario line indices played
    std::vector<std::string> created; // the characters creation connections made, in order
};

// The receive context of a peer game connection: each client message's
// transcript line goes to `log`, and `onMessage` (when set) sees its id;
// `onRequest` (when set) sees the decoded character, mission, trade and
// party requests.
struct PeerGameLink {
    std::function<void(const std::string &)> log;
    std::function<void(u32 id)> onMessage;
    std::function<void(u32 id, const void *msg)> onRequest;
};

class PeerWorld {
public:
    // Sends on `conn` (keyed, on the peer's mirror) and logs every message it
    // sends through `log`. `shared` (null: the world's own) holds what the
    // peer's connections share; `address` (network byte order) is the
    // game server a redirect names.
    PeerWorld(const PeerWorldScenario &scenario, MsgConn *conn, std::function<void(const std::string &)> log,
              PeerWorldShared *shared = nullptr, u32 address = 0);

    // Plays everything that falls due up to `elapsedMs` of the world's clock
    // (never less than the last call's): the clock reset at 0, a time step
    // at each multiple of the step, and the routes' and lines' messages at
    // the step they fall due on. Does not flush the connection.
    void Advance(u32 elapsedMs);
    // The world's clock at which Advance next has something to send.
    u32 NextDue() const;
    // Sees the id of each message the client sends: the ready request lets
    // the lines after the map information play, from the next step on, and
    // a chat line those after a world-forward line.
    void OnClientMessage(u32 id);
    // Answers the party requests the client sends (the world-party lines):
    // invitations, joining and leaving; other ids are left alone.
    void OnPartyRequest(u32 id, const void *msg);
    // Answers the client's chat lines and guild requests: a chat line (107)
    // with a channel's designator comes back from the local player on that
    // channel (93 and 94; a command or a whisper does not); each guild
    // request (187-199) gets its result, success, for the cookie it
    // carries (309). Other ids are left alone.
    void OnSocialRequest(u32 id, const void *msg);
    // Answers the skill requests of the client: a use of a skill on the
    // controlled character's bar (46 or 77, the world-control line's agent)
    // makes it active and casts it (104, 163 type 61 with the skill row's
    // activation seconds, 160 or 161 type 60 on the target), then once the
    // activation has passed ends it (105, 227) and starts its recharge
    // (233 with the row's recharge seconds; 232 for a skill that never
    // recharges), and 231 when the recharge is over. A use of a skill the
    // bar does not hold is logged and only ended (228). The edits of a bar
    // (99 to 102) change the peer's copy of it. Other ids are left alone.
    void OnSkillRequest(u32 id, const void *msg);
    // The player walks the controlled character: a walk in a direction (68,
    // to its point plus its vector), to a clicked point (69) or to a point
    // (79) is answered with the move there (42), a stop where it stands
    // (78) with the stop (41). The scenario's walk of that character waits
    // until it has stood five seconds after the player's last request.
    // Other ids are left alone.
    void OnMoveRequest(u32 id, const void *msg);
    // Answers the world actions of the client on an agent of the world (45,
    // 58, 64, 70, 88 {agent, ...}): the controlled character walks to
    // within reach of it (42); an attack (45) then fights it, a blow every
    // 1.25 s from the arrival as the scenario's attack lines give them (161
    // type 4 and 160 type 1 on the character, 164 type 16 with a quarter of
    // the agent's health), the fourth killing it (241 {agent, 16}). An
    // agent fought to its fall is not attacked again; an action on an agent
    // the world does not hold is logged. Other ids are left alone.
    void OnWorldActionRequest(u32 id, const void *msg);
    // Plays the other trader of the world-trade line against the client's
    // trade requests (ids 0 to 7), each checked and answered with its result
    // (1): an item added must be the carried stack of the world-items line,
    // at most what is held of it and not offered yet; a removal must name an
    // offered item with its quantity; an offer's gold at most what the
    // player carries; acceptance only once both offers are submitted, which
    // the trader answers by completing at once (result 3, then 9) and moving
    // the goods (336 or 316 and 321 for the items, 338 and 323 for the gold).
    // A cancel is answered with result 2. Each check is logged ("-- trade").
    void OnTradeRequest(u32 id, const void *msg);
    // Whether the client's ready request came in.
    bool Ready() const { return m_ready; }
    // Sends one message as a SEND line gives it (its words, the texts its
    // text fields index and its block), logged.
    void SendLine(const PeerWorldLine &line) { Send(line.words, line.texts, line.block); }
    // Sends the client on to the game server of `mapId` (427), which is
    // this peer, as the world-redirect line does.
    void SendRedirect(u32 mapId, u32 explorable);

private:
    struct Agent {
        u32 id;
        float x, y;     // where the last message left it
        float speed;
        bool moving;
        float tx, ty;   // the corner it walks to
        u32 startTime;  // server time of the last move
        u32 arriveTime; // server time it reaches the corner
        std::vector<float> route;
        u32 corner;
    };

    Agent *Find(u32 id);
    void Send(const std::vector<u32> &words, const std::vector<std::u16string> &texts = {},
              const std::vector<u32> &block = {});
    void PlayCharacterLine(const PeerWorldLine &line);
    void PlayMissionLine(const PeerWorldLine &line);
    void SendParty(u32 party, const std::vector<u32> &players);
    void Walk(Agent *agent, float x, float y);
    void Halt(Agent *agent);
    void Step();
    void PlayLines();
    void PlaySkillLine(const PeerWorldLine &line);
    // Sends the answers that fell due by the world's clock.
    void SendDue();
    // While the player walks the controlled character, a route or stop line
    // of it is kept for later (true) rather than played.
    bool PlayerHoldsLine(const PeerWorldLine &line);
    void ResumeScenarioWalk();

    PeerWorldScenario m_scenario;
    MsgConn *m_conn;
    std::function<void(const std::string &)> m_log;
    std::vector<Agent> m_agents;
    bool m_started = false;
    u32 m_elapsed = 0;    // the world clock of the last step played
    u32 m_serverTime = 0; // the server clock the client was last told
    size_t m_next = 0;    // the next scenario line
    u32 m_resumeAt = 0;   // the world clock at which it plays
    bool m_mapSent = false; // the map information went out
    bool m_ready = false;   // the client's ready request came in
    bool m_chatSent = false; // the client sent a chat line (107)
    PeerWorldShared m_ownShared;
    PeerWorldShared *m_shared;
    u32 m_address;
    std::vector<u32> m_players; // the players named so far, the local one first
    // The own party and its players, and the parties inviting it.
    u32 m_ownParty = 0;
    std::vector<u32> m_ownPlayers;
    std::vector<std::pair<u32, std::vector<u32>>> m_invitesIn;
    // The controlled character, the skill bars sent and their copies, and
    // the answers to skill uses waiting for their time on the world clock.
    struct SkillBar {
        u32 agent;
        u32 skills[8];
        u32 copies[8];
    };
    struct Due {
        u32 at;
        std::vector<u32> words;
    };
    u32 m_controlled = 0;
    std::vector<SkillBar> m_skillBars;
    std::vector<Due> m_due;
    // The player's hold on the controlled character: since when, and the
    // scenario's route it interrupted.
    bool m_playerHolds = false;
    u32 m_playerLastMs = 0;
    std::vector<float> m_heldRoute;
    u32 m_heldCorner = 0;
    // The agents the client's attacks fight to their fall.
    std::vector<u32> m_fallen;
    // The trade of the world-trade line: the partner, its offer, what the
    // local player holds and has offered.
    struct Trade {
        bool open = false;
        u32 partner = 0;
        u32 partnerGold = 0;
        std::vector<u32> partnerItems;
        bool partnerOffered = false;
        u32 heldGold = 0, heldStack = 0;
        std::vector<std::pair<u32, u32>> playerItems; // item, quantity
        u32 playerGold = 0;
        bool offered = false, accepted = false;
    };
    Trade m_trade;
    void PlayTradeLine(const PeerWorldLine &line);
    void TradeAnswer(u32 result, const std::string &check);
    void TradeComplete();
};
