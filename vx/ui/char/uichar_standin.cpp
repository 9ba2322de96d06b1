// Stand-in of the character-select page (see uichar_standin.h).
#include "vx/ui/char/uichar_standin.h"

#include <cstring>

#include "base/rtl/str.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"
#include "vx/ui/uistandin.h"

namespace {

constexpr u32 TIMER_SLOTS = 1;

void AddSlots(FrameId page) {
    for (u32 i = 0;; ++i) {
        GcCharacterInfo info;
        if (!GcGetCharacterInfoByIndex(i, &info))
            break;
        // The entry and the record it points to live on this stack, so the parent has to take what
        // it needs, its own reference to the model included, while the notification runs. The
        // reference made here is dropped right after.
        UiPregameCharacterEntry entry = {&info, UiChModel::Create()};
        FrameNotifyParent(page, 7, (unsigned_ptr)&entry, 0);
        entry.model->Release();
    }
}

void PlayNamed(FrameId page, const char16_t *name) {
    GcCharacterInfo info;
    for (u32 i = 0; name && GcGetCharacterInfoByIndex(i, &info); ++i)
        if (!StrCmp(info.characterName, name, GC_CHARACTER_NAME_CHARS)) {
            UiCharSelectStandinChoose(page, i);
            return;
        }
}

} // namespace

int UiCharSelectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId page = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetTimer(page, TIMER_SLOTS, 0);
        break;
    case FRAME_MSG_TIMER: {
        const u32 code = ((const FrameMsgTimer *)msg)->code;
        // Killed on its first tick, so the slots are added once.
        FrameKillTimer(page, code);
        if (code == TIMER_SLOTS)
            AddSlots(page);
        break;
    }
    case UI_CHAR_SELECT_MSG_PLAY:
        PlayNamed(page, (const char16_t *)msg);
        break;
    case UI_CHAR_SELECT_MSG_QUERY_HIGHLIGHT:
        if (out)
            *(i32 *)out = -1;
        break;
    default:
        break;
    }
    return UiStandinPagePanelProc(hdr, msg, out, "UiCharSelect");
}

u32 UiCharSelectStandinChoose(FrameId page, u32 index) {
    GcCharacterInfo info;
    if (!GcGetCharacterInfoByIndex(index, &info))
        return 0;
    UiGameCharacter character = {};
    memcpy(character.key, info.characterId, 16);
    memcpy(character.name, info.characterName, sizeof(character.name));
    character.summaryBytes = info.summaryBytes;
    memcpy(character.summary, info.summary, sizeof(character.summary));
    character.friendStatus = 1;
    FrameNotifyParent(page, 14, (unsigned_ptr)&character, 0);
    return 1;
}

void UiCharSelectStandinCreateAt(FrameId page, u32 slot) {
    FrameNotifyParent(page, 8, slot, 0);
}
