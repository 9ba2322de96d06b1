// Who may open the developer dialogs, and the view's commands that do.
#include "vx/ui/dialog/dlgdev.h"

#include "engine/frame/frame.h"
#include "engine/frame/frameform.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/controls/uictldlg.h"

namespace {

#ifdef VX_DEVELOPER_BUILD
// Opens and closes two developer dialogs as children of a view, each under a fixed control code,
// so a child lookup tells whether one is already open. Opening needs a developer build or
// game-master rights, and a refusal returns 0.
constexpr bool DEVELOPER_BUILD = true;
#else
constexpr bool DEVELOPER_BUILD = false;
#endif

constexpr u32 SOUND_STYLES = 0x20;
constexpr u32 SOUND_DIALOG_CLASS = UICTLDLG_CLASS_CLOSE | UICTLDLG_CLASS_TITLE;
static_assert(SOUND_DIALOG_CLASS == 0x41);

} // namespace

bool DlgDevAllowed() {
    return DEVELOPER_BUILD || MissionCliIsGameMaster();
}

FrameId DlgDevToggleSound(FrameId view) {
    // Looked up before the rights are checked, so an open dialog can be closed even after the
    // player has lost them.
    if (const FrameId open = FrameGetChild(view, DLG_DEV_VIEW_SOUND)) {
        FrameDestroy(open);
        return 0;
    }
    if (!DlgDevAllowed())
        return 0;
    const FrameId dialog = FrameCreate(view, SOUND_STYLES, DLG_DEV_VIEW_SOUND, DlgDevSoundProc, nullptr, nullptr);
    if (!dialog)
        return 0;
    FrameSubclass(dialog, UiCtlDlgProc, SOUND_DIALOG_CLASS);
    // Reached only with a new dialog in place.
    FrameSetForm(view, u"GmView-Dialog");
    return dialog;
}

FrameId DlgDevOpenText(FrameId view) {
    if (const FrameId open = FrameGetChild(view, DLG_DEV_VIEW_TEXT))
        return open;
    if (!DlgDevAllowed())
        return 0;
    const FrameId dialog = FrameCreate(view, 0, DLG_DEV_VIEW_TEXT, DlgDevTextProc, nullptr, u"DevText");
    if (dialog)
        FrameSetForm(view, u"GmView-Dialog");
    return dialog;
}
