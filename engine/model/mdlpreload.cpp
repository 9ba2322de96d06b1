// The model preload cache (see mdlpreload.h).
#include "engine/model/mdlpreload.h"

#include "base/rtl/calltrace.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "engine/model/model.h"

namespace {

// Keeps one record per archive file id, found through a hash and ordered by last request.
// ModelPreload adds a record or refreshes one, and a record without a model also sits in the
// pending list. TryFinish turns a completed read into a model and takes the record off that list;
// it runs at each request and again from IMdlPreloadFrame, which then destroys the oldest finished
// records above the limit. A record owns its file and model, and Destroy gives both back.
struct PreloadRecord {
    u32 fileId;
    HFile file; // the loadable stream until the model is made
    CHashLink hashLink;
    CLink recencyLink; // least recently requested first
    HModel model;
    CLink pendingLink; // linked while the model is not made
};

struct PreloadState {
    CHash<PreloadRecord> hash{&PreloadRecord::hashLink};
    CListDecl<PreloadRecord, &PreloadRecord::recencyLink> recency;
    CListDecl<PreloadRecord, &PreloadRecord::pendingLink> pending;
    u32 count = 0;
};

PreloadState s_preload VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Makes the model once the stream's read is complete (or at once when the
// stream could not be opened: the model then is a placeholder).
void TryFinish(PreloadRecord *record) {
    if (record->model)
        return;
    if (record->file && !FileIsReady(record->file))
        return;
    // Reached with a finished read or with no file at all. The file stays open until ModelCreate
    // has returned.
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(record->fileId, name);
    const MathVec3 origin = {0, 0, 0};
    record->model = ModelCreate(name, &origin);
    record->pendingLink.Unlink();
    if (record->file)
        FileClose(record->file);
    record->file = nullptr;
}

void Destroy(PreloadRecord *record) {
    if (record->file)
        FileClose(record->file);
    if (record->model)
        HandleRelease(record->model);
    // The record must leave the hash and both lists before the delete, or they would keep links
    // into freed memory.
    record->hashLink.Unlink();
    record->recencyLink.Unlink();
    record->pendingLink.Unlink();
    --s_preload.count;
    delete record;
}

} // namespace

u32 ModelPreload(const char16_t *fileName) {
    const u32 fileId = ExtractArchiveFileId(fileName);
    if (!fileId)
        return 1;
    if (PreloadRecord *found = s_preload.hash.HashFindDword(fileId, &PreloadRecord::fileId)) {
        TryFinish(found);
        s_preload.recency.ListAddTail(found);
        return found->model != nullptr;
    }
    // No record is added here, so a later request for the same file checks again.
    if (ModelIsGeometryLoaded(fileName) || !FileExists(nullptr, fileId, MDL_STREAM_LOADABLE))
        return 1;
    PreloadRecord *record = new PreloadRecord;
    record->fileId = fileId;
    record->model = nullptr;
    u32 error = 0;
    record->file = FileOpenInArchive(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_READ, &error);
    ++s_preload.count;
    s_preload.hash.HashAdd(record, HashDword(fileId));
    s_preload.recency.ListAddTail(record);
    s_preload.pending.ListAddTail(record);
    TryFinish(record);
    return record->model != nullptr;
}

void IMdlPreloadFrame() {
    CallTraceNote("IMdlPreloadFrame");
    for (PreloadRecord *record = s_preload.pending.Head(); record;) {
        // Taken first because TryFinish may unlink the record from the pending list.
        PreloadRecord *next = s_preload.pending.Next(record);
        TryFinish(record);
        record = next;
    }
    PreloadRecord *record = s_preload.recency.Head();
    // Pending records are passed over, so the count can stay above MODEL_PRELOAD_KEEP until their
    // reads finish.
    while (s_preload.count > MODEL_PRELOAD_KEEP && record) {
        PreloadRecord *next = s_preload.recency.Next(record);
        if (record->model)
            Destroy(record);
        record = next;
    }
}

void IMdlPreloadDestroyAll() {
    // Ends because Destroy unlinks the head it is given.
    while (PreloadRecord *record = s_preload.recency.Head())
        Destroy(record);
}

u32 IMdlPreloadCount() {
    return s_preload.count;
}

bool IMdlPreloadHolds(u32 fileId, bool *pending) {
    const PreloadRecord *record = s_preload.hash.HashFindDword(fileId, &PreloadRecord::fileId);
    if (record && pending)
        *pending = record->model == nullptr;
    return record != nullptr;
}
