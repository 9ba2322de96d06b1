// Stand-in of the character client's entry points for challenges, map markers,
// the explored map and mission bits until they are built: each message is
// logged once and dropped, except the map markers of 141 and 143, which are
// kept without their texts.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// Message 73 {id u32, point, plane u16, map u16, flags u32, name text 8, text2 text 8, text3 text 8, value u16}.
void CharCliOnMsg73(u32 id, const CharMapPosition *point, u32 map, u32 flags, const char16_t *name,
                    const char16_t *text2, const char16_t *text3, u32 value);
// Message 74 {id u32}.
void CharCliOnMsg74(u32 id);
// Message 75 {bits u32[64]}.
void CharCliOnMsg75(u32 bitsCount, const u32 *bits);
// Message 76 {id u32, desc text 128, desc2 text 128}.
void CharCliOnMsg76(u32 id, const char16_t *desc, const char16_t *desc2);
// Message 77 {id u32, point, plane u16, map u16}.
void CharCliOnMsg77(u32 id, const CharMapPosition *point, u32 map);
// Message 80 {id u32, flags u32, name text 8, text2 text 8, text3 text 8, value u16}.
void CharCliOnMsg80(u32 id, u32 flags, const char16_t *name, const char16_t *text2, const char16_t *text3, u32 value);
// Message 81 {id u32, point, plane u16, map u16}.
void CharCliOnMsg81(u32 id, const CharMapPosition *point, u32 map);
// Message 82 {id u32}.
void CharCliOnMsg82(u32 id);
// Message 83 {id u32, point, plane u16, map u16}.
void CharCliOnMsg83(u32 id, const CharMapPosition *point, u32 map);
// Message 84 {id u32, desc2 text 128}.
void CharCliOnMsg84(u32 id, const char16_t *desc2);
// Message 103 {point, plane u16}.
void CharCliOnMsg103(const CharMapPosition *point);
// Message 106 {fileId u32}.
void CharCliOnMsg106(u32 fileId);
// Message 138 {data u32[64]}.
void CharCliOnMsg138(u32 dataCount, const u32 *data);
// Message 139 {width u32, height u32, total u32}.
void CharCliOnMsg139(u32 width, u32 height, u32 total);
// Message 140 {x u32, y u32}.
void CharCliOnMsg140(float x, float y);
// Message 141 {id u32, point, plane u16, a u8, b u32, c u32, text text 8}.
void CharCliOnMsg141(u32 id, const CharMapPosition *point, u32 a, u32 b, u32 c, const char16_t *text);
// Message 143 {id u32}.
void CharCliOnMsg143(u32 id);
// The marker of that id; false, with a zeroed record, when the slot is empty
// or beyond the table.
bool CharCliGetMapMarker(u32 markerId, CharMapMarker *out);
// Message 144 {id u32, value u8}.
void CharCliOnMsg144(u32 id, u32 value);
// Message 145 {id u32, value u32}.
void CharCliOnMsg145(u32 id, u32 value);
// Message 149 {bits1 u32[32], bits2 u32[32], bits3 u32[32], bits4 u32[32], bits5 u32[32]}.
void CharCliOnMsg149(u32 bits1Count, const u32 *bits1, u32 bits2Count, const u32 *bits2, u32 bits3Count,
                     const u32 *bits3, u32 bits4Count, const u32 *bits4, u32 bits5Count, const u32 *bits5);
// Message 150 {missionId u16, flags u32}.
void CharCliOnMsg150(u32 missionId, u32 flags);
// Message 154 {missionId u16, a u8}.
void CharCliOnMsg154(u32 missionId, u32 a);
// Message 169 {point, plane u16, fileId u32}.
void CharCliOnMsg169(const CharMapPosition *point, u32 fileId);
// Message 251 {bits u32[32]}.
void CharCliOnMsg251(u32 bitsCount, const u32 *bits);
// Message 252 {bit u16, a u32, b u32}.
void CharCliOnMsg252(u32 bit, u32 a, u32 b);
