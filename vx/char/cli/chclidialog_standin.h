// Stand-in of the character client's entry points for dialogs, lists, windows,
// minimap drawings and scores until they are built: each message is logged once
// and dropped.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// Message 146 {a u16, b u32, knots}: minimap drawing knots.
void CharCliOnMsg146(u32 a, u32 b, u32 count, const CharMapKnot *knots);
// Message 147 {point, a u32}.
void CharCliOnMsg147(const CharMapKnot *point, u32 a);
// Message 69 {f1 u32, f2 u32}.
void CharCliOnMsg69(float f1, float f2);
// Message 70 {f1 u32, f2 u32, agent}.
void CharCliOnMsg70(float f1, float f2, u32 agent);
// Message 71 {f1 u32, f2 u32, point, plane u16}.
void CharCliOnMsg71(float f1, float f2, const CharMapPosition *point);
// Message 78 {a u32, b u32, c u32}.
void CharCliOnMsg78(u32 a, u32 b, u32 c);
// Message 107 {a u8, value u32}.
void CharCliOnMsg107(u32 a, u32 value);
// Message 108 {a u32, b u32, c u32}.
void CharCliOnMsg108(u32 a, u32 b, u32 c);
// Message 130 {agent, bit u16}.
void CharCliOnMsg130(u32 agent, u32 bit);
// Message 131 {agent, kind u8, value u32}.
void CharCliOnMsg131(u32 agent, u32 kind, u32 value);
// Messages 132 and 216 {values u32[16]}.
void CharCliOnMsg132(u32 valuesCount, const u32 *values);
// Message 133 {a u8}.
void CharCliOnMsg133(u32 a);
// Message 134 {a u8}.
void CharCliOnMsg134(u32 a);
// Message 151 {a u32, b u32, c u32, d u32, e u32}.
void CharCliOnMsg151(u32 a, u32 b, u32 c, u32 d, u32 e);
// Message 152 {a u8, text text 128}.
void CharCliOnMsg152(u32 a, const char16_t *text);
// Message 153 {a u8, b u32, c u32, d u32}.
void CharCliOnMsg153(u32 a, u32 b, u32 c, u32 d);
// Message 172 {}.
void CharCliOnMsg172();
// Message 185 {}.
void CharCliOnMsg185();
// Message 186 {text text 128, value u32}.
void CharCliOnMsg186(const char16_t *text, u32 value);
// Message 187 {}.
void CharCliOnMsg187();
// Message 188 {id u32, value u32, text text 128}.
void CharCliOnMsg188(u32 id, u32 value, const char16_t *text);
// Message 189 {id u32}.
void CharCliOnMsg189(u32 id);
// Message 190 {id u32, text text 128}.
void CharCliOnMsg190(u32 id, const char16_t *text);
// Message 192 {values u32[64]}.
void CharCliOnMsg192(u32 valuesCount, const u32 *values);
// Message 193 {a u32, b u32, c u32, text1 text 128, text2 text 128}.
void CharCliOnMsg193(u32 a, u32 b, u32 c, const char16_t *text1, const char16_t *text2);
// Message 194 {a u32, b u32}.
void CharCliOnMsg194(u32 a, u32 b);
// Message 195 {a u32, b u32}.
void CharCliOnMsg195(u32 a, u32 b);
// Message 196 {kind u8, a u32}.
void CharCliOnMsg196(u32 kind, u32 a);
// Message 197 {agent}.
void CharCliOnMsg197(u32 agent);
// Message 198 {kind u8, text text 122}.
void CharCliOnMsg198(u32 kind, const char16_t *text);
// Message 199 {kind u8, a u32}.
void CharCliOnMsg199(u32 kind, u32 a);
// Message 200 {kind u8, a u32, values u32[16]}.
void CharCliOnMsg200(u32 kind, u32 a, u32 valuesCount, const u32 *values);
// Message 201 {kind u8, a u32, b u32}.
void CharCliOnMsg201(u32 kind, u32 a, u32 b);
// Message 202 {kind u8, a u8}.
void CharCliOnMsg202(u32 kind, u32 a);
// Message 203 {kind u8, f u32}.
void CharCliOnMsg203(u32 kind, float f);
// Message 204 {kind u8}.
void CharCliOnMsg204(u32 kind);
// Message 205 {kind u8}.
void CharCliOnMsg205(u32 kind);
// Message 206 {kind u8, a u32, b u8, c u8}.
void CharCliOnMsg206(u32 kind, u32 a, u32 b, u32 c);
// Message 207 {a u32, b u32}.
void CharCliOnMsg207(u32 a, u32 b);
// Message 213 {}.
void CharCliOnMsg213();
// Message 214 {}.
void CharCliOnMsg214();
// Messages 217 and 250 {values u32[4]}.
void CharCliOnMsg217(u32 valuesCount, const u32 *values);
// Message 224 {agent, a u32}.
void CharCliOnMsg224(u32 agent, u32 a);
// Message 225 {flag u8, values u32[16]}.
void CharCliOnMsg225(u32 flag, u32 valuesCount, const u32 *values);
// Message 226 {a u8}.
void CharCliOnMsg226(u32 a);
// Message 248 {a u32, b u32}.
void CharCliOnMsg248(u32 a, u32 b);
