// The multi-line edit box: the edit box of ctledit.h created with
// CTL_EDIT_STYLE_MULTILINE. It wraps its text into lines, shows a window of
// whole lines, scrolls it by lines and pages with a vertical scroll-bar child
// (code 0) and moves the caret by lines at a remembered x position. Every
// line of the text is laid out, however many there are.
//
// Each paint works out the character ranges the next scroll commands show;
// keys, the wheel and the scroll bar pick one of them and the next paint
// shows it. A range's min names the first line shown: the line holding that
// character.
#pragma once

#include "engine/controls/ctledit.h"

// A laid-out line for the range arithmetic: its first character, the
// characters it consumes (break included) and its bottom and top edges.
struct CtlEditMlLine {
    u32 start;
    u32 count;
    float bottom;
    float top;
};

// What a paint works out from the lines.
struct CtlEditMlRanges {
    bool fits;          // all lines fit the height
    u32 firstLine;      // first line shown
    u32 lastLine;       // last line shown
    u32 lastFirstLine;  // the largest first line that still fills the height
    CtlEditRange displayed;
    CtlEditRange lineUp;
    CtlEditRange lineDown;
    CtlEditRange pageUp;
    CtlEditRange pageDown;
    CtlEditRange caretLine;
    CtlEditRange currentLine;
    CtlEditRange lineAbove;
    CtlEditRange lineBelow;
};

// The ranges for `count` lines (at least one) of a text of displayCount
// characters in a height: the first line is the requested one (-1: none) or
// the one holding displayedMin; `caret` is the caret index for drawing.
void CtlEditMlComputeRanges(const CtlEditMlLine *lines, u32 count, u32 displayCount, float height, u32 displayedMin,
                            i32 firstLineRequest, u32 caret, CtlEditMlRanges *out);

class CCtlEditMultiLine : public CCtlEdit {
public:
    int HitTest(const MathVec2 &point) override;
    void SetText(const char16_t *text) override;
    void Paint(const FrameMsgPaint &paint) override;
    void OnCreated() override;
    void OnKeyDown(const FrameMsgKey &key) override;
    void OnMouseWheel(const FrameMsgMouse &wheel) override;
    void OnNotify(const FrameMsgNotify &notify) override;

    // Shows a range from the next paint on; redraws when it changed.
    void Show(const CtlEditRange &range);
    // Lays out every line of the display text in the text rectangle's
    // width, the first line's top edge at 0.
    void LayoutLines(const CArray<char16_t> &display, CArray<FrameTextLine> *lines) const;
    // The caret index in a line range that fits the remembered x; with
    // keepBreak the caret stays before the range's final break.
    u32 CaretInLine(const CArray<char16_t> &display, const CtlEditRange &line, bool keepBreak) const;

    CtlEditRange m_displayedChars = {0, 0};
    CtlEditRange m_lineUpChars = {0, 0};
    CtlEditRange m_lineDownChars = {0, 0};
    CtlEditRange m_pageUpChars = {0, 0};
    CtlEditRange m_pageDownChars = {0, 0};
    CtlEditRange m_caretLineChars = {0, 0};
    CtlEditRange m_currentLine = {0, 0};
    CtlEditRange m_lineAbove = {0, 0};
    CtlEditRange m_lineBelow = {0, 0};
    i32 m_firstLineRequest = -1;
    float m_rememberedX = 0;
    int m_rememberX = 0;
    float m_textRect[4] = {0, 0, 0, 0};
    // The caret index of the last paint: a caret moved out of view by
    // typing brings its line into view.
    u32 m_paintedCaret = 0;
};
