// Stand-ins of the help guide's and the person notifications' contexts until
// those windows are built: each created once with the game context, reset
// when it is invalidated and destroyed with it; they hold nothing yet.
#pragma once

namespace HelpGuide {
void ContextCreate();
void ContextDestroy();
void ContextReset();
bool ContextExists();
} // namespace HelpGuide

namespace Person {
void ContextCreate();
void ContextDestroy();
void ContextReset();
bool ContextExists();
} // namespace Person
