// The doll of character creation (see charcreatedoll.h).
#include "vx/ui/game/charcreate/charcreatedoll.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grtex.h"
#include "engine/model/model.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "vx/download/dlfront.h"
#include "vx/item/itemcli.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatepanels.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"

namespace {

// Dresses the character model in what the creation context holds and keeps the two in step.
// Broadcasts from the context lead to SendAppearance or ShowSlots; a slot to be shown goes through
// ShowSlot, which checks the item's files, and PutItem, which applies the rules of the screen
// state and tells the model frame. A slot whose files are still missing is noted in m_downloading
// and tried again from the animation tick. The opened files sit in one cache shared by the dolls,
// released with the last doll or when the class is unregistered.
constexpr u32 ALL_SLOTS = (1u << EQUIPMENT_SLOTS) - 1;
constexpr u32 CREATION_SLOT_HEAD = 0;
// Highlights of the pre-game frame: its creation slot, or no slot.
constexpr u32 HIGHLIGHT_CREATION = 1, HIGHLIGHT_NONE = (u32)-1;

// One data file an item needs: opened by id once and kept open, ready when
// its read has completed.
struct DollFile {
    CHashLink hashLink;
    u32 fileId;
    HFile file;
    u32 ready;
};
CHash<DollFile> *s_files = nullptr;
// Dolls alive; the file cache goes with the last.
u32 s_dolls = 0;

// Finds the cache entry of a file or makes one, creating the table on first use. The download is
// requested only when the entry is made, so asking again on each tick for a missing file costs a
// lookup and no further request. The entry stays owned by the cache; ReleaseFiles deletes it.
DollFile *FileEntry(u32 fileId) {
    if (!s_files)
        s_files = new CHash<DollFile>(&DollFile::hashLink);
    if (DollFile *entry = s_files->HashFindDword(fileId, &DollFile::fileId))
        return entry;
    DollFile *entry = new DollFile;
    entry->fileId = fileId;
    entry->file = nullptr;
    entry->ready = 0;
    s_files->HashAdd(entry, HashDword(fileId));
    DownloadRequestFiles(1, &fileId, 0);
    return entry;
}

// Takes a file as far as it will go in one call: entry and download request, open, then the check
// that the read is done. A failed open leaves the handle null, so the next call tries again. Once
// ready is 1 the file is not asked about any more.
bool FileReady(u32 fileId) {
    DollFile *entry = FileEntry(fileId);
    if (entry->ready)
        return true;
    if (!entry->file) {
        u32 error = 0;
        entry->file = FileOpenById(fileId, FILE_OPEN_READ, &error);
        if (!entry->file)
            return false;
    }
    entry->ready = FileIsReady(entry->file) ? 1 : 0;
    return entry->ready != 0;
}

// Reached both from the last doll's OnDestroy and from the class being unregistered, so a second
// call has to find s_files null and return. An entry is unlinked before it is deleted, which keeps
// the table from holding a freed node.
void ReleaseFiles() {
    if (!s_files)
        return;
    while (DollFile *entry = (DollFile *)s_files->m_fullList.Head()) {
        entry->hashLink.Unlink();
        if (entry->file)
            FileClose(entry->file);
        delete entry;
    }
    delete s_files;
    s_files = nullptr;
}

// Every data file of the item: its composite's files for a composite item,
// else its one file.
bool ItemFilesReady(u32 itemId) {
    // The data is read straight away, so the item must be known to the item client; ShowSlot
    // validates it before asking.
    const ItemData *data = ItemCliGetData(itemId);
    CArray<u32> files;
    if (data->fileId && CompositeIsItem(data->fileId))
        CompositeGetManifestFiles(1, &data->fileId, &files);
    else if (data->fileId)
        ArrayAdd(files, data->fileId);
    bool ready = true;
    // The loop goes on after a file that is not ready, so that the first call requests all the
    // files together; stopping early would fetch them one after another. An item without files
    // counts as ready.
    for (u32 i = 0; i < files.Count(); ++i)
        if (files[i] && !FileReady(files[i]))
            ready = false;
    return ready;
}

class CrDoll : public CtlInstance {
public:
    static void OnClassUnregister() { ReleaseFiles(); }

    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        ++s_dolls;
        // These three are the baseline for OnAppearance, which takes the model's items off only
        // when one of them differs.
        m_race = CrContextGetRace(m_context);
        m_profession = CrContextGetProfession(m_context);
        m_sex = CrContextGetSex(m_context);
        GrTextureSetImmediateModLimit(0);
        // The indicator has to exist before ShowSlots runs below, because ShowSlot looks it up to
        // report the slots that must wait.
        FrameCreate(m_frameId, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadProc, nullptr, u"Download");
        const u32 heard[] = {CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED,   CR_MSG_SEX_CHANGED_2,
                             CR_MSG_SLOT_ITEM_CHANGED,  CR_MSG_FLAGS_CHANGED, CR_MSG_STATE_CHANGED,
                             FRAME_MSG_ANIMATE};
        for (u32 msgId : heard)
            FrameSubscribe(m_frameId, msgId);
        SendAppearance();
        // PutItem reads m_headShown, so it is set before the slots are first shown.
        m_headShown = CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD) != 0;
        ShowSlots(ALL_SLOTS);
        FrameSetForm(m_frameId, u"CharCreate-Doll");
    }
    void OnDestroy() {
        GrTextureSetImmediateModLimit(GR_TEXTURE_MOD_BUDGET);
        if (!--s_dolls)
            ReleaseFiles();
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case FRAME_MSG_SHOW:
            SendModel(UI_PREGAME_MSG_HIGHLIGHT_CREATE,
                      (void *)(unsigned_ptr)(FrameMsgValue(msg) ? HIGHLIGHT_CREATION : HIGHLIGHT_NONE));
            break;
        case CR_MSG_APPEARANCE_CHANGED:
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_SEX_CHANGED_2:
            OnAppearance();
            break;
        case CR_MSG_SLOT_ITEM_CHANGED: {
            // A message without payload becomes slot 9, one past the last, and is dropped by the
            // range test.
            const u32 slot = msg ? *(const u32 *)msg : EQUIPMENT_SLOTS;
            if (slot < EQUIPMENT_SLOTS)
                ShowSlots(1u << slot);
            break;
        }
        case CR_MSG_FLAGS_CHANGED: {
            const bool headShown = CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD) != 0;
            // The message does not say which flag changed, so the head slot is redone only when
            // this flag differs from the last value seen.
            if (headShown != m_headShown) {
                m_headShown = headShown;
                ShowSlots(1u << CREATION_SLOT_HEAD);
            }
            break;
        }
        case CR_MSG_STATE_CHANGED:
            // PutItem decides by state whether weapons and head item are shown, so a new state
            // means going through the slots again.
            ShowSlots(ALL_SLOTS);
            break;
        case FRAME_MSG_ANIMATE:
            Animate(msg ? *(const float *)msg : 0);
            break;
        default:
            break;
        }
    }

    // Creation slots waiting for files, bit s for slot s. The download indicator is told equipment
    // slots instead; the two numberings must not be mixed.
    u32 m_downloading = 0;

private:
    // Without a model frame the message is dropped. Depending on the message, msg is a value cast
    // to a pointer or the address of a two-word array.
    void SendModel(u32 msgId, void *msg) {
        if (const FrameId model = CrContextGetModelFrame(m_context))
            FrameSendMessage(model, msgId, msg, nullptr);
    }

    // The pre-game frame keeps a character model's whole appearance word
    // as its profession.
    void SendAppearance() {
        SendModel(UI_PREGAME_MSG_SET_PROFESSION, (void *)(unsigned_ptr)CrContextGetAppearanceWord(m_context));
    }

    void OnAppearance() {
        const u32 race = CrContextGetRace(m_context), profession = CrContextGetProfession(m_context),
                  sex = CrContextGetSex(m_context);
        const bool changed = race != m_race || profession != m_profession || sex != m_sex;
        if (changed) {
            m_race = race;
            m_profession = profession;
            m_sex = sex;
            // The items on the model belong to the former character, and ShowSlot passes over busy
            // slots, which would otherwise go on showing them. The index counts equipment slots
            // here, not creation slots.
            for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
                u32 item[2] = {slot, 0};
                SendModel(UI_PREGAME_MSG_SET_ITEM, item);
            }
        }
        SendAppearance();
        if (changed)
            ShowSlots(ALL_SLOTS);
    }

    void Animate(float seconds) {
        u32 busy = 0;
        FrameBroadcast(UI_MSG_QUERY_CHAR_CREATE_BUSY, nullptr, &busy);
        // Only the waiting slots are tried again, and not while some frame answers that creation
        // is busy. The set is passed by value, so ShowSlot can clear bits in m_downloading while
        // the loop runs.
        if (!busy && m_downloading)
            ShowSlots(m_downloading);
        CompositeUpdatePending();
        // The model system advances once a frame: the pre-game frame
        // advances it on its own animation tick, so on it the doll leaves
        // that to it.
        const FrameId model = CrContextGetModelFrame(m_context);
        if (!model || !FrameHasClass(model, UiPregameProc))
            ModelSystemUpdate(seconds);
    }

    // Takes a set of creation slots: 1u << 4 = 0x10 shows slot 4 alone, and ALL_SLOTS, (1 << 9) -
    // 1 = 0x1FF, covers slots 0 to 8.
    void ShowSlots(u32 slots) {
        for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
            if (slots & (1u << slot))
                ShowSlot(slot);
    }

    void ShowSlot(u32 slot) {
        const u32 equipSlot = CrContextGetSlotEquipSlot(slot);
        if (CrContextIsSlotBusy(m_context, slot) || equipSlot == CR_EQUIP_SLOT_NONE)
            return;
        const u32 item = CrContextGetSlotItem(m_context, slot);
        const FrameId download = FrameGetChild(m_frameId, CR_DOLL_CHILD_DOWNLOAD);
        // The order of the tests matters, since ItemFilesReady needs a validated item. An unknown
        // item does not wait for files but goes on to PutItem, which makes the slot empty.
        if (item && ItemCliValidate(item) && !ItemFilesReady(item)) {
            PutItem(equipSlot, 0);
            m_downloading |= 1u << slot;
            if (download)
                FrameSendMessage(download, CR_DOWNLOAD_MSG_SLOT_WAITING, (void *)(unsigned_ptr)equipSlot, nullptr);
            return;
        }
        PutItem(equipSlot, item);
        if (item) {
            m_downloading &= ~(1u << slot);
            if (download)
                FrameSendMessage(download, CR_DOWNLOAD_MSG_SLOT_READY, (void *)(unsigned_ptr)equipSlot, nullptr);
        }
    }

    // Hidden items are sent as item 0 rather than skipped, so that the model takes off what it
    // wore before. For example, a valid head item 57 goes out as {4, 0} in CR_STATE_NAME, and as
    // {4, 57} in CR_STATE_BODY while the head is to be shown.
    void PutItem(u32 equipSlot, u32 item) {
        const u32 state = CrContextGetState(m_context);
        if (state != CR_STATE_BODY && (equipSlot == CR_DOLL_EQUIP_MAIN_HAND || equipSlot == CR_DOLL_EQUIP_OFF_HAND))
            item = 0;
        if (equipSlot == CR_DOLL_EQUIP_HEAD && !(state == CR_STATE_BODY && m_headShown))
            item = 0;
        if (item && !ItemCliValidate(item)) {
            LogMsg(2, "Invalid item id %u set on slot %u", item, equipSlot);
            item = 0;
        }
        u32 message[2] = {equipSlot, item};
        SendModel(UI_PREGAME_MSG_SET_ITEM, message);
    }

    // Borrowed from the creator of the frame; the doll does not destroy it, and it must outlive
    // the doll.
    CrContext *m_context = nullptr;
    u32 m_race = 0, m_profession = 0, m_sex = 0;
    bool m_headShown = false;
};

// The doll of a frame, for the tests: its object in the class slot.
struct DollQuery {
    u32 downloading;
};
constexpr u32 DOLL_MSG_QUERY = 90;

} // namespace

int CrDollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The query is answered only while the class slot holds an object; otherwise it takes the
    // normal dispatch below.
    if (hdr.msgId == DOLL_MSG_QUERY && hdr.param && *hdr.param) {
        ((DollQuery *)out)->downloading = static_cast<CrDoll *>(CtlInstance::Get(hdr))->m_downloading;
        return 0;
    }
    return CtlInstanceProc<CrDoll>(hdr, msg, out);
}

u32 ICrDollGetDownloading(FrameId doll) {
    // Starting from 0 gives an empty set when no doll fills in the answer.
    DollQuery query = {0};
    FrameSendMessage(doll, DOLL_MSG_QUERY, nullptr, &query);
    return query.downloading;
}

u32 ICrDollFileCacheCount() {
    u32 count = 0;
    // The table is made when the first file is asked for, so before that the count is 0.
    if (s_files)
        for (void *node = s_files->m_fullList.Head(); node; node = s_files->m_fullList.Next(node))
            ++count;
    return count;
}
