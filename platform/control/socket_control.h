// Test controls of the Windows Sockets stand-in.
#pragma once

#include <cstdint>

// While held, every asynchronous host-name look-up waits before it resolves;
// releasing lets the waiting ones go on. Lets a test keep look-ups pending.
void PlatformLookupHold(bool hold);
// Look-ups waiting in the hold now.
unsigned PlatformLookupHeldCount();

// For the stand-in: returns once look-ups are not held.
void PlatformLookupWaitReleased();

// Host names the look-up stand-in answers itself, before the system's
// resolver: a test maps a name to addresses (network order; count 0: the
// name does not exist). For manual runs the file named by the environment
// variable VX_HOSTS_FILE, in the hosts-file form "address name [name...]"
// ("#" comments), is read at each look-up after the test map.
void PlatformLookupMapName(const char *name, const uint32_t *addresses, unsigned count);
// Clears the map and the hosts-file setting below.
void PlatformLookupMapClear();
// Names the hosts file in place of VX_HOSTS_FILE (null: the variable again).
void PlatformLookupSetHostsFile(const char *path);
// Look-ups answered so far from the map or the hosts file.
unsigned PlatformLookupMappedCount();

// For the stand-in: true when the name is mapped; then *count addresses
// (at most capacity) and *found tells whether the name exists.
bool PlatformLookupMapFind(const char *name, uint32_t *addresses, int capacity, int *count,
                           bool *found);

// Connects to port `from` go to port `to` instead (host order; to 0 removes
// the entry): lets a test serve the fixed ports a client uses, 6112 and 80,
// from a peer on a free port, while the client sees the port it asked for.
void PlatformSocketMapPort(uint16_t from, uint16_t to);
void PlatformSocketMapClear();
// For the stand-in: the port a connect to `port` goes to.
uint16_t PlatformSocketPortFor(uint16_t port);
