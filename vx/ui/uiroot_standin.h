// Stand-in of the interface root's services and of the log-in screens'
// authentication dialog until they are built: web pages are not opened, the
// requested URL ids are recorded; territory names come from their table;
// the authentication dialog is an empty frame that records its creation.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

constexpr u32 URL_ID_NONE = 0;
constexpr u32 URL_IDS = 52;

// Opens the web page of a URL id (1 .. URL_IDS - 1).
void UiOpenUrlId(u32 urlId);
// Text id of a territory's name; 100298 (no text) for an unknown territory.
u32 UiTerritoryGetName(i32 territory);

// The log-in frame's authentication dialog: notifications 6 and 7.
int ActDlgAuthProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// The last URL id opened, 0 when none since the last reset.
u32 UiRootStandinLastUrlId();
// Authentication dialogs created since the last reset.
u32 UiRootStandinAuthDialogs();
void UiRootStandinReset();
