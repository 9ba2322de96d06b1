// The client executable. The program's main function lives in the
// operating-system layer; the runtime's arguments are ignored there.
#include "base/os/win32/exe/exemain.h"

int main(int argc, char **argv, char **envp) {
    return ExeMain(argc, argv, envp);
}
