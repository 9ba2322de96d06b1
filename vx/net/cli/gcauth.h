// The authentication-server connection (channel 3): the hello after the key
// exchange, the keep-alive, the server data file the server may push, the
// logged-in mark, the machine id and the log-in digests.
#pragma once

#include "base/rtl/types.h"

struct ExeSocket;

constexpr u32 GC_AUTH_KEEPALIVE_SECONDS = 120;
constexpr u32 GC_SERVER_FILE_ID = 10;
constexpr u32 GC_MACHINE_ID_FILE_ID = 2;
constexpr u8 GC_MACHINE_ID_STREAM = 1;
constexpr u32 GC_LANGUAGES = 11;

// Registers both tables of channel 3; GcAuthUnregister undoes it.
void GcAuthRegister();
void GcAuthUnregister();
// The protocol handler of authentication sockets.
u32 GcAuthOnEvent(u32 code, ExeSocket *socket, u32 bytes, const void *data, void **slot);
// The event callback of an authentication message connection.
u32 GcAuthOnConnect(void *record, u32 code);
// 0 with the current connection's attempt id once a hello completed, -1 while
// one is connected without hello, else the connection status.
i32 GcAuthGetState(u32 *outId);
bool GcAuthIsLoggedIn();
// The current connection stops being current; its keep-alive ends.
void GcAuthStopCurrent();
// A language below 11 that differs from the stored one is stored and, with
// a current connection, announced.
void GcAuthSetLanguage(u32 language);
// The stored language (0 until one was set).
u32 GcAuthGetLanguage();
// The current connection's challenge (0 without one).
u32 GcAuthGetChallenge();
// The log-in form of the last server hello.
u32 GcAuthGetLoginForm();
// Sends one message on the current connection; false (nothing sent) when
// there is none.
bool GcAuthSend(const unsigned_ptr *words, u32 count);
// Whether the hello carries the user and computer names (on by default);
// off sends them empty.
void GcAuthSetSendNames(bool send);
// Sends the log-out message on the current connection and clears the mark.
void GcAuthLogout();

// The 16-byte machine id (zeros when none could be made).
const u8 *GcGetMachineId();
// Copies the same 16 bytes into guid (asserts it is not null).
void GcGetMachineId(u8 guid[16]);

// SHA-1 of the password (at most 100 characters) followed by the account
// name (at most 63, A-Z lowered).
void NetLoginDigest(const char16_t *accountName, const char16_t *password, u8 out[20]);
// SHA-1 of {u32 nonce, u32 challenge, 20-byte digest}.
void NetLoginProof(u32 nonce, u32 challenge, const u8 passwordDigest[20], u8 out[20]);
bool NetPasswordLongEnough(const char16_t *text);
void NetAccountFlagsAdjust(u64 *flags, u64 *flags2, u32 accountKind);
