// The item client's file table: the archive files that items need, queued
// with the download front end once each, and the items that wait to hear
// that theirs are downloaded.
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/prop.h"
#include "engine/frame/framedispatch.h"
#include "vx/composite/compositedata.h"
#include "vx/download/dlfront.h"
#include "vx/item/itemcli.h"

using ItemClient::CFileTable;

// Files already in the table are skipped, and so is an id listed twice in fileIds, since its first
// pass has entered it. When nothing new was added the call ends early and the item is not put on
// the waiting list.
void CFileTable::Add(u32 itemId, u32 count, const u32 *fileIds) {
    bool added = false;
    for (u32 i = 0; i < count; ++i) {
        if (Find(fileIds[i]))
            continue;
        FileDef *def = (FileDef *)m_pool.PoolAlloc(sizeof(FileDef), "ItemClient::CFileTable::FileDef");
        new (def) FileDef();
        def->fileId = fileIds[i];
        def->ready = 0;
        m_hash.HashAdd(def, HashDword(def->fileId));
        added = true;
    }
    if (!added)
        return;
    // The whole list is requested, known files included, as soon as one of them is new.
    DownloadRequestFiles(count, fileIds, DOWNLOAD_FLAG_NO_DEPENDENCIES | DOWNLOAD_FLAG_HIGH_PRIORITY);
    if (!notifyEnabled)
        return;
    ArrayAdd(m_itemsWaiting, itemId);
    // The flag goes up before the call: OnDownloadsDone may run inside it and lower the flag,
    // which must then stay down.
    if (!m_callbackRegistered) {
        m_callbackRegistered = 1;
        // Runs at once when nothing is outstanding any more.
        DownloadCallWhenDone(OnDownloadsDone, 0);
    }
}

void CFileTable::RequestComposite(u32 fileId) {
    ArrayClear(m_scratch);
    CompositeGetManifestFiles(1, &fileId, &m_scratch);
    if (m_scratch.Count())
        DownloadRequestFiles(m_scratch.Count(), m_scratch.begin(), DOWNLOAD_FLAG_HIGH_PRIORITY);
}

u32 CFileTable::OnDownloadsDone() {
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    if (!context)
        return 0;
    CFileTable &table = context->fileTable;
    // Lowered before the broadcasts so that an Add made by a listener can register the callback
    // anew.
    table.m_callbackRegistered = 0;
    if (table.notifyEnabled) {
        for (u32 i = 0; i < table.m_itemsWaiting.Count(); ++i) {
            u32 words[1] = {table.m_itemsWaiting[i]};
            FrameBroadcast(UI_MSG_ITEM_FILES_READY, words, nullptr);
        }
    }
    for (FileDef *def = table.m_hash.Head(); def; def = table.m_hash.Next(def))
        def->ready = 1;
    ArrayClear(table.m_itemsWaiting);
    return 0;
}

void CFileTable::Clear() {
    // The loop ends because destroying a FileDef also unlinks it from m_hash, so that Head moves
    // on.
    while (FileDef *def = m_hash.Head()) {
        def->~FileDef();
        m_pool.PoolFree(def);
    }
    notifyEnabled = 0;
    if (m_callbackRegistered)
        DownloadRemoveCallback(OnDownloadsDone);
    m_callbackRegistered = 0;
    ArrayClear(m_itemsWaiting);
}
