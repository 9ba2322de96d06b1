// The program's spine: the start-up sequence on the main thread, the log-in
// record the client starts from, the interactive event context whose first
// event starts every client module, the application events that pace the
// client (activation, focus, tick, quit), and the steps on the main thread
// after the last event context has gone.
//
// Start-up may stop early (the "exit" or "diag" switch, the installation
// check, another running copy, an archive that cannot be opened): no context
// is created then, the main thread is released at once and the program ends
// through ClientExit. Every module that the client starts may be shut down
// without having been started, so a failure half-way through ClientInit ends
// in order too.
#pragma once

#include "base/rtl/types.h"
#include "engine/event/event.h"

constexpr u32 CLIENT_LOGIN_EMAIL_CHARS = 256;
constexpr u32 CLIENT_LOGIN_PASSWORD_CHARS = 256;
constexpr u32 CLIENT_LOGIN_CHARACTER_CHARS = 20;

// The log-in record, built once on the main thread from the switches and the
// preferences; the event system copies it into the interactive context's
// create event, and the client and the interface keep copies of their own.
struct ClientLoginInfo {
    u32 m_optionBits; // no switch sets a bit
    u32 m_eaxReverb;
    u32 m_optimizeStereo;
    char16_t m_email[CLIENT_LOGIN_EMAIL_CHARS];
    u32 m_safeDisplay; // Alt, Ctrl and Shift were held as the record was built
    u32 m_postProcess;
    u32 m_soundGlobalFocus;
    u32 m_hardware3d;
    char16_t m_password[CLIENT_LOGIN_PASSWORD_CHARS];
    char16_t m_characterName[CLIENT_LOGIN_CHARACTER_CHARS];
    u32 m_reflections;
    u32 m_shadowQuality;
    u32 m_terrainQuality;
    u32 m_textureLod;
    u32 m_noLod;
    u32 m_volMaster;
    u32 m_volMusic;
    u32 m_volBackground;
    u32 m_volDialog;
    u32 m_volEffect;
    u32 m_volUi;
    u32 m_soundQuality;
};

// File ids the client initialiser loads.
constexpr u32 CLIENT_SOUND_CATEGORIES_FILE_ID = 175192;
constexpr u32 CLIENT_SOUND_EAX_FILE_ID = 175191;
// The frame-rate cap while the application is inactive.
constexpr u32 CLIENT_INACTIVE_FRAME_RATE = 60;

// Main thread: the start-up sequence; returns once the interactive context
// is queued or start-up has been given up. From its start a request from
// outside to end (SIGINT, SIGTERM) ends the program as the quit event does.
void ClientStartup();
// Main thread, after the last event context has gone. From here a request
// to end from outside ends the process at once.
void ClientExit();
void ClientBuildLoginInfo(ClientLoginInfo *info);
// Hands the install texts and the game-definition GUID to the installation
// layer, which then names its registry folder; once per process.
void ClientInstallSetup();

// 1 to go on, 0 to end the program (the installer ran, or another copy was
// started). Start-up passes 0.
int InstallCheck(int flags);
// Whether this copy runs where it is installed (set by InstallCheck).
int InstallIsInPlace();

// Handlers of the interactive context: the create event, the quit event,
// activation, focus and tick.
void ClientInit(const EventHdr *hdr, const void *data);
void ClientShutdown(const EventHdr *hdr, const void *data);
void ClientOnActivate(const EventHdr *hdr, const void *data);
void ClientOnFocusGained(const EventHdr *hdr, const void *data);
void ClientOnFocusLost(const EventHdr *hdr, const void *data);
void ClientOnTick(const EventHdr *hdr, const void *data);
void ClientSetActive(int active);

// The client's own copy of the log-in record (in the interactive context).
const ClientLoginInfo *ClientGetLoginInfo();
// Once the automatic log-in has used the password: overwrites it in the
// client's copy, in `otherCopy` (the interface's; may be null) and in the
// stored "password" switch, so that it no longer lingers in memory.
void ClientWipeLoginSecrets(ClientLoginInfo *otherCopy);
// The user's data folder made at start-up; empty before.
const char16_t *ClientGetUserDataPath();

// --- Tests only ----------------------------------------------------------------

// Back to the state before start-up (the module flags and the client's
// copy of the log-in record); the once-per-process set-up steps stay done.
void ClientTestReset();
int ClientIsActive();
