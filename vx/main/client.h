// Application start-up and exit hooks, called by the program's main function
// on the main thread.
#pragma once

void ClientStartup();
void ClientExit();
