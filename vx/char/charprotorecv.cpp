// The character client's receive table: the definition of every message
// the game server sends it, and one forwarder per message that unpacks the
// decoded record (the 32-bit id, then the 32-bit slots of the fields) into
// the arguments of the message's entry point and returns 1.
//
// The message layer bounds every count by its definition before a record
// reaches a forwarder; the forwarders bound them again, so that no count
// in a record can reach past the values it names.
#include "vx/char/charproto.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/const/const.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/cli/chcliupdate.h"

#include <cstring>

namespace {

// Definitions: the id, then the field words.
const u32 CHAR_SRV_49[] = {49,           CHAR_MSG_TEXT(32), CHAR_MSG_U32, CHAR_MSG_U32,
                           CHAR_MSG_U32, CHAR_MSG_U32,      CHAR_MSG_U32, CHAR_MSG_U32};
// A text of 32 units fills 64 bytes of the record however short it is, so with the 4-byte id this
// record is 68 bytes long.
const u32 CHAR_SRV_50[] = {50, CHAR_MSG_TEXT(32)};
// The six u32 fields repeat the six that follow the text in 49. Both forwarders gather them into
// an array of CHAR_ACCOUNT_VALUES values, so a change to one definition and its forwarder calls
// for the same change to the other.
const u32 CHAR_SRV_51[] = {51, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_52[] = {52, CHAR_MSG_TEXT(64)};
// The forwarder has to read in the order of these words, and nothing compares the two. Both slots
// are 32 bits wide, so a swapped read would compile and hand the number over as the agent.
const u32 CHAR_SRV_53[] = {53, CHAR_MSG_U16, CHAR_MSG_AGENT};
// The two u32 words only say that 32 bits are carried: CharRecvMsg54 takes the slots as floats, by
// bit pattern and not by conversion. Whether a CHAR_MSG_U32 field is a number or a float shows in
// its forwarder, not here.
const u32 CHAR_SRV_54[] = {54, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_55[] = {55, CHAR_MSG_AGENT, CHAR_MSG_U32};
// 56 carries two u8 values for the agent, 57 the first of them alone and 58 the second alone. 57
// and 58 have the same field words, so it is the id and its forwarder that tell the two values
// apart.
const u32 CHAR_SRV_56[] = {56, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_SRV_57[] = {57, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_SRV_58[] = {58, CHAR_MSG_AGENT, CHAR_MSG_U8};
// An array takes two definition words but gives one count slot and its room: 4 bytes of id, 4 of
// agent, 4 of count and 48 * 4 of values make 204 bytes. The limit 48 divides into three runs of
// at most 16.
const u32 CHAR_SRV_59[] = {59, CHAR_MSG_AGENT, CHAR_MSG_U32_ARRAY(48), MSG_VAR_BLOB};
// The three u8 fields still decode to a 32-bit slot each, so the record is 5 * 4 = 20 bytes and
// the forwarder reads every field with CharMsgReadU32.
const u32 CHAR_SRV_60[] = {60, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U8, CHAR_MSG_U8};
// Offsets in the record: the short text at 4, the long one at 4 + 16 = 20, the two numbers at 20 +
// 256 = 276 and at 280. The unit counts are repeated as literals in CharRecvMsg61; a different
// number there would shift everything read after that text.
const u32 CHAR_SRV_61[] = {61, CHAR_MSG_TEXT(8), CHAR_MSG_TEXT(128), CHAR_MSG_U8, CHAR_MSG_U32};
const u32 CHAR_SRV_62[] = {62, CHAR_MSG_AGENT};
// 63 and 65 have the same field words but go to different entry points, so each needs a forwarder
// of its own.
const u32 CHAR_SRV_63[] = {63, CHAR_MSG_AGENT, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_64[] = {64, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_65[] = {65, CHAR_MSG_AGENT, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32};
// Unlike 63 and 65 there is no source agent, and the last u32 is a float that the forwarder passes
// on as the duration. 67 is the same message without the u16.
const u32 CHAR_SRV_66[] = {66, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_67[] = {67, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_68[] = {68, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_69[] = {69, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_70[] = {70, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_AGENT};
// 69, 70 and 71 open with the same two floats, declared as u32. 69 ends there, 70 adds an agent,
// and 71 adds a point with its map plane.
const u32 CHAR_SRV_71[] = {71, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_POINT, CHAR_MSG_U16};
const u32 CHAR_SRV_72[] = {72, CHAR_MSG_AGENT, CHAR_MSG_U8};
// Record offsets: id field 4, point 8, plane 16, map 20, flags 24, the three texts 28, 44 and 60,
// the last u16 76; 80 bytes in all. The first u16 belongs to the position and the second is the
// map, an order the types cannot check.
const u32 CHAR_SRV_73[] = {73,           CHAR_MSG_U32,     CHAR_MSG_POINT,   CHAR_MSG_U16,     CHAR_MSG_U16,
                           CHAR_MSG_U32, CHAR_MSG_TEXT(8), CHAR_MSG_TEXT(8), CHAR_MSG_TEXT(8), CHAR_MSG_U16};
const u32 CHAR_SRV_74[] = {74, CHAR_MSG_U32};
const u32 CHAR_SRV_75[] = {75, CHAR_MSG_U32_ARRAY(64), MSG_VAR_BLOB};
// Each text has room for 128 units, or 256 bytes, so the second starts at 8 + 256 = 264 and the
// record is 520 bytes long.
const u32 CHAR_SRV_76[] = {76, CHAR_MSG_U32, CHAR_MSG_TEXT(128), CHAR_MSG_TEXT(128)};
// 77, 81 and 83 share these field words and are read the same way: the plane is the first u16,
// taken in with the point, and the map is the second.
const u32 CHAR_SRV_77[] = {77, CHAR_MSG_U32, CHAR_MSG_POINT, CHAR_MSG_U16, CHAR_MSG_U16};
const u32 CHAR_SRV_78[] = {78, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
// This is 73 without the point, the plane and the map; the flags, the three texts and the closing
// u16 keep their order.
const u32 CHAR_SRV_80[] = {
    80, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_TEXT(8), CHAR_MSG_TEXT(8), CHAR_MSG_TEXT(8), CHAR_MSG_U16};
const u32 CHAR_SRV_81[] = {81, CHAR_MSG_U32, CHAR_MSG_POINT, CHAR_MSG_U16, CHAR_MSG_U16};
const u32 CHAR_SRV_82[] = {82, CHAR_MSG_U32};
const u32 CHAR_SRV_83[] = {83, CHAR_MSG_U32, CHAR_MSG_POINT, CHAR_MSG_U16, CHAR_MSG_U16};
const u32 CHAR_SRV_84[] = {84, CHAR_MSG_U32, CHAR_MSG_TEXT(128)};
// Record offsets: index 4, five words from 8, the two u8 values at 28 and 32, the name at 36. The
// forwarder's loop bound of 5 has to match the number of u32 fields between the index and the
// first u8.
const u32 CHAR_SRV_86[] = {86,           CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                           CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U8,  CHAR_MSG_U8,  CHAR_MSG_TEXT(8)};
// The limit 8 is a literal here, while CharRecvMsg87 reads with MONSTER_COMPOSITE_MAX_DWORDS. The
// two have to be the same number, since the forwarder bounds the count by the constant.
const u32 CHAR_SRV_87[] = {87, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(8), MSG_VAR_BLOB};
const u32 CHAR_SRV_88[] = {88, CHAR_MSG_U32, CHAR_MSG_TEXT(32)};
// Record offsets: player 4, agent 8, appearance 12, the u8 16, two u32 values 20 and 24, name 28.
// The value at 24 is read only to reach the name.
const u32 CHAR_SRV_89[] = {89,          CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_U32,
                           CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U32,   CHAR_MSG_TEXT(32)};
const u32 CHAR_SRV_90[] = {90, CHAR_MSG_U32};
const u32 CHAR_SRV_91[] = {91, CHAR_MSG_U32};
const u32 CHAR_SRV_92[] = {92, CHAR_MSG_AGENT, CHAR_MSG_AGENT, CHAR_MSG_U32};
// 122 units are 244 bytes, or 61 whole slots. Records have no padding between fields, so a text's
// unit count has to be even: an odd one would leave the fields after it off their four-byte
// alignment.
const u32 CHAR_SRV_93[] = {93, CHAR_MSG_TEXT(122)};
// 94 and 97 carry the same pair of a u16 and a u8, and differ by id alone; each goes to its own
// entry point.
const u32 CHAR_SRV_94[] = {94, CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_SRV_95[] = {95, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_TEXT(8)};
// The second text has room for 6 units, that is 12 bytes or three slots, and so at most five units
// before its terminator.
const u32 CHAR_SRV_96[] = {96, CHAR_MSG_U8, CHAR_MSG_TEXT(32), CHAR_MSG_TEXT(6)};
const u32 CHAR_SRV_97[] = {97, CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_SRV_98[] = {98, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_99[] = {99, CHAR_MSG_AGENT, CHAR_MSG_AGENT};
const u32 CHAR_SRV_100[] = {100, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_SRV_101[] = {101, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_SRV_102[] = {102, CHAR_MSG_AGENT, CHAR_MSG_POINT, CHAR_MSG_U16};
// 102 and 103 both carry a map position; 102 puts an agent before it. The u16 has to stay directly
// behind the point, because CharMsgReadPosition takes the three slots together.
const u32 CHAR_SRV_103[] = {103, CHAR_MSG_POINT, CHAR_MSG_U16};
const u32 CHAR_SRV_104[] = {104, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_105[] = {105, CHAR_MSG_AGENT};
const u32 CHAR_SRV_106[] = {106, CHAR_MSG_U32};
const u32 CHAR_SRV_107[] = {107, CHAR_MSG_U8, CHAR_MSG_U32};
// 78 and 108 have the same three u32 fields and end in the same entry point, which is given the
// message number to tell them apart.
const u32 CHAR_SRV_108[] = {108, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_109[] = {109, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// Nine u32 fields follow the agent, as many as the literal 9 in CharRecvMsg110; 109 has two of
// them and its forwarder says 2. The forwarders pass the slots on in place, so a count above the
// number of fields would reach past the record.
const u32 CHAR_SRV_110[] = {110,          CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32,   CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_111[] = {111, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_112[] = {112, CHAR_MSG_U8};
const u32 CHAR_SRV_113[] = {113, CHAR_MSG_AGENT};
const u32 CHAR_SRV_114[] = {114, CHAR_MSG_U16, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// The eight fields narrow to u8 wherever the definition says so, yet each is a full slot in the
// record: 36 bytes with the id.
const u32 CHAR_SRV_115[] = {115,          CHAR_MSG_U16, CHAR_MSG_U8, CHAR_MSG_U8, CHAR_MSG_U8,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U8, CHAR_MSG_U8};
// The first eight fields have the widths of the eight in 115. Eleven u32 values and a text follow,
// which puts the text at 4 + 19 * 4 = 80 and ends the record at 144.
const u32 CHAR_SRV_116[] = {116,          CHAR_MSG_U16, CHAR_MSG_U8,      CHAR_MSG_U8,  CHAR_MSG_U8,  CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U8,  CHAR_MSG_U8,      CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,     CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_TEXT(32)};
const u32 CHAR_SRV_117[] = {117, CHAR_MSG_AGENT};
const u32 CHAR_SRV_118[] = {118, CHAR_MSG_U16};
const u32 CHAR_SRV_119[] = {119, CHAR_MSG_U16};
// The item word covers the fields that follow it, here five, so one item is five slots or 20
// bytes. A field added at the end would become part of each item instead of following the list,
// and CharRecvMsg120 reads exactly five per item.
const u32 CHAR_SRV_120[] = {120,         CHAR_MSG_U8,  CHAR_MSG_ITEMS(CHAR_ITEM_LIST_MAX), CHAR_MSG_U16,
                            CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U32,       CHAR_MSG_U8};
const u32 CHAR_SRV_121[] = {121, CHAR_MSG_U16, CHAR_MSG_U32};
// The text stands in the middle: it fills bytes 8 to 23, and the three u32 values begin at 24 even
// when the text is empty.
const u32 CHAR_SRV_122[] = {122, CHAR_MSG_U32, CHAR_MSG_TEXT(8), CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_123[] = {123, CHAR_MSG_U32};
const u32 CHAR_SRV_124[] = {124, CHAR_MSG_U32};
const u32 CHAR_SRV_125[] = {125, CHAR_MSG_U32};
const u32 CHAR_SRV_126[] = {126, CHAR_MSG_U8, CHAR_MSG_TEXT(128), CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_128[] = {128, CHAR_MSG_TEXT(122)};
const u32 CHAR_SRV_129[] = {129, CHAR_MSG_AGENT};
const u32 CHAR_SRV_130[] = {130, CHAR_MSG_AGENT, CHAR_MSG_U16};
const u32 CHAR_SRV_131[] = {131, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U32};
// 132 and 216 feed the same list and differ in their limit, 16 values here and 8 there; each
// forwarder repeats its own limit.
const u32 CHAR_SRV_132[] = {132, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_SRV_133[] = {133, CHAR_MSG_U8};
const u32 CHAR_SRV_134[] = {134, CHAR_MSG_U8};
// Eighteen fields: one u8, seven u32, five u16 and five u8. They decode to eighteen slots, so the
// record is 19 * 4 = 76 bytes with the id.
const u32 CHAR_SRV_135[] = {135,          CHAR_MSG_U8,  CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U16,
                            CHAR_MSG_U16, CHAR_MSG_U16, CHAR_MSG_U16, CHAR_MSG_U16, CHAR_MSG_U8,
                            CHAR_MSG_U8,  CHAR_MSG_U8,  CHAR_MSG_U8,  CHAR_MSG_U8};
const u32 CHAR_SRV_136[] = {136, CHAR_MSG_U8};
// No map plane follows the point here, so the forwarder cannot use CharMsgReadPosition, which
// would read a slot past the end of the record.
const u32 CHAR_SRV_137[] = {137, CHAR_MSG_U8, CHAR_MSG_VEC3, CHAR_MSG_POINT};
const u32 CHAR_SRV_138[] = {138, CHAR_MSG_U32_ARRAY(64), MSG_VAR_BLOB};
const u32 CHAR_SRV_139[] = {139, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
// Both coordinates are floats although declared as u32; a CHAR_MSG_POINT would decode to two slots
// as well, but the forwarder reads them one by one.
const u32 CHAR_SRV_140[] = {140, CHAR_MSG_U32, CHAR_MSG_U32};
// Record offsets: id field 4, point 8, plane 16, the u8 20, two u32 values 24 and 28, text 32; 48
// bytes in all.
const u32 CHAR_SRV_141[] = {141,         CHAR_MSG_U32, CHAR_MSG_POINT, CHAR_MSG_U16,
                            CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U32,   CHAR_MSG_TEXT(8)};
const u32 CHAR_SRV_143[] = {143, CHAR_MSG_U32};
// The value is a u8 here and a u32 in 145, the widths of the first and of the last number after
// the plane in 141.
const u32 CHAR_SRV_144[] = {144, CHAR_MSG_U32, CHAR_MSG_U8};
const u32 CHAR_SRV_145[] = {145, CHAR_MSG_U32, CHAR_MSG_U32};
// The 16 has to equal CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, the limit the forwarder reads with and
// sizes its knot array by.
const u32 CHAR_SRV_146[] = {146, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
// The first u32 is a packed point in the form of the knots of 146: two signed 16-bit halves,
// unpacked by the forwarder.
const u32 CHAR_SRV_147[] = {147, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_148[] = {148, CHAR_MSG_AGENT, CHAR_MSG_U32};
// Five arrays in a row, each one count slot and 32 value slots, so 33 * 4 = 132 bytes. They begin
// at 4, 136, 268, 400 and 532 whatever their counts are, and the record ends at 664.
const u32 CHAR_SRV_149[] = {149,          CHAR_MSG_U32_ARRAY(32), MSG_VAR_BLOB, CHAR_MSG_U32_ARRAY(32),
                            MSG_VAR_BLOB, CHAR_MSG_U32_ARRAY(32), MSG_VAR_BLOB, CHAR_MSG_U32_ARRAY(32),
                            MSG_VAR_BLOB, CHAR_MSG_U32_ARRAY(32), MSG_VAR_BLOB};
const u32 CHAR_SRV_150[] = {150, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_151[] = {151, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_152[] = {152, CHAR_MSG_U8, CHAR_MSG_TEXT(128)};
const u32 CHAR_SRV_153[] = {153, CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_154[] = {154, CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_SRV_155[] = {155, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_156[] = {156, CHAR_MSG_AGENT, CHAR_MSG_TEXT(32)};
const u32 CHAR_SRV_157[] = {157, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_158[] = {158, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// The two texts have different room: 32 units at offset 8, then the u8 at 72, then 122 units at
// 76. The record ends at 76 + 244 = 320.
const u32 CHAR_SRV_159[] = {159, CHAR_MSG_AGENT, CHAR_MSG_TEXT(32), CHAR_MSG_U8, CHAR_MSG_TEXT(122)};
const u32 CHAR_SRV_160[] = {160, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_161[] = {161, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_162[] = {162, CHAR_MSG_POINT, CHAR_MSG_U16, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U8, CHAR_MSG_U8};
// The field words are those of 160; only the forwarder differs, reading the last slot as a float.
// 164 relates to 161 in the same way.
const u32 CHAR_SRV_163[] = {163, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_164[] = {164, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_AGENT, CHAR_MSG_U32};
// Of the three u32 fields after the plane the first is a float, the other two are passed on as
// integers together with the closing u8.
const u32 CHAR_SRV_165[] = {165,          CHAR_MSG_AGENT, CHAR_MSG_POINT, CHAR_MSG_U16,
                            CHAR_MSG_U32, CHAR_MSG_U32,   CHAR_MSG_U32,   CHAR_MSG_U8};
const u32 CHAR_SRV_166[] = {166, CHAR_MSG_AGENT, CHAR_MSG_TEXT(122)};
const u32 CHAR_SRV_167[] = {167, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_SRV_168[] = {168, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_169[] = {169, CHAR_MSG_POINT, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_170[] = {170, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_171[] = {171, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// A message without fields is an array of one element. CHAR_RECV_ROW then counts one word, and the
// decoded record is the 4-byte id alone; 185, 187, 213 and 214 are built alike.
const u32 CHAR_SRV_172[] = {172};
const u32 CHAR_SRV_173[] = {173, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_SRV_174[] = {174, CHAR_MSG_U32, CHAR_MSG_U8};
const u32 CHAR_SRV_175[] = {175, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_176[] = {176, CHAR_MSG_TEXT(32)};
const u32 CHAR_SRV_177[] = {177, CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_SRV_178[] = {178, CHAR_MSG_U16, CHAR_MSG_U16};
// Record offsets: the agents at 4 and 8, the name from 12 to 75, the three u32 values at 76, 80
// and 84.
const u32 CHAR_SRV_179[] = {179,          CHAR_MSG_AGENT, CHAR_MSG_AGENT, CHAR_MSG_TEXT(32),
                            CHAR_MSG_U32, CHAR_MSG_U32,   CHAR_MSG_U32};
const u32 CHAR_SRV_180[] = {180, CHAR_MSG_AGENT};
const u32 CHAR_SRV_181[] = {181, CHAR_MSG_AGENT, CHAR_MSG_TEXT(32)};
// The values are bytes packed together, not a slot each: the record is 4 + 4 + 256 = 264 bytes.
// This is the one definition read through CharMsgReadU8Array.
const u32 CHAR_SRV_182[] = {182, CHAR_MSG_U8_ARRAY(256), MSG_VAR_BLOB};
const u32 CHAR_SRV_183[] = {183, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_184[] = {184, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_SRV_185[] = {185};
const u32 CHAR_SRV_186[] = {186, CHAR_MSG_TEXT(128), CHAR_MSG_U32};
const u32 CHAR_SRV_187[] = {187};
// 188, 189 and 190 all lead with the same kind of id: 188 adds a value and a text, 189 nothing,
// and 190 the text alone.
const u32 CHAR_SRV_188[] = {188, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_TEXT(128)};
const u32 CHAR_SRV_189[] = {189, CHAR_MSG_U32};
const u32 CHAR_SRV_190[] = {190, CHAR_MSG_U32, CHAR_MSG_TEXT(128)};
const u32 CHAR_SRV_191[] = {191, CHAR_MSG_AGENT};
const u32 CHAR_SRV_192[] = {192, CHAR_MSG_U32_ARRAY(64), MSG_VAR_BLOB};
// The three numbers end at 16, so the texts begin at 16 and 16 + 256 = 272 and the record is 528
// bytes.
const u32 CHAR_SRV_193[] = {193, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_TEXT(128), CHAR_MSG_TEXT(128)};
const u32 CHAR_SRV_194[] = {194, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_195[] = {195, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_196[] = {196, CHAR_MSG_U8, CHAR_MSG_U32};
const u32 CHAR_SRV_197[] = {197, CHAR_MSG_AGENT};
const u32 CHAR_SRV_198[] = {198, CHAR_MSG_U8, CHAR_MSG_TEXT(122)};
const u32 CHAR_SRV_199[] = {199, CHAR_MSG_U8, CHAR_MSG_U32};
// The array comes after two plain fields, so its count is at offset 12 and its values start at 16;
// the record is 80 bytes for any count.
const u32 CHAR_SRV_200[] = {200, CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_SRV_201[] = {201, CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_202[] = {202, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_SRV_203[] = {203, CHAR_MSG_U8, CHAR_MSG_U32};
const u32 CHAR_SRV_204[] = {204, CHAR_MSG_U8};
const u32 CHAR_SRV_205[] = {205, CHAR_MSG_U8};
const u32 CHAR_SRV_206[] = {206, CHAR_MSG_U8, CHAR_MSG_U32, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_SRV_207[] = {207, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_208[] = {208, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_209[] = {209, CHAR_MSG_AGENT};
// 210 is 211 with one u32 more at the end. 211, 227, 228, 229, 231 and 232 all consist of an
// agent, a u16 and a u32.
const u32 CHAR_SRV_210[] = {210, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_211[] = {211, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
// With 128 values of 32 bits this record and that of 220 are 4 + 4 + 512 = 520 bytes.
const u32 CHAR_SRV_212[] = {212, CHAR_MSG_U32_ARRAY(128), MSG_VAR_BLOB};
const u32 CHAR_SRV_213[] = {213};
const u32 CHAR_SRV_214[] = {214};
const u32 CHAR_SRV_215[] = {215, CHAR_MSG_U16, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_216[] = {216, CHAR_MSG_U32_ARRAY(8), MSG_VAR_BLOB};
// 217 and 250 fill the same list; the limit is 4 values here and 16 there.
const u32 CHAR_SRV_217[] = {217, CHAR_MSG_U32_ARRAY(4), MSG_VAR_BLOB};
const u32 CHAR_SRV_218[] = {218, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U16, CHAR_MSG_U32};
// Record offsets: agent 4, first count 8 with values from 12, second count 44 with values from 48,
// the u8 at 80. That last offset is fixed because both arrays keep their full room of eight
// values.
const u32 CHAR_SRV_219[] = {219,          CHAR_MSG_AGENT, CHAR_MSG_U32_ARRAY(8), MSG_VAR_BLOB, CHAR_MSG_U32_ARRAY(8),
                            MSG_VAR_BLOB, CHAR_MSG_U8};
const u32 CHAR_SRV_220[] = {220, CHAR_MSG_U32_ARRAY(128), MSG_VAR_BLOB};
const u32 CHAR_SRV_221[] = {221, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_222[] = {222, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_223[] = {223, CHAR_MSG_U16};
const u32 CHAR_SRV_224[] = {224, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_225[] = {225, CHAR_MSG_U8, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_SRV_226[] = {226, CHAR_MSG_U8};
const u32 CHAR_SRV_227[] = {227, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
// The row table gives this definition the forwarder of 227. It still needs its own array because
// the first word is the message id; its field words have to stay those of 227.
const u32 CHAR_SRV_228[] = {228, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_229[] = {229, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
// The closing u32 is passed on as whole seconds, unlike the closing fields of 66, 67 and 233,
// which are floats.
const u32 CHAR_SRV_230[] = {230, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_231[] = {231, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_232[] = {232, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32};
// The last u32 is a float in the record, the one before it an integer; both are 32 bits wide, so
// only the forwarder shows the difference.
const u32 CHAR_SRV_233[] = {233, CHAR_MSG_AGENT, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
// Fifteen u32 fields. CharRecvMsg234 reads CHAR_STATS slots, so that constant has to equal the
// number of fields listed here; a larger one would read past the record.
const u32 CHAR_SRV_234[] = {234,          CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
// 235 to 238 carry one u32 each and differ in nothing but the id, from which each forwarder
// derives a fixed index.
const u32 CHAR_SRV_235[] = {235, CHAR_MSG_U32};
const u32 CHAR_SRV_236[] = {236, CHAR_MSG_U32};
const u32 CHAR_SRV_237[] = {237, CHAR_MSG_U32};
const u32 CHAR_SRV_238[] = {238, CHAR_MSG_U32};
const u32 CHAR_SRV_239[] = {239, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_240[] = {240, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_241[] = {241, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_242[] = {242, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_SRV_243[] = {243, CHAR_MSG_U32};
// The text follows three u32 values, so it lies at 16 and the record is 32 bytes long.
const u32 CHAR_SRV_244[] = {244, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_TEXT(8)};
const u32 CHAR_SRV_245[] = {245, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_SRV_246[] = {246, CHAR_MSG_U32, CHAR_MSG_U32};
// Nine u32 fields: the index and the words the forwarder reads in a loop, so CHAR_TITLE_WORDS has
// to be 8. The texts then lie at 40 and 56, and the record ends at 72.
const u32 CHAR_SRV_247[] = {247,          CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32,     CHAR_MSG_U32,
                            CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_TEXT(8), CHAR_MSG_TEXT(8)};
const u32 CHAR_SRV_248[] = {248, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_249[] = {249, CHAR_MSG_AGENT};
const u32 CHAR_SRV_250[] = {250, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_SRV_251[] = {251, CHAR_MSG_U32_ARRAY(32), MSG_VAR_BLOB};
const u32 CHAR_SRV_252[] = {252, CHAR_MSG_U16, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_253[] = {253, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_SRV_254[] = {254, CHAR_MSG_TEXT(32), CHAR_MSG_U8};

// Reads the slots of a decoded record in order.
struct CharMsgReader {
    // The next unread byte. There is no end beside it, so nothing stops a read beyond the record:
    // each forwarder has to read no more slots than its definition declares, in the same order.
    const u8 *at;
};

// Starts behind the 32-bit id. The id has done its work by selecting the row, so the forwarders do
// not look at it again.
CharMsgReader CharMsgReaderStart(const void *msg) {
    return {static_cast<const u8 *>(msg) + sizeof(u32)};
}

u32 CharMsgReadU32(CharMsgReader *r) {
    u32 value;
    // Copying the bytes avoids reading the record through a pointer of another type; the position
    // then moves on by one slot, whatever width the field was declared with.
    memcpy(&value, r->at, sizeof(value));
    r->at += sizeof(value);
    return value;
}

float CharMsgReadFloat(CharMsgReader *r) {
    float value;
    // The same four bytes CharMsgReadU32 would return, taken as a float without converting. A slot
    // of 0x3F800000 gives 1.0, not 1065353216.0. No check for infinities or NaN is made here.
    memcpy(&value, r->at, sizeof(value));
    r->at += sizeof(value);
    return value;
}

// A point and the map plane after it, as one position record.
CharMapPosition CharMsgReadPosition(CharMsgReader *r) {
    // The three reads are statements of their own because each moves the reader: x, y and plane
    // have to be taken in the order of the slots. The position uses three slots, 12 bytes.
    CharMapPosition pos;
    pos.x = CharMsgReadFloat(r);
    pos.y = CharMsgReadFloat(r);
    pos.plane = CharMsgReadU32(r);
    // The record has no slot for this member; it is set so that the entry points are not handed an
    // uninitialised word.
    pos.reserved = 0;
    return pos;
}

// Slots read in place: the decode buffer is aligned and every slot is a
// multiple of four bytes.
const u32 *CharMsgReadWords(CharMsgReader *r, u32 count) {
    // The pointer refers into the decoded record, not to a copy, so what it names lasts no longer
    // than the record. The count is the caller's to get right and is not checked here.
    const u32 *words = reinterpret_cast<const u32 *>(r->at);
    r->at += count * sizeof(u32);
    return words;
}

const float *CharMsgReadFloats(CharMsgReader *r, u32 count) {
    // The same in-place read as CharMsgReadWords for slots that hold floats; the bits are not
    // converted.
    const float *values = reinterpret_cast<const float *>(r->at);
    r->at += count * sizeof(float);
    return values;
}

// A text slot of `units` units; the decoder terminates it.
const char16_t *CharMsgReadText(CharMsgReader *r, u32 units) {
    // The position moves by the full room of the text and not by its length: a text of 3 units in
    // a slot of 8 still moves the reader 16 bytes. A caller passing a different unit count than
    // the definition misplaces every later field.
    const char16_t *text = reinterpret_cast<const char16_t *>(r->at);
    r->at += units * sizeof(char16_t);
    return text;
}

// An array slot of room for `max` values: its count (at most `max`) and
// the values.
const u32 *CharMsgReadU32Array(CharMsgReader *r, u32 max, u32 *count) {
    *count = CharMsgReadU32(r);
    // Callers size their own arrays by max, so the bound also protects the copies made from these
    // values, such as the block in CharRecvMsg87.
    if (*count > max)
        *count = max;
    const u32 *values = reinterpret_cast<const u32 *>(r->at);
    // The room is fixed, so the reader skips max values and not *count: with max 8 and a count of
    // 3 it moves 32 bytes, past five unused values. Moving by the count would break any field
    // after the array.
    r->at += max * sizeof(u32);
    return values;
}

const u8 *CharMsgReadU8Array(CharMsgReader *r, u32 max, u32 *count) {
    *count = CharMsgReadU32(r);
    // The bound is in values, which are single bytes here, so max is also the size of the room in
    // bytes.
    if (*count > max)
        *count = max;
    const u8 *values = r->at;
    // The room is max bytes, without the factor of four used for u32 arrays. To leave the next
    // slot aligned max has to be a multiple of 4, as 256 is.
    r->at += max;
    return values;
}

// 62: a character agent left.
u32 CharRecvMsg62(const void *msg, void *) {
    // The forwarders share this shape: start a reader, take the slots in definition order, call
    // the entry point, return 1. The second parameter is unnamed because they do not need it.
    CharMsgReader r = CharMsgReaderStart(msg);
    CharCliOnAgentRemoved(CharMsgReadU32(&r));
    return 1;
}

// 59: the agent's attributes as three runs of a third of the values each
// (the last one or two values of a count that is no multiple of 3 are not
// passed).
u32 CharRecvMsg59(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    u32 count = 0;
    const u32 *values = CharMsgReadU32Array(&r, 48, &count);
    // Integer division drops the remainder: a count of 48 gives runs of 16, a count of 7 gives
    // runs of 2 starting at values 0, 2 and 4 and leaves value 6 out. A count below 3 gives empty
    // runs.
    const u32 run = count / 3;
    // The three runs are passed as pointers into one array with a single length, so the entry
    // point has to use run for each of them.
    CharCliOnMsg59(agent, run, values, values + run, values + 2 * run);
    return 1;
}

// 86: a monster class; its words and bytes go into the class's appearance
// block {word1..word5, a, 0, b}.
u32 CharRecvMsg86(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 index = CharMsgReadU32(&r);
    // Starting from zeros gives word 6 and any word after 7 a defined value, since the message
    // does not fill them.
    u32 block[CHAR_APPEARANCE_WORDS] = {};
    for (u32 i = 0; i < 5; ++i)
        block[i] = CharMsgReadU32(&r);
    // The two u8 fields go to words 5 and 7, with word 6 left at 0. Reading them in this order
    // matters, because the slots lie side by side in the record even though the words do not.
    block[5] = CharMsgReadU32(&r);
    block[7] = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 8);
    CharCliOnMonsterClass(index, block, name);
    return 1;
}

u32 CharRecvMsg87(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 index = CharMsgReadU32(&r);
    u32 count = 0;
    const u32 *ids = CharMsgReadU32Array(&r, MONSTER_COMPOSITE_MAX_DWORDS, &count);
    // The ids are copied into a zeroed block so that the entry point gets a full-size array with
    // zeros after the last id. With 3 ids, block[3] and all later elements are 0.
    u32 block[MONSTER_COMPOSITE_MAX_DWORDS] = {};
    // Cannot overrun the block, because the count was bounded by the block's own size in the read
    // above. A count of 0 copies nothing.
    memcpy(block, ids, count * sizeof(u32));
    CharCliOnMonsterComposites(index, count, block);
    return 1;
}

u32 CharRecvMsg88(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    // The text is read inside the call, which works because it is the only read there. With two
    // reads among the arguments C++ would not fix which comes first, so the other slots are read
    // into locals beforehand.
    CharCliOnPlayerName(player, CharMsgReadText(&r, 32));
    return 1;
}

// 89: a player with its agent. The appearance block holds {appearance, b,
// the primary profession of the appearance word, a} in words 3 to 6; the
// message's c stays behind.
u32 CharRecvMsg89(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    const u32 agent = CharMsgReadU32(&r);
    const u32 appearance = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    // The result is dropped on purpose to step over the slot. Without this read the name would
    // start four bytes too early, on the value left behind.
    CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 32);
    // Words 0 to 2 stay 0 for a player, whereas CharRecvMsg86 fills the block from word 0 for a
    // monster class.
    u32 block[CHAR_APPEARANCE_WORDS] = {};
    block[3] = appearance;
    block[4] = b;
    // The profession is not a field of the message: it is the 4-bit slot at bit 20 of the
    // appearance word. An appearance of 0x00300000 gives 3.
    block[5] = CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, appearance);
    // The u8 was read before the u32 but goes to the later word, so the block does not follow the
    // order of the fields.
    block[6] = a;
    CharCliOnPlayer(player, agent, block, name);
    return 1;
}

u32 CharRecvMsg90(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    // The argument is the player's number, as in 88 and 89, and not an agent id.
    CharCliOnPlayerLeft(CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg91(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    CharCliOnClientFlags(CharMsgReadU32(&r));
    return 1;
}

// 109 and 110: equipment props 0 and 1, or 0 to 8.
u32 CharRecvMsg109(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The two slots are passed in place as an array. The 2 appears twice, as the count for the
    // entry point and as the number of slots to take, and both have to follow the definition.
    CharCliOnEquipment(agent, 2, CharMsgReadWords(&r, 2));
    return 1;
}

u32 CharRecvMsg110(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The same entry point as 109 with nine values instead of two; the count argument tells it how
    // many props the array holds.
    CharCliOnEquipment(agent, 9, CharMsgReadWords(&r, 9));
    return 1;
}

u32 CharRecvMsg111(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The prop index is passed on as the server sent it; no range check happens here, so bounding
    // it is left to the entry point.
    const u32 prop = CharMsgReadU32(&r);
    CharCliOnEquipmentProp(agent, prop, CharMsgReadU32(&r));
    return 1;
}

// 120: the items as the server sends them; the chat client makes the
// interface's records.
u32 CharRecvMsg120(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value = CharMsgReadU32(&r);
    u32 count = CharMsgReadU32(&r);
    // The array of items on the stack has this many elements, so the bound has to come before the
    // loop that fills it.
    if (count > CHAR_ITEM_LIST_MAX)
        count = CHAR_ITEM_LIST_MAX;
    // Items past the count stay zero. The pointer passed on is to this local array, so it is valid
    // during the call and not after it.
    CharItemOffer items[CHAR_ITEM_LIST_MAX] = {};
    for (u32 i = 0; i < count; ++i) {
        // An item's five slots are read in definition order: u16, u8, u32, u32 and u8. Only count
        // items are stepped over, not the full room; that is enough because the list is the last
        // thing in the record.
        items[i].id = CharMsgReadU32(&r);
        items[i].kind = CharMsgReadU32(&r);
        items[i].value = CharMsgReadU32(&r);
        items[i].price = CharMsgReadU32(&r);
        items[i].flag = CharMsgReadU32(&r);
    }
    CharCliOnItemList(value, count, items);
    return 1;
}

// 146: each knot value holds two signed 16-bit coordinates, x in the low
// half.
u32 CharRecvMsg146(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    u32 count = 0;
    const u32 *values = CharMsgReadU32Array(&r, CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, &count);
    // Unused knots are (0, 0). The entry point gets the count as well, and has to go by it, since
    // (0, 0) can also be a real knot.
    CharMapKnot knots[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT] = {};
    // Unpacking sign-extends each half: 0xFFFE0003 becomes x = 3, y = -2.
    for (u32 i = 0; i < count; ++i)
        knots[i] = CharMapKnotUnpack(values[i]);
    CharCliOnMinimapLine(a, b, count, knots);
    return 1;
}

u32 CharRecvMsg147(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    // Unpacked into a local first, as the entry point takes its address; the second slot is then
    // the only read left in the call.
    const CharMapKnot point = CharMapKnotUnpack(CharMsgReadU32(&r));
    CharCliOnPackedPoint(&point, CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg155(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The colour is one 32-bit word handed on as it came, without splitting or checking it.
    CharCliOnAgentColor(agent, CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg156(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnAgentName(agent, CharMsgReadText(&r, 32));
    return 1;
}

// 160, 161, 163, 164: agent values and floats, with the source agent or
// without (0).
u32 CharRecvMsg160(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 type = CharMsgReadU32(&r);
    const u32 agent = CharMsgReadU32(&r);
    // The 0 stands for no source agent, which lets 160 and 161 share one entry point.
    CharCliOnAgentValue(type, agent, 0, CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg161(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 type = CharMsgReadU32(&r);
    const u32 agent = CharMsgReadU32(&r);
    // The source comes after the agent and before the value. Both ids have the same type, so
    // mixing them up would compile and credit the update to the wrong agent.
    const u32 sourceAgent = CharMsgReadU32(&r);
    CharCliOnAgentValue(type, agent, sourceAgent, CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg163(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 type = CharMsgReadU32(&r);
    const u32 agent = CharMsgReadU32(&r);
    // The slot has to be read as a float here: CharMsgReadU32 would compile too, but would convert
    // the bit pattern as an integer, turning 0.5 into 1056964608.0.
    CharCliOnAgentFloat(type, agent, 0, CharMsgReadFloat(&r));
    return 1;
}

u32 CharRecvMsg164(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 type = CharMsgReadU32(&r);
    const u32 agent = CharMsgReadU32(&r);
    const u32 sourceAgent = CharMsgReadU32(&r);
    // Whether the float is finite is not tested on the way through, so the receiver of the value
    // has to deal with an infinity or a NaN.
    CharCliOnAgentFloat(type, agent, sourceAgent, CharMsgReadFloat(&r));
    return 1;
}

u32 CharRecvMsg171(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 team = CharMsgReadU32(&r);
    CharCliOnDisplay(agent, team, CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg175(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnTransform(agent, CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg176(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    // The name has no agent or player beside it: this message concerns the controlled character,
    // so the entry point needs no id.
    CharCliOnControlledName(CharMsgReadText(&r, 32));
    return 1;
}

u32 CharRecvMsg249(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    CharCliOnCharacterGone(CharMsgReadU32(&r));
    return 1;
}

u32 CharRecvMsg49(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *name = CharMsgReadText(&r, 32);
    const u32 value1 = CharMsgReadU32(&r);
    const u32 value2 = CharMsgReadU32(&r);
    const u32 value3 = CharMsgReadU32(&r);
    const u32 value4 = CharMsgReadU32(&r);
    const u32 value5 = CharMsgReadU32(&r);
    const u32 value6 = CharMsgReadU32(&r);
    // The list has to keep the order of the fields, since the entry point knows the values by
    // position alone. CharRecvMsg51 builds the same array for a message without the name.
    const u32 values[CHAR_ACCOUNT_VALUES] = {value1, value2, value3, value4, value5, value6};
    CharCliOnAccountInfo(name, values);
    return 1;
}

u32 CharRecvMsg50(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *name = CharMsgReadText(&r, 32);
    CharCliOnAccountName(name);
    return 1;
}

u32 CharRecvMsg51(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value1 = CharMsgReadU32(&r);
    const u32 value2 = CharMsgReadU32(&r);
    const u32 value3 = CharMsgReadU32(&r);
    const u32 value4 = CharMsgReadU32(&r);
    const u32 value5 = CharMsgReadU32(&r);
    const u32 value6 = CharMsgReadU32(&r);
    const u32 values[CHAR_ACCOUNT_VALUES] = {value1, value2, value3, value4, value5, value6};
    // The array is a local, so the entry point may use the pointer only until it returns.
    CharCliOnAccountValues(values);
    return 1;
}

u32 CharRecvMsg52(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *text = CharMsgReadText(&r, 64);
    CharCliOnAnnouncement(text);
    return 1;
}

u32 CharRecvMsg53(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 agent = CharMsgReadU32(&r);
    // Read order and argument order agree: the u16 first, then the agent, whereas in 54 to 58 the
    // agent comes first.
    CharCliOnMsg53(a, agent);
    return 1;
}

u32 CharRecvMsg54(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // Taken as floats by bit pattern, although the definition declares two u32 fields.
    const float x = CharMsgReadFloat(&r);
    const float y = CharMsgReadFloat(&r);
    CharCliOnMsg54(agent, x, y);
    return 1;
}

u32 CharRecvMsg55(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 sequence = CharMsgReadU32(&r);
    CharCliOnMsg55(agent, sequence);
    return 1;
}

u32 CharRecvMsg56(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 available = CharMsgReadU32(&r);
    const u32 total = CharMsgReadU32(&r);
    // 57 and 58 update one of these two values each through entry points of their own, so this
    // message is the one that brings both at once.
    CharCliOnMsg56(agent, available, total);
    return 1;
}

u32 CharRecvMsg57(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 available = CharMsgReadU32(&r);
    CharCliOnMsg57(agent, available);
    return 1;
}

u32 CharRecvMsg58(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 total = CharMsgReadU32(&r);
    CharCliOnMsg58(agent, total);
    return 1;
}

u32 CharRecvMsg60(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 attribute = CharMsgReadU32(&r);
    const u32 baseRank = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    // Four u32 arguments in a row: the compiler cannot notice two of them changing places, so the
    // order has to be kept by hand with the definition and the entry point.
    CharCliOnMsg60(agent, attribute, baseRank, value);
    return 1;
}

u32 CharRecvMsg61(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *text1 = CharMsgReadText(&r, 8);
    // This text starts 16 bytes after the first one and has room for 128 units; both pointers stay
    // inside the decoded record.
    const char16_t *text2 = CharMsgReadText(&r, 128);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnServerMessage(text1, text2, a, b);
    return 1;
}

u32 CharRecvMsg63(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 sourceAgent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const u32 buffId = CharMsgReadU32(&r);
    // The arguments are those of 65, in the same order; the two messages are kept apart by their
    // entry points, CharCliOnMsg63 and CharCliOnMsg65.
    CharCliOnMsg63(agent, sourceAgent, skill, value, buffId);
    return 1;
}

u32 CharRecvMsg64(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The second slot is the id that 63 passes last, so this message needs neither the source
    // agent nor the skill.
    const u32 buffId = CharMsgReadU32(&r);
    CharCliOnMsg64(agent, buffId);
    return 1;
}

u32 CharRecvMsg65(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 sourceAgent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const u32 buffId = CharMsgReadU32(&r);
    CharCliOnMsg65(agent, sourceAgent, skill, value, buffId);
    return 1;
}

u32 CharRecvMsg66(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const u32 buffId = CharMsgReadU32(&r);
    // The one float among these fields. Passed through CharMsgReadU32 it would reach the float
    // parameter as a huge number instead of a duration.
    const float duration = CharMsgReadFloat(&r);
    CharCliOnMsg66(agent, skill, value, buffId, duration);
    return 1;
}

u32 CharRecvMsg67(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const u32 buffId = CharMsgReadU32(&r);
    const float duration = CharMsgReadFloat(&r);
    // There is no skill in this message, so its entry point takes one argument fewer than that of
    // 66; the remaining three keep their order.
    CharCliOnMsg67(agent, value, buffId, duration);
    return 1;
}

u32 CharRecvMsg68(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 buffId = CharMsgReadU32(&r);
    CharCliOnMsg68(agent, buffId);
    return 1;
}

u32 CharRecvMsg69(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const float f1 = CharMsgReadFloat(&r);
    const float f2 = CharMsgReadFloat(&r);
    CharCliOnEffectFloats(f1, f2);
    return 1;
}

u32 CharRecvMsg70(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const float f1 = CharMsgReadFloat(&r);
    const float f2 = CharMsgReadFloat(&r);
    // The agent is the last slot here, behind the two floats, and not the first.
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnAgentCameraEffect(f1, f2, agent);
    return 1;
}

u32 CharRecvMsg71(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const float f1 = CharMsgReadFloat(&r);
    const float f2 = CharMsgReadFloat(&r);
    // Takes x, y and the plane in one go. The position is a local and goes to the entry point by
    // address, so it lasts for the call only.
    const CharMapPosition point = CharMsgReadPosition(&r);
    CharCliOnEffectAtPoint(f1, f2, &point);
    return 1;
}

u32 CharRecvMsg72(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg72(agent, a);
    return 1;
}

u32 CharRecvMsg73(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const CharMapPosition point = CharMsgReadPosition(&r);
    // The reader already stands behind the plane, so this slot is the second u16 of the
    // definition.
    const u32 map = CharMsgReadU32(&r);
    const u32 flags = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 8);
    const char16_t *text2 = CharMsgReadText(&r, 8);
    const char16_t *text3 = CharMsgReadText(&r, 8);
    // Reached by stepping over the full room of the three texts, 48 bytes, whatever their lengths.
    const u32 value = CharMsgReadU32(&r);
    CharCliOnChallenge(id, &point, map, flags, name, text2, text3, value);
    return 1;
}

u32 CharRecvMsg74(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    CharCliOnChallengeDone(id);
    return 1;
}

u32 CharRecvMsg75(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 bitsCount = 0;
    // The pointer is never null: with a count of 0 it still points at the unused room. An empty
    // list therefore shows in the count and not in the pointer.
    const u32 *bits = CharMsgReadU32Array(&r, 64, &bitsCount);
    CharCliOnChallengeBits(bitsCount, bits);
    return 1;
}

u32 CharRecvMsg76(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const char16_t *desc = CharMsgReadText(&r, 128);
    const char16_t *desc2 = CharMsgReadText(&r, 128);
    CharCliOnChallengeDesc(id, desc, desc2);
    return 1;
}

u32 CharRecvMsg77(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const CharMapPosition point = CharMsgReadPosition(&r);
    // The plane is inside the position, so the map is the only number left to pass beside it. 81
    // and 83 read the same layout for other entry points.
    const u32 map = CharMsgReadU32(&r);
    CharCliOnChallengePosition(id, &point, map);
    return 1;
}

u32 CharRecvMsg78(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    // Passes its own message number because 108 uses the same entry point with the same three
    // values.
    CharCliOnEntry(78, a, b, c);
    return 1;
}

u32 CharRecvMsg80(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const u32 flags = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 8);
    const char16_t *text2 = CharMsgReadText(&r, 8);
    const char16_t *text3 = CharMsgReadText(&r, 8);
    const u32 value = CharMsgReadU32(&r);
    // The arguments are those of CharCliOnChallenge without the position and the map, so a
    // challenge without a place takes its own entry point instead of a made-up position.
    CharCliOnChallengeNoPosition(id, flags, name, text2, text3, value);
    return 1;
}

u32 CharRecvMsg81(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const CharMapPosition point = CharMsgReadPosition(&r);
    const u32 map = CharMsgReadU32(&r);
    CharCliOnChallengeMoved(id, &point, map);
    return 1;
}

u32 CharRecvMsg82(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    CharCliOnChallengeRemoved(id);
    return 1;
}

u32 CharRecvMsg83(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const CharMapPosition point = CharMsgReadPosition(&r);
    const u32 map = CharMsgReadU32(&r);
    CharCliOnChallengeActivated(id, &point, map);
    return 1;
}

u32 CharRecvMsg84(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const char16_t *desc2 = CharMsgReadText(&r, 128);
    // 76 brings two descriptions for an id, 84 the second one alone.
    CharCliOnChallengeDesc2(id, desc2);
    return 1;
}

u32 CharRecvMsg92(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent1 = CharMsgReadU32(&r);
    const u32 agent2 = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg92(agent1, agent2, a);
    return 1;
}

u32 CharRecvMsg93(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *text = CharMsgReadText(&r, 122);
    // The pointer is into the decoded record, so a receiver that keeps the text beyond the call
    // needs a copy of it.
    CharCliOnChatText(text);
    return 1;
}

u32 CharRecvMsg94(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    const u32 channel = CharMsgReadU32(&r);
    // The message carries no text of its own, just the two numbers; 93 brings a text without any
    // sender.
    CharCliOnChatMessage(player, channel);
    return 1;
}

u32 CharRecvMsg95(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 channel = CharMsgReadU32(&r);
    // Room for 8 units, so at most seven units of text and the terminator.
    const char16_t *text = CharMsgReadText(&r, 8);
    CharCliOnAgentChat(agent, channel, text);
    return 1;
}

u32 CharRecvMsg96(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 channel = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 32);
    // The 6 units are 12 bytes, less than for the other chat texts; the number has to stay the one
    // in the definition even though nothing is read after it.
    const char16_t *text = CharMsgReadText(&r, 6);
    CharCliOnNamedChat(channel, name, text);
    return 1;
}

u32 CharRecvMsg97(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    const u32 channel = CharMsgReadU32(&r);
    CharCliOnPlayerChat(player, channel);
    return 1;
}

u32 CharRecvMsg98(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg98(agent, a);
    return 1;
}

u32 CharRecvMsg99(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent1 = CharMsgReadU32(&r);
    const u32 agent2 = CharMsgReadU32(&r);
    CharCliOnMsg99(agent1, agent2);
    return 1;
}

u32 CharRecvMsg100(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 hotKey = CharMsgReadU32(&r);
    const u32 on = CharMsgReadU32(&r);
    // The three values go on as they came: hotKey is not compared with CHAR_SKILL_HOTKEYS here, so
    // indexing by it needs a check further on.
    CharCliOnMsg100(agent, hotKey, on);
    return 1;
}

u32 CharRecvMsg101(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 bits = CharMsgReadU32(&r);
    CharCliOnMsg101(agent, bits);
    return 1;
}

u32 CharRecvMsg102(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // After the agent the next three slots form the position, passed by address and valid for the
    // call.
    const CharMapPosition point = CharMsgReadPosition(&r);
    CharCliOnMsg102(agent, &point);
    return 1;
}

u32 CharRecvMsg103(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const CharMapPosition point = CharMsgReadPosition(&r);
    CharCliOnMapPoint(&point);
    return 1;
}

u32 CharRecvMsg104(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    CharCliOnMsg104(agent, skill, copy);
    return 1;
}

u32 CharRecvMsg105(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnMsg105(agent);
    return 1;
}

u32 CharRecvMsg106(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 fileId = CharMsgReadU32(&r);
    CharCliOnPreloadFile(fileId);
    return 1;
}

u32 CharRecvMsg107(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnValue107(a, value);
    return 1;
}

u32 CharRecvMsg108(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    // Shares its entry point with 78; the literal has to be this message's own number, since it is
    // all that tells the two apart there.
    CharCliOnEntry(108, a, b, c);
    return 1;
}

u32 CharRecvMsg112(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnValue112(value);
    return 1;
}

u32 CharRecvMsg113(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnMsg113(agent);
    return 1;
}

u32 CharRecvMsg114(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 hero = CharMsgReadU32(&r);
    // The agent is the second slot: in the hero messages 114, 115, 118, 119 and 121 the hero
    // number leads.
    const u32 agent = CharMsgReadU32(&r);
    const u32 inventory = CharMsgReadU32(&r);
    const u32 aiMode = CharMsgReadU32(&r);
    CharCliOnMsg114(hero, agent, inventory, aiMode);
    return 1;
}

u32 CharRecvMsg115(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 hero = CharMsgReadU32(&r);
    const u32 level = CharMsgReadU32(&r);
    const u32 primary = CharMsgReadU32(&r);
    const u32 secondary = CharMsgReadU32(&r);
    const u32 skeleton = CharMsgReadU32(&r);
    const u32 composite = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const u32 disabled = CharMsgReadU32(&r);
    // Eight u32 arguments in record order. Narrow fields were widened by the decoder, so the u8
    // values arrive in the range 0 to 255.
    CharCliOnMsg115(hero, level, primary, secondary, skeleton, composite, value, disabled);
    return 1;
}

u32 CharRecvMsg116(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value1 = CharMsgReadU32(&r);
    const u32 value2 = CharMsgReadU32(&r);
    const u32 value3 = CharMsgReadU32(&r);
    const u32 value4 = CharMsgReadU32(&r);
    const u32 value5 = CharMsgReadU32(&r);
    const u32 value6 = CharMsgReadU32(&r);
    const u32 value7 = CharMsgReadU32(&r);
    const u32 value8 = CharMsgReadU32(&r);
    // The ninth value is the first of the eleven u32 fields; the ten after it are passed as words.
    // The split is made in this argument list alone and has no mark in the record.
    const u32 value9 = CharMsgReadU32(&r);
    const u32 word1 = CharMsgReadU32(&r);
    const u32 word2 = CharMsgReadU32(&r);
    const u32 word3 = CharMsgReadU32(&r);
    const u32 word4 = CharMsgReadU32(&r);
    const u32 word5 = CharMsgReadU32(&r);
    const u32 word6 = CharMsgReadU32(&r);
    const u32 word7 = CharMsgReadU32(&r);
    const u32 word8 = CharMsgReadU32(&r);
    const u32 word9 = CharMsgReadU32(&r);
    const u32 word10 = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 32);
    // Nineteen arguments of one type stand before the name. An exchange of any two would compile
    // without a word, so each has to keep the position of its field in the definition.
    CharCliOnMsg116(value1, value2, value3, value4, value5, value6, value7, value8, value9, word1, word2, word3, word4,
                    word5, word6, word7, word8, word9, word10, name);
    return 1;
}

u32 CharRecvMsg117(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnMsg117(agent);
    return 1;
}

u32 CharRecvMsg118(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 hero = CharMsgReadU32(&r);
    CharCliOnMsg118(hero);
    return 1;
}

u32 CharRecvMsg119(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 hero = CharMsgReadU32(&r);
    // The same single u16 as 118, sent to another entry point; the id of the message is what
    // separates the two events.
    CharCliOnMsg119(hero);
    return 1;
}

u32 CharRecvMsg121(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 hero = CharMsgReadU32(&r);
    const u32 composite = CharMsgReadU32(&r);
    CharCliOnMsg121(hero, composite);
    return 1;
}

u32 CharRecvMsg122(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 hintId = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 8);
    // Read before the three numbers because its 16 bytes lie between the first slot and them.
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    CharCliOnHint(hintId, text, a, b, c);
    return 1;
}

u32 CharRecvMsg123(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnNoticeValue(value);
    return 1;
}

u32 CharRecvMsg124(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnValue124(value);
    return 1;
}

u32 CharRecvMsg125(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnValue125(value);
    return 1;
}

u32 CharRecvMsg126(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 128);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    // The initialisers have to follow the member order of CharNoticeRecord. The record is a local
    // and its text member points into the decoded message, so neither outlives the call.
    const CharNoticeRecord record = {a, text, b, c};
    CharCliOnNotice(&record);
    return 1;
}

u32 CharRecvMsg128(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *text = CharMsgReadText(&r, 122);
    CharCliOnDialogText(text);
    return 1;
}

u32 CharRecvMsg129(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnNpcInteract(agent);
    return 1;
}

u32 CharRecvMsg130(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 bit = CharMsgReadU32(&r);
    // The u16 goes on as a number and no shift is made from it here, so its range matters wherever
    // it is used as a bit.
    CharCliOnOpenSkillPlace(agent, bit);
    return 1;
}

u32 CharRecvMsg131(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 kind = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnOpenWindow(agent, kind, value);
    return 1;
}

u32 CharRecvMsg132(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 valuesCount = 0;
    const u32 *values = CharMsgReadU32Array(&r, 16, &valuesCount);
    // The leading 0 selects the list that 216 also fills; 217 and 250 use list 1.
    CharCliOnListValues(0, valuesCount, values);
    return 1;
}

// 216 carries at most 8 values for list 0.
u32 CharRecvMsg216(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 valuesCount = 0;
    // The limit is this message's own 8, not the 16 of 132, so that the room read is the room its
    // definition declares.
    const u32 *values = CharMsgReadU32Array(&r, 8, &valuesCount);
    CharCliOnListValues(0, valuesCount, values);
    return 1;
}

u32 CharRecvMsg133(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnListRelease(a);
    return 1;
}

u32 CharRecvMsg134(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnListReleasePairs(a);
    return 1;
}

u32 CharRecvMsg135(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    const u32 value1 = CharMsgReadU32(&r);
    const u32 value2 = CharMsgReadU32(&r);
    const u32 value3 = CharMsgReadU32(&r);
    const u32 value4 = CharMsgReadU32(&r);
    const u32 value5 = CharMsgReadU32(&r);
    const u32 half1 = CharMsgReadU32(&r);
    const u32 half2 = CharMsgReadU32(&r);
    const u32 half3 = CharMsgReadU32(&r);
    const u32 half4 = CharMsgReadU32(&r);
    const u32 half5 = CharMsgReadU32(&r);
    const u32 byte1 = CharMsgReadU32(&r);
    const u32 byte2 = CharMsgReadU32(&r);
    const u32 byte3 = CharMsgReadU32(&r);
    const u32 byte4 = CharMsgReadU32(&r);
    const u32 byte5 = CharMsgReadU32(&r);
    // Arguments run in the order of the eighteen slots, grouped by their declared width: the u8,
    // seven u32, five u16 and five u8. The grouping shows in the names alone, as they are all u32
    // here.
    CharCliOnMsg135(a, b, c, value1, value2, value3, value4, value5, half1, half2, half3, half4, half5, byte1, byte2,
                    byte3, byte4, byte5);
    return 1;
}

u32 CharRecvMsg136(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg136(a);
    return 1;
}

u32 CharRecvMsg137(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    // Three slots handed over in place as raw words, though the field is a vector of three; the
    // point after it is handed over as floats. Both pointers are into the record.
    const u32 *vector = CharMsgReadWords(&r, 3);
    const float *point = CharMsgReadFloats(&r, 2);
    CharCliOnMsg137(a, vector, point);
    return 1;
}

u32 CharRecvMsg138(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 dataCount = 0;
    // At most 64 words come in one message, and the count tells how many of them to use.
    const u32 *data = CharMsgReadU32Array(&r, 64, &dataCount);
    CharCliOnMapData(dataCount, data);
    return 1;
}

u32 CharRecvMsg139(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 width = CharMsgReadU32(&r);
    const u32 height = CharMsgReadU32(&r);
    const u32 total = CharMsgReadU32(&r);
    // The three numbers are not checked against each other or against zero before they are passed
    // on.
    CharCliOnMapInit(width, height, total);
    return 1;
}

u32 CharRecvMsg140(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const float x = CharMsgReadFloat(&r);
    const float y = CharMsgReadFloat(&r);
    CharCliOnMapMark(x, y);
    return 1;
}

u32 CharRecvMsg141(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const CharMapPosition point = CharMsgReadPosition(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 8);
    // The position goes by address and the text as a pointer into the record, so the entry point
    // has to take what it keeps before returning.
    CharCliOnMapMarker(id, &point, a, b, c, text);
    return 1;
}

u32 CharRecvMsg143(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    CharCliOnMapMarkerRemoved(id);
    return 1;
}

u32 CharRecvMsg144(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    // The u8 was widened to a full slot, so this value and the u32 value of 145 are read alike.
    CharCliOnMapMarkerA(id, value);
    return 1;
}

u32 CharRecvMsg145(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnMapMarkerC(id, value);
    return 1;
}

u32 CharRecvMsg148(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg148(agent, a);
    return 1;
}

u32 CharRecvMsg149(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 bits1Count = 0;
    // Each of the five reads leaves the reader at the next count, because it steps over all 32
    // values. With counts of 2 and 5 the second list still starts its count at offset 136.
    const u32 *bits1 = CharMsgReadU32Array(&r, 32, &bits1Count);
    u32 bits2Count = 0;
    const u32 *bits2 = CharMsgReadU32Array(&r, 32, &bits2Count);
    u32 bits3Count = 0;
    const u32 *bits3 = CharMsgReadU32Array(&r, 32, &bits3Count);
    u32 bits4Count = 0;
    const u32 *bits4 = CharMsgReadU32Array(&r, 32, &bits4Count);
    u32 bits5Count = 0;
    const u32 *bits5 = CharMsgReadU32Array(&r, 32, &bits5Count);
    // Every list goes with its own count, since the five lengths are independent; a pair torn
    // apart would bound one list by another's length.
    CharCliOnMissionBitsAll(bits1Count, bits1, bits2Count, bits2, bits3Count, bits3, bits4Count, bits4, bits5Count,
                            bits5);
    return 1;
}

u32 CharRecvMsg150(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 missionId = CharMsgReadU32(&r);
    const u32 flags = CharMsgReadU32(&r);
    CharCliOnMissionState(missionId, flags);
    return 1;
}

u32 CharRecvMsg151(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    const u32 d = CharMsgReadU32(&r);
    const u32 e = CharMsgReadU32(&r);
    // Needs an entry point of its own, as it has five values where 78 and 108 have three.
    CharCliOnEntry151(a, b, c, d, e);
    return 1;
}

u32 CharRecvMsg152(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 128);
    CharCliOnRecordRelease(a, text);
    return 1;
}

u32 CharRecvMsg153(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    const u32 d = CharMsgReadU32(&r);
    CharCliOnRecord(a, b, c, d);
    return 1;
}

u32 CharRecvMsg154(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 missionId = CharMsgReadU32(&r);
    // 150 sends a u32 of flags with the same mission number; this message carries a u8 beside it.
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMissionExtra(missionId, a);
    return 1;
}

u32 CharRecvMsg157(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg157(agent, a);
    return 1;
}

u32 CharRecvMsg158(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The slots are declared as u32 in the definition but hold floats, so they are read by bit
    // pattern.
    const float f1 = CharMsgReadFloat(&r);
    const float f2 = CharMsgReadFloat(&r);
    CharCliOnMsg158(agent, f1, f2);
    return 1;
}

u32 CharRecvMsg159(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 32);
    const u32 a = CharMsgReadU32(&r);
    // Found behind the 64 bytes of the name and the one slot of the u8, at offset 76, for a name
    // of any length.
    const char16_t *text = CharMsgReadText(&r, 122);
    CharCliOnAgentSpeech(agent, name, a, text);
    return 1;
}

u32 CharRecvMsg162(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const CharMapPosition point = CharMsgReadPosition(&r);
    const u32 effect = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const u32 duration = CharMsgReadU32(&r);
    const u32 tint = CharMsgReadU32(&r);
    // The position by address comes first and the four numbers follow in slot order; the two u8
    // values arrive widened.
    CharCliOnMsg162(&point, effect, value, duration, tint);
    return 1;
}

u32 CharRecvMsg165(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const CharMapPosition point = CharMsgReadPosition(&r);
    // This slot directly after the position is the float; the two u32 values and the u8 that
    // follow are integers.
    const float f = CharMsgReadFloat(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    CharCliOnMsg165(agent, &point, f, a, b, c);
    return 1;
}

u32 CharRecvMsg166(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 122);
    CharCliOnMsg166(agent, text);
    return 1;
}

u32 CharRecvMsg167(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    // 168 has the same shape with u32 values instead of u8, so the arguments here lie between 0
    // and 255.
    CharCliOnMsg167(agent, a, b);
    return 1;
}

u32 CharRecvMsg168(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnMsg168(agent, a, b);
    return 1;
}

u32 CharRecvMsg169(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const CharMapPosition point = CharMsgReadPosition(&r);
    const u32 fileId = CharMsgReadU32(&r);
    // 169 ties the file to a position, 170 to an agent; the entry points take the position by
    // address and the agent by id.
    CharCliOnPointSound(&point, fileId);
    return 1;
}

u32 CharRecvMsg170(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 fileId = CharMsgReadU32(&r);
    CharCliOnMsg170(agent, fileId);
    return 1;
}

u32 CharRecvMsg172(const void *msg, void *) {
    // The record holds the id alone, so no reader is started. The entry point takes no argument.
    CharCliOnControlledReset();
    return 1;
}

u32 CharRecvMsg173(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 flag = CharMsgReadU32(&r);
    CharCliOnMsg173(agent, flag);
    return 1;
}

u32 CharRecvMsg174(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 flag = CharMsgReadU32(&r);
    // The first slot is a plain u32 and not an agent, which is the difference from 173.
    CharCliOnMsg174(a, flag);
    return 1;
}

u32 CharRecvMsg177(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg177(player, a);
    return 1;
}

u32 CharRecvMsg178(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    const u32 targetPlayer = CharMsgReadU32(&r);
    // Both numbers are u16 players, not agent ids; the first read is the one the message is about
    // and the second its target.
    CharCliOnMsg178(player, targetPlayer);
    return 1;
}

u32 CharRecvMsg179(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent1 = CharMsgReadU32(&r);
    const u32 agent2 = CharMsgReadU32(&r);
    // The name lies between the two agents and the three numbers, so it has to be read here to
    // bring the reader to offset 76.
    const char16_t *name = CharMsgReadText(&r, 32);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    CharCliOnMsg179(agent1, agent2, name, a, b, c);
    return 1;
}

u32 CharRecvMsg180(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnMsg180(agent);
    return 1;
}

u32 CharRecvMsg181(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 32);
    CharCliOnMsg181(agent, name);
    return 1;
}

u32 CharRecvMsg182(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 dataCount = 0;
    // The count is in bytes here, up to 256, and the data may be read bytewise only as far as that
    // count.
    const u8 *data = CharMsgReadU8Array(&r, 256, &dataCount);
    CharCliOnMsg182(dataCount, data);
    return 1;
}

u32 CharRecvMsg183(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg183(agent, a);
    return 1;
}

u32 CharRecvMsg184(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    CharCliOnMsg184(agent, a, b, c);
    return 1;
}

u32 CharRecvMsg185(const void *msg, void *) {
    // As the message has no fields, its arrival is the whole information.
    CharCliOnWindow185();
    return 1;
}

u32 CharRecvMsg186(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *text = CharMsgReadText(&r, 128);
    const u32 value = CharMsgReadU32(&r);
    CharCliOnNamedValue(text, value);
    return 1;
}

u32 CharRecvMsg187(const void *msg, void *) {
    // The counterpart of 186, which brings one text and value at a time; this one has nothing to
    // read and calls the clearing entry point.
    CharCliOnNamedValuesCleared();
    return 1;
}

u32 CharRecvMsg188(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 128);
    // The value comes before the text in both the record and the call. 190 later brings a text for
    // an id without the value.
    CharCliOnQuest(id, value, text);
    return 1;
}

u32 CharRecvMsg189(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    CharCliOnQuestMarked(id);
    return 1;
}

u32 CharRecvMsg190(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 id = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 128);
    CharCliOnQuestText(id, text);
    return 1;
}

u32 CharRecvMsg191(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnMsg191(agent);
    return 1;
}

u32 CharRecvMsg192(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 valuesCount = 0;
    const u32 *values = CharMsgReadU32Array(&r, 64, &valuesCount);
    // Count first, then the pointer, the order the list entry points here have in common.
    CharCliOnScoreWords(valuesCount, values);
    return 1;
}

u32 CharRecvMsg193(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    const char16_t *text1 = CharMsgReadText(&r, 128);
    // Starts 256 bytes after the first text, even when the first one is empty.
    const char16_t *text2 = CharMsgReadText(&r, 128);
    CharCliOnTexts193(a, b, c, text1, text2);
    return 1;
}

u32 CharRecvMsg194(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnScoreLoad(a, b);
    return 1;
}

u32 CharRecvMsg195(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnScoreSlice(a, b);
    return 1;
}

u32 CharRecvMsg196(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    // Like the other dialog messages from 198 to 206, this one leads with a u8 kind that goes on
    // unchecked as the first argument.
    CharCliOnDialogValue(kind, a);
    return 1;
}

u32 CharRecvMsg197(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnDialogPartner(agent);
    return 1;
}

u32 CharRecvMsg198(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 122);
    CharCliOnDialogList(kind, text);
    return 1;
}

u32 CharRecvMsg199(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnDialogKindValue(kind, a);
    return 1;
}

u32 CharRecvMsg200(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    u32 valuesCount = 0;
    // The array follows the two plain slots, so it has to be read last; its limit of 16 repeats
    // the definition.
    const u32 *values = CharMsgReadU32Array(&r, 16, &valuesCount);
    CharCliOnDialogValues(kind, a, valuesCount, values);
    return 1;
}

u32 CharRecvMsg201(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnDialogTwoValues(kind, a, b);
    return 1;
}

u32 CharRecvMsg202(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnDialogByte(kind, a);
    return 1;
}

u32 CharRecvMsg203(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    // The float is declared as a u32 field; of the dialog messages 196 to 207 this is the one read
    // with CharMsgReadFloat.
    const float f = CharMsgReadFloat(&r);
    CharCliOnDialogFloatList(kind, f);
    return 1;
}

u32 CharRecvMsg204(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    CharCliOnDialogPairs(kind);
    return 1;
}

u32 CharRecvMsg205(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    CharCliOnDialogKind(kind);
    return 1;
}

u32 CharRecvMsg206(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 kind = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const u32 c = CharMsgReadU32(&r);
    // The kind, a u32 and two u8 values: the second slot is the one that can pass 255.
    CharCliOnDialogOffer(kind, a, b, c);
    return 1;
}

u32 CharRecvMsg207(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    // No kind leads here, unlike in 198 to 206, so both slots are plain u32 values.
    CharCliOnDialogPair(a, b);
    return 1;
}

u32 CharRecvMsg208(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 amount = CharMsgReadU32(&r);
    CharCliOnMsg208(agent, amount);
    return 1;
}

u32 CharRecvMsg209(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    CharCliOnMsg209(agent);
    return 1;
}

u32 CharRecvMsg210(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    // 211 sends the first three values without the fourth, through an entry point of its own.
    CharCliOnMsg210(agent, skill, copy, value);
    return 1;
}

u32 CharRecvMsg211(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    CharCliOnMsg211(agent, skill, copy);
    return 1;
}

u32 CharRecvMsg212(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 bitsCount = 0;
    // Up to 128 words, the largest u32 array among these messages together with that of 220; it is
    // handed over in place and not copied to the stack.
    const u32 *bits = CharMsgReadU32Array(&r, 128, &bitsCount);
    CharCliOnMsg212(bitsCount, bits);
    return 1;
}

u32 CharRecvMsg213(const void *msg, void *) {
    // Nothing to unpack: the message is an event and its record just the id.
    CharCliOnSkillCapture();
    return 1;
}

u32 CharRecvMsg214(const void *msg, void *) {
    CharCliOnWindow214();
    return 1;
}

u32 CharRecvMsg215(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 targetSkill = CharMsgReadU32(&r);
    const u32 sourceSkill = CharMsgReadU32(&r);
    const u32 sourceCopy = CharMsgReadU32(&r);
    // The two skills are both u16 fields, target first and source second; swapping the reads would
    // reverse the meaning without any error.
    CharCliOnMsg215(targetSkill, sourceSkill, sourceCopy);
    return 1;
}

u32 CharRecvMsg217(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 valuesCount = 0;
    const u32 *values = CharMsgReadU32Array(&r, 4, &valuesCount);
    // The 1 selects the other list than 132 and 216 do. The limit of 4 applies to this message,
    // not to the list.
    CharCliOnListValues(1, valuesCount, values);
    return 1;
}

// 250 carries up to 16 values for list 1, where 217 carries 4.
u32 CharRecvMsg250(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 valuesCount = 0;
    const u32 *values = CharMsgReadU32Array(&r, 16, &valuesCount);
    CharCliOnListValues(1, valuesCount, values);
    return 1;
}

u32 CharRecvMsg218(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    // The hot key comes before the skill, as a u8 slot; its range is not checked here.
    const u32 hotKey = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    CharCliOnMsg218(agent, hotKey, skill, copy);
    return 1;
}

u32 CharRecvMsg219(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    u32 skillsCount = 0;
    // Both arrays have room for 8 values, and reading steps over all of it, so the second count is
    // found at offset 44 and the last slot at 80.
    const u32 *skills = CharMsgReadU32Array(&r, 8, &skillsCount);
    u32 copiesCount = 0;
    const u32 *copies = CharMsgReadU32Array(&r, 8, &copiesCount);
    const u32 create = CharMsgReadU32(&r);
    // The two counts are read separately and may differ, so skills and copies can be paired only
    // up to the smaller of them.
    CharCliOnMsg219(agent, skillsCount, skills, copiesCount, copies, create);
    return 1;
}

u32 CharRecvMsg220(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 bitsCount = 0;
    const u32 *bits = CharMsgReadU32Array(&r, 128, &bitsCount);
    CharCliOnMsg220(bitsCount, bits);
    return 1;
}

u32 CharRecvMsg221(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copies = CharMsgReadU32(&r);
    // 222 has the same two fields; which of the two updates is meant lies in the entry point that
    // is called.
    CharCliOnMsg221(skill, copies);
    return 1;
}

u32 CharRecvMsg222(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copies = CharMsgReadU32(&r);
    CharCliOnMsg222(skill, copies);
    return 1;
}

u32 CharRecvMsg223(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 skill = CharMsgReadU32(&r);
    CharCliOnMsg223(skill);
    return 1;
}

u32 CharRecvMsg224(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnSealed(agent, a);
    return 1;
}

u32 CharRecvMsg225(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    // The flag has to be read before the array, whose count is the second slot of the record.
    const u32 flag = CharMsgReadU32(&r);
    u32 valuesCount = 0;
    const u32 *values = CharMsgReadU32Array(&r, 16, &valuesCount);
    CharCliOnListValuesFlagged(flag, valuesCount, values);
    return 1;
}

u32 CharRecvMsg226(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnListReleaseTwo(a);
    return 1;
}

u32 CharRecvMsg227(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    // Also runs for 228. The entry point is not told which of the two ids arrived, so the two
    // messages have the same effect.
    CharCliOnMsg227(agent, skill, copy);
    return 1;
}

u32 CharRecvMsg229(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    CharCliOnMsg229(agent, skill, copy);
    return 1;
}

u32 CharRecvMsg230(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    // Read as an integer: the definition's last u32 is a number here and not a float as in 233.
    const u32 seconds = CharMsgReadU32(&r);
    CharCliOnMsg230(agent, skill, copy, seconds);
    return 1;
}

u32 CharRecvMsg231(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    CharCliOnMsg231(agent, skill, copy);
    return 1;
}

u32 CharRecvMsg232(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    CharCliOnMsg232(agent, skill, copy);
    return 1;
}

u32 CharRecvMsg233(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 skill = CharMsgReadU32(&r);
    const u32 copy = CharMsgReadU32(&r);
    const u32 total = CharMsgReadU32(&r);
    // The total before it is an integer and this one a float, so the two slots need different read
    // functions although they have the same width.
    const float remaining = CharMsgReadFloat(&r);
    CharCliOnMsg233(agent, skill, copy, total, remaining);
    return 1;
}

u32 CharRecvMsg234(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    // Left uninitialised because the loop below fills every element before the array is used.
    u32 values[CHAR_STATS];
    // The loop variable is a reference, so each read goes into the array; with a plain copy the
    // array would stay unset. Elements are visited from first to last, which is the slot order.
    for (u32 &value : values)
        value = CharMsgReadU32(&r);
    CharCliOnStats(values);
    return 1;
}

u32 CharRecvMsg235(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    // The index is fixed by the message: 235, 236, 237 and 238 pass 0, 1, 2 and 3, that is the id
    // less 235.
    CharCliOnFactionMax(0, a);
    return 1;
}

u32 CharRecvMsg236(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    // Index 1 for message 236. The number is written into each forwarder, since the record's id is
    // not read again.
    CharCliOnFactionMax(1, a);
    return 1;
}

u32 CharRecvMsg237(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnFactionMax(2, a);
    return 1;
}

u32 CharRecvMsg238(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    // The last of the four indices; an entry point that stores by index needs room for 0 to 3.
    CharCliOnFactionMax(3, a);
    return 1;
}

u32 CharRecvMsg239(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 stat = CharMsgReadU32(&r);
    const u32 delta = CharMsgReadU32(&r);
    // The stat number is passed on without a check against CHAR_STATS, so the entry point has to
    // bound it before using it as an index.
    CharCliOnStatIncrement(stat, delta);
    return 1;
}

u32 CharRecvMsg240(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 bits = CharMsgReadU32(&r);
    const u32 mask = CharMsgReadU32(&r);
    // Two words of the same type, bits first and mask second; exchanging them would compile.
    CharCliOnStatVisibility(bits, mask);
    return 1;
}

u32 CharRecvMsg241(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg241(agent, a);
    return 1;
}

u32 CharRecvMsg242(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 agent = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnMsg242(agent, a);
    return 1;
}

u32 CharRecvMsg243(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 teamToken = CharMsgReadU32(&r);
    CharCliOnTeamToken(teamToken);
    return 1;
}

u32 CharRecvMsg244(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 index = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    const char16_t *text = CharMsgReadText(&r, 8);
    // The index is handed over unchecked, and the text as a pointer into the record with room for
    // 8 units.
    CharCliOnTitleTier(index, a, b, text);
    return 1;
}

u32 CharRecvMsg245(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 player = CharMsgReadU32(&r);
    const u32 value = CharMsgReadU32(&r);
    // The player comes from a u16 field, so it lies between 0 and 65535.
    CharCliOnPlayerValue(player, value);
    return 1;
}

u32 CharRecvMsg246(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 index = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    CharCliOnTitleValue(index, a);
    return 1;
}

u32 CharRecvMsg247(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 index = CharMsgReadU32(&r);
    u32 words[CHAR_TITLE_WORDS];
    // As in CharRecvMsg234 the reference is needed to store into the array, and all elements are
    // set before use. The loop has to end exactly at the first text, otherwise both texts are
    // misread.
    for (u32 &word : words)
        word = CharMsgReadU32(&r);
    const char16_t *name = CharMsgReadText(&r, 8);
    const char16_t *description = CharMsgReadText(&r, 8);
    // The words are a local copy while the two texts point into the record; all three are good for
    // the duration of the call.
    CharCliOnTitle(index, words, name, description);
    return 1;
}

u32 CharRecvMsg248(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnValuePair248(a, b);
    return 1;
}

u32 CharRecvMsg251(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    u32 bitsCount = 0;
    // Up to 32 words at once; 252 carries a single number from a u16 field with two u32 values
    // instead.
    const u32 *bits = CharMsgReadU32Array(&r, 32, &bitsCount);
    CharCliOnExtraBits(bitsCount, bits);
    return 1;
}

u32 CharRecvMsg252(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 bit = CharMsgReadU32(&r);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnExtraBit(bit, a, b);
    return 1;
}

u32 CharRecvMsg253(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const u32 a = CharMsgReadU32(&r);
    const u32 b = CharMsgReadU32(&r);
    CharCliOnValue253(a, b);
    return 1;
}

u32 CharRecvMsg254(const void *msg, void *) {
    CharMsgReader r = CharMsgReaderStart(msg);
    const char16_t *text = CharMsgReadText(&r, 32);
    // Lies behind the full 64 bytes of the text, at offset 68.
    const u32 a = CharMsgReadU32(&r);
    CharCliOnVote(text, a);
    return 1;
}

// Builds one row: the definition, its length in words including the id, and the forwarder. The
// length comes from sizeof, so name has to be the array itself; a pointer would give a wrong
// count. Adding a field to a definition thus corrects its row by itself.
#define CHAR_RECV_ROW(name, handler)                                                                                   \
    { name, (u32)(sizeof(name) / sizeof(name[0])), handler }

// In id order; registration places each row at its id. 227 and 228 share
// their forwarders.
const MsgRecvEntry s_charRecvTable[] = {
    CHAR_RECV_ROW(CHAR_SRV_49, CharRecvMsg49),   CHAR_RECV_ROW(CHAR_SRV_50, CharRecvMsg50),
    CHAR_RECV_ROW(CHAR_SRV_51, CharRecvMsg51),   CHAR_RECV_ROW(CHAR_SRV_52, CharRecvMsg52),
    CHAR_RECV_ROW(CHAR_SRV_53, CharRecvMsg53),   CHAR_RECV_ROW(CHAR_SRV_54, CharRecvMsg54),
    CHAR_RECV_ROW(CHAR_SRV_55, CharRecvMsg55),   CHAR_RECV_ROW(CHAR_SRV_56, CharRecvMsg56),
    CHAR_RECV_ROW(CHAR_SRV_57, CharRecvMsg57),   CHAR_RECV_ROW(CHAR_SRV_58, CharRecvMsg58),
    CHAR_RECV_ROW(CHAR_SRV_59, CharRecvMsg59),   CHAR_RECV_ROW(CHAR_SRV_60, CharRecvMsg60),
    CHAR_RECV_ROW(CHAR_SRV_61, CharRecvMsg61),   CHAR_RECV_ROW(CHAR_SRV_62, CharRecvMsg62),
    CHAR_RECV_ROW(CHAR_SRV_63, CharRecvMsg63),   CHAR_RECV_ROW(CHAR_SRV_64, CharRecvMsg64),
    CHAR_RECV_ROW(CHAR_SRV_65, CharRecvMsg65),   CHAR_RECV_ROW(CHAR_SRV_66, CharRecvMsg66),
    CHAR_RECV_ROW(CHAR_SRV_67, CharRecvMsg67),   CHAR_RECV_ROW(CHAR_SRV_68, CharRecvMsg68),
    CHAR_RECV_ROW(CHAR_SRV_69, CharRecvMsg69),   CHAR_RECV_ROW(CHAR_SRV_70, CharRecvMsg70),
    CHAR_RECV_ROW(CHAR_SRV_71, CharRecvMsg71),   CHAR_RECV_ROW(CHAR_SRV_72, CharRecvMsg72),
    CHAR_RECV_ROW(CHAR_SRV_73, CharRecvMsg73),   CHAR_RECV_ROW(CHAR_SRV_74, CharRecvMsg74),
    CHAR_RECV_ROW(CHAR_SRV_75, CharRecvMsg75),   CHAR_RECV_ROW(CHAR_SRV_76, CharRecvMsg76),
    CHAR_RECV_ROW(CHAR_SRV_77, CharRecvMsg77),   CHAR_RECV_ROW(CHAR_SRV_78, CharRecvMsg78),
    CHAR_RECV_ROW(CHAR_SRV_80, CharRecvMsg80),   CHAR_RECV_ROW(CHAR_SRV_81, CharRecvMsg81),
    CHAR_RECV_ROW(CHAR_SRV_82, CharRecvMsg82),   CHAR_RECV_ROW(CHAR_SRV_83, CharRecvMsg83),
    CHAR_RECV_ROW(CHAR_SRV_84, CharRecvMsg84),   CHAR_RECV_ROW(CHAR_SRV_86, CharRecvMsg86),
    CHAR_RECV_ROW(CHAR_SRV_87, CharRecvMsg87),   CHAR_RECV_ROW(CHAR_SRV_88, CharRecvMsg88),
    CHAR_RECV_ROW(CHAR_SRV_89, CharRecvMsg89),   CHAR_RECV_ROW(CHAR_SRV_90, CharRecvMsg90),
    CHAR_RECV_ROW(CHAR_SRV_91, CharRecvMsg91),   CHAR_RECV_ROW(CHAR_SRV_92, CharRecvMsg92),
    CHAR_RECV_ROW(CHAR_SRV_93, CharRecvMsg93),   CHAR_RECV_ROW(CHAR_SRV_94, CharRecvMsg94),
    CHAR_RECV_ROW(CHAR_SRV_95, CharRecvMsg95),   CHAR_RECV_ROW(CHAR_SRV_96, CharRecvMsg96),
    CHAR_RECV_ROW(CHAR_SRV_97, CharRecvMsg97),   CHAR_RECV_ROW(CHAR_SRV_98, CharRecvMsg98),
    CHAR_RECV_ROW(CHAR_SRV_99, CharRecvMsg99),   CHAR_RECV_ROW(CHAR_SRV_100, CharRecvMsg100),
    CHAR_RECV_ROW(CHAR_SRV_101, CharRecvMsg101), CHAR_RECV_ROW(CHAR_SRV_102, CharRecvMsg102),
    CHAR_RECV_ROW(CHAR_SRV_103, CharRecvMsg103), CHAR_RECV_ROW(CHAR_SRV_104, CharRecvMsg104),
    CHAR_RECV_ROW(CHAR_SRV_105, CharRecvMsg105), CHAR_RECV_ROW(CHAR_SRV_106, CharRecvMsg106),
    CHAR_RECV_ROW(CHAR_SRV_107, CharRecvMsg107), CHAR_RECV_ROW(CHAR_SRV_108, CharRecvMsg108),
    CHAR_RECV_ROW(CHAR_SRV_109, CharRecvMsg109), CHAR_RECV_ROW(CHAR_SRV_110, CharRecvMsg110),
    CHAR_RECV_ROW(CHAR_SRV_111, CharRecvMsg111), CHAR_RECV_ROW(CHAR_SRV_112, CharRecvMsg112),
    CHAR_RECV_ROW(CHAR_SRV_113, CharRecvMsg113), CHAR_RECV_ROW(CHAR_SRV_114, CharRecvMsg114),
    CHAR_RECV_ROW(CHAR_SRV_115, CharRecvMsg115), CHAR_RECV_ROW(CHAR_SRV_116, CharRecvMsg116),
    CHAR_RECV_ROW(CHAR_SRV_117, CharRecvMsg117), CHAR_RECV_ROW(CHAR_SRV_118, CharRecvMsg118),
    CHAR_RECV_ROW(CHAR_SRV_119, CharRecvMsg119), CHAR_RECV_ROW(CHAR_SRV_120, CharRecvMsg120),
    CHAR_RECV_ROW(CHAR_SRV_121, CharRecvMsg121), CHAR_RECV_ROW(CHAR_SRV_122, CharRecvMsg122),
    CHAR_RECV_ROW(CHAR_SRV_123, CharRecvMsg123), CHAR_RECV_ROW(CHAR_SRV_124, CharRecvMsg124),
    CHAR_RECV_ROW(CHAR_SRV_125, CharRecvMsg125), CHAR_RECV_ROW(CHAR_SRV_126, CharRecvMsg126),
    CHAR_RECV_ROW(CHAR_SRV_128, CharRecvMsg128), CHAR_RECV_ROW(CHAR_SRV_129, CharRecvMsg129),
    CHAR_RECV_ROW(CHAR_SRV_130, CharRecvMsg130), CHAR_RECV_ROW(CHAR_SRV_131, CharRecvMsg131),
    CHAR_RECV_ROW(CHAR_SRV_132, CharRecvMsg132), CHAR_RECV_ROW(CHAR_SRV_133, CharRecvMsg133),
    CHAR_RECV_ROW(CHAR_SRV_134, CharRecvMsg134), CHAR_RECV_ROW(CHAR_SRV_135, CharRecvMsg135),
    CHAR_RECV_ROW(CHAR_SRV_136, CharRecvMsg136), CHAR_RECV_ROW(CHAR_SRV_137, CharRecvMsg137),
    CHAR_RECV_ROW(CHAR_SRV_138, CharRecvMsg138), CHAR_RECV_ROW(CHAR_SRV_139, CharRecvMsg139),
    CHAR_RECV_ROW(CHAR_SRV_140, CharRecvMsg140), CHAR_RECV_ROW(CHAR_SRV_141, CharRecvMsg141),
    CHAR_RECV_ROW(CHAR_SRV_143, CharRecvMsg143), CHAR_RECV_ROW(CHAR_SRV_144, CharRecvMsg144),
    CHAR_RECV_ROW(CHAR_SRV_145, CharRecvMsg145), CHAR_RECV_ROW(CHAR_SRV_146, CharRecvMsg146),
    CHAR_RECV_ROW(CHAR_SRV_147, CharRecvMsg147), CHAR_RECV_ROW(CHAR_SRV_148, CharRecvMsg148),
    CHAR_RECV_ROW(CHAR_SRV_149, CharRecvMsg149), CHAR_RECV_ROW(CHAR_SRV_150, CharRecvMsg150),
    CHAR_RECV_ROW(CHAR_SRV_151, CharRecvMsg151), CHAR_RECV_ROW(CHAR_SRV_152, CharRecvMsg152),
    CHAR_RECV_ROW(CHAR_SRV_153, CharRecvMsg153), CHAR_RECV_ROW(CHAR_SRV_154, CharRecvMsg154),
    CHAR_RECV_ROW(CHAR_SRV_155, CharRecvMsg155), CHAR_RECV_ROW(CHAR_SRV_156, CharRecvMsg156),
    CHAR_RECV_ROW(CHAR_SRV_157, CharRecvMsg157), CHAR_RECV_ROW(CHAR_SRV_158, CharRecvMsg158),
    CHAR_RECV_ROW(CHAR_SRV_159, CharRecvMsg159), CHAR_RECV_ROW(CHAR_SRV_160, CharRecvMsg160),
    CHAR_RECV_ROW(CHAR_SRV_161, CharRecvMsg161), CHAR_RECV_ROW(CHAR_SRV_162, CharRecvMsg162),
    CHAR_RECV_ROW(CHAR_SRV_163, CharRecvMsg163), CHAR_RECV_ROW(CHAR_SRV_164, CharRecvMsg164),
    CHAR_RECV_ROW(CHAR_SRV_165, CharRecvMsg165), CHAR_RECV_ROW(CHAR_SRV_166, CharRecvMsg166),
    CHAR_RECV_ROW(CHAR_SRV_167, CharRecvMsg167), CHAR_RECV_ROW(CHAR_SRV_168, CharRecvMsg168),
    CHAR_RECV_ROW(CHAR_SRV_169, CharRecvMsg169), CHAR_RECV_ROW(CHAR_SRV_170, CharRecvMsg170),
    CHAR_RECV_ROW(CHAR_SRV_171, CharRecvMsg171), CHAR_RECV_ROW(CHAR_SRV_172, CharRecvMsg172),
    CHAR_RECV_ROW(CHAR_SRV_173, CharRecvMsg173), CHAR_RECV_ROW(CHAR_SRV_174, CharRecvMsg174),
    CHAR_RECV_ROW(CHAR_SRV_175, CharRecvMsg175), CHAR_RECV_ROW(CHAR_SRV_176, CharRecvMsg176),
    CHAR_RECV_ROW(CHAR_SRV_177, CharRecvMsg177), CHAR_RECV_ROW(CHAR_SRV_178, CharRecvMsg178),
    CHAR_RECV_ROW(CHAR_SRV_179, CharRecvMsg179), CHAR_RECV_ROW(CHAR_SRV_180, CharRecvMsg180),
    CHAR_RECV_ROW(CHAR_SRV_181, CharRecvMsg181), CHAR_RECV_ROW(CHAR_SRV_182, CharRecvMsg182),
    CHAR_RECV_ROW(CHAR_SRV_183, CharRecvMsg183), CHAR_RECV_ROW(CHAR_SRV_184, CharRecvMsg184),
    CHAR_RECV_ROW(CHAR_SRV_185, CharRecvMsg185), CHAR_RECV_ROW(CHAR_SRV_186, CharRecvMsg186),
    CHAR_RECV_ROW(CHAR_SRV_187, CharRecvMsg187), CHAR_RECV_ROW(CHAR_SRV_188, CharRecvMsg188),
    CHAR_RECV_ROW(CHAR_SRV_189, CharRecvMsg189), CHAR_RECV_ROW(CHAR_SRV_190, CharRecvMsg190),
    CHAR_RECV_ROW(CHAR_SRV_191, CharRecvMsg191), CHAR_RECV_ROW(CHAR_SRV_192, CharRecvMsg192),
    CHAR_RECV_ROW(CHAR_SRV_193, CharRecvMsg193), CHAR_RECV_ROW(CHAR_SRV_194, CharRecvMsg194),
    CHAR_RECV_ROW(CHAR_SRV_195, CharRecvMsg195), CHAR_RECV_ROW(CHAR_SRV_196, CharRecvMsg196),
    CHAR_RECV_ROW(CHAR_SRV_197, CharRecvMsg197), CHAR_RECV_ROW(CHAR_SRV_198, CharRecvMsg198),
    CHAR_RECV_ROW(CHAR_SRV_199, CharRecvMsg199), CHAR_RECV_ROW(CHAR_SRV_200, CharRecvMsg200),
    CHAR_RECV_ROW(CHAR_SRV_201, CharRecvMsg201), CHAR_RECV_ROW(CHAR_SRV_202, CharRecvMsg202),
    CHAR_RECV_ROW(CHAR_SRV_203, CharRecvMsg203), CHAR_RECV_ROW(CHAR_SRV_204, CharRecvMsg204),
    CHAR_RECV_ROW(CHAR_SRV_205, CharRecvMsg205), CHAR_RECV_ROW(CHAR_SRV_206, CharRecvMsg206),
    CHAR_RECV_ROW(CHAR_SRV_207, CharRecvMsg207), CHAR_RECV_ROW(CHAR_SRV_208, CharRecvMsg208),
    CHAR_RECV_ROW(CHAR_SRV_209, CharRecvMsg209), CHAR_RECV_ROW(CHAR_SRV_210, CharRecvMsg210),
    CHAR_RECV_ROW(CHAR_SRV_211, CharRecvMsg211), CHAR_RECV_ROW(CHAR_SRV_212, CharRecvMsg212),
    CHAR_RECV_ROW(CHAR_SRV_213, CharRecvMsg213), CHAR_RECV_ROW(CHAR_SRV_214, CharRecvMsg214),
    CHAR_RECV_ROW(CHAR_SRV_215, CharRecvMsg215), CHAR_RECV_ROW(CHAR_SRV_216, CharRecvMsg216),
    CHAR_RECV_ROW(CHAR_SRV_217, CharRecvMsg217), CHAR_RECV_ROW(CHAR_SRV_218, CharRecvMsg218),
    CHAR_RECV_ROW(CHAR_SRV_219, CharRecvMsg219), CHAR_RECV_ROW(CHAR_SRV_220, CharRecvMsg220),
    CHAR_RECV_ROW(CHAR_SRV_221, CharRecvMsg221), CHAR_RECV_ROW(CHAR_SRV_222, CharRecvMsg222),
    CHAR_RECV_ROW(CHAR_SRV_223, CharRecvMsg223), CHAR_RECV_ROW(CHAR_SRV_224, CharRecvMsg224),
    CHAR_RECV_ROW(CHAR_SRV_225, CharRecvMsg225), CHAR_RECV_ROW(CHAR_SRV_226, CharRecvMsg226),
    CHAR_RECV_ROW(CHAR_SRV_227, CharRecvMsg227), CHAR_RECV_ROW(CHAR_SRV_228, CharRecvMsg227),
    CHAR_RECV_ROW(CHAR_SRV_229, CharRecvMsg229), CHAR_RECV_ROW(CHAR_SRV_230, CharRecvMsg230),
    CHAR_RECV_ROW(CHAR_SRV_231, CharRecvMsg231), CHAR_RECV_ROW(CHAR_SRV_232, CharRecvMsg232),
    CHAR_RECV_ROW(CHAR_SRV_233, CharRecvMsg233), CHAR_RECV_ROW(CHAR_SRV_234, CharRecvMsg234),
    CHAR_RECV_ROW(CHAR_SRV_235, CharRecvMsg235), CHAR_RECV_ROW(CHAR_SRV_236, CharRecvMsg236),
    CHAR_RECV_ROW(CHAR_SRV_237, CharRecvMsg237), CHAR_RECV_ROW(CHAR_SRV_238, CharRecvMsg238),
    CHAR_RECV_ROW(CHAR_SRV_239, CharRecvMsg239), CHAR_RECV_ROW(CHAR_SRV_240, CharRecvMsg240),
    CHAR_RECV_ROW(CHAR_SRV_241, CharRecvMsg241), CHAR_RECV_ROW(CHAR_SRV_242, CharRecvMsg242),
    CHAR_RECV_ROW(CHAR_SRV_243, CharRecvMsg243), CHAR_RECV_ROW(CHAR_SRV_244, CharRecvMsg244),
    CHAR_RECV_ROW(CHAR_SRV_245, CharRecvMsg245), CHAR_RECV_ROW(CHAR_SRV_246, CharRecvMsg246),
    CHAR_RECV_ROW(CHAR_SRV_247, CharRecvMsg247), CHAR_RECV_ROW(CHAR_SRV_248, CharRecvMsg248),
    CHAR_RECV_ROW(CHAR_SRV_249, CharRecvMsg249), CHAR_RECV_ROW(CHAR_SRV_250, CharRecvMsg250),
    CHAR_RECV_ROW(CHAR_SRV_251, CharRecvMsg251), CHAR_RECV_ROW(CHAR_SRV_252, CharRecvMsg252),
    CHAR_RECV_ROW(CHAR_SRV_253, CharRecvMsg253), CHAR_RECV_ROW(CHAR_SRV_254, CharRecvMsg254),
};
// Counted from the table, so a new row is included without changing a number here.
constexpr u32 CHAR_RECV_ROWS = sizeof(s_charRecvTable) / sizeof(s_charRecvTable[0]);
// Ids 49 to 254 are 206 numbers, and 79, 85, 127 and 142 have no row, which leaves 202. A row
// added or lost stops the build until the constant in charproto.h is changed too. A row listed
// twice in place of another would still pass.
static_assert(CHAR_RECV_ROWS == CHAR_MSG_RECV_COUNT, "one row for every message the server sends");

} // namespace

// Hands out the table itself, not a copy. It is constant and has static storage, so the pointer
// stays valid while the program runs and the caller has nothing to release.
const MsgRecvEntry *CharProtoGetRecvRows(u32 *count) {
    // The count is the one way a caller learns where the table ends, as there is no closing row.
    ASSERT(count);
    *count = CHAR_RECV_ROWS;
    // CharProtoRegister passes this pointer and the count on to MsgChannelRegister unchanged.
    return s_charRecvTable;
}
