// Stand-in of the guild window's context until the window is built: created
// once with the game context, reset when it is invalidated and destroyed
// with it; it holds nothing yet.
#pragma once

void GmGuildContextCreate();
void GmGuildContextDestroy();
void GmGuildContextInvalidate();
bool GmGuildContextExists();
