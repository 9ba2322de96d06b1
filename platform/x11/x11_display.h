// Which display the program shows on, chosen when it starts.
//
// VX_DISPLAY=headless keeps the window-system stand-in headless; VX_DISPLAY=x11
// needs the X display ($DISPLAY) and goes on headless, with a line on stderr,
// when it cannot be had; unset, the X display is used when DISPLAY is set.
// Headless, the screen is VX_SCREEN_SIZE ("WIDTHxHEIGHT", up to 16384 each)
// when set, else the stand-in's default of 2560 x 1600; at an X display it is
// the X screen's. Headless with VX_HEADLESS_SNAPSHOT=path, the newest picture
// the program presented is kept in that file (PPM, at most about once a
// second, the last one at the stop).
#pragma once

enum PlatformDisplayKind {
    PLATFORM_DISPLAY_HEADLESS,
    PLATFORM_DISPLAY_X11,
};

// Chooses and installs the display back end (the stand-in's screen takes the
// display's size). Again after a start: the display already chosen.
PlatformDisplayKind PlatformDisplayStart();
// Uninstalls and closes the back end; headless afterwards.
void PlatformDisplayStop();
