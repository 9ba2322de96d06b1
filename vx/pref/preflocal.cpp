// The local profile: the local rows by name in section "Prefs" of a text
// profile kept as an archive file. Flags are 0 or 1, enums their index in
// the row's value list, values the client value, strings the text.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/profile.h"
#include "vx/pref/prefint.h"

namespace {

// Moves the local preference rows between memory and a text profile in the archive. Loading and
// saving walk the same four row tables and take a row only when its location is local and it has a
// name, since the name is its key in the section. Loading offers each row's current value as the
// fallback and stores through the setters that mark nothing dirty, so reading the file does not
// itself ask for a write. Saving starts from an empty profile and fills it from the public
// getters.
const char16_t SECTION[] = u"Prefs";

} // namespace

void PrefLoadLocal() {
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(PREF_LOCAL_FILE_ID, path);
    HProfile profile = ProfileCreate();
    // If the file cannot be added, no setter runs and the rows keep the values they had before the
    // call.
    if (ProfileAddFile(profile, path)) {
        for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
            const PrefFlagInfo &info = s_flagInfo[pref];
            if (info.location == PREF_LOCATION_LOCAL && info.name)
                PrefSetFlagInternal(pref, ProfileGetUnsigned(profile, SECTION, info.name, PrefGetFlag(pref), 0));
        }
        for (u32 pref = 0; pref < PREF_ENUMS; ++pref) {
            const PrefEnumInfo &info = s_enumInfo[pref];
            if (info.location == PREF_LOCATION_LOCAL && info.name) {
                // An index beyond the row's list becomes its first entry.
                PrefSetEnumIndexInternal(pref,
                                         ProfileGetUnsigned(profile, SECTION, info.name, PrefGetEnumIndex(pref), 0));
            }
        }
        for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
            const PrefValueInfo &info = s_valueInfo[pref];
            if (info.location == PREF_LOCATION_LOCAL && info.name)
                PrefSetValueStored(pref, ProfileGetUnsigned(profile, SECTION, info.name, PrefGetValue(pref), 0));
        }
        // The name test matters as much as the location: a row without a name has no key to look
        // up.
        for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
            const PrefStringInfo &info = s_stringInfo[pref];
            if (info.location == PREF_LOCATION_LOCAL && info.name)
                PrefSetStringInternal(pref, ProfileGetString(profile, SECTION, info.name, PrefGetString(pref), 0));
        }
    }
    // Reached whether or not the file was read, so the handle from ProfileCreate is released on
    // both paths.
    HandleRelease(profile);
}

// Writes every named local row, including those still at their default, so the result does not
// depend on what an earlier file held.
void PrefSaveLocal() {
    HProfile profile = ProfileCreate();
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo &info = s_flagInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL && info.name)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetFlag(pref) ? 1 : 0, 0);
    }
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo &info = s_enumInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL && info.name)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetEnumIndex(pref), 0);
    }
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo &info = s_valueInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL && info.name)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetValue(pref), 0);
    }
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo &info = s_stringInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL && info.name)
            ProfileSetString(profile, SECTION, info.name, PrefGetString(pref), 0);
    }
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(PREF_LOCAL_FILE_ID, path);
    // A failed write is only logged. The caller gets no result, and the values in memory stay as
    // they are.
    if (!ProfileSave(profile, path))
        LogMsg(2, "Failed to write preferences file to archive.");
    HandleRelease(profile);
}
