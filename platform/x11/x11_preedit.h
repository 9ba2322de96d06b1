// On-the-spot pre-edit of an X input method as the composition of the
// stand-in's input method: the input method draws its composition through
// callbacks (start, draw with attributes, caret, done), which become the
// composition steps, result and end that the stand-in's input method sends a
// window (platform/control/ime_control.h), so the program's own composition
// and candidate windows show it.
//
// Attributes: reverse video is the clause being converted, highlight the
// clause chosen but not converted, anything else text still being typed.
// Clauses are the runs of one attribute.
#pragma once

#include "platform/x11/x11_user.h"

#include <string>
#include <vector>

struct _XIMPreeditDrawCallbackStruct;
struct _XIMPreeditCaretCallbackStruct;

class X11Preedit {
public:
    // The window (and its thread) the composition is sent to.
    X11Preedit(HWND window, DWORD thread) : m_window(window), m_thread(thread) {}

    // The callbacks of the input method, each appending what it sends.
    void Start();
    void Draw(const _XIMPreeditDrawCallbackStruct *draw, std::vector<X11Input> *out);
    // Moves the caret; the new position is written back, as the input
    // method expects.
    void Caret(_XIMPreeditCaretCallbackStruct *caret, std::vector<X11Input> *out);
    void Done(std::vector<X11Input> *out);
    // Text the input method committed (UTF-16): while composing, the
    // composition's result (true); otherwise false, and the caller gives it
    // as typed characters.
    bool Commit(const std::u16string &text, std::vector<X11Input> *out);
    // The window lost the focus: a composition going on ends without a result.
    void Cancel(std::vector<X11Input> *out);
    bool Composing() const { return m_composing; }

private:
    void Step(std::vector<X11Input> *out);
    X11Input Input(X11InputKind kind) const;

    HWND m_window;
    DWORD m_thread;
    bool m_started = false;   // between start and done
    bool m_composing = false; // a step was sent: the window knows of it
    std::u32string m_text;    // characters, as the input method counts them
    std::vector<uint8_t> m_attributes; // one a character
    int m_caret = 0;
};
