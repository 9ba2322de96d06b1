// Test controls of the portal log-in library stand-in (platform/portal).
//
// Faults (PlatformFaultSet): "PortalInitialize" makes both initialisers fail
// with PORTAL_STATUS_UNREACHABLE; "PortalConnect" makes the next connection
// to the service fail, so the request under way ends with that status;
// "PortalPostNotify" loses a notification as a full message queue would.
#pragma once

#include <cstddef>
#include <cstdint>

struct PortalWireFrame;

// Whether the library's state (its session, the request waiting for its
// thread, the account list) holds these bytes anywhere: a test's check that
// nothing secret was kept.
bool PortalControlStateHolds(const void *bytes, size_t count);
// Runs the library's reader of its service connection over `stream`, as
// if the connection delivered it in reads of the given sizes (cycled; none:
// all at once) and then closed, calling `onFrame` for each frame read.
// True when the reader found the bytes garbled.
bool PortalControlReadStream(const uint8_t *stream, size_t bytes, const uint32_t *reads, size_t readCount,
                             void (*onFrame)(void *param, const PortalWireFrame &frame), void *param);
// Notifications posted to the registering thread and not yet delivered.
uint32_t PortalControlUndelivered();
// Whether the library's thread is busy with a request.
bool PortalControlBusy();
// Takes the library out of the module table (false) or puts it back (true),
// so that a test's client finds no portal library, or only its own fake.
void PortalControlSetRegistered(bool registered);
