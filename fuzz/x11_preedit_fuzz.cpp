// An X input method's pre-edit callbacks, as the display's input method may
// send them (changes past the text, counts that disagree with the text,
// characters beyond Unicode, feedback alone), turned into the composition
// the stand-in's input method sends: every step's caret, attributes and
// clauses fit its text, and a result or an end only follows a composition
// the window was told of.
//
// Input: a run of operations, each an operation byte (modulo 6): 0 start;
// 1 draw: caret, first and length (2 bytes each, signed), a kind byte (0 no
// text, 1 UTF-8, 2 wide characters, 3 feedback only), a count byte, the
// characters (UTF-8: the count of bytes; wide: 4 bytes each) and for kinds
// 1..3 a feedback byte for each of a second count byte's characters; 2 caret:
// direction byte, position (2 bytes, signed); 3 done; 4 commit: count byte
// and that many UTF-16 units; 5 focus lost.
#include "platform/x11/x11_preedit.h"

#include "fuzz/fuzz_support.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace {

int Signed16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

void Check(const std::vector<X11Input> &out, bool *composing) {
    for (const X11Input &in : out) {
        switch (in.kind) {
        case X11_INPUT_COMPOSE: {
            const size_t length = in.composition.size();
            FUZZ_CHECK(in.caret <= length);
            FUZZ_CHECK(in.attributes.size() == length);
            if (length) {
                FUZZ_CHECK(!in.clauses.empty() && in.clauses.front() == 0 && in.clauses.back() == length);
                for (size_t i = 1; i < in.clauses.size(); ++i)
                    FUZZ_CHECK(in.clauses[i - 1] < in.clauses[i]);
            } else {
                FUZZ_CHECK(in.clauses.empty());
            }
            *composing = true;
            break;
        }
        case X11_INPUT_COMPOSE_RESULT:
        case X11_INPUT_COMPOSE_END:
            FUZZ_CHECK(*composing);
            *composing = false;
            break;
        default:
            FUZZ_CHECK(false);
        }
    }
}

fuzz::Bytes Draw(int caret, int first, int length, uint8_t kind, const fuzz::Bytes &text,
                 const fuzz::Bytes &feedback) {
    fuzz::Bytes out{1};
    fuzz::PutNumber(&out, static_cast<uint16_t>(caret), 2);
    fuzz::PutNumber(&out, static_cast<uint16_t>(first), 2);
    fuzz::PutNumber(&out, static_cast<uint16_t>(length), 2);
    out.push_back(kind);
    out.push_back(static_cast<uint8_t>(kind == 2 ? text.size() / 4 : text.size()));
    out.insert(out.end(), text.begin(), text.end());
    if (kind) {
        out.push_back(static_cast<uint8_t>(feedback.size()));
        out.insert(out.end(), feedback.begin(), feedback.end());
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes typed = {0};
    fuzz::Bytes kana = Draw(2, 0, 0, 1, {0xE3, 0x81, 0x8B, 0xE3, 0x81, 0xAA}, {2, 2});
    typed.insert(typed.end(), kana.begin(), kana.end());
    fuzz::Bytes caret = {2, 9, 1, 0};
    typed.insert(typed.end(), caret.begin(), caret.end());
    fuzz::Bytes commit = {4, 2, 0x4B, 0x4EEE & 0xFF, 0x4E, 0x54};
    typed.insert(typed.end(), commit.begin(), commit.end());
    typed.push_back(3);
    fuzz::WriteSeed(dir, "typed_and_committed", typed);

    fuzz::Bytes edits = Draw(3, 0, 0, 2, {'a', 0, 0, 0, 0xFF, 0xFF, 0x10, 0, 'c', 0, 0, 0}, {1, 4, 2});
    fuzz::Bytes deletion = Draw(1, 1, 1, 0, {}, {});
    fuzz::Bytes feedbackOnly = Draw(1, 1, 0, 3, {}, {1, 1, 1, 1});
    fuzz::Bytes past = Draw(-5, 300, -2, 1, {'z'}, {});
    edits.insert(edits.end(), deletion.begin(), deletion.end());
    edits.insert(edits.end(), feedbackOnly.begin(), feedbackOnly.end());
    edits.insert(edits.end(), past.begin(), past.end());
    edits.push_back(5);
    fuzz::WriteSeed(dir, "edits_past_the_text", edits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    X11Preedit preedit(nullptr, 0);
    std::vector<X11Input> out;
    bool composing = false;
    while (reader.Left()) {
        switch (reader.Byte() % 6) {
        case 0:
            preedit.Start();
            break;
        case 1: {
            XIMPreeditDrawCallbackStruct draw{};
            draw.caret = Signed16(reader.Number(2));
            draw.chg_first = Signed16(reader.Number(2));
            draw.chg_length = Signed16(reader.Number(2));
            uint32_t kind = reader.Byte() % 4;
            uint32_t count = reader.Byte();
            fuzz::Bytes utf8;
            std::vector<wchar_t> wide;
            if (kind == 1) {
                utf8 = reader.Take(count);
                utf8.push_back(0);
            } else if (kind == 2) {
                for (uint32_t i = 0; i < count && reader.Left(); ++i)
                    wide.push_back(static_cast<wchar_t>(reader.Number(4)));
            }
            std::vector<XIMFeedback> feedback;
            if (kind) {
                uint32_t marks = reader.Byte();
                for (uint32_t i = 0; i < marks && reader.Left(); ++i)
                    feedback.push_back(reader.Byte());
            }
            XIMText text{};
            // The input method's own count: its feedback's, whatever the text holds.
            text.length = static_cast<unsigned short>(feedback.size());
            text.feedback = feedback.empty() ? nullptr : feedback.data();
            text.encoding_is_wchar = kind == 2;
            if (kind == 1)
                text.string.multi_byte = reinterpret_cast<char *>(utf8.data());
            else if (kind == 2)
                text.string.wide_char = wide.data();
            if (kind == 2)
                text.length = static_cast<unsigned short>(wide.size() < feedback.size() ? wide.size() : feedback.size());
            draw.text = kind ? &text : nullptr;
            preedit.Draw(&draw, &out);
            break;
        }
        case 2: {
            XIMPreeditCaretCallbackStruct caret{};
            caret.direction = static_cast<XIMCaretDirection>(reader.Byte() % 12);
            caret.position = Signed16(reader.Number(2));
            preedit.Caret(&caret, &out);
            break;
        }
        case 3:
            preedit.Done(&out);
            break;
        case 4: {
            std::u16string text;
            uint32_t count = reader.Byte();
            for (uint32_t i = 0; i < count && reader.Left(); ++i)
                text += static_cast<char16_t>(reader.Number(2));
            bool taken = preedit.Commit(text, &out);
            FUZZ_CHECK(taken == composing);
            break;
        }
        case 5:
            preedit.Cancel(&out);
            break;
        }
        Check(out, &composing);
        FUZZ_CHECK(composing == preedit.Composing());
        out.clear();
    }
    return 0;
}
