// The camera help and the download indicator of character creation (see
// charcreatepanels.h).
#include "vx/ui/game/charcreate/charcreatepanels.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlurl.h"

namespace {

// --- Camera help ---------------------------------------------------------------------------

constexpr u32 CAMERA_HELP_TEXT = 438;
constexpr u32 CAMERA_HELP_TEXT_STYLE = 16;
constexpr u32 CAMERA_HELP_TEXT_FLAGS = 0x100;
constexpr u32 CAMERA_HELP_PICTURE_FILE = 175120;
constexpr float CAMERA_HELP_PICTURE_WIDTH = 64, CAMERA_HELP_PICTURE_HEIGHT = 128;

// --- Advertisement page --------------------------------------------------------------------

constexpr u32 ADVERT_STYLES = 0x30;
constexpr u32 ADVERT_PICTURE_STYLES = 0x80;
constexpr u32 ADVERT_OK_STYLES = 0x26000;
constexpr u32 ADVERT_COMING_SOON_STYLES = 0x4000;
constexpr u32 ADVERT_TEXT_OK = 23;
constexpr u32 ADVERT_TEXT_COMING_SOON = 181;
constexpr u32 ADVERT_TEXT_STYLE = 8;
constexpr u32 ADVERT_URL_ID = 11;
// Indexed by the chapter index, 0 to 2; AdvertCreate asserts that range before it reads here.
constexpr u32 s_advertArt[CR_ADVERT_CHAPTERS] = {205458, 164433, 205460};
// The art is 1024 by 512; its right part past this is empty.
constexpr float ADVERT_ART_WIDTH = 1024, ADVERT_ART_HEIGHT = 512, ADVERT_ART_USED = 0.7803f;

// The help-link row of the game's pages, or UI_URL_ROWS when none names it.
u32 AdvertUrlRow() {
    for (u32 row = 0; row < UI_URL_ROWS; ++row)
        if (UiCtlUrlGetRow(row).urlId == ADVERT_URL_ID)
            return row;
    // One past the last row, so the caller can tell it from a real row by comparing with the same
    // constant.
    return UI_URL_ROWS;
}

void AdvertCreate(FrameId page, u32 chapter) {
    if (!(chapter < CR_ADVERT_CHAPTERS))
        AssertFail("chapter < CR_ADVERT_CHAPTERS", __FILE__, __LINE__);
    if (const FrameId picture =
            FrameCreate(page, ADVERT_PICTURE_STYLES, CR_ADVERT_CHILD_PICTURE, CtlImgProc, nullptr, u"Picture")) {
        if (HGrMaterial material = CtlTextMlFileIdMaterial(s_advertArt[chapter])) {
            // The first pair is the used share of the art: 0.7803 of 1024 is about 799 units of
            // width, and the full height.
            CtlImgSetImage(picture, material, {ADVERT_ART_USED, 1}, {0, 0}, {ADVERT_ART_WIDTH, ADVERT_ART_HEIGHT});
            // The handle obtained above is given back here, after the picture has been handed its
            // image; without this each opening of the page would leave a reference behind.
            HandleRelease(material);
        }
    }
    FrameCreate(page, ADVERT_OK_STYLES, CR_ADVERT_CHILD_OK, UiCtlBtnProc, (void *)TextEncodeId(ADVERT_TEXT_OK),
                u"Ok");
    if (const FrameId soon = FrameCreate(page, ADVERT_COMING_SOON_STYLES, CR_ADVERT_CHILD_COMING_SOON, CtlTextProc,
                                         (void *)TextEncodeId(ADVERT_TEXT_COMING_SOON), u"ComingSoon")) {
        FrameSetTextStyle(soon, ADVERT_TEXT_STYLE);
        CtlTextSetColor(soon, &UICTL_COLOR_WHITE);
        FrameSetLayer(soon, 1);
    }
    const u32 row = AdvertUrlRow();
    // A missing row costs the page its link and nothing else: the picture, the button and the text
    // line are already created.
    if (row == UI_URL_ROWS) {
        LogMsg(2, "Character creation: no help link opens URL %u; the advertisement shows none", ADVERT_URL_ID);
    } else if (const FrameId url = FrameCreate(page, 0, CR_ADVERT_CHILD_URL, UiCtlUrlProc, (void *)(unsigned_ptr)row,
                                               u"Url")) {
        FrameSetTextStyle(url, ADVERT_TEXT_STYLE);
        FrameSetLayer(url, 1);
    }
    FrameSetForm(page, u"CharCreate-Advertisement");
}

// --- Download indicator --------------------------------------------------------------------

constexpr u32 DOWNLOAD_TEXT = 684;
constexpr u32 DOWNLOAD_TEXT_STYLES = 0x22000;
constexpr u32 DOWNLOAD_ICONS_FILE = 122641;
constexpr u32 DOWNLOAD_ICON_COUNT = 8;
constexpr u32 DOWNLOAD_EQUIP_SLOTS = 9;
// Lies outside the icon indices 0 to 7, so it cannot be mistaken for a real icon.
constexpr u32 DOWNLOAD_NO_ICON = 0xFFFFFFFF;
// The icon of each equipment slot; the weapon slots have none.
constexpr u32 s_slotIcon[DOWNLOAD_EQUIP_SLOTS] = {DOWNLOAD_NO_ICON, DOWNLOAD_NO_ICON, 2, 3, 4, 5, 6, 2, 2};

// One waiting slot. Its index in m_entries is its place in the row, and its horizontal position is
// derived from the other three fields.
struct DownloadEntry {
    u32 equipSlot;
    float startX;
    float targetX;
    float progress; // 0 to 1 of the way from start to target
};

// Moves in a straight line from start to target. With start 92, target 64 and progress 0.25 the
// result is 92 - 7 = 85.
float EntryX(const DownloadEntry &entry) {
    return entry.startX + entry.progress * (entry.targetX - entry.startX);
}

// Keeps two things side by side: m_entries, the slots that still wait, in row order, and one icon
// child per slot, found by slot + 1. They may differ for a while, because an entry is removed at
// once when its slot is ready while its icon lives on until its fade ends.
class CrDownload : public CtlInstance {
public:
    // Loads the icon list that the instances share. The assertion catches a second registration
    // without an unregistration between them, which would overwrite a handle still held.
    static void OnClassRegister() {
        if (s_icons)
            AssertFail("!s_icons", __FILE__, __LINE__);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(DOWNLOAD_ICONS_FILE, name);
        // Cells of 32 by 32 in art of 128 by 64 give 4 columns and 2 rows, which matches the count
        // of 8.
        s_icons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {32, 32}, {128, 64}, name,
                                              DOWNLOAD_ICON_COUNT);
    }
    static void OnClassUnregister() {
        if (s_icons)
            HandleRelease(s_icons);
        // Cleared so that a later registration passes the assertion in OnClassRegister.
        s_icons = nullptr;
    }

    void OnCreate(void *) {
        const FrameId text = FrameCreate(m_frameId, DOWNLOAD_TEXT_STYLES, CR_DOWNLOAD_CHILD_TEXT, CtlTextProc,
                                         (void *)TextEncodeId(DOWNLOAD_TEXT), nullptr);
        // The label starts invisible because no slot waits yet; OnSlotWaiting fades it in with the
        // first entry.
        if (text)
            FrameSetOpacity(text, 0);
        // Animate is the one place that advances the entries' progress, so the sliding depends on
        // this message.
        FrameSubscribe(m_frameId, FRAME_MSG_ANIMATE);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_DOWNLOAD_MSG_SLOT_WAITING:
            // For the slot messages the pointer argument is itself the slot number and must not be
            // dereferenced, unlike the animation and layout messages below.
            OnSlotWaiting((u32)(unsigned_ptr)msg);
            break;
        case CR_DOWNLOAD_MSG_SLOT_READY:
            OnSlotReady((u32)(unsigned_ptr)msg);
            break;
        case FRAME_MSG_ANIMATE:
            Animate(*(const float *)msg);
            break;
        case FRAME_MSG_LAYOUT:
            Layout(*(const FrameMsgLayout *)msg);
            break;
        default:
            break;
        }
    }

private:
    // Gives the place in the row, or -1 for a slot that is not waiting. The first match is enough,
    // since OnSlotWaiting refuses a slot that already has an entry.
    i32 Find(u32 equipSlot) const {
        for (u32 i = 0; i < m_entries.Count(); ++i)
            if (m_entries[i].equipSlot == equipSlot)
                return (i32)i;
        return -1;
    }

    float TextWidth() const {
        MathVec2 size = {0, 0};
        if (const FrameId text = FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_TEXT))
            FrameMeasureUnconstrained(&size, text);
        return size.x;
    }

    void FadeText(float from, float to) {
        if (const FrameId text = FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_TEXT))
            FrameFade(text, from, to, CR_DOWNLOAD_FADE_SECONDS, 0);
    }

    // The targets of the row after the label; with `fromHere` every entry
    // starts again from where it stands now.
    void Retarget(bool fromHere) {
        // With a label 60 wide the targets are 64, 92, 120 and so on: the gap of 4 first, then 28
        // per entry.
        const float first = TextWidth() + CR_DOWNLOAD_TEXT_GAP;
        for (u32 i = 0; i < m_entries.Count(); ++i) {
            DownloadEntry &entry = m_entries[i];
            if (fromHere) {
                // Has to come before progress is reset and targetX is replaced, as EntryX reads
                // both; otherwise the icon would jump.
                entry.startX = EntryX(entry);
                entry.progress = 0;
            }
            entry.targetX = first + CR_DOWNLOAD_ICON_SPACING * (float)i;
        }
    }

    void Place(const DownloadEntry &entry) {
        // Child 0 is the label, hence the + 1. The icon is centred in the height: 40 high gives y
        // = (40 - 24) / 2 = 8.
        if (const FrameId icon = FrameGetChild(m_frameId, (i32)entry.equipSlot + 1))
            FrameSetPosition(icon, {EntryX(entry), (m_height - CR_DOWNLOAD_ICON_SIZE) / 2});
    }

    void OnSlotWaiting(u32 equipSlot) {
        // Must come before the table lookup below, which uses the slot as its index.
        if (equipSlot >= DOWNLOAD_EQUIP_SLOTS) {
            LogMsg(2, "Character creation: download of equipment slot %u, which does not exist; ignored", equipSlot);
            return;
        }
        // Slots without an icon get no entry, so they do not bring up the label either. A repeated
        // message for a waiting slot changes nothing.
        if (s_slotIcon[equipSlot] == DOWNLOAD_NO_ICON || Find(equipSlot) >= 0)
            return;
        // Tested before the entry is added, so that the label fades in for the first waiting slot
        // and not again for later ones.
        if (!m_entries.Count())
            FadeText(0, 1);
        // An icon still fading out from an earlier wait makes way.
        if (const FrameId old = FrameGetChild(m_frameId, (i32)equipSlot + 1))
            FrameDestroy(old);
        DownloadEntry entry = {equipSlot, 0, 0, 0};
        ArrayAdd(m_entries, entry);
        CtlImageListImage image = {s_icons, s_slotIcon[equipSlot]};
        if (const FrameId icon =
                FrameCreate(m_frameId, 0, (i32)equipSlot + 1, CtlImageListProc, s_icons ? &image : nullptr, nullptr)) {
            FrameSetSize(icon, {CR_DOWNLOAD_ICON_SIZE, CR_DOWNLOAD_ICON_SIZE});
            FrameFade(icon, 0, 1, CR_DOWNLOAD_FADE_SECONDS, 0);
        }
        // Gives the new entry its target. The others keep their start and progress, so a slide
        // under way goes on.
        Retarget(false);
        DownloadEntry &added = m_entries[m_entries.Count() - 1];
        // Puts the new icon straight into its place; with the start left at 0 it would slide in
        // across the label.
        added.startX = added.targetX;
        Place(added);
    }

    void OnSlotReady(u32 equipSlot) {
        const i32 at = Find(equipSlot);
        // Also covers slots that have no icon or do not exist, since neither kind gets an entry.
        if (at < 0)
            return;
        // Fades from the present opacity because the icon may still be fading in. The flag
        // destroys the frame at the end of the fade.
        if (const FrameId icon = FrameGetChild(m_frameId, (i32)equipSlot + 1))
            FrameFade(icon, FrameGetOpacity(icon), 0, CR_DOWNLOAD_FADE_SECONDS, FRAME_FADE_DESTROY);
        // The order must survive, as the index decides the place. When the second of three entries
        // leaves, the third moves from index 2 to 1 and its target drops by 28.
        ArrayRemoveOrdered(m_entries, (u32)at);
        Retarget(true);
        // Tested after the removal, so the label fades out when the last entry has gone.
        if (!m_entries.Count())
            FadeText(1, 0);
    }

    void Animate(float seconds) {
        for (u32 i = 0; i < m_entries.Count(); ++i) {
            DownloadEntry &entry = m_entries[i];
            // Progress grows by the elapsed seconds, so a slide takes one second. The cap keeps an
            // icon from passing its target: 0.95 + 0.1 becomes 1.
            entry.progress = entry.progress + seconds >= 1 ? 1 : entry.progress + seconds;
            Place(entry);
        }
    }

    void Layout(const FrameMsgLayout &layout) {
        // Stored before the icons are placed, because Place reads it. Until the first layout it is
        // 0 and an icon gets y = -12, which the loop below then corrects.
        m_height = layout.clientHeight;
        if (const FrameId text = FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_TEXT)) {
            MathVec2 size = {0, 0};
            FrameMeasureUnconstrained(&size, text);
            FrameSetRect(text, {0, (m_height - size.y) / 2}, size);
        }
        for (u32 i = 0; i < m_entries.Count(); ++i)
            Place(m_entries[i]);
    }

    CArray<DownloadEntry> m_entries;
    float m_height = 0;
    static HFrameImageList s_icons;
};

HFrameImageList CrDownload::s_icons;

} // namespace

int CrAdvertProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->styles |= ADVERT_STYLES;
        break;
    case FRAME_MSG_CREATE: {
        // The message holds the create parameter, which in turn points to the chapter index, hence
        // the double indirection. The index is read during creation and the pointer is not kept.
        const u32 *chapter = *(const u32 *const *)msg;
        if (!chapter)
            AssertFail("createParam", __FILE__, __LINE__);
        AdvertCreate(hdr.frameId, *chapter);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.childCode == CR_ADVERT_CHILD_OK && notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
            FrameDestroy(hdr.frameId);
            // Returns without the base call at the end, since the frame this message belongs to
            // has just been destroyed.
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int CrCameraHelpProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        const FrameId frame = hdr.frameId;
        if (const FrameId text = FrameCreate(frame, CAMERA_HELP_TEXT_FLAGS, CR_CAMERA_HELP_CHILD_TEXT, CtlTextProc,
                                             (void *)TextEncodeId(CAMERA_HELP_TEXT), u"TxtHelp")) {
            CtlTextSetColor(text, &UICTL_COLOR_TEXT);
            FrameSetTextStyle(text, CAMERA_HELP_TEXT_STYLE);
        }
        if (const FrameId image = FrameCreate(frame, 0, CR_CAMERA_HELP_CHILD_IMAGE, CtlImgProc, nullptr, u"ImgHelp")) {
            if (HGrMaterial material = CtlTextMlFileIdMaterial(CAMERA_HELP_PICTURE_FILE)) {
                CtlImgSetImage(image, material, {1, 1}, {0, 0},
                               {CAMERA_HELP_PICTURE_WIDTH, CAMERA_HELP_PICTURE_HEIGHT});
                HandleRelease(material);
            }
        }
        FrameSubclass(frame, UiCtlPanelProc, 0);
        FrameSetForm(frame, u"CharCreate-CameraHelp");
    }
    // Reached for the create message too, so the base procedure runs after the children have been
    // made.
    return FrameCallBaseProc(hdr, msg, out);
}

int CrDownloadProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrDownload>(hdr, msg, out);
}
