// Coded text written out as a readable structure for comparisons: a text id
// with its parameters in braces, numbers as nN:value, literal runs as
// lN:"text" (escapes kept, so an escaped markup character shows its '\'),
// nested segments as cN:(...); joined pieces with " + ".
//
//   TextEncodeIdParams(1240, 10, TextEncodeId(1258), 8, u"005", 0)  ->  1240{c1:1258 l2:"005"}
#pragma once

#include <string>

#include "engine/text/text.h"

namespace coded_dump {

inline u64 Value(const char16_t *&w) {
    u64 v = 0;
    bool more = true;
    while (more && *w) {
        more = (*w & WORD_BIT_MORE) != 0;
        v = v * WORD_VALUE_RADIX + ((*w & 0x7FFF) - WORD_VALUE_BASE);
        ++w;
    }
    return v;
}

inline void Literal(const char16_t *&w, std::string &out) {
    out += '"';
    for (; *w && *w != TERM_INTERMEDIATE; ++w)
        out += *w < 0x80 ? (char)*w : '?';
    if (*w == TERM_INTERMEDIATE)
        ++w;
    out += '"';
}

inline std::string Segment(const char16_t *&w);

inline std::string Piece(const char16_t *&w) {
    std::string out = std::to_string(Value(w));
    if (*w & WORD_BIT_MORE)
        out += "#" + std::to_string(Value(w));
    std::string params;
    while (IsParam(*w)) {
        const u32 type = *w++ - WORD_VALUE_BASE;
        if (!params.empty())
            params += ' ';
        if (IsParamLiteral((char16_t)(type + WORD_VALUE_BASE))) {
            params += "l" + std::to_string(type - TEXT_PARAM_STR1 + 1) + ":";
            Literal(w, params);
        } else if (IsParamSegment((char16_t)(type + WORD_VALUE_BASE))) {
            params += "c" + std::to_string(type - TEXT_PARAM_CODED1 + 1) + ":";
            std::string inner = Segment(w);
            params += inner.find_first_of(" +") == std::string::npos ? inner : "(" + inner + ")";
            if (*w == TERM_INTERMEDIATE)
                ++w;
        } else {
            params += "n" + std::to_string(type >= TEXT_PARAM_RESOLVE1 ? type - TEXT_PARAM_RESOLVE1 + 1 : type) + ":" +
                      std::to_string(Value(w));
        }
    }
    return params.empty() ? out : out + "{" + params + "}";
}

inline std::string Segment(const char16_t *&w) {
    std::string out = Piece(w);
    for (;;) {
        if (*w == CONCAT_CODED) {
            ++w;
            out += " + " + Piece(w);
        } else if (*w == CONCAT_LITERAL) {
            ++w;
            out += " + ";
            Literal(w, out);
        } else {
            return out;
        }
    }
}

inline std::string Dump(const char16_t *coded) {
    if (!coded || !*coded)
        return "";
    const char16_t *w = coded;
    return Segment(w);
}

} // namespace coded_dump
