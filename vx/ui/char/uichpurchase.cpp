// The purchase offer panel (see uichpurchase.h).
#include "vx/ui/char/uichpurchase.h"

#include "base/rtl/file.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uiart.h"

namespace {
namespace purchase {

// The panel first advertises a product chosen from the account's flags and values, then switches
// to what the server's offer flags call for. OnCreate picks the store index and sets its texts;
// the offer message stores the flags, replaces the texts if a flag has some, and asks for a new
// paint and layout. Banner and size are worked out afresh from the store index and the flags
// whenever they are needed. The free functions hold these rules without touching the panel, so the
// order of their tests decides which offer wins.
constexpr u32 NO_OFFER = 0xFFFFFFFF;
constexpr u32 LABEL_STYLES = 0x4300;
constexpr u32 BUTTON_STYLES = 0x220100;
constexpr u32 LABEL_FONT_FLAGS = 8;
constexpr u32 LABEL_COLOR = 0xFFFFFFFF;
constexpr u32 TEXT_STYLE_LINE1 = 9;
constexpr u32 TEXT_STYLE_LINE2 = 7;
constexpr u32 TEXT_ID_ONE = 1;
// First line for a store index without a row in STORE_TEXTS, which includes
// UI_CH_PURCHASE_STORE_NONE.
constexpr u32 TEXT_OTHER = 33141;
constexpr u32 ART_MODE_BLEND = 7;
constexpr u32 PAINT_FLAG_BACKGROUND = 0x1;
constexpr float MARGIN = 15;
constexpr float FLAG4_LEFT = 20;
constexpr float FLAG4_BOTTOM = 110;
// Keys of the account values an offer's minimums may name.
constexpr u32 VALUE_KEY_FIRST = 1;
// A minimum whose key lies outside 1 to 134 is passed over and cannot rule a row out.
constexpr u32 VALUE_KEY_LAST = 134;

// Flags of the offer reply with wide banners of their own.
constexpr u32 WIDE_FLAGS = 0x20 | 0x8 | 0x40 | 0x40000 | 0x100 | 0x80 | 0x80000 | 0x200 | 0x20000;

// The store's products and the account conditions under which each is
// advertised: the expansion offers to accounts that lack them, the
// character slot to full accounts.
constexpr UiChOfferMinimum SLOT_MINIMUMS[] = {{1, 6}};
// The order is the priority, as the first row that applies wins. With flags 0x7 the first three
// rows fall out; then an account value 1 of 3 gives store 17, while 6 meets the minimum and moves
// on to store 31, provided the second flags lack 0x1.
constexpr UiChOfferRow OFFERS[] = {
    {56, 0, 0, 0x1, 0, 0, nullptr, 0},
    {19, 0, 0, 0x2, 0, 0, nullptr, 0},
    {49, 0, 0, 0x4, 0, 0, nullptr, 0},
    {17, 0x1, 0, 0, 0, 0, SLOT_MINIMUMS, 1},
    {31, 0x1, 0, 0, 0x1, 0, nullptr, 0},
};

// Both ends of the range are included. The ranges must not overlap, or the earlier row hides the
// later one.
struct StoreTextRow {
    u32 first, last;
    UiChPurchaseTexts texts;
};
constexpr StoreTextRow STORE_TEXTS[] = {
    {7, 7, {81805, 81806, 0, false}},
    {14, 14, {81805, 81807, 0, false}},
    {17, 17, {82399, 0, 0, false}},
    {19, 19, {82394, 0, 82397, false}},
    {31, 31, {82398, 0, 0, false}},
    {49, 53, {82393, 0, 82396, false}},
    {56, 56, {82392, 0, 82395, false}},
    {58, 58, {87710, 0, 82396, false}},
    {61, 61, {87712, 0, 82396, false}},
    {62, 62, {87711, 0, 82396, false}},
    {64, 66, {88927, 0, 88925, false}},
    {68, 69, {89043, 0, 0, false}},
    {71, 72, {90032, 0, 0, false}},
    {87, 87, {82397, 0, 94065, true}},
    {90, 91, {96311, 0, 0, false}},
    {93, 94, {97696, 0, 0, false}},
};

// A zero mask or key switches its test off. The two kinds of mask differ: a required mask needs
// one shared bit, while an exclusion rejects only when all its bits are set. An exclusion of 0x3
// therefore lets flags 0x1 through and stops 0x3.
bool Applies(const UiChOfferRow &row, const UiChOfferAccount &account) {
    if (row.flagsMask && !(row.flagsMask & account.flags))
        return false;
    if (row.flags2Mask && !(row.flags2Mask & account.flags2))
        return false;
    if (row.flagsExclude && (row.flagsExclude & account.flags) == row.flagsExclude)
        return false;
    if (row.flags2Exclude && (row.flags2Exclude & account.flags2) == row.flags2Exclude)
        return false;
    if (row.valueKey && !account.value(row.valueKey))
        return false;
    // The minimums work as exclusions: reaching a single one rejects the row.
    for (u32 i = 0; i < row.minimumCount; ++i) {
        const UiChOfferMinimum &m = row.minimums[i];
        if (m.key >= VALUE_KEY_FIRST && m.key <= VALUE_KEY_LAST && account.value(m.key) >= m.minimum)
            return false;
    }
    return true;
}

// Gives the account lookup the plain function type that UiChOfferAccount::value needs; tests of
// the rules can pass another function.
u32 AccountValue(u32 key) {
    return GcGetAccountValue(key);
}

class Panel final : public CtlInstance {
public:
    void OnCreate(void *) {
        const UiChOfferAccount account = {GcGetAccountFlags(0), GcGetAccountFlags2(0), AccountValue};
        u32 rows = 0;
        const UiChOfferRow *table = UiChPurchaseOfferTable(&rows);
        m_storeIndex = UiChPurchaseChooseStore(table, rows, account);
        // Set before the first measure or paint can read it. NO_OFFER has every bit set, so a bare
        // flag test on it would succeed; code that looks at single bits must rule it out first.
        m_offerFlags = NO_OFFER;
        FrameCreate(m_frameId, BUTTON_STYLES, UI_CH_PURCHASE_CHILD_BUTTON, UiCtlBtnProc,
                    (void *)TextEncodeId(UI_CH_PURCHASE_TEXT_BUTTON), nullptr);
        for (i32 code = UI_CH_PURCHASE_CHILD_LINE1; code <= UI_CH_PURCHASE_CHILD_LINE2; ++code)
            if (const FrameId label = FrameCreate(m_frameId, LABEL_STYLES, code, CtlTextProc, nullptr, nullptr)) {
                FrameSendMessage(label, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)LABEL_FONT_FLAGS, nullptr);
                CtlTextSetColor(label, &LABEL_COLOR);
            }
        // Must follow the creation of the labels, which Apply looks up by their codes.
        Apply(UiChPurchaseStoreTexts(m_storeIndex));
    }

    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case FRAME_MSG_PAINT:
            Paint(*(const FrameMsgPaint *)msg);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            // A press of button 0 on the panel sends the same notification as the child button, so
            // the parent needs one handler for both.
            if (((const FrameMsgMouse *)msg)->button == 0)
                FrameNotifyParent(m_frameId, UI_CH_PURCHASE_NOTIFY_CLICKED, 0, 0);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
            if (notify.childCode == UI_CH_PURCHASE_CHILD_BUTTON && notify.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, UI_CH_PURCHASE_NOTIFY_CLICKED, 0, 0);
            break;
        }
        case FRAME_MSG_LAYOUT:
            Layout(*(const FrameMsgLayout *)msg);
            break;
        default:
            break;
        }
    }

    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case UI_CH_PURCHASE_MSG_SET_OFFER: {
            m_offerFlags = FrameMsgValue(msg);
            UiChPurchaseTexts texts = {};
            // When no flag has texts of its own, the lines keep what they showed before, normally
            // the texts of the store index.
            if (m_offerFlags != NO_OFFER && UiChPurchaseFlagTexts(m_offerFlags, GcGetAccountFlags2(0), &texts))
                Apply(texts);
            // Banner, size and margins all depend on the flags, so both the painted content and
            // the layout have to be renewed, even when the texts stay.
            FrameClearContent(m_frameId);
            FrameInvalidateLayout(m_frameId);
            break;
        }
        default:
            break;
        }
    }

    // The size comes after the base's measure.
    void Measure(const FrameMsgMeasure &measure) {
        // These values replace the size the base wrote; the available space plays no part.
        const MathVec2 size = UiChPurchaseSizeOf(m_offerFlags, m_storeIndex);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

private:
    // Fills both labels, clearing a line whose id is 0 so that no earlier text stays behind. Store
    // 7, for example, shows text 81805 with text 81806 nested in it, and an empty second line.
    void Apply(const UiChPurchaseTexts &texts) {
        const FrameId line1 = FrameGetChild(m_frameId, UI_CH_PURCHASE_CHILD_LINE1);
        const FrameId line2 = FrameGetChild(m_frameId, UI_CH_PURCHASE_CHILD_LINE2);
        if (line1) {
            FrameSetTextStyle(line1, texts.swapStyles ? TEXT_STYLE_LINE2 : TEXT_STYLE_LINE1);
            if (!texts.line1)
                CtlTextSetText(line1, u"");
            else if (texts.line1Name)
                CtlTextSetCodedText(line1, TextEncodeIdParams(texts.line1, TEXT_PARAM_CODED1,
                                                              TextEncodeId(texts.line1Name), 0));
            else
                CtlTextSetCodedText(line1, TextEncodeId(texts.line1));
        }
        if (line2) {
            FrameSetTextStyle(line2, texts.swapStyles ? TEXT_STYLE_LINE1 : TEXT_STYLE_LINE2);
            if (texts.line2)
                CtlTextSetCodedText(line2, TextEncodeId(texts.line2));
            else
                CtlTextSetText(line2, u"");
        }
    }

    bool HasOffer() const { return m_offerFlags != NO_OFFER; }

    void Paint(const FrameMsgPaint &paint) {
        if (!(paint.layers & PAINT_FLAG_BACKGROUND) || !HasOffer())
            return;
        // The banner number is an offset from the first banner file: 0 gives file 293940 and 24
        // gives 293964. Nothing is painted until offer flags have arrived.
        const u32 banner = UiChPurchaseBanner(m_offerFlags, GcGetAccountFlags2(0), m_storeIndex);
        const float rect[4] = {0, 0, paint.width, paint.height};
        const ImgDims dims = {(u32)UI_CH_PURCHASE_SIZE, (u32)UI_CH_PURCHASE_SIZE};
        FrameAddArt(m_frameId, rect, UiArtName(UI_CH_PURCHASE_FILE_BANNER_FIRST + banner), dims, ImgDims{0, 0}, dims,
                    ART_MODE_BLEND, 0, 0, nullptr);
    }

    // Stacks from the bottom upward, with y growing: button, half a line of space, second line,
    // first line. At a client width of 256 without flag 0x4 the usable width is 256 - 15 - 15 =
    // 226, so a button 100 wide starts at 15 + 63 = 78. Flag 0x4 lifts the whole stack to 110.
    void Layout(const FrameMsgLayout &layout) {
        const bool flag4 = HasOffer() && (m_offerFlags & 0x4);
        const float left = flag4 ? FLAG4_LEFT : MARGIN;
        const float right = MARGIN;
        const float bottom = flag4 ? FLAG4_BOTTOM : MARGIN;
        // Clamped so that a panel narrower than its margins does not measure its children with a
        // negative width.
        const float width = MathMax(0.0f, layout.clientWidth - left - right);
        float y = bottom;
        if (const FrameId button = FrameGetChild(m_frameId, UI_CH_PURCHASE_CHILD_BUTTON)) {
            MathVec2 size;
            FrameMeasure(&size, button, MathVec2{width, 0});
            FrameSetRect(button, MathVec2{left + (width - size.x) / 2, y}, size);
            y += size.y;
        }
        y += FrameGetFontHeight(m_frameId) / 2;
        // Runs backward because y rises: the second line is placed first and the first line ends
        // above it.
        for (i32 code = UI_CH_PURCHASE_CHILD_LINE2; code >= UI_CH_PURCHASE_CHILD_LINE1; --code) {
            const FrameId label = FrameGetChild(m_frameId, code);
            if (!label)
                continue;
            MathVec2 size;
            FrameMeasure(&size, label, MathVec2{width, 0});
            FrameSetRect(label, MathVec2{left, y}, MathVec2{width, size.y});
            y += size.y;
        }
    }

    // Chosen once at creation. It still matters after the reply, when the flags name no product or
    // picture of their own.
    u32 m_storeIndex;
    // NO_OFFER until the offer message comes; a value of 0 is a real reply with no flags set.
    u32 m_offerFlags;
};

} // namespace purchase
} // namespace

u32 UiChPurchaseChooseStore(const UiChOfferRow *rows, u32 rowCount, const UiChOfferAccount &account) {
    for (u32 i = 0; i < rowCount; ++i)
        if (purchase::Applies(rows[i], account))
            return rows[i].storeIndex;
    return UI_CH_PURCHASE_STORE_NONE;
}

const UiChOfferRow *UiChPurchaseOfferTable(u32 *rowCount) {
    *rowCount = sizeof(purchase::OFFERS) / sizeof(purchase::OFFERS[0]);
    // The table has static storage, so callers may keep the pointer.
    return purchase::OFFERS;
}

UiChPurchaseTexts UiChPurchaseStoreTexts(u32 storeIndex) {
    for (const purchase::StoreTextRow &row : purchase::STORE_TEXTS)
        if (storeIndex >= row.first && storeIndex <= row.last)
            return row.texts;
    return UiChPurchaseTexts{purchase::TEXT_OTHER, 0, 0, false};
}

bool UiChPurchaseFlagTexts(u32 f, u64 flags2, UiChPurchaseTexts *texts) {
    using purchase::TEXT_ID_ONE;
    UiChPurchaseTexts t = {};
    // The order is the priority when several flags are set. Flag 0x100 is tested twice: without
    // bit 0x20000 in the second flags it beats 0x80 and 0x80000, with that bit it comes after
    // them. For flags 0x180 the first line is 92305 in the first case and 92301 in the second.
    if (f & 0x4)
        t = {78771, 0, 78769, false};
    else if (f & (0x20 | 0x8))
        t = {(f & 0x20) ? 90032u : 88095u, 0, TEXT_ID_ONE, false};
    else if (f & (0x40 | 0x40000))
        t = {(f & 0x40) ? 92292u : 97696u, 0, TEXT_ID_ONE, false};
    else if ((f & 0x100) && !(flags2 & 0x20000))
        t = {92305, 0, TEXT_ID_ONE, false};
    else if (f & (0x80 | 0x80000))
        t = {(f & 0x80) ? 92301u : 97847u, 0, TEXT_ID_ONE, false};
    else if (f & 0x100)
        t = {92305, 0, TEXT_ID_ONE, false};
    else if (f & 0x200)
        t = {93070, 0, TEXT_ID_ONE, false};
    else if (f & 0x800)
        t = {94065, 0, 88094, false};
    else if (f & (0x1000 | 0x2000))
        t = {(f & 0x1000) ? TEXT_ID_ONE : 88093u, 0, 88094, false};
    else if (f & (0x4000 | 0x8000 | 0x10000))
        t = {94707, 0, 94706, false};
    else if (f & 0x20000)
        t = {96311, 0, TEXT_ID_ONE, false};
    else
        return false;
    *texts = t;
    return true;
}

u32 UiChPurchasePictureStore(u32 offerFlags, u32 storeIndex) {
    // 0x800 wins over 0x1000, and that over 0x2000: flags 0x1800 give store 87.
    if (offerFlags & 0x800)
        return 87;
    if (offerFlags & 0x1000)
        return 68;
    if (offerFlags & 0x2000)
        return 61;
    return storeIndex;
}

u32 UiChPurchaseBanner(u32 f, u64 flags2, u32 storeIndex) {
    // Tested in the order of the texts: the flag groups with pictures of
    // their own, the products that flags stand for, the later groups.
    struct Group {
        u32 flags;
        u32 banner;
    };
    // Order matters here too: flags 0x24 give banner 0, not 1.
    static constexpr Group FIRST[] = {
        {0x4, 0}, {0x20, 1}, {0x8, 2}, {0x40, 3}, {0x40000, 4}, {0x100, 5}, {0x80, 6}, {0x80000, 7}, {0x200, 8},
    };
    static constexpr Group LATER[] = {{0x4000, 9}, {0x8000, 10}, {0x10000, 11}, {0x20000, 12}};
    (void)flags2;
    for (const Group &g : FIRST)
        if (f & g.flags)
            return g.banner;
    // A flag that stands for a product outranks the later groups. Flags 0x4800 skip LATER, become
    // store 87 and give banner 13, whereas 0x4000 alone gives banner 9.
    if (!(f & (0x800 | 0x1000 | 0x2000)))
        for (const Group &g : LATER)
            if (f & g.flags)
                return g.banner;
    // The product's own picture.
    struct Product {
        u32 first, last, banner;
    };
    // Different products may share a picture: stores 17 and 31 both use banner 22. These ranges
    // must stay free of overlaps as well.
    static constexpr Product PRODUCTS[] = {
        {87, 87, 13}, {68, 69, 14}, {61, 62, 15}, {58, 58, 15}, {71, 72, 16}, {90, 91, 17}, {93, 94, 18},
        {49, 53, 19}, {56, 56, 20}, {19, 19, 21}, {17, 17, 22}, {31, 31, 22}, {64, 66, 23},
    };
    const u32 store = UiChPurchasePictureStore(f, storeIndex);
    for (const Product &p : PRODUCTS)
        if (store >= p.first && store <= p.last)
            return p.banner;
    // The last picture, 24, serves a store index without a range, such as
    // UI_CH_PURCHASE_STORE_NONE.
    return UI_CH_PURCHASE_BANNERS - 1;
}

// UiChPurchaseSizeOf takes the inset off both sides, so it sets the panel's width: 6 gives 256 -
// 12 = 244, 20 gives 216 and 48 gives 160.
float UiChPurchaseInset(u32 storeIndex) {
    switch (storeIndex) {
    case 68:
    case 69:
    case 71:
    case 72:
    case 87:
    case 90:
    case 91:
        return 6;
    case UI_CH_PURCHASE_STORE_NONE:
        return 20;
    default:
        return 48;
    }
}

MathVec2 UiChPurchaseSizeOf(u32 offerFlags, u32 storeIndex) {
    // Checked before each bit test, because NO_OFFER would otherwise count as flag 0x4 and give
    // the panel the wrong size.
    const bool offer = offerFlags != purchase::NO_OFFER;
    if (offer && (offerFlags & 0x4))
        return MathVec2{UI_CH_PURCHASE_FLAG4_WIDTH, UI_CH_PURCHASE_FLAG4_HEIGHT};
    if (offer && (offerFlags & purchase::WIDE_FLAGS))
        return MathVec2{UI_CH_PURCHASE_WIDE_WIDTH, UI_CH_PURCHASE_SIZE};
    // Flags 0x800, 0x1000 and 0x2000 swap in their product, so the width fits the picture shown
    // and not the store chosen at creation.
    const u32 store = offer ? UiChPurchasePictureStore(offerFlags, storeIndex) : storeIndex;
    return MathVec2{UI_CH_PURCHASE_SIZE - 2 * UiChPurchaseInset(store), UI_CH_PURCHASE_SIZE};
}

int UiChPurchaseProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The instance is needed after the base has run, so this path is taken only when the parameter
    // slot holds something; other measures go through the plain path below.
    if (hdr.msgId == FRAME_MSG_MEASURE && hdr.param && *hdr.param) {
        const int result = CtlInstanceProc<purchase::Panel>(hdr, msg, out);
        // Has to come second: the base handles the same message and would overwrite the panel's
        // size.
        static_cast<purchase::Panel *>(CtlInstance::Get(hdr))->Measure(*(const FrameMsgMeasure *)msg);
        return result;
    }
    return CtlInstanceProc<purchase::Panel>(hdr, msg, out);
}
