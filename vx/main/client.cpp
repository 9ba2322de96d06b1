// Application start-up and exit hooks.
#include "vx/main/client.h"

#include "base/os/win32/exe/exeapi.h"

void ClientStartup() {
    // There is no interactive event context to run the client in yet, so
    // start-up gives up at once and releases the main thread.
    ExeWake();
}

void ClientExit() {
}
