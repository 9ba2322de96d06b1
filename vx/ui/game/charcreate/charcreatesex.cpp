// The sex page of character creation (see charcreatesex.h).
#include "vx/ui/game/charcreate/charcreatesex.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "vx/composite/composite.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uicharmodel.h"

namespace {

constexpr u32 s_sexText[CR_SEXES] = {421, 420};
// Without render targets each card shows a picture of its sex.
constexpr u32 s_sexPicture[CR_SEXES] = {CR_SEX_PICTURE_FILE_0, CR_SEX_PICTURE_FILE_1};
constexpr u32 SEX_CARDS_STYLES = 128;
constexpr u32 SEX_CARDS_TEXT_STYLE = 9;
// Cards as wide as they are high, like their square pictures, on a path
// that holds four: the two cards stand in its middle.
constexpr u32 SEX_CARDS_VISIBLE = 4;
constexpr UiCardSelectParams SEX_CARDS = {0.4f, 0.4f, -0.2f, 0, 1.0f, SEX_CARDS_VISIBLE};
// The creation slot whose dye colour the starting equipment wears.
constexpr u32 SEX_HEAD_SLOT = 0;
// The page's own query of a model, for the tests: {sex} in, SexModelInfo out.
constexpr u32 SEX_MSG_QUERY_MODEL = 90;
struct SexModelInfo {
    u32 found, appearance, chapter;
};

constexpr u32 CAPS_RENDER_TARGET = 0x80000;
// The card's render: the whole figure, seen from the front (a model faces
// +y, up is -z) and a little from above, with a margin around it.
constexpr float CAMERA_DISTANCE = 300.0f;
constexpr float CAMERA_RISE = 0.1f;   // of the figure's height, above its middle
constexpr float FRAME_MARGIN = 1.6f;  // the view's height over the figure's
constexpr float DEFAULT_HEIGHT = 70.0f; // until the figure's bound is known
constexpr float FAR_PLANE = 1000.0f;
constexpr MathVec3 UP = {0, 0, -1.0f};
constexpr u32 CLEAR_COLOR_DEPTH = 0x1 | 0x2;
constexpr u32 BACKDROP = 0xFF283048;

u32 s_renders;

class CrSexPage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        UiCharLightBegin();
        m_lit = true;
        for (u32 sex = 0; sex < CR_SEXES; ++sex)
            m_model[sex] = UiChModel::Create();
        CreatePictures();
        const FrameId cards =
            FrameCreate(m_frameId, SEX_CARDS_STYLES, CR_SEX_CHILD_CARDS, UiCardSelectProc, (void *)&SEX_CARDS, u"Cards");
        if (cards) {
            FrameSetTextStyle(cards, SEX_CARDS_TEXT_STYLE);
            for (u32 sex = 0; sex < CR_SEXES; ++sex) {
                UiCardSelectAddCard add = {1, m_material[sex], 0, 0, 1, 1};
                FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
                UiCardSelectSetText text = {sex, 0, 0, TextEncodeId(s_sexText[sex])};
                FrameSendMessage(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
            }
            const u32 sex = CrContextGetSex(m_context);
            if (sex < CR_SEXES)
                FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)sex, nullptr);
        }
        UpdateModels();
        FrameSubscribe(m_frameId, FRAME_MSG_ANIMATE);
        FrameSubscribe(m_frameId, CR_MSG_PROFESSION_CHANGED);
        FrameSubscribe(m_frameId, CR_MSG_SEX_CHANGED_2);
    }
    void OnDestroy() {
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            m_material[sex] = (HGrMaterial)HandleReleaseSafe(m_material[sex]);
            m_target[sex] = (HGrTexture)HandleReleaseSafe(m_target[sex]);
            if (m_model[sex]) {
                m_model[sex]->Release();
                m_model[sex] = nullptr;
            }
        }
        if (m_lit)
            UiCharLightEnd();
        m_lit = false;
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case CR_MSG_PROFESSION_CHANGED:
        case CR_MSG_SEX_CHANGED_2:
            UpdateModels();
            break;
        case FRAME_MSG_ANIMATE:
            if (m_useTargets && FrameIsShown(m_frameId)) {
                // The figures' dressing finishes before they are drawn.
                CompositeUpdatePending();
                for (u32 sex = 0; sex < CR_SEXES; ++sex)
                    RenderCard(sex, *(const float *)msg);
            }
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_LAYOUT: {
            // The two cards fill the page; no form places them.
            const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
            if (const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS))
                FrameSetRect(cards, {0, 0}, {layout.clientWidth, layout.clientHeight});
            break;
        }
        case SEX_MSG_QUERY_MODEL: {
            const u32 sex = FrameMsgValue(msg);
            SexModelInfo &info = *(SexModelInfo *)out;
            if (sex < CR_SEXES && m_model[sex])
                info = {1, m_model[sex]->GetAppearance(), m_chapter};
            break;
        }
        default:
            break;
        }
    }

private:
    // A render target per card where the device offers them, each checked
    // by drawing into it once; when any fails, the cards show the static
    // pictures of the sexes instead.
    void CreatePictures() {
        m_useTargets = false;
        if (GrDeviceIsCreated() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_RENDER_TARGET)) {
            bool ok = true;
            for (u32 sex = 0; sex < CR_SEXES && ok; ++sex) {
                m_target[sex] = GrTextureCreateRenderTarget({CR_SEX_CARD_PIXELS, CR_SEX_CARD_PIXELS}, false);
                m_material[sex] = m_target[sex] ? UiCardSelectTextureMaterial(m_target[sex]) : nullptr;
                ok = m_material[sex] && GrDeviceValidateMaterial(nullptr, m_material[sex]);
                if (ok) {
                    GrDeviceSetRenderTarget(nullptr, m_target[sex], true);
                    GrDeviceClear(nullptr, CLEAR_COLOR_DEPTH, &BACKDROP);
                    GrDeviceSetRenderTarget(nullptr, nullptr, true);
                    ok = GrDeviceFlush(nullptr);
                }
            }
            m_useTargets = ok;
            if (!ok) {
                LogMsg(2, "Character creation: the sex cards show pictures; no render target");
                for (u32 sex = 0; sex < CR_SEXES; ++sex) {
                    m_material[sex] = (HGrMaterial)HandleReleaseSafe(m_material[sex]);
                    m_target[sex] = (HGrTexture)HandleReleaseSafe(m_target[sex]);
                }
            }
        }
        if (!m_useTargets)
            for (u32 sex = 0; sex < CR_SEXES; ++sex)
                m_material[sex] = UiCardSelectPictureMaterial(s_sexPicture[sex], false);
    }

    // The starting equipment's chapter: a PvP character's race's, else the
    // chosen one; the first when none is chosen yet.
    u32 StarterChapter() const {
        const u32 chapter =
            CrContextIsPvp(m_context) ? CrContextGetRace(m_context) + 1 : CrContextGetChapter(m_context);
        return chapter ? chapter : 1;
    }

    void UpdateModels() {
        m_chapter = StarterChapter();
        const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS);
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            if (!m_model[sex])
                continue;
            m_model[sex]->SetAppearance(CrContextGetAppearanceWordOfSex(m_context, sex));
            m_model[sex]->SetStarterEquipment(m_chapter, CrContextGetSlotColor(m_context, SEX_HEAD_SLOT));
            // A new figure may stand taller or shorter: its bound is read
            // again at its next render.
            m_height[sex] = 0;
            if (cards)
                FrameSendMessage(cards, CARDSELECT_MSG_ENABLE_CARD, (void *)(unsigned_ptr)sex, nullptr);
        }
    }

    // Advances the figure of a sex and draws it, whole, into its card's
    // render target over the backdrop.
    void RenderCard(u32 sex, float seconds) {
        UiChModel *model = m_model[sex];
        if (!model)
            return;
        const float height = m_height[sex] > 0 ? m_height[sex] : DEFAULT_HEIGHT;
        const float middle = m_height[sex] > 0 ? m_middle[sex] : -DEFAULT_HEIGHT / 2;
        const MathVec3 lookAt = {0, 0, middle};
        const MathVec3 eye = {0, CAMERA_DISTANCE, middle - CAMERA_RISE * height};
        const float half = FRAME_MARGIN * height / 2 / CAMERA_DISTANCE * FAR_PLANE;

        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-half, -half, half, half}, FAR_PLANE);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, UP);
        MathVec3 centre, ray;
        GrTransformScreenToWorld(&centre, 0, 0, false);
        GrTransformScreenToRay(&ray, 0, 0);
        ModelDuplicateView();
        ModelPushView(centre.x, centre.y, centre.z, ray.x, ray.y, ray.z);
        model->Update(seconds, nullptr);
        ModelPopView();
        ArrayTruncate(m_models, 0);
        model->GetModels(&m_models);
        if (m_models.Count()) {
            UiCharLightSetModels(m_models.Count(), m_models.m_data);
            GrModelsSetFrustum(m_models.Count(), m_models.m_data);
        }

        GrDevicePushFog(nullptr);
        const u32 noFog = 0;
        GrDeviceSetFog(nullptr, &noFog, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        GrDeviceSetRenderTarget(nullptr, m_target[sex], true);
        GrDeviceClear(nullptr, CLEAR_COLOR_DEPTH, &BACKDROP);
        if (m_models.Count())
            GrDeviceDrawModels(nullptr, m_models.Count(), m_models.m_data, 0);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
        GrDeviceFlush(nullptr);
        GrDevicePopFog(nullptr);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        ++s_renders;

        // The camera frames the figure as posed at its first render, drawn
        // or still waiting for its textures, so that the framing follows
        // the page's clock and not the moment the art arrives; a pose's
        // sway does not move it afterwards.
        if (!(m_height[sex] > 0)) {
            float zRange[2] = {0, 0};
            if (model->GetPoseExtent(zRange)) {
                m_height[sex] = zRange[1] - zRange[0];
                m_middle[sex] = (zRange[0] + zRange[1]) / 2;
            }
        }
        ArrayTruncate(m_models, 0);
    }

    void OnNotify(const FrameMsgNotify &notify) {
        if (notify.childCode != CR_SEX_CHILD_CARDS || notify.notifyId != CARDSELECT_NOTIFY_SELECT)
            return;
        const u32 sex = (u32)notify.param2;
        if (sex >= CR_SEXES) {
            LogMsg(2, "Character creation: sex card %u chosen; ignored", sex);
            return;
        }
        CrContextSetSex(m_context, sex);
        if (notify.param1)
            FrameNotifyParent(m_frameId, CR_PAGE_NOTIFY_NEXT, 0, 0);
    }

    CrContext *m_context = nullptr;
    UiChModel *m_model[CR_SEXES] = {};
    HGrTexture m_target[CR_SEXES] = {};
    HGrMaterial m_material[CR_SEXES] = {};
    float m_height[CR_SEXES] = {}, m_middle[CR_SEXES] = {};
    CArray<HGrModel> m_models{16};
    u32 m_chapter = 0;
    bool m_lit = false, m_useTargets = false;
};

} // namespace

int CrSexPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrSexPage>(hdr, msg, out);
}

u32 ICrSexPageGetRenderCount() {
    return s_renders;
}

bool ICrSexPageGetModel(FrameId page, u32 sex, u32 *appearance, u32 *chapter) {
    SexModelInfo info = {};
    FrameSendMessage(page, SEX_MSG_QUERY_MODEL, (void *)(unsigned_ptr)sex, &info);
    *appearance = info.appearance;
    *chapter = info.chapter;
    return info.found != 0;
}
