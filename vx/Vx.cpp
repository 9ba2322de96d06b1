// The client executable. The program's main function lives in the
// operating-system layer; the runtime's arguments are ignored there. The
// display (an X window or none) is chosen around it.
#include "base/os/win32/exe/exemain.h"
#include "platform/x11/x11_display.h"

int main(int argc, char **argv, char **envp) {
    PlatformDisplayStart();
    int result = ExeMain(argc, argv, envp);
    PlatformDisplayStop();
    return result;
}
