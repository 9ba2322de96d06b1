// On-the-spot pre-edit of an X input method as the stand-in's composition.
#include "platform/x11/x11_preedit.h"

#include "platform/win32/imm32.h"

#include <cstring>

// Xlib last: its macros would reach the stand-in's declarations otherwise.
#include <X11/Xlib.h>

namespace {

uint8_t AttributeOf(XIMFeedback feedback) {
    // Reverse is tested first, so text marked with both bits counts as the clause being converted.
    if (feedback & XIMReverse)
        return ATTR_TARGET_CONVERTED;
    if (feedback & XIMHighlight)
        return ATTR_TARGET_NOTCONVERTED;
    return ATTR_INPUT;
}

// The characters of an input method's text: wide characters, or UTF-8 (the
// locale the input method was opened in).
std::u32string CharactersOf(const XIMText &text) {
    std::u32string out;
    if (text.encoding_is_wchar) {
        if (text.string.wide_char) {
            // A zero would be no character of the composition at all.
            for (unsigned short i = 0; i < text.length; ++i) {
                if (text.string.wide_char[i])
                    out += static_cast<char32_t>(text.string.wide_char[i]);
            }
        }
        return out;
    }
    if (!text.string.multi_byte)
        return out;
    std::u16string units = X11UserUtf16(text.string.multi_byte, strlen(text.string.multi_byte));
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins surrogate pairs again, since the input method counts characters: D83D DE00 becomes
        // the single U+1F600. X11UserUtf16 puts out surrogates only in pairs, so the unit after a
        // high one is its low one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        out += c;
    }
    return out;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

} // namespace

// The thread set here decides which thread's RunForThisThread takes the input out of the queue.
X11Input X11Preedit::Input(X11InputKind kind) const {
    X11Input in{};
    in.kind = kind;
    in.window = m_window;
    in.thread = m_thread;
    return in;
}

// Leaves m_composing alone: a composition the window already knows of stays open until Commit or
// Done.
void X11Preedit::Start() {
    m_started = true;
    m_text.clear();
    m_attributes.clear();
    m_caret = 0;
}

// Replaces chg_length characters at chg_first with the new text: "abcd" with first 1, length 2 and
// text "X" becomes "aXd". A null text only deletes.
void X11Preedit::Draw(const XIMPreeditDrawCallbackStruct *draw, std::vector<X11Input> *out) {
    if (!draw)
        return;
    if (!m_started)
        Start(); // an input method that draws without starting first
    int length = static_cast<int>(m_text.size());
    // The numbers come from the input method, and replace and erase below need a range inside the
    // buffer. With 3 characters, first 5 and length 9 become 3 and 0.
    int first = Clamp(draw->chg_first, 0, length);
    int changed = Clamp(draw->chg_length, 0, length - first);
    const XIMText *text = draw->text;
    // Both members of the string union are pointers, so testing one for null serves wide and
    // multi-byte text alike.
    if (text && !text->string.multi_byte && text->feedback) {
        // The attributes change, the characters stay.
        for (int i = 0; i < text->length && first + i < length; ++i)
            m_attributes[first + i] = AttributeOf(text->feedback[i]);
    } else {
        std::u32string added = text ? CharactersOf(*text) : std::u32string();
        std::vector<uint8_t> attributes(added.size(), ATTR_INPUT);
        for (size_t i = 0; text && text->feedback && i < added.size() && i < text->length; ++i)
            attributes[i] = AttributeOf(text->feedback[i]);
        // Text and attributes change over the same range, which keeps them equally long; Step
        // reads both with one index.
        m_text.replace(first, changed, added);
        m_attributes.erase(m_attributes.begin() + first, m_attributes.begin() + first + changed);
        m_attributes.insert(m_attributes.begin() + first, attributes.begin(), attributes.end());
    }
    m_caret = Clamp(draw->caret, 0, static_cast<int>(m_text.size()));
    // Nothing typed yet and nothing shown: no composition to tell of.
    if (m_text.empty() && !m_composing)
        return;
    // Text emptied while composing is sent too, as an empty step, so the window stops showing the
    // old characters.
    Step(out);
}

void X11Preedit::Caret(XIMPreeditCaretCallbackStruct *caret, std::vector<X11Input> *out) {
    if (!caret)
        return;
    int length = static_cast<int>(m_text.size());
    int position = m_caret;
    switch (caret->direction) {
    case XIMForwardChar:
        position = m_caret + 1;
        break;
    case XIMBackwardChar:
        position = m_caret - 1;
        break;
    case XIMLineStart:
        position = 0;
        break;
    case XIMLineEnd:
        position = length;
        break;
    case XIMAbsolutePosition:
        position = caret->position;
        break;
    default: // words and lines: one line of characters here
        break;
    }
    position = Clamp(position, 0, length);
    // Written before the early return, so a move that was cut short is reported as well: forward
    // from 3 in a text of 3 gives back 3.
    caret->position = position;
    if (position == m_caret)
        return;
    m_caret = position;
    if (m_composing)
        Step(out);
}

// After a Commit m_composing is already false, so no end follows the result.
void X11Preedit::Done(std::vector<X11Input> *out) {
    if (m_composing)
        out->push_back(Input(X11_INPUT_COMPOSE_END));
    m_composing = false;
    m_started = false;
    m_text.clear();
    m_attributes.clear();
    m_caret = 0;
}

bool X11Preedit::Commit(const std::u16string &text, std::vector<X11Input> *out) {
    if (!m_composing)
        return false;
    X11Input in = Input(X11_INPUT_COMPOSE_RESULT);
    in.composition = text;
    out->push_back(in);
    // The result ended the composition; what the input method draws next
    // starts another.
    m_composing = false;
    m_text.clear();
    m_attributes.clear();
    m_caret = 0;
    return true;
}

void X11Preedit::Cancel(std::vector<X11Input> *out) {
    Done(out);
}

// The buffer counts characters but the window counts UTF-16 units, so caret, clauses and
// attributes are all measured in the string built so far. With U+1F600 and "a", a caret at 1 is
// sent as 2.
void X11Preedit::Step(std::vector<X11Input> *out) {
    X11Input in = Input(X11_INPUT_COMPOSE);
    uint8_t previous = 0;
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (static_cast<int>(i) == m_caret)
            in.caret = static_cast<uint32_t>(in.composition.size());
        // A clause starts wherever the attribute changes. Four one-unit characters, two being
        // typed and two being converted, give 0 and 2, and the closing bound below makes it 0, 2,
        // 4.
        if (i == 0 || m_attributes[i] != previous)
            in.clauses.push_back(static_cast<uint32_t>(in.composition.size()));
        previous = m_attributes[i];
        char16_t units[3];
        X11UserChar16(m_text[i], units);
        for (int k = 0; units[k]; ++k) {
            in.composition += units[k];
            in.attributes.push_back(m_attributes[i]);
        }
    }
    // A caret behind the last character is never met in the loop.
    if (m_caret >= static_cast<int>(m_text.size()))
        in.caret = static_cast<uint32_t>(in.composition.size());
    if (!in.clauses.empty())
        in.clauses.push_back(static_cast<uint32_t>(in.composition.size()));
    out->push_back(in);
    m_composing = true;
}
