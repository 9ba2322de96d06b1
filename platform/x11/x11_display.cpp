// Which display the program shows on.
#include "platform/x11/x11_display.h"

#include "platform/control/window_control.h"
#include "platform/x11/headless_snapshot.h"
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
HeadlessSnapshot *s_snapshot;
PlatformDisplayKind s_kind = PLATFORM_DISPLAY_HEADLESS;
bool s_started;

void StopAtExit() {
    PlatformDisplayStop();
}

bool s_stopAtExit;

// Registered after the window system's statics were made, so it runs before
// they are gone: the event thread must not outlive them, and the last picture
// of a headless run is written while its window is still there.
void StopAtExitOnce() {
    if (!s_stopAtExit)
        atexit(StopAtExit);
    s_stopAtExit = true;
}

bool StartX11() {
    if (!s_backEnd)
        s_backEnd = new X11BackEnd;
    StopAtExitOnce();
    if (!s_backEnd->Open(nullptr))
        return false;
    int width, height;
    if (s_backEnd->ScreenSize(&width, &height))
        X11UserSetScreenSize(width, height);
    UserSetBackEnd(s_backEnd);
    return true;
}

constexpr unsigned SCREEN_SIZE_MAX = 16384;

// A headless screen of the size VX_SCREEN_SIZE ("WIDTHxHEIGHT") asks for;
// without it the stand-in's default stays. A value that is not such a size
// is said on stderr and changes nothing.
void SizeHeadlessScreen() {
    const char *size = getenv("VX_SCREEN_SIZE");
    if (!size || !*size)
        return;
    unsigned width = 0, height = 0;
    char rest = 0;
    if (sscanf(size, "%5ux%5u%c", &width, &height, &rest) != 2 || width < 1 || height < 1 ||
        width > SCREEN_SIZE_MAX || height > SCREEN_SIZE_MAX) {
        fprintf(stderr, "x11: VX_SCREEN_SIZE=\"%s\" is not a screen size such as 2560x1600; keeping the default\n",
                size);
        return;
    }
    WindowControlSetScreenSize((int)width, (int)height);
}

PlatformDisplayKind StartHeadless() {
    SizeHeadlessScreen();
    const char *snapshot = getenv("VX_HEADLESS_SNAPSHOT");
    if (snapshot && *snapshot) {
        if (!s_snapshot)
            s_snapshot = new HeadlessSnapshot;
        s_snapshot->Start(snapshot);
        StopAtExitOnce();
        UserSetBackEnd(s_snapshot);
    }
    return PLATFORM_DISPLAY_HEADLESS;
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
            return StartHeadless();
        if (strcmp(choice, "x11") != 0) {
            fprintf(stderr, "x11: VX_DISPLAY=\"%s\" is neither \"x11\" nor \"headless\"; running headless\n",
                    choice);
            return StartHeadless();
        }
        if (StartX11())
            return s_kind = PLATFORM_DISPLAY_X11;
        fprintf(stderr, "x11: VX_DISPLAY=x11 but the X display cannot be used; running headless\n");
        return StartHeadless();
    }
    if (display && *display) {
        if (StartX11())
            return s_kind = PLATFORM_DISPLAY_X11;
        fprintf(stderr, "x11: the X display cannot be used; running headless\n");
    }
    return StartHeadless();
}

void PlatformDisplayStop() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_backEnd) {
        if (UserGetBackEnd() == s_backEnd)
            UserSetBackEnd(nullptr);
        s_backEnd->Close();
    }
    if (s_snapshot && UserGetBackEnd() == s_snapshot) {
        UserSetBackEnd(nullptr);
        s_snapshot->Flush();
    }
    s_kind = PLATFORM_DISPLAY_HEADLESS;
    s_started = false;
}
