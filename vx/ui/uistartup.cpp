// The interface's start-up and shut-down: the graphics device with its
// fall-back ladder, the adapter check, languages, the frame system, the
// scene, camera and sound settings, model impostors and effects, fonts,
// text styles, markup and forms; and the frame-rate cap.
#include <atomic>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/event/event.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "base/os/win32/oswindow.h"
#include "engine/map/map.h"
#include "engine/services/postproc/postproc.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlimpostor.h"
#include "engine/sound/sound.h"
#include "vx/agentview/agentview.h"
#include "vx/download/dlalert.h"
#include "vx/const/const.h"
#include "vx/main/client.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/ui.h"
#include "vx/ui/uilanguage.h"

namespace {

// Embedded texts and support pages of the start-up's alerts.
constexpr u32 TEXTEMB_UNSUPPORTED_QUESTION = 56;
constexpr u32 TEXTEMB_UNSUPPORTED_CARD = 57;
constexpr u32 TEXTEMB_DRIVER_ERROR = 58;
constexpr u32 TEXTEMB_NO_3D = 59;
constexpr u32 URL_ID_3D_INIT_FAILURE = 1;
constexpr u32 URL_ID_UNSUPPORTED_HARDWARE = 2;
constexpr u32 URL_ID_DRIVER_FAILURE = 6;

// Capabilities that UiStartup disables on the device under the no-shaders switch.
constexpr u32 NOSHADERS_CAPS = 0xC08000;
// Bounds the search in SetLanguages, which tries 0 to 10.
constexpr u32 LANGUAGE_IDS = 11;

// A span of device ids of one vendor, both ends included; a single adapter has first equal to
// last.
struct AdapterRange {
    u32 vendor;
    u32 first;
    u32 last;
};

// Adapters the user is always asked about.
constexpr AdapterRange s_alwaysQuestioned[] = {
    {0x10DE, 0x20, 0x20},     {0x10DE, 0x28, 0x2D},     {0x10DE, 0x2E, 0x2F},
    {0x10DE, 0xA0, 0xA0},     {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// Adapters the user is asked about when the adapter changed.
constexpr AdapterRange s_questionedOnChange[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x100, 0x10F},   {0x10DE, 0x110, 0x11F},   {0x10DE, 0x150, 0x15F},
};
// Vendors whose changed adapters are checked against the second list.
constexpr u32 s_checkedVendors[] = {0x1002, 0x10DE, 0x8086};

// The list's length is taken from its type, so rows can be added without changing a count. Vendor
// 0x10DE with device 0x2A is found in the row 0x28 to 0x2D, while device 0x21 lies between rows
// and is not listed.
template <size_t N>
bool Listed(const AdapterRange (&list)[N], u32 vendor, u32 device) {
    for (const AdapterRange &row : list)
        if (row.vendor == vendor && device >= row.first && device <= row.last)
            return true;
    return false;
}

// A display mode of the adapter with its refresh rates, rising.
struct DisplayMode {
    u32 width;
    u32 height;
    u32 colorBits;
    // Kept rising and free of duplicates by BuildModeTable.
    CArray<u32> refresh;
};

// The result points into the table and is valid only until FreeModeTable; nullptr when no mode
// matches all three values.
DisplayMode *FindMode(CArray<DisplayMode *> &modes, u32 width, u32 height, u32 colorBits) {
    for (DisplayMode *mode : modes)
        if (mode->width == width && mode->height == height && mode->colorBits == colorBits)
            return mode;
    return nullptr;
}

// The adapter reports one entry for each combination of size, depth and refresh rate. Entries that
// differ only in rate are gathered into one DisplayMode, which the table owns through its pointer.
// Reading stops at the first index the device refuses.
void BuildModeTable(CArray<DisplayMode *> *modes) {
    u32 width, height, colorBits, refresh;
    for (u32 index = 0; GrDeviceGetDisplayMode(GR_INTERFACE_DX9, 0, index, &width, &height, &colorBits, &refresh);
         ++index) {
        DisplayMode *mode = FindMode(*modes, width, height, colorBits);
        if (!mode) {
            mode = new DisplayMode{width, height, colorBits, {}};
            ArrayAdd(*modes, mode);
        }
        u32 at = 0;
        // Finds the first rate that is not lower than the new one, which is where it belongs.
        while (at < mode->refresh.Count() && mode->refresh[at] < refresh)
            ++at;
        // The same rate reported twice for a mode is stored once.
        if (at < mode->refresh.Count() && mode->refresh[at] == refresh)
            continue;
        // Grows the list by one, then moves the higher rates up from the end. Adding 75 to {60,
        // 85} has at = 1: the list becomes {60, 85, 75}, then {60, 85, 85}, and the last line
        // writes 75 to give {60, 75, 85}.
        ArrayAdd(mode->refresh, refresh);
        for (u32 i = mode->refresh.Count() - 1; i > at; --i)
            mode->refresh[i] = mode->refresh[i - 1];
        mode->refresh[at] = refresh;
    }
}

void FreeModeTable(CArray<DisplayMode *> *modes) {
    // The array holds plain pointers, so each mode must be deleted before the array is cleared.
    for (DisplayMode *mode : *modes)
        delete mode;
    ArrayClear(*modes);
}

bool ModeHasRefresh(const DisplayMode &mode, u32 refresh) {
    for (u32 rate : mode.refresh)
        if (rate == refresh)
            return true;
    return false;
}

// Selecting a mode is only a request; the validation tells whether the device can run in it. A
// failed try leaves that mode selected, so the caller has to choose another.
bool TryMode(HGrDevice device, u32 mode) {
    GrDeviceSetMode(device, mode);
    return GrDeviceValidate(device);
}

void SetFullScreenSize(HGrDevice device, u32 width, u32 height, u32 colorBits) {
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, width);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, height);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, colorBits);
}

// The ladder after the stored mode failed: no multisampling, full screen at
// refresh 0, through ever smaller and shallower modes.
bool FallBack(HGrDevice device) {
    // The stored multisampling was set for both modes, so it is cleared in both.
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        GrDeviceSetMetric(device, mode, GR_METRIC_ANTIALIAS, 0);
    // The stored rate belonged to another size and need not exist for the sizes below.
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH, 0);
    struct Step {
        u32 width, height, colorBits;
    };
    // At a given size the deeper colour is tried first; 640 by 480 is tried at 16 bits only.
    constexpr Step steps[] = {{1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const Step &step : steps) {
        SetFullScreenSize(device, step.width, step.height, step.colorBits);
        // Stops at the first step that validates and leaves the device in that mode.
        if (TryMode(device, GR_MODE_FULLSCREEN))
            return true;
    }
    return false;
}

// Set once the frame system is up; tells UiShutdown whether there is anything to take down.
bool s_started;
// The cap last handed to the event system, where 0 means that no cap is set. Atomic, so it can be
// read from another thread.
std::atomic<u32> s_frameRateLimit;

// The graphics driver's internal error: nothing more can be drawn.
void UiOnDriverError(const EventHdr *, const void *) {
    // The alert is modal, so the quit request follows only after the user has closed it.
    AlertShowModal(ConstTextEmbGet(TEXTEMB_DRIVER_ERROR), URL_ID_DRIVER_FAILURE);
    LogMsg(2, "Driver internal error encountered.");
    EventContextQuit();
}

// Languages: the stored one, else the first accepted of 0 to 10, for the
// text and the audio use; then every language's string files.
void SetLanguages() {
    const u32 text = PrefGetValue(PREF_VALUE_LANGUAGE);
    // A stored language can be refused, for example when its value is out of date or not
    // available; the loop then takes the lowest number that is accepted.
    if (!UiLanguageTrySet(text, LANGUAGE_USE_TEXT, nullptr))
        for (u32 language = 0; language < LANGUAGE_IDS; ++language)
            if (UiLanguageTrySet(language, LANGUAGE_USE_TEXT, nullptr))
                break;
    // When audio follows text, the stored text preference is read again. If the text fell back to
    // another language above, audio still starts from the stored one and searches for itself.
    const u32 audio = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? PrefGetValue(PREF_VALUE_LANGUAGE)
                                                                       : PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO);
    if (!UiLanguageTrySet(audio, LANGUAGE_USE_AUDIO, nullptr))
        for (u32 language = 0; language < LANGUAGE_IDS; ++language)
            if (UiLanguageTrySet(language, LANGUAGE_USE_AUDIO, nullptr))
                break;
    UiLanguageInit();
}

// The compiled-in fonts (the files of the ranges they draw) and text styles.
void RegisterFonts() {
    // A start after an earlier one in the same process registers afresh.
    IFrameFontClearRegistrations();
    // One range for each file slot, shared by all fonts: slot n of any font draws range n.
    const ConstCharRange *ranges = ConstFontGetCharRanges();
    for (u32 row = 0; row < CONST_FONTS; ++row) {
        const ConstFont *font = ConstFontGet(row);
        const char16_t *files[CONST_FONT_FILES];
        FrameCharRange fileRanges[CONST_FONT_FILES];
        u32 count = 0;
        // Packs the used slots together, keeping each file beside its own range. With slots 0 and
        // 2 filled, entries 0 and 1 hold files 0 and 2 with ranges 0 and 2, and count is 2.
        for (u32 slot = 0; slot < CONST_FONT_FILES; ++slot) {
            if (!font->file[slot])
                continue;
            files[count] = font->file[slot];
            fileRanges[count] = {ranges[slot].first, ranges[slot].last};
            ++count;
        }
        FrameRegisterFont(font->language, font->sizeClass, font->fontId, font->flags,
                          {font->extentX, font->extentY}, count, files, fileRanges);
    }
    for (u32 index = 0; index < CONST_TEXT_STYLES; ++index) {
        const ConstTextStyle *style = ConstTextStyleGet(index);
        // Builds an opaque ARGB colour; the masks keep one component from spilling into the next.
        // Red 255, green 128 and blue 0 give 0xFFFF8000.
        const u32 color = 0xFF000000u | (style->red & 0xFF) << 16 | (style->green & 0xFF) << 8 | (style->blue & 0xFF);
        FrameRegisterTextStyle(style->style, style->fontId, style->flags, color, style->tagName);
    }
}

// The scene, camera, shadow and sound settings of the log-in information and
// the preferences, handed to their systems before anything is drawn.
void ApplyDisplayAndSound(const ClientLoginInfo &info) {
    if (info.m_postProcess)
        PostProcInitialize();
    MapSetPref(MAP_PREF_REFLECTIONS, info.m_reflections);
    MapSetPref(MAP_PREF_TERRAIN_QUALITY, info.m_terrainQuality);
    MapSetPref(MAP_PREF_HIGH_DETAIL, info.m_noLod != 0);
    // Comes after the three map settings so that they take effect together.
    MapApplyPrefs();

    GmApiSetCameraFov((float)PrefGetValue(PREF_VALUE_CAMERA_FOV));
    // Stored as a percentage: 100 gives a speed of 1.0. The field of view above is passed on
    // unscaled.
    GmApiSetCameraRotateSpeed((float)PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED) / 100.0f);

    AvPrefsSet(AV_PREF_SHADOWS, info.m_shadowQuality);

    // Volumes are percentages as well, so 50 becomes 0.5.
    SoundSetMasterScale((float)info.m_volMaster / 100.0f);
    SoundSetTypeVolume(SND_TYPE_MUSIC, (float)info.m_volMusic / 100.0f);
    SoundSetTypeVolume(SND_TYPE_BACKGROUND, (float)info.m_volBackground / 100.0f);
    SoundSetTypeVolume(SND_TYPE_EFFECT, (float)info.m_volEffect / 100.0f);
    SoundSetTypeVolume(SND_TYPE_DIALOG, (float)info.m_volDialog / 100.0f);
    SoundSetTypeVolume(SND_TYPE_UI, (float)info.m_volUi / 100.0f);
    SoundSetQuality(info.m_soundQuality);
    SoundSetOptimizeStereo(info.m_optimizeStereo);
    SoundSetHardware3d(info.m_hardware3d);
    SoundSetEax(info.m_eaxReverb);
    SoundSetGlobalFocus(info.m_soundGlobalFocus);
}

void ArchiveName(u32 fileId, char16_t name[ARCHIVE_FILE_NAME_CHARS]) {
    FormatArchiveFileId(fileId, name);
}

} // namespace

// Decides whether to ask and, for adapters outside the first list, also remembers the device.
// Calling it twice can therefore give two different answers, so call it once per start.
bool UiAdapterIsQuestioned(u32 vendorId, u32 deviceId) {
    if (Listed(s_alwaysQuestioned, vendorId, deviceId))
        return true;
    // The device was already seen at an earlier start, so it is not asked about again.
    if (PrefGetValue(PREF_VALUE_LAST_DEVICE) == deviceId)
        return false;
    // Stored before the answer is known: an adapter in the second list is asked about once, until
    // another device takes its place.
    PrefSetValue(PREF_VALUE_LAST_DEVICE, deviceId);
    // Device ids mean something only within their vendor. Vendor 0x8086 with device 0x7125 falls
    // in 0x7120 to 0x712A and is questioned; a vendor missing here is not.
    for (u32 vendor : s_checkedVendors)
        if (vendor == vendorId)
            return Listed(s_questionedOnChange, vendorId, deviceId);
    return false;
}

// Creates the device, loads the stored settings into it and tries modes until one validates. On
// success the caller owns the device and must release it; on failure *out is null and the device
// has been released here. A non-zero safe ignores the stored full-screen size and rate.
u32 UiCreateDevice(HGrDevice *out, u32 safe) {
    *out = nullptr;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!device)
        return 0;
    CArray<DisplayMode *> modes;
    BuildModeTable(&modes);

    // The stored full-screen size when the adapter lists it at 24 bits.
    u32 width = 800, height = 600, refresh = 0;
    // Points into modes, so it may be used only before FreeModeTable below.
    const DisplayMode *stored =
        FindMode(modes, PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y), 24);
    // Otherwise the default stays: 800 by 600 at refresh 0.
    if (stored && !safe) {
        width = stored->width;
        height = stored->height;
        const u32 rate = PrefGetValue(PREF_VALUE_REFRESH);
        // A rate the adapter does not list for this size is replaced by 0, the value FallBack uses
        // too.
        refresh = ModeHasRefresh(*stored, rate) ? rate : 0;
    }

    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(PREF_VALUE_WINDOW_POS_Y));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, PrefGetValue(PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, PrefGetValue(PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, width);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, height);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH, refresh);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
    // Both modes get the same values, so a later switch between window and full screen keeps the
    // user's settings.
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        GrDeviceSetMetric(device, mode, GR_METRIC_GAMMA, PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA));
        GrDeviceSetMetric(device, mode, GR_METRIC_VSYNC, PrefGetFlag(PREF_FLAG_VERTICAL_SYNC));
        GrDeviceSetMetric(device, mode, GR_METRIC_ANTIALIAS, PrefGetEnum(PREF_ENUM_MULTI_SAMPLE));
        GrDeviceSetMetric(device, mode, GR_METRIC_QUALITY, PrefGetEnum(PREF_ENUM_SHADER_QUALITY));
        GrDeviceSetMetric(device, mode, GR_METRIC_ANISOTROPIC, PrefGetValue(PREF_VALUE_TEX_FILTER_MODE));
    }
    GrDeviceSetTitle(device, u"Kestrane");

    bool valid = false;
    const bool windowed = PrefGetFlag(PREF_FLAG_WINDOWED) || ParamGetFlag(PARAM_FLAG_WINDOWED);
    // The MCE switch tries full screen even when a window is asked for. Without it a windowed
    // start skips this and goes straight to the window below.
    if (ParamGetFlag(PARAM_FLAG_MCE) || !windowed)
        valid = TryMode(device, GR_MODE_FULLSCREEN);
    if (!valid) {
        // Turns the windowed-fullscreen flag into the borderless value 2 and clears it, so this
        // happens once. It must come before the next read of the borderless preference.
        if (PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
            PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
            PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
        }
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS));
        valid = TryMode(device, GR_MODE_WINDOWED);
    }
    // Last resort, reached when the window failed as well; it always ends in full screen.
    if (!valid)
        valid = FallBack(device);
    FreeModeTable(&modes);
    if (!valid) {
        HandleRelease(device);
        return 0;
    }
    *out = device;
    return 1;
}

// Brings the interface up in dependency order: context, device, adapter check, frame system, then
// settings and resources. Each early return has released what was made so far and asked the event
// loop to quit, so the caller has nothing to clean up after a 0.
u32 UiStartup(const ClientLoginInfo *loginInfo) {
    CallTraceNote("UiStartup");
    UiContextCreate();
    IUiSetLoginInfo(loginInfo);

    HGrDevice device = nullptr;
    if (!UiCreateDevice(&device, loginInfo->m_safeDisplay)) {
        AlertShowModal(ConstTextEmbGet(TEXTEMB_NO_3D), URL_ID_3D_INIT_FAILURE);
        // s_started is still false here, so UiShutdown would not destroy the context; it has to be
        // done now.
        UiContextDestroy();
        EventContextQuit();
        return 0;
    }

    // Adapters known to draw the game badly: the user decides.
    const u32 vendor = GrDeviceGetMetric(device, GR_METRIC_PCI_VENDOR);
    const u32 deviceId = GrDeviceGetMetric(device, GR_METRIC_PCI_DEVICE);
    if (UiAdapterIsQuestioned(vendor, deviceId)) {
        // Keeps the game's window out of the way of the question; it is restored only when the
        // user goes on.
        OsWindowMinimize(GrDeviceGetWindow(device));
        const bool yes = AlertAskYesNo(ConstTextEmbGet(TEXTEMB_UNSUPPORTED_CARD),
                                       ConstTextEmbGet(TEXTEMB_UNSUPPORTED_QUESTION), URL_ID_UNSUPPORTED_HARDWARE);
        if (yes)
            OsWindowRestore(GrDeviceGetWindow(device));
        // Having been minimised and restored, the device must validate again before it is used.
        // After a no, the validation is skipped.
        if (!yes || !GrDeviceValidate(device)) {
            HandleRelease(device);
            UiContextDestroy();
            EventContextQuit();
            return 0;
        }
    }

    EventSetHandler(EVENT_DEVICE_ERROR, UiOnDriverError, 0);
    GrDeviceSetCurrent(device);
    // Done before the frame system is given the device.
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, NOSHADERS_CAPS);
    FrameInitialize(device);
    // From here on UiShutdown must undo the start, as there is no failing return below.
    s_started = true;

    SetLanguages();
    FrameSetUiSize((int)PrefGetEnum(PREF_ENUM_UI_SCALE));
    SoundSetWindow(GrDeviceGetWindow(device));
    // Same pair of calls that a screenshot without interface uses to hide it.
    if (ParamGetFlag(PARAM_FLAG_NOUI)) {
        FrameEnableInput(false);
        AvHideViews();
    }
    FrameSetKeyRemapTable(CONST_ENGINE_KEYS, ConstKeyGetDefaultBindings());
    ApplyDisplayAndSound(*loginInfo);
    // Set for both modes so that the texture detail survives a switch.
    for (u32 mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN})
        GrDeviceSetMetric(device, mode, GR_METRIC_TEXTURE_DETAIL, loginInfo->m_textureLod);
    // Gives up this function's own reference; device must not be used below this line.
    HandleRelease(device);
    ModelImpostorsSetBudget();
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);

    RegisterFonts();
    // One buffer serves both names, each used before the next is written.
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    ArchiveName(UI_FILE_MARKUP, name);
    CtlTextMlSetBulletImage(name, {16, 16}, {0, 0}, {16, 16}, {0, 3.0f});
    ArchiveName(UI_FILE_FORMS, name);
    FrameLoadForms(name);
    return 1;
}

// May be called after a failed start or twice: the log-in secrets are wiped each time, and the
// rest runs only if the start got as far as s_started.
void UiShutdown() {
    CallTraceNote("UiShutdown");
    IUiWipeLoginInfo();
    if (!s_started)
        return;
    s_started = false;
    // Takes back the bullet image that UiStartup set.
    CtlTextMlSetBulletImage(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
    // Must name the same event and function that UiStartup registered.
    EventClearHandler(EVENT_DEVICE_ERROR, UiOnDriverError);
    SoundSetWindow(nullptr);
    PostProcShutdown();
    ModelImpostorsReset();
    FrameShutdown();
    IFrameFontClearRegistrations();
    // Comes last, after the frames that may still ask for the context are gone.
    UiContextDestroy();
}

// Works out the cap without applying it. The command-line rate comes first, then the limit
// preference, then the general bounds, and finally vertical sync may lift the cap altogether. A
// result of 0 means no cap.
u32 UiComputeFrameRateLimit(u32 request) {
    if (!request)
        request = UI_FRAME_RATE_MAX;
    const bool device = GrDeviceIsCreated();
    u32 refresh = device ? GrDeviceGetMetric(nullptr, GR_METRIC_DISPLAY_REFRESH) : 0;
    // Stands in when there is no device or it reports no rate.
    if (!refresh)
        refresh = 60;
    u32 cap = request;
    bool final = false;
    // A command-line rate replaces the preference completely but can only lower the request: 100
    // requested with 80 given makes 80. Zero counts as not given.
    if (const u32 fps = ParamGetValue(PARAM_VALUE_FPS)) {
        cap = request < fps ? request : fps;
    } else {
        switch (PrefGetEnum(PREF_ENUM_FPS_LIMIT)) {
        case 1:
            cap = request < 30 ? request : 30;
            // A fixed limit skips the bounds below, so a smaller request passes unchanged: 10
            // stays 10.
            final = true;
            break;
        case 2:
            cap = request < 60 ? request : 60;
            final = true;
            break;
        case 3:
            // Follows the display: a request of 200 at 144 Hz gives 144, which is still subject to
            // the bounds below.
            cap = request < refresh ? request : refresh;
            break;
        default:
            break;
        }
    }
    if (!final) {
        if (!cap || cap > UI_FRAME_RATE_MAX)
            cap = UI_FRAME_RATE_MAX;
        else if (cap < UI_FRAME_RATE_MIN)
            cap = UI_FRAME_RATE_MIN;
    }
    // Vertical sync already holds drawing to the refresh rate, so a cap at or above it adds
    // nothing. At 60 Hz a cap of 60 becomes 0, while 30 is kept.
    if (device && cap >= refresh && GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC))
        cap = 0;
    return cap;
}

void UiSetFrameRateLimit(u32 request) {
    const u32 cap = UiComputeFrameRateLimit(request);
    // Keeps the computed cap rather than the request, so UiTestGetFrameRateLimit returns what the
    // event system was given.
    s_frameRateLimit.store(cap);
    EventSetFrameRateLimit(cap);
}

u32 UiTestGetFrameRateLimit() {
    return s_frameRateLimit.load();
}
