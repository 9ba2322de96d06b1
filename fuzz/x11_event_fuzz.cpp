// The X11 back end's translation of X events into the stand-in's input:
// keys through the key map and the input method's look-ups, buttons, the
// wheel, motion and crossings, focus with the input context, geometry, the
// window manager's state and close, for known and unknown windows. Xlib's
// look-ups are deterministic fakes driven by the input, so no display is
// needed.
//
// Input: a set-up byte (bit 0: the windows have input contexts, bits 1-2:
// one to three windows), then records until the input ends, each:
//   type byte (an index into the event kinds below, or a raw type),
//   window byte (below 0x80: a known window by its value modulo the count;
//     else an unknown one), filtered byte (bit 0),
//   8 little-endian 32-bit fields, then a length byte and that many bytes of
//   the input method's text for the event.
// The fields fill the event's own members (key code and state, button,
// coordinates, modes, atoms); the look-ups take keysyms and statuses from
// the key code, the state and the text.
//
// Properties: nothing crashes; every input names a known window on thread
// 1; keys have a virtual key of 1..254 or a keypad scan code; every text
// input is one character, a surrogate pair kept together and nothing lone;
// buttons are 0..4 and the wheel moves by 120; the input-context calls get
// the window's context; whatever a look-up allocated is freed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/x11/x11_user.h"

// Xlib last.
#include "platform/x11/x11_calls.h"
#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace {

constexpr size_t MAX_INPUT_BYTES = 16384;
constexpr size_t RECORD_FIELDS = 8;
constexpr Atom WM_PROTOCOLS = 301, WM_DELETE = 302, NET_WM_STATE = 303, MAX_VERT = 304, MAX_HORZ = 305;

const int KINDS[] = {KeyPress,      KeyRelease, ButtonPress,    ButtonRelease,   MotionNotify,
                     EnterNotify,   LeaveNotify, FocusIn,       FocusOut,        Expose,
                     ReparentNotify, PropertyNotify, ConfigureNotify, ClientMessage, MappingNotify};
constexpr uint32_t KIND_COUNT = sizeof(KINDS) / sizeof(KINDS[0]);

// Keysyms the look-ups hand out: letters, keypad, AltGr, function and
// editing keys, Latin-1, Unicode ones in and out of range, and nonsense.
const KeySym KEYSYMS[] = {NoSymbol,     XK_a,        XK_A,          XK_Return,    XK_KP_7,     XK_KP_Home,
                          XK_KP_Enter,  XK_ISO_Level3_Shift, XK_Mode_switch, XK_F5, XK_Delete, XK_eacute,
                          XK_dead_acute, XK_Control_L, XK_space,    0x100263A,    0x101F600,   0x100D800,
                          0x1110000,    0x12345678,  XK_BackSpace,  XK_Tab,       XK_Escape,   XK_Shift_L};
constexpr uint32_t KEYSYM_COUNT = sizeof(KEYSYMS) / sizeof(KEYSYMS[0]);

// The input method's text of each event, by the event's serial.
std::vector<std::string> s_texts;
uint32_t s_windows;
bool s_contexts;
uint32_t s_propertyCalls;
// Blocks the fakes handed out and the program has not freed yet.
int s_outstanding;

KeySym KeysymOf(const XKeyEvent *key, int index) {
    return KEYSYMS[(key->keycode * 2u + (unsigned)index + (key->state >> 8)) % KEYSYM_COUNT];
}

void CheckContext(XIC ic) {
    bool known = false;
    for (uint32_t i = 0; i < s_windows; ++i)
        known = known || ic == reinterpret_cast<XIC>(static_cast<uintptr_t>(0x1000 + 16 * i));
    FUZZ_CHECK(s_contexts && known);
}

int FakeRefresh(XMappingEvent *) {
    return 0;
}

KeySym FakeLookupKeysym(XKeyEvent *key, int index) {
    return KeysymOf(key, index);
}

int FakeLookupString(XKeyEvent *key, char *buffer, int bytes, KeySym *keysym, XComposeStatus *) {
    FUZZ_CHECK(bytes > 0);
    if (keysym)
        *keysym = KeysymOf(key, (key->state & ShiftMask) ? 1 : 0);
    const std::string &text = key->serial < s_texts.size() ? s_texts[key->serial] : std::string();
    const int n = (int)(text.size() < (size_t)bytes ? text.size() : (size_t)bytes);
    memcpy(buffer, text.data(), (size_t)n);
    return n;
}

int FakeUtf8LookupString(XIC ic, XKeyPressedEvent *key, char *buffer, int bytes, KeySym *keysym, Status *status) {
    CheckContext(ic);
    FUZZ_CHECK(bytes > 0);
    const std::string &text = key->serial < s_texts.size() ? s_texts[key->serial] : std::string();
    static const Status STATUSES[] = {XLookupNone, XLookupChars, XLookupKeySym, XLookupBoth, XBufferOverflow};
    Status chosen = STATUSES[(key->state >> 4) % 5];
    *keysym = KeysymOf(key, 0);
    if (chosen == XBufferOverflow || (size_t)bytes < text.size()) {
        if ((size_t)bytes < text.size()) {
            *status = XBufferOverflow;
            return (int)text.size();
        }
        chosen = XLookupBoth; // the second call, with room enough
    }
    *status = chosen;
    if (chosen != XLookupChars && chosen != XLookupBoth)
        return 0;
    memcpy(buffer, text.data(), text.size());
    return (int)text.size();
}

Bool FakeTranslateCoordinates(Display *, Window from, Window, int x, int y, int *toX, int *toY, Window *child) {
    *toX = x + (int)(from & 0xFF);
    *toY = y - (int)(from & 0x7F);
    *child = 0;
    return (from & 0x100) ? False : True;
}

int FakeGetWindowProperty(Display *, Window, Atom property, long, long, Bool, Atom, Atom *actualType,
                          int *actualFormat, unsigned long *items, unsigned long *after, unsigned char **data) {
    FUZZ_CHECK(property == NET_WM_STATE);
    const uint32_t call = s_propertyCalls++;
    *after = 0;
    *data = nullptr;
    *items = 0;
    *actualType = (call % 5 == 4) ? XA_CARDINAL : XA_ATOM;
    *actualFormat = (call % 7 == 6) ? 8 : 32;
    if (call % 3 == 2)
        return BadWindow;
    const unsigned long atoms[] = {MAX_VERT, WM_DELETE, MAX_HORZ};
    const unsigned long count = call % 4;
    unsigned long *block = static_cast<unsigned long *>(malloc(sizeof(atoms)));
    memcpy(block, atoms, sizeof(atoms));
    ++s_outstanding;
    *items = count > 3 ? 3 : count;
    *data = reinterpret_cast<unsigned char *>(block);
    return Success;
}

int FakeFree(void *data) {
    FUZZ_CHECK(data);
    --s_outstanding;
    free(data);
    return 1;
}

void FakeSetFocus(XIC ic) {
    CheckContext(ic);
}

char *FakeReset(XIC ic) {
    CheckContext(ic);
    if (s_propertyCalls & 1)
        return nullptr;
    ++s_outstanding;
    return strdup("rest");
}

const X11Calls FAKE_CALLS = {
    FakeRefresh,           FakeLookupKeysym, FakeLookupString, FakeUtf8LookupString, FakeTranslateCoordinates,
    FakeGetWindowProperty, FakeFree,         FakeSetFocus,     FakeSetFocus,         FakeReset,
};

XEvent MakeEvent(fuzz::Reader *reader, unsigned long serial, bool *filtered) {
    const uint32_t kind = reader->Byte();
    const uint32_t window = reader->Byte();
    *filtered = reader->Byte() & 1;
    uint32_t f[RECORD_FIELDS];
    for (uint32_t &field : f)
        field = reader->Number(4);
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.type = kind < 0x80 ? KINDS[kind % KIND_COUNT] : (int)(kind & 0x7F);
    event.xany.window = window < 0x80 ? X11_TRANSLATE_FIRST_XID + window % s_windows : 0x9000 + window;
    event.xany.serial = serial;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        event.xkey.keycode = f[0] & 0xFF;
        event.xkey.state = f[1];
        event.xkey.x = (int)f[2];
        event.xkey.y = (int)f[3];
        break;
    case ButtonPress:
    case ButtonRelease:
        event.xbutton.button = f[0] & 0xFFFF;
        event.xbutton.x = (int)f[2];
        event.xbutton.y = (int)f[3];
        break;
    case MotionNotify:
        event.xmotion.x = (int)f[2];
        event.xmotion.y = (int)f[3];
        break;
    case EnterNotify:
    case LeaveNotify:
        event.xcrossing.mode = (int)(f[0] % 4);
        event.xcrossing.detail = (int)(f[1] % 8);
        event.xcrossing.x = (int)f[2];
        event.xcrossing.y = (int)f[3];
        break;
    case FocusIn:
    case FocusOut:
        event.xfocus.mode = (int)(f[0] % 4);
        event.xfocus.detail = (int)(f[1] % 8);
        break;
    case Expose:
        event.xexpose.count = (int)(f[0] % 3);
        break;
    case ReparentNotify:
        event.xreparent.parent = f[0];
        break;
    case PropertyNotify:
        event.xproperty.atom = (f[0] & 1) ? NET_WM_STATE : f[0];
        event.xproperty.state = (int)(f[1] % 2);
        break;
    case ConfigureNotify:
        event.xconfigure.x = (int)f[2];
        event.xconfigure.y = (int)f[3];
        event.xconfigure.width = (int)f[4];
        event.xconfigure.height = (int)f[5];
        event.xconfigure.send_event = (int)(f[0] & 1);
        break;
    case ClientMessage:
        event.xclient.message_type = (f[0] & 1) ? WM_PROTOCOLS : f[0];
        event.xclient.format = (f[1] & 1) ? 32 : (int)(f[1] % 33);
        event.xclient.data.l[0] = (long)((f[2] & 1) ? WM_DELETE : f[2]);
        break;
    default:
        break;
    }
    const fuzz::Bytes text = reader->Take(reader->Byte());
    s_texts.emplace_back(text.begin(), text.end());
    return event;
}

void CheckInput(const X11Input &in) {
    const uintptr_t window = reinterpret_cast<uintptr_t>(in.window);
    FUZZ_CHECK(window >= 1 && window <= s_windows && in.thread == 1);
    FUZZ_CHECK(in.kind <= X11_INPUT_COMPOSE_END);
    switch (in.kind) {
    case X11_INPUT_KEY:
        FUZZ_CHECK(in.vk >= 1 && in.vk <= 254);
        break;
    case X11_INPUT_KEY_SCAN:
        FUZZ_CHECK(in.scan != 0);
        break;
    case X11_INPUT_BUTTON:
        FUZZ_CHECK(in.button >= 0 && in.button <= 4);
        break;
    case X11_INPUT_WHEEL:
        FUZZ_CHECK(in.delta == 120 || in.delta == -120);
        break;
    default:
        break;
    }
    // The characters a key or text input carries: one, a pair kept together.
    if (in.kind == X11_INPUT_TEXT || in.kind == X11_INPUT_KEY || in.kind == X11_INPUT_KEY_SCAN) {
        FUZZ_CHECK(in.text[2] == 0);
        const std::u16string units(in.text);
        FUZZ_CHECK(fuzz::WellFormedUtf16(units));
        FUZZ_CHECK(units.size() <= 2);
        if (in.kind != X11_INPUT_TEXT)
            FUZZ_CHECK(units.empty() || in.keyText);
    }
}

fuzz::Bytes Record(uint32_t kind, uint32_t window, bool filtered, std::initializer_list<uint32_t> fields,
                   const std::string &text = std::string()) {
    fuzz::Bytes out = {(uint8_t)kind, (uint8_t)window, (uint8_t)filtered};
    uint32_t written = 0;
    for (uint32_t field : fields) {
        fuzz::PutNumber(&out, field, 4);
        ++written;
    }
    for (; written < RECORD_FIELDS; ++written)
        fuzz::PutNumber(&out, 0, 4);
    out.push_back((uint8_t)text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Indices into KINDS.
enum : uint32_t {
    K_PRESS, K_RELEASE, K_BUTTON, K_BUTTON_UP, K_MOTION, K_ENTER, K_LEAVE, K_FOCUS_IN, K_FOCUS_OUT,
    K_EXPOSE, K_REPARENT, K_PROPERTY, K_CONFIGURE, K_CLIENT, K_MAPPING,
};

void WriteSeeds(const std::string &dir) {
    // Keys without an input method: letters, AltGr, keypad, a keysym the
    // key map does not know.
    fuzz::Bytes keys = {2 << 1};
    for (uint32_t code : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 11u, 15u, 16u, 17u}) {
        fuzz::PutBytes(&keys, Record(K_PRESS, 0, false, {code, 0}, code == 0 ? "a" : ""));
        fuzz::PutBytes(&keys, Record(K_RELEASE, 0, false, {code, 0}));
    }
    fuzz::PutBytes(&keys, Record(K_PRESS, 1, false, {1, ControlMask}, "\x01"));
    fuzz::PutBytes(&keys, Record(K_MAPPING, 0, false, {}));
    fuzz::WriteSeed(dir, "keys", keys);

    // Through input contexts: each look-up status, a text longer than the
    // first buffer, composed text (key code 0), filtered keys, focus.
    fuzz::Bytes im = {1 | (1 << 1)};
    for (uint32_t status = 0; status < 5; ++status)
        fuzz::PutBytes(&im, Record(K_PRESS, 0, false, {1, status << 4}, "\xC3\xA9"));
    fuzz::PutBytes(&im, Record(K_PRESS, 1, false, {0, 1 << 4}, std::string(90, 'z') + "\xF0\x9F\x98\x80"));
    fuzz::PutBytes(&im, Record(K_PRESS, 1, false, {0, 3 << 4}, "\xE6\x97\xA5\xE6\x9C\xAC\xED\xA0\x80"));
    fuzz::PutBytes(&im, Record(K_PRESS, 0, true, {12, 1 << 4}, "'"));
    fuzz::PutBytes(&im, Record(K_FOCUS_IN, 0, false, {0, 3}));
    fuzz::PutBytes(&im, Record(K_FOCUS_OUT, 0, false, {0, 3}));
    fuzz::PutBytes(&im, Record(K_FOCUS_OUT, 1, false, {1, 2}));
    fuzz::WriteSeed(dir, "input_method", im);

    // The pointer, the window manager and unknown windows.
    fuzz::Bytes pointer = {3 << 1};
    for (uint32_t button : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 12u})
        fuzz::PutBytes(&pointer, Record(K_BUTTON, 0, false, {button, 0, 10, 20}));
    fuzz::PutBytes(&pointer, Record(K_BUTTON_UP, 0, false, {1, 0, 10, 20}));
    fuzz::PutBytes(&pointer, Record(K_MOTION, 1, false, {0, 0, 5, 6}));
    fuzz::PutBytes(&pointer, Record(K_MOTION, 1, false, {0, 0, 7, 8}));
    fuzz::PutBytes(&pointer, Record(K_ENTER, 2, false, {0, 0, 1, 1}));
    fuzz::PutBytes(&pointer, Record(K_LEAVE, 2, false, {1, 0, 1, 1}));
    fuzz::PutBytes(&pointer, Record(K_CONFIGURE, 0, false, {1, 0, 30, 40, 640, 480}));
    fuzz::PutBytes(&pointer, Record(K_REPARENT, 0, false, {77}));
    fuzz::PutBytes(&pointer, Record(K_CONFIGURE, 0, false, {0, 0, 30, 40, 800, 600}));
    for (uint32_t i = 0; i < 8; ++i)
        fuzz::PutBytes(&pointer, Record(K_PROPERTY, 1, false, {1, i & 1}));
    fuzz::PutBytes(&pointer, Record(K_CLIENT, 2, false, {1, 1, 1}));
    fuzz::PutBytes(&pointer, Record(K_EXPOSE, 0, false, {0}));
    fuzz::PutBytes(&pointer, Record(K_PRESS, 0x90, false, {1, 0}));
    fuzz::PutBytes(&pointer, Record(0x80 | 33, 0, false, {}));
    fuzz::WriteSeed(dir, "pointer_and_windows", pointer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_INPUT_BYTES)
        return 0;
    fuzz::Reader reader(data, size);
    const uint32_t setup = reader.Byte();
    s_contexts = setup & 1;
    s_windows = 1 + ((setup >> 1) & 3) % 3;
    s_propertyCalls = 0;
    s_outstanding = 0;
    s_texts.clear();
    std::vector<XEvent> events;
    std::unique_ptr<bool[]> filtered(new bool[size]); // a record takes more than a byte
    while (reader.Left()) {
        const size_t i = events.size();
        events.push_back(MakeEvent(&reader, i, &filtered[i]));
    }

    X11TranslateSetup translate;
    translate.calls = &FAKE_CALLS;
    translate.windows = s_windows;
    translate.inputContexts = s_contexts;
    translate.wmProtocols = WM_PROTOCOLS;
    translate.wmDelete = WM_DELETE;
    translate.netWmState = NET_WM_STATE;
    translate.netWmStateMaxVert = MAX_VERT;
    translate.netWmStateMaxHorz = MAX_HORZ;
    std::vector<X11Input> out;
    X11TranslateEvents(translate, events.data(), filtered.get(), events.size(), &out);
    for (const X11Input &in : out)
        CheckInput(in);
    FUZZ_CHECK(s_outstanding == 0);
    return 0;
}
