// The postal address page (see actcraddress.h).
#include "vx/ui/account/actcraddress.h"

#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/account/actcremail.h"
#include "vx/ui/account/actpageart.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/uiart.h"

namespace {
namespace craddress {

constexpr u32 TEXT_CHOOSE_COUNTRY = 79;
constexpr u32 TEXT_EXPLAIN = 44;
constexpr u32 TEXT_ERROR = 43;
constexpr u32 EXPLAIN_TEXT_STYLE = 8;
constexpr u32 ERROR_TEXT_STYLES = 0x2000;
constexpr u32 COUNTRY_STYLES = 0x1000;
constexpr float COUNTRY_LIST_WIDTH = 160.0f;
constexpr u32 IMAGE_COUNT = 4;

// The index is the rank in the country list. Entry 0 is also the code ActCrAddressCountryCode
// falls back to, and ActCrAddressIsValid compares with the same "__", so it must stay first and
// unchanged.
const char16_t *const PRIORITY[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};

// One text line of the page: its caption, its edit control and the place of its text in the
// record. OnCreate, Read, Fill and IsEdit all walk the table of these, so a new text line needs
// only a new row there and its member in the record.
struct Field {
    i32 textCode;
    u32 textId;
    const char16_t *textName;
    i32 editCode;
    const char16_t *editName;
    u32 chars;
    // In bytes from the start of the record, not in characters.
    u32 offset; // in the record
};
// The character counts must match the arrays of ActCrAddressRecord, terminator included: Read
// passes them as the room for the text and Fill writes a zero at chars - 1, so a larger count
// would reach into the next member. The country has no row because it comes from the list.
const Field FIELDS[] = {
    {ACT_CR_ADDRESS_FIRST_TEXT, 45, u"NameFirstText", ACT_CR_ADDRESS_FIRST_EDIT, u"NameFirstEdit", 28,
     __builtin_offsetof(ActCrAddressRecord, firstName)},
    {ACT_CR_ADDRESS_LAST_TEXT, 46, u"NameLastText", ACT_CR_ADDRESS_LAST_EDIT, u"NameLastEdit", 28,
     __builtin_offsetof(ActCrAddressRecord, lastName)},
    {ACT_CR_ADDRESS_LINE1_TEXT, 47, u"Address1Text", ACT_CR_ADDRESS_LINE1_EDIT, u"Address1Edit", 32,
     __builtin_offsetof(ActCrAddressRecord, address1)},
    {ACT_CR_ADDRESS_LINE2_TEXT, 48, u"Address2Text", ACT_CR_ADDRESS_LINE2_EDIT, u"Address2Edit", 32,
     __builtin_offsetof(ActCrAddressRecord, address2)},
    {ACT_CR_ADDRESS_CITY_TEXT, 49, u"CityText", ACT_CR_ADDRESS_CITY_EDIT, u"CityEdit", 28,
     __builtin_offsetof(ActCrAddressRecord, city)},
    {ACT_CR_ADDRESS_POSTAL_TEXT, 50, u"PostalText", ACT_CR_ADDRESS_POSTAL_EDIT, u"PostalEdit", 12,
     __builtin_offsetof(ActCrAddressRecord, postalCode)},
};

// The offset is applied to a byte pointer before the cast. The postal code, for example, is found
// 244 bytes into the record.
char16_t *FieldOf(ActCrAddressRecord *record, const Field &f) {
    return (char16_t *)((u8 *)record + f.offset);
}

// Codes outside the table share the rank 8, one past the last entry, so they sort after "US" (7)
// and tie with each other.
u32 PriorityOf(const char16_t *code) {
    for (u32 i = 0; i < arrsize(PRIORITY); ++i)
        if (!StrCmp(code, PRIORITY[i]))
            return i;
    return arrsize(PRIORITY);
}

// Shared by all pages of the class: created when the class is registered and released when it is
// unregistered. The pages test it for null before use.
HFrameImageList s_imageList;

class AddressPage : public UiCtlBase {
public:
    void OnCreate(void *) override {
        if (const FrameId explain =
                FrameCreate(m_frameId, 0, ACT_CR_ADDRESS_EXPLAIN, CtlTextProc, (void *)TextEncodeId(TEXT_EXPLAIN),
                            u"AddressExplainText"))
            FrameSetTextStyle(explain, EXPLAIN_TEXT_STYLE);
        if (const FrameId border = FrameCreate(m_frameId, 0, ACT_CR_ADDRESS_BORDER, CtlTextProc, nullptr, u"Border")) {
            FrameSubclass(border, UiArtPanelProc, 0);
            FrameSetLayer(border, -1);
        }
        for (const Field &f : FIELDS) {
            FrameCreate(m_frameId, 0, f.textCode, CtlTextProc, (void *)TextEncodeId(f.textId), f.textName);
            if (const FrameId edit = FrameCreate(m_frameId, 0, f.editCode, UiCtlEditProc, nullptr, f.editName))
                FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)f.chars, nullptr);
        }
        FrameCreate(m_frameId, 0, ACT_CR_ADDRESS_COUNTRY_TEXT, CtlTextProc, (void *)TextEncodeId(51), u"CountryText");
        if (const FrameId list =
                FrameCreate(m_frameId, COUNTRY_STYLES, ACT_CR_ADDRESS_COUNTRY, UiCtlDropListProc, nullptr,
                            u"CountryDroplist")) {
            CtlDropListSetListWidth(list, COUNTRY_LIST_WIDTH);
            // Set before the first row is added. The prompt row's data maps to "__" with rank 0,
            // ahead of every real country, which is why selecting row 0 below selects the prompt.
            CtlDropListSetSortFunc(list, CountryListCompare);
            CtlDropListAddItem(list, TextEncodeId(TEXT_CHOOSE_COUNTRY), ACT_CR_ADDRESS_NO_COUNTRY);
            // The country table ends at the first null name. Each row carries its table index as
            // data, because after sorting its position in the list no longer tells which country
            // it is.
            for (u32 i = 0; const char16_t *name = ConstCountryGetName(i); ++i)
                CtlDropListAddItem(list, name, i);
            CtlDropListSelect(list, 0);
        }
        FrameCreate(m_frameId, ERROR_TEXT_STYLES, ACT_CR_ADDRESS_ERROR_TEXT, CtlTextProc,
                    (void *)TextEncodeId(TEXT_ERROR), u"ErrorAddress");
        // A new page has empty fields and no country, so the mark starts as invalid; Validate
        // changes it later.
        if (const FrameId image =
                FrameCreate(m_frameId, 0, ACT_CR_ADDRESS_ERROR_IMAGE, CtlImageListProc, nullptr, u"ErrorAddressImg"))
            if (s_imageList)
                CtlImageListSetImage(image, s_imageList, ACT_CR_IMAGE_INVALID);
        FrameSubclass(m_frameId, PagePanelArtProc, PAGE_ART_ADDRESS);
        FrameSetForm(m_frameId, u"ActCrAddress");
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        // A press on the error text puts the focus on the first name, whichever field is the one
        // still missing.
        if (notify->childCode == ACT_CR_ADDRESS_ERROR_TEXT && notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
            if (const FrameId edit = FrameGetChild(m_frameId, ACT_CR_ADDRESS_FIRST_EDIT))
                FrameSetFocus(edit);
            return;
        }
        // Only a new country or a changed text of one of the FIELDS edits can alter the verdict;
        // other notifications are ignored.
        if ((notify->childCode == ACT_CR_ADDRESS_COUNTRY && notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) ||
            (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED && IsEdit(notify->childCode)))
            Validate();
    }

    // OnOwnMessage takes whatever is not the get message for the set message, so an id added here
    // needs its own branch there.
    static bool OwnsMessage(u32 msgId) { return msgId == ACT_CR_ADDRESS_MSG_GET || msgId == ACT_CR_ADDRESS_MSG_SET; }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == ACT_CR_ADDRESS_MSG_GET) {
            if (!out)
                AssertFail("out", __FILE__, __LINE__);
            Read((ActCrAddressRecord *)out);
            return 0;
        }
        if (!msg)
            AssertFail("msg", __FILE__, __LINE__);
        Fill(*(const ActCrAddressRecord *)msg);
        return 0;
    }

private:
    static bool IsEdit(i32 code) {
        for (const Field &f : FIELDS)
            if (f.editCode == code)
                return true;
        return false;
    }

    FrameId List() const { return FrameGetChild(m_frameId, ACT_CR_ADDRESS_COUNTRY); }

    // Gives the row's data, not its position. A missing list or an empty selection counts as the
    // prompt row, which makes the address incomplete.
    u32 SelectedData() const {
        const FrameId list = List();
        const i32 selected = list ? CtlDropListGetSelection(list) : -1;
        return selected >= 0 ? CtlDropListGetItemData(list, (u32)selected) : ACT_CR_ADDRESS_NO_COUNTRY;
    }

    void Read(ActCrAddressRecord *record) const {
        // Clearing first leaves the reserved member zero and gives an empty text for any control
        // that does not exist.
        MemZero(record, sizeof(*record));
        for (const Field &f : FIELDS)
            if (const FrameId edit = FrameGetChild(m_frameId, f.editCode))
                CtlEditGetText(edit, f.chars, FieldOf(record, f));
        const FrameId list = List();
        const i32 selected = list ? CtlDropListGetSelection(list) : -1;
        // This stores the text shown in the selected row, not the two-letter code, and the prompt
        // row's text is stored just the same. Whether a country was chosen must therefore be
        // judged from SelectedData, as Validate does.
        if (selected >= 0)
            CtlDropListGetItemText(list, (u32)selected, arrsize(record->country), record->country);
    }

    void Fill(const ActCrAddressRecord &record) {
        // The terminators are forced on a copy, since the caller's record is const.
        ActCrAddressRecord copy = record;
        for (const Field &f : FIELDS) {
            char16_t *text = FieldOf(&copy, f);
            text[f.chars - 1] = 0; // the record is the caller's: its texts may be unterminated
            if (const FrameId edit = FrameGetChild(m_frameId, f.editCode))
                CtlEditSetText(edit, text);
        }
        copy.country[arrsize(copy.country) - 1] = 0;
        if (const FrameId list = List()) {
            const u32 count = CtlDropListGetCount(list);
            // The record names its country by text, so the row is found by comparing names without
            // letter case. The first match is selected; when none matches, the selection stays as
            // it was.
            for (u32 i = 0; i < count; ++i) {
                char16_t name[arrsize(copy.country)];
                CtlDropListGetItemText(list, i, arrsize(name), name);
                if (!StrCmpI(name, copy.country)) {
                    CtlDropListSelect(list, (i32)i);
                    break;
                }
            }
        }
        // Called directly, so that the mark and the parent are brought up to date without relying
        // on the controls to report texts set by code.
        Validate();
    }

    // Judges what the controls hold now, reading them afresh, then sets the mark and tells the
    // parent. With every text filled in but the prompt row selected, the code is "__" and the
    // parent gets notification 7. The parent is told each time, even when the verdict has not
    // changed.
    void Validate() {
        ActCrAddressRecord record;
        Read(&record);
        const bool valid = ActCrAddressIsValid(record, ActCrAddressCountryCode(SelectedData()));
        if (const FrameId image = FrameGetChild(m_frameId, ACT_CR_ADDRESS_ERROR_IMAGE))
            if (s_imageList)
                CtlImageListSetImage(image, s_imageList, valid ? ACT_CR_IMAGE_VALID : ACT_CR_IMAGE_INVALID);
        FrameNotifyParent(m_frameId, valid ? ACT_CR_ADDRESS_NOTIFY_VALID : ACT_CR_ADDRESS_NOTIFY_INVALID, 0, 0);
    }
};

} // namespace craddress
} // namespace

// Never returns null: both the prompt row and a table entry without a code give "__".
// ActCrAddressIsValid asserts on a null code, so its caller Validate depends on this.
const char16_t *ActCrAddressCountryCode(u32 data) {
    const char16_t *code = data == ACT_CR_ADDRESS_NO_COUNTRY ? nullptr : ConstCountryGetCode(data);
    return code ? code : craddress::PRIORITY[0];
}

int CountryListCompare(const char16_t *textA, u32 dataA, const char16_t *textB, u32 dataB) {
    const u32 a = craddress::PriorityOf(ActCrAddressCountryCode(dataA));
    const u32 b = craddress::PriorityOf(ActCrAddressCountryCode(dataB));
    // This is a "goes before" test, not a three-way compare. France (rank 2) against Germany (3)
    // gives 1, and the reverse gives 0. Names are compared only on equal ranks, as for two
    // countries outside the priority table, and a null name counts as empty.
    if (a != b)
        return a < b;
    return StrCmpI(textA ? textA : u"", textB ? textB : u"") < 0;
}

bool ActCrAddressIsValid(const ActCrAddressRecord &record, const char16_t *countryCode) {
    if (!countryCode)
        AssertFail("countryCode", __FILE__, __LINE__);
    // Only the first character of each text is tested, so a single space passes as filled in.
    // StrCmp is nonzero when the code differs from "__", which is the passing case here.
    return record.firstName[0] && record.lastName[0] && record.city[0] && record.postalCode[0] &&
           (record.address1[0] || record.address2[0]) && StrCmp(countryCode, u"__");
}

int ActCrAddressProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        // Registration and unregistration must alternate: a second registration would overwrite
        // the list's only handle, so it asserts, as does an unregistration without a list.
        if (craddress::s_imageList)
            AssertFail("!sm_imageList", __FILE__, __LINE__);
        // The 256 by 64 picture is cut into 64 by 64 cells, which gives the four images of
        // IMAGE_COUNT.
        craddress::s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {64, 64},
                                                             {256, 64}, UiArtName(ACT_CR_IMAGE_FILE),
                                                             craddress::IMAGE_COUNT);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_CLASS_UNREGISTER:
        if (!craddress::s_imageList)
            AssertFail("sm_imageList", __FILE__, __LINE__);
        HandleRelease(craddress::s_imageList);
        craddress::s_imageList = nullptr;
        return FrameCallBaseProc(hdr, msg, out);
    // Names the dialog procedure as the base of this class; the query is answered here and does
    // not reach the page object.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefDlgProc;
        return 0;
    default:
        return UiCtlInstance<craddress::AddressPage>(hdr, msg, out);
    }
}
