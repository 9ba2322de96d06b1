// Stand-ins of the help guide's and the person notifications' contexts until
// those windows are built: each created once with the game context, reset
// when it is invalidated and destroyed with it; they hold nothing yet.
#pragma once

void HelpGuideCreate();
void HelpGuideDestroy();
void HelpGuideInvalidate();
bool HelpGuideExists();

void PersonCreate();
void PersonDestroy();
void PersonInvalidate();
bool PersonExists();
