// The loading screen.
#include "vx/ui/loading/ldframe.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/const/const.h"
#include "vx/download/dlfront.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/uiart.h"

// Runs the loading screen as one frame procedure over file-wide state, which is why only one such
// frame may exist at a time. Creation lowers the frame cap, builds the background, starts the
// download tracking and then builds the remaining children. Each tick polls the download status
// and passes it to the children, which are found again by their control codes, and layout places
// the bar, texts and logo from the bottom edge up. The fade message stops the ticks' work and lets
// the fade destroy the frame, whose destruction restores the frame cap and ends the tracking.
const u32 LD_PICTURE_FILES[LD_PICTURE_KINDS] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

namespace {

// Number of loading frames alive: OnCreate asserts that it was 0, OnDestroy that it returns to 0.
u32 s_count;
FrameId s_frame;
u32 s_mapId;
u32 s_flags;
u32 s_savedMetric3;
// Status word of the last update shown; OnTick compares it to tell whether anything changed.
u32 s_lastWord;
u32 s_lastUpdate;

enum : u32 {
    FLAG_BUILT = 0x1,
    FLAG_FADING = 0x2,
};

constexpr float SNAPSHOT_FOV = 1.308997f; // 75 degrees
constexpr float SNAPSHOT_FAR = 48000.0f;
constexpr u32 SNAPSHOT_MAX_SIDE = 1024;
// The logo's share of the client height: 100 units on a screen 768 high.
constexpr float LOGO_HEIGHT = 100.0f / 768.0f;
constexpr u32 PICTURE_TEXTURE_FLAGS = GR_TEXTURE_FULL_DETAIL;
constexpr u32 LOGO_TEXTURE_FLAGS = GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPMAPS;

// Rounds up to a power of two, but not beyond SNAPSHOT_MAX_SIDE: 600 gives 1024, and 1920 also
// gives 1024. Zero gives 1.
u32 PowerOfTwoAtLeast(u32 n) {
    u32 p = 1;
    while (p < n && p < SNAPSHOT_MAX_SIDE)
        p <<= 1;
    return p;
}

// Builds a material of one blended texture, clamped on both axes so that filtering at the
// picture's edge does not pull in the opposite side. The caller owns the returned handle and
// releases it after handing the image over.
HGrMaterial ImageMaterial(HGrTexture texture) {
    const u32 op = GR_TEXOP_BLEND;
    const u32 flags = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, FRAME_MATERIAL_FLAGS, 0);
}

// The snapshot of the loaded map from its default camera, agents hidden;
// null when the device has no size.
HGrTexture Snapshot(MathVec2 *natural) {
    if (!MapIsCreated())
        AssertFail("MapIsCreated()", __FILE__, __LINE__);
    MathVec3 eye, direction;
    MapGetDefaultCamera(&eye, &direction);
    const MathVec3 target = {eye.x + direction.x, eye.y + direction.y, eye.z + direction.z};
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 w = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const u32 h = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    // This return comes before the views are hidden; any return added between AvHideViews and
    // AvShowViews would leave the hide count unbalanced.
    if (!w || !h)
        return nullptr;
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, SNAPSHOT_FOV, SNAPSHOT_FAR, (float)w / (float)h,
                           (EGrPerspectiveType)0);
    const MathVec3 up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    AvHideViews();
    MapRender(eye, target, {0, 0, -1.0f}, nullptr);
    // The flush precedes the capture so that the map's drawing has been submitted before the
    // screen is read back.
    GrDeviceFlush(nullptr);
    void **shot = GrImageAlloc(GR_FORMAT_ARGB8888, {w, h}, 1, nullptr);
    const u32 size[2] = {w, h};
    GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, shot[0]);
    // The sides are rounded separately, so the proportions can change: 1280 by 720 becomes 1024 by
    // 1024. The screen's real size is returned through natural, so the image control still learns
    // the true shape.
    const ImgDims scaledDims = {PowerOfTwoAtLeast(w), PowerOfTwoAtLeast(h)};
    void **scaled = GrImageAlloc(GR_FORMAT_ARGB8888, scaledDims, 1, nullptr);
    GrImageScale(scaled[0], nullptr, GR_FORMAT_ARGB8888, scaledDims, shot[0], nullptr, GR_FORMAT_ARGB8888, {w, h},
                 1.0f);
    HGrTexture texture = GrTextureCreate(scaled, GR_FORMAT_ARGB8888, scaledDims, 1, LOGO_TEXTURE_FLAGS);
    GrImageFree(shot);
    GrImageFree(scaled);
    AvShowViews();
    *natural = {(float)w, (float)h};
    return texture;
}

// Replaces an existing background child, so it can be called again for the same frame. It tries
// the snapshot first and falls back to the picture file; if that gives no texture either, the
// image child stays without a picture.
void BuildBackground(FrameId frameId, u32 sameMap) {
    if (const FrameId old = FrameGetChild(frameId, LD_CHILD_BACKGROUND))
        FrameDestroy(old);
    const FrameId image = FrameCreate(frameId, 0x2080, LD_CHILD_BACKGROUND, CtlImgProc, nullptr, nullptr);
    // Below the layers 1 and 2 given to the texts, bar and logo, so the picture lies behind them.
    FrameSetLayer(image, -1);
    FrameSetStateFlag4000(image, 0);

    CtlImgImage img = {nullptr, {1, 1}, {0, 0}, {0, 0}};
    HGrTexture texture = nullptr;
    // All three conditions are needed: the player stays on the same map, the map is not the
    // excluded one, and the device reports the capability. Snapshot asserts that a map is loaded,
    // so sameMap must not be set without one.
    if (sameMap && s_mapId != LD_MAP_NO_SNAPSHOT &&
        (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & LD_CAPS_SNAPSHOT))
        texture = Snapshot(&img.naturalSize);
    // Also reached when Snapshot returned null for a device without a size. A map without a data
    // row uses picture kind 0.
    if (!texture) {
        const ConstMissionClientData *row = ConstMissionGetClientData(s_mapId);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(LdPictureFile(row ? row->area : 0), name);
        texture = GrTextureCreateFromFile(name, PICTURE_TEXTURE_FLAGS);
        // The offset is half a texel of a 1024 by 512 texture, and offset plus scale ends just
        // short of 1, which keeps sampling off the outer edge. The natural size is 1024 by 768, so
        // the picture is treated as 4:3 whatever the texture's own shape.
        img.texOffset = {0.5f / 1024, 0.5f / 512};
        img.texScale = {1 - 1.0f / 1024 - img.texOffset.x, 1 - 1.0f / 512 - img.texOffset.y};
        img.naturalSize = {1024, 768};
    }
    if (!texture)
        return;
    img.material = ImageMaterial(texture);
    if (!GrDeviceValidateMaterial(nullptr, img.material))
        AssertFail("GrDeviceValidateMaterial(NULL, img.material)", __FILE__, __LINE__);
    FrameSendMessage(image, CTLIMG_MSG_SET_IMAGE, &img, nullptr);
    // The local references are dropped only after the message has delivered the image.
    GrTextureRelease(texture);
    HandleRelease(img.material);
}

// Draws the bottom band during the paint of layer 0 only, over the frame's whole size, then lets
// the base procedure handle the message as well.
int BandProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    if (hdr.msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        if (p.layers & 1)
            UiArtAddBottomBand(hdr.frameId, MathVec2{p.width, p.height}, 0);
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Creates a text child; the code given here is what OnTick and OnLayout later use to find it.
FrameId Text(FrameId parent, u32 styles, i32 code, const char16_t *name, u32 textStyle, i32 layer) {
    const FrameId f = FrameCreate(parent, styles, code, CtlTextProc, nullptr, name);
    FrameSetTextStyle(f, textStyle);
    FrameSetLayer(f, layer);
    return f;
}

// The default placement of the map's name and the band; a "Loading" form
// of the forms file places them instead.
const FrameFormCtl FORM_CONTROLS[] = {
    {LD_CHILD_MISSION, 0, 24, 1024, 40, FORM_LEFT | FORM_RIGHT | FORM_TOP, 0, 0},
    {LD_CHILD_BAND, 0, 768 - 150, 1024, 150, FORM_LEFT | FORM_RIGHT | FORM_BOTTOM, 0, 0},
    {LD_CHILD_SERVER, 8, 8, 240, 18, FORM_LEFT | FORM_TOP, 0, 0},
};

// Builds every child but the background and the server address, which OnCreate makes itself. The
// bar, phase, files and logo are placed by OnLayout; the mission name, band and address get their
// places from the form.
void BuildScreen(FrameId frameId) {
    const FrameId mission = Text(frameId, 0x24000, LD_CHILD_MISSION, u"Mission", 8, 1);
    const u32 white = 0xFFFFFFFF;
    CtlTextSetColor(mission, &white);
    // Without a data row the name stays unset.
    if (const ConstMissionClientData *row = ConstMissionGetClientData(s_mapId))
        CtlTextSetCodedText(mission, TextEncodeId(row->nameText));

    const FrameId bar = FrameCreate(frameId, 0x2100, LD_CHILD_PROGRESS, UiCtlProgressProc, nullptr, nullptr);
    FrameSetLayer(bar, 1);
    FrameSendMessage(bar, UI_PROGRESS_MSG_82, (void *)(unsigned_ptr)1, nullptr);

    const FrameId phase = Text(frameId, 0x80100, LD_CHILD_PHASE, nullptr, 8, 1);
    CtlTextSetCodedText(phase, TextEncodeId(LD_TEXT_CONNECTING));
    const FrameId files = Text(frameId, 0x8100, LD_CHILD_FILES, nullptr, 8, 1);
    CtlTextSetCodedText(files, TextEncodeId(LD_TEXT_CONNECTING));

    FrameCreate(frameId, 0x80, LD_CHILD_BAND, BandProc, nullptr, nullptr);

    const FrameId logo = FrameCreate(frameId, 0x100, LD_CHILD_LOGO, CtlImgProc, nullptr, nullptr);
    // The logo sits on the band, which covers the screen's lowest part.
    FrameSetLayer(logo, 1);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(LD_LOGO_FILE, name);
    if (HGrTexture texture = GrTextureCreateFromFile(name, LOGO_TEXTURE_FLAGS)) {
        CtlImgImage img = {ImageMaterial(texture), {1, 1}, {0, 0}, {8, 32}};
        FrameSendMessage(logo, CTLIMG_MSG_SET_IMAGE, &img, nullptr);
        HandleRelease(img.material);
        GrTextureRelease(texture);
    }

    // The size the form's coordinates are written for: the band's top at 618 plus its height of
    // 150 ends exactly at 768.
    const i32 defSize[2] = {1024, 768};
    FrameRegisterForm(frameId, u"Loading", defSize, arrsize(FORM_CONTROLS), FORM_CONTROLS);
    FrameSetForm(frameId, u"Loading");
}

void OnCreate(const FrameMsgHdr &hdr, const LdFrameCreate *create) {
    if (s_count++)
        AssertFail("!count++", __FILE__, __LINE__);
    ASSERT(create);
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    // Must be read before the two calls below, or the screen's own cap would be saved as the one
    // to restore.
    s_savedMetric3 = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_CAP, LD_FRAME_CAP);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP, LD_FRAME_CAP);
    const FrameId server = Text(hdr.frameId, FRAME_STYLE_HIDDEN, LD_CHILD_SERVER, u"ServerIp", 2, 2);
    const u32 grey = 0xFF7F7F7F;
    CtlTextSetColor(server, &grey);
    s_frame = hdr.frameId;
    // Assigned, not or-ed, so that FLAG_FADING left by an earlier loading screen is cleared;
    // otherwise OnTick would do nothing.
    s_flags = FLAG_BUILT;
    // Set before the two build functions, which look up the map's data row through it.
    s_mapId = create->mapId;
    BuildBackground(hdr.frameId, create->sameMap);
    FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
    // Cancelling comes before the manifest requests so that it does not take them along.
    DownloadCancelAll();
    DownloadRequestManifests();
    // A status word of 0 therefore counts as nothing new, and the initial texts stay until the
    // word changes.
    s_lastWord = 0;
    DownloadTrackStart(create->waiting, 1);
    BuildScreen(hdr.frameId);
}

// Has two independent jobs: showing the server address once, and refreshing the download display
// when the status has changed. Both stop during the fade.
void OnTick(FrameId frameId) {
    if (s_flags & FLAG_FADING)
        return;
    const FrameId server = FrameGetChild(frameId, LD_CHILD_SERVER);
    // The label's own visibility records whether the address has been set, so the query ends once
    // it is shown. A first byte of 0 is taken as no address yet, and the next tick asks again.
    if (server && !FrameIsShown(server)) {
        ExeSockAddr address;
        MissionCliGetGameServer(&address);
        if (((const u8 *)&address)[0]) {
            char16_t text[32];
            ExeAddrToString(&address, text, 32, EXE_ADDR_FORMAT_ADDRESS);
            CtlTextSetText(server, text);
            FrameShow(server, 1);
        }
    }
    u32 word, percent, phase, bytes, rate, filesLeft;
    DownloadGetStatus(&word, &percent, &phase, &bytes, &rate, &filesLeft);
    const u32 now = TimeGetMs();
    // The last word is stored only when an update is shown, so a change that comes too early is
    // delayed, not lost: one seen 40 ms after an update still differs at 100 ms. The unsigned
    // subtraction also holds when the millisecond clock wraps.
    if (now - s_lastUpdate < LD_UPDATE_MS || word == s_lastWord)
        return;
    s_lastUpdate = now;
    s_lastWord = word;
    FrameSendMessage(FrameGetChild(frameId, LD_CHILD_PROGRESS), CTL_PROGRESS_MSG_SET_PERCENT,
                     (void *)(unsigned_ptr)percent, nullptr);
    CtlTextSetCodedText(FrameGetChild(frameId, LD_CHILD_PHASE), LdPhaseText(phase, bytes, rate));
    const FrameId files = FrameGetChild(frameId, LD_CHILD_FILES);
    // The largest u32 stands for no file count, so the text is emptied instead of showing a huge
    // number.
    if (filesLeft == (u32)-1)
        CtlTextSetCodedText(files, TextEncodeId(LD_TEXT_EMPTY));
    else
        CtlTextSetCodedText(files, TextEncodeIdParams(LD_TEXT_FILES_LEFT, TEXT_PARAM_NUM1, filesLeft, 0));
}

MathVec2 Measured(FrameId f, const MathVec2 &available) {
    MathVec2 size = {0, 0};
    FrameMeasure(&size, f, available);
    return size;
}

void Place(FrameId f, float x, float y, const MathVec2 &size) {
    FrameSetRectEx(f, {x, y}, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Places the children with y measured upwards from the bottom. At a height of 768 the bar sits at
// 16; if it measures 20 high, the texts stand at 40. The phase text starts at the bar's left end
// and the files text ends at its right end.
void OnLayout(FrameId frameId, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const FrameId bar = FrameGetChild(frameId, LD_CHILD_PROGRESS);
    const MathVec2 barSize = Measured(bar, {0.8f * w, 0});
    const float barX = (w - barSize.x) / 2;
    Place(bar, barX, h / 48, barSize);
    const float textY = h / 48 + barSize.y + 4;
    const FrameId phase = FrameGetChild(frameId, LD_CHILD_PHASE);
    const FrameId files = FrameGetChild(frameId, LD_CHILD_FILES);
    const MathVec2 phaseSize = Measured(phase, {w, h});
    const MathVec2 filesSize = Measured(files, {w, h});
    Place(phase, barX, textY, phaseSize);
    const float filesX = barX + barSize.x - filesSize.x;
    Place(files, filesX, textY, filesSize);
    // The files text is hidden when it would run into the phase text. With the bar from 100 to 900
    // and a phase 300 wide, a files text of 250 starts at 650 and shows; one of 550 would start at
    // 350, before 400, and is hidden.
    FrameShow(files, filesX >= barX + phaseSize.x);
    Place(FrameGetChild(frameId, LD_CHILD_LOGO), 0, 0, {w, LOGO_HEIGHT * h});
}

void OnDestroy(FrameId frameId) {
    // The zero test comes first so that an unmatched destroy does not wrap the unsigned count.
    if (!s_count || --s_count)
        AssertFail("!--count", __FILE__, __LINE__);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_CAP, s_savedMetric3);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP, s_savedMetric3);
    DownloadTrackEnd();
    FrameUnsubscribe(frameId, FRAME_MSG_TICK);
    s_frame = 0;
}

} // namespace

u32 LdPictureFile(u32 kind) {
    // Guards the table index, since the kind comes from map data.
    return kind < LD_PICTURE_KINDS ? LD_PICTURE_FILES[kind] : LD_PICTURE_FILES[0];
}

// Chooses the text by phase; only the downloading phase uses bytes and rate. The rate is rounded
// to the nearest KB/s, so 1536 bytes per second gives 2.
const char16_t *LdPhaseText(u32 phase, u32 bytes, u32 rate) {
    switch (phase) {
    case DOWNLOAD_PHASE_CONNECTING:
        return TextEncodeId(LD_TEXT_CONNECTING);
    case DOWNLOAD_PHASE_DOWNLOADING: {
        // In 64 bits: a rate near the top of its range must not wrap.
        const u32 kbs = (u32)(((u64)rate + 512) / 1024);
        // Switching at 1000 KB keeps the kilobyte figure to three digits: 1023999 bytes gives 999.
        if (bytes < 1024000)
            return TextEncodeIdParams(LD_TEXT_KILOBYTES, TEXT_PARAM_NUM1, bytes / 1024, TEXT_PARAM_NUM1 + 1, kbs, 0);
        // A megabyte here is 1000 KB, matching the switch above, and the tenth is cut, not
        // rounded: 2560000 bytes gives 2 and 5.
        return TextEncodeIdParams(LD_TEXT_MEGABYTES, TEXT_PARAM_NUM1, bytes / 1024000, TEXT_PARAM_NUM1 + 1,
                                  (bytes / 102400) % 10, TEXT_PARAM_NUM1 + 2, kbs, 0);
    }
    case DOWNLOAD_PHASE_STORING:
        return TextEncodeId(LD_TEXT_STORING);
    case DOWNLOAD_PHASE_DONE:
        return TextEncodeId(LD_TEXT_DONE);
    case DOWNLOAD_PHASE_FAILED:
        return TextEncodeId(LD_TEXT_FAILED);
    default:
        AssertFail("No valid case for switch variable 'progress'", __FILE__, __LINE__);
    }
}

int LdFrameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // For creation msg points to the create parameter, itself a pointer, hence the extra
        // dereference.
        OnCreate(hdr, *(const LdFrameCreate **)msg);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr.frameId);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_TICK:
        OnTick(hdr.frameId);
        break;
    // Handled entirely here, without the base procedure. The flag is set first so that ticks
    // during the fade leave the children alone; the fade destroys the frame at its end, which
    // leads to OnDestroy.
    case LD_MSG_FADE_OUT:
        s_flags |= FLAG_FADING;
        if (s_flags & FLAG_BUILT)
            FrameFade(hdr.frameId, 1.0f, 0.0f, LD_FADE_SECONDS, FRAME_FADE_DESTROY);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
