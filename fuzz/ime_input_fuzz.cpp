// The input method's reads: what an input method hands the game window
// (compositions with their cursor, attributes and clauses, results,
// candidate lists with their selection and page, reading strings with their
// error index), read by the input-method layer into input records and
// turned by the engine's input translation into events.
//
// Input: a layout byte (one of four input methods), then operations until
// the input ends, each an operation byte and its fields:
//   0 compose: a length byte, that many UTF-16 units, a cursor byte, an
//     attribute count byte and the attributes, a clause count byte and the
//     clause offsets (a byte each);
//   1 commit: a length byte and the units of the result;
//   2, 3 open or change candidates: a count byte, each a length byte and its
//     units, then selection, page start and page size (4 bytes each);
//   4 close candidates; 5 end the composition;
//   6 reading: a length byte, the units, the error index (4 bytes), a flag
//     byte (bit 0 vertical) and the private parameter (1 byte).
//
// Properties: nothing asserts, and every event the records become carries a
// payload that the payload check accepts.
#include <cstdint>
#include <string>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ime/imeinput.h"
#include "base/os/win32/osinput.h"
#include "engine/event/eventcontext.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/ime_control.h"
#include "platform/control/window_control.h"

namespace {

constexpr size_t MAX_INPUT_BYTES = 8192;
constexpr uint32_t MAX_CANDIDATES = 64;

struct Layout {
    uint32_t layout;
    const char *file;
};
const Layout LAYOUTS[] = {
    {IME_LAYOUT_JAPANESE, "imjp.ime"},
    {IME_LAYOUT_KOREAN, "imkr.ime"},
    {IME_LAYOUT_CHT, "imtc.ime"},
    {IME_LAYOUT_CHS, "imsc.ime"},
};

HWND s_window;
int s_layout = -1;

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (OsInputPushMessage(window, message, wParam, lParam))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Reads the records and turns them into events, which must hold together.
void Drain() {
    i32 quit = 0;
    for (int i = 0; i < 1000 && OsInputPumpMessage(&quit); ++i) {
    }
    CEventQueue queue;
    OsMsg record;
    while (OsInputGet(&record))
        EventTranslateOsInput(&record, &queue);
    CEventQueueReader events;
    events.Begin(&queue);
    u32 id, bytes;
    bool source;
    const void *data;
    while (events.Pop(&id, &bytes, &source, &data))
        FUZZ_CHECK(EventPayloadIsValid(id, bytes, data));
    events.End();
}

std::u16string Units(fuzz::Reader &reader, uint32_t count) {
    std::u16string text;
    for (uint32_t i = 0; i < count && reader.Left(); ++i)
        text += (char16_t)reader.Number(2);
    return text;
}

void Operation(fuzz::Reader &reader) {
    switch (reader.Byte() % 7) {
    case 0: {
        const std::u16string text = Units(reader, reader.Byte() % 65);
        const uint32_t cursor = reader.Byte();
        std::vector<uint8_t> attributes;
        for (uint32_t n = reader.Byte() % 65; n-- > 0;)
            attributes.push_back((uint8_t)reader.Byte());
        std::vector<uint32_t> clauses;
        for (uint32_t n = reader.Byte() % 17; n-- > 0;)
            clauses.push_back(reader.Byte());
        ImeControlCompose(s_window, text, cursor, attributes, clauses);
        break;
    }
    case 1:
        ImeControlCommit(s_window, Units(reader, reader.Byte() % 65));
        break;
    case 2:
    case 3: {
        const bool open = reader.Byte() & 1;
        std::vector<std::u16string> candidates;
        for (uint32_t n = reader.Byte() % (MAX_CANDIDATES + 1); n-- > 0;)
            candidates.push_back(Units(reader, reader.Byte() % 16));
        const uint32_t selection = reader.Number(4), pageStart = reader.Number(4), pageSize = reader.Number(4);
        if (open)
            ImeControlOpenCandidates(s_window, candidates, selection, pageStart, pageSize);
        else
            ImeControlChangeCandidates(s_window, candidates, selection, pageStart, pageSize);
        break;
    }
    case 4:
        ImeControlCloseCandidates(s_window);
        break;
    case 5:
        ImeControlEndComposition(s_window);
        break;
    default: {
        const std::u16string reading = Units(reader, reader.Byte() % 65);
        const int errorIndex = (int)reader.Number(4);
        const bool vertical = reader.Byte() & 1;
        ImeControlReading(s_window, reading, errorIndex, vertical, reader.Byte());
        break;
    }
    }
    Drain();
}

// --- Seeds -------------------------------------------------------------------------

void PutUnits(fuzz::Bytes *out, const std::u16string &text) {
    out->push_back((uint8_t)text.size());
    for (char16_t c : text)
        fuzz::PutNumber(out, c, 2);
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes japanese = {0};
    japanese.push_back(0);
    PutUnits(&japanese, u"\u304b\u3093\u3058");
    fuzz::PutBytes(&japanese, {2, 3, 1, 0, 1, 3, 0, 1, 3});
    japanese.push_back(2);
    japanese.push_back(1);
    japanese.push_back(3);
    PutUnits(&japanese, u"\u6f22\u5b57");
    PutUnits(&japanese, u"\u611f\u3058");
    PutUnits(&japanese, u"\u5e79\u4e8b");
    fuzz::PutNumber(&japanese, 1, 4);
    fuzz::PutNumber(&japanese, 0, 4);
    fuzz::PutNumber(&japanese, 9, 4);
    fuzz::PutBytes(&japanese, {4, 1});
    PutUnits(&japanese, u"\u6f22\u5b57");
    fuzz::WriteSeed(dir, "japanese", japanese);

    fuzz::Bytes korean = {1, 0};
    PutUnits(&korean, u"\ud55c");
    fuzz::PutBytes(&korean, {1, 0, 0, 5});
    fuzz::WriteSeed(dir, "korean", korean);

    // Indices past everything: cursor, clauses, selection, page, error.
    fuzz::Bytes wild = {2, 0};
    PutUnits(&wild, u"ab");
    fuzz::PutBytes(&wild, {200, 5, 9, 0, 1, 2, 3, 4, 200, 0, 250, 7});
    wild.push_back(2);
    wild.push_back(0);
    wild.push_back(2);
    PutUnits(&wild, u"x");
    PutUnits(&wild, u"");
    fuzz::PutNumber(&wild, 0xFFFFFFF0, 4);
    fuzz::PutNumber(&wild, 0x7FFFFFFF, 4);
    fuzz::PutNumber(&wild, 0xFFFFFFFF, 4);
    wild.push_back(6);
    PutUnits(&wild, u"\u3105\u3106");
    fuzz::PutNumber(&wild, 0x80000000, 4);
    fuzz::PutBytes(&wild, {1, 1});
    fuzz::WriteSeed(dir, "indices_past_everything", wild);

    fuzz::Bytes many = {3, 2, 1, MAX_CANDIDATES};
    for (uint32_t i = 0; i < MAX_CANDIDATES; ++i)
        PutUnits(&many, std::u16string(i % 16, (char16_t)(0x4E00 + i)));
    fuzz::PutNumber(&many, 63, 4);
    fuzz::PutNumber(&many, 60, 4);
    fuzz::PutNumber(&many, 10, 4);
    fuzz::WriteSeed(dir, "many_candidates", many);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    WindowControlReset();
    ImeControlReset();
    ImeControlSetInstalled(true);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "ImeInputFuzz";
    FUZZ_CHECK(RegisterClassA(&wc));
    s_window = CreateWindowExA(0, "ImeInputFuzz", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
    FUZZ_CHECK(s_window);
    SetFocus(s_window);
    OsImeInit();
    OsImeAttachWindow(s_window);
    OsImeEnable();
    Drain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_INPUT_BYTES)
        return 0;
    fuzz::Reader reader(data, size);
    const int layout = (int)(reader.Byte() % 4);
    if (layout != s_layout) {
        ImeControlSwitchLayout(s_window, LAYOUTS[layout].layout, LAYOUTS[layout].file, layout != 1);
        s_layout = layout;
        Drain();
    }
    IEventInputReset();
    // The focused edit box starts empty: committed text would otherwise pile
    // up in its shadow from input to input.
    OsImeSetText(u"", 0);
    OsImeSetSelection(0, 0, 0);
    while (reader.Left())
        Operation(reader);
    // Whatever was left open ends, as the user's next layout change would.
    ImeControlCloseCandidates(s_window);
    ImeControlEndComposition(s_window);
    Drain();
    return 0;
}
