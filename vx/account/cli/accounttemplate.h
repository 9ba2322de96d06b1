// Skill and equipment templates as files in the user data folder: one file
// per template, "Templates/Skills" or "Templates/Equipment" + the template's
// name + ".txt", holding the template's code (accounttemplatecode.h) as
// 8-bit characters and nothing else.
//
// The store, a member of the account client's context, scans a type's folder
// on demand and gives every folder and every template a numeric id (0 names
// nothing; freed ids are given out again, the last freed first). A
// template's data is read from its file the first time it is asked for and
// then held. A name may place a template in sub-folders with '\'; names
// that differ only in ASCII case are one template, written under the name
// the store first knew it by.
//
// Every change is told to the interface by a UI message whose value is
// passed in the payload's place. Failures come back as an error code and a
// result of 0; nothing is logged. Ids that name no record are programming
// errors.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/account/cli/accounttemplatecode.h"

constexpr u32 ACCOUNT_TEMPLATE_TYPE_SKILL = 0;
constexpr u32 ACCOUNT_TEMPLATE_TYPE_EQUIP = 1;
constexpr u32 ACCOUNT_TEMPLATE_TYPES = 2;
constexpr u32 ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
constexpr u32 ACCOUNT_TEMPLATE_STORES = 1;

// Paths and names are built in buffers of this many characters.
constexpr u32 ACCOUNT_TEMPLATE_PATH_CHARS = 260;

// Scan states of a type.
enum : u32 {
    ACCOUNT_TEMPLATE_NOT_SCANNED = 0,
    ACCOUNT_TEMPLATE_SCANNING = 1,
    ACCOUNT_TEMPLATE_READY = 2,
};

enum : u32 {
    UI_MSG_TEMPLATE_ADDED = 0x10000002,   // value: the template id, saved under a new name
    UI_MSG_TEMPLATE_REMOVED = 0x10000003, // value: the template id
    UI_MSG_TEMPLATE_SCANNED = 0x10000004, // value: the type
    UI_MSG_TEMPLATE_CHANGED = 0x10000005, // value: the template id, saved again
};

struct AccountTemplateDir {
    u32 id;
    char16_t *path; // below the type folder, parts separated by '\'
    u32 type;
};

struct AccountTemplateRecord {
    u32 id;
    char16_t *name; // below the type folder, without ".txt"
    u32 store;
    u32 type;
    // The held data of the record's type; loaded when its first word is
    // nonzero.
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
};

struct AccountTemplateStore {
    u32 m_state[ACCOUNT_TEMPLATE_TYPES];
    // Records by id (null: free), and the freed ids, the last freed on top.
    CArray<AccountTemplateDir *> m_dirs;
    CArray<u32> m_freeDirIds;
    CArray<AccountTemplateRecord *> m_templates;
    CArray<u32> m_freeTemplateIds;
};

// The account context's set-up and tear-down of its store: both forget
// every record (0x10000003 for each template).
void AccountTemplateStoreInit(AccountTemplateStore *store);
void AccountTemplateStoreDestroy(AccountTemplateStore *store);

// The name rule: leading characters up to blank and leading dots go, and of
// the rest every control character and every one of . * : / < > | " ?;
// trailing blanks go. Writes at most `destChars` - 1 characters; 1 when
// the result is not empty.
u32 AccountTemplateNormalizeName(char16_t *dest, const char16_t *source, u32 destChars);

void AccountCliTemplateLoad(u32 type);
u32 AccountCliTemplateIsReady(u32 type);
void AccountCliTemplateUnload(u32 type);

// Walks: from the id after *id (0 starts) to the next folder or local
// template of the type whose path contains `filterPath` with no '\' after
// it; 1 with its id, or 0 with *id 0 past the last.
u32 AccountCliTemplateNextDir(u32 type, const char16_t *filterPath, u32 *dirId);
u32 AccountCliTemplateNextInDir(u32 type, const char16_t *filterPath, u32 *templateId);
const char16_t *AccountCliTemplateGetDirName(u32 dirId);
// The type's folder (user data folder + type folder); `unused` is 0.
void AccountCliTemplateGetDirPath(u32 type, u32 unused, char16_t *path);

// The name after its last '\'.
const char16_t *AccountCliGetTemplateName(u32 templateId);
u32 AccountCliTemplateGetStore(u32 templateId);
u32 AccountCliTemplateGetType(u32 templateId);

// The template's data, read from its file the first time: 1, or 0 with a
// zeroed record and error 2 (no file) or 0 (no valid code).
u32 AccountCliTemplateGetSkillData(u32 templateId, AccountTemplateDataSkill *data, u32 *error);
u32 AccountCliTemplateGetEquipData(u32 templateId, AccountTemplateDataEquip *data, u32 *error);

// Saves under a name, overwriting: 1, or 0 with error 1 (no name left after
// the rule, or a path that does not fit) or 2 (the file could not be
// written; an old file stays as it was).
u32 AccountCliTemplateSaveSkill(u32 store, const char16_t *name, const AccountTemplateDataSkill &data, u32 *error);
u32 AccountCliTemplateSaveEquip(u32 store, const char16_t *name, const AccountTemplateDataEquip &data, u32 *error);
// Deletes the file and the record: 1, or 0 with error 2 and the record kept.
u32 AccountCliTemplateDelete(u32 templateId, u32 *error);
// Saves the template's data under the new name (never over an existing
// file), then deletes the old one. Error 3 when done.
void AccountCliTemplateRename(u32 templateId, const char16_t *newName, u32 *error);
