// The trade window (see gmtrade.h).
#include "vx/ui/game/window/gmtrade.h"

#include <initializer_list>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framenc.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/comm/commcli.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemquery.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictltext.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/gmgold.h"
#include "vx/ui/game/gmgoldedit.h"
#include "vx/ui/game/gmtradecart.h"
#include "vx/ui/ui.h"

namespace gm_trade {

// Styles of the children (the style word given at creation).
constexpr u32 BUTTON_STYLES = 0x20300;
constexpr u32 TEXT_STYLES = 0x20300;
constexpr u32 TIP_TEXT_STYLES = 0x24300;
constexpr u32 PROMPT_STYLES = 0x40300;
constexpr u32 CART_PARTNER_STYLES = 0x1300;
constexpr u32 CART_PLAYER_STYLES = 0x300;
constexpr u32 GOLD_PARTNER_STYLES = 0x80300;
constexpr u32 GOLD_EDIT_STYLES = 0x4300;
constexpr u32 CONFIRM_BOX_STYLES = 0x294030;
// The warning over the partner's cart: red, font style 8, above the cart.
constexpr u32 WARN_COLOUR = 0xFFFC423B;
constexpr u32 WARN_TEXT_STYLE = 8;
constexpr i32 WARN_LAYER = 1;
// The confirmation box's choices.
constexpr u32 CONFIRM_NOTIFY_YES = DLG_MSG_NOTIFY_BTN_6;

// Names and codes of the trade controls, in the order they are made.
struct ChildDef {
    i32 code;
    const char16_t *name;
};
// BuildTradeControls walks this table and picks the creation by code. A new entry also needs a
// case in its switch, or the default skips it.
constexpr ChildDef TRADE_CHILDREN[] = {
    {GM_TRADE_CHILD_BTN_MODIFY, u"BtnModify"},
    {GM_TRADE_CHILD_BTN_CANCEL, u"BtnCancel"},
    {GM_TRADE_CHILD_BTN_ACCEPT, u"BtnAccept"},
    {GM_TRADE_CHILD_TXT_PARTNER_OFFER, u"TxtPartnerOffer"},
    {GM_TRADE_CHILD_GOLD_PARTNER, u"GoldPartner"},
    {GM_TRADE_CHILD_TXT_PARTNER_MODIFYING, u"TxtPartnerModifying"},
    {GM_TRADE_CHILD_TXT_WARN_MODIFIED, u"TxtWarnModified"},
    {GM_TRADE_CHILD_TXT_PLAYER_OFFER, u"TxtPlayerOffer"},
    {GM_TRADE_CHILD_GOLD_EDIT_PLAYER, u"GoldEditPlayer"},
    {GM_TRADE_CHILD_CART_PARTNER, u"CartPartner"},
    {GM_TRADE_CHILD_CART_PLAYER, u"CartPlayer"},
};

// This one list serves both the subscriptions in OnCreate and the filter in OwnsMessage. A message
// added here also needs a case in OnOwnMessage, whose default drops it.
constexpr u32 TRADE_UI_MESSAGES[] = {
    UI_MSG_TRADE_CANCELLED,      UI_MSG_TRADE_PARTNER_OFFERED, UI_MSG_TRADE_COMPLETED,
    UI_MSG_TRADE_DECLINED,       UI_MSG_TRADE_PARTNER_RETRACTED, UI_MSG_TRADE_FINALIZING,
    UI_MSG_TRADE_OFFER_COUNT,    UI_MSG_TRADE_REQUEST_FAILED,  UI_MSG_TRADE_REQUEST_DONE,
};

// An item of an offer the window can name: the item client holds it with
// its details. Offers come from the server; other entries are skipped.
bool ItemIsKnown(u32 item) {
    // The order of the tests matters: the item is looked up and dereferenced only after the id is
    // nonzero and the item client has validated it.
    return item && ItemCliValidate(item) && ItemCliGetItem(item)->IsDetailHigh();
}

// Two coded lists joined by a text between them (the first may be null).
const char16_t *JoinCoded(const char16_t *list, u32 separator, const char16_t *name) {
    // A null list means that no name has been added yet, which callers also use to tell whether
    // there is anything to show. Adding A and then B gives A, separator, B, with no separator at
    // either end.
    if (!list)
        return TextConcatCoded(TextEncodeId(GM_TRADE_TEXT_EMPTY), name);
    return TextConcatCoded(TextConcatId(list, separator), name);
}

// The trade window runs on two variables. m_tradeState says how far the player's side has come:
// prompt, composing, offered, accepted, completing or closing. m_tradeTransaction names the one
// request whose answer is awaited. User actions send a request through Request, which locks the
// controls; the answer arrives as a done or failed message, and CompleteTransaction then moves the
// state, continues with queued removals and unlocks the controls. Messages about the partner
// change m_partnerFlags and redraw that side.
class CGmTradeFrame : public UiCtlBase {
public:
    void OnCloseQuery(int *refuse) override;
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;

    static bool OwnsMessage(u32 msgId);
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // Kept up to date even while the prompt is showing, so that the trade controls start with the
    // partner's real status when they are built.
    u32 m_partnerFlags;
    // The number shown in the status text while the partner has no submitted offer.
    u32 m_offerCount;
    u32 m_partnerPlayerId;
    // Removals waiting for the server, oldest first. The front entry is the one being requested
    // and stays until its answer comes. A 0 names no item: it only forces a submitted offer to be
    // taken back.
    CArray<u32> m_revokeQueue{64};
    // Changes after a server message, after the client's flags are read again, or when the prompt
    // is opened; sending a request does not change it by itself.
    u32 m_tradeState;
    u32 m_tradeTransaction;

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }
    // The value travels in the message pointer itself, not by address. A child that does not exist
    // is skipped, so callers need not know which set of controls is present.
    void SendChild(i32 code, u32 msgId, unsigned_ptr value) const {
        if (const FrameId child = Child(code))
            FrameSendMessage(child, msgId, (void *)value, nullptr);
    }
    void EnableChild(i32 code, bool enable) const {
        if (const FrameId child = Child(code))
            FrameEnable(child, enable ? 1 : 0);
    }
    void ShowChild(i32 code, bool show) const {
        if (const FrameId child = Child(code))
            FrameShow(child, show ? 1 : 0);
    }
    bool PastPrompt() const { return m_tradeState != TRADE_STATE_NONE; }
    bool PartnerSubmitted() const { return (m_partnerFlags & TRADE_PARTNER_SUBMITTED) != 0; }
    // Covers both the trade client's own pending request and a transaction of this window whose
    // answer has not been handled. Either one blocks a new request.
    bool Busy() const { return TradeCliIsPending() || m_tradeTransaction != TRADE_TRANSACT_NONE; }
    const char16_t *PartnerName() const;

    void CreatePrompt();
    void BuildTradeControls();
    FrameId CreateButton(i32 code, const char16_t *name, u32 textId);
    void OpenFromPrompt();
    void RefreshPartnerSide();
    void RefreshStatusText();
    void StartTransaction(u32 transaction);
    bool Request(u32 transaction, u32 sent, const char *what);
    void ReadClientState();
    void CompleteTransaction(bool success);
    void ProcessRevokeQueue();
    void EnableControls();
    void OnModifyClicked();
    void AcceptWithConfirmation();
    void OnPlayerCartAdded(const GmTradeCartEntry &entry);
    void OnGoldChanged(u32 value);
    void Close(bool tellOwner);
    void OnCompleted();
    void OnFinalizing();
    void PostOfferLine(u32 textId, const TradeItem *items, u32 count, u32 gold);
    void LayoutPrompt(const FrameMsgLayout &layout, float g);
    void LayoutTrade(const FrameMsgLayout &layout, float g);
};

const char16_t *CGmTradeFrame::PartnerName() const {
    // The partner's player record comes from the server: a missing name is
    // shown empty rather than trusted. The name is coded text.
    const char16_t *name = CharCliPlayerGetName(m_partnerPlayerId);
    if (!name) {
        LogMsgOnce(2, __FILE__, __LINE__, "Trade window: no name for partner player %u", m_partnerPlayerId);
        return TextEncodeId(GM_TRADE_TEXT_EMPTY);
    }
    return name;
}

FrameId CGmTradeFrame::CreateButton(i32 code, const char16_t *name, u32 textId) {
    const FrameId button =
        FrameCreate(m_frameId, BUTTON_STYLES, code, UiCtlBtnProc, (void *)TextEncodeId(textId), name);
    // Creation may fail; the class flags are set only on a button that exists, and the caller gets
    // the empty id.
    if (button)
        FrameSetClassFlags(button, UiCtlBtnProc, UICTLBTN_CLASS_MIN_100, 0);
    return button;
}

void CGmTradeFrame::CreatePrompt() {
    FrameCreate(m_frameId, PROMPT_STYLES, GM_TRADE_CHILD_TXT_PROMPT, CtlTextProc,
                (void *)TextEncodeIdParams(GM_TRADE_TEXT_PROMPT, TEXT_PARAM_CODED1, PartnerName(), 0), u"TxtPrompt");
    CreateButton(GM_TRADE_CHILD_BTN_DECLINE, u"BtnDecline", GM_TRADE_TEXT_DECLINE);
    CreateButton(GM_TRADE_CHILD_BTN_VIEW, u"BtnView", GM_TRADE_TEXT_VIEW);
}

// The caller must have moved m_tradeState off TRADE_STATE_NONE first, because RefreshPartnerSide
// asserts it. Creation follows the table, and the last steps bring the new controls in line with
// what is already known about the partner.
void CGmTradeFrame::BuildTradeControls() {
    for (const ChildDef &def : TRADE_CHILDREN) {
        switch (def.code) {
        case GM_TRADE_CHILD_BTN_MODIFY:
            CreateButton(def.code, def.name, GM_TRADE_TEXT_SUBMIT);
            break;
        case GM_TRADE_CHILD_BTN_CANCEL:
            CreateButton(def.code, def.name, GM_TRADE_TEXT_CANCEL);
            break;
        case GM_TRADE_CHILD_BTN_ACCEPT:
            CreateButton(def.code, def.name, GM_TRADE_TEXT_ACCEPT);
            break;
        case GM_TRADE_CHILD_TXT_PARTNER_OFFER:
            FrameCreate(m_frameId, TEXT_STYLES, def.code, CtlTextProc,
                        (void *)TextEncodeIdParams(GM_TRADE_TEXT_PARTNER_OFFER, TEXT_PARAM_CODED1, PartnerName(), 0),
                        def.name);
            break;
        case GM_TRADE_CHILD_TXT_PLAYER_OFFER:
            FrameCreate(m_frameId, TEXT_STYLES, def.code, CtlTextProc,
                        (void *)TextEncodeId(GM_TRADE_TEXT_PLAYER_OFFER), def.name);
            break;
        // Created with a count of 0 and the composing text. RefreshStatusText at the end of this
        // method puts in the real count and wording when the partner has not submitted.
        case GM_TRADE_CHILD_TXT_PARTNER_MODIFYING: {
            const FrameId text = FrameCreate(
                m_frameId, TIP_TEXT_STYLES, def.code, CtlTextProc,
                (void *)TextEncodeIdParams(GM_TRADE_TEXT_PARTNER_COMPOSING, TEXT_PARAM_CODED1, PartnerName(),
                                           TEXT_PARAM_NUM1, 0u, 0),
                def.name);
            if (text)
                FrameSubclass(text, UiCtlTipProc, 0);
            break;
        }
        case GM_TRADE_CHILD_TXT_WARN_MODIFIED: {
            const FrameId text = FrameCreate(m_frameId, TIP_TEXT_STYLES, def.code, UiCtlTextShyProc,
                                             (void *)TextEncodeId(GM_TRADE_TEXT_WARN_MODIFIED), def.name);
            if (!text)
                break;
            FrameSubclass(text, UiCtlTipProc, 0);
            const u32 colour = WARN_COLOUR;
            FrameSendMessage(text, CTLTEXT_MSG_SET_COLOR, (void *)&colour, nullptr);
            FrameSetTextStyle(text, WARN_TEXT_STYLE);
            FrameSetLayer(text, WARN_LAYER);
            // The cart to watch is given by its control code, not by a frame id: it comes later in
            // TRADE_CHILDREN and does not exist yet at this point.
            FrameSendMessage(text, UICTLSHY_MSG_SET_WATCHED, (void *)(unsigned_ptr)GM_TRADE_CHILD_CART_PARTNER,
                             nullptr);
            break;
        }
        case GM_TRADE_CHILD_GOLD_PARTNER:
            FrameCreate(m_frameId, GOLD_PARTNER_STYLES, def.code, GmGoldProc, nullptr, def.name);
            break;
        case GM_TRADE_CHILD_GOLD_EDIT_PLAYER:
            FrameCreate(m_frameId, GOLD_EDIT_STYLES, def.code, GmGoldEditProc, nullptr, def.name);
            break;
        case GM_TRADE_CHILD_CART_PARTNER:
            FrameCreate(m_frameId, CART_PARTNER_STYLES, def.code, GmTradeCartProc, nullptr, def.name);
            break;
        case GM_TRADE_CHILD_CART_PLAYER:
            FrameCreate(m_frameId, CART_PLAYER_STYLES, def.code, GmTradeCartProc, nullptr, def.name);
            break;
        default:
            break;
        }
    }
    // Both callers arrive in the composing state, so the accept button starts disabled even if the
    // partner has already submitted. It can only come on after the player's own offer stands.
    EnableChild(GM_TRADE_CHILD_BTN_ACCEPT, m_tradeState == TRADE_STATE_OFFERED && PartnerSubmitted());
    RefreshPartnerSide();
    if (!PartnerSubmitted())
        RefreshStatusText();
}

void CGmTradeFrame::OnCreate(void *createParam) {
    if (!createParam)
        AssertFail("createParam", __FILE__, __LINE__);
    const GmTradeCreate &create = *(const GmTradeCreate *)createParam;
    // Set before any text is built, since PartnerName looks the name up by this id.
    m_partnerPlayerId = create.partnerPlayerId;
    for (u32 msgId : TRADE_UI_MESSAGES)
        FrameSubscribe(m_frameId, msgId);
    // An incoming request first shows a prompt with Decline and View, and the trade controls wait
    // for OpenFromPrompt. A trade the player started goes straight to composing, and no
    // GM_TRADE_NOTIFY_OPENED is sent for it.
    if (create.incoming) {
        m_tradeState = TRADE_STATE_NONE;
        CreatePrompt();
    } else {
        m_tradeState = TRADE_STATE_EDIT;
        TradeCliSetPartnerName(CharCliPlayerGetAccount(m_partnerPlayerId));
        BuildTradeControls();
    }
    FrameSetTitle(m_frameId, TextEncodeIdParams(GM_TRADE_TEXT_TITLE, TEXT_PARAM_CODED1, PartnerName(), 0));
}

void CGmTradeFrame::OpenFromPrompt() {
    if (m_tradeState != TRADE_STATE_NONE)
        AssertFail("m_tradeState == TRADE_STATE_NONE", __FILE__, __LINE__);
    // The state changes before the controls are built, because the refresh inside
    // BuildTradeControls asserts that the prompt is past. It also makes OnLayout and OnMeasure
    // choose the trade arrangement.
    m_tradeState = TRADE_STATE_EDIT;
    // The prompt's children are removed before the trade controls are made, so the two sets are
    // not present together.
    for (i32 code : {GM_TRADE_CHILD_TXT_PROMPT, GM_TRADE_CHILD_BTN_DECLINE, GM_TRADE_CHILD_BTN_VIEW}) {
        if (const FrameId child = Child(code))
            FrameDestroy(child);
    }
    BuildTradeControls();
    TradeCliSetPartnerName(CharCliPlayerGetAccount(m_partnerPlayerId));
    FrameInvalidateLayout(m_frameId);
    FrameNotifyParent(m_frameId, GM_TRADE_NOTIFY_OPENED, 0, 0);
}

void CGmTradeFrame::RefreshPartnerSide() {
    if (m_tradeState == TRADE_STATE_NONE)
        AssertFail("m_tradeState != TRADE_STATE_NONE", __FILE__, __LINE__);
    // The partner side has two faces: the status text while an offer is being composed, or the
    // heading, gold and cart once it is submitted. The warning joins the second face only if the
    // partner has taken an offer back before.
    const bool submitted = PartnerSubmitted();
    ShowChild(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING, !submitted);
    ShowChild(GM_TRADE_CHILD_TXT_PARTNER_OFFER, submitted);
    ShowChild(GM_TRADE_CHILD_GOLD_PARTNER, submitted);
    ShowChild(GM_TRADE_CHILD_CART_PARTNER, submitted);
    ShowChild(GM_TRADE_CHILD_TXT_WARN_MODIFIED, submitted && (m_partnerFlags & TRADE_PARTNER_RETRACTED_ONCE));
    u32 count = 0, gold = 0;
    const TradeItem *items = TradeCliGetPartnerOffer(&count, &gold);
    SendChild(GM_TRADE_CHILD_GOLD_PARTNER, GM_GOLD_MSG_SET_VALUE, gold);
    // The cart is refilled from nothing on each refresh. Without emptying it first, a second
    // refresh would add the same items again.
    SendChild(GM_TRADE_CHILD_CART_PARTNER, GM_TRADE_CART_MSG_EMPTY, 0);
    const FrameId cart = Child(GM_TRADE_CHILD_CART_PARTNER);
    for (u32 i = 0; i < count && cart; ++i) {
        // The partner's entries are the server's: only items the client
        // knows, in a quantity, are shown.
        if (!ItemIsKnown(items[i].item) || !items[i].quantity) {
            LogMsgOnce(2, __FILE__, __LINE__, "Trade window: partner's item %u (quantity %u) not shown",
                       items[i].item, items[i].quantity);
            continue;
        }
        const GmTradeCartEntry entry = {items[i].item, items[i].quantity};
        FrameSendMessage(cart, GM_TRADE_CART_MSG_SHOW_ITEM, (void *)&entry, nullptr);
    }
    // LayoutTrade places these controls according to which are shown, so a change of visibility
    // needs a new layout.
    FrameInvalidateLayout(m_frameId);
}

void CGmTradeFrame::RefreshStatusText() {
    const FrameId status = Child(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING);
    if (!status)
        AssertFail("statusFrame", __FILE__, __LINE__);
    // After the first retraction the wording speaks of changing an offer instead of composing one,
    // and it keeps doing so because the flag is not cleared again.
    const u32 textId = (m_partnerFlags & TRADE_PARTNER_RETRACTED_ONCE) ? GM_TRADE_TEXT_PARTNER_CHANGING
                                                                       : GM_TRADE_TEXT_PARTNER_COMPOSING;
    FrameSendMessage(status, CTLTEXT_MSG_SET_CODED_TEXT,
                     (void *)TextEncodeIdParams(textId, TEXT_PARAM_CODED1, PartnerName(), TEXT_PARAM_NUM1,
                                                m_offerCount, 0),
                     nullptr);
}

void CGmTradeFrame::StartTransaction(u32 transaction) {
    // One request at a time: CompleteTransaction matches an answer to its request by this variable
    // alone, so a second one would overwrite the first.
    if (m_tradeTransaction != TRADE_TRANSACT_NONE)
        AssertFail("m_tradeTransaction == TRADE_TRANSACT_NONE", __FILE__, __LINE__);
    m_tradeTransaction = transaction;
    // The controls go off until CompleteTransaction ends the transaction and calls EnableControls.
    // Under the prompt only View and Decline exist, and the one request possible there is the
    // cancel.
    if (PastPrompt()) {
        SendChild(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_SET_DISABLED, 1);
        for (i32 code : {GM_TRADE_CHILD_GOLD_EDIT_PLAYER, GM_TRADE_CHILD_BTN_ACCEPT, GM_TRADE_CHILD_BTN_CANCEL,
                         GM_TRADE_CHILD_BTN_MODIFY})
            EnableChild(code, false);
    } else {
        const FrameId decline = Child(GM_TRADE_CHILD_BTN_DECLINE), view = Child(GM_TRADE_CHILD_BTN_VIEW);
        if (!decline || !view)
            AssertFail("declineBtn && viewBtn", __FILE__, __LINE__);
        FrameEnable(view, 0);
        FrameEnable(decline, 0);
    }
}

// The trade client's state, read again after it refused a request the
// window expected it to take: the player's offer is accepted, submitted or
// being composed as its flags say.
void CGmTradeFrame::ReadClientState() {
    // Only the three states that the client's offer flags can describe are read again. Prompt,
    // completing and closing are known to the window alone and must not be overwritten.
    if (m_tradeState != TRADE_STATE_EDIT && m_tradeState != TRADE_STATE_OFFERED &&
        m_tradeState != TRADE_STATE_ACCEPTED)
        return;
    const u32 flags = TradeCliGetFlags();
    // Accepted is tested first, so it wins when both flags are set. With neither flag the offer is
    // still being composed.
    m_tradeState = (flags & TRADE_FLAG_ACCEPTED)  ? TRADE_STATE_ACCEPTED
                   : (flags & TRADE_FLAG_OFFERED) ? TRADE_STATE_OFFERED
                                                  : TRADE_STATE_EDIT;
}

// Starts the transaction when the trade client sent its request. A refusal
// means the client's state differs from the window's: it is logged and read
// again; the caller goes on from there.
bool CGmTradeFrame::Request(u32 transaction, u32 sent, const char *what) {
    // The request has already gone out at this point: callers pass the trade client call as the
    // argument, so its result is known before this body runs. Callers must therefore rule out a
    // running transaction beforehand, and StartTransaction asserts it.
    if (sent) {
        StartTransaction(transaction);
        return true;
    }
    LogMsgOnce(2, __FILE__, __LINE__, "Trade window: the trade client refused %s in state %u; state read again", what,
               m_tradeState);
    ReadClientState();
    return false;
}

void CGmTradeFrame::ProcessRevokeQueue() {
    // Each pass either sends a request (and stops) or shortens the queue or
    // moves the state towards composing: the guard only bounds a client
    // whose state keeps disagreeing.
    for (u32 guard = 0; guard < m_revokeQueue.Count() + 3; ++guard) {
        // With a request still running the queue simply waits. CompleteTransaction calls this
        // method again once the answer is in.
        if (!m_revokeQueue.Count() || TradeCliIsPending() || m_tradeTransaction != TRADE_TRANSACT_NONE)
            return;
        // Items can only be removed while composing, so an offered or accepted state is undone
        // first. With item 5 queued in the accepted state, one pass sends the taking back of the
        // acceptance; its success sets composing, and the next call sends the removal of item 5.
        switch (m_tradeState) {
        case TRADE_STATE_EDIT:
            // A 0 at the front asked only for the offer to be taken back. In the composing state
            // that has been achieved, so it is dropped without a request.
            while (m_revokeQueue.Count() && m_revokeQueue[0] == 0)
                ArrayRemoveOrdered(m_revokeQueue, 0);
            if (!m_revokeQueue.Count())
                return;
            if (Request(TRADE_TRANSACT_REMOVE_ITEM, TradeCliRemoveItem(m_revokeQueue[0]), "an item's removal"))
                return;
            // Not in the offer: nothing to take back.
            ArrayRemoveOrdered(m_revokeQueue, 0);
            break;
        case TRADE_STATE_OFFERED:
            if (Request(TRADE_TRANSACT_RETRACT, TradeCliWithdrawGold(), "taking back the offer"))
                return;
            break;
        case TRADE_STATE_ACCEPTED:
            // TradeCliAccept is the call used to take an acceptance back. The acceptance itself is
            // sent with TradeCliSubmitOffer, and the offer with TradeCliOfferGold.
            if (Request(TRADE_TRANSACT_UNACCEPT, TradeCliAccept(), "taking back the acceptance"))
                return;
            break;
        case TRADE_STATE_FINALIZING:
            // The server completes the exchange: nothing can be taken back.
            LogMsgOnce(2, __FILE__, __LINE__, "Trade window: %u removals wait while the trade completes",
                       m_revokeQueue.Count());
            return;
        default:
            AssertFail("No valid case for switch variable 'm_tradeState'", __FILE__, __LINE__);
        }
    }
}

// Sets the controls from the state alone, so it can follow any answer or refusal. While composing,
// the cart and gold entry are on and the button submits. Once offered or accepted they are off and
// the same button takes the offer back.
void CGmTradeFrame::EnableControls() {
    if (!PastPrompt()) {
        EnableChild(GM_TRADE_CHILD_BTN_VIEW, true);
        EnableChild(GM_TRADE_CHILD_BTN_DECLINE, true);
        return;
    }
    const bool edit = m_tradeState == TRADE_STATE_EDIT;
    const bool offered = m_tradeState == TRADE_STATE_OFFERED || m_tradeState == TRADE_STATE_ACCEPTED;
    SendChild(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_SET_DISABLED, edit ? 0 : 1);
    EnableChild(GM_TRADE_CHILD_GOLD_EDIT_PLAYER, edit);
    EnableChild(GM_TRADE_CHILD_BTN_CANCEL, true);
    // "BtnModify" does nothing outside composing, submitted and accepted:
    // while the trade completes it stays off instead of offering a click
    // without a meaning.
    EnableChild(GM_TRADE_CHILD_BTN_MODIFY, edit || offered);
    if (const FrameId modify = Child(GM_TRADE_CHILD_BTN_MODIFY)) {
        const u32 textId = edit ? GM_TRADE_TEXT_SUBMIT : offered ? GM_TRADE_TEXT_RETRACT : GM_TRADE_TEXT_NONE;
        CtlBtnSetCodedText(modify, TextEncodeId(textId));
    }
    // Accepting needs both sides submitted. In the accepted state the button is off as well, since
    // the acceptance is already given.
    EnableChild(GM_TRADE_CHILD_BTN_ACCEPT, m_tradeState == TRADE_STATE_OFFERED && PartnerSubmitted());
}

void CGmTradeFrame::CompleteTransaction(bool success) {
    // An answer that arrives while this window has no transaction open changes nothing.
    if (m_tradeTransaction == TRADE_TRANSACT_NONE)
        return;
    // Closing needs to know whether the prompt was still up. Once the state is
    // TRADE_STATE_CLOSING, PastPrompt would be true in either case.
    const u32 stateBefore = m_tradeState;
    switch (m_tradeTransaction) {
    case TRADE_TRANSACT_CANCEL:
        if (success)
            m_tradeState = TRADE_STATE_CLOSING;
        break;
    case TRADE_TRANSACT_ACCEPT:
        if (success)
            m_tradeState = TRADE_STATE_ACCEPTED;
        break;
    // Both lead back to composing: taking back an acceptance takes the offer back with it, and
    // does not return to the offered state.
    case TRADE_TRANSACT_UNACCEPT:
    case TRADE_TRANSACT_RETRACT:
        if (success)
            m_tradeState = TRADE_STATE_EDIT;
        break;
    // The cart already shows the added item. Success makes it stay, failure takes it out again.
    case TRADE_TRANSACT_ADD_ITEM:
        SendChild(GM_TRADE_CHILD_CART_PLAYER, success ? GM_TRADE_CART_MSG_CONFIRM : GM_TRADE_CART_MSG_UNDO, 0);
        break;
    // The front entry is the one just answered, because new removals are added at the end. It goes
    // on failure too, otherwise the same removal would be requested again without end.
    case TRADE_TRANSACT_REMOVE_ITEM:
        if (m_revokeQueue.Count())
            ArrayRemoveOrdered(m_revokeQueue, 0);
        break;
    case TRADE_TRANSACT_OFFER:
        if (success)
            m_tradeState = TRADE_STATE_OFFERED;
        break;
    default:
        AssertFail("No valid case for switch variable 'm_tradeTransaction'", __FILE__, __LINE__);
    }
    // Must be cleared before the queue is processed, since ProcessRevokeQueue does nothing while a
    // transaction is set.
    m_tradeTransaction = TRADE_TRANSACT_NONE;
    // Close destroys the frame, so the method must leave at once without touching the controls.
    if (m_tradeState == TRADE_STATE_CLOSING) {
        Close(stateBefore != TRADE_STATE_NONE);
        return;
    }
    // If a queued removal sends the next request, the controls stay off. They come back only when
    // the last answer finds the queue finished.
    ProcessRevokeQueue();
    if (m_tradeTransaction != TRADE_TRANSACT_NONE)
        return;
    EnableControls();
}

// One button with three meanings, chosen by the state: submit the offer, take it back, or take
// back the acceptance.
void CGmTradeFrame::OnModifyClicked() {
    if (Busy())
        return;
    bool sent = false;
    switch (m_tradeState) {
    case TRADE_STATE_EDIT: {
        // Gold becomes part of the offer only here, at submission, while items are sent one by one
        // as they enter the cart. Without the entry control the offer carries 0 gold.
        u32 gold = 0;
        if (const FrameId edit = Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER))
            FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_VALUE, nullptr, &gold);
        sent = Request(TRADE_TRANSACT_OFFER, TradeCliOfferGold(gold), "the offer");
        break;
    }
    case TRADE_STATE_OFFERED:
        sent = Request(TRADE_TRANSACT_RETRACT, TradeCliWithdrawGold(), "taking back the offer");
        break;
    case TRADE_STATE_ACCEPTED:
        sent = Request(TRADE_TRANSACT_UNACCEPT, TradeCliAccept(), "taking back the acceptance");
        break;
    default:
        AssertFail("No valid case for switch variable 'm_tradeState'", __FILE__, __LINE__);
    }
    // A refusal may have changed the state through ReadClientState, so the caption and enabling
    // are renewed. After a sent request they wait for the answer.
    if (!sent)
        EnableControls();
}

// The partner's items that deserve a second look before accepting: those
// listed apart by their data, and those with a description of their own.
void CGmTradeFrame::AcceptWithConfirmation() {
    u32 count = 0;
    const TradeItem *items = TradeCliGetPartnerOffer(&count, nullptr);
    const char16_t *described = nullptr, *apart = nullptr;
    for (u32 i = 0; i < count; ++i) {
        const u32 item = items[i].item;
        // This also protects the data lookup below, which is dereferenced without a check of its
        // own.
        if (!ItemIsKnown(item))
            continue;
        const char16_t *name = ItemCliGetName(item, 1, 0);
        if (!name)
            continue;
        // An item that meets both conditions is listed only among those set apart, so no name
        // appears twice in the question.
        if (ItemCliGetData(item)->dataFlags & GM_TRADE_ITEM_FLAG_LIST_APART)
            apart = JoinCoded(apart, GM_TRADE_TEXT_SEPARATOR, name);
        else if (ItemCliHasDescription(item))
            described = JoinCoded(described, GM_TRADE_TEXT_SEPARATOR, name);
    }
    // Nothing needs a second look, so the acceptance goes out without a box.
    if (!described && !apart) {
        if (!Request(TRADE_TRANSACT_ACCEPT, TradeCliSubmitOffer(), "the acceptance"))
            EnableControls();
        return;
    }
    // The text is built from up to two paragraphs, each followed by two separators, and ends with
    // the question. With only set-apart items it is that paragraph, the separators and the
    // question.
    const char16_t *text = TextEncodeId(GM_TRADE_TEXT_EMPTY);
    if (described) {
        text = TextConcatCoded(text, TextEncodeIdParams(GM_TRADE_TEXT_CONFIRM_DESCRIBED, TEXT_PARAM_CODED1, described, 0));
        text = TextConcatId(TextConcatId(text, GM_TRADE_TEXT_SEPARATOR), GM_TRADE_TEXT_SEPARATOR);
    }
    if (apart) {
        text = TextConcatCoded(text, TextEncodeIdParams(GM_TRADE_TEXT_CONFIRM_SPECIAL, TEXT_PARAM_CODED1, apart, 0));
        text = TextConcatId(TextConcatId(text, GM_TRADE_TEXT_SEPARATOR), GM_TRADE_TEXT_SEPARATOR);
    }
    text = TextConcatId(text, GM_TRADE_TEXT_CONFIRM_QUESTION);
    // The box has a fixed child code, so an earlier one still open is replaced. Its lists may no
    // longer match the partner's present offer.
    if (const FrameId old = Child(GM_TRADE_CHILD_CONFIRM_BOX))
        FrameDestroy(old);
    const FrameId box =
        FrameCreate(m_frameId, CONFIRM_BOX_STYLES, GM_TRADE_CHILD_CONFIRM_BOX, UiCtlMsgBoxProc, nullptr, nullptr);
    if (!box)
        return;
    FrameSubclass(box, UiCtlDlgProc, 0);
    // Button 6 carries the yes and button 4 the no. The answer arrives in OnNotify, where only
    // CONFIRM_NOTIFY_YES, the notification of button 6, has an effect.
    FrameSendMessage(box, DLG_MSG_MSG_SET_TEXT, (void *)text, nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_6, (void *)TextEncodeId(GM_TRADE_TEXT_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(GM_TRADE_TEXT_NO), nullptr);
}

void CGmTradeFrame::OnPlayerCartAdded(const GmTradeCartEntry &entry) {
    // The cart has already taken the item in when it notifies. Each path that sends no request
    // must undo that, or the cart would show an item the offer does not hold.
    if (Busy()) {
        SendChild(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_UNDO, 0);
        return;
    }
    if (Request(TRADE_TRANSACT_ADD_ITEM, TradeCliAddItem(entry.item, entry.quantity), "an item's addition"))
        return;
    SendChild(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_UNDO, 0);
    EnableControls();
}

// The gold entry follows the character's gold; once that falls below the
// gold of the submitted offer, the offer is taken back.
void CGmTradeFrame::OnGoldChanged(u32 value) {
    // While composing there is no submitted gold to protect, while completing nothing can be taken
    // back, and a filled queue already leads back to composing.
    if (m_tradeState == TRADE_STATE_FINALIZING || m_tradeState == TRADE_STATE_EDIT || m_revokeQueue.Count())
        return;
    u32 offered = 0;
    TradeCliGetOwnOffer(nullptr, &offered);
    if (value >= offered)
        return;
    // With 500 gold offered, a value of 600 or 500 returns above. At 499 this 0 is queued: it
    // makes ProcessRevokeQueue take the offer back, and is then dropped without naming an item.
    ArrayAdd(m_revokeQueue, 0u);
    ProcessRevokeQueue();
}

void CGmTradeFrame::OnNotify(const FrameMsgNotify *notify) {
    switch (notify->childCode) {
    case GM_TRADE_CHILD_BTN_MODIFY:
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
            OnModifyClicked();
        break;
    // Both buttons only ask the window to close, so that OnCloseQuery can send the cancel to the
    // server before the window goes.
    case GM_TRADE_CHILD_BTN_CANCEL:
    case GM_TRADE_CHILD_BTN_DECLINE:
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
            FrameClose(m_frameId);
        break;
    case GM_TRADE_CHILD_BTN_ACCEPT:
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && !Busy())
            AcceptWithConfirmation();
        break;
    case GM_TRADE_CHILD_CART_PLAYER:
        // An addition during a running request is undone, but a removal is queued and carried out
        // later, so the player can take items out without waiting.
        if (notify->notifyId == GM_TRADE_CART_NOTIFY_ADDED && notify->param1) {
            OnPlayerCartAdded(*(const GmTradeCartEntry *)notify->param1);
        } else if (notify->notifyId == GM_TRADE_CART_NOTIFY_REMOVED && notify->param1 &&
                   m_tradeState != TRADE_STATE_FINALIZING) {
            ArrayAdd(m_revokeQueue, ((const GmTradeCartEntry *)notify->param1)->item);
            ProcessRevokeQueue();
        }
        break;
    case GM_TRADE_CHILD_GOLD_EDIT_PLAYER:
        if (notify->notifyId == GM_GOLD_EDIT_NOTIFY_VALUE)
            OnGoldChanged((u32)notify->param1);
        break;
    case GM_TRADE_CHILD_CONFIRM_BOX:
        // Busy is asked again here because a request may have started while the box was open.
        if (notify->notifyId == CONFIRM_NOTIFY_YES && !Busy() && !Request(TRADE_TRANSACT_ACCEPT, TradeCliSubmitOffer(),
                                                                           "the acceptance"))
            EnableControls();
        break;
    case GM_TRADE_CHILD_BTN_VIEW:
        // The state check keeps a second click from reaching OpenFromPrompt, which asserts that
        // the prompt is still up.
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && m_tradeState == TRADE_STATE_NONE)
            OpenFromPrompt();
        break;
    default:
        break;
    }
}

// The close is refused in every case, because the window destroys itself through Close. That
// happens here when no session is open, otherwise when the server's answer to the cancel reaches
// CompleteTransaction.
void CGmTradeFrame::OnCloseQuery(int *refuse) {
    *refuse = 1;
    // A running request already has the single transaction slot, so this attempt is dropped and
    // the player has to ask again.
    if (Busy())
        return;
    // Without a session (the server ended it meanwhile) no answer would
    // come: the window goes at once.
    if (!(TradeCliGetFlags() & TRADE_FLAG_OPEN)) {
        Close(PastPrompt());
        return;
    }
    if (!Request(TRADE_TRANSACT_CANCEL, TradeCliCancel(), "the cancel"))
        EnableControls();
}

void CGmTradeFrame::Close(bool tellOwner) {
    // The owner hears of an end only if the window was past its prompt. The client's partner name
    // is likewise set only on the way into the trade controls, so there is nothing to clear for a
    // declined prompt.
    if (tellOwner) {
        TradeCliSetPartnerName(nullptr);
        FrameNotifyParent(m_frameId, GM_TRADE_NOTIFY_ENDED, 0, 0);
    }
    CommCliPostMessage(GM_TRADE_CHAT_CHANNEL, TextEncodeId(GM_TRADE_TEXT_CANCELLED));
    // No member may be used after this. The sound below needs nothing from the window, and its
    // handle is released at once because nobody controls it further.
    FrameDestroy(m_frameId);
    if (HSound sound = UiSoundPlay(GM_TRADE_SOUND_CANCELLED, 0))
        HandleRelease(sound);
}

// One chat line for a side that offered something: its items (with the
// quantity where the item's data asks for it) and its gold.
void CGmTradeFrame::PostOfferLine(u32 textId, const TradeItem *items, u32 count, u32 gold) {
    // A side that gave nothing gets no line at all.
    if (!gold && !count)
        return;
    const char16_t *list = nullptr;
    for (u32 i = 0; i < count; ++i) {
        const u32 item = items[i].item;
        if (!ItemIsKnown(item))
            continue;
        const bool withCount = (ItemCliGetData(item)->dataFlags & GM_TRADE_ITEM_FLAG_NAME_COUNT) != 0;
        const char16_t *name = ItemCliGetName(item, withCount ? 0x403 : 1, withCount ? items[i].quantity : 0);
        if (name)
            list = JoinCoded(list, GM_TRADE_TEXT_LIST_SEPARATOR, name);
    }
    // Gold comes last in the list. With two named items and 100 gold the line reads item, item,
    // gold, joined by the list separator.
    if (gold)
        list = JoinCoded(list, GM_TRADE_TEXT_LIST_SEPARATOR, ItemCliFormatGold(gold, 0));
    // Reached with a null list when there is no gold and none of the items could be named; the
    // line is still posted, with an empty list.
    if (!list)
        list = TextEncodeId(GM_TRADE_TEXT_EMPTY);
    // The partner's name is the first parameter, the list the second.
    CommCliPostMessage(GM_TRADE_CHAT_CHANNEL, TextEncodeIdParams(textId, TEXT_PARAM_CODED1, PartnerName(),
                                                                 TEXT_PARAM_CODED1 + 1, list, 0));
}

// The chat lines are written first, while the offers and the window still exist: the partner's
// side, then the player's. Only afterwards are the name cleared, the owner told and the frame
// destroyed.
void CGmTradeFrame::OnCompleted() {
    u32 count = 0, gold = 0;
    const TradeItem *items = TradeCliGetPartnerOffer(&count, &gold);
    PostOfferLine(GM_TRADE_TEXT_PARTNER_GAVE, items, count, gold);
    items = TradeCliGetOwnOffer(&count, &gold);
    PostOfferLine(GM_TRADE_TEXT_PLAYER_GAVE, items, count, gold);
    TradeCliSetPartnerName(nullptr);
    FrameNotifyParent(m_frameId, GM_TRADE_NOTIFY_ENDED, 0, 0);
    FrameDestroy(m_frameId);
    if (HSound sound = UiSoundPlay(GM_TRADE_SOUND_COMPLETED, 0))
        HandleRelease(sound);
}

void CGmTradeFrame::OnFinalizing() {
    // Under the prompt the trade controls do not exist and the player has not agreed to anything,
    // so the state must stay at the prompt.
    if (!PastPrompt()) {
        LogMsgOnce(2, __FILE__, __LINE__, "Trade window: the trade completes before it was opened; ignored");
        return;
    }
    // From here on OnNotify queues no removals, OnGoldChanged ignores changes and
    // ProcessRevokeQueue leaves waiting entries alone. The window then waits for the completed or
    // cancelled message.
    m_tradeState = TRADE_STATE_FINALIZING;
    SendChild(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_FREEZE, 1);
    SendChild(GM_TRADE_CHILD_GOLD_EDIT_PLAYER, GM_GOLD_EDIT_MSG_FOLLOW, 0);
}

// Tells which messages go to OnOwnMessage: the three requests from the owner and the subscribed
// trade messages.
bool CGmTradeFrame::OwnsMessage(u32 msgId) {
    if (msgId == GM_TRADE_MSG_VIEW || msgId == GM_TRADE_MSG_IS_PAST_PROMPT || msgId == GM_TRADE_MSG_GET_PARTNER)
        return true;
    for (u32 id : TRADE_UI_MESSAGES) {
        if (id == msgId)
            return true;
    }
    return false;
}

int CGmTradeFrame::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Goes through the button's own click, so it takes the same path as the player's. Once the
    // trade is open the button is gone and the message does nothing.
    case GM_TRADE_MSG_VIEW:
        if (const FrameId view = Child(GM_TRADE_CHILD_BTN_VIEW))
            FrameSendMessage(view, CTLBTN_MSG_CLICK, nullptr, nullptr);
        return 0;
    case GM_TRADE_MSG_IS_PAST_PROMPT:
        if (out)
            *(int *)out = PastPrompt() ? 1 : 0;
        return 0;
    case GM_TRADE_MSG_GET_PARTNER:
        if (out)
            *(int *)out = (int)m_partnerPlayerId;
        return 0;
    // The cancellation can come at any stage, so PastPrompt decides whether the owner must be
    // told.
    case UI_MSG_TRADE_CANCELLED:
        Close(PastPrompt());
        return 0;
    case UI_MSG_TRADE_COMPLETED:
        OnCompleted();
        return 0;
    // Only the chat line is written here; this message neither closes the window nor changes its
    // state.
    case UI_MSG_TRADE_DECLINED:
        CommCliPostMessage(GM_TRADE_CHAT_CHANNEL,
                           TextEncodeIdParams(GM_TRADE_TEXT_DECLINED, TEXT_PARAM_CODED1, PartnerName(), 0));
        return 0;
    // Under the prompt only the flag is kept, and BuildTradeControls reads it later. With the
    // trade open the accept button comes on if the player's own offer stands and no request is
    // running.
    case UI_MSG_TRADE_PARTNER_OFFERED:
        m_partnerFlags |= TRADE_PARTNER_SUBMITTED;
        if (PastPrompt()) {
            EnableChild(GM_TRADE_CHILD_BTN_ACCEPT, m_tradeState == TRADE_STATE_OFFERED && !Busy());
            RefreshPartnerSide();
        }
        return 0;
    // The submitted flag goes, while the retracted one stays for the rest of the window's life.
    // That is what brings up the warning when the partner submits again.
    case UI_MSG_TRADE_PARTNER_RETRACTED:
        m_partnerFlags = (m_partnerFlags & ~TRADE_PARTNER_SUBMITTED) | TRADE_PARTNER_RETRACTED_ONCE;
        if (PastPrompt()) {
            // The acceptance was for an offer that no longer exists. The player's own offer
            // remains, so the state falls back to offered and not to composing.
            if (m_tradeState == TRADE_STATE_ACCEPTED)
                m_tradeState = TRADE_STATE_OFFERED;
            RefreshPartnerSide();
            RefreshStatusText();
            EnableChild(GM_TRADE_CHILD_BTN_ACCEPT, false);
        }
        return 0;
    case UI_MSG_TRADE_FINALIZING:
        OnFinalizing();
        return 0;
    case UI_MSG_TRADE_OFFER_COUNT:
        if (msg)
            m_offerCount = *(const u32 *)msg;
        // The count appears only in the status text, which is hidden once the partner has
        // submitted.
        if (PastPrompt() && !PartnerSubmitted())
            RefreshStatusText();
        return 0;
    case UI_MSG_TRADE_REQUEST_FAILED:
        CompleteTransaction(false);
        return 0;
    case UI_MSG_TRADE_REQUEST_DONE:
        CompleteTransaction(true);
        return 0;
    default:
        return 0;
    }
}

// --- Layout ------------------------------------------------------------------------------------

MathVec2 Measured(FrameId frame, float width) {
    // A missing frame counts as zero size, so the layout code can add up heights without testing
    // each child.
    MathVec2 size = {0, 0};
    if (frame)
        FrameMeasure(&size, frame, MathVec2{width, 0});
    return size;
}

bool Shown(FrameId frame) {
    return frame && FrameIsShown(frame);
}

float ButtonWidth(FrameId button) {
    const float measured = Measured(button, 0).x;
    // The minimum also applies to a missing button, whose measured width is 0.
    return measured > GM_TRADE_BUTTON_MIN_WIDTH ? measured : GM_TRADE_BUTTON_MIN_WIDTH;
}

// A row of buttons at the right edge, the first rightmost; returns the
// row's height.
float ButtonRow(std::initializer_list<FrameId> buttons, float right, float top) {
    // The height is settled in a first pass, so that all buttons of the row share that of the
    // tallest.
    float height = 0;
    for (FrameId button : buttons)
        height = button && Measured(button, 0).y > height ? Measured(button, 0).y : height;
    for (FrameId button : buttons) {
        if (!button)
            continue;
        const float width = ButtonWidth(button);
        // Buttons stand side by side without a gap. With a right edge of 300 and widths of 100 and
        // 120, the first starts at 200 and the second at 80.
        right -= width;
        FrameSetRect(button, MathVec2{right, top - height}, MathVec2{width, height});
    }
    return height;
}

void CGmTradeFrame::LayoutPrompt(const FrameMsgLayout &layout, float g) {
    // Vertical positions grow upwards: top starts at the client height and sinks as rows are
    // placed, and each rectangle is given by its lower left corner.
    float top = layout.clientHeight;
    if (const FrameId prompt = Child(GM_TRADE_CHILD_TXT_PROMPT)) {
        const MathVec2 size = Measured(prompt, layout.clientWidth);
        top -= size.y;
        FrameSetRect(prompt, MathVec2{0, top}, MathVec2{layout.clientWidth, size.y});
    }
    top -= g;
    ButtonRow({Child(GM_TRADE_CHILD_BTN_DECLINE), Child(GM_TRADE_CHILD_BTN_VIEW)}, layout.clientWidth, top);
}

void CGmTradeFrame::LayoutTrade(const FrameMsgLayout &layout, float g) {
    const float width = layout.clientWidth;
    float top = layout.clientHeight;
    const FrameId partnerText = Child(GM_TRADE_CHILD_TXT_PARTNER_OFFER), partnerGold = Child(GM_TRADE_CHILD_GOLD_PARTNER);
    // The heading and gold share one row, half the width each. While the partner is composing they
    // are hidden and the row takes no space, so the status text moves up.
    if (Shown(partnerText) && Shown(partnerGold)) {
        const float textHeight = Measured(partnerText, width).y;
        const float h = textHeight > GM_TRADE_PARTNER_ROW_HEIGHT ? textHeight : GM_TRADE_PARTNER_ROW_HEIGHT;
        FrameSetRect(partnerText, MathVec2{0, top - h}, MathVec2{width / 2, h});
        FrameSetRect(partnerGold, MathVec2{width / 2, top - GM_TRADE_PARTNER_ROW_HEIGHT},
                     MathVec2{width / 2, GM_TRADE_PARTNER_ROW_HEIGHT});
        top -= GM_TRADE_PARTNER_ROW_HEIGHT;
    }
    top -= g;
    const FrameId status = Child(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING);
    if (Shown(status)) {
        const float h = Measured(status, width).y;
        top -= h;
        FrameSetRect(status, MathVec2{0, top}, MathVec2{width, h});
    }
    const FrameId partnerCart = Child(GM_TRADE_CHILD_CART_PARTNER);
    if (Shown(partnerCart)) {
        const MathVec2 size = Measured(partnerCart, width);
        top -= size.y;
        FrameSetRect(partnerCart, MathVec2{0, top}, size);
        // The warning gets exactly the cart's rectangle and lies over it; its higher layer keeps
        // it in front.
        if (const FrameId warn = Child(GM_TRADE_CHILD_TXT_WARN_MODIFIED))
            FrameSetRect(warn, MathVec2{0, top}, size);
    }
    top -= g;
    const FrameId playerText = Child(GM_TRADE_CHILD_TXT_PLAYER_OFFER), goldEdit = Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER);
    if (Shown(playerText) && Shown(goldEdit)) {
        const MathVec2 text = Measured(playerText, width / 2), gold = Measured(goldEdit, width / 2);
        const float h = text.y > gold.y ? text.y : gold.y;
        // An entry that reports no width of its own takes the right half.
        const float goldWidth = gold.x > 0 ? gold.x : width / 2;
        FrameSetRect(playerText, MathVec2{0, top - h}, MathVec2{width - goldWidth, h});
        FrameSetRect(goldEdit, MathVec2{width - goldWidth, top - h}, MathVec2{goldWidth, h});
        top -= h + g;
    }
    if (const FrameId playerCart = Child(GM_TRADE_CHILD_CART_PLAYER)) {
        const MathVec2 size = Measured(playerCart, width);
        top -= size.y;
        FrameSetRect(playerCart, MathVec2{0, top}, size);
    }
    // Cancel is rightmost, then the modify button, then Accept on the left. The row follows the
    // player's cart directly, without a gap.
    ButtonRow({Child(GM_TRADE_CHILD_BTN_CANCEL), Child(GM_TRADE_CHILD_BTN_MODIFY), Child(GM_TRADE_CHILD_BTN_ACCEPT)},
              width, top);
}

void CGmTradeFrame::OnLayout(const FrameMsgLayout *layout) {
    // The gap between rows is half the font height, so spacing scales with the text. OnMeasure
    // must use the same value for its size to fit the layout.
    const float g = FrameGetFontHeight(m_frameId) / 2;
    if (PastPrompt())
        LayoutTrade(*layout, g);
    else
        LayoutPrompt(*layout, g);
}

void CGmTradeFrame::OnMeasure(const FrameMsgMeasure *measure) {
    const float g = FrameGetFontHeight(m_frameId) / 2;
    float width = 0, height = 0;
    const auto widen = [&width](float w) { width = w > width ? w : width; };
    if (!PastPrompt()) {
        const FrameId decline = Child(GM_TRADE_CHILD_BTN_DECLINE), view = Child(GM_TRADE_CHILD_BTN_VIEW);
        // The width has to be known first, because the height of the prompt text on the next line
        // depends on it.
        widen(ButtonWidth(decline) + ButtonWidth(view));
        height = Measured(Child(GM_TRADE_CHILD_TXT_PROMPT), width).y + g + Measured(decline, 0).y;
    } else {
        // The children are measured without asking whether they are shown. Status text and partner
        // cart both count towards the height although the layout shows one or the other, which
        // leaves room for either face.
        const MathVec2 partnerCart = Measured(Child(GM_TRADE_CHILD_CART_PARTNER), measure->availWidth);
        const MathVec2 playerCart = Measured(Child(GM_TRADE_CHILD_CART_PLAYER), measure->availWidth);
        widen(partnerCart.x);
        widen(playerCart.x);
        const FrameId buttons[] = {Child(GM_TRADE_CHILD_BTN_CANCEL), Child(GM_TRADE_CHILD_BTN_MODIFY),
                                   Child(GM_TRADE_CHILD_BTN_ACCEPT)};
        float row = 0, rowHeight = 0;
        for (FrameId b : buttons) {
            row += ButtonWidth(b);
            rowHeight = Measured(b, 0).y > rowHeight ? Measured(b, 0).y : rowHeight;
        }
        widen(row);
        // Both are measured at half of the final width, as LayoutTrade does with the width it is
        // given, so this must come after the last widening.
        const MathVec2 text = Measured(Child(GM_TRADE_CHILD_TXT_PLAYER_OFFER), width / 2);
        const MathVec2 gold = Measured(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), width / 2);
        // The sum follows LayoutTrade from top to bottom with the same three gaps: after the
        // partner's row, after the partner's cart and after the player's row. A row added there
        // must be added here too.
        height = GM_TRADE_PARTNER_ROW_HEIGHT + g;
        height += Measured(Child(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING), width).y;
        height += partnerCart.y + g;
        height += (text.y > gold.y ? text.y : gold.y) + g;
        height += playerCart.y + rowHeight;
    }
    measure->size[0] = width;
    measure->size[1] = height;
}

} // namespace gm_trade

int GmTradeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The query for the base procedure is answered before any instance is involved, which puts the
    // window on top of the default dialog procedure. All other messages go to the CGmTradeFrame
    // instance.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlInstance<gm_trade::CGmTradeFrame>(hdr, msg, out);
}
