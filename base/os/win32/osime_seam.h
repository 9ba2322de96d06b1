// Input-method hooks of the input layer. Until input-method support exists
// these behave as the program does with no input method active: they take
// no message, translate nothing, and messages come straight from the
// thread's queue. The input-method module replaces this file.
#pragma once

#include "base/os/win32/osinput.h"
#include "platform/win32/user32.h"

// Sees every window message before it is queued; may fill the record's data
// pointer. Nonzero: the window procedure must not pass the message on.
i32 OsImeFilterMessage(OsRawMsg *msg);
// Input-language change, composition, set-context, notify and reading
// records: 1 with the record filled, 0 when nothing results.
i32 OsImeTranslate(const OsRawMsg &msg, OsMsg *osMsg);
// The private records 0x8004..0x800A posted by the input-method layer.
i32 OsImePostedMsg(const OsRawMsg &msg, OsMsg *osMsg);
// Gets the next message of the thread's queue; *taken tells whether the
// input method consumed it (then it is not dispatched). Returns the get's
// result: 0 for the quit message or a failed get.
BOOL OsImeGetMessage(MSG *msg, i32 *taken);
void OsImeOnSetFocus(HWND window);
void OsImeOnKillFocus(HWND window);
// True while a text-services input processor handles the keyboard; its
// message pump then replaces the system's.
bool OsImeIsTextServicesMode();
// Peeks (without removing) through the text services message pump.
BOOL OsTsfPeekMessage(MSG *msg);
