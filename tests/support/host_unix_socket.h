// Talking to a Unix stream socket from test code, as another process of the
// user would. Kept in its own unit: the host's socket headers and the Winsock
// stand-in name the same things differently, and a test program's files may
// be compiled together.
#pragma once

#include <string>

// Connects to the socket at `path`: the descriptor (closed with close()), or
// -1.
int HostUnixConnect(const std::string &path);
