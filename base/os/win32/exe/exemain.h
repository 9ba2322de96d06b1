// The program's main function: raises the timer resolution, runs the client's
// start-up hook, parks until shut-down, runs the exit hook, restores the timer.
#pragma once

// The process's exit code when a start could not go on (a reason has been
// given on standard error or in a window).
constexpr int EXE_EXIT_FAILED = 1;

// Returns the exit code: 0, or the last code a step that could not go on set.
int ExeMain(int argc, char **argv, char **envp);
// Sets the code ExeMain returns; any thread, any time before it returns.
void ExeSetExitCode(int code);
int ExeGetExitCode();
