// The developer sound dialog: four sliders of the 3-D distance model, the
// distances they make for the default distance, and a slider per sound
// category.
#include <cstdarg>

#include "base/rtl/str.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framenc.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/dialog/dlgdev.h"

namespace {

// Tunes the 3-D sound distance model with sliders and keeps a slider value per sound category.
// Creation builds the controls from the stored numbers, registers a form with their positions and
// fills in the value texts. A slider notification updates the stored number and its text; the four
// distance settings then go on to the sound system, while category values stay here. The numbers
// are statics and survive closing, and since all dialogs would share them, an instance count
// asserts that one is open at a time.
constexpr u32 DIALOG_ADD_STYLES = 0x20;
constexpr u32 NAME_STYLES = 0x20000;
constexpr u32 TITLE_NAME_STYLES = 0xA0000;
constexpr u32 VALUE_STYLES = 0x20000;
constexpr i32 ROW_HEIGHT = 24;
constexpr i32 DIALOG_WIDTH = 404;
constexpr i32 DIALOG_EXTRA_HEIGHT = 48;
constexpr i32 NAME_X = 8, NAME_WIDTH = 88;
constexpr i32 SLIDER_X = 100, SLIDER_WIDTH = 256;
constexpr i32 VALUE_X = 360, VALUE_WIDTH = 40;
constexpr i32 DERIVED_WIDTH = 192;
constexpr i32 CONTROL_HEIGHT = 20;
// Four slider rows, the derived distances, then the categories.
constexpr u32 SETTING_ROWS = 4;
// 4 setting rows, 1 derived row and 23 categories make 28, so the form is 24 * 28 + 48 = 720 high.
constexpr u32 ROWS = SETTING_ROWS + 1 + DLG_DEV_SOUND_CATEGORIES;
constexpr i32 CATEGORY_MIN = -4000, CATEGORY_MAX = 0;
// Feet to the sound system's inches.
constexpr i32 INCHES_PER_FOOT = 12;

// Rolloff x 100, minimum and maximum distance in percent of the default
// distance, default distance in feet.
struct Settings {
    i32 rolloff;
    i32 minPercent;
    i32 maxPercent;
    i32 defaultFeet;
};
constexpr Settings START = {100, 30, 1200, 90};

// The index is the category number: entry i labels the row whose controls start at code 14 + 3i,
// so the order must match s_categoryValue.
const char16_t *const CATEGORY_NAMES[DLG_DEV_SOUND_CATEGORIES] = {
    u"default", u"fires",  u"watfall", u"shrine", u"skillb",  u"skills",  u"skillw",  u"axehit",
    u"hamhit",  u"swohit", u"arrhit",  u"maghit", u"woosh",   u"plyvoc",  u"monvoc",  u"ambloop",
    u"ambone",  u"feet",   u"chamhit", u"caxehit", u"cmaghit", u"carrhit", u"speech",
};

u32 s_instance;
Settings s_settings = START;
i32 s_categoryValue[DLG_DEV_SOUND_CATEGORIES];

// A slider row of the form: name, slider and value text.
struct SliderRow {
    i32 name;
    i32 slider;
    i32 value;
    const char16_t *label; // null for the categories
    i32 min;
    i32 max;
};
// The array order is the order on screen. Ranges are in stored units, so a FallOff of 1000 shows
// as 10.00; MaxDist and DefDist start at 1 and cannot be dragged to zero.
const SliderRow SETTING_SLIDERS[SETTING_ROWS] = {
    {DLG_DEV_SOUND_ROLLOFF_NAME, DLG_DEV_SOUND_ROLLOFF, DLG_DEV_SOUND_ROLLOFF_VALUE, u"FallOff", 0, 1000},
    {DLG_DEV_SOUND_MIN_NAME, DLG_DEV_SOUND_MIN, DLG_DEV_SOUND_MIN_VALUE, u"MinDist", 0, 100},
    {DLG_DEV_SOUND_MAX_NAME, DLG_DEV_SOUND_MAX, DLG_DEV_SOUND_MAX_VALUE, u"MaxDist", 1, 10000},
    {DLG_DEV_SOUND_DEFAULT_NAME, DLG_DEV_SOUND_DEFAULT, DLG_DEV_SOUND_DEFAULT_VALUE, u"DefDist", 1, 500},
};

// Null for any other code, which is how OnNotify passes over controls that are not setting
// sliders.
i32 *SettingOf(i32 slider) {
    switch (slider) {
    case DLG_DEV_SOUND_ROLLOFF:
        return &s_settings.rolloff;
    case DLG_DEV_SOUND_MIN:
        return &s_settings.minPercent;
    case DLG_DEV_SOUND_MAX:
        return &s_settings.maxPercent;
    case DLG_DEV_SOUND_DEFAULT:
        return &s_settings.defaultFeet;
    }
    return nullptr;
}

// A literal shown through the literal text.
const char16_t *Literal(const char16_t *text) {
    return TextEncodeIdParams(DLG_DEV_TEXT_LITERAL, TEXT_PARAM_STR1, text, 0);
}

// The text control takes coded text, so the formatted string is wrapped by Literal. The buffer
// holds 64 characters, enough for the short values shown here, and a missing child is skipped.
void SetText(FrameId dialog, i32 code, const char16_t *format, ...) {
    char16_t text[64];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, 64, format, args);
    va_end(args);
    if (const FrameId f = FrameGetChild(dialog, code))
        CtlTextSetCodedText(f, Literal(text));
}

// The starting numbers give 90 * 30 / 100 = 27.00 and 90 * 1200 / 100 = 1080.00 feet.
void ShowDerived(FrameId dialog) {
    const float feet = (float)s_settings.defaultFeet;
    SetText(dialog, DLG_DEV_SOUND_DERIVED_MIN, u"DefMinDist: %.2f'", feet * (float)s_settings.minPercent / 100.0f);
    SetText(dialog, DLG_DEV_SOUND_DERIVED_MAX, u"DefMaxDist: %.2f'", feet * (float)s_settings.maxPercent / 100.0f);
}

// Rewrites every setting text, so callers need not know what depends on what: moving DefDist alone
// changes its own value and both derived distances.
void ShowSettings(FrameId dialog) {
    SetText(dialog, DLG_DEV_SOUND_ROLLOFF_VALUE, u"%.2f", (float)s_settings.rolloff / 100.0f);
    SetText(dialog, DLG_DEV_SOUND_MIN_VALUE, u"%u%%", (u32)s_settings.minPercent);
    SetText(dialog, DLG_DEV_SOUND_MAX_VALUE, u"%u%%", (u32)s_settings.maxPercent);
    SetText(dialog, DLG_DEV_SOUND_DEFAULT_VALUE, u"%u'", (u32)s_settings.defaultFeet);
    ShowDerived(dialog);
}

// Minimum and maximum go over as multiples of the default distance, not as distances. The starting
// numbers give 1.0, 0.3, 12.0 and 90 * 12 = 1080 inches.
void ApplySettings() {
    SoundSet3dSettings((float)s_settings.rolloff / 100.0f, (float)s_settings.minPercent / 100.0f,
                       (float)s_settings.maxPercent / 100.0f, (float)(s_settings.defaultFeet * INCHES_PER_FOOT));
}

// A null literal leaves the control empty for SetText to fill later.
FrameId Text(FrameId dialog, u32 styles, i32 code, const char16_t *literal) {
    const FrameId f = FrameCreate(dialog, styles, code, CtlTextProc, nullptr, nullptr);
    if (f && literal)
        CtlTextSetCodedText(f, Literal(literal));
    return f;
}

// The range goes first, so that the value is not measured against whatever range the slider had
// before. The cast through u32 carries a negative value such as -4000 as its 32-bit pattern, and
// OnNotify casts it back.
void Slider(FrameId dialog, i32 code, i32 min, i32 max, i32 value) {
    const FrameId f = FrameCreate(dialog, 0, code, UiCtlSliderProc, nullptr, nullptr);
    if (!f)
        return;
    CtlSliderRange range = {min, max};
    FrameSendMessage(f, CTL_SLIDER_MSG_SET_RANGE, &range, nullptr);
    FrameSendMessage(f, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)(u32)value, nullptr);
}

// Row 0 starts at y 8 and row 5, the first category, at 8 + 24 * 5 = 128.
FrameFormCtl Ctl(i32 code, i32 x, u32 row, i32 width) {
    return {(u32)code, x, (i32)(8 + ROW_HEIGHT * row), (u32)width, (u32)CONTROL_HEIGHT, FORM_LEFT | FORM_TOP, 0, 0};
}

// Describes each control once: 4 * 3 settings, 2 derived texts and 23 * 3 category controls make
// 83. The array has exactly that size, so a new control must also raise DLG_DEV_SOUND_CONTROLS.
void RegisterForm(FrameId dialog) {
    FrameFormCtl controls[DLG_DEV_SOUND_CONTROLS];
    u32 n = 0;
    for (u32 r = 0; r < SETTING_ROWS; ++r) {
        const SliderRow &row = SETTING_SLIDERS[r];
        controls[n++] = Ctl(row.name, NAME_X, r, NAME_WIDTH);
        controls[n++] = Ctl(row.slider, SLIDER_X, r, SLIDER_WIDTH);
        controls[n++] = Ctl(row.value, VALUE_X, r, VALUE_WIDTH);
    }
    controls[n++] = Ctl(DLG_DEV_SOUND_DERIVED_MIN, NAME_X, SETTING_ROWS, DERIVED_WIDTH);
    // Starts at 8 + 192 + 4 = 204 and ends at 396, inside the width of 404.
    controls[n++] = Ctl(DLG_DEV_SOUND_DERIVED_MAX, NAME_X + DERIVED_WIDTH + 4, SETTING_ROWS, DERIVED_WIDTH);
    for (u32 i = 0; i < DLG_DEV_SOUND_CATEGORIES; ++i) {
        const i32 first = DLG_DEV_SOUND_CATEGORY_FIRST + 3 * (i32)i;
        const u32 row = SETTING_ROWS + 1 + i;
        controls[n++] = Ctl(first, NAME_X, row, NAME_WIDTH);
        controls[n++] = Ctl(first + 1, SLIDER_X, row, SLIDER_WIDTH);
        controls[n++] = Ctl(first + 2, VALUE_X, row, VALUE_WIDTH);
    }
    if (n != DLG_DEV_SOUND_CONTROLS)
        AssertFail("n == DLG_DEV_SOUND_CONTROLS", __FILE__, __LINE__);
    const i32 size[2] = {DIALOG_WIDTH, ROW_HEIGHT * (i32)ROWS + DIALOG_EXTRA_HEIGHT};
    FrameRegisterForm(dialog, u"GmView-DlgDevSound", size, n, controls);
}

void OnCreate(FrameId dialog) {
    // The count must still be 0 before this increment; a second dialog would trip the assert.
    if (s_instance++)
        AssertFail("!s_instance++", __FILE__, __LINE__);
    FrameSetTitle(dialog, Literal(u"DlgDevSound"));
    for (u32 r = 0; r < SETTING_ROWS; ++r) {
        const SliderRow &row = SETTING_SLIDERS[r];
        Text(dialog, r == 0 ? TITLE_NAME_STYLES : NAME_STYLES, row.name, row.label);
        Slider(dialog, row.slider, row.min, row.max, *SettingOf(row.slider));
        Text(dialog, VALUE_STYLES, row.value, nullptr);
    }
    Text(dialog, 0, DLG_DEV_SOUND_DERIVED_MIN, nullptr);
    Text(dialog, 0, DLG_DEV_SOUND_DERIVED_MAX, nullptr);
    for (u32 i = 0; i < DLG_DEV_SOUND_CATEGORIES; ++i) {
        const i32 first = DLG_DEV_SOUND_CATEGORY_FIRST + 3 * (i32)i;
        // The sound system reports no attenuation per category here: the
        // row keeps the dialog's own number, clamped to the slider's range.
        i32 &value = s_categoryValue[i];
        value = value < CATEGORY_MIN ? CATEGORY_MIN : value > CATEGORY_MAX ? CATEGORY_MAX : value;
        Text(dialog, NAME_STYLES, first, CATEGORY_NAMES[i]);
        Slider(dialog, first + 1, CATEGORY_MIN, CATEGORY_MAX, s_categoryValue[i]);
        Text(dialog, VALUE_STYLES, first + 2, nullptr);
        SetText(dialog, first + 2, u"%d", s_categoryValue[i]);
    }
    RegisterForm(dialog);
    // The setting and derived texts were created empty and get their first contents here.
    ShowSettings(dialog);
}

void OnNotify(FrameId dialog, const FrameMsgNotify &n) {
    if (n.notifyId != CTL_SLIDER_NOTIFY_CHANGE)
        return;
    const i32 value = (i32)(u32)n.param1;
    // Of each category's three codes only the middle one is a slider. Code 18 gives (18 - 14) % 3
    // = 1 and category 4 / 3 = 1, and its value text is the next code, 19.
    if (n.childCode >= DLG_DEV_SOUND_CATEGORY_FIRST && n.childCode < (i32)DLG_DEV_SOUND_CONTROLS &&
        (n.childCode - DLG_DEV_SOUND_CATEGORY_FIRST) % 3 == 1) {
        const u32 i = (u32)(n.childCode - DLG_DEV_SOUND_CATEGORY_FIRST) / 3;
        // Handing the number to the sound system for the category is an
        // empty operation in this system; the dialog keeps it.
        s_categoryValue[i] = value;
        SetText(dialog, n.childCode + 1, u"%d", value);
        return;
    }
    // The number is stored first, because both calls below read it from s_settings.
    if (i32 *setting = SettingOf(n.childCode)) {
        *setting = value;
        ShowSettings(dialog);
        ApplySettings();
    }
}

} // namespace

int DlgDevSoundProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Adds to the styles already collected instead of replacing them, and returns without calling
    // the base procedure, which is only being named here.
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.styles |= DIALOG_ADD_STYLES;
        *q.baseProc = UiCtlTipProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The base handles creation before the dialog adds its own controls, and its result is
        // what the caller gets.
        const int result = FrameCallBaseProc(hdr, msg, out);
        OnCreate(hdr.frameId);
        return result;
    }
    case FRAME_MSG_DESTROY:
        // Pairs with the increment in OnCreate; anything but 0 here means creations and
        // destructions did not match.
        if (--s_instance)
            AssertFail("!--s_instance", __FILE__, __LINE__);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(hdr.frameId, *(const FrameMsgNotify *)msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Changes the stored numbers alone. An open dialog's sliders and texts are not redrawn here, and
// ApplySettings is not called.
void DlgDevSoundReset() {
    s_settings = START;
    for (i32 &value : s_categoryValue)
        value = 0;
}

// Valid for i from 0 to 22; the number is the one last stored by a slider, the clamp in OnCreate
// or a reset.
i32 DlgDevSoundCategoryValue(u32 i) {
    ASSERT(i < DLG_DEV_SOUND_CATEGORIES);
    return s_categoryValue[i];
}
