// The graphics page of the options dialog and its advanced panel.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/gr/grdev.h"
#include "engine/map/map.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/const/const.h"
#include "vx/download/dlalert.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/dialog/dlgoptions.h"
#include "vx/ui/ui.h"

namespace {

// Flag preferences of the panel that no other module names.
constexpr u32 PREF_FLAG_PLAYER_RESOLUTION = 82;

// Sizes both the row table and m_msIndex, so a row's type must stay below it.
constexpr u32 MULTISAMPLE_TYPES = 5;
// The first three entries of m_resolutions are the windowed kinds, and their index equals their
// kind. The sorting and ApplyEntry both rely on this.
constexpr u32 WINDOWED_KINDS = 3;
// Display modes below either limit are not listed; a screen exactly at a limit still cannot use
// the interface scale.
constexpr u32 MIN_WIDTH = 800, MIN_HEIGHT = 600;
constexpr u32 MIN_COLOR_BITS = 24;
constexpr i32 HEADER = 10;
constexpr i32 LABEL_RESOLUTION = 1, LABEL_REFRESH = 2, LABEL_MULTISAMPLE = 3, LABEL_QUALITY = 4;
constexpr i32 LABEL_LOW = 5, LABEL_HIGH = 6, LABEL_SCALE = 7;
// Size changes of the labels 1 to 7 ask for a new layout; the header with code 10 lies above the
// limit.
constexpr i32 RELAYOUT_BELOW = 8;
constexpr u32 TIMER_RELAYOUT = 0;
// The page's own deadline for an unconfirmed display mode, apart from the
// countdown dialog's: it reverts the mode also when that dialog cannot be
// answered or stops counting.
constexpr u32 TIMER_CONFIRM_DEADLINE = 1;
// Sent by the page to the panel after a preset, so that the panel reads the settings again.
constexpr u32 MSG_ADVANCED_REFRESH = 70;
// Sent by the panel to its page after Apply; the page then brings its own controls up to date.
constexpr u32 NOTIFY_ADVANCED_APPLIED = 6;
constexpr u32 REFUSED_STYLES = 0x88020;
constexpr u32 COUNTDOWN_STYLES = 0x20;
constexpr u32 REFUSED_TEXT_CHARS = 256;
// Bits of ApplyEntry's result. Both can be set at once, and a refusal takes precedence.
constexpr u32 APPLY_REFUSED = 1, APPLY_CONFIRM = 2;
// Least width of the page's left column, and also the upper limit for the label column of the
// advanced panel.
constexpr float PAGE_COLUMN_MIN = 300.0f;

// The type is the item data in the list and the metric value for the device. A capability of 0
// means the row needs no device support.
struct MultiSampleRow {
    u32 type;
    u32 capability;
    u32 textId;
};
const MultiSampleRow MULTISAMPLE_ROWS[MULTISAMPLE_TYPES] = {
    {0, 0, 1360}, {1, 0x400, 1361}, {2, 0x800, 1362}, {3, 0x1000, 1363}, {4, 0x2000, 100268},
};
// The size class is stored as unsigned item data, so -1 becomes 0xFFFFFFFF; searches cast the same
// way, and the cast back to int restores -1.
struct ScaleRow {
    u32 textId;
    i32 sizeClass;
};
const ScaleRow SCALE_ROWS[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};
// Indexed by ResolutionEntry::windowedKind.
const u32 WINDOWED_TEXT[WINDOWED_KINDS] = {1351, 78864, 100267};

// The quality presets, by slider position.
struct Preset {
    u32 terrain, reflections, shader, filtering, shadows, textureLod, postProcess, playerResolution;
};
// Terrain, reflections, shader and shadows never fall from one row to the next, while textureLod
// goes from 1 down to 0, because a lower value there means less reduction. SelectCurrent
// recognises these rows again from a few of their values, so a changed row may need a changed test
// there.
const Preset PRESETS[] = {
    {1, 0, 1, 0, 1, 1, 0, 0},
    {2, 1, 2, 0, 2, 0, 0, 0},
    {3, 2, 3, 0, 3, 0, 1, 0},
    {3, 3, 3, 1, 4, 0, 1, 1},
};

FrameId Label(FrameId parent, i32 code, u32 styles, u32 textId, const char16_t *name) {
    const FrameId f = FrameCreate(parent, styles, code, CtlTextProc, nullptr, name);
    CtlTextSetCodedText(f, TextEncodeId(textId));
    return f;
}

// Gives the position of the first item with this data, or CTL_DROPLIST_INDEX_NULL when there is
// none. Callers turn a value into a position this way because rows can be missing or in another
// order than their values.
i32 FindItem(FrameId list, u32 data) {
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, i) == data)
            return (i32)i;
    return CTL_DROPLIST_INDEX_NULL;
}

// Returns 0 after the assertion when nothing is selected. Since 0 is also valid data in several
// lists, the caller cannot tell the two apart.
u32 SelectedData(FrameId list, const char *guard) {
    const i32 index = CtlDropListGetSelection(list);
    if (index == CTL_DROPLIST_INDEX_NULL) {
        AssertFail(guard, __FILE__, __LINE__);
        return 0;
    }
    return CtlDropListGetItemData(list, (u32)index);
}

// Writing the value to both modes means that a later switch between window and full screen does
// not bring back an old one.
void SetBothModes(u32 metric, u32 value) {
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}

u32 CurrentMetric(u32 metric) {
    return GrDeviceGetModeMetric(nullptr, GrDeviceGetMode(nullptr), metric);
}

// Both sides must be larger than the minimum: 1024 x 768 passes, while 800 x 600 and 1280 x 600 do
// not.
bool UiScaleAllowed() {
    return CurrentMetric(GR_METRIC_WIDTH) > MIN_WIDTH && CurrentMetric(GR_METRIC_HEIGHT) > MIN_HEIGHT;
}

bool MultiSampleAllowed() {
    return !(GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN &&
             GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE));
}

// The stored terrain quality as a slider step; a value outside 1..3 (from a
// stored profile) counts as the nearest valid one.
u32 TerrainStep(u32 terrain) {
    // Steps count from 0, so quality 1 gives step 0 and 3 gives 2. Outside the range, 0 gives step
    // 0 and 7 gives step 2.
    if (terrain >= 1 && terrain <= 3)
        return terrain - 1;
    LogMsg(2, "Terrain quality %u out of range; shown as the nearest one", terrain);
    return terrain < 1 ? 0 : 2;
}

// Insertion sort in place; 0 or 1 values are left as they are. In a run of refresh rates the
// leading 0 stays first, since no unsigned value is smaller: 0, 75, 60 becomes 0, 60, 75.
void SortAscending(u32 *values, u32 count) {
    for (u32 i = 1; i < count; ++i) {
        const u32 v = values[i];
        u32 j = i;
        for (; j > 0 && values[j - 1] > v; --j)
            values[j] = values[j - 1];
        values[j] = v;
    }
}

// The page treats the device as the source of truth: SelectCurrent reads it into the controls, and
// a player's choice goes through ApplyAndConfirm to ApplyEntry and back to the device. Keep then
// records the selection as accepted, or Revert returns to the last accepted one. While a countdown
// is open, m_confirmPending is set and the accepted selection stays at the old mode. Presets and
// the advanced panel change quality settings without this confirmation.
class DlgOptGr : public CtlInstance {
public:
    // Creates the children first, then fills the lists, then selects in them, because selecting
    // needs both the frame and its items. Keep comes last, so that there is an accepted selection
    // before the first change.
    void OnCreate(void *) {
        const FrameId page = m_frameId;
        FrameSetTextStyle(Label(page, HEADER, 0, 1349, u"TxtHeader"), 8);
        Label(page, LABEL_RESOLUTION, 0, 1350, u"TxtResolution");
        FrameCreate(page, 0, DLG_OPT_GR_RESOLUTION, UiCtlDropListProc, nullptr, u"DropResolution");
        Label(page, LABEL_REFRESH, 0, 1353, u"TxtRefresh");
        FrameCreate(page, 0, DLG_OPT_GR_REFRESH, UiCtlDropListProc, nullptr, u"DropRefresh");
        Label(page, LABEL_MULTISAMPLE, 0, 1364, u"TxtMultiSample");
        FrameCreate(page, 0, DLG_OPT_GR_MULTISAMPLE, UiCtlDropListProc, nullptr, u"DropMultiSample");
        Label(page, LABEL_SCALE, 0, 1395, u"TxtScale");
        FrameCreate(page, 0, DLG_OPT_GR_SCALE, UiCtlDropListProc, nullptr, u"DropScale");
        Label(page, LABEL_QUALITY, 0, 1357, u"TxtQualityLabel");
        Label(page, LABEL_LOW, 0, 1358, u"TxtQualityLow");
        Label(page, LABEL_HIGH, CTLTEXT_STYLE_RIGHT, 1359, u"TxtQualityHigh");
        CtlSliderRange range = {0, 3};
        FrameCreate(page, 0, DLG_OPT_GR_QUALITY, UiCtlSliderProc, &range, u"SliderQuality");
        FrameCreate(page, 0, DLG_OPT_GR_ADVANCED, DlgOptGrAdvancedProc, nullptr, u"Advanced");
        FrameSubscribe(page, FRAME_MSG_LANGUAGE_CHANGED);
        FrameSubscribe(page, FRAME_MSG_INPUT_LANGUAGE_CHANGED);
        FrameSubscribe(page, FRAME_MSG_SCREEN_SIZE);
        const FrameId multiSample = Child(DLG_OPT_GR_MULTISAMPLE);
        const u32 caps = CurrentMetric(GR_METRIC_CAPS);
        for (const MultiSampleRow &row : MULTISAMPLE_ROWS) {
            // Types the device does not support get no row.
            if (row.capability && !(caps & row.capability))
                continue;
            // Missing rows shift the positions. With only 0x400 and 0x1000 supported, types 0, 1
            // and 3 stand at positions 0, 1 and 2. A type without a row keeps index 0, the first
            // row.
            m_msIndex[row.type] = CtlDropListGetCount(multiSample);
            CtlDropListAddItem(multiSample, TextEncodeId(row.textId), row.type);
        }
        const FrameId scale = Child(DLG_OPT_GR_SCALE);
        for (const ScaleRow &row : SCALE_ROWS)
            CtlDropListAddItem(scale, TextEncodeId(row.textId), (u32)row.sizeClass);
        CtlDropListSelect(scale, FindItem(scale, (u32)FrameGetUiSizeClass()));
        FrameEnable(scale, UiScaleAllowed() ? 1 : 0);
        // Has to precede SelectCurrent, which searches the entries built here.
        BuildResolutions();
        SelectCurrent();
        Keep();
    }

    void OnDestroy() {
        // Going away with a mode still unconfirmed: the accepted one returns.
        if (m_confirmPending) {
            // Cleared before the device is touched, so that a late notification from the countdown
            // finds nothing to end and does not revert a second time.
            m_confirmPending = 0;
            if (m_acceptedEntry < m_resolutions.Count())
                ApplyEntry(m_resolutions[m_acceptedEntry], m_acceptedEntry, m_acceptedRefresh, 0);
            GrDeviceValidate(nullptr);
        }
        // Only after the restore above, which still reads an entry and its refresh rate from these
        // arrays.
        ArrayClear(m_refreshRates);
        ArrayClear(m_resolutions);
    }

    // Adds to the layout it is given without clearing it; Relayout does that first.
    void BuildLayout(Ui::CLayout *layout) override {
        CLayoutBeginColumn(layout, 3, 0, false);
        CLayoutAddFrame(layout, HEADER, 0, 0, true);
        // Pairs of child codes, left and right: a row of labels, then the row of the controls they
        // belong to.
        const i32 rows[][2] = {{LABEL_RESOLUTION, LABEL_REFRESH},
                               {DLG_OPT_GR_RESOLUTION, DLG_OPT_GR_REFRESH},
                               {LABEL_SCALE, LABEL_MULTISAMPLE},
                               {DLG_OPT_GR_SCALE, DLG_OPT_GR_MULTISAMPLE}};
        for (const auto &row : rows) {
            CLayoutAddSpace(layout, 3.0f, 1, 0);
            CLayoutBeginRow(layout, 3, 0, true);
            CLayoutAddFrame(layout, row[0], 0, 1, true)->SetDims(PAGE_COLUMN_MIN, 0, Ui::CLayout::DIMS_MINIMUM);
            CLayoutAddFrame(layout, row[1], 3, 1, true);
            CLayoutEnd(layout);
        }
        CLayoutAddSpace(layout, 3.0f, 1, 0);
        CLayoutAddFrame(layout, LABEL_QUALITY, 0, 0, true);
        CLayoutAddSpace(layout, 1.0f, 1, 0);
        CLayoutBeginRow(layout, 3, 0, true);
        CLayoutAddFrame(layout, LABEL_LOW, 0, 1, true);
        CLayoutAddFrame(layout, LABEL_HIGH, 2, 1, true);
        CLayoutEnd(layout);
        CLayoutAddFrame(layout, DLG_OPT_GR_QUALITY, 3, 0, true);
        CLayoutAddFrame(layout, DLG_OPT_GR_ADVANCED, 3, 0, true);
        CLayoutEnd(layout);
    }

    // Both entry points lead to Handle, so a message gets the same treatment by either way. The
    // out pointer is not used.
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }

    // Position in the multisample list by type, filled in OnCreate.
    u32 m_msIndex[MULTISAMPLE_TYPES] = {};
    // One pool of refresh rates for all resolutions. An entry owns the run of refreshCount values
    // from refreshFirst, and a rate of 0 stands for the display's default.
    CArray<u32> m_refreshRates{64};
    // Windowed kinds first, then full-screen sizes in ascending order. The index of an entry is
    // also its position in the resolution list, so the order must not change once the list is
    // filled.
    CArray<ResolutionEntry> m_resolutions{10};
    // Set while a layout timer is on its way, so that several size changes lead to one new layout.
    u32 m_relayoutPending = 0;
    // The accepted selection (also in the two lists' user data) and whether
    // a display mode waits for its confirmation.
    u32 m_acceptedEntry = 0;
    // A position in the refresh list, not a rate.
    u32 m_acceptedRefresh = 0;
    u32 m_confirmPending = 0;

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }

    // Groups the device's display modes by size and gives each group one entry and one run of
    // rates. For rates 60 and 75 in the first group the pool becomes 0, 0, 60, 75: the windowed
    // value, then a run with refreshFirst 1 and refreshCount 3.
    void BuildResolutions() {
        // The single rate at index 0 is shared by the windowed entries, so they too have a run of
        // one value.
        ArrayAdd(m_refreshRates, 0u);
        for (u32 kind = 0; kind < WINDOWED_KINDS; ++kind)
            ArrayAdd(m_resolutions, ResolutionEntry{GR_MODE_WINDOWED, kind, 0, 0, 0, 1});
        // Kept modes grouped by size, each group's refresh rates in a run
        // that starts with the display's default (0).
        struct Size {
            u32 width, height;
        };
        CArray<Size> sizes;
        // Parallel arrays: item m holds the size group and the rate of the m-th kept mode.
        CArray<u32> modeSize, modeRate;
        const u32 interfaceId = GrDeviceGetInterface(nullptr);
        u32 width, height, bits, rate;
        // The index runs over the device's modes until the call reports that there is no further
        // one.
        for (u32 index = 0; GrDeviceGetDisplayMode(interfaceId, 0, index, &width, &height, &bits, &rate); ++index) {
            if (bits < MIN_COLOR_BITS || width < MIN_WIDTH || height < MIN_HEIGHT)
                continue;
            u32 group = 0;
            // Stops at the group with the same size, or at Count() when the size is new; the new
            // group then gets exactly that index.
            while (group < sizes.Count() && !(sizes[group].width == width && sizes[group].height == height))
                ++group;
            if (group == sizes.Count())
                ArrayAdd(sizes, Size{width, height});
            ArrayAdd(modeSize, group);
            ArrayAdd(modeRate, rate);
        }
        for (u32 group = 0; group < sizes.Count(); ++group) {
            // Kept as an index because the additions below can move the array's storage.
            const u32 first = m_refreshRates.Count();
            ArrayAdd(m_refreshRates, 0u);
            for (u32 m = 0; m < modeSize.Count(); ++m)
                if (modeSize[m] == group)
                    ArrayAdd(m_refreshRates, modeRate[m]);
            const u32 count = m_refreshRates.Count() - first;
            // The address is taken once the run is complete, so it cannot go stale during the
            // sort.
            SortAscending(&m_refreshRates[first], count);
            ArrayAdd(m_resolutions,
                     ResolutionEntry{GR_MODE_FULLSCREEN, 0, sizes[group].width, sizes[group].height, first, count});
        }
        // Full-screen sizes by width, then height.
        const u32 n = m_resolutions.Count();
        // Insertion sort that leaves the windowed entries in place. 1920 x 1080, 1280 x 1024, 1280
        // x 720 becomes 1280 x 720, 1280 x 1024, 1920 x 1080. The runs of rates do not move, as
        // each entry takes its refreshFirst along.
        for (u32 i = WINDOWED_KINDS + 1; i < n; ++i) {
            const ResolutionEntry e = m_resolutions[i];
            u32 j = i;
            for (; j > WINDOWED_KINDS && (m_resolutions[j - 1].width > e.width ||
                                          (m_resolutions[j - 1].width == e.width && m_resolutions[j - 1].height > e.height));
                 --j)
                m_resolutions[j] = m_resolutions[j - 1];
            m_resolutions[j] = e;
        }
        const FrameId list = Child(DLG_OPT_GR_RESOLUTION);
        // Adding in index order makes list position, item data and entry index the same number.
        for (u32 i = 0; i < n; ++i) {
            const ResolutionEntry &e = m_resolutions[i];
            if (e.mode == GR_MODE_WINDOWED) {
                CtlDropListAddItem(list, TextEncodeId(WINDOWED_TEXT[e.windowedKind]), i);
                continue;
            }
            // Two 10-digit numbers, the 3 characters between them and the terminator need 24, so
            // 32 are enough.
            char16_t size[32];
            StrPrintf(size, 32, u"%u x %u", e.width, e.height);
            CtlDropListAddItem(list, TextEncodeIdParams(1352, TEXT_PARAM_STR1, size, 0), i);
        }
    }

    // Rebuilds the refresh list for one entry and selects its first item, the default rate. A
    // caller that wants another rate has to select it afterwards. Positions in the list are
    // offsets into the entry's run, which is how ApplyEntry reads them.
    void FillRefresh(u32 entryIndex) {
        const ResolutionEntry &e = m_resolutions[entryIndex];
        if (!e.refreshCount)
            AssertFail("res.refreshCount", __FILE__, __LINE__);
        const FrameId list = Child(DLG_OPT_GR_REFRESH);
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        for (u32 i = 0; i < e.refreshCount; ++i) {
            const u32 r = m_refreshRates[e.refreshFirst + i];
            CtlDropListAddItem(list, r ? TextEncodeIdParams(1354, TEXT_PARAM_NUM1, r, 0) : TextEncodeId(1355), r);
        }
        CtlDropListSelect(list, 0);
        // A windowed entry has just the default rate, so there is nothing to choose.
        FrameEnable(list, e.mode == GR_MODE_FULLSCREEN ? 1 : 0);
    }

    void SelectMultiSample() {
        const u32 type = CurrentMetric(GR_METRIC_ANTIALIAS);
        const FrameId list = Child(DLG_OPT_GR_MULTISAMPLE);
        // A type beyond the table counts as type 0, which keeps the index inside m_msIndex.
        CtlDropListSelect(list, (i32)m_msIndex[type < MULTISAMPLE_TYPES ? type : 0]);
        FrameEnable(list, MultiSampleAllowed() ? 1 : 0);
    }

    // Reads the device and the quality settings into the controls. The resolution comes first
    // because it decides which rates the refresh list holds.
    void SelectCurrent() {
        const u32 mode = GrDeviceGetMode(nullptr);
        const u32 width = CurrentMetric(GR_METRIC_WIDTH), height = CurrentMetric(GR_METRIC_HEIGHT);
        // Full-screen entries carry kind 0, so the same comparison works for both modes.
        const u32 kind =
            mode == GR_MODE_WINDOWED ? GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE) : 0;
        // Stays at the first windowed entry when no entry matches, for example with a size that
        // was filtered out of the list.
        u32 found = 0;
        for (u32 i = 0; i < m_resolutions.Count(); ++i) {
            const ResolutionEntry &e = m_resolutions[i];
            // Windowed entries have no size of their own, so for them the kind alone decides.
            if (e.mode == mode && e.windowedKind == kind &&
                (mode == GR_MODE_WINDOWED || (e.width == width && e.height == height))) {
                found = i;
                break;
            }
        }
        CtlDropListSelect(Child(DLG_OPT_GR_RESOLUTION), (i32)found);
        FillRefresh(found);
        // FillRefresh has just selected the default; this puts the device's rate in its place, or
        // stays with the default when the rate is not listed.
        const i32 refresh = FindItem(Child(DLG_OPT_GR_REFRESH), CurrentMetric(GR_METRIC_REFRESH));
        CtlDropListSelect(Child(DLG_OPT_GR_REFRESH), refresh < 0 ? 0 : refresh);
        SelectMultiSample();
        // Works back from settings to a slider position. Terrain gives 0 to 2, running
        // post-processing lifts that to at least 2, and reflections 3 with shadows 4 give 3.
        // Terrain 1 with post-processing therefore shows as 2, and each preset row leads back to
        // its own position.
        u32 q = TerrainStep(MapGetPref(MAP_PREF_TERRAIN_QUALITY));
        if (q < 2 && PostProcIsInitialized())
            q = 2;
        if (MapGetPref(MAP_PREF_REFLECTIONS) == 3 && AvPrefsGet(AV_PREF_SHADOWS) == 4)
            q = 3;
        FrameSendMessage(Child(DLG_OPT_GR_QUALITY), CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)q, nullptr);
    }

    // Puts the entry's settings on the device; APPLY_CONFIRM when the change
    // must be confirmed, APPLY_REFUSED when the device refuses it.
    u32 ApplyEntry(const ResolutionEntry &e, u32 entryIndex, u32 refreshIndex, u32 multiSample) {
        // Just the values that differ are written, and the device is validated once at the end.
        // Nothing is undone here on a refusal: values already set stay, and the caller has to
        // apply another entry.
        u32 result = 0;
        if (e.mode == GR_MODE_WINDOWED) {
            // For windowed entries the index is the kind; anything else counts as kind 0.
            const u32 kind = entryIndex < WINDOWED_KINDS ? entryIndex : 0;
            // A change of window kind alone asks for no confirmation, unlike a change of size,
            // rate or mode in full screen.
            if (kind != GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE)) {
                GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, kind);
                PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, kind);
            }
        } else {
            // Compared with the values stored for full screen, not with the current mode, so this
            // also works while the game still runs in a window.
            if (e.width != GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH) ||
                e.height != GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT)) {
                GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, e.width);
                GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, e.height);
                result |= APPLY_CONFIRM;
            }
            // The position counts within the entry's run. One that is out of range, perhaps left
            // over from an entry with more rates, falls back to the default rate.
            const u32 refresh = m_refreshRates[e.refreshFirst + (refreshIndex < e.refreshCount ? refreshIndex : 0)];
            if (refresh != GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH)) {
                GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH, refresh);
                PrefSetValue(PREF_VALUE_REFRESH, refresh);
                result |= APPLY_CONFIRM;
            }
        }
        // The switch follows the settings above, so the new mode already has the chosen size and
        // rate when it is entered.
        if (GrDeviceGetMode(nullptr) != e.mode) {
            GrDeviceSetMode(nullptr, e.mode);
            if (e.mode == GR_MODE_WINDOWED)
                PrefSetFlag(PREF_FLAG_WINDOWED, 1);
            else
                result |= APPLY_CONFIRM;
        }
        // The windowed value is always brought along, the full-screen one only if its dialog-mode
        // metric is off. This change by itself needs no confirmation.
        if (multiSample != GrDeviceGetModeMetric(nullptr, e.mode, GR_METRIC_ANTIALIAS)) {
            GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, multiSample);
            if (!GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE))
                GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, multiSample);
            PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, multiSample);
        }
        // Comes last, so that the device judges the whole combination and not a half-changed one.
        if (!GrDeviceValidate(nullptr))
            result |= APPLY_REFUSED;
        return result;
    }

    // Collects the selections of the three lists for ApplyEntry. Without a resolution or a refresh
    // rate it asserts and returns 0, leaving the device as it is.
    u32 ApplyDisplay() {
        const i32 entry = CtlDropListGetSelection(Child(DLG_OPT_GR_RESOLUTION));
        if (entry == CTL_DROPLIST_INDEX_NULL || (u32)entry >= m_resolutions.Count()) {
            AssertFail("resIndex != CTL_DROPLIST_INDEX_NULL", __FILE__, __LINE__);
            return 0;
        }
        const i32 refresh = CtlDropListGetSelection(Child(DLG_OPT_GR_REFRESH));
        if (refresh == CTL_DROPLIST_INDEX_NULL) {
            AssertFail("refreshIndex != CTL_DROPLIST_INDEX_NULL", __FILE__, __LINE__);
            return 0;
        }
        const u32 multiSample = SelectedData(Child(DLG_OPT_GR_MULTISAMPLE), "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
        return ApplyEntry(m_resolutions[(u32)entry], (u32)entry, (u32)refresh, multiSample);
    }

    // Records the present selection as accepted, twice: the lists' user data serves Revert, the
    // members serve OnDestroy, which then needs no child frame.
    void Keep() {
        const i32 entry = CtlDropListGetSelection(Child(DLG_OPT_GR_RESOLUTION));
        const i32 refresh = CtlDropListGetSelection(Child(DLG_OPT_GR_REFRESH));
        m_acceptedEntry = entry < 0 ? 0 : (u32)entry;
        m_acceptedRefresh = refresh < 0 ? 0 : (u32)refresh;
        // Stored without the correction to 0 made above: a missing selection (-1) becomes
        // 0xFFFFFFFF and turns into -1 again in Revert.
        FrameSetUserData(Child(DLG_OPT_GR_RESOLUTION), (unsigned_ptr)(u32)entry);
        FrameSetUserData(Child(DLG_OPT_GR_REFRESH), (unsigned_ptr)(u32)refresh);
    }

    // Puts the accepted selection back into the lists and applies it through the usual way.
    // Multisampling is not restored but goes to the first row, type 0, which is present on every
    // device.
    void Revert() {
        const FrameId resolution = Child(DLG_OPT_GR_RESOLUTION);
        const u32 entry = (u32)FrameGetUserData(resolution);
        CtlDropListSelect(resolution, (i32)entry);
        // The list has to be filled before the next line selects in it, since filling selects the
        // default rate. The test also catches the 0xFFFFFFFF of a missing selection.
        FillRefresh(entry < m_resolutions.Count() ? entry : 0);
        CtlDropListSelect(Child(DLG_OPT_GR_REFRESH), (i32)(u32)FrameGetUserData(Child(DLG_OPT_GR_REFRESH)));
        CtlDropListSelect(Child(DLG_OPT_GR_MULTISAMPLE), 0);
        // APPLY_CONFIRM is ignored here, as going back to an accepted mode needs no new question.
        // If even that mode is refused there is nothing left to show, so the player gets an alert
        // and the program is told to quit.
        if (ApplyDisplay() & APPLY_REFUSED) {
            AlertShowModal(ConstTextEmbGet(DLG_OPT_GR_TEXTEMB_NO_MODE), 1);
            EventQuitAll();
        }
    }

    // The confirmation ends once, whichever of the countdown, its buttons,
    // the page's deadline or the dialog's going comes first.
    bool EndConfirmation() {
        if (!m_confirmPending)
            return false;
        // Cleared before the caller destroys the countdown or reverts, so notifications sent
        // meanwhile find the confirmation already ended.
        m_confirmPending = 0;
        FrameKillTimer(m_frameId, TIMER_CONFIRM_DEADLINE);
        return true;
    }

    // Ends in one of three ways: a refusal reverts and explains, a risky change opens the
    // countdown, and anything else is accepted at once. In the countdown case Keep is not called
    // yet, so Revert still knows the mode before the change.
    void ApplyAndConfirm() {
        const u32 result = ApplyDisplay();
        if (result & APPLY_REFUSED) {
            // The old mode returns first, so that the message appears on a display that works.
            Revert();
            char16_t text[REFUSED_TEXT_CHARS];
            StrCopy(text, TextEncodeId(DLG_OPT_GR_TEXT_REFUSED), REFUSED_TEXT_CHARS);
            const FrameId box = FrameCreate(m_frameId, REFUSED_STYLES, DLG_OPT_GR_REFUSED, UiCtlMsgBoxProc, text,
                                            nullptr);
            FrameSubclass(box, UiCtlDlgProc, 0);
            FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_5, (void *)TextEncodeId(UI_TEXT_OK), nullptr);
        } else if (result & APPLY_CONFIRM) {
            if (const FrameId old = Child(DLG_OPT_GR_COUNTDOWN)) {
                // Without this, the old countdown's destroying notification would revert the mode
                // that has just been applied.
                m_confirmPending = 0;
                FrameDestroy(old);
            }
            const FrameId countdown = FrameCreate(m_frameId, COUNTDOWN_STYLES, DLG_OPT_GR_COUNTDOWN, DlgTimeoutProc,
                                                  (void *)TextEncodeId(DLG_OPT_GR_TEXT_CONFIRM), nullptr);
            FrameSubclass(countdown, UiCtlDlgProc, 0);
            // Button 4 is the refusal and button 6 the acceptance; running out of time reports
            // button 4 as well.
            FrameSendMessage(countdown, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(30), nullptr);
            FrameSendMessage(countdown, DLG_MSG_MSG_SET_CAPTION_6, (void *)TextEncodeId(1374), nullptr);
            DlgTimeoutStart(countdown, DLG_OPT_GR_CONFIRM_SECONDS);
            m_confirmPending = 1;
            // Stops the deadline of an earlier change, so the new one gets its full time.
            FrameKillTimer(m_frameId, TIMER_CONFIRM_DEADLINE);
            FrameSetTimer(m_frameId, TIMER_CONFIRM_DEADLINE, (float)DLG_OPT_GR_CONFIRM_SECONDS);
        } else {
            Keep();
        }
    }

    // Writes one preset row to the device, the map, the shadow preference and the stored
    // preferences. No display mode changes, so there is no confirmation.
    void ApplyPreset(u32 position) {
        // The position comes from a notification parameter; this test keeps it inside the table.
        if (position >= sizeof(PRESETS) / sizeof(PRESETS[0])) {
            AssertFail("No valid case for switch variable 'quality'", __FILE__, __LINE__);
            return;
        }
        const Preset &p = PRESETS[position];
        SetBothModes(GR_METRIC_QUALITY, p.shader);
        SetBothModes(GR_METRIC_ANISOTROPIC, p.filtering);
        SetBothModes(GR_METRIC_TEXTURE_DETAIL, p.textureLod);
        MapSetPref(MAP_PREF_TERRAIN_QUALITY, p.terrain);
        MapSetPref(MAP_PREF_REFLECTIONS, p.reflections);
        AvPrefsSet(AV_PREF_SHADOWS, p.shadows);
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, p.terrain);
        PrefSetEnum(PREF_ENUM_REFLECTIONS, p.reflections);
        PrefSetEnum(PREF_ENUM_SHADER_QUALITY, p.shader);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, p.shadows);
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, p.filtering);
        PrefSetValue(PREF_VALUE_TEXTURE_LOD, p.textureLod);
        if (p.postProcess)
            PostProcInitialize();
        else
            PostProcShutdown();
        PrefSetFlag(PREF_FLAG_POST_PROCESS, p.postProcess);
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, p.playerResolution);
        // Called once after both map preferences are set, not after each of them.
        MapApplyPrefs();
        // The panel shows the same settings, and its controls would otherwise still hold the old
        // values, which its next Apply would write back.
        FrameSendMessage(Child(DLG_OPT_GR_ADVANCED), MSG_ADVANCED_REFRESH, nullptr, nullptr);
    }

    // Size changes are dealt with first, whichever child they come from, and then the child code
    // decides.
    void OnNotify(const FrameMsgNotify &n) {
        if (n.notifyId == FRAME_NOTIFY_SIZE_CHANGED) {
            if (n.childCode < RELAYOUT_BELOW && !m_relayoutPending) {
                // The layout waits for a timer with no delay, so a burst of size changes from
                // several labels is handled together and outside this notification.
                m_relayoutPending = 1;
                FrameSetTimer(m_frameId, TIMER_RELAYOUT, 0);
            }
            return;
        }
        switch (n.childCode) {
        case DLG_OPT_GR_ADVANCED:
            // The panel may have changed settings from which the quality slider's position is
            // worked out.
            if (n.notifyId == NOTIFY_ADVANCED_APPLIED)
                SelectCurrent();
            break;
        case DLG_OPT_GR_COUNTDOWN:
            if (n.notifyId == DLG_MSG_NOTIFY_BTN_6) {
                if (EndConfirmation())
                    Keep();
            } else if (n.notifyId == DLG_MSG_NOTIFY_BTN_4) {
                // Arrives both for the button and for a count that reached zero. When the
                // confirmation has already ended, the notification has no effect.
                if (EndConfirmation())
                    Revert();
            } else if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
                // Gone without an answer (closed, or taken down with its
                // owner): nobody can keep the new mode any more.
                if (EndConfirmation())
                    Revert();
            }
            break;
        case DLG_OPT_GR_RESOLUTION:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                const i32 entry = CtlDropListGetSelection(n.childId);
                if (entry >= 0 && (u32)entry < m_resolutions.Count())
                    FillRefresh((u32)entry);
                // Follows FillRefresh because it reads the refresh list; a newly chosen resolution
                // is therefore tried at the default rate.
                ApplyAndConfirm();
            }
            break;
        case DLG_OPT_GR_REFRESH:
        case DLG_OPT_GR_MULTISAMPLE:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                ApplyAndConfirm();
            break;
        case DLG_OPT_GR_QUALITY:
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGE)
                ApplyPreset((u32)n.param1);
            break;
        case DLG_OPT_GR_SCALE:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                // The cast below turns 0xFFFFFFFF back into size class -1.
                const u32 sizeClass = SelectedData(n.childId, "scaleIndex != CTL_DROPLIST_INDEX_NULL");
                FrameSetUiSize((int)sizeClass);
                PrefSetEnum(PREF_ENUM_UI_SCALE, sizeClass);
            }
            break;
        }
    }

    // Receives the messages of both entry points; those without a case are ignored here.
    void Handle(const FrameMsgHdr &hdr, void *msg) {
        switch (hdr.msgId) {
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_LAYOUT: {
            // Each layout reads the device again, so changes made elsewhere show up in the lists.
            SelectCurrent();
            // With a countdown open the device holds a mode nobody has accepted; keeping it now
            // would leave Revert nothing to go back to.
            if (!Child(DLG_OPT_GR_COUNTDOWN))
                Keep();
            const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
            MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
            CLayoutArrange(&m_layout, &rect);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
            const MathVec2 size = CLayoutMeasure(&m_layout, {m.availWidth, m.availHeight});
            // An empty result leaves the caller's size as it was. The size member is a pointer, so
            // the writes reach the caller although the message is const.
            if (size.x != 0 || size.y != 0) {
                m.size[0] = size.x;
                m.size[1] = size.y;
            }
            break;
        }
        case FRAME_MSG_TIMER: {
            const u32 code = ((const FrameMsgTimer *)msg)->code;
            if (code == TIMER_RELAYOUT) {
                Relayout();
            } else if (code == TIMER_CONFIRM_DEADLINE && EndConfirmation()) {
                // The confirmation has already ended at this point, so the destroying notification
                // does not cause a second Revert.
                if (const FrameId countdown = Child(DLG_OPT_GR_COUNTDOWN))
                    FrameDestroy(countdown);
                Revert();
            }
            break;
        }
        case FRAME_MSG_INPUT_LANGUAGE_CHANGED:
            if (((const FrameMsgInputLanguageChanged *)msg)->newKind == 3)
                SelectMultiSample();
            break;
        case FRAME_MSG_SCREEN_SIZE: {
            const FrameId scale = Child(DLG_OPT_GR_SCALE);
            const bool allowed = UiScaleAllowed();
            // On a screen that is too small the list shows its first row, size class -1, and is
            // locked.
            CtlDropListSelect(scale, allowed ? FindItem(scale, (u32)FrameGetUiSizeClass()) : 0);
            FrameEnable(scale, allowed ? 1 : 0);
            break;
        }
        case FRAME_MSG_LANGUAGE_CHANGED:
            Relayout();
            break;
        }
    }

    // The layout is emptied first because BuildLayout just adds to it; both invalidations then
    // make the frame measure and arrange again. The pending mark goes last, which lets the next
    // size change set a new timer.
    void Relayout() {
        CLayoutClear(&m_layout);
        BuildLayout(&m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
        m_relayoutPending = 0;
    }
};

// --- Advanced panel -------------------------------------------------------------------

constexpr u32 DIRTY_GAMMA = 1, DIRTY_SHADER = 2, DIRTY_TEXTURE = 4, DIRTY_VSYNC = 8, DIRTY_ALL = 0xFFFFFFFF;
constexpr i32 ADV_HEADER = 0, ADV_INTERFACE = 13;
// Covers the header 0, the row labels 1 to 7 and the interface label 13.
constexpr i32 ADV_RELAYOUT_BELOW = 15;
constexpr u32 ADV_LABEL_COLOR = 0xFFFFEAB8;
constexpr u32 ADV_GAMMA_RANGE = 1000;
// The position for gamma 1.0: (1.0 - 0.5) / 3.0 * 1000 is 166.67, rounded down.
constexpr u32 ADV_GAMMA_DEFAULT = 166;
constexpr u32 CAPS_POST_PROCESS = 0x8000 | 0x800000;

// The value is the item data and goes unchanged to the device or the preferences.
struct ListRow {
    u32 textId;
    u32 value;
};
const ListRow TERRAIN_ROWS[] = {{1389, 1}, {1390, 2}, {1391, 3}};
const ListRow REFLECTION_ROWS[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// Values run downwards, since the number is a reduction: 0 is the full detail.
const ListRow TEXTURE_ROWS[] = {{1407, 2}, {1408, 1}, {1409, 0}};
const ListRow SHADOW_ROWS[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
const ListRow SHADER_ROWS[] = {{44169, 1}, {44170, 2}, {44171, 3}};
// Values 0 to 3; ShowSettings shows a higher stored value as 3.
const ListRow FPS_ROWS[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};

// One line of the panel: a label and its control. Null rows mean a slider instead of a list.
struct AdvancedRow {
    i32 label;
    u32 textId;
    const char16_t *labelName;
    i32 control;
    const char16_t *controlName;
    const ListRow *rows;
    u32 rowCount;
};
// Expands to two initialisers, the pointer and the count, and works with real arrays only, not
// with pointers.
#define ROWS(r) r, sizeof(r) / sizeof(r[0])
// The order here is the order from top to bottom in the layout. Label codes must stay below
// ADV_RELAYOUT_BELOW, or a change of their size goes unnoticed.
const AdvancedRow ADVANCED_ROWS[] = {
    {1, 1388, u"TxtTerrainQlty", DLG_OPT_GRADV_TERRAIN, u"CboTerrainQlty", ROWS(TERRAIN_ROWS)},
    {2, 1383, u"TxtReflectQlty", DLG_OPT_GRADV_REFLECTIONS, u"CboReflectQlty", ROWS(REFLECTION_ROWS)},
    {3, 1406, u"TxtTextureQlty", DLG_OPT_GRADV_TEXTURE, u"CboTextureQlty", ROWS(TEXTURE_ROWS)},
    {4, 1400, u"TxtShadowQlty", DLG_OPT_GRADV_SHADOWS, u"CboShadowQlty", ROWS(SHADOW_ROWS)},
    {5, 44168, u"TxtShaderQlty", DLG_OPT_GRADV_SHADER, u"CboShaderQlty", ROWS(SHADER_ROWS)},
    {6, 78865, u"TxtFps", DLG_OPT_GRADV_FPS_LIMIT, u"CboFpsLimit", ROWS(FPS_ROWS)},
    {7, 1368, u"TxtGamma", DLG_OPT_GRADV_GAMMA, u"SliderGamma", nullptr, 0},
};
#undef ROWS

struct CheckRow {
    i32 code;
    u32 textId;
    const char16_t *name;
};
// Gives the order of creation; the order on screen is the list of codes in BuildLayout.
const CheckRow ADVANCED_CHECKS[] = {
    {DLG_OPT_GRADV_FORCE_FILTERING, 73189, u"ChkForceFiltering"},
    {DLG_OPT_GRADV_POST_PROCESS, 1365, u"ChkPostProcess"},
    {DLG_OPT_GRADV_VSYNC, 1369, u"ChkVsync"},
    {DLG_OPT_GRADV_PLAYER_RESOLUTION, 94122, u"ChkPlayerResolution"},
    {DLG_OPT_GRADV_NO_LOD, 78869, u"ChkNoLod"},
};

// Shows the settings in ShowSettings and writes them back in Apply, which runs after each change a
// player makes. Most settings are written every time, while shader, texture, vertical sync and
// gamma are written just when their bit in m_dirty is set. Apply ends by notifying the page, and
// the page in turn sends MSG_ADVANCED_REFRESH after a preset.
class DlgOptGrAdvanced : public CtlInstance {
public:
    void OnCreate(void *) {
        const FrameId panel = m_frameId;
        FrameSetTitle(panel, TextEncodeId(1349));
        // The comparison with the whole mask requires both bits; one of them alone is not enough.
        m_postProcessAvailable = (CurrentMetric(GR_METRIC_CAPS) & CAPS_POST_PROCESS) == CAPS_POST_PROCESS;
        FrameSetTextStyle(Label(panel, ADV_HEADER, 0, 1366, u"TxtHeader"), 8);
        for (const AdvancedRow &row : ADVANCED_ROWS) {
            const FrameId label = Label(panel, row.label, CTLTEXT_STYLE_CENTER_V, row.textId, row.labelName);
            CtlTextSetColor(label, &ADV_LABEL_COLOR);
            if (!row.rows) {
                CtlSliderRange range = {0, (i32)ADV_GAMMA_RANGE};
                FrameCreate(panel, 0, row.control, UiCtlSliderProc, &range, row.controlName);
                continue;
            }
            const FrameId list = FrameCreate(panel, 0, row.control, UiCtlDropListProc, nullptr, row.controlName);
            for (u32 i = 0; i < row.rowCount; ++i)
                CtlDropListAddItem(list, TextEncodeId(row.rows[i].textId), row.rows[i].value);
        }
        // A frame rate given as a program parameter locks the list.
        if (ParamGetValue(PARAM_VALUE_FPS))
            FrameEnable(Child(DLG_OPT_GRADV_FPS_LIMIT), 0);
        for (const CheckRow &row : ADVANCED_CHECKS)
            FrameCreate(panel, CTLBTN_STYLE_CHECK, row.code, UiCtlBtnProc, (void *)TextEncodeId(row.textId), row.name);
        FrameCreate(panel, 0x220000, DLG_OPT_GRADV_AUTO_DETECT, UiCtlBtnProc, (void *)TextEncodeId(1367),
                    u"BtnAutoDetect");
        // The label exists for interface 1 alone, which is why BuildLayout looks for the child
        // before adding it.
        if (GrDeviceGetInterface(nullptr) == 1) {
            const FrameId label = FrameCreate(panel, 0, ADV_INTERFACE, CtlTextProc, nullptr, u"TxtInterface");
            CtlTextSetCodedText(label, TextEncodeIdParams(1370, TEXT_PARAM_CODED1, TextEncodeId(1372), 0));
        }
        FrameSubscribe(panel, FRAME_MSG_LANGUAGE_CHANGED);
        // Comes after the children, their items and m_postProcessAvailable, as it uses all three.
        ShowSettings();
    }

    // Measures the labels, so they must exist and hold their text. The column is as wide as the
    // widest label plus 25, at most 300: 180 gives 205, and 290 gives 300.
    void BuildLayout(Ui::CLayout *layout) override {
        float labelWidth = 0;
        for (const AdvancedRow &row : ADVANCED_ROWS) {
            MathVec2 size = {0, 0};
            FrameMeasureUnconstrained(&size, Child(row.label));
            labelWidth = MathMax(labelWidth, size.x);
        }
        labelWidth = MathMin(labelWidth + 25.0f, PAGE_COLUMN_MIN);
        CLayoutBeginColumn(layout, 3, 0, false);
        CLayoutAddSpace(layout, 3.0f, 1, 0);
        CLayoutAddFrame(layout, ADV_HEADER, 0, 0, true);
        CLayoutBeginColumn(layout, 3, 0, true)->SetMargins(5.0f, 5.0f, 5.0f, 5.0f);
        for (const AdvancedRow &row : ADVANCED_ROWS) {
            CLayoutBeginRow(layout, 3, 0, true);
            // The same fixed width in each row lines up the controls.
            CLayoutAddFrame(layout, row.label, 0, 1, true)->SetDims(labelWidth, 0, Ui::CLayout::DIMS_FIXED);
            CLayoutAddFrame(layout, row.control, 3, 1, true);
            CLayoutEnd(layout);
        }
        for (i32 code : {DLG_OPT_GRADV_VSYNC, DLG_OPT_GRADV_POST_PROCESS, DLG_OPT_GRADV_FORCE_FILTERING,
                         DLG_OPT_GRADV_NO_LOD, DLG_OPT_GRADV_PLAYER_RESOLUTION, DLG_OPT_GRADV_AUTO_DETECT}) {
            CLayoutAddFrame(layout, code, 0, 0, true);
            CLayoutAddSpace(layout, 3.0f, 1, 0);
        }
        if (Child(ADV_INTERFACE))
            CLayoutAddFrame(layout, ADV_INTERFACE, 0, 0, true);
        CLayoutEnd(layout);
        CLayoutEnd(layout);
    }

    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }

    u32 m_postProcessAvailable = 0;
    // DIRTY_ bits of the settings changed since the last Apply, which clears them at its end.
    u32 m_dirty = 0;
    u32 m_relayoutPending = 0;

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }

    // Selects by value, not by position; a value without a row passes the null index on.
    void Select(i32 code, u32 value) { CtlDropListSelect(Child(code), FindItem(Child(code), value)); }
    // Any non-zero value counts as checked, so metrics and flags can be passed directly.
    void SetChecked(i32 code, u32 on) {
        FrameSendMessage(Child(code), CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)(on ? 1 : 0), nullptr);
    }
    u32 Checked(i32 code) const {
        // Stays 0 if the button does not write an answer.
        u32 checked = 0;
        FrameSendMessage(Child(code), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked;
    }
    u32 Value(i32 code) const { return SelectedData(Child(code), "index != CTL_DROPLIST_INDEX_NULL"); }

    // Fills the controls from the device, the map, the shadow preference and the stored
    // preferences. It changes no setting itself.
    void ShowSettings() {
        const u32 fps = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
        Select(DLG_OPT_GRADV_FPS_LIMIT, fps > 3 ? 3 : fps);
        Select(DLG_OPT_GRADV_SHADER, CurrentMetric(GR_METRIC_QUALITY));
        Select(DLG_OPT_GRADV_SHADOWS, AvPrefsGet(AV_PREF_SHADOWS));
        Select(DLG_OPT_GRADV_TERRAIN, MapGetPref(MAP_PREF_TERRAIN_QUALITY));
        Select(DLG_OPT_GRADV_REFLECTIONS, MapGetPref(MAP_PREF_REFLECTIONS));
        Select(DLG_OPT_GRADV_TEXTURE, CurrentMetric(GR_METRIC_TEXTURE_DETAIL));
        SetChecked(DLG_OPT_GRADV_FORCE_FILTERING, CurrentMetric(GR_METRIC_ANISOTROPIC));
        SetChecked(DLG_OPT_GRADV_POST_PROCESS, m_postProcessAvailable && PostProcIsInitialized());
        SetChecked(DLG_OPT_GRADV_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION));
        // Gamma is a fixed-point number with 16 fraction bits, so 65536 is 1.0. A stored 0 counts
        // as not set and shows as 1.0.
        const u32 fixed = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA);
        const double gamma = fixed ? (double)fixed / 65536.0 : 1.0;
        // The slider covers gamma 0.5 to 3.5: 2.0 gives 1.5 / 3.0 * 1000 = 500.
        const double position = std::floor((gamma - 0.5) / 3.0 * ADV_GAMMA_RANGE);
        // The limits are tested before the cast, because converting a negative double to unsigned
        // is undefined. Gamma 0.25 gives 0 and 5.0 gives 1000.
        const u32 slider = position < 0 ? 0 : position > ADV_GAMMA_RANGE ? ADV_GAMMA_RANGE : (u32)position;
        FrameSendMessage(Child(DLG_OPT_GRADV_GAMMA), CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)slider, nullptr);
        SetChecked(DLG_OPT_GRADV_VSYNC, CurrentMetric(GR_METRIC_VSYNC) != 0);
        SetChecked(DLG_OPT_GRADV_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD));
    }

    // Reads the controls and writes each setting twice where needed: to the running system for now
    // and to the preferences for the next start.
    void Apply() {
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, Value(DLG_OPT_GRADV_FPS_LIMIT));
        UiSetFrameRateLimit(0);
        // Without the bit the device keeps its value, even one that the list has no row for.
        if (m_dirty & DIRTY_SHADER) {
            SetBothModes(GR_METRIC_QUALITY, Value(DLG_OPT_GRADV_SHADER));
            PrefSetEnum(PREF_ENUM_SHADER_QUALITY, Value(DLG_OPT_GRADV_SHADER));
        }
        AvPrefsSet(AV_PREF_SHADOWS, Value(DLG_OPT_GRADV_SHADOWS));
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, Value(DLG_OPT_GRADV_SHADOWS));
        MapSetPref(MAP_PREF_TERRAIN_QUALITY, Value(DLG_OPT_GRADV_TERRAIN));
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, Value(DLG_OPT_GRADV_TERRAIN));
        MapSetPref(MAP_PREF_REFLECTIONS, Value(DLG_OPT_GRADV_REFLECTIONS));
        PrefSetEnum(PREF_ENUM_REFLECTIONS, Value(DLG_OPT_GRADV_REFLECTIONS));
        MapSetPref(MAP_PREF_HIGH_DETAIL, Checked(DLG_OPT_GRADV_NO_LOD));
        PrefSetFlag(PREF_FLAG_NO_LOD, Checked(DLG_OPT_GRADV_NO_LOD));
        if (m_dirty & DIRTY_TEXTURE) {
            SetBothModes(GR_METRIC_TEXTURE_DETAIL, Value(DLG_OPT_GRADV_TEXTURE));
            PrefSetValue(PREF_VALUE_TEXTURE_LOD, Value(DLG_OPT_GRADV_TEXTURE));
        }
        SetBothModes(GR_METRIC_ANISOTROPIC, Checked(DLG_OPT_GRADV_FORCE_FILTERING));
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, Checked(DLG_OPT_GRADV_FORCE_FILTERING));
        // On a device without the capability the box shows as unchecked; skipping the block keeps
        // that from overwriting the stored preference.
        if (m_postProcessAvailable) {
            if (Checked(DLG_OPT_GRADV_POST_PROCESS))
                PostProcInitialize();
            else
                PostProcShutdown();
            PrefSetFlag(PREF_FLAG_POST_PROCESS, Checked(DLG_OPT_GRADV_POST_PROCESS));
        }
        MapApplyPrefs();
        if (m_dirty & DIRTY_VSYNC) {
            SetBothModes(GR_METRIC_VSYNC, Checked(DLG_OPT_GRADV_VSYNC));
            PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, Checked(DLG_OPT_GRADV_VSYNC));
        }
        // The slider is coarser than the stored number: 65536 shows as 166, which converts back to
        // 65404. Writing it without a change would shift the gamma each time.
        if (m_dirty & DIRTY_GAMMA) {
            i32 slider = 0;
            FrameSendMessage(Child(DLG_OPT_GRADV_GAMMA), CTL_SLIDER_MSG_GET_VALUE, nullptr, &slider);
            // The reverse of the formula in ShowSettings: position 500 gives 1.5 + 0.5 = 2.0,
            // stored as 131072.
            const u32 g = (u32)std::floor(((double)slider / ADV_GAMMA_RANGE * 3.0 + 0.5) * 65536.0);
            SetBothModes(GR_METRIC_GAMMA, g);
            PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, g);
        }
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, Checked(DLG_OPT_GRADV_PLAYER_RESOLUTION));
        // Sent after the settings are written, because the page answers by reading them again.
        FrameNotifyParent(m_frameId, NOTIFY_ADVANCED_APPLIED, 0, 0);
        m_dirty = 0;
    }

    // Puts the recommended values into the controls and lets Apply write them, as if the player
    // had chosen them. Shader quality and the frame limit have no recommendation and keep their
    // selection.
    void AutoDetect() {
        const DlgOptGrDefaults d =
            DlgOptGrComputeDefaults(CurrentMetric(GR_METRIC_CAPS), CurrentMetric(GR_METRIC_VIDEO_MEMORY),
                                    CurrentMetric(GR_METRIC_COMPAT_A), CurrentMetric(GR_METRIC_COMPAT_B));
        Select(DLG_OPT_GRADV_SHADOWS, d.shadows);
        Select(DLG_OPT_GRADV_TERRAIN, d.terrain);
        Select(DLG_OPT_GRADV_REFLECTIONS, d.reflections);
        Select(DLG_OPT_GRADV_TEXTURE, d.textureReduction);
        SetChecked(DLG_OPT_GRADV_FORCE_FILTERING, d.forcedFiltering);
        SetChecked(DLG_OPT_GRADV_POST_PROCESS, d.postProcess);
        SetChecked(DLG_OPT_GRADV_VSYNC, 1);
        SetChecked(DLG_OPT_GRADV_PLAYER_RESOLUTION, 0);
        SetChecked(DLG_OPT_GRADV_NO_LOD, 0);
        FrameSendMessage(Child(DLG_OPT_GRADV_GAMMA), CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)ADV_GAMMA_DEFAULT,
                         nullptr);
        // Apply would otherwise skip texture, vertical sync and gamma, whose controls have just
        // been set here.
        m_dirty = DIRTY_ALL;
        Apply();
    }

    void OnNotify(const FrameMsgNotify &n) {
        if (n.notifyId == FRAME_NOTIFY_SIZE_CHANGED) {
            if (n.childCode < ADV_RELAYOUT_BELOW && !m_relayoutPending) {
                m_relayoutPending = 1;
                FrameSetTimer(m_frameId, TIMER_RELAYOUT, 0);
            }
            return;
        }
        // Lets through just the codes from the filtering box to the gamma slider; a new control
        // has to lie in this range to be heard.
        if (n.childCode < DLG_OPT_GRADV_FORCE_FILTERING || n.childCode > DLG_OPT_GRADV_GAMMA)
            return;
        const bool select = n.notifyId == CTL_DROPLIST_NOTIFY_SELECT;
        switch (n.childCode) {
        case DLG_OPT_GRADV_TERRAIN:
        case DLG_OPT_GRADV_REFLECTIONS:
        case DLG_OPT_GRADV_SHADOWS:
        case DLG_OPT_GRADV_FPS_LIMIT:
            if (select)
                Apply();
            break;
        case DLG_OPT_GRADV_TEXTURE:
            if (select) {
                // The bit has to be set before Apply, which tests it.
                m_dirty |= DIRTY_TEXTURE;
                Apply();
            }
            break;
        case DLG_OPT_GRADV_SHADER:
            if (select) {
                m_dirty |= DIRTY_SHADER;
                Apply();
            }
            break;
        case DLG_OPT_GRADV_GAMMA:
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGE) {
                m_dirty |= DIRTY_GAMMA;
                Apply();
            }
            break;
        case DLG_OPT_GRADV_AUTO_DETECT:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                AutoDetect();
            break;
        // The check boxes. Checking and unchecking lead to the same Apply, as it asks each box for
        // its state.
        default:
            if (n.childCode <= DLG_OPT_GRADV_NO_LOD &&
                (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED)) {
                // Of the boxes, this is the one whose setting Apply writes on demand.
                if (n.childCode == DLG_OPT_GRADV_VSYNC)
                    m_dirty |= DIRTY_VSYNC;
                Apply();
            }
            break;
        }
    }

    void Handle(const FrameMsgHdr &hdr, void *msg) {
        switch (hdr.msgId) {
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        // The page has applied a preset; reading the settings again replaces the old values in the
        // controls.
        case MSG_ADVANCED_REFRESH:
            ShowSettings();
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
            if (size.x != 0 || size.y != 0) {
                m.size[0] = size.x;
                m.size[1] = size.y;
            }
            break;
        }
        case FRAME_MSG_TIMER:
            // Clears the layout before building it again, since BuildLayout adds to what is there,
            // and clears the mark at the end so that a later size change can set a new timer.
            if (((const FrameMsgTimer *)msg)->code == TIMER_RELAYOUT) {
                CLayoutClear(&m_layout);
                BuildLayout(&m_layout);
                FrameInvalidateLayout(m_frameId);
                FrameInvalidateSize(m_frameId);
                m_relayoutPending = 0;
            }
            break;
        case FRAME_MSG_LANGUAGE_CHANGED:
            // Texts in another language have other widths, so the label column has to be measured
            // again.
            CLayoutClear(&m_layout);
            BuildLayout(&m_layout);
            FrameInvalidateLayout(m_frameId);
            FrameInvalidateSize(m_frameId);
            break;
        }
    }
};

} // namespace

// Works from its arguments alone and changes no setting. With caps 0x808100, 128 MB and both
// shader values 2 it gives reflections 3, terrain 3, shadows 2, post-processing and forced
// filtering on, and texture reduction 0.
DlgOptGrDefaults DlgOptGrComputeDefaults(u32 caps, u32 videoMemoryBytes, u32 shader1, u32 shader2) {
    // Rounds to the nearest megabyte, so 31.5 MB counts as 32. The sum is made in 64 bits because
    // a size near 4 GB would wrap in 32.
    const u64 mb = ((u64)videoMemoryBytes + 0x80000) >> 20;
    const bool geometry = caps & 0x100;
    const bool fullShaders = (caps & 0x8000) && (caps & 0x800000);
    // Starts at zero, so reflections stay 0 without the 0x100 bit or below 32 MB.
    DlgOptGrDefaults d = {};
    if (geometry && mb >= 32)
        d.reflections = shader2 >= 2 ? 3 : shader2 == 1 ? 2 : 1;
    d.terrain = 1;
    // Level 2 needs 16 MB, the 0x100 bit and one shader value; level 3 needs more than 32 MB and
    // the 0x8000 bit as well. Exactly 32 MB therefore stays at 2.
    if (mb >= 16 && geometry && (shader1 || shader2))
        d.terrain = mb > 32 && (caps & 0x8000) ? 3 : 2;
    // Never suggests more than 2, although the panel's list goes up to 4.
    d.shadows = mb > 32 && shader2 >= 1 ? 2 : 1;
    d.postProcess = fullShaders && mb >= 64 && shader1 >= 1;
    d.forcedFiltering = fullShaders && shader1 >= 2;
    // Less memory means more reduction: 8 MB gives 2, 16 MB gives 1 and 17 MB gives 0.
    d.textureReduction = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
    return d;
}

int DlgOptGrProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<DlgOptGr>(hdr, msg, out);
}

// The page creates the panel with this procedure as its child DLG_OPT_GR_ADVANCED, and the two
// talk through that code.
int DlgOptGrAdvancedProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<DlgOptGrAdvanced>(hdr, msg, out);
}
