// Loopback peer of the Windows Sockets stand-in tests, on the host's
// sockets. Kept in its own unit: the stand-in's names are the host's too.
#pragma once

#include <cstddef>
#include <cstdint>

// A listening socket on 127.0.0.1 and its port.
int PeerListen(uint16_t *port);
// The next connection, -1 after the give-up time.
int PeerAccept(int listener);
// A port on 127.0.0.1 where nothing listens.
uint16_t PeerClosedPort();
bool PeerWrite(int fd, const void *data, size_t bytes);
// Waits for data: the bytes read, 0 at the end, -1 on a time-out or error.
int PeerRead(int fd, void *buffer, size_t bytes);
void PeerClose(int fd);
