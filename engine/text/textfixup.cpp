// The language fix-up pass at the end of every decode. For now it only joins
// the literal pieces and undoes the escapes; the tags (articles, plural
// endings, digit separators, particles) pass through unchanged until the
// per-language rules take their place here.
#include "engine/text/textint.h"

void TextFixupRun(const char16_t *source, CArray<char16_t> *dest, u32 language, u32 playerSex) {
    for (const char16_t *p = source; *p; ++p) {
        if (*p == CONCAT_LITERAL || *p == TERM_INTERMEDIATE)
            continue;
        if (*p == u'\\' && p[1] >= STRING_CHAR_FIRST)
            ++p;
        ArrayAdd(*dest, *p);
    }
    ArrayAdd(*dest, (char16_t)0);
}
