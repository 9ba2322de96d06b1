// The character selector of the character select screen ("Selector"): one
// card per character slot in the shell's card-select view, each a 128 x 128
// render of the character's model over a picture of the region of its last
// map. Where the device offers render targets, every visible card is drawn
// each frame into the next of eight targets in turn; without them the cards
// show their background pictures alone.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/controls/uictlbase.h"

class UiChModel;

// Control messages.
enum : u32 {
    UI_CH_SELECTOR_MSG_ADD = 70,        // const UiChSelectorAdd *
    UI_CH_SELECTOR_MSG_CLEAR = 71,
    UI_CH_SELECTOR_MSG_SELECT = 72,     // const char16_t *name or null
    UI_CH_SELECTOR_MSG_GET_CURRENT = 73, // out: i32, -1 for none
    UI_CH_SELECTOR_MSG_REMOVE = 74,     // const char16_t *name
    UI_CH_SELECTOR_MSG_RENAME = 75,     // const char16_t names[2][20]: old, new
};
struct UiChSelectorAdd {
    const GcCharacterInfo *record; // null: an empty slot
    UiChModel *model;              // null: no figure
};
// Notification to the parent: a card chosen, {name or null, double click,
// index} (param1 points at it).
constexpr u32 UI_CH_SELECTOR_NOTIFY_CHOSEN = 7;
struct UiChSelectorChosen {
    const char16_t *name;
    u32 doubleClick;
    u32 index;
};

constexpr u32 UI_CH_SELECTOR_TARGETS = 8;
constexpr u32 UI_CH_SELECTOR_CARD_PIXELS = 128;
// The region of a map without a usable row, and the pictures.
constexpr u32 UI_CH_SELECTOR_DEFAULT_REGION = 7;
constexpr u32 UI_CH_SELECTOR_EMPTY_CARD_FILE = 164398;
constexpr u32 UI_CH_SELECTOR_BAR_FILE = 200570;
// The card-select view's child code.
constexpr i32 UI_CH_SELECTOR_CHILD_CARDS = 0;

// The background picture of a region (0..26; others as 11).
u32 UiChSelectorRegionPicture(u32 region);
// The region of a summary blob's map: UI_CH_SELECTOR_DEFAULT_REGION for a
// blob that does not read, a map without a row or a region beyond 26.
u32 UiChSelectorSummaryRegion(u32 summaryBytes, const void *summary);

struct CharCard {
    HGrModel quad;
    HGrMaterial background; // the picture, shown alone without render targets
    UiChModel *model;
    GcCharacterInfo record;
    CArray<HGrModel> models{64};
    CArray<MathVec3> points{21};
};

class UiChSelector : public UiCtlBase {
public:
    void OnPaint(const FrameMsgPaint *paint) override;
    void OnCreate(void *createParam) override;
    void OnDestroy() override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnAnimate(const float *elapsedSeconds) override;

    static bool OwnsMessage(u32 msgId) {
        return msgId >= UI_CH_SELECTOR_MSG_ADD && msgId <= UI_CH_SELECTOR_MSG_RENAME;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    CArray<CharCard *> m_cards;
    HGrMaterial m_emptyMaterial;
    u32 m_nextTarget;
    HGrMaterial m_targetMaterials[UI_CH_SELECTOR_TARGETS];
    HGrTexture m_targets[UI_CH_SELECTOR_TARGETS];
    bool m_useTargets;

private:
    void AddCard(const UiChSelectorAdd *add);
    void DestroyCard(u32 index);
    void Clear();
    i32 FindCard(const char16_t *name) const;
    void RenderCard(CharCard *card, u32 target);
};

int UiChSelectorProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Inside the interface and tests -------------------------------------------
// The card renders made since start (each into a render target).
u32 IUiChSelectorGetRenderCount();
