// The steps of an installation. Each step applies itself and reverts itself
// and carries a scope: machine-wide, per-user or neutral (part of every
// installation), optionally optional. Installing walks the list applying
// steps (ininstall.h); uninstalling reverts the same list.
//
// What a step creates on disk is recorded in the install manifest
// (inmanifest.h), and a step reverts only what the manifest says the
// installation made: while installing, what this run made; while
// uninstalling, everything recorded. A file or folder that was there before
// the installation is never removed.
#pragma once

#include <new>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/install/inmanifest.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "platform/win32/registry.h"

// Scope bits of a step.
enum : u32 {
    IN_SCOPE_MACHINE = 0x1,
    IN_SCOPE_USER = 0x2,
    IN_SCOPE_OPTIONAL = 0x4, // its failure does not stop the installation
    IN_SCOPE_NOTIFY = 0x8,   // tell the shell about the link's folder
    IN_SCOPE_WHERE = IN_SCOPE_MACHINE | IN_SCOPE_USER,
};

class InInstallAction {
public:
    InInstallAction(u32 scope, InManifest *manifest) : m_scope(scope), m_manifest(manifest) {}
    virtual ~InInstallAction() {}
    InInstallAction(const InInstallAction &) = delete;
    InInstallAction &operator=(const InInstallAction &) = delete;

    // 1 on success.
    virtual u32 Apply() = 0;
    virtual void Revert() = 0;

    u32 m_scope;
    CLink m_link;
    bool m_applied = false; // set by the walk

protected:
    // Whether the manifest says the installation made this entry (a step
    // without a manifest owns nothing on disk).
    bool Owns(u32 kind, const char16_t *path) const;
    void Record(u32 kind, const char16_t *path);
    // After writing `path`: records it when it is new, forgets it when the
    // write failed; the step's result.
    u32 Written(char16_t *path, bool existed, bool written);

    InManifest *m_manifest;
};

typedef CListDecl<InInstallAction, &InInstallAction::m_link> InInstallList;

// Makes a step with the heap and appends it to the list.
template <class T, class... Args>
T *InInstallActionAdd(InInstallList *list, Args... args) {
    T *action = new (MEM_ALLOC(sizeof(T), 0)) T(args...);
    list->ListAddTail(action);
    return action;
}
// Unlinks and frees the step.
void InInstallActionDestroy(InInstallAction *action);

// A file written anew with the bytes (kept by the caller, not copied).
class InInstallFileAction : public InInstallAction {
public:
    InInstallFileAction(u32 scope, InManifest *manifest, const char16_t *path, const void *bytes,
                        u32 size);
    u32 Apply() override;
    void Revert() override;

protected:
    char16_t m_path[PATH_MAX_CHARS];
    const void *m_bytes;
    u32 m_size;
};

// The program file: written whole beside its name and renamed over it with
// mode 0755, only its owner may write it (OsPatch). Without bytes, the
// running program's own file is copied.
class InInstallProgramFileAction : public InInstallFileAction {
public:
    using InInstallFileAction::InInstallFileAction;
    u32 Apply() override;
};

// A shell link (a desktop entry that starts the target).
class InInstallShortcutAction : public InInstallAction {
public:
    InInstallShortcutAction(u32 scope, InManifest *manifest, const char16_t *path,
                            const char16_t *name, const char16_t *target,
                            const char16_t *arguments);
    u32 Apply() override;
    void Revert() override;

private:
    char16_t m_path[PATH_MAX_CHARS];
    char16_t m_name[PATH_MAX_NAME];
    char16_t m_target[PATH_MAX_CHARS];
    char16_t m_arguments[PATH_MAX_CHARS];
};

// An Internet shortcut to a narrow (UTF-8) address.
class InInstallUrlAction : public InInstallAction {
public:
    InInstallUrlAction(u32 scope, InManifest *manifest, const char16_t *path,
                       const char16_t *name, const char *url);
    u32 Apply() override;
    void Revert() override;

private:
    char16_t m_path[PATH_MAX_CHARS];
    char16_t m_name[PATH_MAX_NAME];
    char m_url[1024];
};

// A folder made with every missing parent. Reverting removes the levels the
// installation made, each only when empty; the keeping variant leaves them
// for the manifest's last sweep.
class InInstallFolderAction : public InInstallAction {
public:
    InInstallFolderAction(u32 scope, InManifest *manifest, const char16_t *path, bool keep);
    u32 Apply() override;
    void Revert() override;

private:
    char16_t m_path[PATH_MAX_CHARS];
    bool m_keep;
};

// A file that the program makes beside itself later (its data archive, its
// update image). Applying claims it for the installation when no such file
// exists yet; reverting deletes it only when claimed.
class InInstallCleanAction : public InInstallAction {
public:
    InInstallCleanAction(u32 scope, InManifest *manifest, const char16_t *path);
    u32 Apply() override;
    void Revert() override;

private:
    char16_t m_path[PATH_MAX_CHARS];
};

// A registry key, with a string value when a value name is given. Machine-wide
// keys (HKEY_LOCAL_MACHINE) need administrator rights, which here means a
// writable install prefix (InInstallHasMachineRights). Reverting deletes the
// value set in this run, then the key when it has no sub-keys: always while
// uninstalling, else only a key this run created.
class InInstallRegValueAction : public InInstallAction {
public:
    InInstallRegValueAction(u32 scope, InManifest *manifest, HKEY root, const char16_t *key,
                            const char16_t *valueName, const char16_t *data);
    u32 Apply() override;
    void Revert() override;

protected:
    InInstallRegValueAction(u32 scope, InManifest *manifest, HKEY root, const char16_t *key,
                            const char16_t *valueName);
    // Sets the value in the open key; true on success.
    virtual bool SetValue(HKEY key);

    HKEY m_root;
    char16_t m_key[PATH_MAX_CHARS];
    char16_t m_valueName[PATH_MAX_NAME];
    char16_t m_data[PATH_MAX_CHARS];
    bool m_valueSet = false;
    bool m_keyCreated = false;
};

// The same with a 32-bit value.
class InInstallRegDwordAction : public InInstallRegValueAction {
public:
    InInstallRegDwordAction(u32 scope, InManifest *manifest, HKEY root, const char16_t *key,
                            const char16_t *valueName, u32 data);

protected:
    bool SetValue(HKEY key) override;

private:
    u32 m_dword;
};

// Registration with a game or media-centre shell. There is none on this
// platform: applying and reverting only log that they were skipped.
class InInstallGameExplorerAction : public InInstallAction {
public:
    InInstallGameExplorerAction(u32 scope, const char *what, const char16_t *guidText,
                                const char16_t *programPath);
    u32 Apply() override;
    void Revert() override;

private:
    const char *m_what;
    char16_t m_guid[40];
    char16_t m_programPath[PATH_MAX_CHARS];
};
