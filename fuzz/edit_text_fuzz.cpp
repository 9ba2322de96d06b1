// The edit box's text under arbitrary typing, pasting (clipboard text comes
// from other programs), selections, deletions and limit changes, with and
// without a composition in progress: the text keeps exactly one terminator
// at its end, the caret and the selection's other end stay within it, the
// limit holds outside a composition, nothing asserts however long a
// composition is, and a refused character or a full box changes nothing.
//
// Input: bytes 0..3 the style word (refused combinations are made
// allowed), byte 4 the limit, then operations: one byte naming it, then
// its fields.
#include <cstdint>

#include "engine/controls/ctledit.h"
#include "fuzz/fuzz_support.h"

namespace {

enum : uint8_t { OP_TYPE, OP_PASTE, OP_SELECT, OP_DELETE, OP_LIMIT, OP_REFILTER, OP_COMPOSING, OP_COUNT };

constexpr u32 STYLE_BITS = 0x3FFE000;
constexpr u32 MAX_OPS = 512;

void Op(fuzz::Bytes *out, uint8_t op, std::initializer_list<uint32_t> fields) {
    out->push_back(op);
    for (uint32_t f : fields)
        fuzz::PutNumber(out, f, 2);
}

fuzz::Bytes Seed(u32 styles, uint8_t limit) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, styles, 4);
    out.push_back(limit);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes words = Seed(CTL_EDIT_STYLE_CASE_BITS | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD, 12);
    for (char16_t c : u"heLLo  wORLD\tand more")
        Op(&words, OP_TYPE, {c});
    Op(&words, OP_SELECT, {2, 7});
    Op(&words, OP_PASTE, {3, u'a', u'\n', u'b'});
    fuzz::WriteSeed(dir, "words", words);

    fuzz::Bytes composing = Seed(0, 6);
    for (char16_t c : u"abKLMNO")
        Op(&composing, OP_TYPE, {c});
    Op(&composing, OP_COMPOSING, {1});
    Op(&composing, OP_SELECT, {3, 5});
    Op(&composing, OP_TYPE, {u'x'});
    Op(&composing, OP_LIMIT, {2});
    Op(&composing, OP_COMPOSING, {0});
    Op(&composing, OP_TYPE, {u'y'});
    fuzz::WriteSeed(dir, "composing", composing);

    fuzz::Bytes lines = Seed(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_NO_WHITESPACE, 40);
    Op(&lines, OP_PASTE, {6, u'1', u'\n', u'2', 0x7F, u'x', u'3'});
    Op(&lines, OP_SELECT, {0, 9});
    Op(&lines, OP_DELETE, {});
    Op(&lines, OP_REFILTER, {});
    fuzz::WriteSeed(dir, "lines", lines);
}

void CheckText(const CCtlEdit &edit) {
    const u32 count = edit.m_text.Count();
    FUZZ_CHECK(count >= 1);
    FUZZ_CHECK(edit.m_text[count - 1] == 0);
    for (u32 i = 0; i + 1 < count; ++i)
        FUZZ_CHECK(edit.m_text[i] != 0);
    FUZZ_CHECK(edit.m_cursorIndex < count);
    FUZZ_CHECK(edit.m_selectionTermIndex < count);
    // A composition's text is the text service's: it is cut only when the
    // text less the selection passes the limit.
    if (!edit.m_composing)
        FUZZ_CHECK(count <= (u32)edit.m_maxCharCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    u32 styles = reader.Number(4) & STYLE_BITS;
    if (styles & CTL_EDIT_STYLE_PASSWORD)
        styles &= ~CTL_EDIT_STYLE_ENABLE_IME;
    if (styles & CTL_EDIT_STYLE_MULTIWORD) {
        styles &= ~CTL_EDIT_STYLE_NO_WHITESPACE;
        if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
            styles |= CTL_EDIT_STYLE_ALPHA;
    }
    CCtlEdit edit;
    edit.m_maxCharCount = 1 + (i32)reader.Byte();
    for (u32 ops = 0; ops < MAX_OPS && reader.Left(); ++ops) {
        const u32 count = edit.m_text.Count();
        switch (reader.Byte() % OP_COUNT) {
        case OP_TYPE: {
            const char16_t ch = (char16_t)reader.Number(2);
            const u32 room = edit.Room();
            const bool typed = edit.TypeText(styles, ch);
            FUZZ_CHECK(typed || edit.m_text.Count() == count);
            FUZZ_CHECK(room || !typed);
            break;
        }
        case OP_PASTE: {
            const u32 n = reader.Number(2) % 64;
            char16_t text[64];
            u32 got = 0;
            while (got < n && reader.Left() >= 2) {
                text[got] = (char16_t)reader.Number(2);
                if (!text[got])
                    break;
                ++got;
            }
            const bool pasted = edit.PasteText(styles, text, got);
            FUZZ_CHECK(pasted || edit.m_text.Count() == count);
            break;
        }
        case OP_SELECT:
            edit.m_cursorIndex = reader.Number(2) % count;
            edit.m_selectionTermIndex = reader.Number(2) % count;
            break;
        case OP_DELETE:
            edit.DeleteSelectionText(styles);
            break;
        case OP_LIMIT:
            edit.m_maxCharCount = 1 + (i32)(reader.Number(2) % 300);
            edit.RevalidateText(styles, true);
            break;
        case OP_REFILTER:
            edit.RevalidateText(styles, false);
            break;
        case OP_COMPOSING:
            // A composition begins or ends as the text service reports it.
            edit.m_composing = (int)(reader.Byte() & 1);
            edit.RevalidateText(styles, true);
            break;
        }
        CheckText(edit);
    }
    return 0;
}
