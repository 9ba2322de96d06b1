// The install manifest: what one installation made, so that uninstalling
// removes exactly that and nothing that was there before. It lists every
// folder the installation created and every file it wrote, or claimed for
// the program (a file the program makes beside itself later, claimed only
// when no such file existed at installation). It lives beside the program as
// "<program>.manifest", UTF-8 lines of a kind letter, a tab and a full path,
// and is replaced whole (written aside, flushed, renamed over), so a crash
// leaves the previous manifest or the new one, never a mixture.
#pragma once

#include "base/os/win32/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"

enum : u32 {
    IN_MANIFEST_FILE = 'F',
    IN_MANIFEST_FOLDER = 'D',
};

constexpr char16_t IN_MANIFEST_EXT[] = u".manifest";
// Largest manifest file read; a larger one is not ours.
constexpr u32 IN_MANIFEST_MAX_BYTES = 1u << 20;

struct InManifestEntry {
    u32 kind;
    char16_t *path; // full path, allocated
    bool added;     // recorded in this run, not read from the file
};

struct InManifest {
    char16_t path[PATH_MAX_CHARS]; // the manifest file, empty when none
    CArray<InManifestEntry> entries;
    // Set while uninstalling: every recorded entry is the installation's to
    // remove. Otherwise only what this run recorded is (a failed run undoes
    // its own work and nothing of an earlier installation).
    bool uninstalling;
};

// Fills a zeroed record: names the manifest of the program file and reads
// what it holds (nothing when it does not exist or cannot be read).
void InManifestLoad(InManifest *manifest, const char16_t *programPath);
// Adds the entries of a manifest file's terminated text (changed in
// place), as read from the file: lines that are not entries are skipped.
void InManifestParse(InManifest *manifest, char *text);
// Frees the entries.
void InManifestDestroy(InManifest *manifest);

// Records a path once; a path that a manifest line cannot hold (a line
// break in it) is not recorded, and so is never removed.
void InManifestAdd(InManifest *manifest, u32 kind, const char16_t *path);
bool InManifestHas(const InManifest *manifest, u32 kind, const char16_t *path);
// Whether the entry is recorded and, unless uninstalling, recorded in this run.
bool InManifestOwns(const InManifest *manifest, u32 kind, const char16_t *path);

// Writes the manifest file; false when it could not be written whole (the
// previous one then stays).
bool InManifestSave(const InManifest *manifest);

// Sets `text` to the manifest file's text for the entries (not terminated).
void InManifestFormat(const InManifest *manifest, CArray<char> *text);

// The last sweep of an uninstallation: deletes every recorded file that is
// still there and the manifest itself, then removes each recorded folder
// that is empty, the deepest first; forgets the entries.
void InManifestRemoveAll(InManifest *manifest);
