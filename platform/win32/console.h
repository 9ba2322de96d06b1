// Console control events of the stand-in platform layer: the host's requests
// to end the process reach the handlers the program registered, as Windows
// hands them Ctrl+C and the console's close.
//
// SIGINT (the terminal's Ctrl+C) is CTRL_C_EVENT and SIGTERM (a request to end,
// from `kill`, a service manager or `timeout`) is CTRL_CLOSE_EVENT. Once a
// handler is registered, both are taken from the host: each event is handed
// to the handlers on a thread of the layer's own, one event at a time, the
// handler added last first, until one returns TRUE. When none does, the
// process ends by the signal's default action, as it would have without
// handlers. A signal the process was started with ignored (a shell's
// background job's Ctrl+C) stays ignored. Unlike Windows, a handled close
// event does not end the process some seconds later: a handler that returns
// TRUE has the program end itself.
#pragma once

#include "platform/win32/wintypes.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

typedef BOOL (*PHANDLER_ROUTINE)(DWORD ctrlType);

// Adds the handler (`add` TRUE) or removes it (FALSE; a handler that is not
// registered fails with ERROR_INVALID_PARAMETER). A null handler (Windows'
// way to ignore Ctrl+C) and more than 16 handlers fail with
// ERROR_NOT_SUPPORTED. A handler removed while an event is being handed out
// may still be called for that event.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
