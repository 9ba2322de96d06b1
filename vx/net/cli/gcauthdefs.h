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
    GC_AUTH_CLI_CREATE_ACCOUNT = 3,
    GC_AUTH_CLI_CHANGE_EMAIL = 5,
    GC_AUTH_CLI_DELETE_CHARACTER = 7,
    GC_AUTH_CLI_CREATE_CHARACTER = 9,
    GC_AUTH_CLI_PLAY_CHARACTER = 10,
    GC_AUTH_CLI_DISTRICT_COUNTS = 11,
    GC_AUTH_CLI_FRIEND_BY_ID = 12,
    GC_AUTH_CLI_LOGOUT = 13,
    GC_AUTH_CLI_FRIEND_STATUS = 14,
    GC_AUTH_CLI_SYSTEM_INFO = 15,
    GC_AUTH_CLI_TEXT = 17,
    GC_AUTH_CLI_LANGUAGE = 22,
    GC_AUTH_CLI_RESEND_VALIDATION = 23,
    GC_AUTH_CLI_PASSWORD_RESET = 24,
    GC_AUTH_CLI_CHANGE_PASSWORD = 25,
    GC_AUTH_CLI_FRIEND_BY_NAME = 26,
    GC_AUTH_CLI_FRIEND_NAME = 27,
    GC_AUTH_CLI_AUTH_DATA_CHUNK = 32,
    GC_AUTH_CLI_AUTH_DATA_START = 33,
    GC_AUTH_CLI_SERVER_FILE_CRC = 35,
    GC_AUTH_CLI_TRAVEL_KEY = 37,
    GC_AUTH_CLI_CHOICE = 38,
    GC_AUTH_CLI_TRAVEL = 41,
    GC_AUTH_CLI_RENAME = 42,
    GC_AUTH_CLI_SEND_CODE = 50,
    GC_AUTH_CLI_RENAME_PAID = 55,
    GC_AUTH_CLI_PORTAL_LOGIN = 56,
    // The store's requests.
    GC_AUTH_CLI_STORE_OPEN = 29,
    GC_AUTH_CLI_STORE_BILLING = 31,
    GC_AUTH_CLI_STORE_PRODUCTS = 39,
    GC_AUTH_CLI_STORE_PRICE_CART = 43,
    GC_AUTH_CLI_STORE_CLOSE = 45,
    GC_AUTH_CLI_STORE_PRODUCTS_ALT = 48,
    GC_AUTH_CLI_STORE_PURCHASE_PHONE = 51,
    GC_AUTH_CLI_STORE_PAYMENT_OPTION = 52,
    GC_AUTH_CLI_STORE_OFFER = 53,
    GC_AUTH_CLI_STORE_PURCHASE_CARD = 54,
};

// Bytes of one account data chunk (message 32).
constexpr u32 GC_AUTH_DATA_CHUNK_BYTES = 512;

// Ids the server sends.
enum : u32 {
    GC_AUTH_SRV_KEEPALIVE = 0,
    GC_AUTH_SRV_HELLO = 1,
    GC_AUTH_SRV_UNUSED_REPLY = 2,
    GC_AUTH_SRV_RESULT = 3,
    GC_AUTH_SRV_NAME = 4,
    GC_AUTH_SRV_CHARACTER = 7,
    GC_AUTH_SRV_ADDRESS = 8,
    GC_AUTH_SRV_TRAVEL = 9,
    GC_AUTH_SRV_FRIEND = 10,
    GC_AUTH_SRV_FRIEND_PRESENCE = 11,
    GC_AUTH_SRV_CHAT = 12,
    GC_AUTH_SRV_NOTICE = 13,
    GC_AUTH_SRV_MESSAGE = 16,
    GC_AUTH_SRV_LOGIN_DATA = 17,
    GC_AUTH_SRV_MESSAGE_ADDED = 18,
    GC_AUTH_SRV_MESSAGES_DONE = 19,
    GC_AUTH_SRV_EMAIL_STATUS = 20,
    GC_AUTH_SRV_AUTH_DATA = 22,
    GC_AUTH_SRV_SERVER_FILE = 23,
    GC_AUTH_SRV_ACCOUNT_UPDATE = 24,
    GC_AUTH_SRV_DISTRICT_COUNTS = 26,
    GC_AUTH_SRV_RESULT_VALUES = 27,
    GC_AUTH_SRV_CART_LINES = 31,
    GC_AUTH_SRV_FRIEND_STATUS = 32,
    GC_AUTH_SRV_STATUS_NOTICE = 33,
    GC_AUTH_SRV_LOGIN_EXTRA = 34,
    // The store's replies.
    GC_AUTH_SRV_STORE_VALUE = 28,
    GC_AUTH_SRV_STORE_PRODUCTS_END = 29,
    GC_AUTH_SRV_STORE_TOTALS = 30,
    GC_AUTH_SRV_STORE_PRODUCT = 35,
    GC_AUTH_SRV_STORE_PAYMENT_OPTION = 36,
    GC_AUTH_SRV_STORE_OFFER = 38,
};

// The authentication connect data: u32 0x000C0400, build, program id, 4.
constexpr u32 GC_AUTH_CONNECT_MAGIC = 0x000C0400;
constexpr u32 GC_AUTH_CONNECT_BYTES = 16;
// Bytes of the server data file's header {u32 size, u32 CRC-32}, and its
// largest decompressed size.
constexpr u32 GC_SERVER_FILE_HEADER_BYTES = 8;
constexpr u32 GC_SERVER_FILE_MAX_BYTES = 32768;
