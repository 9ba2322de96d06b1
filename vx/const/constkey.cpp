// Key and command names, their descriptions, and the default bindings.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osinput.h"
#include "engine/text/text.h"
#include "vx/const/const.h"

namespace {

// Families of codes that share one name and take the code's place in the
// family as parameters (0: none).
struct KeyFamily {
    u32 first;
    u32 last;
    u32 param1Base; // parameter 1 = code - param1Base
    u32 param2;
};

constexpr KeyFamily s_keyNameFamily[] = {
    {32, 43, 31, 0},   // F1 .. F12
    {95, 104, 95, 0},  // keypad 0 .. 9
    {107, 111, 106, 0}, // mouse buttons 1 .. 5
};

constexpr KeyFamily s_commandFamily[] = {
    {129, 132, 128, 0}, {150, 157, 149, 0}, {164, 171, 163, 0}, {180, 181, 179, 0},
    {198, 201, 189, 0}, {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3},
    {262, 269, 261, 4}, {270, 277, 269, 5}, {278, 285, 277, 6}, {286, 293, 285, 7},
};

template <u32 N> constexpr const KeyFamily *FindFamily(const KeyFamily (&families)[N], u32 code) {
    for (const KeyFamily &family : families) {
        if (code >= family.first && code <= family.last)
            return &family;
    }
    return nullptr;
}

// Key names are text KEY_NAME_TEXT_BASE + code; a family uses its first
// code's text.
constexpr u32 KEY_NAME_TEXT_BASE = 1700;
struct KeyNames {
    u32 id[CONST_ENGINE_KEYS];
};
constexpr KeyNames MakeKeyNames() {
    KeyNames out{};
    for (u32 code = 0; code < CONST_ENGINE_KEYS; ++code) {
        const KeyFamily *family = FindFamily(s_keyNameFamily, code);
        out.id[code] = KEY_NAME_TEXT_BASE + (family ? family->first : code);
    }
    return out;
}
constexpr KeyNames s_keyNames = MakeKeyNames();
constexpr auto &s_keyNameStr = s_keyNames.id;

// Command names are text COMMAND_NAME_TEXT_BASE + (code - CONST_KEY_FIRST),
// descriptions COMMAND_DESC_TEXT_BASE + the same; a family uses its first
// code's texts (the seven party-member skill bars all use those of 229).
constexpr u32 COMMAND_NAME_TEXT_BASE = 1900;
constexpr u32 COMMAND_DESC_TEXT_BASE = 2100;
struct KeyInfo {
    u32 name;
    u32 description;
};
struct KeyInfoTable {
    KeyInfo row[CONST_KEY_TERM - CONST_KEY_FIRST];
};
constexpr KeyInfoTable MakeKeyInfo() {
    KeyInfoTable out{};
    for (u32 code = CONST_KEY_FIRST; code < CONST_KEY_TERM; ++code) {
        const KeyFamily *family = FindFamily(s_commandFamily, code);
        u32 source = family ? (family->param2 ? 229 : family->first) : code;
        out.row[code - CONST_KEY_FIRST] = {COMMAND_NAME_TEXT_BASE + source - CONST_KEY_FIRST,
                                           COMMAND_DESC_TEXT_BASE + source - CONST_KEY_FIRST};
    }
    return out;
}
constexpr KeyInfoTable s_keyInfoTable = MakeKeyInfo();
constexpr auto &s_keyInfo = s_keyInfoTable.row;
static_assert(arrsize(s_keyInfo) == 170);

// Default bindings, index = engine key. Movement sits on both WASD and the
// arrows, the eight skill slots on 1 to 8, F10 opens the options; codes that
// name no physical key are inert (CONST_KEY_UNBOUND), and the keys without a
// default action act as themselves.
struct Bindings {
    u32 code[CONST_ENGINE_KEYS];
};
struct DefaultBinding {
    u32 key;
    u32 action;
};
constexpr DefaultBinding s_defaultActions[] = {
    {0, 137},   {1, 148},   {2, 208},   // Alt, Ctrl, Shift
    {3, 160},   {4, 147},               // apostrophe, backslash
    {9, 175},                           // Escape
    {10, 158},  {13, 149},              // left and right bracket
    {14, 195},  {15, 192},              // semicolon, slash
    {16, 174},  {17, 161},  {18, 190},  // (no virtual key), grave accent, Backspace
    {20, 136},  {105, 136},             // Enter, numeric-pad Enter
    {21, 128},  {22, 149},              // Space, Tab
    {28, 172},  {29, 162},  {30, 163},  {31, 173}, // Down, Left, Right, Up
    {32, 129},  {33, 130},  {34, 131},  {35, 132}, // F1 .. F4
    {36, 178},  {37, 179},  {38, 180},  {39, 181}, // F5 .. F8
    {40, 184},  {41, 228},  {42, 141},  {43, 135}, // F9 .. F12
    {'A', 162}, {'B', 194}, {'C', 147}, {'D', 163}, {'E', 146}, {'F', 160}, {'G', 186},
    {'H', 138}, {'I', 139}, {'J', 218}, {'K', 143}, {'L', 142}, {'M', 140},
    {'N', 185}, {'O', 189}, {'P', 191}, {'Q', 145}, {'R', 183}, {'S', 172}, {'T', 159},
    {'U', 182}, {'V', 188}, {'W', 173}, {'X', 177}, {'Y', 253}, {'Z', 144},
    {113, 187}, {115, 187},             // Hanja/Kanji, right Ctrl
};
constexpr bool IsInertByDefault(u32 code) {
    return (code >= 44 && code <= 47) || (code >= 58 && code <= 64) || (code >= 107 && code <= 109) ||
           code == 112 || code == 114;
}
constexpr Bindings MakeBindings() {
    Bindings out{};
    for (u32 code = 0; code < CONST_ENGINE_KEYS; ++code)
        out.code[code] = IsInertByDefault(code) ? CONST_KEY_UNBOUND : code;
    for (const DefaultBinding &binding : s_defaultActions)
        out.code[binding.key] = binding.action;
    // Digits 1 to 8 carry the eight skill slots.
    for (u32 i = 0; i < 8; ++i)
        out.code[49 + i] = 164 + i;
    return out;
}
constexpr Bindings s_defaultBindings = MakeBindings();

const char16_t *FamilyText(u32 id, const KeyFamily *family, u32 code) {
    if (!family)
        return TextEncodeId(id);
    if (!family->param2)
        return TextEncodeIdParams(id, TEXT_PARAM_NUM1, code - family->param1Base, 0u);
    return TextEncodeIdParams(id, TEXT_PARAM_NUM1, code - family->param1Base, TEXT_PARAM_NUM1 + 1, family->param2,
                              0u);
}

} // namespace

const u32 *ConstKeyGetDefaultBindings() {
    return s_defaultBindings.code;
}

const char16_t *ConstKeyGetName(u32 key) {
    if (key < CONST_ENGINE_KEYS) {
        if (key < 91 || key > 106) {
            char16_t ch = OsKeyGetChar(key);
            if (ch > 32 && ch != 127) {
                const char16_t text[2] = {ch, 0};
                return TextEncodeIdParams(CONST_TEXT_KEY_CHAR, TEXT_PARAM_STR1, text, 0u);
            }
        }
        return FamilyText(s_keyNameStr[key], FindFamily(s_keyNameFamily, key), key);
    }
    ASSERT(key - CONST_KEY_FIRST < arrsize(s_keyInfo));
    return FamilyText(s_keyInfo[key - CONST_KEY_FIRST].name, FindFamily(s_commandFamily, key), key);
}

const char16_t *ConstKeyGetInfo(u32 key) {
    ASSERT(key >= CONST_KEY_FIRST);
    ASSERT(key < CONST_KEY_TERM);
    return FamilyText(s_keyInfo[key - CONST_KEY_FIRST].description, FindFamily(s_commandFamily, key), key);
}
