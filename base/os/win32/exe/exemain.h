// The program's main function: raises the timer resolution, runs the client's
// start-up hook, parks until shut-down, runs the exit hook, restores the timer.
#pragma once

int ExeMain(int argc, char **argv, char **envp);
