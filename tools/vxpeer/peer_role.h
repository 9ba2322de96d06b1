// What the test peer's server roles share: the peer's transcript, scenario
// and stop flag, socket reading, and the server half of the key exchange.
// Each role serves one accepted connection on a thread of its own; the
// peer picks the role by the connection's first four bytes.
#pragma once

#include "tools/vxpeer/peer.h"

#include <istream>
#include <string>

// The first four bytes of each role's connections.
constexpr u32 PEER_MAGIC_AUTH = 0x000C0400;
constexpr u32 PEER_MAGIC_GAME = 0x000C0500;
constexpr u32 PEER_MAGIC_PORTAL = 0x4C505856; // "VXPL"

void PeerLog(VxPeer::Impl *peer, const std::string &line);
const PeerScenario &PeerScenarioOf(const VxPeer::Impl *peer);
bool PeerStopping(const VxPeer::Impl *peer);
// Reads exactly `bytes` bytes; false when the connection ended or the peer stops.
bool PeerReadExact(VxPeer::Impl *peer, int fd, u8 *dst, u32 bytes);
// Writes all bytes; false when the connection is gone.
bool PeerWriteAll(int fd, const void *data, u32 bytes);
std::string PeerHex(const u8 *p, u32 n);
// The server half of the key exchange: from the client's public value, a
// fresh session key and the 22-byte key reply that carries it. False for a
// value the session key would follow from (0, 1 or p - 1, as the client
// refuses the server's), and when no random bytes could be had.
bool PeerKeyReply(const u8 *value, u32 valueBytes, u8 session[20], u8 reply[22]);

// The address the peer listens on (network byte order), and what its game
// connections' worlds share.
u32 PeerAddressOf(const VxPeer::Impl *peer);
struct PeerWorldShared;
PeerWorldShared *PeerWorldSharedOf(VxPeer::Impl *peer);

// Portal tokens the portal role issued: {16-byte user id, 16-byte token}.
void PeerPortalTokenAdd(VxPeer::Impl *peer, const u8 userId[16], const u8 token[16]);

// A scenario line of a role: 1 when the key is the role's and its value
// was good, -1 when the key is the role's but the value is not, 0 when the
// key is not the role's.
int PeerGameSetting(const std::string &key, std::istream &words, PeerScenario *scenario);
int PeerPortalSetting(const std::string &key, std::istream &words, PeerScenario *scenario);

// The roles besides authentication.
void PeerServeGame(VxPeer::Impl *peer, int fd);
void PeerServePortal(VxPeer::Impl *peer, int fd);
