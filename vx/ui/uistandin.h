// The shared body of the stand-ins of screens still to come (character
// select, character creation, the game view, the store): each screen's
// procedure draws a plain panel labelled with its name
// and notes in the call trace (base/rtl/calltrace.h) what it is asked: its
// creation, its destruction and every control or UI message (id 70 and up)
// sent to it, as "<name> <id in hex>". Notifications and the base query they
// leave to the frame system.
#pragma once

#include "engine/frame/frame.h"

// The shared body of the stand-ins: a labelled panel that notes what it is
// asked under `name`.
int UiStandinPanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name);
// The same with a label of its own in place of the name.
int UiStandinPanelProcLabel(const FrameMsgHdr &hdr, void *msg, void *out, const char *name, const char16_t *label);
// The same for a page of the pregame, which fills the screen: the panel
// sits in the screen's bottom band.
int UiStandinPagePanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name);
// The same with a label of its own in place of the name.
int UiStandinPagePanelProcLabel(const FrameMsgHdr &hdr, void *msg, void *out, const char *name,
                                 const char16_t *label);

