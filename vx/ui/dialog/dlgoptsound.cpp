// The sound page of the options dialog and its music plug-in status picture.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grdev.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/dialog/dlgoptions.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uitip.h"

namespace {

// Builds the sound controls as child frames, shows the current sound settings in them and, when
// the player changes one, applies the value to the sound engine and stores it as a preference.
// Child codes tie this together: creation, layout, refreshing and notifications find a control by
// the same code, and a table drives the volume sliders. Creation makes the children first and then
// fills them through ShowSettings, which Reset calls again after rewriting the preferences. A
// second, smaller class shows a picture with a tooltip for the state of the music plug-in, chosen
// once when its frame is created.
constexpr u32 TEXT_STYLES = 0x300;
constexpr u32 CHECK_STYLES = 0x8300;
constexpr u32 RESET_STYLES = 0x220300;
// These codes share one number space with the DLG_OPT_SOUND_ codes and the label codes in VOLUMES,
// so a new child needs a number that none of them uses.
constexpr i32 HEADER = 0;
constexpr i32 TEXT_QUALITY_A = 14, TEXT_QUALITY_B = 15, LABEL_QUALITY = 16;
constexpr u32 SOUND_QUALITY_MAX = 4;
constexpr u32 STATUS_IMAGES = 4;
constexpr u32 STATUS_IMAGE_STYLES = 0x280;
constexpr u32 STATUS_MOUSE_HOVER = 16;

// A volume slider: its label, the sound type it sets (none: the master
// scale) and the preference that keeps it in percent.
struct VolumeRow {
    // Also the lookup key: FindVolume compares it with the child code of a notification.
    i32 slider;
    i32 label;
    u32 textId;
    u32 type;
    u32 pref;
};
// Marks the row that has no sound type. The loops that call SoundGetTypeVolume test for it first
// and skip that row.
constexpr u32 MASTER = 0xFFFFFFFF;
const VolumeRow VOLUMES[] = {
    {DLG_OPT_SOUND_MASTER, 1, 78870, MASTER, PREF_VALUE_VOL_MASTER},
    {DLG_OPT_SOUND_MUSIC, 3, 1413, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {DLG_OPT_SOUND_BACKGROUND, 5, 1411, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {DLG_OPT_SOUND_EFFECT, 7, 1412, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {DLG_OPT_SOUND_DIALOG, 9, 38705, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {DLG_OPT_SOUND_UI, 11, 38706, SND_TYPE_UI, PREF_VALUE_VOL_UI},
};

// Returns null for a code that is no volume slider, labels included; OnNotify relies on that to go
// on to its switch. Code 4 gives the music row, while code 3, its label, gives null.
const VolumeRow *FindVolume(i32 code) {
    for (const VolumeRow &row : VOLUMES)
        if (row.slider == code)
            return &row;
    return nullptr;
}

// Any nonzero value counts as checked: it is reduced to 1 before it travels in the pointer-sized
// message argument, so callers can pass a raw flag value.
void SetChecked(FrameId box, u32 checked) {
    FrameSendMessage(box, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)(checked ? 1 : 0), nullptr);
}

void SetSlider(FrameId slider, u32 value) {
    FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)value, nullptr);
}

// A coded text, when given, wins over textId, which is then not looked at; the speaker line passes
// 0 as its id for that reason.
FrameId Text(FrameId page, i32 code, u32 textId, const char16_t *coded = nullptr) {
    const FrameId f = FrameCreate(page, TEXT_STYLES, code, CtlTextProc, nullptr, nullptr);
    CtlTextSetCodedText(f, coded ? coded : TextEncodeId(textId));
    return f;
}

FrameId Check(FrameId page, i32 code, u32 textId) {
    return FrameCreate(page, CHECK_STYLES, code, UiCtlBtnProc, (void *)TextEncodeId(textId), nullptr);
}

// The range is set at creation, before ShowSettings sends a value, so the value meets the range it
// is meant for: 0 to 100 for volumes, 0 to 4 for the quality.
FrameId Slider(FrameId page, i32 code, i32 max) {
    const FrameId f = FrameCreate(page, TEXT_STYLES, code, UiCtlSliderProc, nullptr, nullptr);
    CtlSliderRange range = {0, max};
    FrameSendMessage(f, CTL_SLIDER_MSG_SET_RANGE, &range, nullptr);
    return f;
}

// Modes 1 to 4 have texts of their own; 0 and anything above 4 fall back to 83471.
u32 SpeakerText(u32 mode) {
    switch (mode) {
    case 1:
        return 83472;
    case 2:
        return 83473;
    case 3:
        return 83474;
    case 4:
        return 83475;
    default:
        return 83471;
    }
}

class DlgOptSound : public CtlInstance {
public:
    void OnCreate(void *) {
        const FrameId page = m_frameId;
        FrameSetTextStyle(Text(page, HEADER, 1410), 8);
        // Another volume needs only a row in VOLUMES: the same kind of loop creates, lays out,
        // shows and resets it, and OnNotify finds it through FindVolume.
        for (const VolumeRow &row : VOLUMES) {
            Text(page, row.label, row.textId);
            Slider(page, row.slider, 100);
        }
        Check(page, DLG_OPT_SOUND_MUTE_INACTIVE, 50543);
        Text(page, TEXT_QUALITY_A, 1414);
        Text(page, TEXT_QUALITY_B, 50541);
        Text(page, LABEL_QUALITY, 50542);
        Slider(page, DLG_OPT_SOUND_QUALITY, SOUND_QUALITY_MAX);
        Check(page, DLG_OPT_SOUND_HARDWARE_3D, 38707);
        Check(page, DLG_OPT_SOUND_EAX, 38708);
        Check(page, DLG_OPT_SOUND_STEREO, 83476);
        // The speaker mode is read once, while the page is created. ShowSettings does not touch
        // this line, so a later refresh or reset leaves its text as it is.
        Text(page, DLG_OPT_SOUND_SPEAKERS, 0,
             TextEncodeIdParams(83470, TEXT_PARAM_CODED1, TextEncodeId(SpeakerText(SoundGetDeviceSpeakerMode())), 0));
        FrameCreate(page, RESET_STYLES, DLG_OPT_SOUND_RESET, UiCtlBtnProc, (void *)TextEncodeId(22), nullptr);
        const FrameId status = FrameCreate(page, TEXT_STYLES, DLG_OPT_SOUND_STATUS, DlgOptSoundStatusProc, nullptr,
                                           u"RereviRazoStatus");
        FrameSetLayer(status, 1);
        ShowSettings();
    }

    // The order on the page comes from these calls, not from the order of creation. The gaps are
    // half the font height of style 0, so they follow the font. Each Begin needs its CLayoutEnd:
    // the first one below closes the EAX row, the last one the column.
    void BuildLayout(Ui::CLayout *layout) override {
        const float spacer = FrameGetStyleFontHeight(0) / 2;
        CLayoutBeginColumn(layout, 3, 0, false);
        CLayoutAddFrame(layout, HEADER, 3, 0, true);
        for (const VolumeRow &row : VOLUMES) {
            CLayoutAddSpace(layout, spacer, 1, 0);
            CLayoutAddFrame(layout, row.label, 3, 0, true);
            CLayoutAddFrame(layout, row.slider, 3, 0, true);
        }
        CLayoutAddSpace(layout, spacer, 1, 0);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_MUTE_INACTIVE, 0, 0, true);
        CLayoutAddSpace(layout, spacer, 1, 0);
        CLayoutAddFrame(layout, TEXT_QUALITY_A, 3, 0, true);
        CLayoutAddFrame(layout, TEXT_QUALITY_B, 3, 0, true);
        CLayoutAddFrame(layout, LABEL_QUALITY, 2, 0, true);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_QUALITY, 3, 0, true);
        CLayoutAddSpace(layout, spacer, 1, 0);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_HARDWARE_3D, 0, 0, true);
        // This row exists to indent the EAX box by 20 under the hardware 3D box, on which it
        // depends.
        CLayoutBeginRow(layout, 3, 0, true);
        CLayoutAddSpace(layout, 20.0f, 0, 1);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_EAX, 0, 1, true);
        CLayoutEnd(layout);
        CLayoutAddSpace(layout, spacer, 1, 0);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_STEREO, 0, 0, true);
        CLayoutAddSpace(layout, spacer, 1, 0);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_SPEAKERS, 3, 0, true);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_RESET, 0, 0, true);
        CLayoutAddFrame(layout, DLG_OPT_SOUND_STATUS, 0, 0, true);
        CLayoutEnd(layout);
    }

    // Both entry points lead to Handle, so for this page it makes no difference through which of
    // them a message arrives.
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }

    void ShowSettings() {
        // The master volume comes from the preference, already in percent, while the other volumes
        // are read from the engine as fractions: 0.5 is shown as 50. Reset therefore has to store
        // the master preference before it calls this method.
        SetSlider(Child(DLG_OPT_SOUND_MASTER), PrefGetValue(PREF_VALUE_VOL_MASTER));
        for (const VolumeRow &row : VOLUMES)
            if (row.type != MASTER)
                SetSlider(Child(row.slider), (u32)(SoundGetTypeVolume(row.type) * 100.0f));
        // The box shows the opposite of the engine's setting: global focus on leaves it cleared,
        // global focus off checks it.
        SetChecked(Child(DLG_OPT_SOUND_MUTE_INACTIVE), !SoundGetGlobalFocus());
        SetSlider(Child(DLG_OPT_SOUND_QUALITY), SoundGetQuality());
        const u32 available = SoundHasHardware3d();
        // A setting that is on while the device has no hardware 3D is shown as cleared, in a
        // disabled box.
        const u32 hardware = SoundGetHardware3d() && available;
        FrameEnable(Child(DLG_OPT_SOUND_HARDWARE_3D), available ? 1 : 0);
        SetChecked(Child(DLG_OPT_SOUND_HARDWARE_3D), hardware);
        // The conditional covers the whole && expression: the box is enabled only when hardware 3D
        // is switched on and the device reports a nonzero EAX level.
        FrameEnable(Child(DLG_OPT_SOUND_EAX), SoundGetHardware3d() && SoundGetDeviceEaxLevel() ? 1 : 0);
        SetChecked(Child(DLG_OPT_SOUND_EAX), SoundGetHardware3d() && SoundGetEax());
        FrameEnable(Child(DLG_OPT_SOUND_STEREO), 1);
        SetChecked(Child(DLG_OPT_SOUND_STEREO), SoundGetOptimizeStereo());
    }

    // The engine restores its own defaults, which are then read back and stored, so their values
    // are not repeated here. The master scale is the exception: it is set to 1.0 here and stored
    // as 100 percent.
    void Reset() {
        SoundResetOptions();
        PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SoundGetOptimizeStereo());
        PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, SoundGetHardware3d());
        PrefSetFlag(PREF_FLAG_SOUND_EAX, SoundGetEax());
        PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SoundGetGlobalFocus());
        SoundSetMasterScale(1.0f);
        PrefSetValue(PREF_VALUE_VOL_MASTER, 100);
        for (const VolumeRow &row : VOLUMES)
            if (row.type != MASTER)
                PrefSetValue(row.pref, (u32)(SoundGetTypeVolume(row.type) * 100.0f));
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, SoundGetQuality());
        ShowSettings();
    }

    void OnNotify(const FrameMsgNotify &n) {
        // This is 0 both for a box being cleared and for an unrelated notification. The cases
        // below test check first, so that the latter does not switch a setting off.
        const u32 checked = n.notifyId == CTLBTN_NOTIFY_CHECKED;
        const bool check = n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED;
        if (const VolumeRow *row = FindVolume(n.childCode)) {
            // Other notifications of a volume slider end here; the slider codes have no case in
            // the switch below.
            if (n.notifyId != CTL_SLIDER_NOTIFY_CHANGE)
                return;
            const u32 value = (u32)n.param1;
            // The slider works in percent and the engine in fractions: 75 is applied as 0.75 and
            // stored as 75.
            const float x = (float)value / 100.0f;
            if (row->type == MASTER)
                SoundSetMasterScale(x);
            else
                SoundSetTypeVolume(row->type, x);
            PrefSetValue(row->pref, value);
            return;
        }
        switch (n.childCode) {
        case DLG_OPT_SOUND_MUTE_INACTIVE:
            if (check) {
                // Inverted in the same way as in ShowSettings: checking the box sets and stores
                // global focus as 0.
                SoundSetGlobalFocus(!checked);
                PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, !checked);
            }
            break;
        case DLG_OPT_SOUND_QUALITY:
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGE) {
                SoundSetQuality((u32)n.param1);
                PrefSetValue(PREF_VALUE_SOUND_QUALITY, (u32)n.param1);
            }
            break;
        case DLG_OPT_SOUND_STEREO:
            if (check) {
                SoundSetOptimizeStereo(checked);
                PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, checked);
            }
            break;
        case DLG_OPT_SOUND_HARDWARE_3D:
            if (check) {
                const FrameId eax = Child(DLG_OPT_SOUND_EAX);
                if (checked) {
                    // On a device whose EAX level is 0 the EAX box stays disabled, the same rule
                    // that ShowSettings applies.
                    if (SoundGetDeviceEaxLevel())
                        FrameEnable(eax, 1);
                } else {
                    // EAX cannot be chosen without hardware 3D, so its box is cleared as well as
                    // disabled.
                    FrameEnable(eax, 0);
                    SetChecked(eax, 0);
                }
                SoundSetHardware3d(checked);
                PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, checked);
            }
            break;
        case DLG_OPT_SOUND_EAX:
            if (check) {
                SoundSetEax(checked);
                PrefSetFlag(PREF_FLAG_SOUND_EAX, checked);
            }
            break;
        case DLG_OPT_SOUND_RESET:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                Reset();
            break;
        }
    }

    void Handle(const FrameMsgHdr &hdr, void *msg) {
        switch (hdr.msgId) {
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_LAYOUT: {
            const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
            MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
            CLayoutArrange(&m_layout, &rect);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
            const MathVec2 size = CLayoutMeasure(&m_layout, {m.availWidth, m.availHeight});
            // An empty layout leaves the size in the message as it came; one nonzero dimension is
            // enough to report both. The result goes back through the size pointer inside the
            // message, so Handle does not need out.
            if (size.x != 0 || size.y != 0) {
                m.size[0] = size.x;
                m.size[1] = size.y;
            }
            break;
        }
        }
    }
};

// The plug-in status picture: the image and the tooltip of each state.
class DlgOptSoundStatus : public UiCtlBase {
public:
    void OnCreate(void *) override {
        u32 image = 0, tip = 0;
        // State and image numbers do not run in step: state 2 takes image 3, state 3 takes image
        // 0. In a state other than 1 to 3 no child is created, and OnMeasure then finds no
        // picture.
        switch (SoundGetMusicPluginState()) {
        case 1:
            image = 1, tip = 481;
            break;
        case 2:
            image = 3, tip = 482;
            break;
        case 3:
            image = 0, tip = 483;
            break;
        default:
            return;
        }
        // Cells of 64 by 64 in a picture of 128 by 128 give 2 * 2 = 4 images, which matches
        // STATUS_IMAGES and the highest index used above, 3.
        HFrameImageList images = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {64, 64},
                                                             {128, 128}, UiArtName(DLG_OPT_SOUND_STATUS_ART),
                                                             STATUS_IMAGES);
        const FrameId picture = FrameCreate(m_frameId, STATUS_IMAGE_STYLES, 0, CtlImageListProc, nullptr, nullptr);
        FrameSetMouseFlags(picture, STATUS_MOUSE_HOVER, 0);
        // Without an image list the picture frame still exists and still gets its tooltip. The
        // local handle is released once the list has been handed to the control, so this class
        // keeps nothing to free later.
        if (images) {
            CtlImageListSetImage(picture, images, image);
            HandleRelease(images);
        }
        const char16_t *text = TextEncodeId(tip);
        // The size is in bytes and has one unit more than the coded length, for the terminator: a
        // length of 5 gives (5 + 1) * 2 = 12.
        FrameSetTip(picture, 0, UiTipProc, (void *)text, (TextCodedLength(text) + 1) * sizeof(char16_t));
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        const FrameId picture = FrameGetChild(m_frameId, 0);
        // With no picture the size in the message stays as the caller set it.
        if (!picture)
            return;
        MathVec2 size = {0, 0};
        FrameMeasure(&size, picture, {measure->availWidth, measure->availHeight});
        measure->size[0] = size.x;
        measure->size[1] = size.y;
    }
};

} // namespace

int DlgOptSoundProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<DlgOptSound>(hdr, msg, out);
}

int DlgOptSoundStatusProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<DlgOptSoundStatus>(hdr, msg, out);
}
