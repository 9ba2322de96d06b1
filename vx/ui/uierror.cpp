// Error, message and reconnect frames.
#include "vx/ui/uierror.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameform.h"
#include "engine/text/text.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionresume.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"
#include "vx/ui/account/actdlgauth.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/ui.h"
#include "vx/ui/uicountdown.h"

namespace {

// --- Tables -------------------------------------------------------------------------

struct CodeText {
    // The lookup takes the first entry whose code matches, so a code belongs in the table only
    // once; the ascending order is just for reading.
    u32 code;
    u32 textId;
    // When set, this text id is encoded on its own and put into textId's first coded parameter, as
    // for code 128, where 81862 goes inside 81872.
    u32 nestedId; // 0: none
};

// A code missing here ends up as UI_TEXT_ERROR_UNKNOWN. Codes that need a name, a territory or a
// length from the record are handled in UiErrorText before this table is asked.
const CodeText CODE_TABLE[] = {
    {3, 1262, 0},     {4, 1262, 0},     {5, 1258, 0},      {6, 1255, 0},     {7, 1257, 0},     {9, 1283, 0},
    {10, 1262, 0},    {11, 1265, 0},    {12, 1256, 0},     {13, 1262, 0},    {15, 1262, 0},    {16, 1262, 0},
    {17, 1279, 0},    {19, 1262, 0},    {20, 1262, 0},     {24, 1262, 0},    {26, 1264, 0},    {34, 1302, 0},
    {35, 1282, 0},    {40, 1262, 0},    {41, 1266, 0},     {42, 1262, 0},    {43, 1267, 0},    {44, 1268, 0},
    {45, 1271, 0},    {46, 1262, 0},    {47, 1281, 0},     {48, 1262, 0},    {49, 1263, 0},    {50, 1262, 0},
    {56, 1262, 0},    {57, 1262, 0},    {58, 1253, 0},     {72, 1262, 0},    {93, 1284, 0},    {94, 1299, 0},
    {95, 1300, 0},    {102, 1244, 0},   {103, 1243, 0},    {104, 1246, 0},   {105, 1247, 0},   {107, 1254, 0},
    {109, 1262, 0},   {116, 1288, 0},   {119, 1250, 0},    {120, 1248, 0},   {121, 1249, 0},   {122, 1251, 0},
    {125, 1297, 0},   {127, 1262, 0},   {128, 81872, 81862}, {133, 1245, 0}, {140, 1306, 0},   {141, 1305, 0},
    {164, 1259, 0},   {167, 31413, 31412}, {180, 61773, 0}, {181, 41983, 0}, {186, 47358, 0}, {207, 59815, 0},
    {223, 81475, 0},  {241, 1262, 0},   {247, 99707, 0},
};

// Sub-codes first..last map one to one onto text ids from firstText.
struct SubCodeRange {
    // Both ends are inclusive. Ranges must not overlap, because the first one that holds the
    // sub-code wins; gaps such as 1033 to 1035 are sub-codes without a text.
    u32 first;
    u32 last;
    u32 firstText;
};

// A new range is needed wherever the text ids stop running in step with the sub-codes: 1008 maps
// to 39386, while 1009 starts again at 39388.
const SubCodeRange SUB_CODE_TABLE[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// Suspensions of a year or more: the text by the reason alone.
struct ReasonText {
    u32 reason;
    u32 textId;
};
// Reasons not listed here, 25 among them, get SUSPENSION_LONG_OTHER when the suspension is long.
const ReasonText LONG_SUSPENSION[] = {{4, 1315},  {5, 1309},  {6, 1308},  {7, 1307},   {16, 1311},
                                      {17, 1312}, {18, 1313}, {19, 1314}, {20, 81870}, {26, 81875},
                                      {27, 81874}, {29, 88053}, {30, 88053}};
// Shorter ones: the text by the reason too, with the length as its number.
const ReasonText SHORT_SUSPENSION[] = {{1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},  {6, 1317},  {7, 1316},
                                       {10, 1320}, {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327}, {16, 1328},
                                       {17, 1329}, {18, 1330}, {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985},
                                       {29, 88053}, {30, 88053}};
constexpr u32 SUSPENSION_NONE_TEXT = 1271;
constexpr u32 SUSPENSION_LONG_OTHER = 1310;
constexpr u32 SUSPENSION_SHORT_OTHER = 1323;
// Compared with the rounded-up quotient, not with the raw duration: 525540 gives 8759 and stays
// short, 525541 gives 8760 and is long.
constexpr u32 SUSPENSION_LONG_N = 8759; // n above this: the reason's text
constexpr u32 SUSPENSION_REASON_REVIEW = 25;

// Link numbers of error texts -> URL ids.
const u32 LINK_URL_IDS[] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12};

// The e-mail change's record and the password reset's record.
struct EmailChangedRecord {
    u32 error;
    char16_t accountName[64];
    char16_t email[64];
};
// UiErrorText casts the raw event record to this struct, so its layout must match byte for byte: 4
// for the code plus two names of 64 two-byte characters.
static_assert(sizeof(EmailChangedRecord) == 260, "the e-mail payload is 260 bytes");
struct PasswordResetRecord {
    u32 error;
    char16_t email[64];
};
// The same holds here, with one field of 64 characters: 4 + 128 = 132.
static_assert(sizeof(PasswordResetRecord) == 132, "the reset payload is 132 bytes");
// Laid over the start of a store record; just these two words are read.
struct StoreRecord {
    u32 code;
    u32 subCode;
};

constexpr u32 STORE_CODE_DONE = 173;
constexpr u32 STORE_CODE_REFUSED = 174;
// For this code and the next the sub-code picks the text and is also worked into the number shown
// to the player.
constexpr u32 STORE_CODE_DETAIL_A = 175;
constexpr u32 STORE_CODE_DETAIL_B = 179;
constexpr u32 ERROR_TERRITORY = 8;
constexpr u32 ERROR_RECONNECT = 7;
constexpr u32 TEXT_TERRITORY = 1295;
constexpr u32 TEXT_TERRITORY_ADDRESS = 1296;

// An address counts as set as soon as one byte of the structure is non-zero, so a null pointer and
// an all-zero record field are treated alike by the callers.
bool AddressIsSet(const ExeSockAddr *address) {
    if (!address)
        return false;
    const u8 *bytes = (const u8 *)address;
    for (u32 i = 0; i < sizeof(ExeSockAddr); ++i)
        if (bytes[i])
            return true;
    return false;
}

// Text id 8 with the formatted address as its literal.
const char16_t *AddressText(const ExeSockAddr *address) {
    char16_t text[32];
    ExeAddrToString(address, text, 32, EXE_ADDR_FORMAT_ADDRESS_PORT);
    return TextEncodeIdParams(UI_TEXT_LITERAL, TEXT_PARAM_STR1, text, 0);
}

// A literal parameter from a fixed-size name field of a record, which need
// not be terminated.
const char16_t *Field(const char16_t *field, u32 chars, char16_t *copy) {
    // The copy is limited to chars, so the caller's buffer must have room for that many
    // characters. The returned pointer is that buffer and lives no longer than it.
    StrCopy(copy, field, chars);
    return copy;
}

const char16_t *IdWithLiteral(u32 textId, const char16_t *literal) {
    return TextEncodeIdParams(textId, TEXT_PARAM_STR1, literal, 0);
}

// The inner text goes in as a coded parameter, not as a literal, so that it is resolved as a text
// id of its own instead of being shown as raw characters.
const char16_t *IdWithNested(u32 textId, u32 nestedId) {
    return TextEncodeIdParams(textId, TEXT_PARAM_CODED1, TextEncodeId(nestedId), 0);
}

// The territory text; *addressShown says whether the address went into it.
const char16_t *TerritoryText(i32 territory, const ExeSockAddr *address, bool *addressShown) {
    const char16_t *name = TextEncodeId(UiTerritoryGetName(territory));
    if (!AddressIsSet(address)) {
        *addressShown = false;
        // Without an address the text has a single parameter, the territory's name; addressShown
        // stays false and UiErrorText goes on to its usual address step.
        return TextEncodeIdParams(TEXT_TERRITORY, TEXT_PARAM_CODED1, name, 0);
    }
    *addressShown = true;
    // Here the address is already part of the sentence. UiErrorText sees addressShown and passes
    // null to UiErrorAddAddress, which keeps the address from appearing twice.
    return TextEncodeIdParams(TEXT_TERRITORY_ADDRESS, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                              AddressText(address), 0);
}

// The portal's status line of a refused log-in: "[code:detail:detail:detail]".
const char16_t *PortalStatusLine(const char16_t *text, const u16 status[4]) {
    // The first word is the portal's signed code and zero means there is no status to show. It
    // arrives unsigned, so 0xFFFF has to be narrowed to i16 to print as -1.
    const i16 code = (i16)status[0];
    if (!code)
        return text;
    char16_t line[64];
    // The first and last words print signed, the middle two unsigned: {0xFFFF, 5, 0, 0xFFFE}
    // becomes "[-1:5:0:-2]". The longest possible line has 29 characters, well inside the buffer.
    StrPrintf(line, 64, u"\n\n[%d:%u:%u:%d]", (int)code, (unsigned)status[1], (unsigned)status[2],
              (int)(i16)status[3]);
    // The line is joined on as a separate literal piece, so its brackets are shown as they are and
    // not read as text markup.
    return TextConcatIdParams(text, UI_TEXT_LITERAL, TEXT_PARAM_STR1, line, 0);
}

// Picks the text of a store result and sets the number the frame will show, which is the plain
// code except for the two detailed codes.
const char16_t *StoreText(const StoreRecord *record, u32 *outCode) {
    *outCode = record->code;
    u32 flag = 0;
    switch (record->code) {
    case STORE_CODE_DONE:
        return TextEncodeId(40825);
    case STORE_CODE_REFUSED:
        return TextEncodeId(41252);
    case STORE_CODE_DETAIL_A:
    // The shown number joins both codes: code 175 with sub-code 1010 gives 1751010 and text 39389.
    // With an unknown sub-code the text falls back to the one for the main code, but the joined
    // number stays, so the sub-code can still be read off the screen.
    case STORE_CODE_DETAIL_B: {
        *outCode = record->code * 10000 + record->subCode;
        if (const u32 textId = UiErrorStoreSubCodeText(record->subCode))
            return TextEncodeId(textId);
        return UiErrorCodeText(record->code, nullptr, &flag);
    }
    default:
        return UiErrorCodeText(record->code, nullptr, &flag);
    }
}

} // namespace

// --- Texts ------------------------------------------------------------------------

const char16_t *UiErrorCodeText(u32 errorCode, const ExeSockAddr *address, u32 *outFlag) {
    (void)address;
    if (outFlag)
        *outFlag = 0;
    // A linear search that ends at the first match.
    for (const CodeText &entry : CODE_TABLE) {
        if (entry.code != errorCode)
            continue;
        return entry.nestedId ? IdWithNested(entry.textId, entry.nestedId) : TextEncodeId(entry.textId);
    }
    return TextEncodeId(UI_TEXT_ERROR_UNKNOWN);
}

u32 UiErrorStoreSubCodeText(u32 subCode) {
    // The offset into the range is added to its first text: sub-code 1010 lies in 1009 to 1021, so
    // the result is 39388 + 1 = 39389.
    for (const SubCodeRange &range : SUB_CODE_TABLE)
        if (subCode >= range.first && subCode <= range.last)
            return range.firstText + (subCode - range.first);
    // Zero tells StoreText to fall back to the text of the main code.
    return 0;
}

const char16_t *UiErrorSuspensionText(u32 duration, u32 reason) {
    // A zero duration gets the general text without a length, whatever the reason is.
    if (!duration)
        return TextEncodeId(SUSPENSION_NONE_TEXT);
    // Whole minutes, rounded up (in 64 bits: the longest duration must not
    // wrap to a short one).
    u64 n = ((u64)duration + 59) / 60;
    if (!n)
        n = 1;
    // Long suspensions name the reason only, without a number. This test comes before the one for
    // reason 25, so a long suspension with that reason gets the general long text.
    if (n > SUSPENSION_LONG_N) {
        for (const ReasonText &entry : LONG_SUSPENSION)
            if (entry.reason == reason)
                return TextEncodeId(entry.textId);
        return TextEncodeId(SUSPENSION_LONG_OTHER);
    }
    // This reason has a fixed text with another one nested in it, and n is not shown.
    if (reason == SUSPENSION_REASON_REVIEW)
        return IdWithNested(79423, 81877);
    // Start from the general text and replace it when the reason is listed. Reason 3 is not, so it
    // keeps 1323, still with the length as its number.
    u32 textId = SUSPENSION_SHORT_OTHER;
    for (const ReasonText &entry : SHORT_SUSPENSION)
        if (entry.reason == reason)
            textId = entry.textId;
    // n is at most 8759 here, so narrowing it to 32 bits loses nothing. A duration of 61 gives (61
    // + 59) / 60 = 2.
    return TextEncodeIdParams(textId, TEXT_PARAM_NUM1, (u32)n, 0);
}

// Works in three steps: the kind decides how the record is read and may give a special text,
// UiErrorCodeText fills in when none was found, and UiErrorAddAddress appends the server address
// if the record had one.
const char16_t *UiErrorText(u32 kind, const void *record, u32 *outCode) {
    ASSERT(outCode);
    ASSERT(record);
    // The code is read before the kind is looked at, so each record passed in must begin with it.
    const u32 code = *(const u32 *)record;
    *outCode = code;
    const ExeSockAddr *address = nullptr;
    const char16_t *text = nullptr;
    bool addressShown = false;
    u32 flag = 0;
    // Declared outside the switch because the encoding calls in several cases read from it. One
    // buffer is enough, as no case needs more than one name.
    char16_t name[GC_ACCOUNT_NAME_CHARS];
    switch (kind) {
    case GC_EVENT_ACCOUNT_CREATED: {
        const GcAccountCreatedRecord *r = (const GcAccountCreatedRecord *)record;
        address = &r->address;
        if (code == 22)
            text = IdWithLiteral(1270, Field(r->accountName, 64, name));
        break;
    }
    // The log-in case resolves its text completely, fallback included, because the portal's status
    // line has to be joined to a finished text.
    case GC_EVENT_LOGIN: {
        const GcLoginRecord *r = (const GcLoginRecord *)record;
        address = &r->address;
        switch (code) {
        // The territory is the one in the log-in record, unlike the character case below, which
        // asks for the home region.
        case ERROR_TERRITORY:
            text = TerritoryText(r->region, address, &addressShown);
            break;
        case 18:
            text = TextEncodeId(1280);
            break;
        case 21:
            text = IdWithLiteral(1277, Field(r->accountName, GC_ACCOUNT_NAME_CHARS, name));
            break;
        case 32:
            text = TextEncodeId(1261);
            break;
        // The two result values are passed on as duration and reason. This replaces the table's
        // entry for 45, which has neither.
        case 45:
            text = UiErrorSuspensionText(r->resultValues[0], r->resultValues[1]);
            break;
        case 128:
            text = IdWithNested(81872, 81862);
            break;
        case 224:
            text = TextEncodeId(81871);
            break;
        case 225:
            text = IdWithNested(81873, 81864);
            break;
        case 226:
            text = TextEncodeId(82873);
            break;
        case 227:
            text = TextEncodeId(89055);
            break;
        case 244:
            text = IdWithLiteral(99708, Field(r->accountName, GC_ACCOUNT_NAME_CHARS, name));
            break;
        case 249:
            text = TextEncodeId(1272);
            break;
        }
        if (!text)
            text = UiErrorCodeText(code, address, &flag);
        // Done after the fallback, so a text from the table can carry the status too, and before
        // the address is added, so the status stays next to the error's text.
        text = PortalStatusLine(text, r->portalStatus);
        break;
    }
    // This record holds no address, so the address stays null, and the same goes for the password
    // reset.
    case GC_EVENT_EMAIL_CHANGED: {
        const EmailChangedRecord *r = (const EmailChangedRecord *)record;
        if (code == 22)
            text = IdWithLiteral(1270, Field(r->email, 64, name));
        else if (code == 70)
            text = TextEncodeId(1252);
        break;
    }
    case GC_EVENT_PASSWORD_RESET: {
        const PasswordResetRecord *r = (const PasswordResetRecord *)record;
        if (code == 21)
            text = IdWithLiteral(1277, Field(r->email, 64, name));
        else if (code == 67)
            text = IdWithLiteral(1278, Field(r->email, 64, name));
        else if (code == 68)
            text = TextEncodeId(1269);
        break;
    }
    // The address follows the four-byte code directly. The kind has no special texts, so the
    // wording comes from the code table.
    case UI_ERROR_KIND_ADDRESS:
        address = (const ExeSockAddr *)((const u8 *)record + 4);
        break;
    case GC_EVENT_TRAVEL: {
        const GcTravelRecord *r = (const GcTravelRecord *)record;
        address = &r->address;
        // Code 19 has a general text in the table as well; the choice made here takes its place
        // for travel.
        if (code == 19)
            text = TextEncodeId(r->c ? 1290 : 1289);
        else if (code == 33)
            text = TextEncodeId(1291);
        break;
    }
    // Only the address is taken from this record; its codes have no wording of their own.
    case GC_EVENT_GAME_ENTERED:
        address = &((const GcGameEnterRecord *)record)->address;
        break;
    case GC_EVENT_CHARACTER_PLAY: {
        const GcPlayRecord *r = (const GcPlayRecord *)record;
        address = &r->address;
        // The play record is not asked for the territory; the home region of the connection is
        // named instead.
        if (code == ERROR_TERRITORY)
            text = TerritoryText(GcGetHomeRegion(), address, &addressShown);
        break;
    }
    // Both kinds share one record layout and the first three codes. Codes 232 and 235 have a text
    // for the paid kind only, and with the other kind they fall to the unknown-error text.
    case GC_EVENT_CHARACTER_RENAMED:
    case GC_EVENT_CHARACTER_RENAMED_PAID: {
        const GcRenameRecord *r = (const GcRenameRecord *)record;
        const char16_t *newName = Field(r->newCharacterName, GC_CHARACTER_NAME_CHARS, name);
        if (code == 25)
            text = IdWithLiteral(1273, newName);
        else if (code == 29)
            text = IdWithLiteral(1274, newName);
        else if (code == 31)
            text = IdWithLiteral(1275, newName);
        else if (kind == GC_EVENT_CHARACTER_RENAMED_PAID && code == 232)
            text = IdWithLiteral(88054, newName);
        else if (kind == GC_EVENT_CHARACTER_RENAMED_PAID && code == 235)
            text = IdWithLiteral(87738, newName);
        break;
    }
    // StoreText may replace *outCode with the joined number, while the local code keeps the
    // record's own value for the address step below.
    case GC_EVENT_STORE_DONE:
    case GC_EVENT_STORE_PURCHASE:
    case GC_EVENT_STORE_CART:
        text = StoreText((const StoreRecord *)record, outCode);
        break;
    }
    if (!text)
        text = UiErrorCodeText(code, address, &flag);
    // Runs for every kind, even with a null address, because error code 7 can still add the saved
    // reconnect server.
    return UiErrorAddAddress(code, addressShown ? nullptr : address, text);
}

// With code 7, a given address A and a saved address B give the text with both, A first. If both
// are A it is shown once, and if none was given B stands alone. Other codes show at most the given
// address.
const char16_t *UiErrorAddAddress(u32 errorCode, const ExeSockAddr *address, const char16_t *text) {
    const ExeSockAddr *first = AddressIsSet(address) ? address : nullptr;
    const ExeSockAddr *second = nullptr;
    ExeSockAddr saved;
    if (errorCode == ERROR_RECONNECT) {
        MissionCliGetResumeServer(&saved);
        // Equality is tested over the whole structure, so two addresses that differ in the port
        // alone count as different and are both shown.
        if (AddressIsSet(&saved) && !(first && !memcmp(first, &saved, sizeof(saved)))) {
            if (first)
                second = &saved;
            else
                first = &saved;
        }
    }
    // Returns the caller's text itself, without wrapping it, when there is nothing to add.
    if (!first)
        return text;
    if (!second)
        return TextEncodeIdParams(UI_TEXT_ERROR_ADDRESS, TEXT_PARAM_CODED1, text, TEXT_PARAM_CODED1 + 1,
                                  AddressText(first), 0);
    return TextEncodeIdParams(UI_TEXT_ERROR_ADDRESSES, TEXT_PARAM_CODED1, text, TEXT_PARAM_CODED1 + 1,
                              AddressText(first), TEXT_PARAM_CODED1 + 2, AddressText(second), 0);
}

// Number 0 and numbers past the table give 0, which the caller takes as no link. Number 3, for
// example, gives URL id 37.
u32 UiErrorLinkUrlId(u32 linkNumber) {
    return linkNumber < arrsize(LINK_URL_IDS) ? LINK_URL_IDS[linkNumber] : 0;
}

// --- Frames ------------------------------------------------------------------------

namespace {

// Differs from the plain variant in the single bit 0x80000, the one that brings the icon.
constexpr u32 MSGBOX_STYLES = 0x188000;      // accept button, icon, stays open
constexpr u32 MSGBOX_STYLES_PLAIN = 0x108000; // without the icon
constexpr u32 TWO_BUTTON_STYLES = 0x49000;
constexpr u32 LOGIN_RETRY_STYLES = 0x80;
constexpr u32 LOGIN_DIALOG_STYLES = 0x30;
constexpr u32 TEXT_OK = 23;
constexpr u32 TEXT_CANCEL = 24;

// The box is created with child code 0. CenterBox finds it by that code, and the frame procedures
// accept notifications from that code only, so it must not change on its own.
FrameId CreateMessageBox(FrameId parent, u32 styles, const char16_t *text) {
    DlgMsgCreate create = {text};
    const FrameId box = FrameCreate(parent, styles, 0, UiCtlMsgBoxProc, &create, nullptr);
    if (!box)
        return 0;
    // Subclassing lays the UI's dialog procedure over the message box.
    FrameSubclass(box, UiCtlDlgProc, 0);
    // Button 5 is the accept button in both kinds of frame; the two-button frame adds a caption
    // for button 2 afterwards.
    FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_5, (void *)TextEncodeId(TEXT_OK), nullptr);
    return box;
}

// The frame covers its parent; its box sits in the middle at the size it
// asks for.
void CenterBox(FrameId frameId, const FrameMsgLayout &layout) {
    // There may be no box, as CreateMessageBox can fail; then nothing needs placing.
    const FrameId box = FrameGetChild(frameId, 0);
    if (!box)
        return;
    MathVec2 size = {0, 0};
    // The box is offered the whole client area and answers with the size it wants. In an area of
    // 800 by 600, a box of 300 by 200 is placed at (250, 200).
    FrameMeasure(&size, box, {layout.clientWidth, layout.clientHeight});
    FrameSetRectEx(box, {(layout.clientWidth - size.x) / 2, (layout.clientHeight - size.y) / 2}, size,
                   FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Tells the parent and goes, unless the parent already destroyed it.
void NotifyAndClose(FrameId frameId, u32 notifyId) {
    // The parent is told first, while the frame still exists. Its handler may destroy this frame,
    // directly or along with a larger one, hence the check before the frame destroys itself.
    FrameNotifyParent(frameId, notifyId, 0, 0);
    if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
        FrameDestroy(frameId);
}

} // namespace

// Hosts a single message box: creation makes it from the coded text, layout centers it, and its
// accept button closes the whole frame.
int UiErrorFrameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_LAYOUT:
        CenterBox(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_CREATE: {
        // The frame's own style bits are translated into those of the box, since the caller can
        // only set styles on the outer frame.
        u32 styles = (hdr.styles & UI_ERROR_FRAME_STYLE_PLAIN) ? MSGBOX_STYLES_PLAIN : MSGBOX_STYLES;
        if (hdr.styles & UI_ERROR_FRAME_STYLE_WIDE)
            styles |= DLG_MSG_STYLE_WIDE;
        // The message carries a pointer to the create parameter, and that parameter is the coded
        // text pointer given to FrameCreate.
        CreateMessageBox(hdr.frameId, styles, *(const char16_t **)msg);
        break;
    }
    case FRAME_MSG_ACTIVATE:
        // Activation is handed on to the box, because the outer frame has no control of its own to
        // take it.
        if (FrameMsgValue(msg))
            if (const FrameId box = FrameGetChild(hdr.frameId, 0))
                FrameActivate(box);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.childCode != 0)
            break;
        // param1 is the number of the clicked link. The URL is opened and the frame stays, so the
        // player can go on reading.
        if (n.notifyId == DLG_MSG_NOTIFY_LINK) {
            if (const u32 urlId = UiErrorLinkUrlId((u32)n.param1))
                UiOpenUrlId(urlId);
        } else if (n.notifyId == DLG_MSG_NOTIFY_BTN_5) {
            NotifyAndClose(hdr.frameId, UI_ERROR_NOTIFY_CLOSED);
            // Returns without the base procedure, because the frame may already be gone by now.
            return 0;
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Like UiErrorFrameProc, but with a second button and without link handling or style translation.
int UiErrorTwoButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_LAYOUT:
        CenterBox(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_CREATE:
        // The second caption is set only when the box was really made.
        if (const FrameId box = CreateMessageBox(hdr.frameId, TWO_BUTTON_STYLES, *(const char16_t **)msg))
            FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_2, (void *)TextEncodeId(TEXT_CANCEL), nullptr);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.childCode != 0)
            break;
        // Button 5, the OK button, reports 7 here, whereas in the one-button frame it reports 6. A
        // parent that handles both frames must tell them apart by its own child code or the error.
        if (n.notifyId == DLG_MSG_NOTIFY_BTN_5) {
            NotifyAndClose(hdr.frameId, UI_ERROR_NOTIFY_FIRST);
            return 0;
        }
        if (n.notifyId == DLG_MSG_NOTIFY_BTN_2) {
            NotifyAndClose(hdr.frameId, UI_ERROR_NOTIFY_CLOSED);
            return 0;
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Shows the log-in dialog in place of a message box, also as child 0, so that CenterBox works for
// it unchanged.
int UiLoginRetryProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_LAYOUT:
        CenterBox(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_CREATE: {
        const FrameId dialog = FrameCreate(hdr.frameId, LOGIN_DIALOG_STYLES, 0, ActDlgAuthProc, nullptr, nullptr);
        ASSERT(dialog);
        FrameSubclass(dialog, UiCtlDlgProc, 0);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.childCode != 0)
            break;
        // The numbers are exchanged on the way up: the dialog's 6 reaches the parent as 7 and its
        // 7 as 6. Other notifications go on to the base procedure.
        if (n.notifyId == 6 || n.notifyId == 7) {
            NotifyAndClose(hdr.frameId, n.notifyId == 6 ? 7 : 6);
            return 0;
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Shows the text as given, without the wrapper and the code suffix the error frames add. The code
// parameter is the frame's child code in its parent, not an error code.
FrameId UiMessageFrameCreate(FrameId parent, i32 code, const char16_t *codedText, u32 flagA, u32 flagB) {
    u32 styles = UI_ERROR_FRAME_STYLES;
    if (flagA)
        styles |= UI_ERROR_FRAME_STYLE_PLAIN;
    if (flagB)
        styles |= UI_ERROR_FRAME_STYLE_WIDE;
    return FrameCreate(parent, styles, code, UiErrorFrameProc, (void *)codedText, nullptr);
}

FrameId UiLoginRetryFrameCreate(FrameId parent, i32 code) {
    return FrameCreate(parent, LOGIN_RETRY_STYLES, code, UiLoginRetryProc, nullptr, nullptr);
}

namespace {

// Text id 1240: the error's text and its code with three digits.
const char16_t *FrameText(const char16_t *text, u32 errorCode) {
    // Room for seven digits and the terminator, which a joined store number such as 1751010 fills
    // exactly.
    char16_t number[8];
    // Three digits is a minimum width: 7 becomes "007", while longer numbers are printed in full.
    StrPrintf(number, 8, u"%03u", errorCode);
    return TextEncodeIdParams(UI_TEXT_ERROR_FRAME, TEXT_PARAM_CODED1, text, TEXT_PARAM_STR1 + 1, number, 0);
}

} // namespace

FrameId UiErrorFrameFromText(FrameId parent, i32 code, const char16_t *text, u32 errorCode) {
    // Checked first, because this error shows the log-in dialog and the composed text would go
    // unused.
    if (errorCode == UI_ERROR_LOGIN_RETRY)
        return UiLoginRetryFrameCreate(parent, code);
    const char16_t *composed = FrameText(text, errorCode);
    // Only code 104 changes the procedure; the wide frame keeps the normal one and differs in a
    // style bit.
    const FrameProc proc = errorCode == UI_ERROR_TWO_BUTTONS ? UiErrorTwoButtonProc : UiErrorFrameProc;
    const u32 styles = errorCode == UI_ERROR_WIDE ? UI_ERROR_FRAME_STYLES | UI_ERROR_FRAME_STYLE_WIDE
                                                  : UI_ERROR_FRAME_STYLES;
    return FrameCreate(parent, styles, code, proc, (void *)composed, nullptr);
}

// The number UiErrorText returns picks the frame as well as the suffix, so a joined store number
// never selects one of the special frames.
FrameId UiErrorFrameCreate(FrameId parent, i32 code, u32 kind, const void *record) {
    u32 errorCode = 0;
    const char16_t *text = UiErrorText(kind, record, &errorCode);
    return UiErrorFrameFromText(parent, code, text, errorCode);
}

// With no record at hand there is neither an address nor a wording by kind: code 45, for instance,
// gives the general text 1271 without a length.
FrameId UiErrorFrameCreateByCode(FrameId parent, i32 code, u32 errorCode) {
    u32 flag = 0;
    return UiErrorFrameFromText(parent, code, UiErrorCodeText(errorCode, nullptr, &flag), errorCode);
}

// For errors about a name the caller already holds: 25, 29 and 31 use the same texts as a failed
// rename. Other codes ignore the literal.
FrameId UiErrorFrameCreateWithParam(FrameId parent, i32 code, u32 errorCode, const char16_t *literal) {
    const char16_t *text;
    u32 flag = 0;
    if (errorCode == 25)
        text = IdWithLiteral(1273, literal);
    else if (errorCode == 29)
        text = IdWithLiteral(1274, literal);
    else if (errorCode == 31)
        text = IdWithLiteral(1275, literal);
    else
        text = UiErrorCodeText(errorCode, nullptr, &flag);
    const FrameProc proc = errorCode == UI_ERROR_TWO_BUTTONS ? UiErrorTwoButtonProc : UiErrorFrameProc;
    // The frame is created directly, not through UiErrorFrameFromText, so codes 14 and 227 get the
    // normal message frame here, and the styles are 0x80.
    return FrameCreate(parent, 0x80, code, proc, (void *)FrameText(text, errorCode), nullptr);
}

// --- Reconnect dialog -------------------------------------------------------------

namespace {

// The countdown runs upward from minus three seconds and is over once it reaches zero.
constexpr float RECONNECT_WAIT = -3.0f;
constexpr u32 RECONNECT_STYLE_MODAL = 0x10;

void SetTimerText(FrameId dialog, float countdown) {
    Countdown c;
    c.value = countdown;
    // Does nothing when the timer text does not exist, as in a dialog without a countdown.
    if (const FrameId timer = FrameGetChild(dialog, UI_RECONNECT_TIMER))
        CtlTextSetCodedText(timer, c.GetText());
}

} // namespace

// One list shared by all reconnect dialogs, held from class registration to unregistration.
HFrameImageList UiReconnectDlg::s_imageList;

void UiReconnectDlg::OnClassRegister() {
    // Registering twice would overwrite the handle and lose the first list.
    ASSERT(!s_imageList);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(UI_RECONNECT_ICON_FILE, name);
    // The picture is 256 by 64 and is cut into four images of 64 by 64.
    s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {64, 64}, {256, 64}, name, 4);
}

void UiReconnectDlg::OnClassUnregister() {
    if (s_imageList)
        HandleRelease(s_imageList);
    // Cleared so that the class can be registered again without tripping the assertion.
    s_imageList = nullptr;
}

void UiReconnectDlg::OnCreate(void *createParam) {
    const UiReconnectCreate *create = (const UiReconnectCreate *)createParam;
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    FrameSubclass(m_frameId, UiCtlDlgProc, 0);
    const FrameId yes = FrameCreate(m_frameId, 0x224000, UI_RECONNECT_YES, UiCtlBtnProc, nullptr, u"BtnYes");
    CtlBtnSetCodedText(yes, TextEncodeId(25));
    const FrameId no = FrameCreate(m_frameId, 0x222000, UI_RECONNECT_NO, UiCtlBtnProc, nullptr, u"BtnNo");
    CtlBtnSetCodedText(no, TextEncodeId(26));
    CtlViewPageSpec page = {0, CtlTextMlProc, nullptr};
    const FrameId message = FrameCreate(m_frameId, 0x20000, UI_RECONNECT_MESSAGE, UiCtlViewProc, &page,
                                        u"TxtMessage");
    if (message && create->codedText)
        CtlTextMlSetCodedText(message, create->codedText);
    const FrameId icon = FrameCreate(m_frameId, 0, UI_RECONNECT_ICON, CtlImageListProc, nullptr, u"ImgIcon");
    if (icon && s_imageList)
        CtlImageListSetImage(icon, s_imageList, 1);
    // Without the flag there is no timer child and no tick subscription, and the yes button can be
    // used at once.
    if (create->countdown) {
        m_countdown = RECONNECT_WAIT;
        FrameEnable(yes, 0);
        FrameCreate(m_frameId, 0x28000, UI_RECONNECT_TIMER, CtlTextProc, nullptr, u"TxtTimer");
        SetTimerText(m_frameId, m_countdown);
        // Ticks drive the countdown; OnMessage ends this subscription when the wait is over.
        FrameSubscribe(m_frameId, FRAME_MSG_TICK);
    }
    FrameSetForm(m_frameId, u"DlgReconnect");
}

// From top to bottom: a row with the icon and the message, a gap, the timer, and a row with the
// two buttons. Each row and the column itself need their own CLayoutEnd.
void UiReconnectDlg::BuildLayout(Ui::CLayout *layout) {
    CLayoutBeginColumn(layout, 3, 3, false);
    CLayoutBeginRow(layout, 3, 0, true);
    CLayoutAddFrame(layout, UI_RECONNECT_ICON, 0, 0, true)->SetDims(64, 64, Ui::CLayout::DIMS_FIXED);
    CLayoutAddSpace(layout, 10, 0, 1);
    CLayoutAddFrame(layout, UI_RECONNECT_MESSAGE, 3, 3, true);
    CLayoutEnd(layout);
    CLayoutAddSpace(layout, 8, 1, 0);
    // Listed by its control code whether or not the child exists, as the timer is missing without
    // a countdown and is destroyed at the end of one.
    CLayoutAddFrame(layout, UI_RECONNECT_TIMER, 1, 0, true);
    CLayoutBeginRow(layout, 1, 2, true);
    CLayoutAddFrame(layout, UI_RECONNECT_YES, 0, 1, true)->SetDims(120, 24, Ui::CLayout::DIMS_FIXED);
    CLayoutAddSpace(layout, 12, 0, 1);
    CLayoutAddFrame(layout, UI_RECONNECT_NO, 0, 1, true)->SetDims(120, 24, Ui::CLayout::DIMS_FIXED);
    CLayoutEnd(layout);
    CLayoutEnd(layout);
}

void UiReconnectDlg::OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_TICK: {
        // The whole second before and after the step are compared, so the text is set only when it
        // moves on. From -3.0 a step of 0.016 keeps the floor at -3; the text changes when the
        // value reaches -2.
        const float before = std::floor(m_countdown);
        m_countdown += ((const FrameMsgTick *)msg)->seconds;
        const float now = std::floor(m_countdown);
        // The floor of -0.4 is -1, so the button stays disabled until the value really reaches
        // zero. One long frame can jump the whole wait at once.
        if (now >= 0) {
            if (const FrameId timer = FrameGetChild(m_frameId, UI_RECONNECT_TIMER))
                FrameDestroy(timer);
            // The timer goes, the button comes alive and the ticks stop together, so this branch
            // runs once.
            FrameEnable(FrameGetChild(m_frameId, UI_RECONNECT_YES), 1);
            FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
        } else if (now != before) {
            SetTimerText(m_frameId, m_countdown);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
        CLayoutArrange(&m_layout, &rect);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
        const MathVec2 size = CLayoutMeasure(&m_layout, {m.availWidth, m.availHeight});
        // An empty measurement leaves the size fields as they were.
        if (size.x != 0 || size.y != 0) {
            m.size[0] = size.x;
            m.size[1] = size.y;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // A text that arrived or changed takes another size: lay out again.
        if (n.notifyId == FRAME_NOTIFY_SIZE_CHANGED) {
            FrameInvalidateLayout(m_frameId);
            break;
        }
        if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
            break;
        // The dialog only reports the choice and does not destroy itself, so both buttons keep
        // working until the parent removes it.
        if (n.childCode == UI_RECONNECT_YES)
            FrameNotifyParent(m_frameId, UI_ERROR_NOTIFY_CLOSED, 0, 0);
        else if (n.childCode == UI_RECONNECT_NO)
            FrameNotifyParent(m_frameId, UI_ERROR_NOTIFY_FIRST, 0, 0);
        break;
    }
    }
}

int UiReconnectDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The style bit is added to whatever the query already holds, and the message still goes on to
    // the instance procedure.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        *((FrameMsgQueryBase *)msg)->styles |= RECONNECT_STYLE_MODAL;
    return CtlInstanceProc<UiReconnectDlg>(hdr, msg, out);
}
