// Windows of the user's other processes (user32_remote.cpp). Internal to the
// window-system stand-in.
#pragma once

#include "platform/win32/wintypes.h"

#include <string>
#include <vector>

namespace user {

// Starts this process's answering socket (once per process).
void RemoteListenerEnsure();
// Proxy handles for the top-level windows of the user's other processes, in
// each process's z-order.
std::vector<HWND> RemoteWindows();
bool RemoteIs(HWND window);
// The class name or title of a proxy; false for no proxy.
bool RemoteText(HWND window, bool className, std::u16string *text);
bool RemoteVisible(HWND window);
HWND RemotePopup(HWND window);
// Asks the owning process to bring the window to the front (front) or to
// show it with the ShowWindow command; true when it took the request.
bool RemoteFront(HWND window, bool front, int command);

} // namespace user
