// The character client's senders: one per message it sends the game
// server, taking the message's fields in order (a point as x and y, an
// array as a count and the values, a text as a zero-terminated string).
// Each fills the message's full record, texts cut to fit their slot, and
// hands it to CharProtoSend. Arguments beyond a message's limits are the
// caller's fault, except where a sender says it cuts them.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"

// Message 17 {agent, attributes u32[16], ranks u32[16]}: two parallel
// lists of `count` values, cut to 16.
void CharProtoSendMsg17(u32 agent, u32 count, const u32 *attributes, const u32 *ranks);
// Message 50 {a u32, knots u32[16]}: a minimap drawing of at most
// CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT knots.
void CharProtoSendMsg50(u32 a, u32 count, const CharMapKnot *knots);
// Message 59 {a u32, b u8, items u32[4]}: at most 4 items are sent.
void CharProtoSendMsg59(u32 a, u32 b, u32 count, const u32 *items);
// Messages 81 and 84, a transaction: the give and receive lists (at most
// CHAR_MAX_TRANSACT_ITEM_COUNT items each). With an amount list for either
// (null: none) it is sent as 84, every item of a list without amounts
// counting 1, each amount as its low byte; otherwise as 81.
void CharProtoSendMsg81(u32 service, u32 a, u32 giveCount, const u32 *giveItems, const u32 *giveAmounts, u32 b,
                        u32 receiveCount, const u32 *receiveItems, const u32 *receiveAmounts);
// Message 83 {service u8, flag u8, a u32, giveItems u32[16], b u32,
// receiveItems u32[16]}: the flag is sent as 0 or 1.
void CharProtoSendMsg83(u32 service, u32 flag, u32 a, u32 giveCount, const u32 *giveItems, u32 b, u32 receiveCount,
                        const u32 *receiveItems);
// Message 100 {agent, skills u32[8]}: at most 8 skills are sent.
void CharProtoSendMsg100(u32 agent, u32 count, const u32 *skills);
// Message 14 {agent, sequence u32, attribute u32}.
void CharProtoSendMsg14(u32 agent, u32 sequence, u32 attribute);
// Message 16 {agent, sequence u32, attribute u32}.
void CharProtoSendMsg16(u32 agent, u32 sequence, u32 attribute);
// Message 18 {challenge u32}.
void CharProtoSendMsg18(u32 challenge);
// Message 19 {challenge u32}.
void CharProtoSendMsg19(u32 challenge);
// Message 20 {no fields}.
void CharProtoSendMsg20();
// Message 22 {challenge u32, noPosition u8}.
void CharProtoSendMsg22(u32 challenge, u32 noPosition);
// Message 23 {agent, mode u32}.
void CharProtoSendMsg23(u32 agent, u32 mode);
// Message 24 {agent, target agent}.
void CharProtoSendMsg24(u32 agent, u32 target);
// Message 25 {agent}.
void CharProtoSendMsg25(u32 agent);
// Message 27 {agent, hotKey u32}.
void CharProtoSendMsg27(u32 agent, u32 hotKey);
// Message 29 {agent, point, plane u32}.
void CharProtoSendMsg29(u32 agent, float pointX, float pointY, u32 plane);
// Message 30 {point, plane u32}.
void CharProtoSendMsg30(float pointX, float pointY, u32 plane);
// Message 31 {agent, skill u32, copy u32, target agent}.
void CharProtoSendMsg31(u32 agent, u32 skill, u32 copy, u32 target);
// Message 32 {agent, skill u32, copy u32}.
void CharProtoSendMsg32(u32 agent, u32 skill, u32 copy);
// Message 33 {hero u16}.
void CharProtoSendMsg33(u32 hero);
// Message 34 {hero u16}.
void CharProtoSendMsg34(u32 hero);
// Message 35 {a u8}.
void CharProtoSendMsg35(u32 a);
// Message 36 {agent, a u32}.
void CharProtoSendMsg36(u32 agent, u32 a);
// Message 37 {agent, a u32}.
void CharProtoSendMsg37(u32 agent, u32 a);
// Message 38 {kind u8, agent}.
void CharProtoSendMsg38(u32 kind, u32 agent);
// Message 43 {agent, a u32}.
void CharProtoSendMsg43(u32 agent, u32 a);
// Message 44 {agent, a u32, b u32}.
void CharProtoSendMsg44(u32 agent, u32 a, u32 b);
// Message 45 {agent, a u8}.
void CharProtoSendMsg45(u32 agent, u32 a);
// Message 46 {skill (word 0x10), copy u32, target u32, flag u8}.
void CharProtoSendMsg46(u32 skill, u32 copy, u32 target, u32 flag);
// Message 47 {no fields}.
void CharProtoSendMsg47();
// Message 48 {a u32}.
void CharProtoSendMsg48(u32 a);
// Message 51 {value u32, flag u8}.
void CharProtoSendMsg51(u32 value, u32 flag);
// Message 53 {no fields}.
void CharProtoSendMsg53();
// Message 54 {a u32}.
void CharProtoSendMsg54(u32 a);
// Message 55 {item u32}.
void CharProtoSendMsg55(u32 item);
// Message 56 {agent, a u32}.
void CharProtoSendMsg56(u32 agent, u32 a);
// Message 57 {slot u8}.
void CharProtoSendMsg57(u32 slot);
// Message 58 {agent}.
void CharProtoSendMsg58(u32 agent);
// Message 60 {a u32, b u8, c u32}.
void CharProtoSendMsg60(u32 a, u32 b, u32 c);
// Message 61 {value u32, name text 32, tag text 6}.
void CharProtoSendMsg61(u32 value, const char16_t *name, const char16_t *tag);
// Message 63 {a u32, b1 u8, b2 u8, b3 u8, b4 u8, b5 u8, c u16, d u8}.
void CharProtoSendMsg63(u32 a, u32 b1, u32 b2, u32 b3, u32 b4, u32 b5, u32 c, u32 d);
// Message 64 {agent, a u8}.
void CharProtoSendMsg64(u32 agent, u32 a);
// Message 66 {choice u32}.
void CharProtoSendMsg66(u32 choice);
// Message 67 {a u32}.
void CharProtoSendMsg67(u32 a);
// Message 68 {point, plane u32, vector point, facing u32}.
void CharProtoSendMsg68(float pointX, float pointY, u32 plane, float vectorX, float vectorY, u32 facing);
// Message 69 {point, plane u32}.
void CharProtoSendMsg69(float pointX, float pointY, u32 plane);
// Message 70 {agent, a u8}.
void CharProtoSendMsg70(u32 agent, u32 a);
// Message 71 {angle u32, rate u32}.
void CharProtoSendMsg71(float angle, float rate);
// Message 72 {agent, a u8}.
void CharProtoSendMsg72(u32 agent, u32 a);
// Message 73 {agent}.
void CharProtoSendMsg73(u32 agent);
// Message 74 {a u8}.
void CharProtoSendMsg74(u32 a);
// Message 75 {a u32}.
void CharProtoSendMsg75(u32 a);
// Message 76 {data u8[256]}.
void CharProtoSendMsg76(u32 bytes, const void *data);
// Message 77 {skill u32, copy u32, target agent, flag u8}.
void CharProtoSendMsg77(u32 skill, u32 copy, u32 target, u32 flag);
// Message 78 {point, plane u32}.
void CharProtoSendMsg78(float pointX, float pointY, u32 plane);
// Message 79 {point, plane u32}.
void CharProtoSendMsg79(float pointX, float pointY, u32 plane);
// Message 80 {agent}.
void CharProtoSendMsg80(u32 agent);
// Message 82 {a u8}.
void CharProtoSendMsg82(u32 a);
// Message 85 {value u8, text text 122}.
void CharProtoSendMsg85(u32 value, const char16_t *text);
// Message 86 {a u8, b u16, c u8}.
void CharProtoSendMsg86(u32 a, u32 b, u32 c);
// Message 87 {agent, a u8, b u16, c u8}.
void CharProtoSendMsg87(u32 agent, u32 a, u32 b, u32 c);
// Message 88 {agent, a u8}.
void CharProtoSendMsg88(u32 agent, u32 a);
// Message 89 {agent, a u32}.
void CharProtoSendMsg89(u32 agent, u32 a);
// Message 90 {a u32}.
void CharProtoSendMsg90(u32 a);
// Message 92 {a u32}.
void CharProtoSendMsg92(u32 a);
// Message 93 {hero u16, appearance u32}.
void CharProtoSendMsg93(u32 hero, u32 appearance);
// Message 94 {a u32, b u32}.
void CharProtoSendMsg94(u32 a, u32 b);
// Message 95 {a u32}.
void CharProtoSendMsg95(u32 a);
// Message 96 {no fields}.
void CharProtoSendMsg96();
// Message 97 {no fields}.
void CharProtoSendMsg97();
// Message 98 {a u32}.
void CharProtoSendMsg98(u32 a);
// Message 99 {agent, hotKey u32, skill u32, copy u32}.
void CharProtoSendMsg99(u32 agent, u32 hotKey, u32 skill, u32 copy);
// Message 101 {agent, skill1 u32, copy1 u32, skill2 u32, copy2 u32}.
void CharProtoSendMsg101(u32 agent, u32 skill1, u32 copy1, u32 skill2, u32 copy2);
// Message 102 {agent, skill u32, copy u32, hotKey u32}.
void CharProtoSendMsg102(u32 agent, u32 skill, u32 copy, u32 hotKey);
// Message 103 {a u8, b u8}.
void CharProtoSendMsg103(u32 a, u32 b);
// Message 200 {text text 32, vote u8}.
void CharProtoSendMsg200(const char16_t *text, u32 vote);
