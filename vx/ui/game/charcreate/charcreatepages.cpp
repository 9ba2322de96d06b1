// The pages of the character creation frame (see charcreatepages.h).
#include "vx/ui/game/charcreate/charcreatepages.h"

#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/frame/framelife.h"
#include "vx/ui/game/charcreate/charcreateappearance.h"
#include "vx/ui/game/charcreate/charcreatebodyscale.h"
#include "vx/ui/game/charcreate/charcreatechapter.h"
#include "vx/ui/game/charcreate/charcreatedoll.h"
#include "vx/ui/game/charcreate/charcreateitemcolor.h"
#include "vx/ui/game/charcreate/charcreatename.h"
#include "vx/ui/game/charcreate/charcreatepanels.h"
#include "vx/ui/game/charcreate/charcreateprofession.h"
#include "vx/ui/game/charcreate/charcreatesex.h"
#include "vx/ui/game/charcreate/charcreatestate.h"

namespace {

// Maps a page's control code to its frame name and procedure through one table, so the name lookup
// and the creation of a page work from the same row. Both functions check the code against the
// table's size before indexing it.
struct PageRow {
    const char16_t *name;
    FrameProc proc;
};
// The index is the control code, so the rows must stay in the order of the CR_PAGE_ values: row 6
// has to be the name page, for example. Swapped rows would still compile and would create the
// wrong page.
const PageRow s_pages[CR_PAGES] = {
    {u"Appearance", CrAppearancePageProc}, {u"BodyScale", CrBodyScaleProc}, {u"CameraHelp", CrCameraHelpProc},
    {u"Chapter", CrChapterPageProc},       {u"Doll", CrDollProc},           {u"ItemColor", CrItemColorPageProc},
    {u"Name", CrNamePageProc},             {u"Profession", CrProfessionPageProc},
    {u"Sex", CrSexPageProc},               {u"State", CrStateBarProc},
};

} // namespace

const char16_t *CrPageName(i32 code) {
    return code >= 0 && code < (i32)CR_PAGES ? s_pages[code].name : nullptr;
}

FrameId CrPageCreate(FrameId frame, i32 code, CrContext *context) {
    if (!(code >= 0 && code < (i32)CR_PAGES)) {
        LogMsg(2, "Character creation: child %d is no page", code);
        return 0;
    }
    return FrameCreate(frame, 0, code, s_pages[code].proc, context, s_pages[code].name);
}
