// The character view's model, held items and linked models (see
// avcharmodel.h and avcharview.h).
#include "vx/agentview/avcharmodel.h"

#include "base/rtl/handle.h"
#include "base/rtl/pool.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avutil.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/composite/compositetexture.h"

void CCharView::BuildModel() {
    const u32 *record = CharCliGetClassData(m_charClass);
    const bool controlled = (m_viewFlags & CHAR_VIEW_CONTROLLED) != 0;
    const u32 resolution =
        controlled || AvMapGetKind() == AV_MAP_GAME ? COMPOSITE_RESOLUTION_FULL : COMPOSITE_RESOLUTION_HALF;
    const u32 createFlags = controlled ? (u32)COMPOSITE_CREATE_FULL_DETAIL : 0u;
    HModel model = nullptr;
    float scale = 1.0f;
    if (IsPlayer())
        m_composite = CompositePlayerCreate(createFlags, resolution, record[3], m_position, &model, &scale);
    else
        m_composite = CompositeCreateMonster(m_agentId, m_charClass, m_position, &model, &scale);
    CompositeUpdatePending();
    SetModel(model);
    HandleRelease(model);
    TakeAnimSet();
    if (controlled)
        CompositeSetCurrent(m_composite);
    if (!(scale > 0.05f && scale < 20.0f))
        AssertFail("scale > 0.05f && scale < 20.0f", __FILE__, __LINE__);
    SetScale(scale, false);
}

// Stubs until the bodies land.
void CCharView::RefreshModel() {}
void CCharView::SetTransformation(u32) {}
void CCharView::ClearTransformation() {}
void CCharView::CreatePortraitModel(HModel *model, HComposite *composite) {
    *model = nullptr;
    *composite = nullptr;
}
u32 CCharView::GetSlotMaterial(u32) {
    return 0;
}
void CCharView::SetHands(u32, u32) {}
void CCharView::SetHeldItem(u32, u32) {}
void CCharView::RemoveHeldItem(u32) {}
void CCharView::SetSlotItemBoth(u32, u32) {}
void CCharView::RefreshHeldItems() {}
void CCharView::RefreshStatusWeapon() {}
void CCharView::AddLink(u32, u32, u32, float, u32) {}
void CCharView::RemoveLink(u32, u32) {}
void CCharView::RemoveLinksExcept(bool, u32) {}
u32 CCharView::AttachPointForLink(u32, HModel, u32) {
    return CHAR_ATTACH_MARKER;
}
void CCharView::SetNpcMarker(u32) {}
void CCharView::ClearNpcMarker() {}
void CCharView::ApplyEmblemAndTint() {}
void CCharView::SetGuild(u32) {}
void CCharView::SetGuildAlways(u32) {}
void CCharView::SetTeamColour(u32) {}
void CCharView::SetEmblemVisible(bool) {}
void CCharView::SetGlow(u32) {}
void CCharView::RestartStance() {}
void CCharView::DestroyLink(IAgentView::LinkObject *) {}
bool CCharView::EndLinkLater(IAgentView::LinkObject *) {
    return false;
}
void CCharView::OnLinkEndTrigger(u32, u32) {}
bool CCharView::OnMissionMarkerRow() const {
    return false;
}
void AvCharLinkPoolDestroy() {}
