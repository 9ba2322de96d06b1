// Test controls of the Windows Sockets stand-in.
#pragma once

// While held, every asynchronous host-name look-up waits before it resolves;
// releasing lets the waiting ones go on. Lets a test keep look-ups pending.
void PlatformLookupHold(bool hold);
// Look-ups waiting in the hold now.
unsigned PlatformLookupHeldCount();

// For the stand-in: returns once look-ups are not held.
void PlatformLookupWaitReleased();
