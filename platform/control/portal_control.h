// Test controls of the portal log-in library stand-in (platform/portal).
//
// Faults (PlatformFaultSet): "PortalInitialize" makes both initialisers fail
// with PORTAL_STATUS_UNREACHABLE; "PortalConnect" makes the next connection
// to the service fail, so the request under way ends with that status;
// "PortalPostNotify" loses a notification as a full message queue would.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the library's state (its session, the request waiting for its
// thread, the account list) holds these bytes anywhere: a test's check that
// nothing secret was kept.
bool PortalControlStateHolds(const void *bytes, size_t count);
// Notifications posted to the registering thread and not yet delivered.
uint32_t PortalControlUndelivered();
// Whether the library's thread is busy with a request.
bool PortalControlBusy();
// Takes the library out of the module table (false) or puts it back (true),
// so that a test's client finds no portal library, or only its own fake.
void PortalControlSetRegistered(bool registered);
