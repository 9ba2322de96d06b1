// The connection light with its download picture, and the clock.
#include "vx/ui/uistatus.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ostime.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/gr/grperf.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/download/dlfront.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/net/cli/gclogin.h"
#include "vx/pref/pref.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uitip.h"

namespace {

constexpr u32 TEXT_FRAME_RATE = 47357;
constexpr u32 TEXT_PING = 47339;
constexpr u32 TEXT_SERVER = 47338;
constexpr u32 TEXT_KILOBYTES = 47336;
constexpr u32 TEXT_MEGABYTES = 47337;
constexpr u32 TEXT_GAP = 2;
constexpr u32 PERF_COUNTER_FRAMES = 4;
constexpr u32 PERF_PERIOD = 3;

// Appends a part after two gaps.
void AppendPart(CArray<char16_t> *tip, const char16_t *part) {
    TextBufferAppendId(tip, TEXT_GAP);
    TextBufferAppendId(tip, TEXT_GAP);
    TextBufferAppendCoded(tip, part);
}

} // namespace

HFrameImageList DnStat::s_dnStatLights;
u32 DnStat::s_dnStatEnabled;
// Set from DownloadTrackStart until the matching DownloadTrackEnd. The flag is static, so it
// belongs to the class and not to one icon; each place that ends tracking tests and clears it
// first, which keeps the calls paired.
u32 DnStat::s_dnTracking;

void DnStat::OnClassRegister() {
    ASSERT(!s_dnStatLights);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(DNSTAT_LIGHTS_FILE, name);
    // The image order must match the DNSTAT_LIGHT_ values, because painting passes m_light
    // straight in as the image index.
    s_dnStatLights = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {16, 16}, {64, 16}, name, 3);
}

void DnStat::OnClassUnregister() {
    if (s_dnStatLights)
        HandleRelease(s_dnStatLights);
    s_dnStatLights = nullptr;
}

void DnStat::OnCreate(void *) {
    FrameSetMouseFlags(m_frameId, 0x10, 0x28);
    // Takes the current amount as the baseline, so that bytes counted before this icon existed
    // don't look like a change on the first tick.
    DownloadGetBytes(&m_bytes);
    FrameSubscribe(m_frameId, FRAME_MSG_TICK);
    // Child 0 starts hidden, matching m_pictureShown = 0; the tick handler shows and hides it.
    const FrameId picture = FrameCreate(m_frameId, 0x100 | FRAME_STYLE_HIDDEN, 0, CtlImgProc, nullptr, nullptr);
    HGrMaterial material = CtlTextMlFileIdMaterial(DNSTAT_PICTURE_FILE);
    if (picture && material)
        CtlImgSetImage(picture, material, {1, 1}, {0, 0}, {16, 16});
    // Drops the reference obtained above even when the child could not be created.
    if (material)
        HandleRelease(material);
    FrameSetTimer(m_frameId, 0, 1.0f);
    UpdateTip();
}

// Builds the text from the frame counter part onward, adding ping, server and download parts only
// when there is something to show. The light is chosen on the way, from the same ping values.
void DnStat::UpdateTip() {
    TextBufferSetIdParams(&m_tip, TEXT_FRAME_RATE, TEXT_PARAM_NUM1, GrPerfGetCounter(PERF_COUNTER_FRAMES, PERF_PERIOD),
                          0);
    u32 light = DNSTAT_LIGHT_NONE;
    if (m_newestPing || m_averagePing) {
        AppendPart(&m_tip, TextEncodeIdParams(TEXT_PING, TEXT_PARAM_NUM1, m_newestPing, TEXT_PARAM_NUM1 + 1,
                                              m_averagePing, 0));
        // Both limits are exclusive: 249 gives green, 250 yellow, 749 yellow and 750 red.
        light = m_newestPing < DNSTAT_PING_GREEN_BELOW    ? DNSTAT_LIGHT_GREEN
                : m_newestPing < DNSTAT_PING_YELLOW_BELOW ? DNSTAT_LIGHT_YELLOW
                                                          : DNSTAT_LIGHT_RED;
    }
    ExeSockAddr server;
    MissionCliGetGameServer(&server);
    // A zero first byte in the address means no server part is added.
    if (((const u8 *)&server)[0]) {
        char16_t text[32];
        ExeAddrToString(&server, text, 32, EXE_ADDR_FORMAT_ADDRESS);
        AppendPart(&m_tip, TextEncodeIdParams(TEXT_SERVER, TEXT_PARAM_STR1, text, 0));
    }
    if (m_bytes) {
        // Units of 1024 bytes are counted, but the switch to the larger unit comes at 1000 of
        // them. For 1572864 bytes k is 1536, passed on as 1 and 5 (1536 / 100 = 15, last digit 5);
        // 512000 bytes stay in the smaller unit as 500. Divisions truncate.
        const u32 k = m_bytes / 1024;
        const char16_t *amount = k < 1000 ? TextEncodeIdParams(TEXT_KILOBYTES, TEXT_PARAM_NUM1, k, 0)
                                          : TextEncodeIdParams(TEXT_MEGABYTES, TEXT_PARAM_NUM1, k / 1000,
                                                               TEXT_PARAM_NUM1 + 1, (k / 100) % 10, 0);
        AppendPart(&m_tip, TextEncodeIdParams(UI_TEXT_LITERAL, TEXT_PARAM_CODED1, amount, 0));
    }
    if (!m_tip.Count() || !m_tip.m_data[0]) {
        FrameClearTip(m_frameId);
    } else {
        // The size is passed in bytes, hence the multiplication by the character size.
        FrameSetTip(m_frameId, 0, UiTipProc, m_tip.m_data, m_tip.Count() * sizeof(char16_t));
        const float offset[2] = {12, 12};
        FrameSetTipPlacement(m_frameId, FRAME_TIP_OWNER_EDGES_DEFAULT, FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y0,
                             offset);
    }
    // The text changes every second but the light seldom does, so the content is cleared only when
    // PAINT would pick a different image.
    if (light != m_light) {
        m_light = light;
        FrameClearContent(m_frameId);
    }
}

void DnStat::OnDestroy() {
    if (s_dnTracking) {
        s_dnTracking = 0;
        DownloadTrackEnd();
    }
}

void DnStat::OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_TICK: {
        // Starts at infinity, and adding seconds leaves it there, so the linger test below fails
        // until a download resets it to 0.
        m_sinceChange += ((const FrameMsgTick *)msg)->seconds;
        u32 show = 0;
        u32 changed = 0;
        // Starting from the stored amount keeps changed at 0 when the picture is disabled or
        // nothing is tracked.
        u32 bytes = m_bytes;
        if (s_dnStatEnabled) {
            if (!s_dnTracking && DownloadIsActive()) {
                // Restarting the count makes show true in this same tick, so tracking begins with
                // the picture visible and the later drop to hidden can end it.
                m_sinceChange = 0;
                s_dnTracking = 1;
                DownloadTrackStart(0, 0);
            }
            if (s_dnTracking) {
                DownloadGetBytes(&bytes);
                changed = bytes != m_bytes;
                // The changed term is needed because m_sinceChange is reset only further down.
                // After the last change the picture stays through 3.0 seconds, and longer while a
                // download is active.
                show = changed || m_sinceChange <= DNSTAT_PICTURE_LINGER || DownloadIsActive();
            }
        }
        if (show != m_pictureShown) {
            m_pictureShown = show;
            FrameShow(FrameGetChild(m_frameId, 0), (int)show);
            // Tracking lasts as long as the picture. If DnStatSetEnabled has already ended it,
            // this tick only hides the picture.
            if (!show && s_dnTracking) {
                s_dnTracking = 0;
                DownloadTrackEnd();
            }
        }
        if (changed) {
            m_sinceChange = 0;
            m_bytes = bytes;
            UpdateTip();
        }
        break;
    }
    case FRAME_MSG_TIMER:
        // The timer is armed anew on each firing, which keeps the ping and tooltip refreshing once
        // a second.
        FrameSetTimer(m_frameId, 0, 1.0f);
        GcGetPing(&m_newestPing, &m_averagePing);
        UpdateTip();
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        // DNSTAT_LIGHT_NONE is one past the last image, so without a ping nothing is drawn.
        if (m_light < DNSTAT_LIGHT_NONE && s_dnStatLights)
            FrameAddImage(m_frameId, p.frameRect, s_dnStatLights, m_light, 0, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
        if (const FrameId picture = FrameGetChild(m_frameId, 0))
            FramePlace(picture, FrameMargins::CENTER, &rect, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure &m = *(FrameMsgMeasure *)msg;
        m.size[0] = 16;
        m.size[1] = 16;
        break;
    }
    }
    (void)out;
}

void DnStatSetEnabled(u32 enabled) {
    DnStat::s_dnStatEnabled = enabled;
    // Ending here matters because a disabled tick skips the tracking branch. The picture itself
    // disappears on the next tick, when show comes out 0.
    if (!enabled && DnStat::s_dnTracking) {
        DnStat::s_dnTracking = 0;
        DownloadTrackEnd();
    }
}

int DnStatProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<DnStat>(hdr, msg, out);
}

// --- Clock ------------------------------------------------------------------------

void StClock::OnCreate(void *) {
    const FrameId text = FrameCreate(m_frameId, 0xA4000, 0, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(text, 11);
    FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)24, nullptr);
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    // Delivers preference changes to OnOther, which refreshes the clock without waiting out the
    // second.
    FrameSubscribe(m_frameId, STCLOCK_PREF_CHANGED);
    FrameSubscribe(m_frameId, FRAME_MSG_TICK);
    FrameSetTimer(m_frameId, 0, 1.0f);
}

// Reads the mode afresh on each call: 1 shows real time, 2 server time, and any other value hides
// the text.
void StClock::Refresh() {
    const FrameId text = FrameGetChild(m_frameId, 0);
    u32 flags = OsGetTimeFormatFlags();
    u64 time;
    switch (PrefGetValue(PREF_VALUE_CLOCK_MODE)) {
    case 1:
        time = TimeGetRealTime();
        break;
    case 2:
        time = MissionCliGetServerTime();
        // Added for server time only; real time is formatted with the system's flags alone.
        flags |= CONST_TIME_NO_LOCAL;
        break;
    default:
        FrameShow(text, 0);
        return;
    }
    // The text is set before the child is shown, so a clock coming out of hiding never displays
    // its old time.
    CtlTextSetCodedText(text, ConstTimeFormatTimeOfDay(time, flags));
    FrameShow(text, 1);
}

void StClock::OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_TIMER:
        // Re-armed even when Refresh hides the text, so the clock keeps polling the mode.
        FrameSetTimer(m_frameId, 0, 1.0f);
        Refresh();
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
        if (const FrameId text = FrameGetChild(m_frameId, 0))
            FramePlace(text, FrameMargins::CENTER | FrameMargins::FILL_H | FrameMargins::FILL_V, &rect, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure &m = *(FrameMsgMeasure *)msg;
        // Takes all the space offered, and LAYOUT then stretches the text child over it, unlike
        // the fixed 16 x 16 light.
        m.size[0] = m.availWidth;
        m.size[1] = m.availHeight;
        break;
    }
    }
    (void)out;
}

void StClock::OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The message arrives for other value preferences too; its first u32 is the id of the one that
    // changed.
    if (hdr.msgId == STCLOCK_PREF_CHANGED && msg && *(const u32 *)msg == PREF_VALUE_CLOCK_MODE) {
        // Follow the new mode at once.
        FrameKillTimer(m_frameId, 0);
        // A zero delay routes the update through the TIMER handler, which both refreshes and
        // restores the one-second period.
        FrameSetTimer(m_frameId, 0, 0);
    }
    (void)out;
}

int StClockProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<StClock>(hdr, msg, out);
}
