// The screenshot's two steps, its file numbering and its writers.
#include "vx/ui/uiscreenshot.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/map.h"
#include "engine/model/modelswitch.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/comm/commcli.h"
#include "vx/param/param.h"

#include <cstring>

namespace {

// Takes a screenshot in two calls that share the state below. UiScreenshotPrepare saves the
// current detail settings, raises them and sets s_waitComplete. UiScreenshotTake asserts that
// flag, gets a numbered path from UiScreenshotMakePath, hands it to UiScreenshotCapture, then puts
// the saved settings back and clears the flag. The saved values exist once, so only one capture
// can be pending at a time.
bool s_waitComplete;
// Set only when the first step hid the interface, so the second step gives back input and views
// only in that case.
bool s_hideInterface;
// What the first step changed, for the second to restore.
u32 s_mapPref1, s_mapPref2;
u32 s_avPref0;
// Indexed by device mode; just the entries named in DETAIL_MODES are filled, and only while a
// device exists.
u32 s_metric13[GR_MODES];

// The device modes whose texture detail the capture raises.
const u32 DETAIL_MODES[] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

// The number of a listed name "vx???.???": the unsigned decimal three
// characters before the last dot of the name; false when the name part is
// shorter than three characters.
bool NumberOf(const char16_t *fileName, u32 *number) {
    const char16_t *dot = PathGetExtension(fileName);
    // For "vx012.jpg" the dot is at index 5, so parsing starts at index 2 and gives 12.
    if (dot - fileName < 3)
        return false;
    *number = StrToUnsigned(dot - 3, nullptr, 10);
    return true;
}

} // namespace

void UiScreenshotPrepare(u32 keepInterface) {
    // A second call here would save the already raised settings over the user's own, and the
    // restore would then keep the raised ones.
    if (s_waitComplete)
        return;
    if (!keepInterface) {
        s_hideInterface = true;
        FrameEnableInput(false);
        AvHideViews();
    }
    FrameShowCursor(0);
    ModelSuppressImpostors(1);

    s_mapPref1 = MapGetPref(MAP_PREF_REFLECTIONS);
    s_mapPref2 = MapGetPref(MAP_PREF_TERRAIN_QUALITY);
    s_avPref0 = AvPrefsGet(AV_PREF_SHADOWS);
    MapSetPref(MAP_PREF_TERRAIN_QUALITY, 3);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    // Raises low shadow settings to 3 but leaves 4 and above alone, so the capture does not lower
    // them.
    if (s_avPref0 < 4)
        AvPrefsSet(AV_PREF_SHADOWS, 3);
    if (GrDeviceIsCreated()) {
        for (u32 mode : DETAIL_MODES) {
            // The old value must be read before the next line overwrites it.
            s_metric13[mode] = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL);
            GrDeviceSetMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL, 0);
        }
    }
    MapApplyPrefs();
    s_waitComplete = true;
}

void UiScreenshotTake() {
    ASSERT(s_waitComplete); // "s_waitComplete"
    char16_t path[PATH_MAX_CHARS];
    // The path doubles as the result: the capture may change its extension to ".bmp", and the chat
    // then names the file really written. Whatever the outcome, the restoring below still runs.
    if (!UiScreenshotMakePath(arrsize(path), path))
        CommCliPostMessage(UI_SCREENSHOT_CHAT_CHANNEL, TextEncodeId(UI_SCREENSHOT_TEXT_FAILED));
    else if (UiScreenshotCapture(arrsize(path), path))
        CommCliPostMessage(UI_SCREENSHOT_CHAT_CHANNEL, TextEncodeIdParams(UI_SCREENSHOT_TEXT_SAVED, 7, path, 0));

    if (s_hideInterface) {
        s_hideInterface = false;
        FrameEnableInput(true);
        AvShowViews();
    }
    FrameShowCursor(1);
    ModelSuppressImpostors(0);
    MapSetPref(MAP_PREF_TERRAIN_QUALITY, s_mapPref2);
    MapSetPref(MAP_PREF_REFLECTIONS, s_mapPref1);
    AvPrefsSet(AV_PREF_SHADOWS, s_avPref0);
    if (GrDeviceIsCreated())
        for (u32 mode : DETAIL_MODES)
            GrDeviceSetMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL, s_metric13[mode]);
    // Applied once, after both map preferences are back.
    MapApplyPrefs();
    s_waitComplete = false;
}

u32 UiScreenshotMakePath(u32 capacity, char16_t *path) {
    ASSERT(path && capacity);
    path[0] = 0;
    char16_t userData[PATH_MAX_CHARS];
    InInstallGetUserDataPath(userData, arrsize(userData));
    if (!userData[0])
        return 0;
    char16_t folder[PATH_MAX_CHARS];
    PathCombine(folder, userData, UI_SCREENSHOT_FOLDER, arrsize(folder));
    if (u32 error = PathCreateDirectory(folder, PATH_CREATE_ALL | PATH_CREATE_WIN32_ERROR)) {
        LogMsg(2, "PathCreateDirectory() failed: %u", error);
        return 0;
    }

    char16_t pattern[PATH_MAX_CHARS];
    PathCombine(pattern, folder, u"vx???.???", arrsize(pattern));
    CArray<PathFindRecord> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILE);
    // One entry more than the highest number, so that 999 is itself a valid index.
    bool used[UI_SCREENSHOT_NUMBER_MAX + 1] = {};
    u32 highest = 0;
    for (const PathFindRecord &record : found) {
        u32 number;
        if (!NumberOf(PathGetFileName(record.path), &number))
            continue;
        if (number > highest)
            highest = number;
        if (number <= UI_SCREENSHOT_NUMBER_MAX)
            used[number] = true;
    }
    // Gaps are ignored at first: with 1, 2 and 12 in use the next is 13. An empty folder gives 1.
    u32 number = highest + 1;
    if (number > UI_SCREENSHOT_NUMBER_MAX) {
        number = 1;
        // Reached once 999 is taken. With 1, 2 and 999 in use this stops at 3; with all in use it
        // ends at 1000 and the call fails.
        while (number <= UI_SCREENSHOT_NUMBER_MAX && used[number])
            ++number;
        if (number > UI_SCREENSHOT_NUMBER_MAX)
            return 0;
    }

    char16_t name[16];
    StrPrintf(name, arrsize(name), u"vx%03u.jpg", number);
    char16_t full[PATH_MAX_CHARS];
    PathCombine(full, folder, name, arrsize(full));
    // The added 1 is the terminator. Comparing the name's tail catches a combined path that was
    // cut short to fit its buffer.
    if (StrLen(full) + 1 > capacity || StrCmp(PathGetFileName(full), name, arrsize(name)))
        return 0;
    StrCopy(path, full, capacity);
    return 1;
}

u32 UiScreenshotCapture(u32 capacity, char16_t *path) {
    ASSERT(path);
    if (!GrDeviceIsCreated())
        return 0;
    const u32 width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (!width || !height)
        return 0;
    const ImgDims dims = {width, height};
    void **srcBits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    ASSERT(srcBits);    // "srcBits"
    ASSERT(srcBits[0]); // "srcBits[0]"
    const u32 size[2] = {width, height};
    if (!GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, srcBits[0])) {
        // No picture was read: no file rather than one of stale memory.
        LogMsg(2, "The screen could not be read for a screenshot");
        GrImageFree(srcBits);
        return 0;
    }
    // With the bitmap switch the JPEG is not tried. When saving the JPEG fails, control falls
    // through with srcBits still held for the bitmap.
    if (!ParamGetFlag(PARAM_FLAG_BMP) && GrImageSaveToFile(path, srcBits, nullptr, GR_FORMAT_XRGB8888, dims, 1)) {
        GrImageFree(srcBits);
        return 1;
    }

    // The bitmap under the same number.
    char16_t *extension = PathGetExtension(path);
    const u32 used = (u32)(extension - path);
    // Five characters are ".bmp" and its terminator; the check comes before path is changed.
    if (used + 5 > capacity) {
        GrImageFree(srcBits);
        return 0;
    }
    StrCopy(extension, u".bmp", capacity - used);
    void **dstBits = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
    ASSERT(dstBits);    // "dstBits"
    ASSERT(dstBits[0]); // "dstBits[0]"
    // The captured picture has four bytes a pixel, so it is converted to three for the bitmap;
    // both images are freed afterwards, whether or not the save works.
    GrImageBlt(dstBits, nullptr, GR_FORMAT_RGB888, srcBits, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
    const u32 result = GrImageSaveToFile(path, dstBits, nullptr, GR_FORMAT_RGB888, dims, 1);
    GrImageFree(dstBits);
    GrImageFree(srcBits);
    return result;
}

bool UiScreenshotIsPrepared() {
    return s_waitComplete;
}
