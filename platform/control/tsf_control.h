// Test controls of the stand-in text-services framework: they play the input
// processor. Each scripted action goes through the focused context's text
// store exactly as the framework would (lock requests, composition
// notifications to the store's owner sink, end-of-edit notifications) and
// the framework's own side records what the store tells it.
#pragma once

#include "platform/win32/msctf.h"

// Drops every framework object and script state (the thread manager goes
// away even if the program still holds it; only for tests).
void PlatformTsfReset();

// The text store of the top context of the focused document, null when the
// focused document is empty or nothing is focused. Not referenced.
ITextStoreACP *PlatformTsfFocusedStore();
// Whether the thread manager is active and the flags it was activated with.
bool PlatformTsfActive(DWORD *flags);

// Asks the focused store for a lock; when the store grants it (now or later)
// `proc` runs inside the framework's lock-granted call with the granted lock
// type and its result becomes that call's result. Grants are served in
// request order. E_UNEXPECTED without a focused store.
typedef HRESULT (*PlatformTsfLockProc)(ITextStoreACP *store, DWORD lockFlags, void *user);
HRESULT PlatformTsfRequestLock(DWORD lockFlags, PlatformTsfLockProc proc, void *user, HRESULT *session);
// The same for a given store, focused or not, whose sink is the framework's.
HRESULT PlatformTsfRequestLockOn(ITextStoreACP *store, DWORD lockFlags, PlatformTsfLockProc proc, void *user,
                                 HRESULT *session);

// What the store told the framework's sink of the focused context.
struct PlatformTsfSinkLog {
    uint32_t lockGrants;
    DWORD lastGrantFlags;
    uint32_t layoutChanges;
    uint32_t textChanges;
    uint32_t selectionChanges;
};
PlatformTsfSinkLog PlatformTsfSinkLogGet();

// Composition of the input processor in the focused context, each step in
// one synchronous read-write lock followed by the end-of-edit notification:
// the first update starts a composition at the selection; every update
// replaces the composition's text and puts the caret after it; the end
// leaves the text (commit) or removes it (cancel). The result is the lock
// request's, or the session's when that failed.
HRESULT PlatformTsfCompose(const WCHAR *text, uint32_t count);
HRESULT PlatformTsfCompositionEnd(bool commit);
bool PlatformTsfComposing();

// Sets a compartment of the thread manager (or the global one) to a 32-bit
// integer, which tells the compartment's sinks.
HRESULT PlatformTsfCompartmentSet(bool global, REFGUID guid, LONG value);
// Stores any value (to show how readers handle a wrong type).
HRESULT PlatformTsfCompartmentSetVariant(bool global, REFGUID guid, const VARIANT &value);

// Activates a profile: the current language becomes `langId` and every
// activation sink hears of it.
void PlatformTsfProfileActivate(DWORD profileType, WORD langId, REFGUID category, REFGUID profile);

// The keystroke manager's answer for key downs and ups (test and act).
void PlatformTsfKeysEatenSet(bool eaten);

// --- UI elements ---------------------------------------------------------------
// Elements are told to the UI element sinks of the thread manager; `show`
// receives the sink's answer (whether the input processor shows it itself).
// An element lives until its end.

DWORD PlatformTsfCandidateListBegin(REFGUID guid, BOOL *show);
// Replaces the list's candidates, selection (-1: the selection cannot be
// read), pages and current page, then tells the sinks of an update with
// `updatedFlags` (TF_CLUIE_*).
void PlatformTsfCandidateListUpdate(DWORD id, const WCHAR *const *strings, uint32_t count, int32_t selection,
                                    const uint32_t *pageStarts, uint32_t pageCount, uint32_t currentPage,
                                    DWORD updatedFlags);
// The list's page starts now (as the program may have set them); returns the
// page count.
uint32_t PlatformTsfCandidateListPages(DWORD id, uint32_t *pageStarts, uint32_t max);
// The selection last set through the list's behaviour (-1 none) and whether
// it was aborted.
int32_t PlatformTsfCandidateListChosen(DWORD id, bool *aborted);
DWORD PlatformTsfReadingBegin(BOOL *show);
void PlatformTsfReadingUpdate(DWORD id, const WCHAR *text, uint32_t errorIndex, bool vertical);
void PlatformTsfUiElementEnd(DWORD id);

// --- For the stand-in framework ----------------------------------------------

// The thread manager while one exists (not referenced).
ITfThreadMgr *PlatformTsfThreadMgr();
// The top context of the focused document, null when there is none (not
// referenced).
ITfContext *PlatformTsfFocusedContext();
// Tells the context's text-edit sinks that an edit ended.
void PlatformTsfEndEdit(ITfContext *context);
// Tells every profile activation sink.
void PlatformTsfProfileNotify(DWORD profileType, WORD langId, REFGUID category, REFGUID profile);
// The framework's sink of a context got a lock: runs the next waiting script
// step and returns its result.
HRESULT PlatformTsfLockGranted(ITextStoreACP *store, DWORD lockFlags);
PlatformTsfSinkLog *PlatformTsfSinkLogMut();
bool PlatformTsfKeysEaten();
// Adds an element and tells the UI element sinks; returns its id.
DWORD PlatformTsfUiBegin(ITfUIElement *element, BOOL *show);
void PlatformTsfUiUpdate(DWORD id);
// Tells the sinks and drops the element.
void PlatformTsfUiEnd(DWORD id);
// Drops the script state (waiting lock steps, composition, log).
void PlatformTsfScriptReset();
