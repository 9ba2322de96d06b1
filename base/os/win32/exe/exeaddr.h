// IPv4 socket addresses and host-name look-up.
//
// Servers are named by a host name or a dotted address, optionally followed
// by ':' and a port. ExeAddrParse reads a dotted address at once; host names
// are resolved asynchronously, their answers delivered on the "ExeLookup"
// thread. Every look-up ends with exactly one call of its procedure: with the
// addresses found, or with none (failure, cancellation, shut-down).
#pragma once

#include "base/rtl/types.h"

// An IPv4 socket address {family, port, address, 8 zero bytes} in the 24-byte
// slot the program keeps it in; arrays of addresses use this stride.
struct ExeSockAddr {
    u16 family;  // EXE_ADDR_FAMILY_INET
    u16 port;    // network order
    u32 address; // network order
    u8 zero[16];
};
static_assert(sizeof(ExeSockAddr) == 24, "socket-address slots are 24 bytes");

constexpr u16 EXE_ADDR_FAMILY_INET = 2;

// ExeAddrToString formats.
enum : u32 {
    EXE_ADDR_FORMAT_ADDRESS = 0,      // "1.2.3.4"
    EXE_ADDR_FORMAT_ADDRESS_PORT = 1, // "1.2.3.4:6112"
};

// Reads "a.b.c.d[:port]" after leading white space. Up to four numbers
// (0x hexadecimal, leading 0 octal, each at most 255), the first the most
// significant, missing trailing ones 0; they end at the end of the text, at
// white space or at ':'. The port (same number forms) defaults to
// defaultPort and must be 1..65535. 0.0.0.0 fails. The slot is zeroed first.
bool ExeAddrParse(ExeSockAddr *addr, const char16_t *str, u32 defaultPort);
// Writes the dotted address, and for EXE_ADDR_FORMAT_ADDRESS_PORT ':' and the
// port, into str (chars characters, terminator included).
void ExeAddrToString(const ExeSockAddr *addr, char16_t *str, u32 chars, u32 format);
// Orders by the stored 32-bit address (unsigned), then by the difference of
// the stored port values; 0 when both are equal.
i32 ExeAddrCompare(const ExeSockAddr *a, const ExeSockAddr *b);
// The addresses are equal (ports aside).
bool ExeAddrSameHost(const ExeSockAddr *a, const ExeSockAddr *b);
// Port in host order.
u16 ExeAddrGetPort(const ExeSockAddr *addr);
void ExeAddrSetPort(u16 port, ExeSockAddr *addr);

// Names the network client knows these by.
inline u16 SocketAddrGetPort(const ExeSockAddr *addr) {
    return ExeAddrGetPort(addr);
}
inline void SocketAddrSetPort(u16 port, ExeSockAddr *addr) {
    ExeAddrSetPort(port, addr);
}

// Answer of a look-up, on the look-up thread: the caller's param and name as
// given, and `count` consecutive addresses (null when there are none), valid
// during the call only.
typedef void (*ExeLookupProc)(unsigned_ptr param, const char16_t *name, u32 count,
                              const ExeSockAddr *addrs);

// Characters of a look-up's name kept for its procedure, terminator included.
constexpr u32 EXE_LOOKUP_NAME_CHARS = 128;

// Starts resolving `name` ("host" or "host:port"; a port of 0 keeps
// defaultPort) and gives the look-up's id (odd, never 0) in *id. Makes sure
// the layer's services exist.
void ExeAddrLookup(u32 *id, ExeLookupProc lookupProc, const char16_t *name, u32 defaultPort,
                   unsigned_ptr param);
// Cancels the pending look-ups of lookupProc with this id (any id when 0); a
// look-up without procedure matches any lookupProc. Their procedures are
// still called, without addresses.
void ExeAddrCancel(ExeLookupProc lookupProc, u32 id);

// Stops the look-up thread, waiting up to waitMs; look-ups still pending
// complete without addresses first.
void ExeLookupStop(u32 waitMs);

// Static set-up and teardown of the look-up lock and list, run in the
// layer's initialiser order.
void ExeLookupStateCreate();
void ExeLookupStateDestroy();
