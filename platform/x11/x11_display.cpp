// Which display the program shows on.
#include "platform/x11/x11_display.h"

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_user.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex s_lock;
// Made once and kept: a thread may still be inside it after a stop.
X11BackEnd *s_backEnd;
PlatformDisplayKind s_kind = PLATFORM_DISPLAY_HEADLESS;
bool s_started;

void StopAtExit() {
    PlatformDisplayStop();
}

bool StartX11() {
    if (!s_backEnd) {
        s_backEnd = new X11BackEnd;
        // Registered after the window system's statics were made, so it runs
        // before they are gone: the event thread must not outlive them.
        atexit(StopAtExit);
    }
    if (!s_backEnd->Open(nullptr))
        return false;
    int width, height;
    if (s_backEnd->ScreenSize(&width, &height))
        X11UserSetScreenSize(width, height);
    UserSetBackEnd(s_backEnd);
    return true;
}

} // namespace

PlatformDisplayKind PlatformDisplayStart() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_started)
        return s_kind;
    s_started = true;
    s_kind = PLATFORM_DISPLAY_HEADLESS;
    const char *choice = getenv("VX_DISPLAY");
    const char *display = getenv("DISPLAY");
    if (choice && *choice) {
        if (strcmp(choice, "headless") == 0)
            return s_kind;
        if (strcmp(choice, "x11") != 0) {
            fprintf(stderr, "x11: VX_DISPLAY=\"%s\" is neither \"x11\" nor \"headless\"; running headless\n",
                    choice);
            return s_kind;
        }
        if (StartX11())
            s_kind = PLATFORM_DISPLAY_X11;
        else
            fprintf(stderr, "x11: VX_DISPLAY=x11 but the X display cannot be used; running headless\n");
        return s_kind;
    }
    if (display && *display) {
        if (StartX11())
            s_kind = PLATFORM_DISPLAY_X11;
        else
            fprintf(stderr, "x11: the X display cannot be used; running headless\n");
    }
    return s_kind;
}

void PlatformDisplayStop() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_backEnd) {
        if (UserGetBackEnd() == s_backEnd)
            UserSetBackEnd(nullptr);
        s_backEnd->Close();
    }
    s_kind = PLATFORM_DISPLAY_HEADLESS;
    s_started = false;
}
