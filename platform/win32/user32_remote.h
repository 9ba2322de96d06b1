// Windows of the user's other processes (user32_remote.cpp). Internal to the
// window-system stand-in.
#pragma once

#include "platform/win32/wintypes.h"

#include <cstdint>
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

// The socket protocol, for reading what other processes send.

// One line from the socket, without its line end; false at the end of input,
// on an error or past 4096 bytes.
bool RemoteReadLine(int fd, std::string *line);

enum RemoteRequestKind { REMOTE_REQUEST_NONE, REMOTE_REQUEST_LIST, REMOTE_REQUEST_FRONT, REMOTE_REQUEST_SHOW };
// What a request line asks for, with the handle and show command it names
// (each out value optional).
RemoteRequestKind RemoteRequestParse(const std::string &line, uint32_t *handle, int *command);

// One top-level window of a "LIST" reply.
struct RemoteListEntry {
    uint32_t handle;
    uint32_t popup;
    bool visible;
    bool popupVisible;
    std::u16string className;
    std::u16string title;
};
// The reply line of a window, line end included (tabs and line breaks in the
// names become blanks).
std::string RemoteListLine(const RemoteListEntry &entry);
// Reads a reply line; false for a line that is not one.
bool RemoteListLineParse(const std::string &line, RemoteListEntry *entry);

} // namespace user
