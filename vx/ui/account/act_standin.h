// Stand-ins of the log-in, account and character screens until they are
// built: each screen's procedure draws a plain panel labelled with its name
// and notes in the call trace (base/rtl/calltrace.h) what it is asked: its
// creation, its destruction and every control or UI message (id 70 and up)
// sent to it, as "<name> <id in hex>". Notifications and the base query they
// leave to the frame system.
#pragma once

#include "engine/frame/frame.h"

// The log-in page (pregame child 0). The stand-in does the part of the
// log-in the screen flow relies on: the automatic log-in triple (message
// ACT_FR_LOGIN_MSG_AUTO_LOGIN) goes to the network client, and its success
// is told to the pregame as notification 6 with the log-in record.
int ActFrLoginProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The log-in page's message of the automatic log-in: {account name,
// password, character name}.
constexpr u32 ACT_FR_LOGIN_MSG_AUTO_LOGIN = 70;
// The character the last automatic log-in named, handed out once: false
// when there is none (the character-select stand-in chooses it).
bool ActStandinTakeAutoCharacter(char16_t name[20]);

// The shared body of the stand-ins: a labelled panel that notes what it is
// asked under `name`.
int ActStandinPanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name);
// The same for a page of the pregame, which fills the screen: the panel
// sits in the screen's bottom band.
int ActStandinPagePanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name);
// The same with a label of its own in place of the name.
int ActStandinPagePanelProcLabel(const FrameMsgHdr &hdr, void *msg, void *out, const char *name,
                                 const char16_t *label);

