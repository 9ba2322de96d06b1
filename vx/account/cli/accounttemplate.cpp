// The template store: folder and template records by id, the scan of a
// type's folder, and the files behind the templates.
#include "vx/account/cli/accounttemplate.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/services/bitio.h"
#include "engine/frame/framedispatch.h"
#include "vx/account/cli/accountcli.h"

#include <cstdint>
#include <cstring>

namespace {

const char16_t *const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates\\Skills", u"Templates\\Equipment"};
const char16_t s_extension[] = u".txt";
// Counts the characters of s_extension without its terminator. TemplatePath uses it for the length
// check and RelativeName for cutting the extension off, so the two constants must change together.
constexpr u32 EXTENSION_CHARS = 4;

// Only the first characters of a file can belong to its code; a longer file
// is read no further.
constexpr u32 TEMPLATE_FILE_CHARS = 256;

AccountTemplateStore *Store() {
    return &AccountCliGetContext()->templates;
}

// The value travels in the pointer argument itself, so a receiver must read the parameter as a
// number and never follow it.
void Broadcast(u32 msgId, u32 value) {
    FrameBroadcast(msgId, (void *)(uintptr_t)value, nullptr);
}

// The count includes the terminator: "ab" takes 3 characters, 6 bytes. The caller owns the block;
// TemplateDestroy and DirDestroy free it with the record it belongs to.
char16_t *OwnedCopy(const char16_t *text) {
    const u32 chars = StrLen(text) + 1;
    char16_t *copy = (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0);
    memcpy(copy, text, chars * sizeof(char16_t));
    return copy;
}

// Ids: a freed id is given out again before the table grows; entry 0 stays
// empty.
template <class T>
u32 IdTake(CArray<T *> *table, CArray<u32> *freeIds, T *record) {
    // The null entry pushed first makes 1 the lowest id given out, which leaves 0 free to mean "no
    // record". The two Next walks rely on that for their start and their end.
    if (!table->Count())
        ArrayAdd(*table, (T *)nullptr);
    u32 id;
    if (freeIds->Count()) {
        // The id freed last is reused first. With ids 1 to 3 in use, freeing 2 makes the next
        // record 2, and only the one after it gets 4.
        id = freeIds->Top();
        ArrayTruncate(*freeIds, freeIds->Count() - 1);
        (*table)[id] = record;
    } else {
        id = ArrayAdd(*table, record);
    }
    return id;
}

template <class T>
void IdFree(CArray<T *> *table, CArray<u32> *freeIds, u32 id) {
    (*table)[id] = nullptr;
    // The table keeps its length and the slot becomes a hole, so loops over the table can free
    // entries as they go but must skip nulls. An id may be freed only while its record is live;
    // freed twice, it would be handed to two records.
    ArrayAdd(*freeIds, id);
}

// Refuses 0, an id past the table and a freed id. An id that was freed and given out again passes
// and names the new record, so ids should not be held across a removal.
template <class T>
bool IdValid(const CArray<T *> &table, u32 id) {
    return id && id < table.Count() && table[id];
}

AccountTemplateRecord *TemplateGet(u32 templateId) {
    AccountTemplateStore *store = Store();
    if (!IdValid(store->m_templates, templateId))
        AssertFail("m_templateIdManager.Validate(templateId)", __FILE__, __LINE__);
    return store->m_templates[templateId];
}

// Compares the whole relative name, folder parts included and case ignored. Stored names have been
// through AccountTemplateNormalizeName, so the name passed in must be cleaned the same way to
// match.
AccountTemplateRecord *TemplateFind(AccountTemplateStore *store, const char16_t *name, u32 storeId, u32 type) {
    for (AccountTemplateRecord *record : store->m_templates) {
        if (record && record->store == storeId && record->type == type && !StrCmpI(record->name, name))
            return record;
    }
    return nullptr;
}

AccountTemplateDir *DirFind(AccountTemplateStore *store, const char16_t *path, u32 type) {
    for (AccountTemplateDir *dir : store->m_dirs) {
        if (dir && dir->type == type && !StrCmpI(dir->path, path))
            return dir;
    }
    return nullptr;
}

// The record starts zeroed, which DataLoaded reads as "not loaded", so a scanned template costs no
// file access until its data is asked for. Nothing is broadcast here: the callers announce the
// record once its data is in, or once for a whole scan.
AccountTemplateRecord *TemplateCreate(AccountTemplateStore *store, const char16_t *name, u32 type) {
    AccountTemplateRecord *record = (AccountTemplateRecord *)MEM_ALLOC(sizeof(AccountTemplateRecord), MEM_FLAG_ZERO);
    record->name = OwnedCopy(name);
    record->store = ACCOUNT_TEMPLATE_STORE_LOCAL;
    record->type = type;
    record->id = IdTake(&store->m_templates, &store->m_freeTemplateIds, record);
    return record;
}

void TemplateDestroy(AccountTemplateStore *store, AccountTemplateRecord *record) {
    // The id is kept aside because the record is freed before the broadcast. By the time receivers
    // hear of the removal the id no longer validates, so they can drop what they hold under it but
    // cannot look up its name.
    const u32 id = record->id;
    IdFree(&store->m_templates, &store->m_freeTemplateIds, id);
    MEM_FREE(record->name);
    MEM_FREE(record);
    Broadcast(UI_MSG_TEMPLATE_REMOVED, id);
}

void DirDestroy(AccountTemplateStore *store, AccountTemplateDir *dir) {
    IdFree(&store->m_dirs, &store->m_freeDirIds, dir->id);
    MEM_FREE(dir->path);
    MEM_FREE(dir);
}

// The user data folder + the type's folder; false when it does not fit.
bool TypeFolder(u32 type, char16_t *path) {
    ASSERT(type < arrsize(s_directory));
    InInstallGetUserDataPath(path, ACCOUNT_TEMPLATE_PATH_CHARS);
    // The check counts the folder, a separator, the type's folder and the terminator. A user data
    // folder of 20 characters with "Templates\Skills" (16) needs 20 + 1 + 16 + 1 = 38. The
    // separator is counted even when the folder already ends in one.
    const u32 length = StrLen(path);
    // Without a user data folder there is nowhere to keep templates.
    if (!length || length + 1 + StrLen(s_directory[type]) + 1 > ACCOUNT_TEMPLATE_PATH_CHARS)
        return false;
    if (length && path[length - 1] != u'\\' && path[length - 1] != u'/')
        StrCat(path, u"\\", ACCOUNT_TEMPLATE_PATH_CHARS);
    StrCat(path, s_directory[type], ACCOUNT_TEMPLATE_PATH_CHARS);
    return true;
}

// The file of a template name; false when the whole path does not fit.
bool TemplatePath(u32 type, const char16_t *name, char16_t *path) {
    if (!TypeFolder(type, path))
        return false;
    // Counts separator, name, extension and terminator: a folder of 37 characters and the name
    // "a\b" need 37 + 1 + 3 + 4 + 1 = 46. On false, path may already hold the type folder and is
    // not to be used.
    if (StrLen(path) + 1 + StrLen(name) + EXTENSION_CHARS + 1 > ACCOUNT_TEMPLATE_PATH_CHARS)
        return false;
    StrCat(path, u"\\", ACCOUNT_TEMPLATE_PATH_CHARS);
    StrCat(path, name, ACCOUNT_TEMPLATE_PATH_CHARS);
    StrCat(path, s_extension, ACCOUNT_TEMPLATE_PATH_CHARS);
    return true;
}

// The code bytes of a template file; false when it cannot be opened.
bool TemplateFileRead(const AccountTemplateRecord &record, CArray<u8> *bytes) {
    char16_t path[ACCOUNT_TEMPLATE_PATH_CHARS];
    if (!TemplatePath(record.type, record.name, path))
        return false;
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
    if (!file)
        return false;
    u32 size = 0;
    bool corrupt = false;
    // The text is decoded while the lock is held, and the file is unlocked and closed on the
    // corrupt path too. A true result speaks for the file only; whether the bytes form a template
    // is settled by the readers in DataEnsure.
    const void *data = FileLock(file, &size, &corrupt);
    if (!corrupt)
        AccountTemplateTextToBits(bytes, (const char *)data, size < TEMPLATE_FILE_CHARS ? size : TEMPLATE_FILE_CHARS);
    FileUnlock(file, data);
    FileClose(file);
    return !corrupt;
}

// Writes the code of `bytes` to the template file of `name`. The file
// layer replaces a file whole, so a write that fails leaves the old file
// as it was; a new file that could not be written is removed again.
bool TemplateFileWrite(u32 type, const char16_t *name, const CArray<u8> &bytes, bool overwrite) {
    char16_t path[ACCOUNT_TEMPLATE_PATH_CHARS];
    if (!TemplatePath(type, name, path))
        return false;
    // A template name may contain '\', so the folders it names may have to be created before the
    // file can be opened.
    if (PathCreateDirectory(path, PATH_CREATE_ALL | PATH_CREATE_FILE_FOLDER) != PATH_CREATE_OK)
        return false;
    // Asked before the file is opened for writing, since opening may create it. The answer serves
    // twice: it refuses an unwanted overwrite, and it keeps the cleanup below from deleting a file
    // that was there before.
    const bool existed = FileExistsByPath(path) != 0;
    if (existed && !overwrite)
        return false;
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    // Each text character carries 6 bits, rounded up: 10 bytes are 80 bits and need (80 + 5) / 6 =
    // 14 characters. The strict comparison leaves room for the terminator.
    ASSERT((bytes.Count() * 8 + 5) / 6 < ACCOUNT_TEMPLATE_CODE_CHARS);
    AccountTemplateBitsToText(text, bytes);
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_SET_SIZE, nullptr);
    if (!file)
        return false;
    const bool written = FileWrite(file, text, (u32)strlen(text));
    FileClose(file);
    // The file is closed first, then removed, and only when this call made it.
    if (!written && !existed)
        FileDeleteByPath(path);
    return written;
}

// The relative path of a found entry below the type folder with '\'
// between its parts, cleaned by the name rule; false when nothing is left.
bool RelativeName(const char16_t *found, u32 folderChars, bool stripExtension, char16_t *name) {
    // folderChars counts the type folder and the separator after it, so the copy starts at the
    // first character below the folder. With the extension cut, "a/b.txt" becomes "a\b".
    char16_t relative[ACCOUNT_TEMPLATE_PATH_CHARS];
    StrCopy(relative, found + folderChars, ACCOUNT_TEMPLATE_PATH_CHARS);
    for (char16_t *p = relative; *p; ++p) {
        if (*p == u'/')
            *p = u'\\';
    }
    // The extension has to go before the name is cleaned: the cleaning drops every '.', and
    // "b.txt" would come out as "btxt".
    if (stripExtension) {
        const u32 length = StrLen(relative);
        if (length >= EXTENSION_CHARS)
            relative[length - EXTENSION_CHARS] = 0;
    }
    return AccountTemplateNormalizeName(name, relative, ACCOUNT_TEMPLATE_PATH_CHARS) != 0;
}

// Held data of the record's type: loaded when its first word is nonzero.
bool DataLoaded(const AccountTemplateRecord &record) {
    // A template whose first word really is zero never counts as loaded, so each request for its
    // data goes back to the file.
    return record.type == ACCOUNT_TEMPLATE_TYPE_SKILL ? record.skill.profPrimary != 0 : record.equip.count != 0;
}

// Reads the record's file into its held data when not yet loaded; the
// error output as the data operations give it.
bool DataEnsure(AccountTemplateRecord *record, u32 *error) {
    // Data once loaded is not compared with the file again. A change made on disk shows only after
    // AccountCliTemplateUnload and a new AccountCliTemplateLoad have replaced the record.
    if (DataLoaded(*record))
        return true;
    CArray<u8> bytes;
    if (!TemplateFileRead(*record, &bytes)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    CBitReader reader;
    reader.Attach(bytes);
    u32 read;
    if (record->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        read = AccountTemplateReadSkill(&record->skill, &reader);
        if (read) {
            // A skill that is not allowed becomes an empty slot in the held copy. The file keeps
            // it until the template is written again by a save or a rename.
            for (u32 &skill : record->skill.skill) {
                if (!AccountTemplateSkillAllowed(skill))
                    skill = 0;
            }
        }
    } else {
        read = AccountTemplateReadEquip(&record->equip, &reader);
    }
    if (!read) {
        // A reader that fails may have filled part of the data. Zeroing it keeps DataLoaded false,
        // so half-read data is never handed out and the next request tries the file again.
        memset(&record->skill, 0, sizeof(record->skill));
        memset(&record->equip, 0, sizeof(record->equip));
        *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
        return false;
    }
    return true;
}

// The save of both types, with the record's data already encoded.
u32 Save(u32 storeId, u32 type, const char16_t *name, const AccountTemplateDataSkill *skill,
         const AccountTemplateDataEquip *equip, bool overwrite, u32 *error) {
    // Exactly one of skill and equip is given, and it must match type. The order is name,
    // encoding, file, record, broadcast: a failure at any step before the record leaves the store
    // as it was.
    ASSERT(error);
    ASSERT(storeId < ACCOUNT_TEMPLATE_STORES);
    ASSERT(name);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    char16_t cleaned[ACCOUNT_TEMPLATE_PATH_CHARS];
    char16_t path[ACCOUNT_TEMPLATE_PATH_CHARS];
    // Tested on its own so that a missing or overlong user data folder is reported as a file
    // error. What fails in the check after it is then the name's own fault; path is filled again
    // there.
    if (!TypeFolder(type, path)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return 0;
    }
    // A name whose file would not fit a path is refused, not cut.
    if (!AccountTemplateNormalizeName(cleaned, name, ACCOUNT_TEMPLATE_PATH_CHARS) ||
        !TemplatePath(type, cleaned, path)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return 0;
    }
    CArray<u8> bytes;
    CBitWriter writer;
    writer.Attach(&bytes);
    if (skill)
        AccountTemplateWriteSkill(*skill, &writer);
    else
        AccountTemplateWriteEquip(*equip, &writer);
    // Must come before bytes is used, so that the last bits written are in the array.
    writer.Flush();

    AccountTemplateStore *store = Store();
    AccountTemplateRecord *record = TemplateFind(store, cleaned, storeId, type);
    // Names that differ only in case are one template: its file keeps the
    // name it has.
    if (!TemplateFileWrite(type, record ? record->name : cleaned, bytes, overwrite)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return 0;
    }
    // Remembered before a record is created, because it picks between the changed and the added
    // message at the end.
    const bool known = record != nullptr;
    if (!record)
        record = TemplateCreate(store, cleaned, type);
    if (skill)
        record->skill = *skill;
    else
        record->equip = *equip;
    // Sent last, so a receiver that asks for the template's data at once gets what was just saved.
    Broadcast(known ? UI_MSG_TEMPLATE_CHANGED : UI_MSG_TEMPLATE_ADDED, record->id);
    return 1;
}

// Deletes the record's file, then the record.
u32 Delete(AccountTemplateRecord *record, u32 *error) {
    if (!(record->type < arrsize(s_directory)))
        AssertFail("record->type < arrsize(s_directory)", __FILE__, __LINE__);
    // The file goes first: if it cannot be deleted the record stays, and store and disk still
    // agree. After success the record is freed and the caller's pointer is dead.
    char16_t path[ACCOUNT_TEMPLATE_PATH_CHARS];
    if (!TemplatePath(record->type, record->name, path) || !FileDeleteByPath(path)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return 0;
    }
    TemplateDestroy(Store(), record);
    return 1;
}

// The first occurrence of the filter with no '\' after it.
bool FilterMatches(const char16_t *path, const char16_t *filterPath) {
    // An empty filter starts at the path itself and so picks the top level: "b" matches, "a\b"
    // does not. The filter "a\" picks "a\b" but not "a\b\c", which lies one folder deeper.
    const char16_t *at = *filterPath ? StrStr(path, filterPath) : path;
    if (!at)
        return false;
    return !StrChr(at + StrLen(filterPath), u'\\');
}

void Reset(AccountTemplateStore *store) {
    for (AccountTemplateDir *dir : store->m_dirs) {
        if (dir)
            DirDestroy(store, dir);
    }
    // TemplateDestroy broadcasts, so this loop goes by index and reads the count anew in each
    // round instead of holding iterators across the calls.
    for (u32 id = 0; id < store->m_templates.Count(); ++id) {
        if (AccountTemplateRecord *record = store->m_templates[id])
            TemplateDestroy(store, record);
    }
    for (u32 &state : store->m_state)
        state = ACCOUNT_TEMPLATE_NOT_SCANNED;
}

} // namespace

// Reset walks the tables, so the store's arrays must be constructed before this is called.
void AccountTemplateStoreInit(AccountTemplateStore *store) {
    ASSERT(store);
    Reset(store);
}

void AccountTemplateStoreDestroy(AccountTemplateStore *store) {
    ASSERT(store);
    // The tables hold the pointers to the records, so the records are freed before the arrays. The
    // free id lists have to be emptied along with their tables: an id left over would point past
    // the end of an empty table.
    Reset(store);
    ArrayClear(store->m_dirs);
    ArrayClear(store->m_freeDirIds);
    ArrayClear(store->m_templates);
    ArrayClear(store->m_freeTemplateIds);
}

// Gives 1 when something is left and 0 with an empty dest otherwise. '\' is kept as the folder
// separator, while '.' is dropped everywhere, so no ".." part can remain: "  a.b*c  " becomes
// "abc", and "..\a" becomes "\a".
u32 AccountTemplateNormalizeName(char16_t *dest, const char16_t *source, u32 destChars) {
    ASSERT(destChars);
    ASSERT(dest);
    ASSERT(source);
    while (*source && *source <= 32)
        ++source;
    while (*source == u'.')
        ++source;
    u32 length = 0;
    // One character is kept back for the terminator, so a longer name is cut at destChars - 1. For
    // template names this still ends in a refusal, because a name that long cannot pass the length
    // check in TemplatePath.
    for (; *source && length + 1 < destChars; ++source) {
        const char16_t ch = *source;
        if (ch < 32 || StrChr(u".*:/<>|\"?", ch))
            continue;
        dest[length++] = ch;
    }
    while (length && dest[length - 1] <= 32)
        --length;
    dest[length] = 0;
    return length ? 1 : 0;
}

void AccountCliTemplateLoad(u32 type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    AccountTemplateStore *store = Store();
    // A type that is ready or being scanned is left alone, and no second scanned message is sent.
    // To read the folder again, AccountCliTemplateUnload must come first.
    if (store->m_state[type] != ACCOUNT_TEMPLATE_NOT_SCANNED)
        return;
    store->m_state[type] = ACCOUNT_TEMPLATE_SCANNING;
    char16_t folder[ACCOUNT_TEMPLATE_PATH_CHARS];
    char16_t pattern[ACCOUNT_TEMPLATE_PATH_CHARS];
    // The 7 covers "\*", ".txt" and the terminator, the longest pattern built below. When the
    // folder is unavailable or too long the scan finds nothing, but the type still becomes ready,
    // so nobody waits for it forever.
    if (TypeFolder(type, folder) && StrLen(folder) + 7 < ACCOUNT_TEMPLATE_PATH_CHARS) {
        // The extra 1 is the separator between the folder and the entry, which RelativeName skips
        // along with the folder.
        const u32 folderChars = StrLen(folder) + 1;
        CArray<PathFindRecord> found;
        StrCopy(pattern, folder, ACCOUNT_TEMPLATE_PATH_CHARS);
        StrCat(pattern, u"\\*", ACCOUNT_TEMPLATE_PATH_CHARS);
        PathFindFiles(&found, pattern, PATH_FIND_DIRECTORY | PATH_FIND_RECURSE);
        char16_t name[ACCOUNT_TEMPLATE_PATH_CHARS];
        for (const PathFindRecord &entry : found) {
            if (!RelativeName(entry.path, folderChars, false, name) || DirFind(store, name, type))
                continue;
            AccountTemplateDir *dir = (AccountTemplateDir *)MEM_ALLOC(sizeof(AccountTemplateDir), MEM_FLAG_ZERO);
            dir->path = OwnedCopy(name);
            dir->type = type;
            dir->id = IdTake(&store->m_dirs, &store->m_freeDirIds, dir);
        }
        // The results and the pattern are both reused: "folder\*" grows into "folder\*.txt" for
        // the second search.
        ArrayClear(found);
        StrCat(pattern, s_extension, ACCOUNT_TEMPLATE_PATH_CHARS);
        PathFindFiles(&found, pattern, PATH_FIND_FILE | PATH_FIND_RECURSE);
        for (const PathFindRecord &entry : found) {
            if (!RelativeName(entry.path, folderChars, true, name))
                continue;
            // A template saved before the scan is also met here. Its spelling is the same, so it
            // is passed over without a log line and keeps its id and data.
            if (AccountTemplateRecord *known = TemplateFind(store, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type)) {
                // One template to the store, two files to the disk: the
                // first one found stands for the name.
                if (StrCmp(known->name, name))
                    LogMsg(2, u"AccountCliTemplateLoad (%s): Same name as %s; left out", name, known->name);
                continue;
            }
            TemplateCreate(store, name, type);
        }
    }
    // Set before the broadcast, so a receiver that asks AccountCliTemplateIsReady gets 1. One
    // message covers the whole scan; the templates found are not announced singly.
    store->m_state[type] = ACCOUNT_TEMPLATE_READY;
    Broadcast(UI_MSG_TEMPLATE_SCANNED, type);
}

u32 AccountCliTemplateIsReady(u32 type) {
    AccountTemplateStore *store = Store();
    if (!(type < arrsize(store->m_state)))
        AssertFail("type < arrsize(m_state)", __FILE__, __LINE__);
    return store->m_state[type] == ACCOUNT_TEMPLATE_READY ? 1 : 0;
}

// Each template removed is broadcast, folders are not. Ids do not survive a reload: after 1, 2 and
// 3 are freed in that order, the first template found again gets 3.
void AccountCliTemplateUnload(u32 type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    AccountTemplateStore *store = Store();
    for (AccountTemplateDir *dir : store->m_dirs) {
        if (dir && dir->type == type)
            DirDestroy(store, dir);
    }
    for (u32 id = 0; id < store->m_templates.Count(); ++id) {
        AccountTemplateRecord *record = store->m_templates[id];
        if (record && record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL)
            TemplateDestroy(store, record);
    }
    // Changed only after the removals, so a load asked for by a receiver of those messages still
    // sees the type as ready and does nothing.
    store->m_state[type] = ACCOUNT_TEMPLATE_NOT_SCANNED;
}

// Start with *dirId at 0 and pass each result back in; the walk ends with 0 in both the id and the
// return value. With 1 and 3 in use and 2 freed, it gives 1, then 3, then 0. The order is that of
// the ids, not of the names.
u32 AccountCliTemplateNextDir(u32 type, const char16_t *filterPath, u32 *dirId) {
    ASSERT(dirId);
    ASSERT(filterPath);
    AccountTemplateStore *store = Store();
    if (!(!*dirId || IdValid(store->m_dirs, *dirId)))
        AssertFail("!*dirId || m_templateDirIdManager.Validate(*dirId)", __FILE__, __LINE__);
    for (u32 id = *dirId + 1; id < store->m_dirs.Count(); ++id) {
        const AccountTemplateDir *dir = store->m_dirs[id];
        if (!dir || dir->type != type || !FilterMatches(dir->path, filterPath))
            continue;
        *dirId = id;
        return 1;
    }
    *dirId = 0;
    return 0;
}

u32 AccountCliTemplateNextInDir(u32 type, const char16_t *filterPath, u32 *templateId) {
    ASSERT(templateId);
    ASSERT(filterPath);
    AccountTemplateStore *store = Store();
    // The id passed in must still be live. Whoever deletes templates during a walk has to fetch
    // the next id before deleting the current one.
    if (!(!*templateId || IdValid(store->m_templates, *templateId)))
        AssertFail("!*templateId || m_templateIdManager.Validate(*templateId)", __FILE__, __LINE__);
    for (u32 id = *templateId + 1; id < store->m_templates.Count(); ++id) {
        const AccountTemplateRecord *record = store->m_templates[id];
        if (!record || record->type != type || record->store != ACCOUNT_TEMPLATE_STORE_LOCAL ||
            !FilterMatches(record->name, filterPath))
            continue;
        *templateId = id;
        return 1;
    }
    *templateId = 0;
    return 0;
}

// Gives the path below the type folder, not just its last part. The string belongs to the store
// and lasts until the folder record is destroyed by an unload or a reset.
const char16_t *AccountCliTemplateGetDirName(u32 dirId) {
    AccountTemplateStore *store = Store();
    if (!IdValid(store->m_dirs, dirId))
        AssertFail("m_templateDirIdManager.Validate(dirId)", __FILE__, __LINE__);
    return store->m_dirs[dirId]->path;
}

// path must hold ACCOUNT_TEMPLATE_PATH_CHARS characters. TypeFolder can fail with part of a path
// already written, so the result is emptied and the caller tests for an empty string.
void AccountCliTemplateGetDirPath(u32 type, u32, char16_t *path) {
    ASSERT(path);
    if (!TypeFolder(type, path))
        path[0] = 0;
}

const char16_t *AccountCliGetTemplateName(u32 templateId) {
    const char16_t *name = TemplateGet(templateId)->name;
    // Only the part after the last '\' is returned: "b" for "a\b". The pointer leads into the
    // record's own name and dies with the record, so a caller who keeps it must copy it.
    const char16_t *last = StrChrR(name, u'\\');
    return last ? last + 1 : name;
}

u32 AccountCliTemplateGetStore(u32 templateId) {
    return TemplateGet(templateId)->store;
}

u32 AccountCliTemplateGetType(u32 templateId) {
    return TemplateGet(templateId)->type;
}

u32 AccountCliTemplateGetSkillData(u32 templateId, AccountTemplateDataSkill *data, u32 *error) {
    ASSERT(data);
    ASSERT(error);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    // Cleared up front, so a caller who ignores a failure sees an empty template rather than old
    // contents. Unlike in the save and delete calls, error may not be null here.
    memset(data, 0, sizeof(*data));
    AccountTemplateRecord *record = TemplateGet(templateId);
    if (!(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type))
        AssertFail("ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type", __FILE__, __LINE__);
    if (!(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store))
        AssertFail("ACCOUNT_TEMPLATE_STORE_LOCAL == record->store", __FILE__, __LINE__);
    if (!DataEnsure(record, error))
        return 0;
    *data = record->skill;
    return 1;
}

u32 AccountCliTemplateGetEquipData(u32 templateId, AccountTemplateDataEquip *data, u32 *error) {
    ASSERT(data);
    ASSERT(error);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    memset(data, 0, sizeof(*data));
    AccountTemplateRecord *record = TemplateGet(templateId);
    if (!(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP))
        AssertFail("recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP", __FILE__, __LINE__);
    if (!(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store))
        AssertFail("ACCOUNT_TEMPLATE_STORE_LOCAL == record->store", __FILE__, __LINE__);
    if (!DataEnsure(record, error))
        return 0;
    *data = record->equip;
    return 1;
}

// error may be null; Save needs a place to write, so a local one stands in. An existing template
// of that name is overwritten.
u32 AccountCliTemplateSaveSkill(u32 store, const char16_t *name, const AccountTemplateDataSkill &data, u32 *error) {
    u32 ignored;
    return Save(store, ACCOUNT_TEMPLATE_TYPE_SKILL, name, &data, nullptr, true, error ? error : &ignored);
}

u32 AccountCliTemplateSaveEquip(u32 store, const char16_t *name, const AccountTemplateDataEquip &data, u32 *error) {
    u32 ignored;
    return Save(store, ACCOUNT_TEMPLATE_TYPE_EQUIP, name, nullptr, &data, true, error ? error : &ignored);
}

u32 AccountCliTemplateDelete(u32 templateId, u32 *error) {
    u32 ignored;
    if (!error)
        error = &ignored;
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    return Delete(TemplateGet(templateId), error);
}

// newName replaces the whole relative name, folder parts included, so renaming "a\b" to "c" moves
// the template to the top level. The outcome is reported only through error.
void AccountCliTemplateRename(u32 templateId, const char16_t *newName, u32 *error) {
    ASSERT(newName);
    ASSERT(templateId);
    u32 ignored;
    if (!error)
        error = &ignored;
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    AccountTemplateRecord *record = TemplateGet(templateId);
    // The data goes over from the old file: a template never read is read
    // now, and one that cannot be read stays where it is.
    if (!DataEnsure(record, error))
        return;
    char16_t cleaned[ACCOUNT_TEMPLATE_PATH_CHARS];
    if (AccountTemplateNormalizeName(cleaned, newName, ACCOUNT_TEMPLATE_PATH_CHARS) &&
        !StrCmpI(cleaned, record->name) && StrCmp(cleaned, record->name)) {
        // Only the case changes: the store would take the new name for the
        // old template, so the file is written anew and the record follows.
        char16_t path[ACCOUNT_TEMPLATE_PATH_CHARS];
        CArray<u8> bytes;
        CBitWriter writer;
        writer.Attach(&bytes);
        if (record->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
            AccountTemplateWriteSkill(record->skill, &writer);
        else
            AccountTemplateWriteEquip(record->equip, &writer);
        writer.Flush();
        if (!TemplatePath(record->type, cleaned, path)) {
            *error = ACCOUNT_TEMPLATE_ERROR_NAME;
            return;
        }
        if (!TemplateFileWrite(record->type, cleaned, bytes, false)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return;
        }
        // Delete frees the record, so type and data are copied first. The name pointer in this
        // copy is dead after the delete and must not be used.
        const AccountTemplateRecord held = *record;
        if (!Delete(record, error)) {
            FileDeleteByPath(path);
            return;
        }
        // Delete has just put the old id on top of the free list, so unless something takes it
        // during the removed message, the renamed template gets the same id back.
        AccountTemplateRecord *renamed = TemplateCreate(Store(), cleaned, held.type);
        renamed->skill = held.skill;
        renamed->equip = held.equip;
        // Sent after both data members are filled in, for the same reason as in Save.
        Broadcast(UI_MSG_TEMPLATE_ADDED, renamed->id);
        return;
    }
    const AccountTemplateDataSkill skill = record->skill;
    const AccountTemplateDataEquip equip = record->equip;
    const u32 type = record->type;
    // Overwriting is off, so a file already standing under the new name gives a file error and the
    // old template is kept.
    Save(record->store, type, newName, type == ACCOUNT_TEMPLATE_TYPE_SKILL ? &skill : nullptr,
         type == ACCOUNT_TEMPLATE_TYPE_SKILL ? nullptr : &equip, false, error);
    if (*error != ACCOUNT_TEMPLATE_ERROR_NONE)
        return;
    // The old template goes only once the new one is written. If its file cannot be deleted, both
    // templates remain and error says so. The record is looked up again by id, since Save has
    // broadcast in between.
    Delete(TemplateGet(templateId), error);
}
