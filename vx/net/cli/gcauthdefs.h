// The authentication protocol's message catalogue (channel 3): every message
// of both directions with its fields in wire order. The client registers the
// client-to-server definitions as its send table and the server-to-client
// ones as its receive table; the test peer registers the mirror.
#pragma once

#include "base/rtl/types.h"

constexpr u32 GC_AUTH_CHANNEL = 3;

struct GcAuthDef {
    const u32 *cmds; // the id first
    u32 count;
};

// Client to server, ordered by id.
extern const GcAuthDef GC_AUTH_CLIENT_DEFS[];
extern const u32 GC_AUTH_CLIENT_DEF_COUNT;
// Server to client, ordered by id.
extern const GcAuthDef GC_AUTH_SERVER_DEFS[];
extern const u32 GC_AUTH_SERVER_DEF_COUNT;

// Ids the client sends.
enum : u32 {
    GC_AUTH_CLI_KEEPALIVE = 0,
    GC_AUTH_CLI_HELLO = 1,
    GC_AUTH_CLI_HELLO_BUILD = 2,
    GC_AUTH_CLI_LOGOUT = 13,
    GC_AUTH_CLI_SYSTEM_INFO = 15,
    GC_AUTH_CLI_LANGUAGE = 22,
    GC_AUTH_CLI_SERVER_FILE_CRC = 35,
};

// Ids the server sends.
enum : u32 {
    GC_AUTH_SRV_KEEPALIVE = 0,
    GC_AUTH_SRV_HELLO = 1,
    GC_AUTH_SRV_RESULT = 3,
    GC_AUTH_SRV_LOGIN_DATA = 17,
    GC_AUTH_SRV_SERVER_FILE = 23,
    GC_AUTH_SRV_CART_LINES = 31,
};

// The authentication connect data: u32 0x000C0400, build, program id, 4.
constexpr u32 GC_AUTH_CONNECT_MAGIC = 0x000C0400;
constexpr u32 GC_AUTH_CONNECT_BYTES = 16;
// Bytes of the server data file's header {u32 size, u32 CRC-32}, and its
// largest decompressed size.
constexpr u32 GC_SERVER_FILE_HEADER_BYTES = 8;
constexpr u32 GC_SERVER_FILE_MAX_BYTES = 32768;
