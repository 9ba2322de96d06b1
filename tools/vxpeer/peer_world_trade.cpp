// The peer's other trader (see peer_world.h): the world-trade line, a player
// of the world asking the local player to trade, and the answers to the
// client's trade requests, each checked against what the local player holds
// and what is offered.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "tools/assetpack/assets_composite.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"

namespace {

// Trade rows: the client's requests and the server's messages.
enum : u32 {
    CLI_ANSWER = 0,
    CLI_CANCEL = 1,
    CLI_ADD_ITEM = 2,
    CLI_SUBMIT_OFFER = 3,
    CLI_RETRACT_ACCEPT = 4,
    CLI_REMOVE_ITEM = 5,
    CLI_RETRACT_OFFER = 6,
    CLI_ACCEPT = 7,
    SRV_INCOMING = 0,
    SRV_RESULT = 1,
    SRV_PARTNER_OFFER = 3,
    SRV_PARTNER_ITEM = 4,
    SRV_COMPLETED = 9,
};
enum : u32 { RESULT_DONE = 0, RESULT_REFUSED = 1, RESULT_CANCELLED = 2, RESULT_FINALIZING = 3 };

// The item messages the completion sends: an item placed, taken out, its
// quantity, the gold carried gained and lost.
constexpr u32 ITEM_PLACE = 321, ITEM_REMOVE = 336, ITEM_QUANTITY = 316, GOLD_ADD = 323, GOLD_TAKE = 338;
// The demo character's carried bag (the world-items line's) and its slots.
constexpr u32 CARRIED_BAG = 1, CARRIED_SLOTS = 20;
// What the world-items line gives the local player to trade: the gold and
// the stack in the carried bag's first slot.
constexpr u32 HELD_GOLD = 1234, HELD_STACK_QUANTITY = 25;
// The partner's goods: pearls from the lake, a stack of one each.
constexpr u32 PEARL_VALUE = 40;
const char16_t *const PEARL_NAME = u"Lake Pearl";

u32 Word(const void *msg, u32 index) {
    u32 value;
    memcpy(&value, (const u8 *)msg + 4 * index, 4);
    return value;
}

bool ReadNumber(std::istream &words, u32 *value) {
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    const unsigned long long number = strtoull(text.c_str(), &end, 0);
    *value = (u32)number;
    return !*end && number <= 0xFFFFFFFFull && text[0] != '-';
}

// A scenario text: one word or a "quoted" run, as UTF-16 (ASCII names).
bool ReadName(std::istream &words, std::u16string *name) {
    std::string text;
    if (!(words >> text))
        return false;
    if (text[0] == '"') {
        text.erase(0, 1);
        while (text.empty() || text.back() != '"') {
            std::string more;
            if (!(words >> more))
                return false;
            text += " " + more;
        }
        text.pop_back();
    }
    name->assign(text.begin(), text.end());
    return !name->empty();
}

} // namespace

int PeerWorldTradeSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    if (key != "world-trade")
        return 0;
    PeerWorldLine line;
    line.kind = PeerWorldLine::TRADE;
    std::u16string name;
    if (!ReadName(words, &name))
        return -1;
    // The partner is a player an earlier world-player line named.
    for (const PeerWorldLine &other : world->lines) {
        if (other.kind == PeerWorldLine::PLAYER && !other.texts.empty() && other.texts[0] == name)
            line.player = other.player;
    }
    if (!line.player)
        return -1;
    u32 gold = 0, item;
    if (!words.eof() && !ReadNumber(words, &gold))
        return -1;
    line.words.push_back(gold);
    while (ReadNumber(words, &item)) {
        if (!item || item >= (1u << 20))
            return -1;
        line.words.push_back(item);
    }
    if (!words.eof() || line.words.size() > 8)
        return -1;
    line.texts.push_back(name);
    world->lines.push_back(line);
    return 1;
}

void PeerWorld::PlayTradeLine(const PeerWorldLine &line) {
    m_trade = Trade();
    m_trade.partner = line.player;
    m_trade.partnerGold = line.words[0];
    m_trade.partnerItems.assign(line.words.begin() + 1, line.words.end());
    m_trade.heldGold = HELD_GOLD;
    m_trade.heldStack = HELD_STACK_QUANTITY;
    // The partner's goods, as the server tells the client of items it sees.
    for (u32 item : m_trade.partnerItems)
        Send({357, item, assetpack::COMPOSITE_SET_BONE_FILE, 11, 0, 0, 0, 0, 0x1, PEARL_VALUE, 0, 1, 0, 0},
             {PeerWorldCodedLiteral(PEARL_NAME)});
    m_trade.open = true;
    Send({SRV_INCOMING, m_trade.partner});
}

void PeerWorld::TradeAnswer(u32 result, const std::string &check) {
    m_log("-- trade " + check);
    Send({SRV_RESULT, result});
}

// The goods change hands: the player's offered items leave the carried bag
// (a part of a stack only lowers it), the partner's are placed in its free
// slots, and the gold goes both ways.
void PeerWorld::TradeComplete() {
    const u32 inv = PEER_WORLD_ITEMS_INVENTORY;
    Send({SRV_COMPLETED});
    for (const std::pair<u32, u32> &offered : m_trade.playerItems) {
        if (offered.first == PEER_WORLD_ITEM_STACK && offered.second < m_trade.heldStack) {
            m_trade.heldStack -= offered.second;
            Send({ITEM_QUANTITY, offered.first, m_trade.heldStack});
        } else {
            Send({ITEM_REMOVE, inv, offered.first});
        }
    }
    u32 slot = 1;
    for (u32 item : m_trade.partnerItems)
        Send({ITEM_PLACE, inv, item, CARRIED_BAG, std::min(slot++, CARRIED_SLOTS - 1)});
    if (m_trade.playerGold)
        Send({GOLD_TAKE, inv, m_trade.playerGold});
    if (m_trade.partnerGold)
        Send({GOLD_ADD, inv, m_trade.partnerGold});
    m_log("-- trade completed: " + std::to_string(m_trade.playerItems.size()) + " items and " +
          std::to_string(m_trade.playerGold) + " gold for " + std::to_string(m_trade.partnerItems.size()) +
          " items and " + std::to_string(m_trade.partnerGold) + " gold");
    m_trade.open = false;
}

void PeerWorld::OnTradeRequest(u32 id, const void *msg) {
    if (id > CLI_ACCEPT || (!m_trade.open && id != CLI_ANSWER))
        return;
    const auto offered = [this](u32 item) {
        return std::find_if(m_trade.playerItems.begin(), m_trade.playerItems.end(),
                            [item](const std::pair<u32, u32> &e) { return e.first == item; });
    };
    switch (id) {
    case CLI_ANSWER:
        m_log(std::string("-- trade answered ") + (Word(msg, 1) == m_trade.partner ? "the partner" : "a stranger"));
        return;
    case CLI_CANCEL:
        m_trade.open = false;
        TradeAnswer(RESULT_CANCELLED, "cancelled");
        return;
    case CLI_ADD_ITEM: {
        // Only the stack of the carried bag is tradeable, at most what is
        // held of it, once.
        const u32 item = Word(msg, 1), quantity = Word(msg, 2);
        const bool held = item == PEER_WORLD_ITEM_STACK && quantity && quantity <= m_trade.heldStack;
        if (m_trade.offered || !held || offered(item) != m_trade.playerItems.end()) {
            TradeAnswer(RESULT_REFUSED, "refused item " + std::to_string(item) + " x" + std::to_string(quantity));
            return;
        }
        m_trade.playerItems.push_back({item, quantity});
        TradeAnswer(RESULT_DONE, "item " + std::to_string(item) + " x" + std::to_string(quantity));
        return;
    }
    case CLI_REMOVE_ITEM: {
        const u32 item = Word(msg, 1), quantity = Word(msg, 2);
        const auto entry = offered(item);
        if (m_trade.offered || entry == m_trade.playerItems.end() || entry->second != quantity) {
            TradeAnswer(RESULT_REFUSED, "refused removal " + std::to_string(item));
            return;
        }
        m_trade.playerItems.erase(entry);
        TradeAnswer(RESULT_DONE, "removal " + std::to_string(item));
        return;
    }
    case CLI_SUBMIT_OFFER: {
        const u32 gold = Word(msg, 1);
        if (m_trade.offered || gold > m_trade.heldGold) {
            TradeAnswer(RESULT_REFUSED, "refused offer of " + std::to_string(gold) + " gold");
            return;
        }
        m_trade.offered = true;
        m_trade.playerGold = gold;
        TradeAnswer(RESULT_DONE, "offer of " + std::to_string(gold) + " gold and " +
                                     std::to_string(m_trade.playerItems.size()) + " items");
        // The partner answers with an offer of its own, once.
        if (!m_trade.partnerOffered) {
            m_trade.partnerOffered = true;
            for (u32 item : m_trade.partnerItems)
                Send({SRV_PARTNER_ITEM, item, 1});
            Send({SRV_PARTNER_OFFER, m_trade.partnerGold});
        }
        return;
    }
    case CLI_RETRACT_OFFER:
        if (!m_trade.offered || m_trade.accepted) {
            TradeAnswer(RESULT_REFUSED, "refused taking back");
            return;
        }
        m_trade.offered = false;
        TradeAnswer(RESULT_DONE, "offer taken back");
        return;
    case CLI_ACCEPT:
        if (!m_trade.offered || !m_trade.partnerOffered) {
            TradeAnswer(RESULT_REFUSED, "refused acceptance");
            return;
        }
        // The partner has accepted already: the server completes at once.
        m_trade.accepted = true;
        TradeAnswer(RESULT_DONE, "accepted");
        TradeAnswer(RESULT_FINALIZING, "finalizing");
        TradeComplete();
        return;
    case CLI_RETRACT_ACCEPT:
        if (!m_trade.accepted) {
            TradeAnswer(RESULT_REFUSED, "refused taking back the acceptance");
            return;
        }
        m_trade.accepted = false;
        m_trade.offered = false;
        TradeAnswer(RESULT_DONE, "acceptance taken back");
        return;
    default:
        return;
    }
}
