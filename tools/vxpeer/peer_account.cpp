// The test peer's account role: the replies of the authentication server to
// the log-in, account, account data, character, friend and travel requests.
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_creation.h"
#include "tools/vxpeer/peer_world.h"

#include "tools/assetpack/assets_composite.h"
#include "vx/net/cli/gcauthdefs.h"

#include <cstring>
#include <iomanip>
#include <mutex>
#include <string>

namespace {

// Per connection state would belong to the connection; the peer serves one
// connection at a time, so the upload in progress lives here.
u32 s_uploadTrans;
u32 s_uploadTotal;
std::vector<u8> s_upload;

constexpr u32 REGION = 3;
constexpr u32 ACCOUNT_KIND = 3;
constexpr u64 FLAGS1 = 0x0000000000000101ull;
constexpr u64 FLAGS2 = 0x0000000000000002ull;
const u8 ACCOUNT_ID[16] = {0xac, 0xc0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};

std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const u8 *units, u32 chars) {
    std::string out;
    for (u32 i = 0; i < chars; ++i) {
        char16_t c;
        memcpy(&c, units + 2 * i, 2);
        if (!c)
            break;
        out += (char)(c < 0x80 ? c : '?');
    }
    return out;
}

// The peer's own writer of the current character summary record (version
// 6, little-endian): u16 version, u16 map id, u32 tag, u32 appearance, 16
// bytes of location (none), u32 packed word (chapter, level << 4, PvP << 9),
// u8 component count, 4 reserved bytes, then {u16 composite id, u16 colour,
// u8 third} per component.
struct PeerSummaryComponent {
    u16 compositeId;
    u16 color;
    u8 third;
};
std::vector<u8> EncodeSummary(u32 mapId, u32 appearance, u32 level, u32 chapter, u32 pvp,
                              const std::vector<PeerSummaryComponent> &components) {
    std::vector<u8> out;
    auto put = [&out](u32 value, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i)
            out.push_back((u8)(value >> (8 * i)));
    };
    put(6, 2);
    put(mapId, 2);
    put(0x6E657762, 4);
    put(appearance, 4);
    out.insert(out.end(), 16, 0);
    put((chapter & 0xF) | (level & 0x1F) << 4 | (pvp & 1) << 9, 4);
    put((u32)components.size(), 1);
    put(0, 4);
    for (const PeerSummaryComponent &c : components) {
        put(c.compositeId, 2);
        put(c.color, 2);
        put(c.third, 1);
    }
    return out;
}

// The summary of the account's character `index`: professions 1, 3 and 1
// in turn (appearance bits 20-23; the asset pack builds figures of both),
// with their levels and chapters, the third a PvP character, each wearing
// two or three components.
std::vector<u8> CharacterSummary(u32 index, u32 mapId) {
    constexpr u32 PROFESSION_SHIFT = 20, FACE_SHIFT = 15;
    const u32 profession = index % 3 == 1 ? 3 : 1;
    const u32 appearance = profession << PROFESSION_SHIFT | (index % 32) << FACE_SHIFT;
    const u16 items = (u16)assetpack::CompositeSetItemId(profession);
    std::vector<PeerSummaryComponent> components = {{(u16)(items + assetpack::COMPOSITE_SET_ARMOUR), 0, 0},
                                                    {(u16)(items + assetpack::COMPOSITE_SET_BOOTS), 0, 0}};
    if (index % 2 == 0)
        components.push_back({(u16)(items + assetpack::COMPOSITE_SET_GLOVES), 0x0003, 5});
    return EncodeSummary(mapId, appearance, 3 + index * 7, index % 3 == 1 ? 2 : 1, index % 3 == 2, components);
}

// A character's id: its index in the list, spelled out.
void CharacterId(u32 index, u8 id[16]) {
    memset(id, 0, 16);
    id[0] = 0xc4;
    id[1] = (u8)(index + 1);
}

// A character made by creation: level 1, the chapter of its race, no
// components yet.
std::vector<u8> CreatedSummary(u32 appearance, u32 mapId) {
    constexpr u32 RACE_SHIFT = 30;
    return EncodeSummary(mapId, appearance, 1, (appearance >> RACE_SHIFT) + 1, 0, {});
}

// The game server's address: the peer's own, port 0 (the client puts its
// own port).
void GameAddress(PeerConn *conn, u8 address[24]) {
    memset(address, 0, 24);
    address[0] = 2; // family
    const u32 own = PeerListenAddress(conn);
    memcpy(address + 4, &own, 4);
}

u32 U32(const u8 *msg, u32 offset) {
    u32 v;
    memcpy(&v, msg + offset, 4);
    return v;
}

void Result(PeerConn *conn, u32 trans, u32 error) {
    const unsigned_ptr words[] = {GC_AUTH_SRV_RESULT, trans, error};
    PeerSendServer(conn, words, 3);
}

// The client's licence agreement rows: {territory, version, 11 files}.
struct EulaRow {
    u32 territory;
    u32 version;
    u32 fileId[11];
};
constexpr EulaRow EULA_ROWS[] = {
#include "vx/const/data/eula.inc"
};
static_assert(REGION < arrsize(EULA_ROWS));

void LoginData(PeerConn *conn, u32 trans, const u8 characterId[16], u32 eula, const PeerScenario &scenario) {
    // {1: extra character slots}, {89: renames bought}.
    const u8 values[8] = {1, 0, (u8)scenario.characterSlots, (u8)(scenario.characterSlots >> 8),
                          89, 0, (u8)scenario.renames, (u8)(scenario.renames >> 8)};
    const unsigned_ptr words[] = {GC_AUTH_SRV_LOGIN_DATA, trans, REGION, 77, (unsigned_ptr)&FLAGS1,
                                  (unsigned_ptr)&FLAGS2, (unsigned_ptr)ACCOUNT_ID, (unsigned_ptr)characterId,
                                  ACCOUNT_KIND, sizeof(values), (unsigned_ptr)values, eula, 9};
    PeerSendServer(conn, words, arrsize(words));
}

// The index of the listed character of that name, -1 for none. A deleted
// character keeps its place with an empty name, so that the others keep
// their ids and summaries.
i32 FindCharacter(const PeerScenario &scenario, const std::string &name) {
    if (name.empty())
        return -1;
    for (u32 i = 0; i < scenario.characters.size(); ++i)
        if (scenario.characters[i] == name)
            return (i32)i;
    return -1;
}

// A character deleted: the next log-ins list it no more.
void ForgetCharacter(PeerScenario *scenario, const std::string &name) {
    const i32 index = FindCharacter(*scenario, name);
    if (index >= 0)
        scenario->characters[(u32)index].clear();
}

// A character renamed: listed under its new name from the next log-in on,
// and playable (a status asking for the rename is done with).
void RenameCharacter(PeerScenario *scenario, const std::string &oldName, const std::string &newName) {
    const i32 index = FindCharacter(*scenario, oldName);
    if (index < 0 || newName.empty())
        return;
    scenario->characters[(u32)index] = newName;
    std::vector<std::pair<std::string, u32>> &status = scenario->characterStatus;
    for (size_t i = status.size(); i-- > 0;)
        if (status[i].first == oldName || status[i].first == newName)
            status.erase(status.begin() + (long)i);
}

void PortalLogin(PeerConn *conn, const PeerScenario &scenario, u32 trans, const u8 *msg) {
    const std::vector<std::string> &names = scenario.characters;
    for (u32 i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            continue; // deleted
        u8 id[16];
        CharacterId(i, id);
        std::u16string name = Wide(names[i]);
        const std::vector<u8> summary = CharacterSummary(i, scenario.characterMapSet ? scenario.characterMap : 0);
        u32 status = 0;
        for (const std::pair<std::string, u32> &entry : scenario.characterStatus)
            if (entry.first == names[i])
                status = entry.second;
        const unsigned_ptr words[] = {GC_AUTH_SRV_CHARACTER, trans, (unsigned_ptr)id, status, (unsigned_ptr)name.c_str(),
                                      summary.size(), (unsigned_ptr)summary.data()};
        PeerSendServer(conn, words, arrsize(words));
    }
    // The character asked for, else none.
    const i32 asked = FindCharacter(scenario, Narrow(msg + 4 + 4 + 32, 20));
    u8 id[16] = {};
    if (asked >= 0)
        CharacterId((u32)asked, id);
    LoginData(conn, trans, id, scenario.loginEula, scenario);
    const unsigned_ptr email[] = {GC_AUTH_SRV_EMAIL_STATUS, trans, scenario.emailStatus};
    PeerSendServer(conn, email, 3);
    if (scenario.matrixCard) {
        const unsigned_ptr extra[] = {GC_AUTH_SRV_LOGIN_EXTRA, trans, (unsigned_ptr)scenario.matrixCells};
        PeerSendServer(conn, extra, 3);
    }
    if (!scenario.noAccountData) {
        const unsigned_ptr data[] = {GC_AUTH_SRV_AUTH_DATA, trans, scenario.accountData.size(),
                                     (unsigned_ptr)scenario.accountData.data()};
        PeerSendServer(conn, data, 4);
    }
    Result(conn, trans, scenario.loginError);
}

// The result of an account request: its own line's, else request-error.
u32 AccountError(const PeerScenario &scenario, u32 id) {
    for (const std::pair<u32, u32> &entry : scenario.accountErrors)
        if (entry.first == id)
            return entry.second;
    return scenario.requestError;
}

// The scenario keys of the account requests' results.
struct AccountErrorKey {
    const char *key;
    u32 id;
};
const AccountErrorKey ACCOUNT_ERROR_KEYS[] = {
    {"create-error", GC_AUTH_CLI_CREATE_ACCOUNT},      {"email-error", GC_AUTH_CLI_CHANGE_EMAIL},
    {"password-error", GC_AUTH_CLI_CHANGE_PASSWORD},   {"resend-error", GC_AUTH_CLI_RESEND_VALIDATION},
    {"reset-error", GC_AUTH_CLI_PASSWORD_RESET},
};

// The id of the scenario's friend `index`, spelled out.
void FriendId(u32 index, u8 id[16]) {
    memset(id, 0, 16);
    id[0] = 0xf2;
    id[1] = (u8)(index + 1);
}

// The friend's presence (11): its status and the character it plays.
void SendPresence(PeerConn *conn, u32 index) {
    const PeerScenario::Friend &entry = PeerScenarioOf(conn).friends[index];
    u8 id[16];
    FriendId(index, id);
    const std::u16string name = Wide(entry.name), character = Wide(entry.character);
    const unsigned_ptr words[] = {GC_AUTH_SRV_FRIEND_PRESENCE, entry.status, (unsigned_ptr)id,
                                  (unsigned_ptr)name.c_str(), (unsigned_ptr)character.c_str()};
    PeerSendServer(conn, words, arrsize(words));
}

// A friend request that names the scenario's friend: the friend in the
// category asked for, the result, then its presence. False for any other
// name.
bool AnswerFriend(PeerConn *conn, u32 trans, const u8 *msg) {
    const PeerScenario &scenario = PeerScenarioOf(conn);
    const u32 category = U32(msg, 8);
    // {trans, category, character name, friend name}: either name may name
    // the person.
    const std::string character = Narrow(msg + 12, 20), name = Narrow(msg + 52, 20);
    for (u32 i = 0; i < scenario.friends.size(); ++i) {
        if (scenario.friends[i].name != name && scenario.friends[i].name != character)
            continue;
        u8 id[16];
        FriendId(i, id);
        const std::u16string wide = Wide(scenario.friends[i].name);
        const unsigned_ptr words[] = {GC_AUTH_SRV_FRIEND, trans, category, (unsigned_ptr)id,
                                      (unsigned_ptr)wide.c_str()};
        PeerSendServer(conn, words, arrsize(words));
        // The presence after the result, whose record names the person as
        // the request did.
        Result(conn, trans, 0);
        if (category)
            SendPresence(conn, i);
        return true;
    }
    return false;
}

// The client tells its own status: once it is not offline, the friends'
// presence, and the whispers the first time.
void OnOwnStatus(PeerConn *conn, u32 status) {
    PeerScenario &scenario = PeerScenarioOf(conn);
    if (!status)
        return;
    for (u32 i = 0; i < scenario.friends.size(); ++i)
        SendPresence(conn, i);
    for (const std::pair<std::string, std::string> &whisper : scenario.whispers) {
        const std::u16string sender = Wide(whisper.first), text = Wide(whisper.second);
        const unsigned_ptr words[] = {GC_AUTH_SRV_CHAT, 0, (unsigned_ptr)sender.c_str(), (unsigned_ptr)text.c_str()};
        PeerSendServer(conn, words, arrsize(words));
    }
    scenario.whispers.clear();
}

// A name or text: one word, or words in double quotes.
bool ReadQuoted(std::istringstream &words, std::string *text) {
    words >> std::ws;
    if (words.peek() == '"')
        return (bool)(words >> std::quoted(*text));
    return (bool)(words >> *text);
}

} // namespace

u32 PeerCurrentEula() {
    return EULA_ROWS[REGION].version;
}

bool PeerAccountOnMessage(PeerConn *conn, u32 id, const u8 *msg) {
    PeerScenario &scenario = PeerScenarioOf(conn);
    u32 trans = U32(msg, 4);
    switch (id) {
    case GC_AUTH_CLI_PORTAL_LOGIN:
        if (!scenario.silent)
            PortalLogin(conn, scenario, trans, msg);
        return true;
    case GC_AUTH_CLI_PLAY_CHARACTER: {
        if (scenario.silent)
            return true;
        const std::string name = Narrow(msg + 8, 20);
        i32 played = FindCharacter(scenario, name);
        if (played < 0 && !name.empty()) {
            // A character a creation connection made, numbered after the list.
            PeerWorldShared *shared = PeerConnShared(conn);
            std::lock_guard<std::mutex> guard(shared->lock);
            for (u32 i = 0; i < shared->created.size(); ++i)
                if (shared->created[i] == name)
                    played = (i32)(scenario.characters.size() + i);
        }
        u8 characterId[16] = {};
        if (played >= 0)
            CharacterId((u32)played, characterId);
        LoginData(conn, trans, characterId, scenario.loginEula, scenario);
        u8 address[24];
        GameAddress(conn, address);
        const unsigned_ptr words[] = {GC_AUTH_SRV_ADDRESS, trans, scenario.requestError, (unsigned_ptr)address, 4};
        PeerSendServer(conn, words, arrsize(words));
        return true;
    }
    case GC_AUTH_CLI_DISTRICT_COUNTS: {
        if (scenario.silent)
            return true;
        // Entries {index, count}: index 12 counts in the total only.
        const unsigned_ptr words[] = {GC_AUTH_SRV_DISTRICT_COUNTS, trans, 3, 0, 10, 4, 20, 12, 5};
        PeerSendServer(conn, words, arrsize(words));
        return true;
    }
    case GC_AUTH_CLI_TRAVEL:
    case GC_AUTH_CLI_TRAVEL_KEY: {
        if (scenario.silent)
            return true;
        if (scenario.requestError) {
            Result(conn, trans, scenario.requestError);
            return true;
        }
        u8 address[24];
        GameAddress(conn, address);
        const unsigned_ptr words[] = {GC_AUTH_SRV_TRAVEL, trans, 11, 248, (unsigned_ptr)address, 0x5e};
        PeerSendServer(conn, words, arrsize(words));
        return true;
    }
    case GC_AUTH_CLI_FRIEND_BY_NAME:
    case GC_AUTH_CLI_FRIEND_BY_ID: {
        if (scenario.silent)
            return true;
        if (id == GC_AUTH_CLI_FRIEND_BY_NAME && AnswerFriend(conn, trans, msg))
            return true;
        u8 friendId[16];
        memset(friendId, 0xf1, sizeof(friendId));
        std::u16string name = u"Friend Found";
        const unsigned_ptr words[] = {GC_AUTH_SRV_FRIEND, trans, U32(msg, 8), (unsigned_ptr)friendId,
                                      (unsigned_ptr)name.c_str()};
        PeerSendServer(conn, words, arrsize(words));
        Result(conn, trans, scenario.requestError);
        return true;
    }
    case GC_AUTH_CLI_FRIEND_NAME: {
        if (scenario.silent)
            return true;
        std::u16string name = u"Named By Server";
        const unsigned_ptr words[] = {GC_AUTH_SRV_NAME, trans, (unsigned_ptr)name.c_str()};
        PeerSendServer(conn, words, 3);
        Result(conn, trans, scenario.requestError);
        return true;
    }
    case GC_AUTH_CLI_FRIEND_STATUS:
        if (!scenario.silent)
            OnOwnStatus(conn, U32(msg, 4)); // {status}
        return true;
    case GC_AUTH_CLI_AUTH_DATA_START:
        s_uploadTrans = trans;
        s_uploadTotal = U32(msg, 8);
        s_upload.clear();
        if (s_uploadTotal == 0)
            return true; // one empty chunk follows
        return true;
    case GC_AUTH_CLI_AUTH_DATA_CHUNK: {
        if (trans != s_uploadTrans)
            return true;
        u32 bytes = U32(msg, 8);
        s_upload.insert(s_upload.end(), msg + 12, msg + 12 + bytes);
        if (s_upload.size() >= s_uploadTotal) {
            scenario.accountData = s_upload;
            if (!scenario.silent)
                Result(conn, trans, scenario.requestError);
        }
        return true;
    }
    case GC_AUTH_CLI_CREATE_ACCOUNT:
    case GC_AUTH_CLI_CHANGE_EMAIL:
    case GC_AUTH_CLI_CHANGE_PASSWORD:
    case GC_AUTH_CLI_RESEND_VALIDATION:
    case GC_AUTH_CLI_PASSWORD_RESET:
        if (!scenario.silent)
            Result(conn, trans, AccountError(scenario, id));
        return true;
    case GC_AUTH_CLI_DELETE_CHARACTER:
        if (scenario.silent)
            return true;
        if (!scenario.requestError)
            ForgetCharacter(&scenario, Narrow(msg + 8, 20));
        Result(conn, trans, scenario.requestError);
        return true;
    case GC_AUTH_CLI_RENAME:
    case GC_AUTH_CLI_RENAME_PAID:
        if (scenario.silent)
            return true;
        if (!scenario.requestError)
            RenameCharacter(&scenario, Narrow(msg + 8, 20), Narrow(msg + 48, 20));
        Result(conn, trans, scenario.requestError);
        return true;
    case GC_AUTH_CLI_CREATE_CHARACTER:
        if (!scenario.silent)
            Result(conn, trans, scenario.requestError);
        return true;
    case GC_AUTH_CLI_SEND_CODE:
        // The matrix card's answer, when one is set, is checked.
        if (scenario.silent)
            return true;
        if (scenario.matrixAnswer.empty())
            Result(conn, trans, scenario.requestError);
        else
            Result(conn, trans, Narrow(msg + 8, 10) == scenario.matrixAnswer ? 0 : PEER_MATRIX_REFUSED);
        return true;
    default:
        return false;
    }
}

bool PeerAccountScenarioLine(const std::string &key, std::istringstream &words, PeerScenario *scenario) {
    if (key == "silent") {
        scenario->silent = true;
        return true;
    }
    if (key == "no-account-data") {
        scenario->noAccountData = true;
        return true;
    }
    if (key == "characters") {
        std::string list;
        std::getline(words >> std::ws, list);
        scenario->characters.clear();
        std::istringstream names(list);
        for (std::string name; std::getline(names, name, ',');)
            if (!name.empty())
                scenario->characters.push_back(name);
        return true;
    }
    if (key == "matrix-answer") {
        std::string answer;
        if (!(words >> answer) || answer.size() > 9)
            return false;
        scenario->matrixAnswer = answer;
        return true;
    }
    if (key == "friend") {
        // The names are the client's (fewer than 20 characters).
        PeerScenario::Friend entry;
        if (!ReadQuoted(words, &entry.name) || !ReadQuoted(words, &entry.character) || entry.name.empty() ||
            entry.name.size() >= 20 || entry.character.empty() || entry.character.size() >= 20)
            return false;
        if (!(words >> std::ws).eof() && (!(words >> entry.status) || entry.status > 3 || !(words >> std::ws).eof()))
            return false;
        scenario->friends.push_back(entry);
        return true;
    }
    if (key == "whisper") {
        std::string sender, text;
        if (!ReadQuoted(words, &sender) || sender.empty() || sender.size() >= 20)
            return false;
        std::getline(words >> std::ws, text);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        if (text.empty() || text.size() >= 256)
            return false;
        scenario->whispers.push_back({sender, text});
        return true;
    }
    u32 value = 0;
    if (key == "login-eula" && (words >> value) && value <= 0xFF) {
        scenario->loginEula = value;
        return true;
    }
    if (key == "login-matrix") {
        u32 cells[3];
        if (!(words >> cells[0] >> cells[1] >> cells[2]))
            return false;
        scenario->matrixCard = true;
        memcpy(scenario->matrixCells, cells, sizeof(cells));
        return true;
    }
    if (key == "character-map" && (words >> value)) {
        scenario->characterMapSet = true;
        scenario->characterMap = value;
        return true;
    }
    if (key == "character-status") {
        // The name may hold spaces: the status is the last word.
        std::string rest;
        std::getline(words >> std::ws, rest);
        const size_t cut = rest.find_last_of(' ');
        if (cut == std::string::npos || cut == 0)
            return false;
        std::istringstream number(rest.substr(cut + 1));
        if (!(number >> value))
            return false;
        scenario->characterStatus.push_back({rest.substr(0, cut), value});
        return true;
    }
    if (key == "character-slots" && (words >> value) && value <= 0xFFFF) {
        scenario->characterSlots = value;
        return true;
    }
    if (key == "renames" && (words >> value) && value <= 0xFFFF) {
        scenario->renames = value;
        return true;
    }
    if (key == "login-error" && (words >> value)) {
        scenario->loginError = value;
        return true;
    }
    if (key == "request-error" && (words >> value)) {
        scenario->requestError = value;
        return true;
    }
    if (key == "email-status" && (words >> value)) {
        scenario->emailStatus = value;
        return true;
    }
    for (const AccountErrorKey &entry : ACCOUNT_ERROR_KEYS) {
        if (key != entry.key)
            continue;
        if (!(words >> value))
            return false;
        // A later line for the same request replaces the earlier one.
        std::vector<std::pair<u32, u32>> &errors = scenario->accountErrors;
        for (size_t i = errors.size(); i-- > 0;)
            if (errors[i].first == entry.id)
                errors.erase(errors.begin() + (long)i);
        errors.push_back({entry.id, value});
        return true;
    }
    return false;
}

void PeerCharacterId(u32 index, u8 id[16]) {
    CharacterId(index, id);
}

std::vector<u8> PeerCreatedSummary(u32 appearance, u32 mapId) {
    return CreatedSummary(appearance, mapId);
}
